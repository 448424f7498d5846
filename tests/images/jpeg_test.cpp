// JPEG responses through libjpeg: the file is the one libjpeg's own cjpeg makes from the same
// pixels with the same settings, an independent decoder (Pillow) reads size, channels and
// progressive mode, and the engine sends it as image/jpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "ImageKit.hpp"
#include "images/HChart.hpp"

using namespace Orvanta;
using OrvantaTest::TempFolder;

namespace {
// A picture with smooth gradients and fine detail, like a photograph.
std::unique_ptr<TBitmap> Photo(int Width, int Height) {
  // Green stays within 28..228 because Wave lies in [-1, 1]. Red ramps across the width without
  // reaching 255 because X < Width; at X=172, Width=173 it is 172*255/173 = 253. Blue mixes a
  // product with an XOR and is masked to one byte, which gives the fine detail.
  auto Bitmap = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      const double Wave = std::sin(X * 0.07) * std::cos(Y * 0.05);
      Bitmap->SetPixel(
          X, Y,
          RGB(static_cast<uint8_t>(X * 255 / Width), static_cast<uint8_t>(128 + 100 * Wave),
              static_cast<uint8_t>((X * Y / 7 + (X ^ Y)) & 0xFF)));
    }
  }
  return Bitmap;
}

// Builds a binary PPM: the P6 magic, width, height and maximum 255, followed by the raw RGB bytes.
// cjpeg reads this file, so both encoders start from identical pixels.
std::string Ppm(const TBitmap& Bitmap) {
  return "P6\n" + std::to_string(Bitmap.Width()) + " " + std::to_string(Bitmap.Height()) +
         "\n255\n" + ImageKit::RgbBytes(Bitmap);
}

// Each case pairs the engine's options with the cjpeg switches expected to give the same bytes. It
// also holds the mode Pillow reports ("RGB", or "L" for greyscale) and 1 when the file is
// progressive.
struct TOptionCase {
  const char* Name;
  TJPegOptions Options;
  std::vector<std::string> CjpegArgs;
  const char* PillowMode;
  int Progressive;
};

// Starts from default-constructed options and applies one change through a captureless lambda,
// which converts to this function pointer. Each case therefore differs from the defaults only in
// the fields it sets.
TJPegOptions With(void (*Change)(TJPegOptions&)) {
  TJPegOptions Options;
  Change(Options);
  return Options;
}

// The initial case passes -quality 90 explicitly so cjpeg matches the default Quality that the
// next test checks.
const TOptionCase OptionCases[] = {
    {"initial", TJPegOptions{}, {"-quality", "90"}, "RGB", 0},
    {"quality 50", With([](TJPegOptions& O) { O.Quality = 50; }), {"-quality", "50"}, "RGB", 0},
    {"greyscale",
     With([](TJPegOptions& O) { O.Grayscale = true; }),
     {"-quality", "90", "-grayscale"},
     "L",
     0},
    {"progressive",
     With([](TJPegOptions& O) { O.ProgressiveEncoding = true; }),
     {"-quality", "90", "-progressive"},
     "RGB",
     1},
    // Options that only matter for decoding leave the file as it is.
    {"display options",
     With([](TJPegOptions& O) {
       O.Performance = jpBestSpeed;
       O.PixelFormat = jf8Bit;
       O.ProgressiveDisplay = true;
       O.Scale = jsEighth;
       O.Smoothing = false;
     }),
     {"-quality", "90"},
     "RGB",
     0},
};
}  // namespace

// Reads the global options as the process provides them. The tests below that change JPegOptions
// restore it from a saved copy.
TEST(JPegOptions, StartWithTheDocumentedValues) {
  EXPECT_EQ(JPegOptions.Quality, 90);
  EXPECT_FALSE(JPegOptions.Grayscale);
  EXPECT_EQ(JPegOptions.Performance, jpBestQuality);
  EXPECT_EQ(JPegOptions.PixelFormat, jf24Bit);
  EXPECT_FALSE(JPegOptions.ProgressiveDisplay);
  EXPECT_FALSE(JPegOptions.ProgressiveEncoding);
  EXPECT_EQ(JPegOptions.Scale, jsFullSize);
  EXPECT_TRUE(JPegOptions.Smoothing);
}

TEST(BmpToJpegHttp, GivesCjpegsFileAndPillowSeesSizeChannelsAndMode) {
  TempFolder Folder;
  const auto Picture = Photo(173, 91);  // sizes that are not multiples of the block size
  const std::string PpmFile = Folder.Write("photo.ppm", Ppm(*Picture));
  // The options are restored right after each Serve and before any ASSERT can leave the loop, so a
  // failing case does not leak its options into later tests.
  const TJPegOptions Saved = JPegOptions;
  for (const TOptionCase& Case : OptionCases) {
    SCOPED_TRACE(Case.Name);
    JPegOptions = Case.Options;
    // Each case encodes its own copy assigned from Picture; the original stays the source of the
    // PPM.
    TBitmap Copy;
    Copy.Assign(Picture.get());
    const ImageKit::TResponse R = ImageKit::Serve([&] { PutBmpAsJpeg(&Copy); });
    JPegOptions = Saved;
    EXPECT_NE(R.Header.find("content-type:image/jpeg\r\n"), std::string::npos) << R.Header;

    // cjpeg gets the case's switches and then the PPM path. Its standard output must equal the
    // response body byte for byte, so any difference in tables, sampling or markers fails the
    // case.
    std::vector<std::string> Args = Case.CjpegArgs;
    Args.push_back(PpmFile);
    const auto Cjpeg = OrvantaTest::RunChild(ORVANTA_TEST_CJPEG, Args, {}, "");
    ASSERT_EQ(Cjpeg.ExitCode, 0);
    EXPECT_TRUE(R.Body == Cjpeg.Output)
        << "ours " << R.Body.size() << " bytes, cjpeg " << Cjpeg.Output.size();

    const std::string File = Folder.Write(std::string(Case.Name) + ".jpg", R.Body);
    // For the greyscale case the expected string is "JPEG 173 91 L 1 0"; the last field is 1 only
    // for the progressive case.
    EXPECT_EQ(ImageKit::Describe(File), std::string("JPEG 173 91 ") + Case.PillowMode + " 1 " +
                                            std::to_string(Case.Progressive));
  }
}

TEST(BmpToJpegHttp, LowerQualityGivesASmallerFileCloseToTheSource) {
  TempFolder Folder;
  auto Picture = Photo(120, 80);
  const TJPegOptions Saved = JPegOptions;
  JPegOptions.Quality = 50;
  // Half is encoded at quality 50; Full is encoded after the restore, at the default 90.
  const std::string Half = ImageKit::Serve([&] { PutBmpAsJpeg(Picture.get()); }).Body;
  JPegOptions = Saved;
  const std::string Full = ImageKit::Serve([&] { PutBmpAsJpeg(Picture.get()); }).Body;
  EXPECT_LT(Half.size(), Full.size());
  // The decoded picture is near the source: lossy, but not a different picture.
  const std::string Rgb = Folder.File("decoded.rgb");
  EXPECT_EQ(ImageKit::Describe(Folder.Write("q90.jpg", Full), Rgb), "JPEG 120 80 RGB 1 0");
  const std::string Decoded = OrvantaTest::ReadFileText(Rgb);
  const std::string Source = ImageKit::RgbBytes(*Picture);
  ASSERT_EQ(Decoded.size(), Source.size());
  // Sums the absolute difference of every channel byte. Dividing by 120*80*3 = 28800 gives the
  // mean error per byte, which must stay below 6 of 255.
  double Error = 0;
  for (size_t I = 0; I < Source.size(); ++I) {
    Error +=
        std::abs(static_cast<unsigned char>(Decoded[I]) - static_cast<unsigned char>(Source[I]));
  }
  EXPECT_LT(Error / static_cast<double>(Source.size()), 6.0);
}

// An empty or missing bitmap is libjpeg's "empty image" error, raised with its code; the
// request's error handling gets it and no image bytes go out.
TEST(BmpToJpegHttp, AnEmptyBitmapRaisesTheJpegErrorWithLibjpegsCode) {
  // Built from libjpeg's own constant, so the expected text follows the installed library's
  // numbering.
  const std::string Want = "JPEG error #" + std::to_string(JERR_EMPTY_IMAGE);
  TBitmap Empty;
  TBitmap Flat(0, 5);
  // A default-constructed bitmap, a zero-width one and a null pointer must all give the same
  // error.
  for (TBitmap* Bitmap : {&Empty, &Flat, static_cast<TBitmap*>(nullptr)}) {
    {
      // Calls BmpToJpegHttp directly with a current engine. The output must stay empty, so not
      // even a header is written before the failure.
      OrvantaTest::TMemoryEngine Current(nullptr);
      OrvantaTest::SetCurrent(&Current);
      try {
        BmpToJpegHttp(Bitmap);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& E) {
        EXPECT_EQ(E.Message, Want);
      }
      OrvantaTest::SetCurrent(nullptr);
      EXPECT_EQ(Current.Output, "");
    }
    std::string Reported;
    // The second path goes through a full request, where the exception reaches OnRequestError
    // instead of the caller.
    OrvantaTest::TMemoryEngine Engine(nullptr);
    Engine.OnExecRequest = [&](TObject*) { PutBmpAsJpeg(Bitmap); };
    Engine.OnRequestError = [&](TObject*, Exception& E) { Reported = E.Message; };
    Engine.ExecuteRequest();
    // Clears the current engine before Engine is destroyed at the end of the iteration.
    OrvantaTest::SetCurrent(nullptr);
    EXPECT_EQ(Reported, Want);
    // FF D8 is the JPEG start-of-image marker; its absence shows no image bytes were sent.
    EXPECT_EQ(Engine.Output.find("\xFF\xD8"), std::string::npos);
  }
}

// Quality is forced outside its range through the cast. Equal output for 0 and 1, and for 255 and
// 100, shows that CompressJpeg clamps quality to the nearest end.
TEST(TJPEGImage, QualityOutsideItsRangeCountsAsTheNearestEnd) {
  const auto Picture = Photo(40, 30);
  auto Encode = [&](int Quality) {
    TJPegOptions Options;
    Options.Quality = static_cast<TJPEGQualityRange>(Quality);
    return CompressJpeg(*Picture, Options);
  };
  EXPECT_EQ(Encode(0), Encode(1));
  EXPECT_EQ(Encode(255), Encode(100));
}
