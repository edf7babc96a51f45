// Every message box of the Qt window goes through here, so that a test can answer it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vorn::qtui {

using MessageAnswerer = std::function<void(const QString& text)>;

// A test's answerer sees the text instead of a modal box; an empty one restores the box.
void SetMessageAnswerer(MessageAnswerer answerer);
void ShowError(QWidget* parent, const QString& text);
void ShowInformation(QWidget* parent, const QString& text);
using QuestionAnswerer = std::function<bool(const QString& text)>;
// A test's answerer sees a question instead of a modal box and gives the answer.
void SetQuestionAnswerer(QuestionAnswerer answerer);
// A question with Yes and No, No the default; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text);

}  // namespace vorn::qtui
