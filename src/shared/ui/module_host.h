#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace tavrelin::ui {

// The frame of the main window that holds every page view and shows one at a time.
class ModuleHost : public QWidget {
    Q_OBJECT
public:
    explicit ModuleHost(QWidget* master = nullptr);

    using QWidget::show;

    // Hides the view now shown (it stays built), shows `view` filling the host. Never refreshes it.
    void show(QWidget* view);
    // The view now shown (nullptr at first).
    QWidget* current() const { return current_; }

private:
    QStackedLayout* stack_;
    QPointer<QWidget> current_;
};

}  // namespace tavrelin::ui
