// Helpers of the image tests: a request served in memory, the response split into header and
// body, and what Pillow (an independent decoder) sees in a file.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "framework/Graphics.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"

namespace ImageKit {

struct TResponse {
  std::string Header;  // up to and including the blank line
  std::string Body;
};

// Serves one request whose handler is Handler on an in-memory engine.
inline TResponse Serve(const std::function<void()>& Handler) {
  OrvantaTest::TMemoryEngine Engine(nullptr);
  Engine.OnExecRequest = [&](Orvanta::TObject*) { Handler(); };
  Engine.ExecuteRequest();
  OrvantaTest::SetCurrent(nullptr);  // the engine ends here
  const size_t End = Engine.Output.find("\r\n\r\n");
  if (End == std::string::npos) return {Engine.Output, ""};
  return {Engine.Output.substr(0, End + 4), Engine.Output.substr(End + 4)};
}

// "FORMAT WIDTH HEIGHT MODE FRAMES PROGRESSIVE" as Pillow decodes File; with RgbOut, the
// first frame's pixels are written there (red, green, blue bytes).
inline std::string Describe(const std::string& File, const std::string& RgbOut = "") {
  const std::string Script =
      (std::filesystem::path(__FILE__).parent_path() / "describe_image.py").string();
  std::vector<std::string> Args = {Script, File};
  if (!RgbOut.empty()) Args.push_back(RgbOut);
  auto Result = OrvantaTest::RunChild(ORVANTA_TEST_PYTHON3, Args, {}, "", 60);
  std::string Out = Result.Output;
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
  return Result.ExitCode == 0 ? Out : "failed: " + Out;
}

// The bitmap's pixels as red, green, blue bytes, row by row (what Describe writes).
inline std::string RgbBytes(const Orvanta::TBitmap& Bitmap) {
  std::string Bytes;
  for (int Y = 0; Y < Bitmap.Height(); ++Y) {
    for (int X = 0; X < Bitmap.Width(); ++X) {
      const Orvanta::TColor C = Bitmap.Pixel(X, Y);
      Bytes += static_cast<char>(C & 0xFF);
      Bytes += static_cast<char>((C >> 8) & 0xFF);
      Bytes += static_cast<char>((C >> 16) & 0xFF);
    }
  }
  return Bytes;
}

inline std::set<Orvanta::TColor> Colors(const Orvanta::TBitmap& Bitmap) {
  std::set<Orvanta::TColor> Found;
  for (int Y = 0; Y < Bitmap.Height(); ++Y) {
    for (int X = 0; X < Bitmap.Width(); ++X) Found.insert(Bitmap.Pixel(X, Y));
  }
  return Found;
}

}  // namespace ImageKit
