// Helpers and the registry of the screenshot tool. Each page's screens live in a file of their
// own that registers a ShotSet, so pages add screenshots without touching each other's files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QImage;
class QWidget;

namespace tavrelin {
struct AppContext;
struct BirdData;
namespace ui {
class MainWindow;
}
}  // namespace tavrelin

namespace shots {

namespace fs = std::filesystem;

// Runs the event loop for about ms milliseconds.
void settle(int ms = 120);
// Writes the image as dir/name and prints the path.
void save(const QImage& image, const fs::path& dir, const std::string& name);
// A window with its title drawn above it, as a title bar would show it.
QImage with_title(QWidget* window);
// Grabs the next modal dialog once it is up, then dismisses it (reject).
void grab_next_modal(const fs::path& dir, const std::string& name);
// Grabs a top-level window (not modal) with its title and closes it.
void grab_window(QWidget* window, const fs::path& dir, const std::string& name);

// A live canary of the demo aviary, as the bird form would send it.
tavrelin::BirdData demo_bird(const std::string& name, const std::string& ring, const std::string& sex,
                             const std::string& mutation, const std::string& birth = "2025-04-12",
                             const std::string& cage = "A1", const std::string& status = "Ativa");

struct ShotSet {
    int order = 0;  // seeds and shots run by ascending order
    std::string name;
    // Adds this set's records to the demo aviary (the current species is "Canários").
    std::function<void(tavrelin::AppContext&)> seed;
    // Takes the set's pictures in the running main window, which shows "Canários".
    std::function<void(tavrelin::ui::MainWindow&, tavrelin::AppContext&, const fs::path& out)> shoot;
};

// Registers a set; call from a static initialiser: `static const bool r = shots::add({...});`.
bool add(ShotSet set);
const std::vector<ShotSet>& all();

}  // namespace shots
