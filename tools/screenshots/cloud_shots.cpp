// The cloud's windows: the login window, the progress window and both states of the cloud badge.

#include <QCheckBox>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "cloud/auth_service.h"
#include "core/app_context.h"
#include "modules/cloud/login_window.h"
#include "modules/cloud/sync_progress_window.h"
#include "shell/main_window.h"
#include "shot_kit.h"

using namespace tavrelin;

namespace {

// Takes pictures of the login dialog, of the progress dialog while its work is still running, and
// of the main window with the cloud shortcut set to each of its two states. The set is registered
// under number 50 with a seed that does nothing, so it adds no data to the demo aviary. Each
// dialog lives in its own block and is destroyed before the main window is grabbed.
void shoot(ui::MainWindow& window, AppContext&, const shots::fs::path& out) {
    {
        ui::LoginDialog login(&window, cloud::AuthService(window.cloud_env()));
        login.email_edit()->setText(QStringLiteral("demo@tavrelin.pt"));
        login.password_edit()->setText(QStringLiteral("demo123"));
        login.remember_box()->setChecked(true);
        login.show();
        shots::settle();
        shots::save(shots::with_title(&login), out, "50_login_window.png");
        login.close();
    }
    {
        // The work given to start() keeps its own shared_ptr to this flag, so the flag lives as
        // long as either side still needs it.
        auto release = std::make_shared<std::atomic<bool>>(false);
        ui::SyncProgressDialog progress(
            &window, QStringLiteral("A sincronizar com a Tavrelin Cloud"),
            QStringLiteral("A enviar alterações locais para a Cloud.\n\nO Tavrelin só fecha quando o envio terminar."));
        // The work just polls the flag in 10 ms steps, which holds the dialog in its running state
        // until the picture is saved. The flag has to be set before waiting on finished(), or that
        // wait would not end.
        progress.start([release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::any();
        });
        progress.show();
        shots::settle(300);
        shots::save(shots::with_title(&progress), out, "50_sync_progress_window.png");
        *release = true;
        while (!progress.finished()) shots::settle(50);
    }
    window._set_cloud_shortcut_state(true);
    shots::settle();
    shots::save(window.grab().toImage(), out, "50_cloud_badge_green.png");
    window._set_cloud_shortcut_state(false);
    shots::settle();
    shots::save(window.grab().toImage(), out, "50_cloud_badge_red.png");
}

const bool registered = shots::add({50, "cloud", [](AppContext&) {}, shoot});

}  // namespace
