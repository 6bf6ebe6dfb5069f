// The reproduction page over the demo aviary's pairs and clutches, and the global search window
// with a query typed and without one.

#include <QLineEdit>

#include "core/app_context.h"
#include "shell/main_window.h"
#include "shot_kit.h"

using namespace tavrelin;

namespace {

void seed(AppContext&) {}  // the pairs and clutches of the earlier sets are enough

void shoot(ui::MainWindow& w, AppContext&, const shots::fs::path& out) {
    const QSize normal = w.size();
    w.show_module("reproduction");
    shots::settle();
    shots::save(w.grab().toImage(), out, "60_reproduction_page.png");
    w.resize(1920, 1080);
    shots::settle();
    shots::save(w.grab().toImage(), out, "61_reproduction_page_1920.png");
    w.resize(normal);
    shots::settle();

    auto* entry = w.findChild<QLineEdit*>("GlobalSearchEntry");
    entry->setText(QStringLiteral("PT"));
    shots::grab_next_modal(out, "62_global_search.png");
    w.open_global_search();
    entry->clear();
    shots::grab_next_modal(out, "63_global_search_all.png");
    w.open_global_search();
    w.show_module("dashboard");
    shots::settle();
}

const bool registered = shots::add({60, "reproduction and search", seed, shoot});

}  // namespace
