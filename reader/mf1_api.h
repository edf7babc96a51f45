// The calling convention and signatures of the reader library's functions, shared by the
// binding and the stand-in library so that both sides agree on the ABI.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define MF1_CALL __stdcall
#else
#define MF1_CALL
#endif

extern "C" {
using MF_Getsnr_t = std::int32_t(MF1_CALL*)(unsigned char mode, unsigned char halt,
                                            unsigned char* snrBuffer, unsigned char* dataBuffer);
using MF_Write_t = std::int32_t(MF1_CALL*)(unsigned char mode, unsigned char blocks,
                                           unsigned char count, unsigned char* snrBuffer,
                                           unsigned char* dataBuffer);
using ControlBuzzer_t = std::int32_t(MF1_CALL*)(unsigned char frequency, unsigned char duration,
                                                unsigned char* dataBuffer);
// Declared by the library and never called by VORN.
using MF_Halt_t = std::int32_t(MF1_CALL*)();
using ControlLED_t = std::int32_t(MF1_CALL*)(unsigned char frequency, unsigned char duration,
                                             unsigned char* dataBuffer);
using MF_Read_t = std::int32_t(MF1_CALL*)(unsigned char mode, unsigned char block,
                                          unsigned char count, unsigned char* snrBuffer,
                                          unsigned char* dataBuffer);
using MF_Value_t = std::int32_t(MF1_CALL*)(unsigned char mode, unsigned char sector,
                                           unsigned char* snrBuffer, unsigned char* value);
}
