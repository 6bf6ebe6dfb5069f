#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tavrelin::testing {

// Acts inside the next modal window of type W once it is shown (a test's way into exec()).
// It stops looking when it is destroyed, so a window that never came acts in no later test.
template <class W>
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(W*)> act) : timer_(new QTimer) {
        timer_->setInterval(10);
        QObject::connect(timer_, &QTimer::timeout, [t = timer_.data(), act = std::move(act), this] {
            auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
            if (!w || !w->isVisible()) return;
            t->stop();
            acted_ = true;
            act(w);
        });
        timer_->start();
    }
    ~OnNextModal() { delete timer_.data(); }
    OnNextModal(const OnNextModal&) = delete;
    OnNextModal& operator=(const OnNextModal&) = delete;

    bool acted() const { return acted_; }

private:
    QPointer<QTimer> timer_;
    bool acted_ = false;
};

// Runs `action` on the next visible dialog of type T once it is up (a modal one blocks the caller
// until the action closes it). A dialog that never comes is a failure, and whatever modal is up
// then is rejected so the test goes on.
template <class T>
void when_modal(std::function<void(T&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(*dialog);
                return;
            }
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the dialog " << T::staticMetaObject.className() << " never opened";
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
        }
    });
    timer->start();
}

}  // namespace tavrelin::testing
