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
#include "cloud/auth_service.h"
#include "cloud/cloud_sync_service.h"
#include "core/app_context.h"
#include "core/events.h"
#include "core/logger.h"
#include "services/collection_service.h"
#include "modules/cloud/background_task.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/error_text.h"
#include "modules/cloud/login_window.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"
#include "modules/cloud/sync_progress_window.h"
#include "shell/main_window.h"

namespace tavrelin::ui {

namespace {

auto log() { return logging::get("ui.cloud"); }

struct BadgeColours {
    const char* bg;
    const char* fg;
    const char* pressed_bg;
};
constexpr BadgeColours GREEN{"#e4f4e7", "#1f6b35", "#d3ead8"};
constexpr BadgeColours RED{"#f4dddd", "#8a2f2f", "#edcaca"};

void paint_badge(QPushButton* badge, const QString& bg, const QString& fg, const QString& pressed_bg,
                 Qt::CursorShape cursor) {
    badge->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; padding: 8px "
                                        "12px; text-align: left; } QPushButton:pressed { background-color: %3; "
                                        "color: %2; }")
                             .arg(bg, fg, pressed_bg));
    badge->setCursor(cursor);
}

// The session the badge stands for, checked off the window's thread: the attached one, else the
// stored one, usable only with a user id, the cloud switched on and the session still valid (a
// renewal rewrites the stored session, which is then the one to attach).
std::optional<AuthSession> usable_session(const cloud::CloudEnv& env, std::optional<AuthSession> attached) {
    const cloud::AuthService auth(env);
    std::optional<AuthSession> session = attached ? attached : auth.load_session();
    if (!session || session->user_id.empty() || !cloud::is_enabled(env) || !auth.is_valid(session))
        return std::nullopt;
    auto again = auth.load_session();
    return again ? again : session;
}

}  // namespace

cloud::CloudEnv MainWindow::cloud_env() const {
    if (cloud_env_) return *cloud_env_;
    // The data folder is the database's own.
    return cloud::CloudEnv::for_paths(config::Paths{context_.db->db_path().parent_path().parent_path()});
}

// ---- badge --------------------------------------------------------------------------------

QPushButton* MainWindow::build_cloud_badge(QWidget* parent) {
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
    context_.event_bus->subscribe(events::CLOUD_SESSION_CHANGED, [self = QPointer<MainWindow>(this)](const EventArg&) {
        if (!self) return;
        try {
            self->on_cloud_session_changed();
        } catch (...) {
            log()->warn("Falha ao verificar a Tavrelin Cloud: {}",
                        describe_error(std::current_exception()).log_text());
        }
    });
}

void MainWindow::on_cloud_session_changed() {
    if (cloud_check_attaching_) return;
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
    start_background_task(
        this, [env = cloud_env(), attached = context_.auth_session]() -> std::any {
            return usable_session(env, attached);
        },
        [this, changes = cloud_session_changes_](TaskOutcome outcome) {
            cloud_check_running_ = false;
            if (changes != cloud_session_changes_) {
                _check_cloud_shortcut_status();
                return;
            }
            cloud_check_timer_->start(CLOUD_CHECK_EVERY_MS);
            const auto* session =
                outcome.error ? nullptr : std::any_cast<std::optional<AuthSession>>(&outcome.value);
            if (outcome.error)
                log()->warn("Falha ao verificar a Tavrelin Cloud: {}", describe_error(outcome.error).log_text());
            if (session && *session) {
                {
                    // The badge's own news: it already knows.
                    const QScopedValueRollback attaching(cloud_check_attaching_, true);
                    context_.attach_session(**session);
                }
                _set_cloud_shortcut_state(true);
            } else {
                // Never detaches: an attached session whose renewal failed stays for the close export.
                _set_cloud_shortcut_state(false);
            }
        });
    on_failed_start.dismiss();
}

void MainWindow::_on_cloud_shortcut_click() {
    if (cloud_shortcut_ok_) return;
    _set_cloud_shortcut_state(false, QStringLiteral("☁ A reconectar..."));
    QApplication::processEvents();
    try {
        const cloud::CloudEnv env = cloud_env();
        const cloud::AuthService auth(env);
        std::optional<AuthSession> session;
        const cloud::SavedLogin saved = auth.load_saved_login();
        const QString email = QString::fromStdString(saved.email).trimmed();
        if (!email.isEmpty() && !saved.password.empty()) {
            session = run_sync_progress<std::optional<AuthSession>>(
                this, QString(), QString(),
                [auth, e = email.toStdString(), p = saved.password]() -> std::optional<AuthSession> {
                    const cloud::AuthResult r = auth.login(e, p);
                    return r.ok ? r.session : std::nullopt;
                });
        }
        if (!session) session = require_login(this, auth);
        if (!session) {
            _set_cloud_shortcut_state(false);
            return;
        }
        cloud::set_enabled(env, true);
        context_.attach_session(*session);
        _set_cloud_shortcut_state(true);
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
        const cloud::CloudEnv env = cloud_env();
        const auto session = require_login(this, cloud::AuthService(env));
        if (!session) return;
        cloud::set_enabled(env, true);
        context_.attach_session(*session);
        const cloud::PullResult pulled = run_sync_progress<cloud::PullResult>(
            this, QString(), QString(), [db = context_.db, session, env] { return cloud::sync_pull(*db, session, env); });
        context_.db->initialize();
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
