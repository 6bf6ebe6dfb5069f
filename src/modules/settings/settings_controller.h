#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "cloud/cloud_config.h"
#include "core/database.h"
#include "models/auth_session.h"
#include "modules/settings/settings_view.h"
#include "shared/ui/page.h"

class QWidget;

namespace tavrelin::ui {
class CloudController;
}

namespace tavrelin::modules {

// The settings page's actions. It keeps no state of its own: every action reads the species, the
// stored session and the cloud switch afresh.
class SettingsController : public ui::PageController {
public:
    // The three answers of the restore question asked while the cloud is on.
    enum class RestoreAnswer { Yes, No, Cancel };
    // Writes the cloud's on/off switch; throws when it cannot.
    using CloudSwitch = std::function<void(const cloud::CloudEnv& env, bool on)>;

    SettingsController(SettingsView& view, AppContext& context, ui::StatusBar& statusbar);

    void refresh_current_collection();
    void refresh_logs();
    void refresh_cloud_info();

    void rename_collection();
    void create_backup();
    void restore_backup();
    void export_birds();
    void export_clutches();
    void export_finances();
    void open_logs_folder();
    void connect_cloud();
    void sync_now();
    void disconnect_cloud();

    // The lines under the cloud card's headline that tell the last synchronisation.
    QString sync_summary() const;

    // Seams: the cloud's folders and time-outs (by default those of the data folder) and the
    // cloud's on/off switch: both are the context's cloud controller's, which the cloud card asks
    // and listens to.
    void set_cloud_env(cloud::CloudEnv env);
    cloud::CloudEnv cloud_env() const;
    void set_cloud_switch(CloudSwitch cloud_switch);
    // How the restore asks the next start to rebuild the cloud; false when it could not. By
    // default the cloud controller's.
    using RebuildMarker = std::function<bool(const DatabaseManager& db, const std::string& user_id)>;
    void set_rebuild_marker(RebuildMarker marker) { rebuild_marker_ = std::move(marker); }

private:
    SettingsView& settings_view() const { return view_; }
    ui::CloudController& cloud() const;
    // Fills the cloud card from the stored session and the switch; `attach` also attaches a
    // connected session (the card's own refresh), which a change told by others does not.
    void show_cloud_card(bool attach);
    bool mark_rebuild(const std::string& user_id) const;
    // The session a restore must reckon with: the attached one, else the stored one, with a user
    // id and the cloud switched on; none when anything fails.
    std::optional<AuthSession> restore_cloud_session() const;
    // Switches the cloud off and forgets the session; false (and the reason) when the switch
    // stays on, so the caller restores nothing.
    bool switch_cloud_off(QString& reason);
    // After an import: a current species that no longer exists gives way to the first one, then
    // the species list is announced (failures logged).
    void announce_species_after_import();
    void export_csv(const QString& proposed_name, const std::function<std::filesystem::path(const std::filesystem::path&)>& export_call,
                    const QString& status_prefix, const QString& sentence);

    SettingsView& view_;
    // While the card refreshes: its own attach is no news to it.
    bool refreshing_card_ = false;
    RebuildMarker rebuild_marker_;
};

}  // namespace tavrelin::modules
