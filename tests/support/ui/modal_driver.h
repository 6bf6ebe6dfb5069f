#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tavrelin::testing {

// Acts inside the next modal window of type W once it is shown: for the windows that run an
// event loop of their own (the sync progress window) rather than the kit's dialog hook.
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

}  // namespace tavrelin::testing
