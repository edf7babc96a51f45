// Local time for the export and the messages: ISO 8601 with the offset from UTC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorn {

// Minutes east of UTC at a moment (seconds since 1970 UTC), daylight saving time included.
using UtcOffset = std::function<int(std::int64_t utcSeconds)>;

// The offset of the computer's time zone.
int SystemUtcOffset(std::int64_t utcSeconds);

// "2026-12-12T17:41:30.123+01:00"
std::string IsoLocalTime(std::int64_t utcMs, const UtcOffset& offset = SystemUtcOffset);

}  // namespace vorn
