/*
 * Turns a local time into its "YYYY-MM-DD hh:mm:ss" stamp, and a stamp or local time into seconds
 * on a calendar with no time zone, so that two stamps can be subtracted.
 */
#include "store/TimeStamps.h"

#include <cstdio>

namespace gavlin {

namespace {

// Days since 1970-01-01 of a date of the Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March so that February and its leap day end the year; 1970-01-01
    // gives era 4, yoe 369, doy 306 and doe 135080, hence 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - static_cast<int>(era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::string TimeStamp(const LocalTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::int64_t StampSeconds(const LocalTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::optional<std::int64_t> StampSeconds(std::string_view stamp) {
    if (stamp.size() != 19) return std::nullopt;
    LocalTime t;
    if (std::sscanf(std::string(stamp).c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second) != 6 ||
        t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return std::nullopt;
    return StampSeconds(t);
}

}  // namespace gavlin
