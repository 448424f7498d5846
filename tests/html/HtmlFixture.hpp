// An in-memory engine made current for the test, with the automatic header off, so that a
// test sees exactly what a component wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/MemoryEngine.hpp"

namespace OrvantaTest {

class HtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine.AutoHttpHeader = false;
    Orvanta::SetCurrentHttpEngine(&Engine);
  }
  void TearDown() override { Orvanta::SetCurrentHttpEngine(nullptr); }
  // Sets the submitted form data (URL-encoded pairs).
  void Submit(const std::string& Query) { Engine.Variables["QUERY STRING"] = Query; }
  // What was written since the last call.
  std::string Take() {
    std::string Out;
    Out.swap(Engine.Output);
    return Out;
  }
  TMemoryEngine Engine{nullptr};
};

}  // namespace OrvantaTest
