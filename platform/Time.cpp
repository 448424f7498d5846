#include "Time.hpp"

#include <time.h>

#include <cmath>

namespace Orvanta::Platform {

namespace {
CalendarTime FromTm(const struct tm& Tm, double UnixSeconds) {
  CalendarTime C;
  C.Year = Tm.tm_year + 1900;
  C.Month = Tm.tm_mon + 1;
  C.Day = Tm.tm_mday;
  C.Hour = Tm.tm_hour;
  C.Minute = Tm.tm_min;
  C.Second = Tm.tm_sec;
  C.DayOfWeek = Tm.tm_wday;
  double Fraction = UnixSeconds - std::floor(UnixSeconds);
  // A double of today's Unix seconds carries about 0.2 us of noise, enough to turn 123 ms into
  // 122.9999 ms; a microsecond of slack keeps whole milliseconds (file dates set from a
  // TDateTime) whole when read back.
  C.Milliseconds = static_cast<int>(Fraction * 1000.0 + 0.001);
  if (C.Milliseconds > 999) C.Milliseconds = 999;
  return C;
}
}  // namespace

double NowUnixSeconds() {
  struct timespec Ts;
  ::clock_gettime(CLOCK_REALTIME, &Ts);
  return static_cast<double>(Ts.tv_sec) + Ts.tv_nsec / 1e9;
}

double MonotonicSeconds() {
  struct timespec Ts;
  ::clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<double>(Ts.tv_sec) + Ts.tv_nsec / 1e9;
}

CalendarTime LocalCalendar(double UnixSeconds) {
  time_t Whole = static_cast<time_t>(std::floor(UnixSeconds));
  struct tm Tm {};
  ::localtime_r(&Whole, &Tm);
  return FromTm(Tm, UnixSeconds);
}

CalendarTime UtcCalendar(double UnixSeconds) {
  time_t Whole = static_cast<time_t>(std::floor(UnixSeconds));
  struct tm Tm {};
  ::gmtime_r(&Whole, &Tm);
  return FromTm(Tm, UnixSeconds);
}

double UnixFromLocal(const CalendarTime& Local) {
  struct tm Tm {};
  Tm.tm_year = Local.Year - 1900;
  Tm.tm_mon = Local.Month - 1;
  Tm.tm_mday = Local.Day;
  Tm.tm_hour = Local.Hour;
  Tm.tm_min = Local.Minute;
  Tm.tm_sec = Local.Second;
  Tm.tm_isdst = -1;  // let the zone rules decide
  time_t Whole = ::mktime(&Tm);
  return static_cast<double>(Whole) + Local.Milliseconds / 1000.0;
}

}  // namespace Orvanta::Platform
