// The stand-in reader library behaves as the tests of the window rely on.
#include <gtest/gtest.h>

#include "mf1_binding.h"
#include "test_environment.h"

namespace vorn {
namespace {

using testing::HostPath;
using testing::StandinFixture;

struct Buffers {
    std::array<std::uint8_t, kSnrBufferSize> snr{};
    std::array<std::uint8_t, kDataBufferSize> data{};
};

std::int32_t Write(Mf1Binding& library, std::uint8_t writeMode) {
    Buffers b;
    b.snr = {writeMode, 0x0B, 0x01, 0x02, 0x03, 0x04};
    return library.MF_Write(0, 1, 1, b.snr.data(), b.data.data());
}

TEST(Standin, WritesOnlyAnUnlockedTagOfTheNamedType) {
    const struct {
        const char* before;
        std::uint8_t writeMode;
        bool succeeds;
        const char* after;
    } cases[] = {
        {"T5577 00 00 00 00 00 unlocked", 0, true, "T5577 0B 01 02 03 04 unlocked"},
        {"T5577 00 00 00 00 00 unlocked", 1, true, "T5577 0B 01 02 03 04 locked"},
        {"EM4305 00 00 00 00 00 unlocked", 3, true, "EM4305 0B 01 02 03 04 locked"},
        {"EM4305 00 00 00 00 00 unlocked", 0, false, nullptr},
        {"T5577 00 00 00 00 00 unlocked", 2, false, nullptr},
        {"T5577 00 00 00 00 00 locked", 0, false, nullptr},
        {"card 05 06 07 08 09 unlocked", 0, false, nullptr},
        {"none", 0, false, nullptr},
        {"garbage", 0, false, nullptr},
    };
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    for (const auto& c : cases) {
        StandinFixture standin;
        standin.PutTag(c.before);
        const std::int32_t status = Write(library, c.writeMode);
        EXPECT_EQ(status == 0, c.succeeds) << c.before << " mode " << int(c.writeMode);
        EXPECT_EQ(standin.Tag(), c.after ? c.after : c.before);
    }
}

TEST(Standin, ReadsAnyTagButNotAnEmptyReader) {
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    for (const char* tag : {"card 05 06 07 08 09 unlocked", "EM4305 05 06 07 08 09 locked"}) {
        standin.PutTag(tag);
        Buffers b;
        EXPECT_EQ(library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()), 0);
        EXPECT_EQ(b.snr[0], 5);
        EXPECT_EQ(b.data[3], 9);
    }
    standin.PutTag("none");
    Buffers b;
    EXPECT_NE(library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()), 0);
}

TEST(Standin, ForcedStatusIsReturnedAndLeavesTheTagAlone) {
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    standin.PutTag("T5577 00 00 00 00 00 unlocked");
    testing::SetEnv("MF1_STANDIN_STATUS_MF_Write", "-70000");
    EXPECT_EQ(Write(library, 0), -70000);
    EXPECT_EQ(standin.Tag(), "T5577 00 00 00 00 00 unlocked");
    testing::SetEnv("MF1_STANDIN_STATUS_ControlBuzzer", "0x10000");
    Buffers b;
    EXPECT_EQ(library.ControlBuzzer(1, 1, b.data.data()), 0x10000);
}

// The fault switch: a write the tag would take reports success, yet the tag keeps its old ID;
// one it would refuse still reports why.
TEST(Standin, WriteFaultLosesOnlyWritesThatWouldSucceed) {
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    testing::SetEnv("MF1_STANDIN_WRITE_FAULT", "1");
    standin.PutTag("T5577 00 00 00 00 07 unlocked");
    EXPECT_EQ(Write(library, 0), 0);
    EXPECT_EQ(standin.Tag(), "T5577 00 00 00 00 07 unlocked");
    standin.PutTag("T5577 00 00 00 00 07 locked");
    EXPECT_EQ(Write(library, 0), 3);
    testing::UnsetEnv("MF1_STANDIN_WRITE_FAULT");
    standin.PutTag("T5577 00 00 00 00 07 unlocked");
    EXPECT_EQ(Write(library, 0), 0);
    EXPECT_EQ(standin.Tag(), "T5577 0B 01 02 03 04 unlocked");
}

}  // namespace
}  // namespace vorn
