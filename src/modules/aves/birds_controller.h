#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "modules/aves/bird_fields.h"
#include "modules/aves/bird_quick_actions.h"
#include "modules/aves/birds_view.h"
#include "repositories/bird_repository.h"
#include "shared/ui/page.h"

class QWidget;

namespace tavrelin::modules {

// The birds page's controller: the lists of the current species with the dashboard's alert
// filter, the bird form, the quick sale and death, removal, and the record window.
class BirdsController : public ui::PageController, public ui::BirdsNavigation {
public:
    BirdsController(BirdsView& view, AppContext& context, ui::StatusBar& statusbar);
    ~BirdsController() override;

    void refresh() override;
    void open_details_by_id(std::int64_t bird_id) override;
    void open_details(std::optional<std::int64_t> bird_id = std::nullopt);
    void create_bird();
    bool edit_bird(std::optional<std::int64_t> bird_id = std::nullopt, QWidget* parent = nullptr);
    void mark_selected_as_sold();
    void mark_selected_as_deceased();
    void delete_bird();
    void apply_alert_filter(const std::string& key);

    const std::optional<std::string>& alert_filter() const { return alert_filter_; }
    BirdsView& birds_view() const { return view_; }
    std::filesystem::path photo_dir() const;

private:
    std::optional<Bird> selected_bird(QWidget* parent);
    void on_collection_changed();
    void quick_action(QuickAction action);
    // The bird form's fields once saved; no value when cancelled.
    std::optional<BirdFields> run_form(QWidget* parent, const QString& title, const BirdFields& initial);

    BirdsView& view_;
    std::optional<std::string> alert_filter_;
    // The species' parent and birth-record links of the last full refresh, reused by keystrokes.
    std::optional<BirdRepository::BirdLinks> links_;
    bool reuse_links_ = false;
};

}  // namespace tavrelin::modules
