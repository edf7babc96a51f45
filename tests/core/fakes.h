// A window and a reader library that record what the operations do to them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card_window.h"
#include "reader_library.h"
#include "write_register.h"

namespace vorn::testing {

// Keeps the window's state in two maps. Text and Value use at(), so reading a box or toggle
// missing from the maps throws std::out_of_range rather than returning a default.
class FakeWindow : public CardWindow {
  public:
    // The window as it opens.
    std::map<TextBox, std::string> texts{{TextBox::txtIDB4, "000"},
                                         {TextBox::txtIDB3B0, "0000000001"},
                                         {TextBox::txtIDB2, "000"},
                                         {TextBox::txtIDB1B0, "00001"}};
    std::map<Toggle, bool> toggles{{Toggle::chkIDLOCK, false},
                                   {Toggle::chkIDADD1, false},
                                   {Toggle::optIDEM4305, false},
                                   {Toggle::optIDWG34, true}};
    std::vector<TextBox> setOrder;  // every SetText, in order
    // Mutable because Value is const yet counts every toggle read.
    mutable int toggleReads = 0;

    std::string Text(TextBox box) const override { return texts.at(box); }
    void SetText(TextBox box, std::string_view text) override {
        // Keeps its own copy, since the string_view need not outlive the call.
        texts[box] = std::string(text);
        setOrder.push_back(box);
    }
    bool Value(Toggle toggle) const override {
        ++toggleReads;
        return toggles.at(toggle);
    }

    struct Question {
        WriteIntent intent;
        EarlierWrite earlier;
    };
    std::vector<Question> questions;  // every ConfirmRewrite, in order
    bool rewriteAnswer = false;
    std::function<void()> whileAsking;  // e.g. another desk writing meanwhile
    // Records the question before running whileAsking, so the hook can change shared fakes between
    // the question and its answer; the answer is always rewriteAnswer.
    bool ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) override {
        questions.push_back({intent, earlier});
        if (whileAsking) whileAsking();
        return rewriteAnswer;
    }
};

// A register in memory that keeps the same rules as the real ones; either call can fail.
class FakeRegister : public WriteRegister {
  public:
    struct Entry {
        WriteIntent intent;
        std::optional<WriteOutcome> outcome;  // empty: not known
    };
    std::vector<Entry> entries;  // the attempt's key is its index + 1
    // Each flag makes its call throw before entries is touched, so a failed Reserve adds no
    // attempt and a failed Complete leaves the outcome unknown.
    bool reserveFails = false;
    bool completeFails = false;

    // An attempt made earlier, as another window would have made it.
    std::int64_t Add(const WriteIntent& intent, std::optional<WriteOutcome> outcome) {
        // The key is the size after the push, so the first attempt gets 1; duplicates are
        // appended, not merged.
        entries.push_back({intent, outcome});
        return static_cast<std::int64_t>(entries.size());
    }

    // An earlier possible match newer than accepted blocks the reservation and is returned in
    // place of a key. Only when there is none is the intent appended, with an unknown outcome.
    Reservation Reserve(const WriteIntent& intent, std::optional<std::int64_t> accepted) override {
        if (reserveFails) throw RegisterError(RegisterProblem::NotARegister, "/r", "not one");
        if (auto earlier = Latest(intent, accepted)) return Reservation{std::nullopt, earlier};
        return Reservation{Add(intent, std::nullopt), std::nullopt};
    }
    std::optional<EarlierWrite> Find(const WriteIntent& intent) override {
        return Latest(intent, std::nullopt);
    }
    std::optional<EarlierWrite> Latest(const WriteIntent& intent,
                                       std::optional<std::int64_t> accepted) const {
        // Scans from newest to oldest and stops above index accepted, so attempts with keys up to
        // accepted are passed over. With five entries and accepted 3, only keys 5 and 4 are
        // checked. An unknown outcome counts as possibly written, other sites never match, and the
        // first SameCredential match, which is the newest, is returned.
        for (std::size_t i = entries.size(); i > static_cast<std::size_t>(accepted.value_or(0));
             --i) {
            const Entry& entry = entries[i - 1];
            if (entry.intent.site != intent.site) continue;
            if (entry.outcome && !entry.outcome->MayBeOnTag(entry.intent.id)) continue;
            const auto match =
                SameCredential(intent.id, intent.view, entry.intent.id, entry.intent.view);
            if (!match) continue;
            EarlierWrite earlier;
            earlier.attempt = static_cast<std::int64_t>(i);
            earlier.timeUtcMs = entry.intent.timeUtcMs;
            earlier.id = entry.intent.id;
            earlier.view = entry.intent.view;
            earlier.match = *match;
            earlier.outcome = entry.outcome;
            return earlier;
        }
        return std::nullopt;
    }
    void Complete(std::int64_t attempt, const WriteOutcome& outcome) override {
        if (completeFails) throw RegisterError(RegisterProblem::DiskFull, "/r", "disk full");
        // at() throws std::out_of_range for key 0 or for a key never handed out; a second Complete
        // overwrites the first outcome.
        entries.at(static_cast<std::size_t>(attempt - 1)).outcome = outcome;
    }
};

// Holds copies of both buffers taken as the call begins, before the fake writes into them.
// dataAddress keeps the pointer itself, so tests can tell whether two calls shared one buffer.
struct LibraryCall {
    std::string function;
    std::vector<std::uint8_t> arguments;
    std::array<std::uint8_t, kSnrBufferSize> snr{};    // as received
    std::array<std::uint8_t, kDataBufferSize> data{};  // as received
    const std::uint8_t* dataAddress = nullptr;
};

class RecordingReader : public ReaderLibrary {
  public:
    std::vector<LibraryCall> calls;
    std::int32_t getsnrStatus = 0;
    std::int32_t writeStatus = 0;
    std::int32_t buzzerStatus = 0;
    std::uint8_t tagB4 = 0;                   // left in snrBuffer[0] by MF_Getsnr
    std::array<std::uint8_t, 4> tagNumber{};  // left in dataBuffer[0..3] by MF_Getsnr
    std::optional<std::string> unbound;       // a function that cannot be bound
    bool keepsWrites = false;       // a successful MF_Write puts its identifier on the tag
    std::function<void()> onWrite;  // called as MF_Write starts

    std::int32_t MF_Getsnr(std::uint8_t mode, std::uint8_t halt, std::uint8_t* snr,
                           std::uint8_t* data) override {
        Record("MF_Getsnr", {mode, halt}, snr, data);
        // Recording came first, so the stored buffers show what the caller sent, not what the tag
        // left.
        snr[0] = tagB4;
        std::copy(tagNumber.begin(), tagNumber.end(), data);
        return getsnrStatus;
    }
    std::int32_t MF_Write(std::uint8_t mode, std::uint8_t blocks, std::uint8_t count,
                          std::uint8_t* snr, std::uint8_t* data) override {
        Record("MF_Write", {mode, blocks, count}, snr, data);
        // The hook runs after the call is recorded but before the tag changes.
        if (onWrite) onWrite();
        // Only a status-0 write moves snr[1] into B4 and snr[2..5] into the tag number.
        if (keepsWrites && writeStatus == 0) {
            tagB4 = snr[1];
            std::copy(snr + 2, snr + 6, tagNumber.begin());
        }
        return writeStatus;
    }
    std::int32_t ControlBuzzer(std::uint8_t frequency, std::uint8_t duration,
                               std::uint8_t* data) override {
        // No serial-number buffer is passed, so Record leaves this call's snr all zero.
        Record("ControlBuzzer", {frequency, duration}, nullptr, data);
        return buzzerStatus;
    }

    int Count(const std::string& function) const {
        int count = 0;
        // Adds the comparison's bool, which is 1 for each matching call.
        for (const auto& call : calls) count += call.function == function;
        return count;
    }
    std::vector<std::string> Functions() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.function);
        return names;
    }

  private:
    void Record(const std::string& function, std::vector<std::uint8_t> arguments,
                const std::uint8_t* snr, const std::uint8_t* data) {
        // An unbound function throws BindingError before anything is stored, so the failed call
        // leaves no entry in calls.
        if (unbound == function) throw BindingError("MF1", function, "not exported");
        LibraryCall call{function, std::move(arguments), {}, {}, data};
        if (snr) std::copy(snr, snr + kSnrBufferSize, call.snr.begin());
        // Copies kDataBufferSize bytes, so every caller must pass a data buffer at least that
        // long.
        std::copy(data, data + kDataBufferSize, call.data.begin());
        calls.push_back(call);
    }
};

}  // namespace vorn::testing
