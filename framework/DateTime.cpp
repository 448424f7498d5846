/*
 * Converts between calendar fields and TDateTime day counts, and formats them as text. EncodeDate
 * and DecodeDate work on a proleptic Gregorian day number shifted by DaysBeforeOrigin. Every
 * decoder first goes through Split, so date, time and weekday all agree on the same
 * millisecond-rounded value. Unix seconds, the current time and file dates pass through the
 * platform's local calendar. The text functions read the process-wide formats and separators on
 * each call.
 */
#include "DateTime.hpp"

#include <cmath>
#include <cstdio>

#include "../platform/Files.hpp"
#include "../platform/Time.hpp"

namespace Orvanta {

std::string ShortDateFormat = "yyyy-mm-dd";
std::string LongTimeFormat = "hh:nn:ss";
char DateSeparator = '/';
char TimeSeparator = ':';

namespace {
// Number of 30 December 1899 (the day-count origin) when 1 January 0001 is day 1, proleptic
// Gregorian.
constexpr int DaysBeforeOrigin = 693594;
constexpr double MillisecondsPerDay = 86400000.0;

bool IsLeapYear(int Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1..12, since it indexes the table; the Gregorian leap rule applies to every
  // year, so 1900 is not a leap year.
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Splits D into whole days and milliseconds of the day, rounding to the nearest millisecond
// so that 0.5 s read back from a double is not 499 ms.
void Split(TDateTime D, long long& Days, long long& Milliseconds) {
  // For D = -0.25, Total is -21600000; division truncates toward zero, giving Days 0 and
  // Milliseconds -21600000, which the step below turns into day -1 at 18:00.
  long long Total = std::llround(D * MillisecondsPerDay);
  Days = Total / 86400000LL;
  Milliseconds = Total % 86400000LL;
  if (Milliseconds < 0) {  // negative dates count the time of day forward as well
    Milliseconds += 86400000LL;
    Days -= 1;
  }
}

TDateTime FromCalendar(const Platform::CalendarTime& C) {
  return EncodeDate(C.Year, C.Month, C.Day) +
         EncodeTime(C.Hour, C.Minute, C.Second, C.Milliseconds);
}
}  // namespace

TDateTime EncodeDate(int Year, int Month, int Day) {
  int Y = Year - 1;
  // Counts the days of all whole years before Year, leap days included; for year 1, month 1, day 1
  // this is 0, so the result is day 1, the count DaysBeforeOrigin is based on.
  long long Days = 365LL * Y + Y / 4 - Y / 100 + Y / 400;
  for (int M = 1; M < Month; ++M) Days += DaysInMonth(Year, M);
  // Day is added without a check against the month's length, so day 32 of month 1 equals day 1 of
  // month 2.
  Days += Day;
  return static_cast<double>(Days - DaysBeforeOrigin);
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int Milliseconds) {
  // No field is range-checked: 12:00:00.000 gives 0.5, and hour 24 gives a whole day, 1.0.
  return ((Hour * 3600.0 + Minute * 60.0 + Second) * 1000.0 + Milliseconds) / MillisecondsPerDay;
}

void DecodeDate(TDateTime D, int& Year, int& Month, int& Day) {
  long long Days, Ms;
  Split(D, Days, Ms);
  long long N = Days + DaysBeforeOrigin - 1;  // days since 1 January 0001, 0-based
  long long Y400 = N / 146097;
  N %= 146097;
  // The last day of a 400-year cycle (N = 146096) would divide to 4 centuries; the cap keeps it in
  // the fourth century, whose extra day is the cycle's leap day.
  long long Y100 = std::min(N / 36524, 3LL);
  N -= Y100 * 36524;
  long long Y4 = N / 1461;
  N %= 1461;
  // Likewise the last day of a leap year (N = 1460) divides to 4; the cap leaves N = 365, the
  // 366th day.
  long long Y1 = std::min(N / 365, 3LL);
  N -= Y1 * 365;
  Year = static_cast<int>(Y400 * 400 + Y100 * 100 + Y4 * 4 + Y1 + 1);
  Month = 1;
  // N is now the 0-based day of the year; whole months come off until it falls inside one.
  while (N >= DaysInMonth(Year, Month)) {
    N -= DaysInMonth(Year, Month);
    ++Month;
  }
  Day = static_cast<int>(N + 1);
}

void DecodeTime(TDateTime D, int& Hour, int& Minute, int& Second, int& Milliseconds) {
  long long Days, Ms;
  Split(D, Days, Ms);
  Hour = static_cast<int>(Ms / 3600000);
  Minute = static_cast<int>(Ms / 60000 % 60);
  Second = static_cast<int>(Ms / 1000 % 60);
  Milliseconds = static_cast<int>(Ms % 1000);
}

int DayOfWeek(TDateTime D) {
  long long Days, Ms;
  Split(D, Days, Ms);
  // Day 0 (30 December 1899) was a Saturday.
  long long W = (Days + 6) % 7;
  // Day 0 gives 6 and so 7 (Saturday), day 1 gives 1 (Sunday); the remainder keeps a negative
  // sign, so day -7 gives -1, corrected to 6.
  if (W < 0) W += 7;
  return static_cast<int>(W) + 1;
}

TDateTime UnixToDateTime(double UnixSeconds) {
  return FromCalendar(Platform::LocalCalendar(UnixSeconds));
}

double DateTimeToUnix(TDateTime D) {
  Platform::CalendarTime C;
  // Both decoders round the same way, so a value just under a millisecond before midnight becomes
  // the next day at 00:00:00.000.
  DecodeDate(D, C.Year, C.Month, C.Day);
  DecodeTime(D, C.Hour, C.Minute, C.Second, C.Milliseconds);
  return Platform::UnixFromLocal(C);
}

TDateTime Now() {
  return UnixToDateTime(Platform::NowUnixSeconds());
}
TDateTime Date() {
  return std::floor(Now());
}
TDateTime Time() {
  TDateTime D = Now();
  return D - std::floor(D);
}

TDateTime FileDate(const std::string& FileName) {
  double Seconds = 0;
  if (!Platform::GetFileTime(FileName, Seconds)) return 0;
  return UnixToDateTime(Seconds);
}

bool SetFileDate(const std::string& FileName, TDateTime D) {
  return Platform::SetFileTime(FileName, DateTimeToUnix(D));
}

std::string FormatDateTime(const std::string& Format, TDateTime D) {
  static const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int Year, Month, Day, Hour, Minute, Second, Ms;
  DecodeDate(D, Year, Month, Day);
  DecodeTime(D, Hour, Minute, Second, Ms);
  std::string Out;
  auto Number = [&Out](int Value, int Width) {
    char Buffer[16];
    std::snprintf(Buffer, sizeof Buffer, "%0*d", Width, Value);
    Out += Buffer;
  };
  size_t I = 0;
  while (I < Format.size()) {
    char C = Format[I];
    // Run counts how often the same letter repeats, ignoring case; only letters form runs, so
    // separators and spaces are handled one at a time.
    char Lower = static_cast<char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
    size_t Run = 1;
    while (I + Run < Format.size() && (Format[I + Run] | 0x20) == Lower && Lower >= 'a' &&
           Lower <= 'z')
      ++Run;
    switch (Lower) {
      case 'y':
        if (Run >= 3)
          Number(Year, 4);
        else
          Number(Year % 100, 2);
        break;
      case 'm':
        // Three or more m's give the English abbreviation; one or two give the number with that
        // many digits, so month 3 prints as 3 or 03. Minutes use n.
        if (Run >= 3)
          Out += MonthNames[Month - 1];
        else
          Number(Month, static_cast<int>(Run));
        break;
      case 'd':
        Number(Day, Run >= 2 ? 2 : 1);
        break;
      case 'h':
        Number(Hour, Run >= 2 ? 2 : 1);
        break;
      case 'n':
        Number(Minute, Run >= 2 ? 2 : 1);
        break;
      case 's':
        Number(Second, Run >= 2 ? 2 : 1);
        break;
      case 'z':
        // "zz" pads like "z"; only three or more pad to three digits, so 7 ms prints as 7 or 007.
        Number(Ms, Run >= 3 ? 3 : 1);
        break;
      case '/':
        Out += DateSeparator;
        break;
      case ':':
        Out += TimeSeparator;
        break;
      case '"':
      case '\'': {
        // Text up to the next quote of the same kind is copied without its quotes, or the rest of
        // the format when none closes; "hh'h'nn" at 9:05 gives 09h05.
        size_t Close = Format.find(C, I + 1);
        if (Close == std::string::npos) Close = Format.size();
        Out.append(Format, I + 1, Close - I - 1);
        Run = Close - I + 1;
        break;
      }
      default:
        // Letters that are no specifier are copied as their whole run, unchanged.
        Out.append(Format, I, Run);
        break;
    }
    I += Run;
  }
  return Out;
}

std::string DateToStr(TDateTime D) {
  return FormatDateTime(ShortDateFormat, D);
}
std::string TimeToStr(TDateTime D) {
  return FormatDateTime(LongTimeFormat, D);
}
std::string DateTimeToStr(TDateTime D) {
  return DateToStr(D) + " " + TimeToStr(D);
}

}  // namespace Orvanta
