#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace gavlin {

namespace {
std::function<LocalTime()>& Override() {
    static std::function<LocalTime()> f;
    return f;
}

// GAVLIN_NOW ("2000-06-01 12:00:00") fixes the clock of a whole process, so
// that a test can compare a repeated run with one clean run.
bool FixedFromEnvironment(LocalTime& t) {
    const char* now = std::getenv("GAVLIN_NOW");
    if (!now || !*now) return false;
    std::tm tm{};
    if (std::sscanf(now, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    std::mktime(&tm);  // fills in the weekday
    t = LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
    return true;
}

}  // namespace

LocalTime Now() {
    if (Override()) return Override()();
    if (LocalTime fixed{}; FixedFromEnvironment(fixed)) return fixed;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

void SetClockForTests(std::function<LocalTime()> clock) {
    Override() = std::move(clock);
}

}  // namespace gavlin
