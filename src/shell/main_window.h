#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/cloud_config.h"
#include "modules/page_catalog.h"
#include "shared/ui/page.h"
#include "shell/first_run_screen.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QVBoxLayout;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::ui {

class CloudController;
class ModuleHost;
class StatusBar;
class UpdatePrompt;

// The application's root window and shell: the species tab row, the sidebar of pages, the module
// host and the status line. It builds every page once and decides which one shows.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // A result chosen in the search window: its type ("Ave", "Casal" or "Postura") and id.
    struct SearchResult {
        QString type;
        std::int64_t id = 0;
    };
    // Opens the search window and waits; no value when the user chose nothing.
    using SearchOpener =
        std::function<std::optional<SearchResult>(QWidget* parent, AppContext& context, const QString& query)>;

    explicit MainWindow(AppContext& context, PageCatalog pages = modules::default_page_catalog(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the page for a key as the selected tab allows; nothing before the pages exist.
    void show_module(const std::string& key);
    // Ctrl+K, the search button and Return in the search entry.
    void open_global_search();
    void route_search_result(const SearchResult& result);
    void set_search_opener(SearchOpener opener) { search_opener_ = std::move(opener); }

    // Species tabs.
    void _load_collection_tabs(bool select_current = false);
    void _create_collection();
    void _delete_current_collection();

    // First-run screen.
    void _show_initial_setup_screen();
    void _initial_start_blank();
    void _initial_restore_backup();
    // Signs in (or takes a still valid stored session) and imports the account behind the
    // progress window.
    void _initial_login_cloud();
    // Closes the screen once species exist; false (and a warning) while there is still none.
    bool _finish_initial_setup_after_data_ready(const QString& status_text = QString());
    void _clear_module_host();

    // Cloud badge: green while a usable session is attached, red when the user should reconnect.
    // The check runs on a worker thread (2.5 s after the window is built, then 60 s after each
    // check ends, and at once when the context's session is attached or detached); its answer
    // comes back through the event loop.
    void _set_cloud_shortcut_state(bool ok, const QString& text = QString());
    void _check_cloud_shortcut_status();
    void _on_cloud_shortcut_click();
    QPushButton* cloud_shortcut_button() const { return cloud_shortcut_button_; }
    bool cloud_shortcut_ok() const { return cloud_shortcut_ok_; }
    bool cloud_check_running() const { return cloud_check_running_; }
    // The timer of the next check (single shot).
    QTimer* cloud_check_timer() const { return cloud_check_timer_; }
    static constexpr int CLOUD_FIRST_CHECK_MS = 2500;
    static constexpr int CLOUD_CHECK_EVERY_MS = 60000;
    // The cloud's folders and time-outs; by default those of the context's data folder.
    void set_cloud_env(cloud::CloudEnv env);
    cloud::CloudEnv cloud_env() const;
    // The context's cloud controller, which the badge and the first-run screen ask.
    CloudController& cloud() const;

    // What the close button runs; without one the window simply closes.
    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }
    // The update check started 1.8 s after the window is built (off the user-interface thread).
    static constexpr int UPDATE_CHECK_DELAY_MS = 1800;
    UpdatePrompt* update_prompt() const { return update_prompt_; }

    AppContext& context() const { return context_; }
    bool modules_loaded() const { return modules_loaded_; }
    const std::optional<std::string>& current_module_key() const { return current_module_key_; }
    // A page's view and controller; a page not built yet is built first (with every other).
    PageView* page_view(const std::string& key);
    PageController* page_controller(const std::string& key);
    // The species id of each tab, in tab order; "Geral" maps to no value.
    std::vector<std::optional<std::int64_t>> collection_tab_ids() const;
    bool on_geral_tab() const;
    // The key whose sidebar button is highlighted.
    std::optional<std::string> highlighted_key() const;
    QString title_text() const;
    ModuleHost* module_host() const { return module_host_; }
    StatusBar* statusbar() const { return statusbar_; }
    QTabBar* tab_bar() const { return tabs_; }
    FirstRunScreen* initial_setup_screen() const { return initial_setup_wrapper_.data(); }

private:
    void build_layout();
    QWidget* build_top_row(QWidget* parent);
    QWidget* build_sidebar(QWidget* parent);
    void build_pages();
    // Builds the next pages not built yet; false when every page is built.
    bool build_next_pages();
    void build_remaining_pages();
    void build_rest_after_first_paint();
    void build_pages_in_turns();
    void subscribe_shell_events();
    void subscribe_open_requests();

    void set_sidebar_mode();
    void refresh_highlight();
    void paint_sidebar_button(QPushButton* button, bool highlighted, bool hovered) const;
    void update_header();
    void set_health_scope();
    void tell_settings_species_name(const std::optional<QString>& name);

    std::optional<std::int64_t> selected_tab_id() const;
    void select_tab(std::optional<std::int64_t> collection_id);
    // The tab-change handling runs once the current action has finished, once however many
    // selections the action made.
    void schedule_tab_change();
    void on_tab_changed();
    // An action's status sentence survives the tab change it started.
    void set_action_status(const QString& text);

    std::optional<QString> current_species_name() const;
    void fix_current_species();
    // Selects the current species' tab (without a tab change of its own) and sets the sidebar for it.
    void bring_current_species_forward();
    void load_icons();
    void on_close_button();
    QPushButton* build_cloud_badge(QWidget* parent);
    void start_cloud_check_timer();
    // Every attach or detach of the context's session, whoever makes it: the badge checks again
    // at once instead of at the next round.
    void on_cloud_session_changed();

    AppContext& context_;
    PageCatalog catalog_;

    QTabBar* tabs_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QLineEdit* search_entry_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QLabel* title_label_ = nullptr;
    QVBoxLayout* page_buttons_layout_ = nullptr;
    std::vector<std::pair<std::string, QPushButton*>> sidebar_buttons_;
    ModuleHost* module_host_ = nullptr;
    StatusBar* statusbar_ = nullptr;

    std::map<std::string, PageView*> modules_;
    std::vector<std::pair<std::string, std::unique_ptr<PageController>>> controllers_;
    bool modules_loaded_ = false;
    std::optional<std::string> current_module_key_;
    PageView* settings_view_ = nullptr;

    QPointer<FirstRunScreen> initial_setup_wrapper_;
    QPushButton* cloud_shortcut_button_ = nullptr;
    bool cloud_shortcut_ok_ = false;
    bool cloud_check_running_ = false;
    bool cloud_checked_ = false;
    bool cloud_check_attaching_ = false;
    // Counts the session's changes, so a check that was on its way during one is not believed.
    std::uint64_t cloud_session_changes_ = 0;
    QTimer* cloud_check_timer_ = nullptr;

    UpdatePrompt* update_prompt_ = nullptr;
    std::function<void()> close_handler_;
    SearchOpener search_opener_;
    bool tab_change_pending_ = false;
    std::optional<QString> status_after_tab_change_;
};

}  // namespace tavrelin::ui
