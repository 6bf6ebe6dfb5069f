/*
 * Runs one task on a worker thread behind a modal window and hands its value or exception back to
 * the caller. run_sync_progress_any builds the dialog, starts the task and waits in a nested event
 * loop; the completion handler stores the outcome, sets finished_ and accepts, which ends that
 * loop. Until finished_ is set, both done() and closeEvent() turn a close down and change the
 * detail text instead.
 */
#include "modules/cloud/sync_progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "assets/styles/theme.h"
#include "core/logger.h"
#include "modules/cloud/background_task.h"
#include "shared/ui/error_text.h"

namespace tavrelin::ui {

namespace {
auto log() { return logging::get("ui.sync_progress"); }

QLabel* wrapped_label(QWidget* parent, const QString& text, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setFixedWidth(420);
    return label;
}

// Over the parent's middle, never above or left of the parent's own corner.
void centre_over(QWidget* dialog, QWidget* parent) {
    // The size has to be settled first, because both ways of placing the window below work from
    // its width and height.
    dialog->adjustSize();
    if (!parent) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            dialog->move(screen->availableGeometry().center() - dialog->rect().center());
        return;
    }
    const QRect p = parent->frameGeometry();
    // With a parent at x 100 and 1000 wide, a 464 wide dialog lands at 100 + 268 = 368. With a
    // parent 300 wide the sum is 100 - 82 = 18, and max keeps it at 100.
    const int x = std::max(p.x(), p.x() + (p.width() - dialog->width()) / 2);
    const int y = std::max(p.y(), p.y() + (p.height() - dialog->height()) / 2);
    dialog->move(x, y);
}
}  // namespace

SyncProgressDialog::SyncProgressDialog(QWidget* parent, const QString& title, const QString& message)
    : QDialog(parent) {
    const QString shown_title = title.isEmpty() ? QStringLiteral("Tavrelin Cloud") : title;
    setObjectName(QStringLiteral("SyncProgressDialog"));
    setWindowTitle(shown_title);
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(10);
    auto* heading = new QLabel(shown_title, this);
    heading->setObjectName(QStringLiteral("SyncProgressTitle"));
    heading->setFont(styles::theme_font(13, true));
    column->addWidget(heading);
    column->addWidget(wrapped_label(
        this, message.isEmpty() ? QStringLiteral("A sincronizar com a Tavrelin Cloud...") : message,
        "SyncProgressMessage"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("SyncProgressBar"));
    bar_->setFixedWidth(420);
    bar_->setTextVisible(false);
    column->addWidget(bar_);
    detail_ = wrapped_label(this, QStringLiteral("Por favor aguarda. O Tavrelin fecha automaticamente quando terminar."),
                            "SyncProgressDetail");
    column->addWidget(detail_);
    column->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    centre_over(this, parent);
}

void SyncProgressDialog::start(std::function<std::any()> task) {
    bar_->setRange(0, 0);  // indeterminate: the style animates it
    start_background_task(
        this,
        [task = std::move(task)]() -> std::any {
            try {
                return task();
            } catch (...) {
                // Logged on the worker, then thrown on, so that the failure still reaches the
                // completion handler as outcome.error.
                log()->error("Falha na tarefa de sincronização em background. {}",
                             describe_error(std::current_exception()).log_text());
                throw;
            }
        },
        [this](TaskOutcome outcome) {
            bar_->setRange(0, 1);
            if (outcome.error)
                error_ = outcome.error;
            else
                result_ = std::move(outcome.value);
            // Must come before accept(): accept() goes through done(), which refuses to close
            // while finished_ is false, and the window would stay open.
            finished_ = true;
            accept();
        });
}

void SyncProgressDialog::refuse_close() {
    QApplication::beep();
    detail_->setText(QStringLiteral("A sincronização ainda está em curso. Aguarda pelo fim do envio."));
}

void SyncProgressDialog::done(int code) {
    // Escape and the close button end up here before the task has ended.
    if (!finished_) {
        refuse_close();
        return;
    }
    QDialog::done(code);
}

void SyncProgressDialog::closeEvent(QCloseEvent* event) {
    if (finished_) {
        QDialog::closeEvent(event);
        return;
    }
    // An ignored close event leaves the window open.
    event->ignore();
    refuse_close();
}

std::any run_sync_progress_any(QWidget* parent, const QString& title, const QString& message,
                               std::function<std::any()> task) {
    SyncProgressDialog dialog(parent, title, message);
    dialog.start(std::move(task));
    // If the outcome has already arrived, accept() has already run, and exec() would open a window
    // that nothing closes any more.
    if (!dialog.finished()) dialog.exec();
    if (dialog.error()) std::rethrow_exception(dialog.error());
    // With neither a result nor an error the caller gets an empty any, which the any_cast in
    // run_sync_progress answers with std::bad_any_cast.
    return dialog.result().value_or(std::any());
}

}  // namespace tavrelin::ui
