// Our stand-in for the reader library MF1: a simulated reader with at most one tag on it, so
// that VORN runs and is tested without hardware. Configured by its own environment variables:
//   MF1_STANDIN_STATE      file holding the tag in one line, read at every call and rewritten
//                          after a successful write, e.g. "T5577 0A 12 34 56 78 unlocked"
//                          (kinds: none, card = read-only, T5577, EM4305; bytes B4 B3 B2 B1 B0)
//   MF1_STANDIN_JOURNAL    file that gets one line per call
//   MF1_STANDIN_DELAY_MS   delay of every call, like real hardware
//   MF1_STANDIN_STATUS_<function>  forced status of that function (the tag is left unchanged)
//   MF1_STANDIN_WRITE_FAULT=1      a write that would succeed returns 0, but the tag keeps its
//                                  old identifier (a write that did not take)
// Without them it holds a writable T5577 in memory.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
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
    if (!file) return Tag{};  // a fresh state file starts with the default tag
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    Tag tag;
    std::istringstream in(read ? line : "");
    std::string word;
    in >> word;
    if (word == "none") {
        tag.kind = Kind::None;
        return tag;
    }
    if (word == "card")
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
    if (in >> word) tag.locked = word == "locked";
    return tag;
}

void SaveTag(const Tag& tag) {
    const char* path = Env("MF1_STANDIN_STATE");
    if (!path) {
        memoryTag = tag;
        return;
    }
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%s %02X %02X %02X %02X %02X %s\n", KindName(tag.kind), tag.id[0],
                     tag.id[1], tag.id[2], tag.id[3], tag.id[4],
                     tag.locked ? "locked" : "unlocked");
        std::fclose(file);
    }
}

void Delay() {
    if (const char* ms = Env("MF1_STANDIN_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
    }
}

bool Forced(const char* function, std::int32_t& status) {
    const std::string name = std::string("MF1_STANDIN_STATUS_") + function;
    const char* value = Env(name.c_str());
    if (!value) return false;
    status = static_cast<std::int32_t>(std::strtoll(value, nullptr, 0));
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

}  // namespace

extern "C" {

MF1_EXPORT std::int32_t MF1_CALL MF_Getsnr(unsigned char mode, unsigned char halt,
                                           unsigned char* snrBuffer, unsigned char* dataBuffer) {
    Delay();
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
    Delay();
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
    const char* fault = Env("MF1_STANDIN_WRITE_FAULT");
    const bool takes = !fault || std::strcmp(fault, "1") != 0;
    if (!Forced("MF_Write", status) && status == 0 && takes) {
        std::memcpy(tag.id, snrBuffer + 1, 5);
        tag.locked = (writeMode & 1) != 0;
        SaveTag(tag);
    }
    return Journal("MF_Write", {mode, blocks, count}, snrBuffer, dataBuffer, status);
}

#if !defined(MF1_STANDIN_WITHOUT_BUZZER)
MF1_EXPORT std::int32_t MF1_CALL ControlBuzzer(unsigned char frequency, unsigned char duration,
                                               unsigned char* dataBuffer) {
    Delay();
    std::int32_t status = 0;
    Forced("ControlBuzzer", status);
    return Journal("ControlBuzzer", {frequency, duration}, nullptr, dataBuffer, status);
}
#endif

MF1_EXPORT std::int32_t MF1_CALL MF_Halt() {
    return Journal("MF_Halt", {}, nullptr, nullptr, kNotSupported);
}

MF1_EXPORT std::int32_t MF1_CALL ControlLED(unsigned char frequency, unsigned char duration,
                                            unsigned char*) {
    return Journal("ControlLED", {frequency, duration}, nullptr, nullptr, kNotSupported);
}

MF1_EXPORT std::int32_t MF1_CALL MF_Read(unsigned char mode, unsigned char block,
                                         unsigned char count, unsigned char*, unsigned char*) {
    return Journal("MF_Read", {mode, block, count}, nullptr, nullptr, kNotSupported);
}

MF1_EXPORT std::int32_t MF1_CALL MF_InitValue(unsigned char mode, unsigned char sector,
                                              unsigned char*, unsigned char*) {
    return Journal("MF_InitValue", {mode, sector}, nullptr, nullptr, kNotSupported);
}

MF1_EXPORT std::int32_t MF1_CALL MF_Dec(unsigned char mode, unsigned char sector, unsigned char*,
                                        unsigned char*) {
    return Journal("MF_Dec", {mode, sector}, nullptr, nullptr, kNotSupported);
}

MF1_EXPORT std::int32_t MF1_CALL MF_Inc(unsigned char mode, unsigned char sector, unsigned char*,
                                        unsigned char*) {
    return Journal("MF_Inc", {mode, sector}, nullptr, nullptr, kNotSupported);
}

}  // extern "C"
