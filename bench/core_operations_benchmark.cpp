// The cost of the window's two operations against an in-memory window and reader, and of the
// conversions under them. No real reader is this fast: this is the software's own share.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

#include "card_id.h"
#include "card_number.h"
#include "card_operations.h"

namespace vorn {
namespace {

// Four texts and four toggles, as the window holds them; nothing recorded, nothing growing.
class MemoryWindow : public CardWindow {
  public:
    std::array<std::string, 4> texts{"001", "0012345678", "188", "24910"};
    std::array<bool, 4> toggles{};  // chkIDLOCK, chkIDADD1, optIDEM4305, optIDWG34

    std::string Text(TextBox box) const override { return texts[static_cast<int>(box)]; }
    void SetText(TextBox box, std::string_view text) override {
        texts[static_cast<int>(box)].assign(text);
    }
    bool Value(Toggle toggle) const override { return toggles[static_cast<int>(toggle)]; }
    void Set(Toggle toggle, bool on) { toggles[static_cast<int>(toggle)] = on; }
    // Writes here keep no register, so nothing is ever asked.
    bool ConfirmRewrite(const WriteIntent&, const EarlierWrite&) override { return false; }
};

// A reader with a tag on it that accepts every write.
class MemoryReader : public ReaderLibrary {
  public:
    std::array<std::uint8_t, 5> tag{0x01, 0x00, 0xBC, 0x61, 0x4E};

    std::int32_t MF_Getsnr(std::uint8_t, std::uint8_t, std::uint8_t* snr,
                           std::uint8_t* data) override {
        snr[0] = tag[0];
        std::memcpy(data, tag.data() + 1, 4);
        return 0;
    }
    std::int32_t MF_Write(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t* snr,
                          std::uint8_t*) override {
        std::memcpy(tag.data(), snr + 1, 5);
        return 0;
    }
    std::int32_t ControlBuzzer(std::uint8_t, std::uint8_t, std::uint8_t*) override { return 0; }
};

void BM_ReadCardNumber(benchmark::State& state) {
    MemoryWindow window;
    MemoryReader reader;
    CardNumberState variables;
    for (auto _ : state) {
        ReadCardNumber(window, reader, variables);
        benchmark::DoNotOptimize(window.texts);
    }
}
BENCHMARK(BM_ReadCardNumber);

// Arguments: 1 for WG34 (else WG26), 1 for ADD 1 (the number counts on after each write).
void BM_WriteCardNumber(benchmark::State& state) {
    MemoryWindow window;
    MemoryReader reader;
    CardNumberState variables;
    window.Set(Toggle::optIDWG34, state.range(0) != 0);
    window.Set(Toggle::chkIDADD1, state.range(1) != 0);
    for (auto _ : state) {
        WriteCardNumber(window, reader, variables);
        benchmark::DoNotOptimize(reader.tag);
    }
}
BENCHMARK(BM_WriteCardNumber)
    ->ArgNames({"wg34", "add1"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1});

void BM_ParseLenient(benchmark::State& state) {
    const std::array<std::string, 4> texts{"0012345678", "  +4294967295.5", "255", "12abc"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ParseLenient(texts[i++ % texts.size()]));
}
BENCHMARK(BM_ParseLenient);

void BM_FormatAndPad(benchmark::State& state) {
    double n = 12345678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PadLeftZeros(FormatNumber(n), kWidthB3B0));
        n = n < 4294967295.0 ? n + 1 : 1;
    }
}
BENCHMARK(BM_FormatAndPad);

void BM_SplitWG34(benchmark::State& state) {
    double n = 12345678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SplitWG34(n));
        n = n < 4294967295.0 ? n + 1 : 0;
    }
}
BENCHMARK(BM_SplitWG34);

void BM_RoundAndSplitWG26(benchmark::State& state) {
    double v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SplitWG26Low(ToLongRounded(v)));
        benchmark::DoNotOptimize(ToByteRounded(v / 257));  // 0 to 255
        v = v < 65535 ? v + 1 : 0;
    }
}
BENCHMARK(BM_RoundAndSplitWG26);

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
