// The settings page: at the window's normal size with the cloud off, and maximised with the cloud
// card connected and a log shown.

#include <QImage>
#include <QPixmap>

#include "core/app_context.h"
#include "modules/settings/settings_view.h"
#include "shell/main_window.h"
#include "shot_kit.h"

using namespace tavrelin;

namespace {

// Takes two pictures of the settings page: one as it opens at the normal size, and one at 1920 by
// 1080 with a connected cloud account and a long log. The account text and the log are made up
// here and handed straight to the view, so no seed or cloud connection is needed.
void shoot(ui::MainWindow& window, AppContext&, const shots::fs::path& out) {
    window.show_module("settings");
    shots::settle(200);
    shots::save(window.grab().toImage(), out, "70_settings_page.png");

    auto* view = dynamic_cast<modules::SettingsView*>(window.page_view("settings"));
    // If the page is not a SettingsView, the set ends after its first picture.
    if (!view) return;
    view->set_cloud_info(true, QStringLiteral("Tavrelin Cloud ligada"),
                         QStringLiteral("Conta: demo@tavrelin.pt\n"
                                        "Última importação: 2026-03-15T09:00:00Z · importados 12 · erros 0\n"
                                        "Último envio: 2026-03-15T09:01:00Z · enviados 3 · apagados limpos 0 · erros 0\n"
                                        "O sync fica ativo para esta instalação. O Tavrelin continua a funcionar "
                                        "offline se a internet falhar."));
    QString log;
    // Forty lines give the log box plenty to show. The minute is padded to two digits, so i = 7
    // gives 10:07:00.
    for (int i = 0; i < 40; ++i)
        log += QStringLiteral("2026-03-15 10:%1:00 | INFO | launcher.main | Backup automático criado no arranque\n")
                   .arg(i, 2, 10, QLatin1Char('0'));
    view->set_log_content(QStringLiteral("tavrelin.log"), log);
    // Kept to restore the window, which the other sets share.
    const QSize normal = window.size();
    window.resize(1920, 1080);
    shots::settle(200);
    shots::save(window.grab().toImage(), out, "70_settings_page_cloud_wide.png");
    window.resize(normal);
    shots::settle();
}

const bool registered = shots::add({70, "settings", [](AppContext&) {}, shoot});

}  // namespace
