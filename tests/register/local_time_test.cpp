#include "local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace vorn {
namespace {

UtcOffset Fixed(int minutes) {
    return [minutes](std::int64_t) { return minutes; };
}

TEST(IsoLocalTime, WritesTheLocalTimeWithItsOffset) {
    struct Case {
        std::int64_t utcMs;
        int offset;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00.000+00:00"},
        {1765550096789, 60, "2025-12-12T15:34:56.789+01:00"},
        {1765550096789, -210, "2025-12-12T11:04:56.789-03:30"},  // Newfoundland
        {1765550096789, 345, "2025-12-12T20:19:56.789+05:45"},   // Nepal
        {1767225599999, 60, "2026-01-01T00:59:59.999+01:00"},    // the year turns
        {1767225600000, -300, "2025-12-31T19:00:00.000-05:00"},  // and back
        {1709164800001, 0, "2024-02-29T00:00:00.001+00:00"},     // leap day
        {4102444800000, 840, "2100-01-01T14:00:00.000+14:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoLocalTime(c.utcMs, Fixed(c.offset)), c.text) << c.utcMs << " " << c.offset;
    }
}

TEST(IsoLocalTime, AsksForTheOffsetAtThatMoment) {
    std::int64_t asked = -1;
    IsoLocalTime(1765550096789, [&](std::int64_t seconds) {
        asked = seconds;
        return 0;
    });
    EXPECT_EQ(asked, 1765550096);
}

#ifndef _WIN32
// The computer's zone, daylight saving time included (a POSIX rule, so no zone files needed).
TEST(SystemUtcOffset, FollowsTheZoneAndItsDaylightSavingTime) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    EXPECT_EQ(SystemUtcOffset(1765550096), 60);   // December
    EXPECT_EQ(SystemUtcOffset(1751328000), 120);  // July
    setenv("TZ", "<-0330>3:30", 1);
    tzset();
    EXPECT_EQ(SystemUtcOffset(1765550096), -210);
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
#endif

}  // namespace
}  // namespace vorn
