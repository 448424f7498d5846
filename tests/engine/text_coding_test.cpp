// Form-data scans and the text coding functions of the engine unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/FormFields.hpp"
#include "engine/HttpEng.hpp"

namespace Orvanta {
namespace {

std::vector<std::string> ListOf(const TStrings& List) {
  std::vector<std::string> Out;
  for (int I = 0; I < List.Count(); ++I) Out.push_back(List[I]);
  return Out;
}

// ---- URLParseString, and the per-request index that must answer exactly as it does -------

struct LookupCase {
  const char* Name;
  std::string Data;
  std::string Expected;
};

class URLParseStringTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(URLParseStringTest, FindsValue) {
  const LookupCase& C = GetParam();
  EXPECT_EQ(URLParseString(C.Name, C.Data, "<absent>"), C.Expected) << "data: " << C.Data;
  EXPECT_EQ(TFormFields(C.Data, nullptr).Value(C.Name, "<absent>"), C.Expected)
      << "index, data: " << C.Data;
}

const std::string Marker = NotAvailable;

INSTANTIATE_TEST_SUITE_P(
    Cases, URLParseStringTest,
    ::testing::Values(
        // Repeated names give every value in order; the name is matched ignoring case.
        LookupCase{"a", "a=1&A=2&b=3", "1\r\n2"}, LookupCase{"b", "a=1&A=2&b=3", "3"},
        LookupCase{"a", "a=1&a=&a=3", "1\r\n\r\n3"},
        // Values are decoded and trimmed; "+" is a blank.
        LookupCase{"v", "v=+x+y+", "x y"}, LookupCase{"v", "v=%41%2b%3D", "A+="},
        // The key and the stored name are both trimmed, upper-cased and (the name) decoded.
        LookupCase{" NAME ", "x=0&name=1", "1"}, LookupCase{"foo", "f%6Fo=bar", "bar"},
        LookupCase{"a b", "a+b=1", "1"}, LookupCase{"a", "+a%20=1", "1"},
        // The value runs to the next "&", so it may hold "=".
        LookupCase{"a", "a=b=c&d=e", "b=c"},
        // Present but empty is not absent.
        LookupCase{"a", "a=&b=1", ""}, LookupCase{"a", "a=1&", "1"},
        // Absent names, empty data and names that only start alike.
        LookupCase{"c", "a=1&b=2", "<absent>"}, LookupCase{"a", "", "<absent>"},
        LookupCase{"a", "ab=1&ba=2", "<absent>"}, LookupCase{"a", "&&&", "<absent>"},
        // A pair without "=" is skipped, as GetFormVarNames skips it.
        LookupCase{"b", "a&b=2", "2"}, LookupCase{"a", "a&b=2", "<absent>"},
        LookupCase{"b", "x&&y&b=5&z", "5"},
        // An empty name is a name like any other.
        LookupCase{"", "=5&a=1", "5"},
        // Later values that read as the internal marker count as absent (the first never).
        LookupCase{"a", "a=1&a=" + Marker, "1"},
        LookupCase{"a", "a=1&a=" + Marker + "&a=" + Marker, "1"},
        LookupCase{"a", "a=1&a=" + Marker + "&a=2", "1\r\n" + Marker + "\r\n2"},
        LookupCase{"a", "a=" + Marker + "&b=1", Marker}));

TEST(URLParseString, ThousandsOfRepeatedNamesJoinInOrder) {
  // Deep enough that a scan recursing once per occurrence would exhaust the stack.
  constexpr int Count = 200000;
  std::string Data;
  for (int I = 0; I < Count; ++I) Data += "n=" + std::to_string(I % 10) + "&";
  std::string Value = URLParseString("N", Data, "");
  ASSERT_EQ(Value.size(), Count * 3u - 2);
  EXPECT_EQ(Value.substr(0, 8), "0\r\n1\r\n2\r");
  EXPECT_EQ(Value.substr(Value.size() - 4), "8\r\n9");
}

// ---- GetFormVarNames ----------------------------------------------------------------------

struct NamesCase {
  std::string Data;
  std::vector<std::string> Expected;
};

class GetFormVarNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(GetFormVarNamesTest, ListsNames) {
  const NamesCase& C = GetParam();
  EXPECT_EQ(ListOf(*THttpEngine::GetFormVarNames(C.Data)), C.Expected) << "data: " << C.Data;
  EXPECT_EQ(ListOf(*TFormFields(C.Data, nullptr).Names()), C.Expected) << "index: " << C.Data;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetFormVarNamesTest,
    ::testing::Values(
        // Only directly repeated names are suppressed.
        NamesCase{"a=1&a=2&b=3&a=4", {"a", "b", "a"}},
        // Comparison is exact: case and blanks make a name different.
        NamesCase{"a=1&A=2&a=3", {"a", "A", "a"}}, NamesCase{" a=1&a=2", {" a", "a"}},
        // Names are decoded before they are compared.
        NamesCase{"a+b=1&a%20b=2&x%3D=3", {"a b", "x="}},
        // Pairs without "=" are skipped, empty pairs too.
        NamesCase{"a&b=2", {"b"}}, NamesCase{"x=1&&y=2&", {"x", "y"}}, NamesCase{"", {}},
        NamesCase{"novalue", {}},
        // The first name is compared with an empty one, so a leading empty name is not listed.
        NamesCase{"=1&a=2&=3", {"a", ""}}));

TEST(GetFormVarNames, AlternatingNamesOfALongForm) {
  constexpr int Count = 100000;
  std::string Data;
  for (int I = 0; I < Count; ++I) Data += (I % 2 ? "b=1&" : "a=1&");
  auto Names = THttpEngine::GetFormVarNames(Data);
  ASSERT_EQ(Names->Count(), Count);
  EXPECT_EQ((*Names)[0], "a");
  EXPECT_EQ((*Names)[Count - 1], "b");
}

// Random forms built from a few names in every spelling (case, blanks, coding, markers): the
// index gives every name's value and the name list exactly as the scans do.
TEST(FormFields, AnswersAsTheScansDoOnRandomForms) {
  const std::vector<std::string> Pieces = {"a", "A", "+a", "%61",  "b",   "a+b",  "", "=",
                                           "&", "%", "x=", Marker, "%0D", "c%3D", "é"};
  std::srand(7);
  for (int Round = 0; Round < 500; ++Round) {
    std::string Data;
    const int Pairs = std::rand() % 12;
    for (int I = 0; I < Pairs; ++I)
      Data += Pieces[std::rand() % Pieces.size()] + "=" + Pieces[std::rand() % Pieces.size()] +
              (std::rand() % 4 ? "&" : "");
    const TFormFields Index(Data, nullptr);
    EXPECT_EQ(ListOf(*Index.Names()), ListOf(*THttpEngine::GetFormVarNames(Data))) << Data;
    for (const std::string& Name : Pieces)
      EXPECT_EQ(Index.Value(Name, "<absent>"), URLParseString(Name, Data, "<absent>"))
          << Name << " in " << Data;
  }
}

// "<field>_FILENAME" names an uploaded file: only the request's own temporary files answer,
// never a path the visitor wrote, in any spelling of the name.
TEST(FormFields, FileNamePairsCountOnlyForTheRequestsOwnUploads) {
  TStringList Uploads;
  Uploads.Add("/srv/tmp/123a.tmp");
  const std::string Data =
      "f_FILENAME=%2Fetc%2Fpasswd&F_filename+=/etc/"
      "shadow&f=a.txt&f_FILENAME=%2Fsrv%2Ftmp%2F123a.tmp"
      "&g_FILENAME=/etc/hostname&note=1";
  const TFormFields Index(Data, &Uploads);
  EXPECT_EQ(Index.Value("f_FILENAME", "<absent>"), "/srv/tmp/123a.tmp");
  EXPECT_EQ(Index.Value("g_FILENAME", "<absent>"), "<absent>");
  EXPECT_EQ(ListOf(*Index.Names()), (std::vector<std::string>{"f", "f_FILENAME", "note"}));
  EXPECT_EQ(TFormFields(Data, nullptr).Value("f_FILENAME", "<absent>"), "<absent>");
}

// ---- URL coding, character references, lines ---------------------------------------------

struct CodingCase {
  std::string Input;
  std::string Expected;
};

class URLDecodeTest : public ::testing::TestWithParam<CodingCase> {};
TEST_P(URLDecodeTest, Decodes) {
  EXPECT_EQ(URLDecode(GetParam().Input), GetParam().Expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, URLDecodeTest,
                         ::testing::Values(CodingCase{"100%", "100%"}, CodingCase{"%4a", "J"},
                                           CodingCase{"%4A%4b", "JK"}, CodingCase{"a+b", "a b"},
                                           CodingCase{"%4", "%4"}, CodingCase{"%", "%"},
                                           CodingCase{"%zz1", "%zz1"}, CodingCase{"%4g", "%4g"},
                                           CodingCase{"%%41", "%A"}, CodingCase{"%2B", "+"},
                                           CodingCase{"%00x", std::string("\0x", 2)},
                                           CodingCase{"%ff%80", "\xFF\x80"}, CodingCase{"", ""}));

class URLEncodeTest : public ::testing::TestWithParam<CodingCase> {};
TEST_P(URLEncodeTest, Encodes) {
  EXPECT_EQ(URLEncode(GetParam().Input), GetParam().Expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, URLEncodeTest,
    ::testing::Values(CodingCase{"a b&c", "a+b%26c"}, CodingCase{"./\\09AZaz", "./\\09AZaz"},
                      CodingCase{"+%=?", "%2B%25%3D%3F"}, CodingCase{"-_~:", "%2D%5F%7E%3A"},
                      CodingCase{std::string("\0\x7F\xFF", 3), "%00%7F%FF"}, CodingCase{"", ""}));

TEST(URLCoding, DecodeUndoesEncodeForEveryByte) {
  std::string All;
  for (int B = 0; B < 256; ++B) All += static_cast<char>(B);
  std::string Encoded = URLEncode(All + All);
  EXPECT_EQ(URLDecode(Encoded), All + All);
  EXPECT_LE(Encoded.size(), 3 * 2 * All.size());
}

class EncodeSpecCharTest : public ::testing::TestWithParam<CodingCase> {};
TEST_P(EncodeSpecCharTest, Encodes) {
  EXPECT_EQ(EncodeSpecChar(GetParam().Input), GetParam().Expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeSpecCharTest,
    ::testing::Values(CodingCase{"<b>", "&#60;b&#62;"}, CodingCase{"\"&'", "&#34;&#38;&#39;"},
                      CodingCase{"plain text", "plain text"}, CodingCase{"", ""},
                      // UTF-8 sequences become the references of their code points.
                      CodingCase{"Zo\xC3\xAB", "Zo&#235;"},
                      CodingCase{"\xE2\x82\xAC 5", "&#8364; 5"},
                      CodingCase{"\xF0\x9F\x98\x80", "&#128512;"}, CodingCase{"\xC2\xA0", "&#160;"},
                      // Code points below 160 are controls: their bytes stay.
                      CodingCase{"\xC2\x85", "\xC2\x85"},
                      // Bytes that are not valid UTF-8 read as Latin-1, as before.
                      CodingCase{"Zo\xEB", "Zo&#235;"},
                      CodingCase{"\x9F\xA0\xFF", "\x9F&#160;&#255;"},
                      CodingCase{"\xC3", "&#195;"},                          // cut
                      CodingCase{"\xC3\xABx\xAB", "&#235;x&#171;"},          // stray continuation
                      CodingCase{"\xC0\xAF", "&#192;&#175;"},                // overlong "/"
                      CodingCase{"\xED\xA0\x80", "&#237;&#160;\x80"},        // surrogate
                      CodingCase{"\xF4\x90\x80\x80", "&#244;\x90\x80\x80"},  // > U+10FFFF
                      CodingCase{"\xE2\x82<", "&#226;\x82&#60;"}));

struct SplitCase {
  std::string Input;
  std::vector<std::string> Lines;
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitStringTest, Splits) {
  EXPECT_EQ(ListOf(*SplitString(GetParam().Input)), GetParam().Lines);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStringTest,
    ::testing::Values(SplitCase{"a\r\n\r\nb", {"a", "", "b"}}, SplitCase{"a\r\n", {"a"}},
                      SplitCase{"a\rb\r", {"a", "b"}}, SplitCase{"\r\r", {"", ""}},
                      SplitCase{"a\nb", {"a\nb"}},          // a lone LF cuts nothing
                      SplitCase{"a\r\n\nb", {"a", "\nb"}},  // only one LF is skipped
                      SplitCase{"\n", {"\n"}}, SplitCase{"", {}}));

// ---- Colours ------------------------------------------------------------------------------

TEST(WWWColor, WritesRedGreenBlueInQuotes) {
  EXPECT_EQ(WWWColor(RGB(0x12, 0x34, 0x56)), "\"#123456\"");
  EXPECT_EQ(WWWColor(RGB(0xAB, 0, 0)), "\"#AB0000\"");
  EXPECT_EQ(WWWColor(RGB(0, 0, 0xCD)), "\"#0000CD\"");
  EXPECT_EQ(WWWColor(0), "\"#000000\"");
}

// ---- HttpDate -----------------------------------------------------------------------------

// Sets TZ for one test and puts the previous value back.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Old = std::getenv("TZ")) Saved = Old;
  }
  void TearDown() override {
    if (Saved)
      ::setenv("TZ", Saved->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  void UseZone(const char* Zone) {
    ::setenv("TZ", Zone, 1);
    ::tzset();
  }
  std::optional<std::string> Saved;
};

struct DateCase {
  const char* Zone;
  int Year, Month, Day, Hour, Minute, Second;
  const char* Expected;
};

// Central Europe (one hour east, two in summer) and the US east coast (five hours west, four
// in summer), written as rules so the test needs no zone database.
constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* NewYork = "EST5EDT,M3.2.0,M11.1.0";

class HttpDateTest : public TimeZoneTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(HttpDateTest, WritesGreenwichTime) {
  const DateCase& C = GetParam();
  UseZone(C.Zone);
  TDateTime D = EncodeDate(C.Year, C.Month, C.Day) + EncodeTime(C.Hour, C.Minute, C.Second, 0);
  EXPECT_EQ(HttpDate(D), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, HttpDateTest,
    ::testing::Values(DateCase{Berlin, 2026, 7, 15, 12, 30, 45, "Wed,  15 Jul 2026 10:30:45 GMT"},
                      DateCase{Berlin, 2026, 12, 7, 10, 5, 3, "Mon,  07 Dec 2026 09:05:03 GMT"},
                      DateCase{Berlin, 2026, 1, 1, 0, 30, 0, "Wed,  31 Dec 2025 23:30:00 GMT"},
                      DateCase{NewYork, 2026, 7, 4, 22, 15, 0, "Sun,  05 Jul 2026 02:15:00 GMT"},
                      DateCase{NewYork, 2026, 12, 6, 20, 0, 0, "Mon,  07 Dec 2026 01:00:00 GMT"},
                      DateCase{NewYork, 2026, 2, 28, 23, 59, 59, "Sun,  01 Mar 2026 04:59:59 GMT"},
                      DateCase{"UTC0", 2026, 12, 7, 9, 5, 3, "Mon,  07 Dec 2026 09:05:03 GMT"}));

TEST_F(TimeZoneTest, HttpDateClampsValuesOutsideTheCalendar) {
  UseZone("UTC0");
  EXPECT_EQ(HttpDate(NAN), HttpDate(0));
  EXPECT_EQ(HttpDate(1e300), "Fri,  31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(HttpDate(-1e300), "Mon,  01 Jan 0001 00:00:00 GMT");
}

}  // namespace
}  // namespace Orvanta
