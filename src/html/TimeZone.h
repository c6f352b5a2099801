#pragma once
// The site's time zone for the times the pages show: the machine's own
// (through the C library, which knows every form of TZ) or a named zone read
// from the system's zone files, without touching the process's TZ, so pages
// may be made on a worker thread while the window thread reads the clock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gavlin {

struct WallTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

class TimeZone {
public:
    // The machine's zone.
    static TimeZone Machine();
    // A zone of the zone database by name ("Europe/Berlin", "UTC"); nullopt
    // when the name is not a plain zone name or its file cannot be read.
    static std::optional<TimeZone> Named(const std::string& name);
    // The named zone, or the machine's for a blank name or one that cannot be read.
    static TimeZone ForSetting(const std::string& name);

    // The seconds since 1970 of a wall time in this zone: in a gap, as if the
    // clock had not yet been put forward; in a fold, the first of the two.
    std::int64_t toUtc(const WallTime& t) const;
    WallTime toWall(std::int64_t utc) const;
    // How a visitor reads the zone at that moment: its abbreviation ("CET"),
    // or its offset ("UTC+5:30") where the zone has no letters for it.
    std::string label(std::int64_t utc) const;
    int offsetAt(std::int64_t utc) const;  // seconds east of UTC

private:
    struct Type {
        int offset = 0;
        std::string abbreviation;
    };
    bool machine_ = true;
    std::vector<std::int64_t> transitions_;  // ascending
    std::vector<unsigned char> typeOf_;      // the type from each transition on
    std::vector<Type> types_;
    std::size_t firstType_ = 0;  // before the first transition
    const Type& typeAt(std::int64_t utc) const;
};

// Seconds since 1970 of a UTC wall time, and back (proleptic Gregorian).
std::int64_t UtcSeconds(const WallTime& t);
WallTime UtcWall(std::int64_t seconds);

}  // namespace gavlin
