/*
 * Converts between UTC seconds and wall-clock times in one time zone, either the machine's own or
 * a zone read from a TZif file under /usr/share/zoneinfo. Named checks the name, parses the file's
 * header, transition times, type indexes and types, and rejects any file whose counts or order do
 * not fit. ForSetting falls back to the machine zone for an empty or unreadable name. offsetAt and
 * label use localtime_r for the machine zone and a search of the transitions otherwise. toUtc
 * inverts toWall by trying the offsets in force near the moment.
 */
#include "html/TimeZone.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

namespace gavlin {

namespace {

const char* const kZoneFolder = "/usr/share/zoneinfo/";

std::int64_t BigEndian(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    // Four-byte values are sign-extended from 32 bits, so bytes FF FF FF F0 give -16, not
    // 4294967280.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
}

// A zone name as the database spells it: letters, digits and "_+-" in parts
// separated by "/", none of them "." or "..".
bool PlainZoneName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name.front() == '/' || name.back() == '/') return false;
    std::size_t part = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            // Rejects empty parts, as in "Europe//Paris", and any part starting with ".". That
            // covers "." and ".." and also names like ".x". A "." inside a part is allowed.
            if (i == part || name[part] == '.') return false;
            part = i + 1;
            continue;
        }
        const char c = name[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string OffsetLabel(int offset) {
    std::string s = offset < 0 ? "UTC-" : "UTC+";
    const int a = offset < 0 ? -offset : offset;
    // Whole hours, then minutes only when present: -16200 gives "UTC-4:30", 3600 gives "UTC+1" and
    // 0 gives "UTC+0". Leftover seconds are dropped.
    s += std::to_string(a / 3600);
    if (a % 3600 != 0) {
        const int m = a % 3600 / 60;
        s += (m < 10 ? ":0" : ":") + std::to_string(m);
    }
    return s;
}

bool LettersOnly(const std::string& abbreviation) {
    if (abbreviation.empty()) return false;
    for (char c : abbreviation)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::int64_t UtcSeconds(const WallTime& t) {
    using namespace std::chrono;
    const sys_days date{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
    // Example: 1970-01-02 01:30 gives 1 * 86400 + 3600 + 1800 = 91800.
    return static_cast<std::int64_t>(date.time_since_epoch().count()) * 86400 + t.hour * 3600 + t.minute * 60;
}

WallTime UtcWall(std::int64_t seconds) {
    using namespace std::chrono;
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Makes the split round down for times before 1970: -1 gives days -1 and rest 86399, which is
    // 1969-12-31 23:59.
    if (rest < 0) rest += 86400, --days;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(rest / 3600),
            static_cast<int>(rest % 3600 / 60)};
}

TimeZone TimeZone::Machine() {
    return TimeZone();
}

std::optional<TimeZone> TimeZone::Named(const std::string& name) {
    if (!PlainZoneName(name)) return std::nullopt;
    std::ifstream in(std::string(kZoneFolder) + name, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 44 || data.compare(0, 4, "TZif") != 0) return std::nullopt;
    auto counts = [&](std::size_t at, std::int64_t c[6]) {
        for (int i = 0; i < 6; ++i) c[i] = BigEndian(data, at + 20 + static_cast<std::size_t>(i) * 4, 4);
    };
    std::int64_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    counts(0, c);
    std::size_t at = 44;
    int timeBytes = 4;
    if (data[4] >= '2') {
        // Skip the 32-bit data; the 64-bit block after it covers every year.
        at += static_cast<std::size_t>(c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
        if (data.size() < at + 44) return std::nullopt;
        counts(at, c);
        at += 44;
        timeBytes = 8;
    }
    const auto timecnt = static_cast<std::size_t>(c[3]), typecnt = static_cast<std::size_t>(c[4]),
               charcnt = static_cast<std::size_t>(c[5]);
    // Type indexes are single bytes, so more than 256 types could not be addressed. The size check
    // covers the transitions, their type bytes, the types and the characters.
    if (typecnt == 0 || typecnt > 256 ||
        data.size() < at + timecnt * (static_cast<std::size_t>(timeBytes) + 1) + typecnt * 6 + charcnt)
        return std::nullopt;
    TimeZone z;
    z.machine_ = false;
    for (std::size_t i = 0; i < timecnt; ++i)
        z.transitions_.push_back(BigEndian(data, at + i * static_cast<std::size_t>(timeBytes), timeBytes));
    at += timecnt * static_cast<std::size_t>(timeBytes);
    for (std::size_t i = 0; i < timecnt; ++i) {
        const auto t = static_cast<unsigned char>(data[at + i]);
        if (t >= typecnt) return std::nullopt;
        z.typeOf_.push_back(t);
    }
    at += timecnt;
    const std::size_t chars = at + typecnt * 6;
    for (std::size_t i = 0; i < typecnt; ++i) {
        Type t;
        t.offset = static_cast<int>(BigEndian(data, at + i * 6, 4));
        const auto index = static_cast<unsigned char>(data[at + i * 6 + 5]);
        // An index outside the characters leaves the abbreviation empty, and label then shows the
        // numeric offset. A name without its NUL is cut at the end of the characters.
        if (index < charcnt) {
            const std::size_t end = data.find('\0', chars + index);
            t.abbreviation = data.substr(chars + index, std::min(end, chars + charcnt) - (chars + index));
        }
        z.types_.push_back(std::move(t));
    }
    // typeAt searches transitions_ with upper_bound, which needs them in ascending order.
    if (!std::is_sorted(z.transitions_.begin(), z.transitions_.end())) return std::nullopt;
    return z;
}

TimeZone TimeZone::ForSetting(const std::string& name) {
    if (name.empty()) return Machine();
    if (auto z = Named(name)) return *z;
    return Machine();
}

const TimeZone::Type& TimeZone::typeAt(std::int64_t utc) const {
    // A transition exactly at utc is already in force, because upper_bound moves past equal times.
    // Times before the first transition use firstType_.
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc);
    if (after == transitions_.begin()) return types_[firstType_];
    return types_[typeOf_[static_cast<std::size_t>(after - transitions_.begin() - 1)]];
}

int TimeZone::offsetAt(std::int64_t utc) const {
    if (machine_) {
        const std::time_t t = static_cast<std::time_t>(utc);
        std::tm tm{};
        // If localtime_r fails, the offset counts as zero.
        if (!localtime_r(&t, &tm)) return 0;
        return static_cast<int>(tm.tm_gmtoff);
    }
    return typeAt(utc).offset;
}

std::string TimeZone::label(std::int64_t utc) const {
    std::string abbreviation;
    int offset = 0;
    if (machine_) {
        const std::time_t t = static_cast<std::time_t>(utc);
        std::tm tm{};
        if (localtime_r(&t, &tm)) {
            offset = static_cast<int>(tm.tm_gmtoff);
            abbreviation = tm.tm_zone ? tm.tm_zone : "";
        }
    } else {
        const Type& type = typeAt(utc);
        offset = type.offset;
        abbreviation = type.abbreviation;
    }
    // Abbreviations such as "+03" are not all letters and give way to a label like "UTC+3".
    return LettersOnly(abbreviation) ? abbreviation : OffsetLabel(offset);
}

WallTime TimeZone::toWall(std::int64_t utc) const {
    return UtcWall(utc + offsetAt(utc));
}

std::int64_t TimeZone::toUtc(const WallTime& t) const {
    const std::int64_t local = UtcSeconds(t);
    // The offsets in force within a day of that moment: one of them makes it.
    std::set<int> offsets;
    // A set keeps only distinct offsets, which is one or two around a change.
    for (std::int64_t probe : {local - 86400, local, local + 86400}) offsets.insert(offsetAt(probe));
    std::optional<std::int64_t> first;
    for (int o : offsets) {
        const std::int64_t candidate = local - o;
        // A candidate is valid when the offset in force at it is the offset that produced it. In a
        // repeated hour, two candidates are valid, and the smaller one, the first occurrence,
        // wins.
        if (offsetAt(candidate) == o && (!first || candidate < *first)) first = candidate;
    }
    if (first) return *first;
    // In a skipped hour no candidate is valid. Example at a change from -5h to -4h at 07:00 UTC:
    // 02:30 uses -5h to give 07:30 UTC, which shows as 03:30.
    return local - offsetAt(local - 86400);  // in a gap: the offset before it
}

}  // namespace gavlin
