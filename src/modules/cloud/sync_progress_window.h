#pragma once

#include <QDialog>
#include <any>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace tavrelin::ui {

// The modal window that stands while one cloud task runs on a worker thread. It cannot be closed
// by the user; it closes itself when the task's result or failure arrives.
class SyncProgressDialog : public QDialog {
    Q_OBJECT
public:
    // An empty title is "Tavrelin Cloud"; an empty message "A sincronizar com a Tavrelin Cloud...".
    SyncProgressDialog(QWidget* parent, const QString& title, const QString& message);

    // Starts the task on the worker; the window closes when it ends. Its failure is logged there.
    void start(std::function<std::any()> task);

    const std::optional<std::any>& result() const { return result_; }
    std::exception_ptr error() const { return error_; }
    bool finished() const { return finished_; }
    QLabel* detail_label() const { return detail_; }

    void done(int code) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refuse_close();

    QLabel* detail_ = nullptr;
    QProgressBar* bar_ = nullptr;
    std::optional<std::any> result_;
    std::exception_ptr error_;
    bool finished_ = false;
};

// Runs `task` behind the progress window over `parent` and waits (the event loop keeps running);
// returns the task's value, or throws the task's own failure once the window is gone.
std::any run_sync_progress_any(QWidget* parent, const QString& title, const QString& message,
                               std::function<std::any()> task);

template <class R>
R run_sync_progress(QWidget* parent, const QString& title, const QString& message, std::function<R()> task) {
    std::any value = run_sync_progress_any(parent, title, message, [task = std::move(task)] {
        return std::any(task());
    });
    return std::any_cast<R>(std::move(value));
}

}  // namespace tavrelin::ui
