#include <gtest/gtest.h>

#include <filesystem>

#include "card_operations.h"
#include "fakes.h"
#include "mf1_binding.h"
#include "operation_errors.h"
#include "test_environment.h"

namespace vorn {
namespace {

using testing::FakeWindow;
using testing::HostPath;
using testing::StandinFixture;
using testing::TempFolder;

// Linux finds the stand-in by its plain name (the test runs with its folder on the library
// path); on Windows the library search is the window tests' business, so take the full path.
Mf1Binding StandinByName() {
#if defined(_WIN32)
    return Mf1Binding(HostPath(VORN_STANDIN).string());
#else
    return Mf1Binding();
#endif
}

const std::string kZeros15 = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string kZeros8 = " 00 00 00 00 00 00 00 00";

TEST(Mf1Binding, WritesThenReadsATagThroughTheRealLibrary) {
    StandinFixture standin;
    standin.PutTag("T5577 00 00 00 00 00 unlocked");
    Mf1Binding library = StandinByName();
    CardNumberState state;

    FakeWindow writer;
    writer.texts[TextBox::txtIDB4] = "10";
    writer.texts[TextBox::txtIDB3B0] = "0305419896";
    WriteCardNumber(writer, library, state);
    EXPECT_EQ(standin.Tag(), "T5577 0A 12 34 56 78 unlocked");

    FakeWindow reader;
    ReadCardNumber(reader, library, state);
    EXPECT_EQ(reader.texts[TextBox::txtIDB4], "010");
    EXPECT_EQ(reader.texts[TextBox::txtIDB3B0], "0305419896");
    EXPECT_EQ(reader.texts[TextBox::txtIDB2], "052");
    EXPECT_EQ(reader.texts[TextBox::txtIDB1B0], "22136");

    EXPECT_EQ(
        standin.Journal(),
        (std::vector<std::string>{
            "MF_Write 00 01 01 snr 00 0A 12 34 56 78" + kZeros15 + " data" + kZeros8 + " status 0",
            "ControlBuzzer 01 01 snr - data" + kZeros8 + " status 0",
            "MF_Getsnr 00 00 snr 0A 00 00 00 00" + kZeros15 +
                " 00 data 12 34 56 78 00 00 00 00 status 0",
            "ControlBuzzer 01 01 snr - data 12 34 56 78 00 00 00 00 status 0",
        }));
}

TEST(Mf1Binding, PassesThirtyTwoBitStatusesThroughUnchanged) {
    StandinFixture standin;
    Mf1Binding library = StandinByName();
    for (std::int32_t status : {70000, -70000, -1, 32767}) {
        testing::SetEnv("MF1_STANDIN_STATUS_MF_Getsnr", std::to_string(status));
        std::array<std::uint8_t, kSnrBufferSize> snr{};
        std::array<std::uint8_t, kDataBufferSize> data{};
        EXPECT_EQ(library.MF_Getsnr(0, 0, snr.data(), data.data()), status);
    }
    testing::SetEnv("MF1_STANDIN_STATUS_MF_Getsnr", "70000");
    FakeWindow window;
    CardNumberState state;
    EXPECT_THROW(ReadCardNumber(window, library, state), StatusRangeError);
}

TEST(Mf1Binding, MissingLibraryIsNamedAndPickedUpOnceItIsThere) {
    StandinFixture standin;
    TempFolder folder;
    const std::filesystem::path path =
        folder.path() / std::filesystem::path(HostPath(VORN_STANDIN)).filename();
    Mf1Binding library(path.string());
    FakeWindow window;
    CardNumberState state;
    try {
        ReadCardNumber(window, library, state);
        FAIL() << "no error without the library";
    } catch (const BindingError& error) {
        EXPECT_EQ(error.library(), path.string());
        EXPECT_EQ(error.function(), "");
        EXPECT_FALSE(error.reason().empty());
    }
    EXPECT_TRUE(window.setOrder.empty());

    std::filesystem::copy_file(HostPath(VORN_STANDIN), path);
    ReadCardNumber(window, library, state);
    EXPECT_EQ(window.texts[TextBox::txtIDB4], "010");  // the stand-in's default tag
}

TEST(Mf1Binding, MissingFunctionIsNamedWhenItIsFirstCalled) {
    StandinFixture standin;
    standin.PutTag("T5577 01 00 00 00 02 unlocked");
    Mf1Binding library(HostPath(VORN_STANDIN_NOBUZZER).string());
    FakeWindow window;
    window.toggles[Toggle::chkIDADD1] = true;
    CardNumberState state;
    try {
        WriteCardNumber(window, library, state);
        FAIL() << "no error without ControlBuzzer";
    } catch (const BindingError& error) {
        EXPECT_EQ(error.function(), "ControlBuzzer");
        EXPECT_FALSE(error.reason().empty());
    }
    EXPECT_EQ(standin.Tag(), "T5577 00 00 00 00 01 unlocked") << "the write went through";
    EXPECT_EQ(window.texts[TextBox::txtIDB3B0], "0000000002") << "and so did the add-one";
}

// The About box names the file that was really bound, by its full path.
TEST(Mf1Binding, KnowsWhereTheLibraryWasLoadedFrom) {
    StandinFixture standin;
    Mf1Binding library = StandinByName();
    EXPECT_EQ(library.Location(), "") << "nothing is bound before the first call";
    std::array<std::uint8_t, kSnrBufferSize> snr{};
    std::array<std::uint8_t, kDataBufferSize> data{};
    library.MF_Getsnr(0, 0, snr.data(), data.data());
    const std::filesystem::path location = library.Location();
    EXPECT_TRUE(location.is_absolute()) << location;
    EXPECT_TRUE(std::filesystem::equivalent(location, HostPath(VORN_STANDIN))) << location;
}

}  // namespace
}  // namespace vorn
