/*
 * Runs the application's main window: a tab per species plus a "Geral" tab, a sidebar of pages,
 * and a host that shows one page at a time. The selected tab and context_.current_collection_id
 * together decide what a page request leads to, and show_module is where requests are turned into
 * a visible page. Tab changes are applied on a later event-loop turn, so several in a row cost one
 * update. Pages are built in groups, the first at once and the rest later or on demand. With no
 * species stored, the first-run screen takes the pages' place until data exists.
 */
#include "shell/main_window.h"

#include <QApplication>
#include <QFile>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "config/config.h"
#include "config/version.h"
#include "core/app_context.h"
#include "core/events.h"
#include "services/backup_service.h"
#include "services/collection_service.h"
#include "core/logger.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/error_text.h"
#include "shared/ui/global_search_dialog.h"
#include "shell/first_run_screen.h"
#include "shell/update_prompt.h"
#include "shared/ui/message_box.h"
#include "shared/ui/module_host.h"
#include "shared/ui/page_keys.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/status_bar.h"
#include "shared/ui/ui_prompter.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"

namespace tavrelin::ui {

namespace fs = std::filesystem;
using styles::PALETTE;

namespace {

auto log() { return logging::get("ui.main_window"); }

// Passes the length because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString qs(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }

fs::path asset_path(const char* folder, const char* file) {
    return config::get_install_dir() / "assets" / folder / file;
}

// A key with no page entry is shown as it stands.
QString status_name(const std::string& key) {
    const PageSpec* page = find_page(key);
    return page ? qs(page->status_name) : QString::fromStdString(key);
}

// The sidebar's own pointer handling: a highlighted button keeps its colours under the pointer.
class SidebarHover : public QObject {
public:
    using Paint = std::function<void(QPushButton*, bool hovered)>;
    // The button is the filter's parent, so the filter lives exactly as long as the button it
    // watches.
    SidebarHover(QPushButton* button, Paint paint) : QObject(button), paint_(std::move(paint)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button) return false;
        if (event->type() == QEvent::Enter) paint_(button, true);
        if (event->type() == QEvent::Leave) paint_(button, false);
        // Never consumes the event; the button still does its normal handling of it.
        return false;
    }

private:
    Paint paint_;
};

}  // namespace

// The order of the steps matters: the layout creates the tab bar, title, sidebar buttons and
// status bar that the later calls write to, and the current species is settled before any page is
// built from the context.
MainWindow::MainWindow(AppContext& context, PageCatalog pages, QWidget* parent)
    : QMainWindow(parent), context_(context), catalog_(std::move(pages)) {
    search_opener_ = [](QWidget* owner, AppContext& ctx, const QString& query) -> std::optional<SearchResult> {
        const auto chosen = run_global_search(owner, ctx, query);
        if (!chosen) return std::nullopt;
        return SearchResult{QString::fromStdString(chosen->type), chosen->id};
    };
    // Fails at start-up when the catalogue lacks a page, instead of later when build_next_pages
    // looks the key up with at().
    for (const auto& page : PAGES)
        if (!catalog_.count(std::string(page.key)))
            throw std::invalid_argument("page catalogue without " + std::string(page.key));

    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromUtf8(config::WINDOW_TITLE) + QStringLiteral(" v") +
                   QString::fromStdString(version::get_app_version()));
    resize(MAIN_WINDOW_KEY.default_width, MAIN_WINDOW_KEY.default_height);
    setMinimumSize(MAIN_WINDOW_KEY.min_width, MAIN_WINDOW_KEY.min_height);
    load_icons();

    build_layout();
    attach_window_state(this, MAIN_WINDOW_KEY, [this] { on_close_button(); });
    auto* search_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), this);
    connect(search_shortcut, &QShortcut::activated, this, guarded([this] { open_global_search(); }));

    _load_collection_tabs(false);
    set_sidebar_mode();
    update_header();

    start_cloud_check_timer();

    update_prompt_ = new UpdatePrompt(UpdatePrompt::default_hooks(), this);
    QTimer::singleShot(UPDATE_CHECK_DELAY_MS, this, guarded([this] { update_prompt_->check_for_updates(this); }));

    // Before the pages, so that none of them is built for a species that is no longer stored.
    fix_current_species();
    if (!context_.collection_service->list_collections().empty()) {
        build_pages();
        select_tab(std::nullopt);
        // The tab change queued by select_tab has a zero delay and comes first; this then shows
        // the overview on the settled tab.
        QTimer::singleShot(50, this, guarded([this] { show_module(PAGE_GERAL); }));
    } else {
        // No page is built in this branch, so modules_loaded_ stays false and show_module ignores
        // requests until the setup has produced a species.
        QTimer::singleShot(80, this, guarded([this] { _show_initial_setup_screen(); }));
    }
}

MainWindow::~MainWindow() {
    // Controllers hold their views: they go first.
    controllers_.clear();
}

// ---- layout -------------------------------------------------------------------------------

void MainWindow::build_layout() {
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("MainRoot"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_top_row(root));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(build_sidebar(root));

    auto* main_area = new QVBoxLayout;
    main_area->setContentsMargins(0, 0, 0, 0);
    main_area->setSpacing(0);
    module_host_ = new ModuleHost(root);
    statusbar_ = new StatusBar(root);
    main_area->addWidget(module_host_, 1);
    main_area->addWidget(statusbar_);
    body->addLayout(main_area, 1);
    column->addLayout(body, 1);
    setCentralWidget(root);
    // Last, because these handlers touch the tabs, sidebar and title created above.
    subscribe_shell_events();
}

QWidget* MainWindow::build_top_row(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("TopRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(8);

    tabs_ = new QTabBar(row);
    tabs_->setObjectName(QStringLiteral("SpeciesTabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setFixedHeight(34);
    tabs_->setFont(styles::theme_font(12, true));
    // Not handled in place: the signal can fire several times during one operation, and
    // schedule_tab_change folds those into a single update.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int) { schedule_tab_change(); });
    line->addWidget(tabs_, 1, Qt::AlignBottom);

    new_button_ = make_button(row, QStringLiteral("➕ Nova espécie"), [this] { _create_collection(); },
                              QStringLiteral("primary"), std::nullopt, 12, 8, 16);
    new_button_->setObjectName(QStringLiteral("NewSpeciesButton"));
    delete_button_ = make_button(row, QStringLiteral("🗑️ Apagar espécie"), [this] { _delete_current_collection(); },
                                 QStringLiteral("danger"), std::nullopt, 12, 8, 16);
    delete_button_->setObjectName(QStringLiteral("DeleteSpeciesButton"));
    line->addWidget(new_button_);
    line->addWidget(delete_button_);

    search_entry_ = new QLineEdit(row);
    search_entry_->setObjectName(QStringLiteral("GlobalSearchEntry"));
    // No label beside it: the button after it says what it searches.
    search_entry_->setAccessibleName(QStringLiteral("Pesquisa global"));
    search_entry_->setFont(styles::theme_font(10));
    search_entry_->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: #ffffff; color: %1; border: 1px solid %2; padding: 6px; }")
            .arg(PALETTE.hex("text"), PALETTE.hex("border")));
    // Room for 26 zeros plus 14 pixels, which is the 6 of padding and 1 of border on both sides.
    search_entry_->setFixedWidth(QFontMetrics(search_entry_->font()).horizontalAdvance(QLatin1Char('0')) * 26 + 14);
    connect(search_entry_, &QLineEdit::returnPressed, this, guarded([this] { open_global_search(); }));
    line->addWidget(search_entry_);

    search_button_ = make_button(row, QStringLiteral("🔎 Pesquisa global"), [this] { open_global_search(); },
                                 QStringLiteral("secondary"));
    search_button_->setObjectName(QStringLiteral("GlobalSearchButton"));
    line->addWidget(search_button_);
    return row;
}

QWidget* MainWindow::build_sidebar(QWidget* parent) {
    auto* sidebar = new QFrame(parent);
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    sidebar->setAttribute(Qt::WA_StyledBackground, true);
    sidebar->setStyleSheet(QStringLiteral("QFrame#Sidebar { background-color: %1; border: 1px solid %2; }")
                               .arg(PALETTE.hex("sidebar"), PALETTE.hex("border")));
    sidebar->setFixedWidth(260);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    title_label_ = new QLabel(QStringLiteral("Tavrelin"), sidebar);
    title_label_->setObjectName(QStringLiteral("SidebarTitle"));
    title_label_->setFont(styles::theme_font(17, true));
    title_label_->setWordWrap(true);
    title_label_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: transparent; }")
                                    .arg(PALETTE.hex("text")));
    column->addWidget(title_label_);

    page_buttons_layout_ = new QVBoxLayout;
    page_buttons_layout_->setSpacing(4);
    column->addLayout(page_buttons_layout_);
    for (const auto& page : PAGES) {
        // A page without sidebar text has no button but can still be reached through show_module.
        if (page.sidebar_text.empty()) continue;
        // Owned copy of the key, kept by the click handler for the life of the button.
        const std::string key(page.key);
        auto* button = make_button(sidebar, qs(page.sidebar_text), [this, key] { show_module(key); },
                                   QStringLiteral("secondary"), std::nullopt, 12, 8, 0, false);
        button->setObjectName(QStringLiteral("SidebarButton_") + QString::fromStdString(key));
        button->setProperty(SHELL_TEXT_ALIGN_PROPERTY, QStringLiteral("left"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Asks for the highlighted page at the time of the event rather than when the filter is
        // made, since the highlight moves with every page shown. The object name set above links
        // the button to its key.
        button->installEventFilter(new SidebarHover(button, [this](QPushButton* b, bool hovered) {
            const auto highlighted = highlighted_key();
            const bool is_highlighted =
                highlighted && b->objectName() == QStringLiteral("SidebarButton_") + QString::fromStdString(*highlighted);
            paint_sidebar_button(b, is_highlighted, hovered);
        }));
        paint_sidebar_button(button, false, false);
        // Hidden until set_sidebar_mode picks the buttons that fit the selected tab.
        button->hide();
        sidebar_buttons_.emplace_back(key, button);
    }
    column->addWidget(build_cloud_badge(sidebar));
    column->addStretch(1);

    auto* watermark = new QLabel(sidebar);
    watermark->setObjectName(QStringLiteral("SidebarWatermark"));
    const QPixmap image(QString::fromStdString(asset_path("branding", "tavrelin_sidebar_watermark.png").string()));
    if (!image.isNull()) watermark->setPixmap(image);
    column->addWidget(watermark, 0, Qt::AlignLeft | Qt::AlignBottom);
    return sidebar;
}

void MainWindow::load_icons() {
    QIcon icon;
    // Both files feed one QIcon, which picks the best size for each use. A missing file is
    // skipped, and with neither present the icons are left as they were.
    for (const char* file : {"tavrelin_app_icon.png", "tavrelin_app_icon.ico"}) {
        const QString path = QString::fromStdString(asset_path("icons", file).string());
        if (QFile::exists(path)) icon.addFile(path);
    }
    if (icon.isNull()) return;
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

// ---- pages --------------------------------------------------------------------------------

// The page shown first is built with the window; the others after its first paint, one an
// event-loop turn, so the window is on screen before they cost anything. Whoever needs one of
// them sooner gets them all at once.
void MainWindow::build_pages() {
    // Makes repeated calls harmless: the constructor, _create_collection and the end of the
    // first-run setup all call this without knowing whether the pages exist.
    if (modules_loaded_) return;
    build_next_pages();
    // Set only once the first group stands, because from here on show_module and
    // build_remaining_pages act on requests.
    modules_loaded_ = true;
    // The shell's own handlers of the open requests come after every page's; until the last
    // page is built, a request builds them, and those handlers still run in its emit.
    EventBus& bus = *context_.event_bus;
    // The bus may still hold the handler after the window is gone; the QPointer then reads as null
    // and the handler does nothing.
    QPointer<MainWindow> self(this);
    for (const char* event : {events::OPEN_BIRTHS_FOR_PAIR, events::OPEN_CLUTCH_DETAILS, events::OPEN_BIRD_DETAILS})
        bus.subscribe(event, [self](const EventArg&) {
            if (self) self->build_remaining_pages();
        });
    // The title may be out of date after a setup that changed the current species.
    update_header();
    build_rest_after_first_paint();
}

namespace {
// The order of building; a group's views come first, then its controllers the other way round.
const std::vector<std::vector<const char*>> PAGE_GROUPS = {
    {PAGE_GERAL},    {PAGE_DASHBOARD}, {PAGE_BIRDS},  {PAGE_PAIRS},
    {PAGE_BIRTHS},   {PAGE_EXPENSES},  {PAGE_HEALTH}, {PAGE_SETTINGS, PAGE_REPRODUCTION}};

// Calls `then` once, after the watched widget's first paint has been handled.
class FirstPaintWatch : public QObject {
public:
    // Owned by the watched widget, so it disappears with it if no paint ever comes.
    FirstPaintWatch(QWidget* watched, std::function<void()> then) : QObject(watched), then_(std::move(then)) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            // The zero timer lets the paint finish before `then` runs, and is dropped if the
            // watched widget is destroyed first. The exchange empties then_, so a further paint
            // before deleteLater takes effect cannot start it twice.
            QTimer::singleShot(0, parent(), std::exchange(then_, nullptr));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};
}  // namespace

// Builds the first group not yet built and returns true, or returns false when all are there. The
// first key of a group stands for the whole group, so a group's pages must be added together.
bool MainWindow::build_next_pages() {
    for (const auto& group : PAGE_GROUPS) {
        if (modules_.count(group.front())) continue;
        for (const char* key : group) modules_[key] = catalog_.at(key).make_view(module_host_, context_);
        // All views of the group exist before its first controller is made. For the last group the
        // views are settings then reproduction, and the controllers reproduction then settings.
        for (auto key = group.rbegin(); key != group.rend(); ++key)
            controllers_.emplace_back(*key, catalog_.at(*key).make_controller(*modules_.at(*key), context_, *statusbar_));
        // Runs once, when the settings page appears: earlier header updates had no view to tell,
        // so the species name is sent again now.
        if (modules_.count(PAGE_SETTINGS) && !settings_view_) {
            settings_view_ = modules_.at(PAGE_SETTINGS);
            update_header();
        }
        // Recognises the last group by its address in PAGE_GROUPS. The window's own open-request
        // handlers are subscribed here, after every controller has been made.
        if (&group == &PAGE_GROUPS.back()) subscribe_open_requests();
        return true;
    }
    return false;
}

void MainWindow::build_remaining_pages() {
    // Does nothing before build_pages has finished the first group, so a request raised while that
    // group is being built cannot start on the others.
    if (!modules_loaded_) return;
    while (build_next_pages()) {
    }
}

void MainWindow::build_rest_after_first_paint() {
    // Needs the overview page to exist already, as at() throws otherwise; build_pages calls this
    // after the first group.
    new FirstPaintWatch(modules_.at(PAGE_GERAL), guarded([this] { build_pages_in_turns(); }));
}

void MainWindow::build_pages_in_turns() {
    // One group a turn, which lets input and painting in between. If a request has built
    // everything meanwhile, the next turn finds nothing left and the chain ends.
    if (build_next_pages()) QTimer::singleShot(0, this, guarded([this] { build_pages_in_turns(); }));
}

// A known page that is not built yet makes all the remaining ones be built now. Returns null for
// an unknown key, and also before build_pages has run.
PageView* MainWindow::page_view(const std::string& key) {
    auto it = modules_.find(key);
    if (it == modules_.end() && catalog_.count(key)) {
        build_remaining_pages();
        it = modules_.find(key);
    }
    return it == modules_.end() ? nullptr : it->second;
}

PageController* MainWindow::page_controller(const std::string& key) {
    // Goes through page_view for its side effect: the controller is created together with the
    // view. The returned pointer stays owned by controllers_.
    if (!page_view(key)) return nullptr;
    for (const auto& [k, controller] : controllers_)
        if (k == key) return controller.get();
    return nullptr;
}

// These subscriptions last as long as the bus, so each handler checks through the QPointer that
// the window is still there.
void MainWindow::subscribe_shell_events() {
    EventBus& bus = *context_.event_bus;
    QPointer<MainWindow> self(this);
    bus.subscribe(events::COLLECTIONS_CHANGED, [self](const EventArg&) {
        if (!self) return;
        // Keeps the current species selected while the tabs are rebuilt, so a renamed or added
        // species does not throw the user back to "Geral".
        self->_load_collection_tabs(true);
        self->set_sidebar_mode();
        self->update_header();
    });
    bus.subscribe(events::COLLECTION_CHANGED, [self](const EventArg&) {
        if (self) self->update_header();
    });
    bus.subscribe(events::SHOW_MODULE_REQUESTED, [self](const EventArg& arg) {
        if (!self) return;
        // show_module throws on an unknown page and std::get on an argument of another type. Both
        // are logged here so that a bad request does not reach whoever emitted the event.
        try {
            self->show_module(std::get<std::string>(arg));
        } catch (const std::exception& e) {
            log()->warn("Pedido de página ignorado: {}", e.what());
        } catch (...) {
            log()->warn("Pedido de página ignorado.");
        }
    });
}

// Called once, by build_next_pages after the last group; a second call would handle every request
// twice.
void MainWindow::subscribe_open_requests() {
    EventBus& bus = *context_.event_bus;
    QPointer<MainWindow> self(this);
    bus.subscribe(events::OPEN_BIRTHS_FOR_PAIR, [self](const EventArg& arg) {
        if (!self) return;
        // A controller that does not offer BirthsNavigation gives null here, and the page is then
        // shown without a selection. The pair is passed on before the page comes up.
        if (auto* births = dynamic_cast<BirthsNavigation*>(self->page_controller(PAGE_BIRTHS)))
            births->open_for_pair(std::get<std::int64_t>(arg));
        self->show_module(PAGE_BIRTHS);
    });
    bus.subscribe(events::OPEN_CLUTCH_DETAILS, [self](const EventArg& arg) {
        if (!self) return;
        // Page first, then the clutch, so that its details open over a page already in place.
        self->show_module(PAGE_BIRTHS);
        if (auto* births = dynamic_cast<BirthsNavigation*>(self->page_controller(PAGE_BIRTHS)))
            births->open_clutch_by_id(std::get<std::int64_t>(arg));
    });
    bus.subscribe(events::OPEN_BIRD_DETAILS, [self](const EventArg& arg) {
        if (!self) return;
        self->show_module(PAGE_BIRDS);
        if (auto* birds = dynamic_cast<BirdsNavigation*>(self->page_controller(PAGE_BIRDS)))
            birds->open_details_by_id(std::get<std::int64_t>(arg));
    });
}

// ---- routing ------------------------------------------------------------------------------

void MainWindow::show_module(const std::string& requested) {
    // Requests that arrive before the first pages are built are dropped, not kept for later.
    if (!modules_loaded_) return;
    std::string key = requested;
    // The overview's finance drill-down: the finances page covers one species, so its tab comes
    // forward and the filter shows where it applies rather than waiting unseen.
    if (on_geral_tab() && key == PAGE_EXPENSES) bring_current_species_forward();
    // Tests the tab again because the line above may have moved to a species. On "Geral" only the
    // overview, settings and health pages can be shown: a request for PAGE_BIRDS gives PAGE_GERAL.
    // On a species tab the overview gives way to the dashboard.
    if (on_geral_tab()) {
        if (key != PAGE_GERAL && key != PAGE_SETTINGS && key != PAGE_HEALTH) key = PAGE_GERAL;
    } else if (key == PAGE_GERAL) {
        key = PAGE_DASHBOARD;
    }
    PageView* view = page_view(key);
    if (!view) throw std::out_of_range("página desconhecida: " + key);
    // Sets the scope before the page is visible, so it does not appear with the previous tab's
    // data.
    if (key == PAGE_HEALTH) set_health_scope();

    module_host_->show(view);
    // refresh_highlight reads this key, so it is updated first.
    current_module_key_ = key;
    refresh_highlight();
    if (key == PAGE_GERAL)
        title_label_->setText(QStringLiteral("Geral"));
    else
        update_header();

    const QString tab = on_geral_tab() ? QStringLiteral("Geral")
                                       : current_species_name().value_or(QStringLiteral("Sem espécie"));
    // Overwrites any earlier status text, which is why messages about an action go through
    // set_action_status.
    statusbar_->set_text(QStringLiteral("Módulo ativo: ") + status_name(key) + QStringLiteral(" | Aba: ") + tab);
}

void MainWindow::open_global_search() {
    // Tests the current species and not the tab: on "Geral" the search still works for the species
    // last chosen.
    if (!context_.current_collection_id) {
        show_warning(QStringLiteral("Pesquisa global"),
                     QStringLiteral("Seleciona primeiro uma espécie para pesquisar aves, casais e posturas."), this);
        return;
    }
    // Without an opener the search does nothing.
    if (!search_opener_) return;
    const auto result = search_opener_(this, context_, search_entry_->text());
    // No value means that nothing was chosen, and the page stays as it is.
    if (result) route_search_result(*result);
}

void MainWindow::route_search_result(const SearchResult& result) {
    EventBus& bus = *context_.event_bus;
    // The type is compared with the literal labels carried by the search results; one that matches
    // none of them is ignored. In each case the page is requested before the event that opens the
    // record.
    if (result.type == QLatin1String("Ave")) {
        show_module(PAGE_BIRDS);
        bus.emit(events::OPEN_BIRD_DETAILS, result.id);
    } else if (result.type == QLatin1String("Casal")) {
        show_module(PAGE_PAIRS);
        bus.emit(events::OPEN_PAIR_DETAILS, result.id);
    } else if (result.type == QLatin1String("Postura")) {
        show_module(PAGE_BIRTHS);
        bus.emit(events::OPEN_CLUTCH_DETAILS, result.id);
    }
}

// ---- sidebar and header -------------------------------------------------------------------

void MainWindow::set_sidebar_mode() {
    // Empties the layout first and adds the buttons back one by one, so their order comes from the
    // key list of the current mode and not from the order in which they were made.
    for (auto& [key, button] : sidebar_buttons_) {
        page_buttons_layout_->removeWidget(button);
        button->hide();
    }
    const bool geral = on_geral_tab();
    auto put_back = [this](std::string_view key) {
        for (auto& [k, button] : sidebar_buttons_)
            if (k == key) {
                page_buttons_layout_->addWidget(button);
                button->show();
            }
    };
    if (geral)
        for (auto key : GERAL_SIDEBAR_KEYS) put_back(key);
    else
        for (auto key : SPECIES_SIDEBAR_KEYS) put_back(key);
    // The "Geral" tab stands for no single species, so there is nothing to delete from it.
    delete_button_->setVisible(!geral);
    refresh_highlight();
}

// The overview has no highlight of its own: on the "Geral" tab the dashboard button stands in for
// it. Before any page is shown there is no value, and no button is highlighted.
std::optional<std::string> MainWindow::highlighted_key() const {
    if (!current_module_key_) return std::nullopt;
    if (on_geral_tab() && *current_module_key_ == PAGE_GERAL) return std::string(PAGE_DASHBOARD);
    return current_module_key_;
}

void MainWindow::refresh_highlight() {
    const auto highlighted = highlighted_key();
    for (auto& [key, button] : sidebar_buttons_) paint_sidebar_button(button, highlighted && *highlighted == key, false);
}

void MainWindow::paint_sidebar_button(QPushButton* button, bool highlighted, bool hovered) const {
    // The highlight is tested before the hover, so the active page's button looks the same under
    // the pointer.
    if (highlighted)
        paint_shell_button(button, PALETTE.color("primary"), QColor(QStringLiteral("#ffffff")));
    else if (hovered)
        paint_shell_button(button, PALETTE.color("secondary_hover"), PALETTE.color("text"));
    else
        paint_shell_button(button, PALETTE.color("secondary"), PALETTE.color("text"));
}

// No value both when no species is current and when the current one is no longer stored; the
// callers show their own text for that.
std::optional<QString> MainWindow::current_species_name() const {
    if (!context_.current_collection_id) return std::nullopt;
    const auto species = context_.collection_service->get_collection(*context_.current_collection_id);
    if (!species) return std::nullopt;
    return qs(species->name);
}

// On the "Geral" tab the settings page is told that there is no species, even though
// context_.current_collection_id may still hold one.
void MainWindow::update_header() {
    if (on_geral_tab()) {
        title_label_->setText(QStringLiteral("Geral"));
        tell_settings_species_name(std::nullopt);
        return;
    }
    const auto name = current_species_name();
    title_label_->setText(QStringLiteral("Tavrelin • ") + name.value_or(QStringLiteral("Sem espécie")));
    tell_settings_species_name(name);
}

void MainWindow::tell_settings_species_name(const std::optional<QString>& name) {
    // The cast gives null while the settings page is not built, so this can be called at any time;
    // build_next_pages repeats the update once the page exists.
    if (auto* view = dynamic_cast<SpeciesNameView*>(settings_view_)) view->set_current_collection_name(name);
}

QString MainWindow::title_text() const { return title_label_->text(); }

void MainWindow::set_health_scope() {
    try {
        std::optional<std::int64_t> scope;
        // A selected tab decides alone, and for "Geral" that means no value rather than the
        // current species. The context counts only when no tab is selected.
        if (tabs_->currentIndex() >= 0)
            scope = selected_tab_id();
        else
            scope = context_.current_collection_id;
        // Stored before the event goes out, so a listener that reads the context finds the new
        // scope.
        context_.health_scope_collection_id = scope;
        context_.event_bus->emit(events::HEALTH_SCOPE_CHANGED, scope);
    } catch (const std::exception& e) {
        // A failing listener is logged and not passed on, because the callers still have the
        // sidebar, header and page to update.
        log()->warn("Falha ao anunciar o âmbito da saúde: {}", e.what());
    }
}

// ---- tabs ---------------------------------------------------------------------------------

std::vector<std::optional<std::int64_t>> MainWindow::collection_tab_ids() const {
    std::vector<std::optional<std::int64_t>> ids;
    for (int i = 0; i < tabs_->count(); ++i) {
        const QVariant data = tabs_->tabData(i);
        // A tab without data is "Geral" and yields no value. Positions match the tab indexes,
        // which select_tab and bring_current_species_forward rely on.
        ids.push_back(data.isValid() ? std::optional<std::int64_t>(data.toLongLong()) : std::nullopt);
    }
    return ids;
}

// No value for the "Geral" tab and also when no tab is selected; on_geral_tab tells the two apart.
std::optional<std::int64_t> MainWindow::selected_tab_id() const {
    const int index = tabs_->currentIndex();
    if (index < 0) return std::nullopt;
    const QVariant data = tabs_->tabData(index);
    return data.isValid() ? std::optional<std::int64_t>(data.toLongLong()) : std::nullopt;
}

bool MainWindow::on_geral_tab() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && !tabs_->tabData(index).isValid();
}

// Rebuilds every tab from the stored species. With select_current the remembered species is
// selected again; without it, or when that species is gone, "Geral" at index 0 is.
void MainWindow::_load_collection_tabs(bool select_current) {
    const auto remembered = context_.current_collection_id;
    const auto species = context_.collection_service->list_collections();
    {
        // Removing and adding tabs changes the current index again and again; the blocker hides
        // that, and one change is scheduled by hand at the end.
        const QSignalBlocker blocker(tabs_);
        while (tabs_->count() > 0) tabs_->removeTab(0);
        // The invalid QVariant is what marks this tab as "Geral"; a species tab has to carry a
        // valid id.
        tabs_->setTabData(tabs_->addTab(QStringLiteral("Geral")), QVariant());
        int select = 0;
        for (const auto& c : species) {
            const int index = tabs_->addTab(qs(c.name));
            tabs_->setTabData(index, QVariant::fromValue<qlonglong>(c.id.value_or(0)));
            if (select_current && remembered && c.id == remembered) select = index;
        }
        tabs_->setCurrentIndex(select);
    }
    update_header();
    schedule_tab_change();
}

// No value finds the "Geral" tab, since collection_tab_ids reports that tab the same way. An id
// without a tab also falls back to index 0.
void MainWindow::select_tab(std::optional<std::int64_t> collection_id) {
    const auto ids = collection_tab_ids();
    const auto it = std::find(ids.begin(), ids.end(), collection_id);
    {
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(it == ids.end() ? 0 : static_cast<int>(it - ids.begin()));
    }
    // Needed because the signal was blocked, and because QTabBar sends none when the index stays
    // the same.
    schedule_tab_change();
}

void MainWindow::schedule_tab_change() {
    // One pending change is enough: on_tab_changed reads the selection when it runs, so it sees
    // the last of several changes.
    if (tab_change_pending_) return;
    tab_change_pending_ = true;
    QTimer::singleShot(0, this, guarded([this] {
                           // Cleared before the work, so that a change raised during
                           // on_tab_changed is scheduled again and not lost.
                           tab_change_pending_ = false;
                           // Taken out first and written last: on_tab_changed may show a page, and
                           // that replaces the status text with the page's own.
                           const auto status = std::exchange(status_after_tab_change_, std::nullopt);
                           on_tab_changed();
                           if (status) statusbar_->set_text(*status);
                       }));
}

void MainWindow::set_action_status(const QString& text) {
    statusbar_->set_text(text);
    // With a tab change waiting, the message is shown now and again afterwards. After creating a
    // species, for instance, "Espécie criada: ..." survives the switch to its tab.
    if (tab_change_pending_) status_after_tab_change_ = text;
}

void MainWindow::on_tab_changed() {
    if (on_geral_tab()) {
        set_health_scope();
        set_sidebar_mode();
        update_header();
        // Health is the one page that stays open across a move to "Geral", now with the wider
        // scope; anything else gives way to the overview.
        show_module(current_module_key_ == PAGE_HEALTH ? PAGE_HEALTH : PAGE_GERAL);
        return;
    }
    const auto id = selected_tab_id();
    // Skips the context when the species is already current, as when _create_collection has set it
    // before the tab was selected.
    if (id && id != context_.current_collection_id) context_.set_current_collection(*id);
    set_health_scope();
    set_sidebar_mode();
    update_header();
    // Pages other than these two stay as they are. The overview has no place on a species tab, and
    // health is shown again for its new scope.
    if (current_module_key_ == PAGE_GERAL)
        show_module(PAGE_DASHBOARD);
    else if (current_module_key_ == PAGE_HEALTH)
        show_module(PAGE_HEALTH);
}

void MainWindow::bring_current_species_forward() {
    const auto current = context_.current_collection_id;
    if (!current) return;
    const auto ids = collection_tab_ids();
    const auto it = std::find(ids.begin(), ids.end(), std::optional<std::int64_t>(*current));
    if (it == ids.end()) return;
    {
        // Applies the tab change in place instead of scheduling it, because show_module is in the
        // middle of a request and tests the tab again right after this call.
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(static_cast<int>(it - ids.begin()));
    }
    set_health_scope();
    set_sidebar_mode();
    update_header();
}

void MainWindow::fix_current_species() {
    const auto species = context_.collection_service->list_collections();
    if (species.empty()) return;
    const auto current = context_.current_collection_id;
    const bool present = current && std::any_of(species.begin(), species.end(),
                                                 [&](const Collection& c) { return c.id == current; });
    // Falls back to the first stored species when none is current or the current one no longer
    // exists.
    if (!present) context_.current_collection_id = species.front().id;
}

void MainWindow::_create_collection() {
    const auto text = prompter().ask_text(QStringLiteral("Nova espécie"), QStringLiteral("Nome da nova aba/espécie:"),
                                          QString(), this);
    // A cancelled prompt gives no value, and nothing is changed.
    if (!text) return;
    try {
        const Collection created = context_.collection_service->create_collection(text->toStdString());
        const QString name = qs(created.name);
        _load_collection_tabs(false);
        context_.set_current_collection(created.id.value_or(0));
        // Does nothing when the pages exist; needed when the first species is created from the top
        // row with the first-run screen still showing.
        build_pages();
        // A first-run screen means the setup is still open; the shared closing step removes it and
        // selects the tab.
        if (initial_setup_wrapper_) {
            _finish_initial_setup_after_data_ready(QStringLiteral("Espécie criada: ") + name);
            return;
        }
        select_tab(created.id);
        set_sidebar_mode();
        update_header();
        // Comes after select_tab, so that the pending tab change keeps this message.
        set_action_status(QStringLiteral("Espécie criada: ") + name);
    } catch (...) {
        show_error(QStringLiteral("Erro"), user_error_text(std::current_exception(), "ui.species_tabs"), this);
    }
}

void MainWindow::_delete_current_collection() {
    if (!context_.current_collection_id) {
        show_warning(QStringLiteral("Apagar espécie"), QStringLiteral("Escolhe primeiro uma aba de espécie."), this);
        return;
    }
    try {
        // Copied, because current_collection_id is reset before the method ends.
        const std::int64_t id = *context_.current_collection_id;
        const auto species = context_.collection_service->get_collection(id);
        if (!species) {
            show_error(QStringLiteral("Erro"), QStringLiteral("Espécie não encontrada."), this);
            return;
        }
        // Read before the deletion: the name is still needed for the final status message.
        const QString name = qs(species->name);
        const QString question = QStringLiteral("⚠️ Tens a certeza que queres apagar a espécie '") + name +
                                 QStringLiteral("'?\n\nIsto vai remover PERMANENTEMENTE:\n• aves\n• casais\n• "
                                                "posturas\n• finanças\n\nEsta ação não pode ser desfeita.");
        if (!ask_confirm(QStringLiteral("Apagar espécie"), question, this, QStringLiteral("warning"))) return;
        context_.collection_service->delete_collection(id);
        // Cleared before the tabs are rebuilt, so that nothing refreshed afterwards asks for the
        // deleted species.
        context_.current_collection_id.reset();
        _load_collection_tabs(false);
        select_tab(std::nullopt);
        set_sidebar_mode();
        update_header();
        show_module(PAGE_GERAL);
        set_action_status(QStringLiteral("Espécie apagada: ") + name);
    } catch (...) {
        show_error(QStringLiteral("Erro"), user_error_text(std::current_exception(), "ui.species_tabs"), this);
    }
}

// ---- first-run screen ---------------------------------------------------------------------

void MainWindow::_clear_module_host() {
    try {
        // Direct children only: each deletes its own descendants, so a recursive list would
        // contain pointers already freed.
        for (QWidget* child : module_host_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    } catch (...) {
    }
}

void MainWindow::_show_initial_setup_screen() {
    // Checked again because this runs from a timer, and a species may have been created in the
    // meantime.
    if (!context_.collection_service->list_collections().empty()) return;
    _clear_module_host();
    current_module_key_.reset();
    auto* screen = new FirstRunScreen(
        module_host_, [this] { _initial_start_blank(); }, [this] { _initial_restore_backup(); },
        [this] { _initial_login_cloud(); });
    // While this is set the setup counts as open; _create_collection and
    // _finish_initial_setup_after_data_ready both test it.
    initial_setup_wrapper_ = screen;
    module_host_->show(screen);
    refresh_highlight();
}

void MainWindow::_initial_start_blank() {
    const auto text = prompter().ask_text(QStringLiteral("Começar do zero"), QStringLiteral("Nome da primeira espécie:"),
                                          QString(), this);
    if (!text) return;
    const QString name = text->trimmed();
    // A blank name is refused here with its own warning, and the first-run screen stays up for
    // another try.
    if (name.isEmpty()) {
        show_warning(QStringLiteral("Começar do zero"), QStringLiteral("Indica o nome da primeira espécie."), this);
        return;
    }
    try {
        const Collection created = context_.collection_service->create_collection(name.toStdString());
        context_.current_collection_id = created.id;
        _finish_initial_setup_after_data_ready(QStringLiteral("Espécie criada: ") + qs(created.name));
    } catch (...) {
        show_error(QStringLiteral("Erro"), user_error_text(std::current_exception(), "ui.first_run"), this);
    }
}

void MainWindow::_initial_restore_backup() {
    const QString start_dir = QString::fromStdString(context_.backup_service->paths().backup_dir().string());
    const QString file = prompter().choose_open_file(QStringLiteral("Selecionar backup Tavrelin"), start_dir,
                                                     QStringLiteral("Backup ZIP (*.zip);;Todos os ficheiros (*)"),
                                                     this);
    if (file.isEmpty()) return;
    const fs::path path(file.toStdString());
    BackupInfo info;
    // Has its own try block so that an unreadable backup is reported as invalid, before the user
    // is asked anything and before any data is touched.
    try {
        info = context_.backup_service->validate_backup(path);
    } catch (...) {
        show_error(QStringLiteral("Backup inválido"), user_error_text(std::current_exception(), "ui.first_run"), this);
        return;
    }
    const QString question =
        QStringLiteral("O backup foi validado com sucesso.\n\nApp version: ") +
        (info.app_version && !info.app_version->empty() ? QString::fromStdString(*info.app_version)
                                                         : QStringLiteral("-")) +
        QStringLiteral("\nAves: ") + QString::number(info.birds) + QStringLiteral("\nCasais: ") +
        QString::number(info.pairs) + QStringLiteral("\nPosturas: ") + QString::number(info.clutches) +
        QStringLiteral("\nTratamentos: ") + QString::number(info.health_treatments) +
        QStringLiteral("\n\nQueres repor este backup agora?");
    if (!ask_confirm(QStringLiteral("Repor Backup"), question, this)) return;
    try {
        context_.backup_service->restore_backup(path);
        // Follows the restore, so that it works on the restored data, and comes before the closing
        // step reads the species list.
        context_.db->initialize();
        _finish_initial_setup_after_data_ready(QStringLiteral("Backup reposto com sucesso."));
    } catch (...) {
        show_error(QStringLiteral("Erro ao repor backup"), user_error_text(std::current_exception(), "ui.first_run"),
                   this);
    }
}

// Common end of the setup, whichever way the data came in. Without any species it warns, returns
// false and leaves the first-run screen in place.
bool MainWindow::_finish_initial_setup_after_data_ready(const QString& status_text) {
    const auto species = context_.collection_service->list_collections();
    if (species.empty()) {
        show_warning(QStringLiteral("Configuração inicial"),
                     QStringLiteral("Ainda não existem espécies/dados para abrir. Escolhe uma das opções iniciais."),
                     this);
        return false;
    }
    context_.current_collection_id = species.front().id;
    // Selects the tab of the species just made current. That is why the request for PAGE_GERAL
    // further down ends on the dashboard: show_module swaps the two on a species tab.
    _load_collection_tabs(true);
    build_pages();
    if (initial_setup_wrapper_) {
        initial_setup_wrapper_->hide();
        // Deferred because this can run inside a click on one of the screen's own buttons;
        // deleting it at once would destroy the button still handling the click.
        initial_setup_wrapper_->deleteLater();
        initial_setup_wrapper_ = nullptr;
    }
    set_health_scope();
    set_sidebar_mode();
    update_header();
    show_module(PAGE_GERAL);
    if (!status_text.isEmpty()) set_action_status(status_text);
    return true;
}

// ---- close --------------------------------------------------------------------------------

void MainWindow::on_close_button() {
    // A close handler takes over completely: the window then stays open unless the handler closes
    // it.
    if (close_handler_) {
        run_guarded(close_handler_);
        return;
    }
    close();
}

}  // namespace tavrelin::ui
