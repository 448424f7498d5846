/*
 * Checks integer parsing with StrToInt and StrToIntDef, splitting a file name into folder, name
 * and extension, trailing delimiters and absolute paths, and a FindFirst, FindNext and FindClose
 * search over a folder. The FindFiles fixture fills a temporary folder with three files and a
 * directory, and its Found helper runs one whole search, checks facts about known entries along
 * the way, and returns the names sorted.
 */
#include "framework/SysUtils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

TEST(StrToInt, AcceptedForms) {
  struct Case {
    const char* Text;
    int Value;
  };
  // Whitespace around the text is ignored, a sign may come first, "$" and "0x" in either case mark
  // hexadecimal, and leading zeros stay decimal, so "007" is 7. The full 32-bit signed range is
  // accepted; its minimum is written as an expression because 2147483648 is not an int literal.
  const Case Cases[] = {
      {"0", 0},
      {"123", 123},
      {"  42 ", 42},
      {"\t-17\r\n", -17},
      {"+5", 5},
      {"$FF", 255},
      {"0x1a", 26},
      {"0X1A", 26},
      {"-$10", -16},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(StrToInt(C.Text), C.Value) << '"' << C.Text << '"';
    EXPECT_EQ(StrToIntDef(C.Text, -99), C.Value) << '"' << C.Text << '"';
  }
}

TEST(StrToInt, RejectedFormsRaiseEConvertError) {
  // These cover empty or blank text, trailing or embedded junk, a decimal point, a sign or prefix
  // with no digits, a doubled sign, values one past each end of the range, and hex wider than 32
  // bits.
  for (const char* Text :
       {"", "   ", "abc", "12a", "1 2", "1.5", "-", "+", "$", "0x", "--1", "2147483648",
        "-2147483649", "99999999999999999999", "$1FFFFFFFF", "0xG"}) {
    SCOPED_TRACE(Text);
    try {
      StrToInt(Text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message, "'" + std::string(Text) + "' is not a valid integer value");
    }
    // StrToIntDef returns the given default, -99, for every text that StrToInt rejects.
    EXPECT_EQ(StrToIntDef(Text, -99), -99);
  }
}

TEST(FileNames, PartsOfAName) {
  struct Case {
    const char* Name;
    const char* Path;
    const char* File;
    const char* Ext;
  };
  // The extension runs from the last dot of the name part only, so "/etc.d/config" has none. A
  // backslash also ends the folder part for ExtractFileName, yet the expected path for the
  // drive-letter name is "", while "/upload/a\\b.txt" keeps "/upload/".
  const Case Cases[] = {
      {"/srv/www/index.html", "/srv/www/", "index.html", ".html"},
      {"archive.tar.gz", "", "archive.tar.gz", ".gz"},
      {"/etc.d/config", "/etc.d/", "config", ""},
      {"/srv/www/", "/srv/www/", "", ""},
      {"C:\\My Files\\photo.JPG", "", "photo.JPG", ".JPG"},  // a browser's client file name
      {"/upload/a\\b.txt", "/upload/", "b.txt", ".txt"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ExtractFilePath(C.Name), C.Path);
    EXPECT_EQ(ExtractFileName(C.Name), C.File);
    EXPECT_EQ(ExtractFileExt(C.Name), C.Ext);
  }
}

TEST(FileNames, TrailingDelimiterAndAbsolutePaths) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/srv"), "/srv/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/srv/"), "/srv/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/srv/"), "/srv");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/srv"), "/srv");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");  // the root stays the root
  EXPECT_TRUE(IsAbsolutePath("/srv"));
  EXPECT_FALSE(IsAbsolutePath("srv/www"));
  EXPECT_FALSE(IsAbsolutePath(""));
}

class FindFiles : public ::testing::Test {
 protected:
  // The fixture holds "a.txt" with 5 bytes, empty "B.TXT" and "c.dat", and a directory named
  // "notes.txt" that matches "*.txt" by name.
  void SetUp() override {
    Folder.Write("a.txt", "12345");
    Folder.Write("B.TXT", "");
    Folder.Write("c.dat", "");
    std::filesystem::create_directory(Folder.File("notes.txt"));
  }
  // Names found for Pattern in the folder with Attr, sorted; checks each entry's facts.
  std::vector<std::string> Found(const std::string& Pattern, int Attr) {
    std::vector<std::string> Names;
    TSearchRec F;
    // A result of 0 means another entry was found; any other value ends the loop, and FindClose
    // runs after it either way.
    for (int Result = FindFirst(Folder.File(Pattern), Attr, F); Result == 0; Result = FindNext(F)) {
      Names.push_back(F.Name);
      if (F.Name == "a.txt") {
        EXPECT_EQ(F.Size, 5);
        EXPECT_EQ(F.Attr & faDirectory, 0);
        EXPECT_GT(F.Time, 0);
      }
      if (F.Name == "notes.txt") {
        EXPECT_NE(F.Attr & faDirectory, 0);
      }
    }
    FindClose(F);
    // A byte-order sort puts "B.TXT" before "a.txt".
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  OrvantaTest::TempFolder Folder;
};

TEST_F(FindFiles, MatchesWildcardsIgnoringCase) {
  // faArchive leaves out the directory, while faAnyFile includes it; "B.TXT" matches "*.txt"
  // because case is ignored.
  EXPECT_EQ(Found("*.txt", faArchive), (std::vector<std::string>{"B.TXT", "a.txt"}));
  EXPECT_EQ(Found("*.txt", faAnyFile), (std::vector<std::string>{"B.TXT", "a.txt", "notes.txt"}));
  EXPECT_EQ(Found("?.dat", faArchive), std::vector<std::string>{"c.dat"});
  EXPECT_EQ(Found("*", faArchive), (std::vector<std::string>{"B.TXT", "a.txt", "c.dat"}));
}

TEST_F(FindFiles, NoMatchReportsNotFound) {
  TSearchRec F;
  // An empty match in an existing folder gives 2, while a folder that does not exist only has to
  // give something other than 0.
  EXPECT_EQ(FindFirst(Folder.File("*.none"), faAnyFile, F), 2);
  EXPECT_NE(FindFirst(Folder.File("missing/*"), faAnyFile, F), 0);
  FindClose(F);
}

}  // namespace
