#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "models/clutch_list_row.h"
#include "models/pair.h"
#include "modules/reproducao/reproduction_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

// Reads the species' pairs and clutches once per load and ranks them; it writes nothing and
// only asks other pages, through the bus, to open a pair's clutches or a bird's record.
class ReproductionController : public ui::PageController {
public:
    ReproductionController(ReproductionView& view, AppContext& context, ui::StatusBar& statusbar);

    void refresh() override { load(); }
    void load();
    void open_pair();
    void new_clutch() { open_pair(); }
    void open_male();
    void open_female();

    std::optional<std::int64_t> banner_pair() const { return banner_pair_; }

private:
    // The focused row, else the first selected one; -1 without a row.
    int current_row() const;
    void on_selection();
    void on_banner_click();
    void open_bird(bool male);

    ReproductionView& view_;
    std::optional<std::int64_t> banner_pair_;
    std::map<std::int64_t, Pair> pairs_;
    std::map<std::int64_t, std::vector<ClutchListRow>> clutches_of_;
};

}  // namespace tavrelin::modules
