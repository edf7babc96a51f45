// The stand-in reader library behaves as the tests of the window rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "mf1_binding.h"
#include "test_environment.h"

namespace vorn {
namespace {

using testing::HostPath;
using testing::StandinFixture;

// Both arrays start zeroed and are made fresh for each call, so output from an earlier call cannot
// satisfy a later check.
struct Buffers {
    std::array<std::uint8_t, kSnrBufferSize> snr{};
    std::array<std::uint8_t, kDataBufferSize> data{};
};

// The first byte of the snr buffer carries the write mode, and the five bytes after it become the
// tag's ID. For example, a successful write turns "T5577 00 00 00 00 00 unlocked" into "T5577 0B
// 01 02 03 04 unlocked". The status comes back unchanged.
std::int32_t Write(Mf1Binding& library, std::uint8_t writeMode) {
    Buffers b;
    b.snr = {writeMode, 0x0B, 0x01, 0x02, 0x03, 0x04};
    return library.MF_Write(0, 1, 1, b.snr.data(), b.data.data());
}

// The rows show which writes succeed. Mode 0 keeps a T5577 unlocked and mode 1 locks it. Mode 3
// writes and locks an EM4305. A mismatched mode, a locked tag, a "card", an empty reader and every
// malformed state line all fail.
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
        {"T5577 00 00 00 00 00", 0, false, nullptr},
        {"T5577 00 00 00 00 00 Locked", 0, false, nullptr},
        {"T5577 00 00 00 00 00 unlocked 7", 0, false, nullptr},
        {"T5577 00 00 00 00 100 unlocked", 0, false, nullptr},
    };
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    for (const auto& c : cases) {
        // A fresh fixture for each row, so one row's tag never carries into the next.
        StandinFixture standin;
        standin.PutTag(c.before);
        const std::int32_t status = Write(library, c.writeMode);
        // Any nonzero status counts as a failure.
        EXPECT_EQ(status == 0, c.succeeds) << c.before << " mode " << int(c.writeMode);
        // A failing row has no after text, so the state file must still match its before text
        // exactly.
        EXPECT_EQ(standin.Tag(), c.after ? c.after : c.before);
    }
}

// Reading ignores the tag type and the lock. For ID bytes 05 06 07 08 09, the first byte lands in
// snr[0] and the last in data[3].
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

// An empty reader is "none", bare or before the rest of a tag's line; anything else after it
// is an unreadable state file.
TEST(Standin, NoneIsAnEmptyReaderWithOrWithoutBytesAfterIt) {
    // Status 1 means an empty reader, and 5 means a state file that cannot be read. "none" may be
    // followed by a full five-byte ID and an optional lock word. Four bytes, an unknown lock word,
    // a trailing token or a non-hex token give 5. "nonesuch" is not "none".
    const struct {
        const char* line;
        std::int32_t status;
    } cases[] = {
        {"none", 1},
        {"none   ", 1},
        {"none 0A 12 34 56 78", 1},
        {"none 0A 12 34 56 78 locked", 1},
        {"none 0A 12 34 56", 5},
        {"none 0A 12 34 56 78 open", 5},
        {"none 0A 12 34 56 78 unlocked 7", 5},
        {"none x", 5},
        {"nonesuch", 5},
    };
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    for (const auto& c : cases) {
        standin.PutTag(c.line);
        Buffers b;
        EXPECT_EQ(library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()), c.status) << c.line;
        // A write reports the same status as a read on the same line, and neither call touches the
        // file.
        EXPECT_EQ(Write(library, 0), c.status) << c.line;
        EXPECT_EQ(standin.Tag(), c.line);
    }
}

// A forced status is taken from MF1_STANDIN_STATUS_ followed by the function name. It may lie
// outside anything the real library returns, and hexadecimal is accepted: 0x10000 comes back as
// 65536.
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

constexpr std::int32_t kNotSaved = 7;
constexpr std::int32_t kBadSetting = 8;

TEST(Standin, AWriteThatCannotBeSavedFailsAndLeavesTheTagAsItWas) {
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    {  // the state file's folder does not exist: the reader holds the default tag
        const std::filesystem::path state = standin.state().parent_path() / "missing" / "tag.txt";
        testing::SetEnv("MF1_STANDIN_STATE", state.string());
        testing::StderrCapture stderrCapture;
        EXPECT_EQ(Write(library, 0), kNotSaved);
        EXPECT_EQ(
            stderrCapture.Lines(),
            std::vector<std::string>{"MF1 stand-in: cannot save the tag to " + state.string() +
                                     " (No such file or directory); MF_Write returns 7 "
                                     "and the tag is unchanged"});
        Buffers b;
        // Reading still works when there is no state file, and gives the default tag, whose first
        // ID byte is 0x0A.
        EXPECT_EQ(library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()), 0);
        EXPECT_EQ(b.snr[0], 0x0A) << "still the default tag";
        EXPECT_FALSE(std::filesystem::exists(state.parent_path()));
        testing::SetEnv("MF1_STANDIN_STATE", standin.state().string());
    }
    {  // a read-only state file
        standin.PutTag("T5577 00 00 00 00 00 unlocked");
        // If the process can still open the file for appending despite owner-read only, the save
        // would succeed, so the check is skipped.
        std::filesystem::permissions(standin.state(), std::filesystem::perms::owner_read);
        if (std::FILE* file = std::fopen(standin.state().string().c_str(), "a")) {
            std::fclose(file);  // an administrator writes it all the same
        } else {
            testing::StderrCapture stderrCapture;
            EXPECT_EQ(Write(library, 0), kNotSaved);
            EXPECT_EQ(stderrCapture.Lines().size(), 1u);
            EXPECT_EQ(standin.Tag(), "T5577 00 00 00 00 00 unlocked");
        }
        // Restores write permission, so the write below and the fixture's cleanup can work.
        std::filesystem::permissions(standin.state(), std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(Write(library, 0), 0);
    EXPECT_EQ(standin.Tag(), "T5577 0B 01 02 03 04 unlocked");
    // Only the fixture's two files may remain, which shows that no failed save left a stray file
    // behind.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(standin.state().parent_path())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"journal.txt", "tag.txt"})) << "nothing left over";
}

// Any malformed value makes all three functions return 8, with exactly one stderr line. This holds
// even for a variable meant for one function, such as the MF_Write delay. Delays accept only plain
// decimal digits, so a sign, spaces, hex and "-0" are all rejected.
TEST(Standin, ANumberVariableThatIsNotAWholeNumberInRangeFailsEveryCall) {
    const std::string delay = "MF1_STANDIN_DELAY_MS";
    const std::string status = "MF1_STANDIN_STATUS_MF_Write";
    const std::string buzzer = "MF1_STANDIN_STATUS_ControlBuzzer";
    const struct {
        std::string name;
        std::string value;
    } cases[] = {
        {delay, "abc"},
        {delay, "-1"},
        {delay, "60001"},
        {delay, "1.5"},
        {delay, " 5"},
        {delay, "5 "},
        {delay, "0x10"},
        {delay, "+5"},
        {delay, "99999999999999999999999"},
        {status, "2147483648"},
        {status, "-2147483649"},
        {status, "0xFFFFFFFF"},
        {status, "4294967296"},
        {status, "1e3"},
        {status, "0x"},
        {status, "--5"},
        {status, "12abc"},
        {buzzer, "seven"},
        {delay + "_MF_Write", "60001"},
        {delay + "_ControlBuzzer", "1.5"},
        {delay + "_MF_Getsnr", "-0"},
#if !defined(_WIN32)  // on Windows an empty variable does not exist
        {delay, ""},
        {status, ""},
        {delay + "_MF_Getsnr", ""},
#endif
    };
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    standin.PutTag("T5577 00 00 00 00 00 unlocked");
    for (const auto& c : cases) {
        testing::SetEnv(c.name, c.value);
        testing::StderrCapture stderrCapture;
        Buffers b;
        EXPECT_EQ(library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()), kBadSetting) << c.value;
        EXPECT_EQ(Write(library, 0), kBadSetting) << c.value;
        EXPECT_EQ(library.ControlBuzzer(1, 1, b.data.data()), kBadSetting) << c.value;
        // Names that start with the delay variable name get the millisecond range in the message;
        // the rest get the 32-bit status range.
        const std::string range = c.name.starts_with(delay)
                                      ? "of milliseconds from 0 to 60000"
                                      : "from -2147483648 to 2147483647 (decimal, or "
                                        "hexadecimal after 0x)";
        EXPECT_EQ(stderrCapture.Lines(),
                  std::vector<std::string>{"MF1 stand-in: " + c.name + " is \"" + c.value +
                                           "\", not a whole number " + range +
                                           "; every call returns 8 until it is fixed"});
        // The failing Write must not change the tag.
        EXPECT_EQ(standin.Tag(), "T5577 00 00 00 00 00 unlocked") << c.value;
        testing::UnsetEnv(c.name);
        // Once the variable is removed the next call succeeds, so the failure does not outlast the
        // bad setting.
        EXPECT_EQ(library.ControlBuzzer(1, 1, b.data.data()), 0) << "fixed: " << c.value;
    }
}

// Statuses cover the full 32-bit range. Hex may carry a sign, so "-0x10" gives -16. A leading plus
// is accepted, and "007" reads as decimal 7, not octal.
TEST(Standin, StatusesAndDelaysInRangeAreTakenAsTheyAre) {
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    const struct {
        const char* value;
        std::int32_t status;
    } statuses[] = {{"-2147483648", INT32_MIN},
                    {"2147483647", INT32_MAX},
                    {"0x7FFFFFFF", INT32_MAX},
                    {"-0x10", -16},
                    {"+5", 5},
                    {"007", 7},
                    {"0", 0}};
    // A 1 ms delay keeps the loop quick while still showing that a small delay is accepted without
    // a message.
    testing::SetEnv("MF1_STANDIN_DELAY_MS", "1");
    testing::StderrCapture stderrCapture;
    for (const auto& c : statuses) {
        testing::SetEnv("MF1_STANDIN_STATUS_ControlBuzzer", c.value);
        Buffers b;
        EXPECT_EQ(library.ControlBuzzer(1, 1, b.data.data()), c.status) << c.value;
    }
    testing::SetEnv("MF1_STANDIN_DELAY_MS", "0");
    Buffers b;
    EXPECT_EQ(library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()), 0);
    // Values in range, for both statuses and delays, must print nothing.
    EXPECT_TRUE(stderrCapture.Lines().empty());
}

// A function's own delay replaces the delay of every call for that function alone. Only lower
// bounds are measured: a delay that is not taken shows as a call that returns at once.
TEST(Standin, AFunctionsOwnDelayReplacesTheDelayOfEveryCall) {
    // The order here matches the order of the own and delayed arrays in each row.
    const char* const functions[] = {"MF_Getsnr", "MF_Write", "ControlBuzzer"};
    const struct {
        const char* every;   // MF1_STANDIN_DELAY_MS
        const char* own[3];  // MF1_STANDIN_DELAY_MS_<function>, in functions' order
        bool delayed[3];     // which calls must take at least 300 ms
    } cases[] = {
        {nullptr, {nullptr, "300", nullptr}, {false, true, false}},
        {"0", {"300", nullptr, nullptr}, {true, false, false}},
        {"0", {nullptr, nullptr, "300"}, {false, false, true}},
        {"300", {nullptr, "0", nullptr}, {true, false, true}},
    };
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    standin.PutTag("T5577 00 00 00 00 00 unlocked");
    for (const auto& c : cases) {
        // Variables a row does not name are removed, so values from the previous row cannot leak
        // in.
        if (c.every)
            testing::SetEnv("MF1_STANDIN_DELAY_MS", c.every);
        else
            testing::UnsetEnv("MF1_STANDIN_DELAY_MS");
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string("MF1_STANDIN_DELAY_MS_") + functions[i];
            if (c.own[i])
                testing::SetEnv(name, c.own[i]);
            else
                testing::UnsetEnv(name);
        }
        // Times one call and checks that it succeeded, since a failed call might return early and
        // pass for an undelayed one.
        const auto took = [](auto call) {
            const auto start = std::chrono::steady_clock::now();
            const std::int32_t status = call();
            EXPECT_EQ(status, 0);
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        };
        Buffers b;
        // Calls in the same order as the functions array.
        const std::chrono::milliseconds times[] = {
            took([&] { return library.MF_Getsnr(0, 0, b.snr.data(), b.data.data()); }),
            took([&] { return Write(library, 0); }),
            took([&] { return library.ControlBuzzer(1, 1, b.data.data()); }),
        };
        for (int i = 0; i < 3; ++i) {
            // A little below 300 ms: the clock may tick more coarsely than the sleep.
            if (c.delayed[i]) {
                // Only a lower bound is checked. The last row shows that an own delay of "0"
                // cancels the general 300 ms for MF_Write alone.
                EXPECT_GE(times[i].count(), 290)
                    << functions[i] << " every " << (c.every ? c.every : "unset");
            }
        }
    }
}

// The fault switch: a write the tag would take reports success, yet the tag keeps its old ID;
// one it would refuse still reports why. Anything but 0 or 1 is a mistake, like a bad number.
TEST(Standin, WriteFaultLosesOnlyWritesThatWouldSucceed) {
    Mf1Binding library(HostPath(VORN_STANDIN).string());
    StandinFixture standin;
    testing::SetEnv("MF1_STANDIN_WRITE_FAULT", "1");
    standin.PutTag("T5577 00 00 00 00 07 unlocked");
    // Success is reported, yet the ID stays 00 00 00 00 07.
    EXPECT_EQ(Write(library, 0), 0);
    EXPECT_EQ(standin.Tag(), "T5577 00 00 00 00 07 unlocked");
    standin.PutTag("T5577 00 00 00 00 07 locked");
    // A locked tag still reports 3 with the fault switched on.
    EXPECT_EQ(Write(library, 0), 3);
    // Each of these values is rejected with 8 and one stderr line, like a bad number.
    for (const char* mistake : {"yes", "2", "-1"}) {
        testing::SetEnv("MF1_STANDIN_WRITE_FAULT", mistake);
        testing::StderrCapture stderrCapture;
        EXPECT_EQ(Write(library, 0), kBadSetting) << mistake;
        EXPECT_EQ(stderrCapture.Lines().size(), 1u) << mistake;
    }
    // With the switch set to "0" the same write changes the tag again.
    testing::SetEnv("MF1_STANDIN_WRITE_FAULT", "0");
    standin.PutTag("T5577 00 00 00 00 07 unlocked");
    EXPECT_EQ(Write(library, 0), 0);
    EXPECT_EQ(standin.Tag(), "T5577 0B 01 02 03 04 unlocked");
}

}  // namespace
}  // namespace vorn
