#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/ui/page.h"

class QPushButton;

namespace tavrelin::ui {
class MainWindow;
}

namespace tavrelin::testing {

// Lets queued calls and zero-delay timers run (the shell's tab-change handling among them).
void settle();

// The sidebar buttons now shown, top to bottom, by page key.
std::vector<std::string> visible_sidebar_keys(const ui::MainWindow& window);
QPushButton* sidebar_button(const ui::MainWindow& window, const std::string& key);
// The colour a button paints a little inside its top-left corner.
QString button_colour(QPushButton* button);

// Pages that write down what happens to them: "view:<key>", "controller:<key>", each controller's
// collection_changed ("collection_changed:<key>:<sidebar title when it arrived>"), its
// open_births_for_pair ("event:<key>:open_births_for_pair:<page shown when it arrived>") and the
// shell's calls ("open_for_pair:<id>:<page shown>", "open_clutch_by_id:<id>:<page shown>",
// "open_details_by_id:<id>:<page shown>", "species_name:<name or none>").
struct PageJournal {
    std::vector<std::string> entries;
    std::vector<std::string> starting_with(const std::string& prefix) const;
};
ui::PageCatalog recording_pages(std::shared_ptr<PageJournal> journal);

}  // namespace tavrelin::testing
