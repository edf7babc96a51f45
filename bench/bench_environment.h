// What the benchmark programs read from their environment and the machine: the knobs in
// VORN_BENCH_* variables, the load the figures are to be read with, and CPU time used.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorn::bench {

// A positive number from the environment, or `fallback`.
inline long long EnvNumber(const char* name, long long fallback) {
    const char* value = std::getenv(name);
    const long long number = value && *value ? std::atoll(value) : fallback;
    return number > 0 ? number : fallback;
}

// The machine's load averages over 1, 5 and 15 minutes.
inline std::string LoadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3) return "not known";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// User and system CPU seconds so far, of this process (RUSAGE_SELF) or of the children waited
// for (RUSAGE_CHILDREN).
inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace vorn::bench
