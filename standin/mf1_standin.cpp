// Our stand-in for the reader library MF1: a simulated reader with at most one tag on it, so
// that VORN runs and is tested without hardware. Configured by its own environment variables:
//   MF1_STANDIN_STATE      file holding the tag in one line, read at every call and rewritten
//                          after a successful write, e.g. "T5577 0A 12 34 56 78 unlocked"
//                          (kinds: none, card = read-only, T5577, EM4305; bytes B4 B3 B2 B1 B0
//                          in hexadecimal; locked or unlocked); an empty reader is a bare
//                          "none", or "none" before the bytes and lock word of a tag)
//   MF1_STANDIN_JOURNAL    file that gets one line per call
//   MF1_STANDIN_DELAY_MS   delay of every call, like real hardware (0 to 60000)
//   MF1_STANDIN_DELAY_MS_<function>  delay of that function instead, e.g. a write slower
//                                    than a read
//   MF1_STANDIN_STATUS_<function>  forced status of that function (the tag is left unchanged)
//   MF1_STANDIN_WRITE_FAULT=1      a write that would succeed returns 0, but the tag keeps its
//                                  old identifier (a write that did not take)
// Without them it holds a writable T5577 in memory. A test that trusts it must not be fooled:
// a number variable that holds anything but a whole number in range makes every call fail,
// and a write that cannot be saved fails and leaves the tag as it was.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "mf1_api.h"

#if defined(_WIN32)
#define MF1_EXPORT
#else
#define MF1_EXPORT __attribute__((visibility("default")))
#endif

namespace {

enum class Kind { None, ReadOnly, T5577, EM4305 };

struct Tag {
    Kind kind = Kind::T5577;
    unsigned char id[5] = {0x0A, 0x12, 0x34, 0x56, 0x78};
    bool locked = false;
    bool valid = true;
};

// Statuses of our own; a real library has its own codes.
constexpr std::int32_t kNoTag = 1;
constexpr std::int32_t kReadOnly = 2;
constexpr std::int32_t kLocked = 3;
constexpr std::int32_t kWrongType = 4;
constexpr std::int32_t kBadState = 5;
constexpr std::int32_t kNotSupported = 6;
constexpr std::int32_t kNotSaved = 7;    // the state file could not be rewritten
constexpr std::int32_t kBadSetting = 8;  // an environment variable holds no valid number

// The functions whose status can be forced and whose delay can be set apart.
constexpr const char* kSimulatedFunctions[] = {"MF_Getsnr", "MF_Write", "ControlBuzzer"};

Tag memoryTag;  // used when no state file is configured

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::None:
            return "none";
        case Kind::ReadOnly:
            return "card";
        case Kind::T5577:
            return "T5577";
        case Kind::EM4305:
            return "EM4305";
    }
    return "none";
}

Tag LoadTag() {
    const char* path = Env("MF1_STANDIN_STATE");
    if (!path) return memoryTag;
    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        Tag tag;  // a fresh state file starts with the default tag; one that is there is read
        tag.valid = errno == ENOENT;
        return tag;
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    Tag tag;
    std::istringstream in(read ? line : "");
    std::string word;
    in >> word;
    if (word == "none") {
        // Bare, or still with the bytes (and lock word) of the tag just taken off the reader,
        // so that taking it off means editing the first word only.
        tag.kind = Kind::None;
        if ((in >> std::ws).eof()) return tag;
    } else if (word == "card")
        tag.kind = Kind::ReadOnly;
    else if (word == "T5577")
        tag.kind = Kind::T5577;
    else if (word == "EM4305")
        tag.kind = Kind::EM4305;
    else
        tag.valid = false;
    for (unsigned char& byte : tag.id) {
        unsigned value = 0;
        if (!(in >> std::hex >> value) || value > 255) tag.valid = false;
        byte = static_cast<unsigned char>(value);
    }
    if (!(in >> word)) {
        if (tag.kind != Kind::None) tag.valid = false;  // an empty reader needs no lock word
        return tag;
    }
    if (word != "locked" && word != "unlocked") tag.valid = false;
    tag.locked = word == "locked";
    if (in >> word) tag.valid = false;  // anything after the lock word
    return tag;
}

// One line on standard error, for the person or test that set the stand-in up.
void Complain(const std::string& text) {
    std::fprintf(stderr, "MF1 stand-in: %s\n", text.c_str());
    std::fflush(stderr);
}

// Why the last C library call failed.
std::string LastError() { return std::strerror(errno); }

// Replaces the state file as a whole, through a new file beside it, so that a write that fails
// halfway leaves the old tag. Returns why it could not be saved, or "" when it was.
std::string Save(const char* path, const Tag& tag) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        // An existing state file must be writable, as a locked file would refuse the write;
        // renaming the new file over it would not notice.
        std::FILE* existing = std::fopen(path, "a");
        if (!existing) return LastError();
        std::fclose(existing);
    }
    const std::string newPath = std::string(path) + ".new";
    std::FILE* file = std::fopen(newPath.c_str(), "w");
    if (!file) return LastError();
    const bool written = std::fprintf(file, "%s %02X %02X %02X %02X %02X %s\n", KindName(tag.kind),
                                      tag.id[0], tag.id[1], tag.id[2], tag.id[3], tag.id[4],
                                      tag.locked ? "locked" : "unlocked") > 0;
    std::string reason = written ? "" : LastError();
    if (std::fclose(file) != 0 && reason.empty()) reason = LastError();
    if (reason.empty()) {
        std::filesystem::rename(newPath, path, error);
        if (error) reason = error.message();
    }
    if (!reason.empty()) std::filesystem::remove(newPath, error);
    return reason;
}

// False, with a line on standard error, when the tag cannot be saved.
bool SaveTag(const Tag& tag) {
    const char* path = Env("MF1_STANDIN_STATE");
    if (!path) {
        memoryTag = tag;
        return true;
    }
    const std::string reason = Save(path, tag);
    if (!reason.empty()) {
        Complain(std::string("cannot save the tag to ") + path + " (" + reason +
                 "); MF_Write returns " + std::to_string(kNotSaved) + " and the tag is unchanged");
    }
    return reason.empty();
}

// A whole number from low to high: decimal digits, with signAndHexAllowed also an optional sign
// and 0x with hexadecimal digits. Nothing else: no blanks, no fraction, no empty text.
std::optional<long long> WholeNumber(const char* text, long long low, long long high,
                                     bool signAndHexAllowed) {
    std::string_view digits(text);
    bool negative = false;
    if (signAndHexAllowed && !digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (signAndHexAllowed && digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return std::nullopt;
    unsigned long long magnitude = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        magnitude > (1ULL << 62)) {
        return std::nullopt;
    }
    const long long value =
        negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<long long> DelayMs(const char* value) { return WholeNumber(value, 0, 60000, false); }

std::optional<long long> Status(const char* value) {
    return WholeNumber(value, INT32_MIN, INT32_MAX, true);
}

std::optional<long long> Switch(const char* value) { return WholeNumber(value, 0, 1, false); }

// Checks every number variable at each call, so a mistake in any of them fails every call
// instead of turning into 0 or another number. The line on standard error comes once while
// the mistake stays the same.
bool SettingsValid() {
    static std::mutex mutex;
    static std::string reported;
    std::string problem;
    auto check = [&problem](const std::string& name, auto parse, const char* range) {
        const char* value = std::getenv(name.c_str());
        if (problem.empty() && value && !parse(value)) {
            problem = name + " is \"" + value + "\", not a whole number " + range +
                      "; every call returns " + std::to_string(kBadSetting) + " until it is fixed";
        }
    };
    check("MF1_STANDIN_DELAY_MS", DelayMs, "of milliseconds from 0 to 60000");
    for (const char* function : kSimulatedFunctions) {
        check(std::string("MF1_STANDIN_DELAY_MS_") + function, DelayMs,
              "of milliseconds from 0 to 60000");
    }
    check("MF1_STANDIN_WRITE_FAULT", Switch, "from 0 to 1");
    for (const char* function : kSimulatedFunctions) {
        check(std::string("MF1_STANDIN_STATUS_") + function, Status,
              "from -2147483648 to 2147483647 (decimal, or hexadecimal after 0x)");
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!problem.empty() && problem != reported) Complain(problem);
    reported = problem;
    return problem.empty();
}

// The function's own delay if it has one (even an empty one, which SettingsValid refuses),
// else the delay of every call.
void Delay(const char* function) {
    const char* ms = std::getenv((std::string("MF1_STANDIN_DELAY_MS_") + function).c_str());
    if (!ms) ms = Env("MF1_STANDIN_DELAY_MS");
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs(ms).value_or(0)));
}

// The fault switch: a successful write is reported, but the tag is not changed.
bool WritesTake() {
    const char* fault = Env("MF1_STANDIN_WRITE_FAULT");
    return !fault || Switch(fault).value_or(0) == 0;
}

bool Forced(const char* function, std::int32_t& status) {
    const char* value = std::getenv((std::string("MF1_STANDIN_STATUS_") + function).c_str());
    if (!value) return false;
    status = static_cast<std::int32_t>(Status(value).value_or(kBadSetting));
    return true;
}

void AppendHex(std::string& line, const unsigned char* bytes, int count) {
    char hex[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        line += hex;
    }
}

// One line per call: function, byte arguments, snrBuffer (21 bytes), the first 8 bytes of
// dataBuffer, all as hex, and the status returned.
std::int32_t Journal(const char* function, std::initializer_list<unsigned char> arguments,
                     const unsigned char* snr, const unsigned char* data, std::int32_t status) {
    if (const char* path = Env("MF1_STANDIN_JOURNAL")) {
        std::string line = function;
        for (unsigned char argument : arguments) AppendHex(line, &argument, 1);
        line += " snr";
        if (snr)
            AppendHex(line, snr, 21);
        else
            line += " -";
        line += " data";
        if (data)
            AppendHex(line, data, 8);
        else
            line += " -";
        line += " status " + std::to_string(status) + "\n";
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fputs(line.c_str(), file);
            std::fclose(file);
        }
    }
    return status;
}

std::int32_t NotSimulated() { return SettingsValid() ? kNotSupported : kBadSetting; }

}  // namespace

extern "C" {

MF1_EXPORT std::int32_t MF1_CALL MF_Getsnr(unsigned char mode, unsigned char halt,
                                           unsigned char* snrBuffer, unsigned char* dataBuffer) {
    if (!SettingsValid()) {
        return Journal("MF_Getsnr", {mode, halt}, snrBuffer, dataBuffer, kBadSetting);
    }
    Delay("MF_Getsnr");
    const Tag tag = LoadTag();
    std::int32_t status = 0;
    if (!tag.valid)
        status = kBadState;
    else if (tag.kind == Kind::None)
        status = kNoTag;
    if (tag.valid && tag.kind != Kind::None) {
        snrBuffer[0] = tag.id[0];
        std::memcpy(dataBuffer, tag.id + 1, 4);
    }
    Forced("MF_Getsnr", status);
    return Journal("MF_Getsnr", {mode, halt}, snrBuffer, dataBuffer, status);
}

MF1_EXPORT std::int32_t MF1_CALL MF_Write(unsigned char mode, unsigned char blocks,
                                          unsigned char count, unsigned char* snrBuffer,
                                          unsigned char* dataBuffer) {
    if (!SettingsValid()) {
        return Journal("MF_Write", {mode, blocks, count}, snrBuffer, dataBuffer, kBadSetting);
    }
    Delay("MF_Write");
    Tag tag = LoadTag();
    const unsigned char writeMode = snrBuffer[0];
    const Kind wanted = (writeMode & 2) ? Kind::EM4305 : Kind::T5577;
    std::int32_t status = 0;
    if (!tag.valid)
        status = kBadState;
    else if (tag.kind == Kind::None)
        status = kNoTag;
    else if (tag.kind == Kind::ReadOnly)
        status = kReadOnly;
    else if (tag.locked)
        status = kLocked;
    else if (tag.kind != wanted)
        status = kWrongType;
    if (!Forced("MF_Write", status) && status == 0 && WritesTake()) {
        std::memcpy(tag.id, snrBuffer + 1, 5);
        tag.locked = (writeMode & 1) != 0;
        if (!SaveTag(tag)) status = kNotSaved;
    }
    return Journal("MF_Write", {mode, blocks, count}, snrBuffer, dataBuffer, status);
}

#if !defined(MF1_STANDIN_WITHOUT_BUZZER)
MF1_EXPORT std::int32_t MF1_CALL ControlBuzzer(unsigned char frequency, unsigned char duration,
                                               unsigned char* dataBuffer) {
    if (!SettingsValid()) {
        return Journal("ControlBuzzer", {frequency, duration}, nullptr, dataBuffer, kBadSetting);
    }
    Delay("ControlBuzzer");
    std::int32_t status = 0;
    Forced("ControlBuzzer", status);
    return Journal("ControlBuzzer", {frequency, duration}, nullptr, dataBuffer, status);
}
#endif

MF1_EXPORT std::int32_t MF1_CALL MF_Halt() {
    return Journal("MF_Halt", {}, nullptr, nullptr, NotSimulated());
}

MF1_EXPORT std::int32_t MF1_CALL ControlLED(unsigned char frequency, unsigned char duration,
                                            unsigned char*) {
    return Journal("ControlLED", {frequency, duration}, nullptr, nullptr, NotSimulated());
}

MF1_EXPORT std::int32_t MF1_CALL MF_Read(unsigned char mode, unsigned char block,
                                         unsigned char count, unsigned char*, unsigned char*) {
    return Journal("MF_Read", {mode, block, count}, nullptr, nullptr, NotSimulated());
}

MF1_EXPORT std::int32_t MF1_CALL MF_InitValue(unsigned char mode, unsigned char sector,
                                              unsigned char*, unsigned char*) {
    return Journal("MF_InitValue", {mode, sector}, nullptr, nullptr, NotSimulated());
}

MF1_EXPORT std::int32_t MF1_CALL MF_Dec(unsigned char mode, unsigned char sector, unsigned char*,
                                        unsigned char*) {
    return Journal("MF_Dec", {mode, sector}, nullptr, nullptr, NotSimulated());
}

MF1_EXPORT std::int32_t MF1_CALL MF_Inc(unsigned char mode, unsigned char sector, unsigned char*,
                                        unsigned char*) {
    return Journal("MF_Inc", {mode, sector}, nullptr, nullptr, NotSimulated());
}

}  // extern "C"
