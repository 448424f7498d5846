// Clock and calendar services: the current time and conversions between Unix seconds and
// local calendar fields, so the framework's TDateTime (a local time) can meet file dates
// and Greenwich time.
#pragma once

namespace Orvanta::Platform {

// Calendar fields of one instant; Milliseconds 0..999.
struct CalendarTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
  int DayOfWeek = 0;  // 0 = Sunday
};

double NowUnixSeconds();    // wall clock, with fraction
double MonotonicSeconds();  // for intervals and timers
CalendarTime LocalCalendar(double UnixSeconds);
CalendarTime UtcCalendar(double UnixSeconds);
// The instant whose local calendar fields are Local (daylight saving decided by the zone
// rules for that date).
double UnixFromLocal(const CalendarTime& Local);

}  // namespace Orvanta::Platform
