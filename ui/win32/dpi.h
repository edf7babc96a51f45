// Every pixel of the window goes through here: twips and points to pixels at a DPI.
#pragma once

#include <windows.h>

namespace vorn::win32 {

UINT DpiOf(HWND window);
int TwipsToPixels(int twips, UINT dpi);
// The height for CreateFontW of a font of the given point size.
int FontHeight(double points, UINT dpi);
// The outer window rectangle for a client area of the given size.
RECT WindowRectForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace vorn::win32
