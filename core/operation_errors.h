// Why a read or write ended early, with what the window needs to tell the user.
#pragma once

#include <cstdint>
#include <string>

#include "card_number.h"
#include "card_window.h"

namespace vorn {

// A field's text is not a plain whole number within its range; nothing was sent to the reader.
class FieldRangeError : public OverflowError {
  public:
    FieldRangeError(TextBox field, std::string text, const std::string& detail,
                    bool tooLong = false)
        : OverflowError(detail), field_(field), text_(std::move(text)), tooLong_(tooLong) {}
    TextBox field() const { return field_; }
    const std::string& text() const { return text_; }
    // The text fills the text box: a paste may have been cut to fit it.
    bool tooLong() const { return tooLong_; }

  private:
    TextBox field_;
    std::string text_;
    bool tooLong_;
};

// The library returned a status outside the signed 16-bit range.
class StatusRangeError : public OverflowError {
  public:
    StatusRangeError(std::string function, std::int32_t status)
        : OverflowError(function + " returned " + std::to_string(status) +
                        ", outside -32768 to 32767"),
          function_(std::move(function)),
          status_(status) {}
    const std::string& function() const { return function_; }
    std::int32_t status() const { return status_; }

  private:
    std::string function_;
    std::int32_t status_;
};

// MF_Write reported a failure: the tag was not written.
class WriteFailedError : public std::runtime_error {
  public:
    explicit WriteFailedError(std::int16_t status)
        : std::runtime_error("MF_Write failed with status " + std::to_string(status)),
          status_(status) {}
    std::int16_t status() const { return status_; }

  private:
    std::int16_t status_;
};

// MF_Getsnr reported a failure: no tag was read, and the fields were left as they were.
class ReadFailedError : public std::runtime_error {
  public:
    explicit ReadFailedError(std::int16_t status)
        : std::runtime_error("MF_Getsnr failed with status " + std::to_string(status)),
          status_(status) {}
    std::int16_t status() const { return status_; }

  private:
    std::int16_t status_;
};

}  // namespace vorn
