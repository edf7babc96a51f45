/*
 * Chooses a face for a caption. An ASCII caption always gets the standard face. Otherwise the
 * standard face, then each listed face in order, is taken if it is installed and maps every
 * character of the caption to a glyph. If none does, the standard face is the last resort.
 */
#include "font_choice.h"

#include <windows.h>

#include <array>
#include <vector>

#include "frm_rw_layout.h"
#include "utf.h"

namespace vorn::win32 {
namespace {

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Returning 0 stops the enumeration at the first match, since one is enough.
    return 0;
}

bool HasGlyphs(const std::wstring& face, std::wstring_view text) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // A face too long for lfFaceName and its terminator cannot be named, so it counts as lacking
    // the glyphs; the zeroed struct supplies the terminator after copy.
    if (face.size() >= LF_FACESIZE) return false;
    face.copy(wanted.lfFaceName, face.size());
    bool installed = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &wanted, NoteFound, reinterpret_cast<LPARAM>(&installed), 0);
    bool all = false;
    if (installed) {
        HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, face.c_str());
        HGDIOBJ old = SelectObject(dc, font);
        std::vector<WORD> indices(text.size());
        all = GetGlyphIndicesW(dc, std::wstring(text).c_str(), static_cast<int>(text.size()),
                               indices.data(), GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
        // GGI_MARK_NONEXISTING_GLYPHS marks each missing character as 0xFFFF, and one such index
        // makes the answer false.
        for (WORD index : indices) all = all && index != 0xFFFF;
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ReleaseDC(nullptr, dc);
    return all;
}

bool IsAscii(std::wstring_view text) {
    for (wchar_t c : text) {
        if (c > 0x7F) return false;
    }
    return true;
}

}  // namespace

std::wstring FaceFor(std::wstring_view caption) {
    const std::wstring standard = FromUtf8(ui::kFontFace);
    if (IsAscii(caption)) return standard;
    static const std::array<const wchar_t*, 6> kChineseFaces = {
        L"Microsoft YaHei",     L"SimSun",           L"NSimSun",
        L"WenQuanYi Micro Hei", L"Noto Sans CJK SC", L"Droid Sans Fallback"};
    if (HasGlyphs(standard, caption)) return standard;
    for (const wchar_t* face : kChineseFaces) {
        if (HasGlyphs(face, caption)) return face;
    }
    return standard;
}

}  // namespace vorn::win32
