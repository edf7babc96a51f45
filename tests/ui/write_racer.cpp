// One writer of a number range, as a person at a desk would work it: write the number in the
// window, and when asked whether to write one that may already be on a tag, answer No and type
// the next number. The register is the real one; the reader always takes the write.
//   write_racer REGISTER FIRST COUNT [SITE]
// REGISTER is a file, or a PostgreSQL connection string; the desk is VORN_DESK, else RACER.
// Prints "W n" for each number sent to MF_Write and "Q n" for each question, one per line.
// VORN_TEST_KILL_AT kills it at that point of its first write, as it does the programs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "card_operations.h"
#include "kill_points.h"
#include "postgres/connection_string.h"
#include "register_location.h"

namespace {

using namespace vorn;

class DeskWindow : public CardWindow {
  public:
    std::string number;
    std::string Text(TextBox box) const override {
        return box == TextBox::txtIDB3B0 ? number : box == TextBox::txtIDB1B0 ? "00001" : "000";
    }
    void SetText(TextBox box, std::string_view text) override {
        if (box == TextBox::txtIDB3B0) number = std::string(text);
    }
    bool Value(Toggle toggle) const override { return toggle == Toggle::optIDWG34; }
    bool ConfirmRewrite(const WriteIntent& intent, const EarlierWrite&) override {
        std::printf("Q %.0f\n", intent.id.Number());
        return false;
    }
};

class TakingReader : public ReaderLibrary {
  public:
    std::int32_t MF_Getsnr(std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*) override {
        return 1;
    }
    std::int32_t MF_Write(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t* snr,
                          std::uint8_t*) override {
        std::printf("W %u\n",
                    static_cast<unsigned>(snr[2] << 24 | snr[3] << 16 | snr[4] << 8 | snr[5]));
        std::fflush(stdout);
        // A reader takes a hundred milliseconds or so to write a tag; this one, one.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    std::int32_t ControlBuzzer(std::uint8_t, std::uint8_t, std::uint8_t*) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: write_racer REGISTER FIRST COUNT [SITE]\n");
        return 2;
    }
    const std::string where = argv[1];
    const RegisterLocation location = postgres::LooksLikeConnectionString(where)
                                          ? RegisterLocation{{}, where}
                                          : RegisterLocation{where, {}};
    const auto reg = OpenRegister(location, RegisterWriter{"VORN", "racer", DeskName("RACER")},
                                  ui::RegisterSettings());
    const long long first = std::atoll(argv[2]);
    const long long count = std::atoll(argv[3]);
    WriteOptions options{reg.get(), false, argc > 4 ? argv[4] : "", ui::KillAtWriteStep()};
    DeskWindow window;
    TakingReader reader;
    CardNumberState state;
    for (long long n = first; n < first + count; ++n) {
        window.number = std::to_string(n);
        try {
            WriteCardNumber(window, reader, state, options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%lld: %s\n", n, error.what());
            return 1;
        }
        std::fflush(stdout);
    }
    return 0;
}
