/*
 * Turns the register's enums into the words its tables store, gives the current time in UTC
 * milliseconds, and packs a five-byte card ID into one integer and back. Packing and unpacking are
 * inverses: B4 lands in bits 32 to 39 and B0 in bits 0 to 7.
 */
#include "register.h"

#include <chrono>

namespace vorn {

const char* TagTypeName(TagType type) { return type == TagType::EM4305 ? "EM4305" : "T5577"; }
const char* ViewName(View view) { return view == View::WG26 ? "WG26" : "WG34"; }

const char* JobStateName(JobState state) {
    switch (state) {
        case JobState::Running:
            return "running";
        case JobState::Paused:
            return "paused";
        case JobState::Stopped:
            return "stopped";
        case JobState::Done:
            return "done";
    }
    // Reached only with a value outside the four named states, which then reads as running.
    return "running";
}

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t PackCardId(const CardId& id) {
    std::int64_t packed = 0;
    // Each byte shifts the earlier ones up by eight bits, so B4..B0 = 01 02 03 04 05 packs to
    // 0x0102030405.
    for (const std::uint8_t byte : {id.b4, id.b3, id.b2, id.b1, id.b0}) packed = packed << 8 | byte;
    return packed;
}

CardId UnpackCardId(std::int64_t packed) {
    const auto byte = [packed](int shift) { return static_cast<std::uint8_t>(packed >> shift); };
    return CardId{byte(32), byte(24), byte(16), byte(8), byte(0)};
}

}  // namespace vorn
