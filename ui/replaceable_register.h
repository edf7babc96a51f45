// The window's register, which "Register..." may move to another place while the program runs.
// The writes and the job window hold this one object; the window replaces what is behind it,
// and only while no operation or job runs on the reader thread, which alone calls it then.
#pragma once

#include <memory>
#include <utility>

#include "register.h"

namespace vorn::ui {

class ReplaceableRegister final : public Register {
  public:
    explicit ReplaceableRegister(std::unique_ptr<Register> inner) : inner_(std::move(inner)) {}

    // Never while the reader thread may be in a call: the window's buttons and job are idle.
    void Replace(std::unique_ptr<Register> inner) { inner_ = std::move(inner); }

    Reservation Reserve(const WriteIntent& intent, std::optional<std::int64_t> accepted) override {
        return inner_->Reserve(intent, accepted);
    }
    void Complete(std::int64_t attempt, const WriteOutcome& outcome) override {
        inner_->Complete(attempt, outcome);
    }
    std::optional<EarlierWrite> Find(const WriteIntent& intent) override {
        return inner_->Find(intent);
    }
    std::int64_t CreateJob(const SeriesSettings& settings) override {
        return inner_->CreateJob(settings);
    }
    void RecordJobState(std::int64_t job, std::uint32_t next, JobState state) override {
        inner_->RecordJobState(job, next, state);
    }
    std::optional<StoredJob> UnfinishedJob(const std::string& site) override {
        return inner_->UnfinishedJob(site);
    }
    std::int64_t Count() override { return inner_->Count(); }
    void ForEach(const std::function<void(const StoredRecord&)>& visit) override {
        inner_->ForEach(visit);
    }
    void CheckIntegrity() override { inner_->CheckIntegrity(); }
    std::string Where() const override { return inner_->Where(); }
    std::unique_ptr<Register> OpenAnother() const override { return inner_->OpenAnother(); }

  private:
    std::unique_ptr<Register> inner_;
};

}  // namespace vorn::ui
