#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "update/update_checker.h"

class QWidget;

namespace tavrelin::ui {

// The window's side of the update check: the check and the download run on worker threads that
// touch no widget; their outcome comes back through the event loop, where the question, the
// error box and the start of the installer happen.
class UpdatePrompt : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Read at each check, so a changed settings file counts at the next start.
        std::function<update::UpdateSettings()> settings;
        std::string local_version;
        // Starts the verified installer; false when it could not be started.
        std::function<bool(const std::filesystem::path&)> start_installer;
        // Ends the program once the installer runs: the crash marker and the lock released first.
        std::function<void()> end_program;
    };
    // The program's own: the settings file beside it, this build's version, posix_spawn.
    static Hooks default_hooks();

    explicit UpdatePrompt(Hooks hooks, QObject* parent = nullptr);

    // Starts the check in the background and returns at once.
    void check_for_updates(QWidget* parent);
    void set_end_program(std::function<void()> end) { hooks_.end_program = std::move(end); }
    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

private:
    void offer(const update::UpdateInfo& info);
    void start_download(const update::UpdateInfo& info);
    // temp_root: where the download made its folder, which goes unless the installer starts.
    void download_finished(const std::filesystem::path& installer, const QString& failure,
                           const std::filesystem::path& temp_root);
    void show_failure(const QString& text);

    Hooks hooks_;
    QPointer<QWidget> parent_;
};

}  // namespace tavrelin::ui
