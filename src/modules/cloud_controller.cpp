/*
 * Drives the cloud account from the window side: it attaches sessions to the shared context and
 * sends logins, imports, exports and rebuilds to a worker thread. The worker lambdas capture
 * copies of the env, the session and the database handle and return a plain value; the context is
 * changed back on the calling thread, once the progress window has closed. connect and
 * import_account attach before the work, while sync_now and export_at_close attach the session the
 * worker sent with afterwards. at_start and export_at_close catch their failures; the other
 * account operations let them reach the caller.
 */
#include "modules/cloud_controller.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <any>
#include <memory>

#include "cloud/auth_service.h"
#include "cloud/cloud_sync_state.h"
#include "core/app_context.h"
#include "core/events.h"
#include "core/logger.h"
#include "models/collection.h"
#include "modules/cloud/background_task.h"
#include "modules/cloud/login_window.h"
#include "modules/cloud/sync_progress_window.h"
#include "services/collection_service.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/ui_prompter.h"

namespace tavrelin::ui {

namespace {

auto log() { return logging::get("ui.cloud"); }
auto start_log() { return logging::get("launcher.main"); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

const QString SYNC_TITLE = QStringLiteral("A sincronizar com a Tavrelin Cloud");

// Runs on the worker for check(). The attached session wins over the stored one, and the
// conditions are tested in order, so a missing user id or a switched-off cloud ends the check
// before is_valid is asked.
std::optional<AuthSession> usable_session(const cloud::CloudEnv& env, std::optional<AuthSession> attached) {
    const cloud::AuthService auth(env);
    std::optional<AuthSession> session = attached ? attached : auth.load_session();
    if (!session || session->user_id.empty() || !cloud::is_enabled(env) || !auth.is_valid(session))
        return std::nullopt;
    // is_valid answers with a bool alone, so a session renewed during the check has to be read
    // back from the store. When the store has nothing, the session that was checked is used.
    auto again = auth.load_session();
    return again ? again : session;
}

// Reads one number from a nested result object, giving 0 when the object or the number is missing
// or of another type. {"last_pull_result": {"pulled": 12}} gives 12 for "pulled" and 0 for
// "errors".
std::int64_t counter(const cloud::Json& state, const char* result_key, const char* key) {
    const auto r = state.find(result_key);
    if (r == state.end() || !r->is_object()) return 0;
    const auto v = r->find(key);
    if (v == r->end() || !v->is_number()) return 0;
    return v->get<std::int64_t>();
}

// A missing or non-text value becomes an empty string, which sync_summary takes as the sign to
// leave that line out.
std::string text_of(const cloud::Json& state, const char* key) {
    const auto v = state.find(key);
    return v != state.end() && v->is_string() ? v->get<std::string>() : std::string();
}

// What the worker brings back from the start's cloud steps.
struct StartSync {
    std::optional<AuthSession> session;  // no value: no valid session
    // Kept apart from pull_error, because a failed rebuild does not stop the import and both can
    // be reported.
    std::exception_ptr rebuild_error;
    std::optional<cloud::RebuildResult> rebuild;
    std::exception_ptr pull_error;
    cloud::PullResult pulled;
};

// What the closing export brings back. `used` is the session after the check and renewal, which
// may differ from the attached one.
struct CloseSync {
    AuthSession used;
    cloud::PushResult pushed;
};

// The same for sync_now, with the import's result as well.
struct SyncOutcome {
    AuthSession used;
    cloud::PullResult pulled;
    cloud::PushResult pushed;
};

// A message that cannot be shown is dropped. In at_start an exception from here would reach the
// outer handler and detach a session that had just been attached.
void warn_cloud(const QString& text) {
    try {
        show_plain_message(QMessageBox::Warning, QStringLiteral("Tavrelin Cloud"), text);
    } catch (...) {
    }
}

}  // namespace

// The controller is made on first use and kept in the context, so later calls return the same
// object. The folder passed to Paths is two levels above the database file: /a/data/x.db gives /a.
CloudController& CloudController::of(AppContext& context) {
    if (!context.window_cloud) {
        // The data folder is the database's own.
        auto made = std::make_shared<CloudController>(
            context, cloud::CloudEnv::for_paths(config::Paths{context.db->db_path().parent_path().parent_path()}));
        context.window_cloud = made;
        return *made;
    }
    // The pointer is cast without a check, so window_cloud must hold nothing but a
    // CloudController.
    return *static_cast<CloudController*>(context.window_cloud.get());
}

CloudController::CloudController(AppContext& context, cloud::CloudEnv env)
    : context_(context), env_(std::move(env)),
      switch_([](const cloud::CloudEnv& e, bool on) { cloud::set_enabled(e, on); }) {
    // The bus has no unsubscribe and outlives this object.
    context_.event_bus->subscribe(events::CLOUD_SESSION_CHANGED,
                                  [this, alive = std::weak_ptr<const bool>(life_)](const EventArg&) {
                                      // life_ is destroyed with the controller, so an expired
                                      // pointer means that `this` is gone and must not be touched.
                                      if (alive.expired()) return;
                                      Q_EMIT changed();
                                  });
}

CloudController::~CloudController() = default;

// ---- the session and the switch -------------------------------------------------------------

const std::optional<AuthSession>& CloudController::session() const { return context_.auth_session; }

// `changed` is not emitted here; it follows from the bus event the constructor subscribes to,
// which is how changes made elsewhere are announced too.
void CloudController::attach(AuthSession session) { context_.attach_session(std::move(session)); }

void CloudController::detach() { context_.detach_session(); }

bool CloudController::enabled() const { return cloud::is_enabled(env_); }

// An exception from switch_ passes through, so callers that switch on before attaching stop with
// the attached session unchanged.
void CloudController::set_enabled(bool on) const { switch_(env_, on); }

std::optional<AuthSession> CloudController::stored_session() const { return cloud::AuthService(env_).load_session(); }

void CloudController::store_session(const AuthSession& session) const {
    cloud::AuthService(env_).save_session(session);
}

void CloudController::forget_stored_session() const { cloud::AuthService(env_).clear_session(); }

bool CloudController::mark_rebuild_after_restore(const std::string& user_id) const {
    return cloud::mark_cloud_rebuild_after_restore(*context_.db, user_id);
}

// The stored session is read only when none is attached, so with one attached this does not touch
// the files.
std::optional<AuthSession> CloudController::known_session() const {
    if (context_.auth_session) return context_.auth_session;
    return stored_session();
}

std::optional<AuthSession> CloudController::active_session() const {
    std::optional<AuthSession> session = known_session();
    if (!session || session->user_id.empty() || !enabled()) return std::nullopt;
    return session;
}

// ---- sign-in --------------------------------------------------------------------------------

std::optional<AuthSession> CloudController::sign_in(QWidget* parent) const {
    return require_login(parent, cloud::AuthService(env_));
}

std::optional<AuthSession> CloudController::reconnect(QWidget* parent) {
    const cloud::AuthService auth(env_);
    std::optional<AuthSession> session;
    const cloud::SavedLogin saved = auth.load_saved_login();
    const QString email = qs(saved.email).trimmed();
    // The silent login needs both the email and the password; with either one empty the login
    // window's path is taken directly.
    if (!email.isEmpty() && !saved.password.empty()) {
        session = run_sync_progress<std::optional<AuthSession>>(
            parent, QString(), QString(),
            [auth, e = email.toStdString(), p = saved.password]() -> std::optional<AuthSession> {
                const cloud::AuthResult r = auth.login(e, p);
                // A refused login becomes no value and leads on to require_login. An exception is
                // different: the progress window throws it again and it leaves reconnect.
                return r.ok ? r.session : std::nullopt;
            });
    }
    if (!session) session = require_login(parent, auth);
    if (!session) return std::nullopt;
    set_enabled(true);
    attach(*session);
    return session;
}

// ---- the account's work ---------------------------------------------------------------------

CloudController::Connected CloudController::connect(QWidget* parent, const AuthSession& session) {
    // Both steps come before the task, so the cloud stays on and the session attached even when
    // the preparation or the import throws.
    set_enabled(true);
    attach(session);
    // The preparation and the import go over the network: behind the progress window, so the
    // window keeps drawing.
    return run_sync_progress<Connected>(
        parent, SYNC_TITLE,
        QStringLiteral("A preparar a base de dados e a importar da Tavrelin Cloud.\n\nMantém o Tavrelin aberto "
                       "até terminar."),
        [db = context_.db, env = env_, session] {
            Connected o;
            // Preparation comes before the import, and an exception here skips the import.
            o.prepared = cloud::auto_prepare_legacy_db_for_cloud_once(*db, env, session.user_id);
            o.pulled = cloud::sync_pull(*db, session, env);
            return o;
        });
}

cloud::PullResult CloudController::import_account(QWidget* parent, const AuthSession& session) {
    set_enabled(true);
    attach(session);
    // The empty title and message select the progress window's default texts. Records that failed
    // to import are counted in the returned result, which the caller has to look at.
    return run_sync_progress<cloud::PullResult>(
        parent, QString(), QString(),
        [db = context_.db, session = std::optional<AuthSession>(session), env = env_] {
            return cloud::sync_pull(*db, session, env);
        });
}

CloudController::Synced CloudController::sync_now(QWidget* parent, const AuthSession& session) {
    // As the close export: the session is checked and renewed first (on the worker, it goes over
    // the network), and the import and export send with the renewed one.
    const SyncOutcome out = run_sync_progress<SyncOutcome>(
        parent, SYNC_TITLE, QStringLiteral("A importar e enviar alterações.\n\nMantém o Tavrelin aberto até terminar."),
        [db = context_.db, env = env_, attached = session] {
            SyncOutcome o;
            // The session is settled first, because the import and the export both send with it.
            // An exception from the import means that the export does not run.
            o.used = session_for_sync(cloud::AuthService(env), attached);
            o.pulled = cloud::sync_pull(*db, o.used, env);
            o.pushed = cloud::sync_push(*db, o.used, env);
            return o;
        });
    // Reached only when the whole task succeeded; after an exception the context keeps the session
    // it had.
    attach(out.used);
    return Synced{out.pulled, out.pushed};
}

// The stored session goes first, so if writing the switch throws, the next start already finds no
// session to use. detach() is not reached in that case.
void CloudController::disconnect() {
    forget_stored_session();
    set_enabled(false);
    detach();
}

// ---- start and close ------------------------------------------------------------------------

void CloudController::at_start() {
    try {
        const cloud::AuthService auth(env_);
        const auto stored = auth.load_session();
        std::optional<StartSync> sync;
        // Without a stored session, or with the cloud off, `sync` stays empty and no progress
        // window appears.
        if (stored && enabled()) {
            // The renewal, the rebuild and the import go over the network: behind the progress window.
            sync = run_sync_progress<StartSync>(nullptr, QString(), QString(), [auth, env = env_, stored, db = context_.db] {
                StartSync out;
                // An invalid session returns with out.session empty, which the caller treats like
                // having no session at all.
                if (!auth.is_valid(stored)) return out;
                // Read again because the validity check may have renewed the stored session.
                const auto again = auth.load_session();
                out.session = again ? again : stored;
                try {
                    // The rebuild and the import have a try block each, so a rebuild that fails is
                    // recorded and the import still runs.
                    out.rebuild = cloud::handle_pending_cloud_rebuild_after_restore(*db, out.session, env);
                } catch (...) {
                    out.rebuild_error = std::current_exception();
                }
                try {
                    out.pulled = cloud::sync_pull(*db, out.session, env);
                } catch (...) {
                    out.pull_error = std::current_exception();
                }
                return out;
            });
        }
        if (!sync || !sync->session) {
            start_log()->info("Tavrelin Cloud não ligada. Arranque em modo local/offline.");
            return;
        }
        // Attached before the outcomes are looked at: a valid session stays attached even when the
        // import failed, and the early return below leaves it so.
        attach(*sync->session);
        if (sync->rebuild)
            start_log()->info("Reconstrução da cloud após reposição: {}", sync->rebuild->to_json().dump());
        if (sync->rebuild_error)
            start_log()->error("Falha na reconstrução da cloud após reposição: {}",
                               describe_error(sync->rebuild_error).log_text());
        if (sync->pull_error) {
            start_log()->error("Falha no sync pull opcional ao abrir. {}", describe_error(sync->pull_error).log_text());
            warn_cloud(QStringLiteral("O Tavrelin não conseguiu importar alterações da cloud.\n\nPode continuar a "
                                      "trabalhar offline."));
            return;
        }
        start_log()->info("Sync pull opcional ao abrir concluído: {}", sync->pulled.to_json().dump());
        // This step has its own handler, because an exception reaching the outer one would detach
        // the session over a mere selection problem.
        try {
            const auto species = context_.collection_service->list_collections();
            const auto current = context_.current_collection_id;
            const bool present = current && std::any_of(species.begin(), species.end(),
                                                         [&](const Collection& c) { return c.id == current; });
            // A selection that still exists is kept. If the current id is B and the list holds A
            // and C, A becomes current; an empty list leaves the id as it was.
            if (!species.empty() && !present) {
                context_.current_collection_id = species.front().id;
                start_log()->info("Espécie ativa definida após sync pull: {}", species.front().name.value_or(""));
            }
        } catch (...) {
            start_log()->error("Falha ao definir espécie ativa após sync pull: {}",
                               describe_error(std::current_exception()).log_text());
        }
        // Here the import did return but counted failed records, so the user is warned after the
        // species has been chosen.
        if (sync->pulled.errors > 0)
            warn_cloud(QStringLiteral("O Tavrelin abriu em modo offline porque não conseguiu importar todas as "
                                      "alterações da cloud.\n\nPode continuar a trabalhar; será tentado novamente "
                                      "depois."));
    } catch (...) {
        // Catches what the steps above did not handle, such as an exception from the validity
        // check on the worker, and leaves the start without an attached session.
        start_log()->error("Falha ao verificar sessão Supabase opcional. A continuar offline. {}",
                           describe_error(std::current_exception()).log_text());
        detach();
    }
}

// True means that closing may go on. Failures do not leave this method: they turn into a question,
// and the user's answer is the return value.
bool CloudController::export_at_close(QWidget* parent) {
    if (!context_.auth_session) return true;
    const auto ask = [parent](const QString& text) {
        return prompter().confirm(QMessageBox::Question, QStringLiteral("Tavrelin Cloud"),
                                  text + QStringLiteral("\n\nQueres fechar mesmo assim?"), parent);
    };
    try {
        // The attached session is checked and renewed first; the worker sends with the renewed one.
        const CloseSync out = run_sync_progress<CloseSync>(
            parent, SYNC_TITLE,
            QStringLiteral("A enviar alterações locais para a Cloud.\n\nO Tavrelin só fecha quando o envio terminar."),
            [env = env_, attached = *context_.auth_session, db = context_.db] {
                // `pushed` starts out empty and is filled by the export, which needs the session
                // settled in the same initialiser.
                CloseSync result{session_for_sync(cloud::AuthService(env), attached), {}};
                result.pushed = cloud::sync_push(*db, result.used, env);
                return result;
            });
        // The session is attached even when some records failed, since the count is looked at
        // afterwards.
        attach(out.used);
        start_log()->info("Sync push ao fechar concluído: {}", out.pushed.to_json().dump());
        // An errors count of 0 closes without asking; a count of 2 leads to the question.
        if (out.pushed.errors <= 0) return true;
        return ask(QStringLiteral("O Tavrelin não conseguiu enviar todas as alterações para a Cloud.\n\nAs "
                                  "alterações ficaram guardadas localmente e serão reenviadas depois."));
    } catch (...) {
        start_log()->error("Falha no sync push ao fechar: {}", describe_error(std::current_exception()).log_text());
        return ask(QStringLiteral("Ocorreu uma falha durante o envio para a Cloud.\n\nOs dados continuam guardados "
                                  "localmente."));
    }
}

// ---- the badge ------------------------------------------------------------------------------

void CloudController::check(QObject* receiver, CheckDone done) const {
    // The worker gets copies of the env and the attached session and does not capture `this`, so
    // it does not depend on the controller staying alive.
    start_background_task(
        receiver,
        [env = env_, attached = context_.auth_session]() -> std::any { return usable_session(env, attached); },
        [done = std::move(done)](TaskOutcome outcome) {
            // No value together with a failure means that the check broke down; no value with a
            // null failure means that it ran and found no usable session.
            if (outcome.error) {
                done(std::nullopt, outcome.error);
                return;
            }
            // The cast must name the exact type usable_session returns. Even "no session" arrives
            // as an any holding an empty optional, not as an empty any.
            done(std::any_cast<std::optional<AuthSession>>(std::move(outcome.value)), nullptr);
        });
}

// ---- the settings card ----------------------------------------------------------------------

QString CloudController::sync_summary() const {
    try {
        const cloud::Json state = cloud::get_sync_state(env_);
        QStringList lines;
        // The timestamp decides whether the line appears; missing counters show as 0. With
        // last_pull_at "10:00", 12 pulled and no errors entry, the line reads "Última importação:
        // 10:00 · importados 12 · erros 0".
        if (const std::string at = text_of(state, "last_pull_at"); !at.empty())
            lines << QStringLiteral("Última importação: %1 · importados %2 · erros %3")
                         .arg(qs(at))
                         .arg(counter(state, "last_pull_result", "pulled"))
                         .arg(counter(state, "last_pull_result", "errors"));
        if (const std::string at = text_of(state, "last_push_at"); !at.empty())
            lines << QStringLiteral("Último envio: %1 · enviados %2 · apagados limpos %3 · erros %4")
                         .arg(qs(at))
                         .arg(counter(state, "last_push_result", "pushed"))
                         .arg(counter(state, "last_push_result", "purged"))
                         .arg(counter(state, "last_push_result", "errors"));
        if (const std::string warning = text_of(state, "last_error"); !warning.empty())
            lines << QStringLiteral("Último aviso: ") + qs(warning);
        // Reached with no lines when neither a timestamp nor a warning is recorded, which is told
        // apart from a state that could not be read.
        if (lines.isEmpty()) return QStringLiteral("Último sync: ainda sem registo.");
        return lines.join(QLatin1Char('\n'));
    } catch (...) {
        log()->warn("Estado do sync indisponível: {}", describe_error(std::current_exception()).log_text());
        return QStringLiteral("Último sync: indisponível.");
    }
}

}  // namespace tavrelin::ui
