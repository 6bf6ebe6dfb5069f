#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace tavrelin::testing {

// Acts inside the next modal window of type W once it is shown (a test's way into exec()).
template <class W>
void on_next_modal(std::function<void(W*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

}  // namespace tavrelin::testing
