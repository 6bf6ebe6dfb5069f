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
    // The form runner opens the bird form and gives its result (no value when cancelled); the
    // record runner opens a bird's record window and returns when it closes. Tests replace them.
    using FormRunner =
        std::function<std::optional<BirdFields>(QWidget* parent, const QString& title, const BirdFields& initial)>;
    using RecordRunner = std::function<void(QWidget* parent, std::int64_t bird_id)>;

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

    void set_form_runner(FormRunner runner) { form_runner_ = std::move(runner); }
    void set_record_runner(RecordRunner runner) { record_runner_ = std::move(runner); }

private:
    std::optional<Bird> selected_bird(QWidget* parent);
    void on_collection_changed();
    void quick_action(QuickAction action);

    BirdsView& view_;
    std::optional<std::string> alert_filter_;
    // The species' parent and birth-record links of the last full refresh, reused by keystrokes.
    std::optional<BirdRepository::BirdLinks> links_;
    bool reuse_links_ = false;
    FormRunner form_runner_;
    RecordRunner record_runner_;
};

}  // namespace tavrelin::modules
