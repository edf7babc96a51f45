// For start-up measurements: with VORN_QUIT_WHEN_IDLE set, the program ends as soon as its
// window has been shown, painted, and the event loop has nothing left to do. The benchmark's
// bare reference window uses the same hook, so both are timed to the same moment.
#pragma once

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace vorn::qtui {

class QuitWhenIdle : public QObject {
  public:
    static void InstallIfAsked(QWidget& window) {
        if (qEnvironmentVariableIsEmpty("VORN_QUIT_WHEN_IDLE")) return;
        window.installEventFilter(new QuitWhenIdle(window));
    }

  private:
    explicit QuitWhenIdle(QWidget& window) : QObject(&window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && !armed_) {
            armed_ = true;
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                    this, [this] {
                        if (!window_.windowHandle() || !window_.windowHandle()->isExposed()) return;
                        QGuiApplication::sync();  // everything drawn has reached the display
                        std::_Exit(0);
                    });
        }
        return false;
    }

    QWidget& window_;
    bool armed_ = false;
};

}  // namespace vorn::qtui
