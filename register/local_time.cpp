/*
 * Formats a millisecond UTC instant as local ISO 8601 text with its offset, using integer date
 * arithmetic instead of the C library's formatting. The offset comes from a caller-supplied
 * function. The default, SystemUtcOffset, gets minutes east by reading localtime's calendar fields
 * back as if they were UTC. Seconds are split into days with floor division, so instants before
 * 1970 land on the right day.
 */
#include "local_time.h"

#include <ctime>

namespace vorn {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts February's leap day last. For 2000-03-01: era 5,
    // yoe 0, doy 0, and 5*146097 - 719468 = 11017 days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // Integer division truncates toward zero. Subtracting one when the signs differ and there is a
    // remainder rounds down instead, so FloorDiv(-1500, 1000) is -2, not -1.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

int SystemUtcOffset(std::int64_t utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
#ifdef _WIN32
    // A failed conversion gives offset 0, so the time is shown as UTC.
    if (localtime_s(&local, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &local)) return 0;
#endif
    // The local calendar time read as if it were UTC, minus the moment itself.
    const std::int64_t asUtc =
        DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // For example, a local reading of 01:00 at a UTC midnight moment differs by 3600 s, which
    // gives 60 minutes.
    return static_cast<int>(FloorDiv(asUtc - utcSeconds, 60));
}

std::string IsoLocalTime(std::int64_t utcMs, const UtcOffset& offset) {
    const std::int64_t utcSeconds = FloorDiv(utcMs, 1000);
    // This is always 0..999 because utcSeconds was floored: -1 ms gives second -1 and millis 999.
    const int millis = static_cast<int>(utcMs - utcSeconds * 1000);
    const int offsetMinutes = offset(utcSeconds);
    const std::int64_t local = utcSeconds + offsetMinutes * 60LL;
    const std::int64_t days = FloorDiv(local, 86400);
    const std::int64_t secondOfDay = local - days * 86400;
    std::int64_t year;
    int month, day;
    CivilFromDays(days, year, month, day);
    const int absOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    // By hand rather than with snprintf: an export formats a million of these.
    std::string text = "0000-00-00T00:00:00.000+00:00";
    // Writes `digits` decimal digits, least significant first, into the slots ending just before
    // index `end`.
    const auto put = [&text](std::size_t end, std::int64_t value, int digits) {
        for (int i = 1; i <= digits; ++i, value /= 10) text[end - i] = char('0' + value % 10);
    };
    // The other fields are not filled in, so the template's zeros follow the year as written by
    // to_string.
    if (year < 0 || year > 9999) return std::to_string(year) + text.substr(4);  // no real clock
    put(4, year, 4);
    put(7, month, 2);
    put(10, day, 2);
    put(13, secondOfDay / 3600, 2);
    put(16, secondOfDay / 60 % 60, 2);
    put(19, secondOfDay % 60, 2);
    put(23, millis, 3);
    // Index 23 holds the template's '+', and put(23, millis, 3) only wrote indexes 20 to 22.
    text[23] = offsetMinutes < 0 ? '-' : '+';
    put(26, absOffset / 60, 2);
    put(29, absOffset % 60, 2);
    return text;
}

}  // namespace vorn
