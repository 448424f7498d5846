// An engine that serves requests from a table of server variables and keeps its output in
// memory: the engine's own logic without a web server.
#pragma once

#include <map>
#include <string>

#include "engine/HttpEng.hpp"

namespace OrvantaTest {

class TMemoryEngine : public Orvanta::THttpEngine {
 public:
  using THttpEngine::THttpEngine;
  std::map<std::string, std::string> Variables;  // by spaced name: "QUERY STRING"
  std::string Output;
  bool Valid = true;

  void InitRequest() override {
    if (OnFirstExecRequest) OnFirstExecRequest(this);
    if (OnExecRequest) OnExecRequest(this);
    if (OnLastExecRequest) OnLastExecRequest(this);
  }
  void Put(const std::string& S) override {
    THttpEngine::Put(S);
    if (!BufferedOutput || IsFlashing()) Output += S;
  }
  void PutBinary(const void* Buffer, int Len) override {
    THttpEngine::PutBinary(Buffer, Len);
    if (!BufferedOutput || IsFlashing()) Output.append(static_cast<const char*>(Buffer), Len);
  }
  std::string ServerVar(const std::string& Name) override {
    auto It = Variables.find(Name);
    return It == Variables.end() ? std::string() : It->second;
  }
  std::string FormVar(const std::string& Name, const std::string& Default) override {
    return Orvanta::URLParseString(Name, Variables["QUERY STRING"], Default);
  }
  std::unique_ptr<Orvanta::TStringList> FormVarNames() override {
    return GetFormVarNames(Variables["QUERY STRING"]);
  }
  bool ValidEngine() override { return Valid; }
};

// Makes Engine the calling thread's current engine.
inline void SetCurrent(TMemoryEngine* Engine) {
  Orvanta::SetCurrentHttpEngine(Engine);
}

}  // namespace OrvantaTest
