// File uploads behind a real web server (lighttpd on 127.0.0.1): the bytes a browser sends
// arrive in the handler's temporary file, which is gone once the request has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

TEST(UploadBehindLighttpd, BinaryFileArrivesByteForByteAndIsGoneAfterTheRequest) {
  TempFolder Logs;
  Lighttpd Server({{"CGI_LOG_DIR", Logs.Path()}});
  ASSERT_TRUE(Server.Running()) << "lighttpd did not start";
  Server.Install(BuildFile("tests/cgi_probe"), "probe");

  const std::string Boundary = "----OrvantaUpload9f3c";
  // Every byte value, line breaks, dashes and near-copies of the delimiter, over several
  // buffer lengths.
  std::string Content;
  for (int Round = 0; Round < 1500; ++Round) {
    for (int B = 0; B < 256; B += 1 + Round % 5) Content += static_cast<char>(B);
    Content += "\r\n--" + Boundary.substr(0, Round % Boundary.size()) + "\r\n\r\n--";
  }
  const std::string Body =
      MultipartBody(Boundary, {{"action", "upload"}, {"note", "a&b"}}, "C:\\tmp\\bin.dat", Content);

  HttpResponse R = HttpRequest(Server.Port(), "POST", "/cgi-bin/probe/upload", Body,
                               {{"Content-Type", "multipart/form-data; boundary=" + Boundary}});
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Status, 200);
  EXPECT_NE(R.Body.find("note=a&#38;b\r\n"), std::string::npos) << R.Body;
  EXPECT_NE(R.Body.find("f=C:\\tmp\\bin.dat\r\n"), std::string::npos) << R.Body;
  EXPECT_NE(R.Body.find("f_CONTENT_TYPE=application/octet-stream\r\n"), std::string::npos);
  std::smatch Match;
  ASSERT_TRUE(
      std::regex_search(R.Body, Match, std::regex("f_FILENAME=(/[^\r\n]*/[0-9]+bin\\.tmp)\r\n")))
      << R.Body;
  const std::string Temporary = Match[1];
  EXPECT_NE(R.Body.find("f_FILENAME.exists=1 size=" + std::to_string(Content.size()) +
                        " fnv=" + Fnv1a(Content) + "\r\n"),
            std::string::npos)
      << R.Body;
  EXPECT_FALSE(std::filesystem::exists(Temporary)) << Temporary;
}
