/*
 * Tests the day-number TDateTime: the whole part counts days from 1899-12-30 and the fraction is
 * the time of day. Encoding and decoding are checked against known serials and day by day across
 * leap rules; then day of week, time of day, FormatDateTime with the global separators, file
 * modification dates, and conversion to and from Unix seconds.
 */
#include "framework/DateTime.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

struct Ymd {
  int Year, Month, Day;
  bool operator==(const Ymd&) const = default;
};

// Gathers DecodeDate's three out-parameters into one value that EXPECT_EQ can compare.
Ymd Decoded(TDateTime D) {
  Ymd R{};
  DecodeDate(D, R.Year, R.Month, R.Day);
  return R;
}

// Lets gtest print a Ymd as year-month-day in failure messages and traces.
void PrintTo(const Ymd& D, std::ostream* Os) {
  *Os << D.Year << "-" << D.Month << "-" << D.Day;
}

TEST(TDateTime, KnownDayNumbers) {
  struct Case {
    Ymd Date;
    double Serial;
  };
  // 1900-01-01 is 2 and 1900-03-01 is 61: 2 plus 31 January days gives 33 for February 1, plus 28
  // gives 61, so 1900 has no February 29.
  const Case Cases[] = {
      {{1899, 12, 30}, 0},   {{1899, 12, 31}, 1},   {{1900, 1, 1}, 2},    {{1900, 3, 1}, 61},
      {{2000, 1, 1}, 36526}, {{1970, 1, 1}, 25569}, {{1, 1, 1}, -693593}, {{9999, 12, 31}, 2958465},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Date));
    EXPECT_EQ(EncodeDate(C.Date.Year, C.Date.Month, C.Date.Day), C.Serial);
    EXPECT_EQ(Decoded(C.Serial), C.Date);
  }
}

TEST(TDateTime, EveryDayRoundTripsAcrossLeapYears) {
  // Day by day through the 1900 (not leap), 2000 (leap) and 2100 (not leap) centuries, and
  // the far ends of the range: each day decodes to itself and follows the one before.
  for (auto [From, To] : {std::pair{1895, 2105}, std::pair{1, 3}, std::pair{9997, 9999}}) {
    // Starts one day before the first January 1, so the first encoded day is checked against it
    // too.
    TDateTime Previous = EncodeDate(From, 1, 1) - 1;
    for (int Year = From; Year <= To; ++Year) {
      bool Leap = Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
      const int Days[] = {31, Leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      for (int Month = 1; Month <= 12; ++Month)
        for (int Day = 1; Day <= Days[Month - 1]; ++Day) {
          TDateTime D = EncodeDate(Year, Month, Day);
          ASSERT_EQ(D, Previous + 1) << Year << "-" << Month << "-" << Day;
          // Adding 18 hours must not move the decoded date: the time part is truncated, not
          // rounded.
          ASSERT_EQ(Decoded(D + 0.75), (Ymd{Year, Month, Day}));
          Previous = D;
        }
    }
  }
}

TEST(TDateTime, DayOfWeekOfKnownDates) {
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1970, 1, 1)), 5);    // Thursday
  EXPECT_EQ(DayOfWeek(EncodeDate(2000, 1, 1)), 7);    // Saturday
  // A Thursday; the 0.9 day fraction does not change the weekday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29) + 0.9), 5);
  EXPECT_EQ(DayOfWeek(EncodeDate(1815, 6, 18)), 1);  // Sunday, before the day-count origin
}

TEST(TDateTime, TimeOfDayRoundTrips) {
  for (auto [H, M, S, Ms] : {std::tuple{0, 0, 0, 0}, std::tuple{12, 30, 15, 500},
                             std::tuple{23, 59, 59, 999}, std::tuple{9, 5, 3, 42}}) {
    TDateTime D = EncodeDate(2024, 3, 7) + EncodeTime(H, M, S, Ms);
    int H2, M2, S2, Ms2;
    DecodeTime(D, H2, M2, S2, Ms2);
    EXPECT_EQ(std::tuple(H2, M2, S2, Ms2), std::tuple(H, M, S, Ms));
    EXPECT_EQ(Decoded(D), (Ymd{2024, 3, 7}));
  }
}

TEST(TDateTime, FormatDateTimePatterns) {
  // The separators are process-wide, so they are saved here and restored at the end for later
  // tests.
  const char SavedDate = DateSeparator, SavedTime = TimeSeparator;
  DateSeparator = '/';
  TimeSeparator = ':';
  const TDateTime D = EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 3, 42);
  struct Case {
    const char* Format;
    const char* Expected;
  };
  const Case Cases[] = {
      {"dd/mm/yyyy hh:nn", "07/03/2024 09:05"}, {"yyyy-mm-dd", "2024-03-07"},
      {"d/m/yy h:n:s", "7/3/24 9:5:3"},         {"hh:nn:ss.zzz", "09:05:03.042"},
      {"dd mmm yyyy", "07 Mar 2024"},           {"'on' dd \"at\" hh", "on 07 at 09"},
  };
  for (const Case& C : Cases) EXPECT_EQ(FormatDateTime(C.Format, D), C.Expected) << C.Format;
  DateSeparator = '-';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", D), "07-03-2024");  // "/" is the separator in force
  DateSeparator = SavedDate;
  TimeSeparator = SavedTime;
}

TEST(TDateTime, FileDatesRoundTrip) {
  OrvantaTest::TempFolder Folder;
  std::string Name = Folder.Write("dated.txt", "x");
  for (TDateTime D : {EncodeDate(2021, 6, 15) + EncodeTime(13, 45, 30, 123),
                      EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999),
                      EncodeDate(2024, 1, 10) + EncodeTime(4, 0, 0, 0)}) {
    ASSERT_TRUE(SetFileDate(Name, D));
    // Compared as formatted text to the millisecond, so a stored date that differs only below a
    // millisecond still matches.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", FileDate(Name)),
              FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", D));
  }
  // A missing file yields date 0 and a failed set.
  EXPECT_EQ(FileDate(Folder.File("missing")), 0);
  EXPECT_FALSE(SetFileDate(Folder.File("missing"), EncodeDate(2020, 1, 1)));
}

TEST(TDateTime, UnixSecondsRoundTrip) {
  for (double Seconds : {0.0, 86400.5, 1700000000.25}) {
    // Half a millisecond of tolerance allows for double rounding in the day fraction.
    EXPECT_NEAR(DateTimeToUnix(UnixToDateTime(Seconds)), Seconds, 0.0005);
  }
}

}  // namespace
