/*
 * Checks TStringList: positions and bounds for add, insert and delete, name=value lines, sorted
 * lists under each duplicates rule, and joining and splitting text at line ends. Lines copies a
 * list into a vector so that whole contents can be compared in one expectation. Names, lookups and
 * sorting compare without case.
 */
#include "framework/Strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/SysUtils.hpp"

using namespace Orvanta;

namespace {

std::vector<std::string> Lines(const TStrings& List) {
  std::vector<std::string> Out;
  for (int I = 0; I < List.Count(); ++I) Out.push_back(List[I]);
  return Out;
}

TEST(TStringList, AddInsertDeleteAndBounds) {
  TStringList List;
  EXPECT_EQ(List.Add("b"), 0);
  EXPECT_EQ(List.Add("d"), 1);
  List.Insert(0, "a");
  List.Insert(2, "c");
  // Inserting at Count (4 here) appends; only an index above Count throws.
  List.Insert(4, "e");
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Deleting "c" at 2 first keeps index 0 pointing at "a" for the second delete.
  List.Delete(2);
  List.Delete(0);
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"b", "d", "e"}));
  EXPECT_EQ(List.IndexOf("D"), 1);  // ignoring case by default
  EXPECT_EQ(List.IndexOf("x"), -1);
  EXPECT_THROW(List.Delete(3), Exception);
  EXPECT_THROW(List.Strings(-1), Exception);
  EXPECT_THROW(List.Insert(5, "z"), Exception);
}

TEST(TStringList, NameValueLines) {
  TStringList List;
  List.SetText("Name=Alice\r\nCITY=Paris\r\nurl=a=b\r\nplain\r\n");
  EXPECT_EQ(List.Values("name"), "Alice");
  EXPECT_EQ(List.Values("City"), "Paris");
  EXPECT_EQ(List.Values("url"), "a=b");  // split at the first "=" only
  EXPECT_EQ(List.Values("plain"), "");
  EXPECT_EQ(List.IndexOfName("city"), 1);
  EXPECT_EQ(List.IndexOfName("missing"), -1);
  EXPECT_EQ(List.Names(2), "url");
  EXPECT_EQ(List.ValueFromIndex(2), "a=b");

  // The matching line is rewritten with the name as passed, "city", in place of "CITY", and keeps
  // its position.
  List.SetValue("city", "Rome");  // replaces
  List.SetValue("Zip", "75001");  // adds
  // An empty value removes the "Name=Alice" line; names match without case.
  List.SetValue("NAME", "");      // deletes
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"city=Rome", "url=a=b", "plain", "Zip=75001"}));
}

TEST(TStringList, SortedFindWithDuplicates) {
  struct Case {
    TDuplicates Duplicates;
    std::vector<std::string> Expected;
  };
  // The strings are added as Pear, pear, PEAR. dupIgnore keeps only the first, "Pear"; dupAccept
  // keeps all three, with each newer equal string placed before the older ones.
  const Case Cases[] = {
      {TDuplicates::dupIgnore, {"apple", "Pear", "plum"}},
      {TDuplicates::dupAccept, {"apple", "PEAR", "pear", "Pear", "plum"}},  // newest equal first
  };
  for (const Case& C : Cases) {
    TStringList List;
    List.Duplicates = C.Duplicates;
    List.SetSorted(true);
    for (const char* S : {"plum", "Pear", "apple", "pear", "PEAR"}) List.Add(S);
    EXPECT_EQ(Lines(List), C.Expected);
    int Index = -1;
    EXPECT_TRUE(List.Find("pear", Index));
    // "apple" sorts before every spelling of pear, so the first equal string is at index 1 in both
    // cases.
    EXPECT_EQ(Index, 1);  // the first of the equal ones
    EXPECT_FALSE(List.Find("fig", Index));
    // "fig" would go after "apple" and before the pears, at 1; "zucchini" would go at the end, at
    // Count.
    EXPECT_EQ(Index, 1);  // where it would go
    EXPECT_FALSE(List.Find("zucchini", Index));
    EXPECT_EQ(Index, List.Count());
  }

  TStringList Strict;
  Strict.Duplicates = TDuplicates::dupError;
  Strict.SetSorted(true);
  Strict.Add("one");
  // "ONE" equals "one" without case, so dupError throws.
  EXPECT_THROW(Strict.Add("ONE"), Exception);
  EXPECT_THROW(Strict.Insert(0, "zero"), Exception);  // a sorted list places strings itself
}

TEST(TStringList, TextEndsEveryLineWithCrLf) {
  TStringList List;
  EXPECT_EQ(List.Text(), "");
  List.Add("one");
  List.Add("");
  List.Add("three");
  // Every line, the empty one and the last one included, is followed by CR LF; an empty list gives
  // "".
  EXPECT_EQ(List.Text(), "one\r\n\r\nthree\r\n");
}

TEST(TStringList, SetTextSplitsAtAnyLineEnd) {
  struct Case {
    const char* Text;
    std::vector<std::string> Expected;
  };
  // A final line end adds no empty line, so "\r\n" alone gives one empty string; only CR directly
  // followed by LF counts as one line end.
  const Case Cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two line ends
      {"\r\n", {""}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    TStringList List;
    // "old" is added first to show that SetText replaces the earlier contents.
    List.Add("old");
    List.SetText(C.Text);
    EXPECT_EQ(Lines(List), C.Expected);
  }
}

}  // namespace
