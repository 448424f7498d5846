// The Win-CGI profile reader: the byte rules of the lines, sections and keys, and its limits.
#include <gtest/gtest.h>

#include "framework/SysUtils.hpp"
#include "frontends/CgiIniFile.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;
using OrvantaTest::TempFolder;

namespace {
std::string Names(const TStringList& List) {
  std::string Out;
  for (int I = 0; I < List.Count(); ++I) Out += (I ? "," : "") + List.Strings(I);
  return Out;
}
}  // namespace

TEST(ProfileFile, CrLfIndentedAndBlankLinesParse) {
  auto File = TCGIIniFile::FromText(
      "[CGI]\r\n  Request Method = POST  \r\n\r\n\t\r\n\tQuery String=a=1&b=2\r\n"
      "  [ System ] ]\r\nOutput File=/tmp/out\r\n");
  EXPECT_EQ(File->ReadString("cgi", "request method", "-"), "POST");
  EXPECT_EQ(File->ReadString("CGI", " QUERY STRING ", "-"), "a=1&b=2");  // only the first "="
  EXPECT_EQ(File->ReadString("System", "Output File", "-"), "/tmp/out");
  EXPECT_EQ(File->ReadString("System", "Content File", "-"), "-");
  EXPECT_EQ(File->ReadString("Nowhere", "Output File", "-"), "-");
  EXPECT_EQ(File->SectionNames(), (std::vector<std::string>{"CGI", "SYSTEM"}));
}

TEST(ProfileFile, LfAloneDoesNotEndALine) {
  auto File = TCGIIniFile::FromText("[CGI]\nA=1\nB=2\n");
  // One line: "[CGI]\nA=1\nB=2" is a header whose name runs on to the end.
  EXPECT_EQ(File->SectionNames().size(), 1u);
  EXPECT_EQ(File->ReadString("CGI", "A", "-"), "-");
  // Inside a key line an LF belongs to the value; the LF at the end is trimmed.
  auto Keys = TCGIIniFile::FromText("[S]\rK=one\ntwo\n\r");
  EXPECT_EQ(Keys->ReadString("S", "K", "-"), "one\ntwo");
}

TEST(ProfileFile, KeyLinesNeedTheirEqualsSignWithinThirtyTwoBytes) {
  const std::string Key31(31, 'k');
  const std::string Key32(32, 'k');
  auto File = TCGIIniFile::FromText("[S]\r" + Key31 + "=yes\r" + Key32 + "=no\r" + "  " + Key31 +
                                    "=indent\r" + "=empty key\r" + "no equals sign\r");
  // Leading blanks are dropped before the line starts, so they do not count.
  EXPECT_EQ(File->ReadString("S", Key31, "-"), "indent");
  EXPECT_EQ(File->ReadString("S", Key32, "-"), "-");
  EXPECT_EQ(File->ReadString("S", "", "-"), "-");
  // Blanks inside the first 32 bytes count even though the key is trimmed.
  auto Padded = TCGIIniFile::FromText("[S]\rk" + std::string(30, ' ') + "x=1\r");
  EXPECT_EQ(Padded->ReadString("S", "K" + std::string(30, ' ') + "X", "-"), "-");
}

TEST(ProfileFile, MixedCaseKeyIsStoredUpperCasedAndTheValueTrimmed) {
  auto File = TCGIIniFile::FromText("[Form Literal]\r  MiXed Key  =  Some Value \t \r");
  EXPECT_EQ(File->ReadString("FORM LITERAL", "mixed key", "-"), "Some Value");
  auto Names_ = File->FormNames();
  EXPECT_EQ(Names(*Names_), "MIXED KEY");
}

TEST(ProfileFile, RepeatedHeaderDoesNotSwitchBackAndLaterValuesReplace) {
  auto File = TCGIIniFile::FromText("[A]\rX=1\r[B]\rY=1\r[a]\rZ=1\rY=2\r");
  EXPECT_EQ(File->ReadString("A", "Z", "-"), "-");
  EXPECT_EQ(File->ReadString("B", "Z", "-"), "1");
  EXPECT_EQ(File->ReadString("B", "Y", "-"), "2");
  EXPECT_EQ(File->SectionNames(), (std::vector<std::string>{"A", "B"}));
}

TEST(ProfileFile, KeyLinesBeforeAnySectionAreIgnored) {
  auto File = TCGIIniFile::FromText("X=1\r[A]\rY=2\r");
  EXPECT_EQ(File->ReadString("A", "X", "-"), "-");
  EXPECT_EQ(File->ReadString("A", "Y", "-"), "2");
}

// A line longer than the buffer is dropped whole: its value never arrives shortened, and the
// bytes beyond the buffer never start a line of their own.
TEST(ProfileFile, OverlongLineIsDroppedWhole) {
  const size_t Room = TCGIIniFile::LineLimit - 2;  // "K=" plus the value fills the buffer
  auto File = TCGIIniFile::FromText("[S]\rK=" + std::string(Room, 'v') +
                                    "\rL=" + std::string(Room + 1, 'w') +
                                    "=\rM=" + std::string(Room + 100, 'x') + "N=1\rAfter=yes\r");
  EXPECT_EQ(File->ReadString("S", "K", "-").size(), Room);
  EXPECT_EQ(File->ReadString("S", "L", "-"), "-");
  EXPECT_EQ(File->ReadString("S", "M", "-"), "-");
  EXPECT_EQ(File->ReadString("S", "After", "-"), "yes");
  auto Header = TCGIIniFile::FromText("[" + std::string(TCGIIniFile::LineLimit, 'h') + "]\rK=1\r");
  EXPECT_TRUE(Header->SectionNames().empty());
}

// Sections beyond the limit are dropped with their keys; they do not spill into the
// section before them.
TEST(ProfileFile, SectionsBeyondTheLimitAreDroppedWithTheirKeys) {
  std::string Text;
  for (int I = 0; I < TCGIIniFile::SectionLimit + 2; ++I)
    Text += "[S" + std::to_string(I) + "]\rK=" + std::to_string(I) + "\r";
  Text += "[S0]\rLate=1\r";
  auto File = TCGIIniFile::FromText(Text);
  const int Last = TCGIIniFile::SectionLimit - 1;
  ASSERT_EQ(File->SectionNames().size(), static_cast<size_t>(TCGIIniFile::SectionLimit));
  EXPECT_EQ(File->ReadString("S" + std::to_string(Last), "K", "-"), std::to_string(Last));
  EXPECT_EQ(File->ReadString("S" + std::to_string(Last + 1), "K", "-"), "-");
  EXPECT_EQ(File->ReadString("S0", "Late", "-"), "-");
}

TEST(ProfileFile, FormNamesSkipNumberedRepeatsAndListEveryFormSection) {
  auto File = TCGIIniFile::FromText(
      "[Form Literal]\rColour=red\rColour_1=green\rColour_2=blue\rColour_X=odd\r"
      "Size=1\rSize_10=2\rZip=3\r"
      "[Accept]\rtext/html=Yes\r"
      "[Form External]\rNote=/n 3\rZip=/z 1\r"
      "[Formats]\rA_1=x\r");
  auto List = File->FormNames();
  EXPECT_EQ(Names(*List), "COLOUR,COLOUR_X,SIZE,ZIP,NOTE,ZIP,A_1");
}

TEST(ProfileFile, ReadsFromAFileAndRaisesWhenItIsMissing) {
  TempFolder Folder;
  const std::string Path = Folder.Write("req.ini", "[System]\r\nOutput File=out.txt\r\n");
  TCGIIniFile File(Path);
  EXPECT_EQ(File.ReadString("SYSTEM", "OUTPUT FILE", "-"), "out.txt");
  EXPECT_THROW(TCGIIniFile(Folder.File("missing.ini")), EFOpenError);
}
