/*
 * Exercises Mf1Binding against real library files: how it classifies a file that will not load,
 * how it binds on the first call and resolves each function lazily, and what it passes back.
 * LibraryFileBits is checked on hand-made ELF and PE headers. StandinFixture supplies a library
 * whose tag and call journal the tests inspect through WriteCardNumber and ReadCardNumber.
 * UnloadedAtEnd and TempFolder make sure each test's own library copy is gone once the test
 * finishes.
 */
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <array>
#include <filesystem>

#include "card_operations.h"
#include "dynamic_library.h"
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

// The binding keeps its library loaded for the life of the process, and Windows deletes no
// loaded library: a test's own copy is unloaded when the test ends, so that its folder goes
// too instead of leaving a copy in the temporary folder at every run.
class UnloadedAtEnd {
  public:
    explicit UnloadedAtEnd(std::filesystem::path file) : file_(std::move(file)) {}
    UnloadedAtEnd(const UnloadedAtEnd&) = delete;
    UnloadedAtEnd& operator=(const UnloadedAtEnd&) = delete;
    // FreeLibrary only drops one reference, so it is called until the module is no longer found or
    // a call fails, at most 16 times.
    ~UnloadedAtEnd() {
#if defined(_WIN32)
        for (int i = 0; i < 16; ++i) {
            HMODULE module = GetModuleHandleW(file_.c_str());
            if (!module || !FreeLibrary(module)) break;
        }
#endif
    }

  private:
    std::filesystem::path file_;
};

// Linux finds the stand-in by its plain name (the test runs with its folder on the library
// path); on Windows the library search is the window tests' business, so take the full path.
Mf1Binding StandinByName() {
#if defined(_WIN32)
    return Mf1Binding(HostPath(VORN_STANDIN).string());
#else
    return Mf1Binding();
#endif
}

// The first bytes of a library file of each kind, and files that are no library.
std::string ElfHeader(unsigned char elfClass) {
    std::string header(64, '\0');
    header.replace(0, 7,
                   std::string("\x7F"
                               "ELF") +
                       char(elfClass) + "\x01\x01");
    header[16] = 3;                       // ET_DYN
    header[18] = elfClass == 1 ? 3 : 62;  // EM_386 or EM_X86_64
    return header;
}
// An MZ stub whose pointer leads to a "PE\0\0" signature, followed by the machine field in
// little-endian order and zero padding.
std::string PeHeader(std::uint16_t machine) {
    std::string header(0x40, '\0');
    header[0] = 'M';
    header[1] = 'Z';
    header[0x3C] = 0x40;  // where the PE header starts
    return header + "PE" + std::string(2, '\0') + char(machine & 0xFF) + char(machine >> 8) +
           std::string(64, '\0');
}

TEST(LibraryFileBits, TellsTheKindOfAnElfOrPeFileAndNothingElse) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        int bits;
    } cases[] = {
        {"elf32", ElfHeader(1), 32},
        {"elf64", ElfHeader(2), 64},
        {"elf class 3", ElfHeader(3), 0},
        {"pe i386", PeHeader(0x014C), 32},
        {"pe amd64", PeHeader(0x8664), 64},
        {"pe arm", PeHeader(0x01C0), 0},
        {"mz pointing past the end", PeHeader(0x014C).substr(0, 0x44), 0},
        {"short elf", ElfHeader(1).substr(0, 10), 0},
        {"text", std::string(100, 'x'), 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        testing::WriteBytes(folder.path() / c.name, c.bytes);
        EXPECT_EQ(LibraryFileBits(folder.path() / c.name), c.bits) << c.name;
    }
    // A file that does not exist is reported as 0, like a file of no known kind.
    EXPECT_EQ(LibraryFileBits(folder.path() / "missing"), 0);
    // The fixture's library is built for the same pointer width as this program.
    EXPECT_EQ(LibraryFileBits(HostPath(VORN_STANDIN)), int(sizeof(void*) * 8));
#if defined(VORN_STANDIN_OTHER_ARCH)
    EXPECT_EQ(LibraryFileBits(HostPath(VORN_STANDIN_OTHER_ARCH)), sizeof(void*) == 8 ? 32 : 64);
#endif
}

// A library of the other kind than the program is named as such, with the system's reason
// (its "%1" filled in); one that is not there, or is no library at all, is not.
TEST(Mf1Binding, LibraryOfTheOtherKindIsNamedAsSuch) {
    TempFolder folder;
    const int bits = sizeof(void*) * 8;
#if defined(_WIN32)
    const std::string otherKind = HostPath(VORN_STANDIN_OTHER_ARCH).string();
#else
    // Outside Windows an ELF header of the other class is enough to make the loader refuse the
    // file for its architecture.
    testing::WriteBytes(folder.path() / "libMF1.so", ElfHeader(bits == 64 ? 1 : 2));
    const std::string otherKind = (folder.path() / "libMF1.so").string();
#endif
    testing::WriteBytes(folder.path() / "text.so", "not a library");
    const struct {
        std::string path;
        LoadProblem problem;
    } cases[] = {
        {otherKind, LoadProblem::WrongArchitecture},
        {(folder.path() / "text.so").string(), LoadProblem::Other},
        {(folder.path() / "missing" / "MF1").string(), LoadProblem::NotFound},
    };
    // Each attempt fails on the first call, since binding is deferred until then.
    for (const auto& c : cases) {
        Mf1Binding library(c.path);
        std::array<std::uint8_t, kSnrBufferSize> snr{};
        std::array<std::uint8_t, kDataBufferSize> data{};
        try {
            library.MF_Getsnr(0, 0, snr.data(), data.data());
            ADD_FAILURE() << c.path << " loaded";
        } catch (const LibraryLoadError& error) {
            EXPECT_EQ(error.failure().problem, c.problem) << c.path << ": " << error.what();
            // Every failure records the program's own width, whichever kind of problem it is.
            EXPECT_EQ(error.failure().programBits, bits);
            EXPECT_FALSE(error.failure().reason.empty()) << c.path;
            EXPECT_EQ(error.failure().reason.find("%1"), std::string::npos) << error.what();
        }
    }
}

// Runs of 15 and 8 zero bytes as the journal prints them, padding the snr and data buffers.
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
    // The write stores 0x0A and 0x12345678 on the tag and keeps it unlocked.
    EXPECT_EQ(standin.Tag(), "T5577 0A 12 34 56 78 unlocked");

    FakeWindow reader;
    ReadCardNumber(reader, library, state);
    // Reading the same bytes fills all four boxes: B2 "052" and B1B0 "22136" are the WG26 view of
    // 0x34 0x56 0x78.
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
    // Statuses outside 16 bits come back unchanged from the binding; only ReadCardNumber refuses
    // them.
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
    // Declared after the TempFolder, so it unloads the copy before the folder is removed, and
    // after the library is destroyed.
    const UnloadedAtEnd unloaded(path);
    Mf1Binding library(path.string());
    FakeWindow window;
    CardNumberState state;
    try {
        ReadCardNumber(window, library, state);
        FAIL() << "no error without the library";
    } catch (const BindingError& error) {
        EXPECT_EQ(error.library(), path.string());
        // An empty function name marks a failure to load the library itself rather than to find a
        // function in it.
        EXPECT_EQ(error.function(), "");
        EXPECT_FALSE(error.reason().empty());
    }
    EXPECT_TRUE(window.setOrder.empty());

    // The same Mf1Binding loads the file on the next call, so a failed load is not kept.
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
    // ControlBuzzer is looked up only when called, after MF_Write already succeeded, so both the
    // write and the add-one take effect.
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
    // Location is the absolute path of the file actually loaded, which must be the same file as
    // VORN_STANDIN.
    EXPECT_TRUE(location.is_absolute()) << location;
    EXPECT_TRUE(std::filesystem::equivalent(location, HostPath(VORN_STANDIN))) << location;
}

}  // namespace
}  // namespace vorn
