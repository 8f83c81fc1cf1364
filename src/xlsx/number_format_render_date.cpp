/*
 * Renders a serial day number through a date section's tokens. The serial is rounded to the finest
 * unit the section shows, then split into whole days, seconds of the day and sub-second ticks. The
 * days become a civil date in the 1900 or 1904 system, with a weekday index where 0 is Sunday.
 * Each token then appends its part as digits, English names or Chinese names.
 */
#include <cmath>
#include <cstdint>

#include "xlsx/number_format.h"
#include "xlsx/number_format_render.h"

namespace cp::xlsx::numfmt {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Shifting the epoch to 0000-03-01 puts each leap day at the end of its year; days then split
  // into 400-year eras of 146097 days, with floor division for negative days. For z = 0: era 4,
  // day of era 135080, year of era 369, day of year 306, mp 10, giving 1970-01-01.
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr const char* kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthFull[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kMonthCn[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                    "七月", "八月", "九月", "十月", "十一月", "十二月"};
constexpr const char* kDayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDayFull[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kDayCn[] = {"日", "一", "二", "三", "四", "五", "六"};

constexpr double kMaxSerial = 2958466;  // 10000-01-01: past the last date spreadsheets show

}  // namespace

void renderDate(const Section& s, double v, bool date1904, std::string& out) {
  // Spreadsheets show no date for negative serials or past year 9999.
  if (v < 0 || v >= kMaxSerial) {
    formatGeneral(v, out);
    return;
  }
  std::int64_t scale = 1;
  for (int k = 0; k < s.subSecondDigits; ++k) scale *= 10;
  // Rounding to ticks before splitting lets a carry reach the day itself: with no sub-second
  // digits, 0.999999999 gives 86400 ticks, which is serial 1 at 00:00:00.
  auto ticks = static_cast<std::int64_t>(std::llround(v * 86400.0 * static_cast<double>(scale)));
  std::int64_t perDay = 86400 * scale;
  std::int64_t serial = ticks / perDay;
  std::int64_t inDay = ticks % perDay;
  std::int64_t secs = inDay / scale;
  std::int64_t sub = inDay % scale;
  std::int64_t totalSecs = ticks / scale;
  int hour = static_cast<int>(secs / 3600), minute = static_cast<int>(secs / 60 % 60),
      second = static_cast<int>(secs % 60);

  int y = 1900, m = 1, d = 0, wday;
  if (date1904) {
    // Serial 0 of the 1904 system is 1904-01-01, 24107 days before 1970-01-01, and (0 + 5) % 7
    // gives 5, Friday.
    civilFromDays(serial - 24107, y, m, d);
    wday = static_cast<int>((serial + 5) % 7);
  } else {
    // Serial 60 is 29 February 1900, a day that never was: the 1900 system
    // keeps it for compatibility, so serials before it are one day early.
    if (serial == 0) y = 1900, m = 1, d = 0;
    else if (serial == 60) y = 1900, m = 2, d = 29;
    else civilFromDays(serial < 60 ? serial - 25568 : serial - 25569, y, m, d);
    // Serial 61 reaches civilFromDays as -25508, which is 1900-03-01; the weekday runs on the
    // serial alone, so serial 1 gives (1 + 6) % 7 = 0, Sunday.
    wday = static_cast<int>((serial + 6) % 7);
  }

  for (const Token& t : s.tokens) {
    switch (t.tok) {
      case Tok::Literal: out += t.text; break;
      case Tok::Year2: appendPadded(out, y % 100, 2); break;
      case Tok::Year4: appendPadded(out, y, 4); break;
      case Tok::BuddhistYear2: appendPadded(out, (y + 543) % 100, 2); break;
      case Tok::BuddhistYear4: appendPadded(out, y + 543, 4); break;
      case Tok::Month: appendPadded(out, m, 1); break;
      case Tok::Month2: appendPadded(out, m, 2); break;
      case Tok::MonthAbbr:
        if (s.chinese) {
          appendPadded(out, m, 1);
          out += "月";
        } else {
          out += kMonthAbbr[m - 1];
        }
        break;
      case Tok::MonthFull: out += s.chinese ? kMonthCn[m - 1] : kMonthFull[m - 1]; break;
      case Tok::MonthLetter:
        if (s.chinese) appendPadded(out, m, 1);
        else out += kMonthAbbr[m - 1][0];
        break;
      case Tok::Day: appendPadded(out, d, 1); break;
      case Tok::Day2: appendPadded(out, d, 2); break;
      case Tok::DayAbbr:
        if (s.chinese) {
          out += "周";
          out += kDayCn[wday];
        } else {
          out += kDayAbbr[wday];
        }
        break;
      case Tok::DayFull:
        if (s.chinese) {
          out += "星期";
          out += kDayCn[wday];
        } else {
          out += kDayFull[wday];
        }
        break;
      case Tok::WeekCnShort: out += kDayCn[wday]; break;
      case Tok::WeekCnLong:
        out += "星期";
        out += kDayCn[wday];
        break;
      case Tok::Hour:
      case Tok::Hour2: {
        int h = hour;
        // With an AM/PM marker, hour 0 shows as 12 and hour 13 as 1.
        if (s.hasAmPm) h = h % 12 == 0 ? 12 : h % 12;
        appendPadded(out, h, t.tok == Tok::Hour2 ? 2 : 1);
        break;
      }
      case Tok::Minute: appendPadded(out, minute, 1); break;
      case Tok::Minute2: appendPadded(out, minute, 2); break;
      case Tok::Second: appendPadded(out, second, 1); break;
      case Tok::Second2: appendPadded(out, second, 2); break;
      case Tok::SubSecond: {
        out += '.';
        std::int64_t digits = sub;
        // sub holds subSecondDigits digits, and a narrower token drops the low ones: sub 456 of
        // three digits shows .45 at width 2.
        for (int k = t.width; k < s.subSecondDigits; ++k) digits /= 10;
        appendPadded(out, digits, t.width);
        break;
      }
      case Tok::AmPm: {
        bool pm = hour >= 12;
        // A Chinese section shows 上午/下午 whatever marker style the code chose.
        if (t.amPm == AmPm::Chinese || s.chinese) {
          out += pm ? "下午" : "上午";
          break;
        }
        switch (t.amPm) {
          case AmPm::Upper: out += pm ? "PM" : "AM"; break;
          case AmPm::Lower: out += pm ? "pm" : "am"; break;
          case AmPm::LetterUpper: out += pm ? 'P' : 'A'; break;
          case AmPm::LetterLower: out += pm ? 'p' : 'a'; break;
          case AmPm::Chinese: break;
        }
        break;
      }
      // Elapsed parts are counted from serial 0 and are not wrapped by the day: v = 1.5 gives 36
      // hours.
      case Tok::ElapsedH: appendPadded(out, totalSecs / 3600, t.width); break;
      case Tok::ElapsedM: appendPadded(out, totalSecs / 60, t.width); break;
      case Tok::ElapsedS: appendPadded(out, totalSecs, t.width); break;
      default: break;
    }
  }
}

}  // namespace cp::xlsx::numfmt
