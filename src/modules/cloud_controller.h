#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "cloud/cloud_config.h"
#include "cloud/cloud_prepare.h"
#include "cloud/cloud_sync_service.h"
#include "models/auth_session.h"

class QWidget;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::ui {

// The window side of the cloud. It is the one place that attaches and detaches the context's
// session, signs in and drives the account's imports and exports; the badge, the settings page's
// cloud card, the first-run screen and the start and close steps ask it and listen to `changed`.
// Network work runs off the window's thread: behind the progress window, or as the badge's quiet
// check whose answer comes back through the event loop.
class CloudController : public QObject {
    Q_OBJECT
public:
    // The one controller of a context, made on first use with the cloud files of the context's
    // data folder; it lives as long as the context.
    static CloudController& of(AppContext& context);

    CloudController(AppContext& context, cloud::CloudEnv env);
    ~CloudController() override;

    // The cloud's folders and time-outs.
    const cloud::CloudEnv& env() const { return env_; }
    void set_env(cloud::CloudEnv env) { env_ = std::move(env); }
    // Writes the cloud's on/off switch; throws when it cannot (a seam for a failing disk).
    using Switch = std::function<void(const cloud::CloudEnv& env, bool on)>;
    void set_switch(Switch cloud_switch) { switch_ = std::move(cloud_switch); }

    // ---- the session and the switch ----
    const std::optional<AuthSession>& session() const;
    // Every attach and detach announces itself (`changed`), even when nothing differs.
    void attach(AuthSession session);
    void detach();
    bool enabled() const;
    void set_enabled(bool on) const;
    std::optional<AuthSession> stored_session() const;
    // The stored session is written on sign-in and renewal; these put it back or forget it.
    void store_session(const AuthSession& session) const;
    void forget_stored_session() const;
    // Asks the next start to rebuild the account's cloud records from this database; false when
    // the request could not be stored.
    bool mark_rebuild_after_restore(const std::string& user_id) const;
    // The attached session, else the stored one.
    std::optional<AuthSession> known_session() const;
    // The known session when it has a user id and the cloud is on (no validity check); throws
    // when the files cannot be read.
    std::optional<AuthSession> active_session() const;

    // ---- sign-in ----
    // A stored session that is still valid, else the login window's; no value when the user gave up.
    std::optional<AuthSession> sign_in(QWidget* parent) const;
    // The badge's reconnection: the remembered login first, else sign_in. On a session the cloud
    // is switched on and the session attached.
    std::optional<AuthSession> reconnect(QWidget* parent);

    // ---- the account's work ----
    struct Connected {
        cloud::AutoPrepareResult prepared;
        cloud::PullResult pulled;
    };
    // Switches the cloud on, attaches the session, then prepares the database once for the user
    // and imports, behind the progress window.
    Connected connect(QWidget* parent, const AuthSession& session);
    // The first-run import: the cloud on, the session attached, the account imported behind the
    // progress window.
    cloud::PullResult import_account(QWidget* parent, const AuthSession& session);
    struct Synced {
        cloud::PullResult pulled;
        cloud::PushResult pushed;
    };
    // Import then export with the session (checked and renewed first, on the worker), behind the
    // progress window; the session sent with is attached afterwards.
    Synced sync_now(QWidget* parent, const AuthSession& session);
    // Forgets the stored session, switches the cloud off and detaches the session.
    void disconnect();

    // ---- start and close ----
    // The start's cloud step: with a valid stored session and the cloud on, the session is
    // attached, a rebuild left by a restore runs, the account is imported and the current species
    // made valid; failures are logged and told, the start goes on offline.
    void at_start();
    // The close's export with the attached session (none: true at once). False when it failed or
    // counted errors and the user chose not to close.
    bool export_at_close(QWidget* parent);

    // ---- the badge ----
    // The session the badge stands for, worked out on a worker: the attached one, else the stored
    // one, usable only with a user id, the cloud on and the session still valid (a renewal is the
    // stored session read again). `done` runs on `receiver`'s thread; the failure when it failed.
    using CheckDone = std::function<void(std::optional<AuthSession> usable, std::exception_ptr failure)>;
    void check(QObject* receiver, CheckDone done) const;

    // ---- the settings card ----
    // The lines that tell the last synchronisation, from the sync state.
    QString sync_summary() const;

Q_SIGNALS:
    // The attached session was attached or detached, by whoever.
    void changed();

private:
    AppContext& context_;
    cloud::CloudEnv env_;
    Switch switch_;
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

}  // namespace tavrelin::ui
