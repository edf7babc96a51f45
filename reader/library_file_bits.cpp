/*
 * Tells whether a library file is 32-bit or 64-bit from its first bytes. An ELF file is judged by
 * its class byte, and a PE file by the machine field of the header that the DOS header points to;
 * 0 means it cannot tell.
 */
#include <cstdint>
#include <fstream>

#include "dynamic_library.h"

namespace vorn {
namespace {

// Reads count bytes as a little-endian number. For example, bytes 4C 01 give 0x01 first and then
// (0x01 << 8) | 0x4C = 0x014C.
std::uint32_t Little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

int LibraryFileBits(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[64] = {};
    // A file shorter than 64 bytes gives 0. The 64 bytes also cover e_lfanew at 0x3C..0x3F.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
    if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;  // EI_CLASS
    }
    if (head[0] != 'M' || head[1] != 'Z') return 0;
    // The PE header's machine field, where the DOS header's e_lfanew points.
    unsigned char pe[6] = {};
    if (!in.seekg(Little(head + 0x3C, 4)) || !in.read(reinterpret_cast<char*>(pe), sizeof pe)) {
        return 0;
    }
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
    switch (Little(pe + 4, 2)) {
        case 0x014C:  // i386
            return 32;
        case 0x8664:  // AMD64
        case 0xAA64:  // ARM64
            return 64;
        default:
            return 0;
    }
}

}  // namespace vorn
