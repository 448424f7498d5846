// Chart images served by a CGI program behind a real web server (lighttpd), fetched with a
// real HTTP client and decoded by Pillow and by libjpeg's djpeg.
#include <gtest/gtest.h>

#include <memory>

#include "ImageKit.hpp"
#include "SampleChart.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
class ChartsBehindLighttpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Logs = new TempFolder();
    Server = new Lighttpd({{"CGI_LOG_DIR", Logs->Path()}});
    if (Server->Running()) Server->Install(BuildFile("tests/images_chart_app"), "chart");
  }
  static void TearDownTestSuite() {
    delete Server;
    delete Logs;
  }
  void SetUp() override { ASSERT_TRUE(Server->Running()) << "lighttpd did not start"; }

  static TempFolder* Logs;
  static Lighttpd* Server;
};
TempFolder* ChartsBehindLighttpd::Logs = nullptr;
Lighttpd* ChartsBehindLighttpd::Server = nullptr;
}  // namespace

// The GIF that arrives holds exactly the pixels of the chart drawn here.
TEST_F(ChartsBehindLighttpd, GifChartArrivesWithTheChartsPixels) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/chart/gif");
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Headers["content-type"], "image/gif");
  TempFolder Folder;
  const std::string Rgb = Folder.File("chart.rgb");
  EXPECT_EQ(ImageKit::Describe(Folder.Write("chart.gif", R.Body), Rgb), "GIF 400 300 P 1 0");
  Orvanta::TChart Chart(nullptr);
  ImageKit::FillSampleChart(Chart);
  Orvanta::TBitmap Bitmap(400, 300);
  Chart.Draw(Bitmap.Canvas(), Orvanta::Rect(0, 0, 400, 300));
  EXPECT_TRUE(ReadFileText(Rgb) == ImageKit::RgbBytes(Bitmap));
  const auto Giftext = RunChild("/usr/bin/giftext", {Folder.File("chart.gif")}, {}, "");
  EXPECT_NE(Giftext.Output.find("GIF file terminated normally"), std::string::npos);
}

TEST_F(ChartsBehindLighttpd, JpegChartIsReadByDjpegAndPillow) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/chart/jpeg");
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Headers["content-type"], "image/jpeg");
  TempFolder Folder;
  const std::string File = Folder.Write("chart.jpg", R.Body);
  EXPECT_EQ(ImageKit::Describe(File), "JPEG 400 300 RGB 1 0");
  const auto Djpeg = RunChild("/usr/bin/djpeg", {"-pnm", File}, {}, "");
  EXPECT_EQ(Djpeg.ExitCode, 0);
  EXPECT_EQ(Djpeg.Output.rfind("P6\n400 300\n255\n", 0), 0u);
  EXPECT_EQ(Djpeg.Output.size(), 15u + 400 * 300 * 3);
}

TEST_F(ChartsBehindLighttpd, AMissingChartIsLoggedAndNoImageIsSent) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/chart/nochart");
  ASSERT_TRUE(R.Received);
  // The program wrote nothing at all (a failure skips the automatic header), so the server
  // answers with an error of its own.
  EXPECT_EQ(R.Status, 500);
  EXPECT_EQ(R.Headers["content-type"].find("image/"), std::string::npos);
  EXPECT_NE(ReadFileText(Logs->File("chart.Log")).find("ChartImage: No chart assigned"),
            std::string::npos);
}
