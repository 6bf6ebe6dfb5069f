// The main window's cloud: the badge in the sidebar and the first-run screen's cloud option.
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "core/logger.h"
#include "modules/cloud_controller.h"
#include "services/collection_service.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"
#include "shell/main_window.h"

namespace tavrelin::ui {

namespace {

// Drives the cloud badge in the sidebar and the cloud option of the first-run screen, leaving the
// session work itself to the context's cloud controller. A single-shot timer starts each check,
// the check answers through a callback, and the callback repaints the badge and starts the timer
// again. Session changes reported by the controller start a check early or, through a counter,
// void the one under way. A click on a badge that isn't green reconnects directly, outside that
// cycle. The timer must exist before any check runs, because a check stops and restarts it without
// testing for null.
auto log() { return logging::get("ui.cloud"); }

struct BadgeColours {
    const char* bg;
    const char* fg;
    const char* pressed_bg;
};
constexpr BadgeColours GREEN{"#e4f4e7", "#1f6b35", "#d3ead8"};
constexpr BadgeColours RED{"#f4dddd", "#8a2f2f", "#edcaca"};

// The colours fill numbered places in one style sheet; %2 occurs twice, so the text keeps its
// colour while the button is pressed.
void paint_badge(QPushButton* badge, const QString& bg, const QString& fg, const QString& pressed_bg,
                 Qt::CursorShape cursor) {
    badge->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; padding: 8px "
                                        "12px; text-align: left; } QPushButton:pressed { background-color: %3; "
                                        "color: %2; }")
                             .arg(bg, fg, pressed_bg));
    badge->setCursor(cursor);
}

}  // namespace

CloudController& MainWindow::cloud() const { return CloudController::of(context_); }

cloud::CloudEnv MainWindow::cloud_env() const { return cloud().env(); }

void MainWindow::set_cloud_env(cloud::CloudEnv env) { cloud().set_env(std::move(env)); }

// ---- badge --------------------------------------------------------------------------------

QPushButton* MainWindow::build_cloud_badge(QWidget* parent) {
    // The badge starts in neutral colours, neither green nor red, until a check or a click settles
    // its state. The ok flag is still false then, so a click already tries to reconnect.
    cloud_shortcut_button_ = new QPushButton(QStringLiteral("☁ Cloud a verificar..."), parent);
    cloud_shortcut_button_->setObjectName(QStringLiteral("CloudBadge"));
    cloud_shortcut_button_->setFlat(true);
    cloud_shortcut_button_->setFocusPolicy(Qt::NoFocus);
    cloud_shortcut_button_->setFont(styles::theme_font(10, true));
    cloud_shortcut_button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString text_colour = styles::PALETTE.hex("text");
    paint_badge(cloud_shortcut_button_, QStringLiteral("#efe7d8"), text_colour, QStringLiteral("#e0d3bb"),
                Qt::ArrowCursor);
    connect(cloud_shortcut_button_, &QPushButton::clicked, this, guarded([this](bool) { _on_cloud_shortcut_click(); }));
    return cloud_shortcut_button_;
}

void MainWindow::_set_cloud_shortcut_state(bool ok, const QString& text) {
    // Stored before the null test, so cloud_shortcut_ok() is right even while there is no badge to
    // paint.
    cloud_shortcut_ok_ = ok;
    if (!cloud_shortcut_button_) return;
    const BadgeColours& c = ok ? GREEN : RED;
    cloud_shortcut_button_->setText(!text.isEmpty() ? text
                                    : ok            ? QStringLiteral("☁ Cloud ligada")
                                                    : QStringLiteral("☁ Reconectar Cloud"));
    paint_badge(cloud_shortcut_button_, QString::fromLatin1(c.bg), QString::fromLatin1(c.fg),
                QString::fromLatin1(c.pressed_bg), ok ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void MainWindow::start_cloud_check_timer() {
    // One timer for every check: a check run early (after a sign-in) restarts it rather than
    // adding a second round of checks.
    cloud_check_timer_ = new QTimer(this);
    cloud_check_timer_->setObjectName(QStringLiteral("CloudCheckTimer"));
    cloud_check_timer_->setSingleShot(true);
    connect(cloud_check_timer_, &QTimer::timeout, this,
            [this] { run_guarded([this] { _check_cloud_shortcut_status(); }); });
    cloud_check_timer_->start(CLOUD_FIRST_CHECK_MS);
    connect(&cloud(), &CloudController::changed, this, [this] {
        // Stops an exception from a check started here from escaping into Qt's signal delivery; it
        // is only logged.
        try {
            on_cloud_session_changed();
        } catch (...) {
            log()->warn("Falha ao verificar a Tavrelin Cloud: {}",
                        describe_error(std::current_exception()).log_text());
        }
    });
}

void MainWindow::on_cloud_session_changed() {
    // The attach made by a successful check must not count as a change, or each success would call
    // for another check.
    if (cloud_check_attaching_) return;
    // Counted before the early returns below, so a running check can tell that its answer is out
    // of date.
    ++cloud_session_changes_;
    // Before the first check the badge still shows that it is checking; that check sees the session.
    if (!cloud_checked_) return;
    // A check on its way answers for the old session: it runs again when it ends.
    if (!cloud_check_running_) _check_cloud_shortcut_status();
}

void MainWindow::_check_cloud_shortcut_status() {
    if (cloud_check_running_) return;
    cloud_check_running_ = true;
    cloud_checked_ = true;
    // The next check comes 60 s after this one ends.
    cloud_check_timer_->stop();
    // A check that cannot start must not stop the rounds.
    auto on_failed_start = qScopeGuard([this] {
        cloud_check_running_ = false;
        cloud_check_timer_->start(CLOUD_CHECK_EVERY_MS);
    });
    // The counter is captured by value at the start. If it was 4 and a sign-in raises it to 5
    // meanwhile, the callback finds 4 against 5, drops both session and failure, and checks again.
    cloud().check(this, [this, changes = cloud_session_changes_](std::optional<AuthSession> session,
                                                                  std::exception_ptr failure) {
        // Must be cleared before the repeat below, which would otherwise return at once and leave
        // the timer stopped.
        cloud_check_running_ = false;
        if (changes != cloud_session_changes_) {
            _check_cloud_shortcut_status();
            return;
        }
        // Restarted before the session is handled, so an exception from the attach can't end the
        // rounds. A check that takes 4 s puts the next one 64 s after its own start.
        cloud_check_timer_->start(CLOUD_CHECK_EVERY_MS);
        if (failure) log()->warn("Falha ao verificar a Tavrelin Cloud: {}", describe_error(failure).log_text());
        if (session) {
            {
                // The badge's own news: it already knows.
                const QScopedValueRollback attaching(cloud_check_attaching_, true);
                cloud().attach(*session);
            }
            _set_cloud_shortcut_state(true);
        } else {
            // Never detaches: an attached session whose renewal failed stays for the close export.
            _set_cloud_shortcut_state(false);
        }
    });
    // Reached only when check() returned without throwing; from here the callback restarts the
    // timer.
    on_failed_start.dismiss();
}

void MainWindow::_on_cloud_shortcut_click() {
    if (cloud_shortcut_ok_) return;
    _set_cloud_shortcut_state(false, QStringLiteral("☁ A reconectar..."));
    // Lets the new text be painted before the reconnect begins.
    QApplication::processEvents();
    try {
        // False brings back the plain red badge without an error message; only an exception leads
        // to one.
        if (!cloud().reconnect(this)) {
            _set_cloud_shortcut_state(false);
            return;
        }
        _set_cloud_shortcut_state(true);
        // A failure to write the status line is swallowed here, since the outer handler would turn
        // the badge red and report a failed reconnect.
        try {
            statusbar_->set_text(QStringLiteral("Tavrelin Cloud ligada novamente."));
        } catch (...) {
        }
    } catch (...) {
        const QString text = describe_error(std::current_exception()).user_text;
        log()->error("Falha ao reconectar a Tavrelin Cloud: {}", describe_error(std::current_exception()).log_text());
        _set_cloud_shortcut_state(false);
        show_error(QStringLiteral("Tavrelin Cloud"), QStringLiteral("Não foi possível reconectar.\n\n") + text, this);
    }
}

// ---- first-run cloud option ---------------------------------------------------------------

void MainWindow::_initial_login_cloud() {
    try {
        const auto session = cloud().sign_in(this);
        // Without a session nothing is imported and the first-run screen stays as it was.
        if (!session) return;
        const cloud::PullResult pulled = cloud().import_account(this, *session);
        context_.db->initialize();
        // An import can succeed and still bring no species. The screen then stays open after the
        // warning, so another way to start can be chosen.
        if (context_.collection_service->list_collections().empty()) {
            show_warning(QStringLiteral("Tavrelin Cloud"),
                         QStringLiteral("A conta Cloud não tem espécies/dados para importar."), this);
            return;
        }
        _finish_initial_setup_after_data_ready(QStringLiteral("Tavrelin Cloud importada: ") +
                                               QString::number(pulled.pulled));
    } catch (...) {
        show_error(QStringLiteral("Tavrelin Cloud"),
                   QStringLiteral("Não foi possível importar a Cloud.\n\n") +
                       user_error_text(std::current_exception(), "ui.first_run"),
                   this);
    }
}

}  // namespace tavrelin::ui
