#pragma once
// The moments the site's small bookkeeping files note ("2026-03-07 09:05:01",
// local time) and the seconds between them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace gavlin {

std::string TimeStamp(const LocalTime& t);
// Seconds since 1970-01-01 00:00:00 of a local time taken as it stands.
std::int64_t StampSeconds(const LocalTime& t);
// The seconds of a time stamp, or nullopt when the text is none.
std::optional<std::int64_t> StampSeconds(std::string_view stamp);

}  // namespace gavlin
