#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "shared/ui/page.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace tavrelin::modules {

// The settings page: the current species' name, the cloud account, backups, CSV exports and the
// newest log. The shell tells it the current species' name.
class SettingsView : public ui::PageView, public ui::SpeciesNameView {
    Q_OBJECT
public:
    SettingsView(ui::ModuleHost* host, AppContext& context);

    // Set by the controller; each does nothing until then.
    // What the buttons ask of the controller, which sets them once.
    struct Actions {
        std::function<void()> backup = [] {};
        std::function<void()> restore_backup = [] {};
        std::function<void()> rename_collection = [] {};
        std::function<void()> export_birds = [] {};
        std::function<void()> export_clutches = [] {};
        std::function<void()> export_finances = [] {};
        std::function<void()> refresh_logs = [] {};
        std::function<void()> open_logs_folder = [] {};
        std::function<void()> cloud_connect = [] {};
        std::function<void()> cloud_sync_now = [] {};
        std::function<void()> cloud_disconnect = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    // A name enables the rename button; none shows "Geral" and disables it.
    void set_current_collection_name(const std::optional<QString>& name) override;
    // An empty headline is "Cloud ligada" when connected, else "Modo local/offline".
    void set_cloud_info(bool connected, const QString& headline, const QString& detail);
    // An empty name shows "(sem logs)", an empty content "Sem logs para mostrar."; scrolled to the end.
    void set_log_content(const QString& log_name, const QString& content);

    const std::optional<QString>& current_collection_name() const { return current_collection_name_; }
    bool cloud_connected() const { return cloud_connected_; }

private:
    Actions actions_;
    std::optional<QString> current_collection_name_;
    bool cloud_connected_ = false;
    QScrollArea* scroll_ = nullptr;
    QLabel* species_label_ = nullptr;
    QPushButton* rename_button_ = nullptr;
    QLabel* cloud_badge_ = nullptr;
    QLabel* cloud_detail_ = nullptr;
    QLabel* log_name_ = nullptr;
    QPlainTextEdit* log_text_ = nullptr;
};

}  // namespace tavrelin::modules
