#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace tavrelin::ui {

// The keys of a record form: Return and Ctrl+Return save (not while a drop-down list has the
// focus), Escape and the close button cancel.
class DialogShortcutFilter : public QObject {
    Q_OBJECT
public:
    DialogShortcutFilter(QWidget* window, std::function<void()> on_save, std::function<void()> on_cancel);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(const std::function<void()>& action);

    QWidget* window_;
    std::function<void()> on_save_;
    std::function<void()> on_cancel_;
    bool running_ = false;
};

}  // namespace tavrelin::ui
