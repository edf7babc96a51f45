// What the register tests write and read back: intents, a whole write, every record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register.h"

namespace vorn::testing {

inline const RegisterWriter kWriter{"VORN", "1.0", "DESK-1"};
inline constexpr CardId kA{1, 0, 0xBC, 0x61, 0x4E};
inline constexpr CardId kB{1, 0, 0xBC, 0x61, 0x4F};

inline WriteIntent Intent(CardId id, std::int64_t time = 1765550000000, View view = View::WG34,
                          std::string site = "") {
    WriteIntent intent;
    intent.timeUtcMs = time;
    intent.id = id;
    intent.view = view;
    intent.site = std::move(site);
    return intent;
}

// Reserves and completes one write; the attempt's key.
inline std::int64_t Write(Register& reg, const WriteIntent& intent, WriteOutcome outcome = {}) {
    const Reservation reservation = reg.Reserve(intent, std::nullopt);
    EXPECT_TRUE(reservation.attempt) << "asked about attempt " << reservation.earlier->attempt;
    if (!reservation.attempt) return 0;
    reg.Complete(*reservation.attempt, outcome);
    return *reservation.attempt;
}

inline std::vector<StoredRecord> All(Register& reg) {
    std::vector<StoredRecord> records;
    reg.ForEach([&](const StoredRecord& stored) { records.push_back(stored); });
    return records;
}

}  // namespace vorn::testing
