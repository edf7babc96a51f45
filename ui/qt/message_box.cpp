/*
 * Routes the window's message boxes and yes/no questions to an answerer a test has set or, when
 * none is set, to a modal QMessageBox titled after its parent's window title. The two answerers
 * live in separate function-local statics, so setting one leaves the other kind of box as it was.
 */
#include "message_box.h"

#include <QMessageBox>

namespace vorn::qtui {
namespace {
MessageAnswerer& Answerer() {
    static MessageAnswerer answerer;
    return answerer;
}
QuestionAnswerer& QuestionAnswererSlot() {
    static QuestionAnswerer answerer;
    return answerer;
}
}  // namespace

void SetQuestionAnswerer(QuestionAnswerer answerer) {
    QuestionAnswererSlot() = std::move(answerer);
}

void SetMessageAnswerer(MessageAnswerer answerer) { Answerer() = std::move(answerer); }

namespace {
void Show(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    if (Answerer()) {
        Answerer()(text);
        return;
    }
    QMessageBox box(icon, parent ? parent->windowTitle() : QString(), text, QMessageBox::Ok,
                    parent);
    box.setObjectName("vornMessageBox");
    box.exec();
}
}  // namespace

void ShowError(QWidget* parent, const QString& text) { Show(parent, QMessageBox::Critical, text); }

void ShowInformation(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Information, text);
}

bool AskYesNo(QWidget* parent, const QString& text) {
    if (QuestionAnswererSlot()) return QuestionAnswererSlot()(text);
    QMessageBox box(QMessageBox::Question, parent ? parent->windowTitle() : QString(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName("vornQuestionBox");
    // No is both the default and the escape button, so pressing Enter or Esc without choosing
    // answers false.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace vorn::qtui
