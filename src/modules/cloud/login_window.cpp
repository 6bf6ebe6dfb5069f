/*
 * Obtains a cloud session, from the stored one when it is still valid and from a modal dialog
 * otherwise. In the dialog both buttons check the fields, then `send` runs the request on a worker
 * thread and takes the outcome back on the window's thread, where `on_answer` keeps the session
 * and closes, or shows a message. `busy_` allows one request at a time, and `closed_` makes an
 * outcome that arrives after the dialog has ended count for nothing.
 */
#include "shared/ui/form_kit.h"
#include "modules/cloud/login_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "core/logger.h"
#include "modules/cloud/background_task.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "modules/cloud/sync_progress_window.h"

namespace tavrelin::ui {

namespace {
auto log() { return logging::get("ui.login"); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

QLineEdit* wide_entry(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char('0')) * 42);
    return edit;
}
}  // namespace

LoginDialog::LoginDialog(QWidget* parent, cloud::AuthService auth_service)
    : QDialog(parent), auth_(std::move(auth_service)) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Tavrelin Cloud"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Tavrelin Cloud"), this);
    heading->setObjectName(QStringLiteral("LoginTitle"));
    heading->setFont(styles::theme_font(16, true));
    column->addWidget(heading);
    auto* intro = new QLabel(
        QStringLiteral("Entra com a tua conta Tavrelin Cloud para ativar a sincronização e acesso web."), this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* email_label = new QLabel(QStringLiteral("Email"), this);
    column->addWidget(email_label);
    email_ = wide_entry(this, "LoginEmail");
    bind_label(email_label, email_);
    column->addWidget(email_);
    auto* password_label = new QLabel(QStringLiteral("Password"), this);
    column->addWidget(password_label);
    password_ = wide_entry(this, "LoginPassword");
    bind_label(password_label, password_);
    password_->setEchoMode(QLineEdit::Password);
    column->addWidget(password_);

    const cloud::SavedLogin saved = auth_.load_saved_login();
    email_->setText(qs(saved.email));
    password_->setText(qs(saved.password));
    remember_ = new QCheckBox(QStringLiteral("Guardar dados neste PC"), this);
    remember_->setObjectName(QStringLiteral("LoginRemember"));
    // Ticked when anything was saved, so signing in without touching the box keeps the saved
    // login; a successful sign-in with the box clear erases it.
    remember_->setChecked(!saved.email.empty() || !saved.password.empty());
    column->addWidget(remember_);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("LoginMessage"));
    message_->setWordWrap(true);
    message_->setMaximumWidth(360);
    message_->setStyleSheet(QStringLiteral("QLabel { color: #b00020; }"));
    column->addWidget(message_);

    auto* buttons = new QGridLayout;
    sign_in_button_ = new QPushButton(QStringLiteral("Entrar na Cloud"), this);
    sign_in_button_->setObjectName(QStringLiteral("LoginSignIn"));
    // Enter signs in. The other button gives up `autoDefault` so that it does not take over Enter
    // when it has the focus.
    sign_in_button_->setDefault(true);
    create_button_ = new QPushButton(QStringLiteral("Criar conta Tavrelin Cloud"), this);
    create_button_->setObjectName(QStringLiteral("LoginCreateAccount"));
    create_button_->setAutoDefault(false);
    buttons->addWidget(sign_in_button_, 0, 0);
    buttons->addWidget(create_button_, 0, 1);
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(1, 1);
    column->addLayout(buttons);
    connect(sign_in_button_, &QPushButton::clicked, this, guarded([this](bool) { sign_in(); }));
    connect(create_button_, &QPushButton::clicked, this, guarded([this](bool) { create_account(); }));

    auto* note = new QLabel(QStringLiteral("Sem cloud? Fecha esta janela para usar apenas neste computador."), this);
    note->setFont(styles::theme_font(8));
    column->addWidget(note);
    column->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    // The size must be settled before the move, as the centre is taken from `rect()`.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    email_->setFocus();
}

// Returns the trimmed fields, or shows the message and returns nothing when either is empty; a
// field of spaces counts as empty.
std::optional<std::pair<std::string, std::string>> LoginDialog::checked_fields() {
    std::string email = trimmed(email_);
    std::string password = trimmed(password_);
    if (email.empty() || password.empty()) {
        message_->setText(QStringLiteral("Preenche email e password."));
        return std::nullopt;
    }
    return std::make_pair(std::move(email), std::move(password));
}

void LoginDialog::sign_in() {
    if (busy_) return;
    auto fields = checked_fields();
    if (!fields) return;
    message_->setText(QStringLiteral("A entrar..."));
    send(false, std::move(fields->first), std::move(fields->second));
}

void LoginDialog::create_account() {
    if (busy_) return;
    auto fields = checked_fields();
    if (!fields) return;
    // Counts code points, not bytes or UTF-16 units: five emoji of one code point each count as 5
    // and are refused, though they take 10 UTF-16 units. Signing in has no such check.
    if (QString::fromStdString(fields->second).toUcs4().size() < 6) {
        message_->setText(QStringLiteral("A password deve ter pelo menos 6 caracteres."));
        return;
    }
    message_->setText(QStringLiteral("A criar conta..."));
    send(true, std::move(fields->first), std::move(fields->second));
}

// The worker gets its own copies of the service and the fields, so it reads no member of the
// dialog. The second function runs on the dialog's thread and may use them.
void LoginDialog::send(bool signup, std::string email, std::string password) {
    set_busy(true);
    start_background_task(
        this,
        [auth = auth_, signup, email, password]() -> std::any {
            return signup ? auth.signup(email, password) : auth.login(email, password);
        },
        [this, signup, email, password](TaskOutcome outcome) {
            // Comes before the checks, so that a failed request also leaves the buttons usable
            // again.
            set_busy(false);
            if (closed_) return;
            if (outcome.error) {
                log()->error("Falha no pedido de autenticação: {}", describe_error(outcome.error).log_text());
                message_->setText(QStringLiteral("Falha de autenticação Tavrelin Cloud."));
                return;
            }
            // The cast needs the exact type the worker stored; any other would throw
            // `std::bad_any_cast` here.
            on_answer(signup, email, password, std::any_cast<const cloud::AuthResult&>(outcome.value));
        });
}

// A good result with a session ends the dialog, even after a sign-up. A good sign-up without a
// session asks the user to sign in. Anything else, including a good sign-in without a session,
// shows the result's message and leaves the dialog open.
void LoginDialog::on_answer(bool signup, const std::string& email, const std::string& password,
                            const cloud::AuthResult& result) {
    if (result.ok && result.session) {
        try {
            if (remember_->isChecked())
                auth_.save_saved_login(email, password);
            else
                auth_.clear_saved_login();
        } catch (...) {
            // Failing to store the login is only logged; the session is still good, so the sign-in
            // goes on.
            log()->error("Falha ao guardar o login: {}", describe_error(std::current_exception()).log_text());
        }
        session_ = result.session;
        closed_ = true;
        accept();
        return;
    }
    if (signup && result.ok) {
        show_plain_message(QMessageBox::Information, QStringLiteral("Conta criada"), qs(result.message), this);
        message_->setText(QStringLiteral("Agora faz login."));
        return;
    }
    message_->setText(qs(result.message));
}

void LoginDialog::set_busy(bool busy) {
    busy_ = busy;
    sign_in_button_->setEnabled(!busy);
    create_button_->setEnabled(!busy);
}

// Escape and the window's close button come here too. Clearing the session lets the caller read a
// cancelled dialog as no session.
void LoginDialog::reject() {
    // A request still on its way is dropped when it answers.
    closed_ = true;
    session_.reset();
    QDialog::reject();
}

// Reads the store again after the check, so that a session renewed there replaces the older
// `attached`. The user ids must match: if the store now holds another account's session,
// `attached` is returned. It is also returned when the check fails, so the result may be a session
// that is not valid.
AuthSession session_for_sync(const cloud::AuthService& auth_service, const AuthSession& attached) {
    if (auth_service.is_valid(attached))
        if (const auto renewed = auth_service.load_session(); renewed && renewed->user_id == attached.user_id)
            return *renewed;
    return attached;
}

std::optional<AuthSession> require_login(QWidget* parent, const cloud::AuthService& auth_service) {
    if (const auto stored = auth_service.load_session()) {
        // A renewal goes over the network: off this thread.
        const auto valid = run_sync_progress<std::optional<AuthSession>>(
            parent, QString(), QString(), [auth = auth_service, stored]() -> std::optional<AuthSession> {
                if (!auth.is_valid(stored)) return std::nullopt;
                auto again = auth.load_session();
                // If the store is empty by now, the session just checked still serves.
                return again ? again : stored;
            });
        if (valid) return valid;
    }
    LoginDialog dialog(parent, auth_service);
    // Blocks in its own event loop, which also delivers the worker's outcome to the dialog.
    dialog.exec();
    return dialog.session();
}

}  // namespace tavrelin::ui
