#include "message_box.h"

#include <QMessageBox>

namespace vorn::qtui {
namespace {
MessageAnswerer& Answerer() {
    static MessageAnswerer answerer;
    return answerer;
}
}  // namespace

void SetMessageAnswerer(MessageAnswerer answerer) { Answerer() = std::move(answerer); }

void ShowError(QWidget* parent, const QString& text) {
    if (Answerer()) {
        Answerer()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, parent ? parent->windowTitle() : QString(), text,
                    QMessageBox::Ok, parent);
    box.setObjectName("vornMessageBox");
    box.exec();
}

}  // namespace vorn::qtui
