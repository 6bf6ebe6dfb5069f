#pragma once

#include <QDialog>
#include <optional>

#include "cloud/auth_service.h"
#include "models/auth_session.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrelin::ui {

// The cloud account's sign-in window. The requests run on a worker thread; their answers come
// back through the event loop, so the window keeps drawing while the network answers.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(QWidget* parent, cloud::AuthService auth_service);

    // The session obtained; read after the window has closed.
    const std::optional<AuthSession>& session() const { return session_; }

    void sign_in();
    void create_account();
    // True while a request is on its way.
    bool busy() const { return busy_; }

    QLineEdit* email_edit() const { return email_; }
    QLineEdit* password_edit() const { return password_; }
    QCheckBox* remember_box() const { return remember_; }
    QLabel* message_label() const { return message_; }
    QPushButton* sign_in_button() const { return sign_in_button_; }
    QPushButton* create_button() const { return create_button_; }

    void reject() override;

private:
    // The trimmed fields, or no value (and the sentence) when one is empty.
    std::optional<std::pair<std::string, std::string>> checked_fields();
    void send(bool signup, std::string email, std::string password);
    void on_answer(bool signup, const std::string& email, const std::string& password,
                   const cloud::AuthResult& result);
    void set_busy(bool busy);

    cloud::AuthService auth_;
    std::optional<AuthSession> session_;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* sign_in_button_ = nullptr;
    QPushButton* create_button_ = nullptr;
    bool busy_ = false;
    bool closed_ = false;
};

// The session a sync task sends with, worked out on the worker: the attached one checked and,
// when it runs out within a minute, renewed (the renewal is the stored session read again when it
// is the same user's). Network work: never on the window's thread.
AuthSession session_for_sync(const cloud::AuthService& auth_service, const AuthSession& attached);

// A valid session: the stored one when it is still valid (renewed if it runs out within a minute,
// behind the progress window), else whatever the login window obtains; no value when the user
// gave up.
std::optional<AuthSession> require_login(QWidget* parent, const cloud::AuthService& auth_service);

}  // namespace tavrelin::ui
