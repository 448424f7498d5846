// Date-time values: days since 30 December 1899 in local time, time of day as the fraction.
#pragma once

#include <string>

namespace Orvanta {

using TDateTime = double;

TDateTime Now();   // current local date and time
TDateTime Date();  // today, midnight
TDateTime Time();  // current time of day (fraction only)

TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Minute, int Second, int Milliseconds);
void DecodeDate(TDateTime D, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime D, int& Hour, int& Minute, int& Second, int& Milliseconds);
int DayOfWeek(TDateTime D);  // 1 = Sunday .. 7 = Saturday

// Conversions between a local TDateTime and Unix seconds (UTC), following the zone rules.
TDateTime UnixToDateTime(double UnixSeconds);
double DateTimeToUnix(TDateTime D);

// File dates are modification times; 0 (and false) when the file does not exist.
TDateTime FileDate(const std::string& FileName);
bool SetFileDate(const std::string& FileName, TDateTime D);

// Formatting with the specifiers d dd m mm mmm yyyy yy h hh n nn s ss z zzz, "/" (date
// separator) and ":" (time separator); text in double or single quotes is copied. The
// short-date and long-time formats below are what DateToStr, TimeToStr and DateTimeToStr use.
std::string FormatDateTime(const std::string& Format, TDateTime D);
std::string DateToStr(TDateTime D);
std::string TimeToStr(TDateTime D);
std::string DateTimeToStr(TDateTime D);

// Process-wide formats; change them at start-up, before requests run.
extern std::string ShortDateFormat;  // default "yyyy-mm-dd"
extern std::string LongTimeFormat;   // default "hh:nn:ss"
extern char DateSeparator;           // default '/', as in "dd/mm/yyyy"
extern char TimeSeparator;           // default ':'

}  // namespace Orvanta
