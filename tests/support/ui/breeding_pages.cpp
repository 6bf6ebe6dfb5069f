/*
 * Starts the application's main window over a temporary data folder and gives tests typed access
 * to its pairs and births pages. Setup runs in a fixed order: folders, context, species, then the
 * window, which is built from that context. The seeding helpers write through the same context's
 * services, so the window and the tests work on the same data. Tests then switch pages with show()
 * and reach a page's view through its controller.
 */
#include "support/ui/breeding_pages.h"

#include <QTabBar>
#include <QTest>

#include "launcher/composition_root.h"
#include "modules/casais/pairs_controller.h"
#include "modules/casais/pairs_view.h"
#include "modules/nascimentos/births_controller.h"
#include "modules/nascimentos/births_view.h"
#include "modules/page_catalog.h"
#include "services/bird_service.h"
#include "services/collection_service.h"
#include "services/pair_service.h"
#include "shell/main_window.h"
#include "shared/ui/status_bar.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {

void BreedingPagesTest::SetUp() {
    UiTest::SetUp();
    launcher::ensure_directories(dir_.paths(), false, {});
    context_ = launcher::build_context(dir_.paths());
    // Created before the window, so the species is already there when its tabs are built.
    species_ = *context_->collection_service->create_collection("Canários").id;
    window_ = std::make_unique<ui::MainWindow>(*context_, modules::default_page_catalog());
    // Startup finishes through the event loop, so wait until a page is current; a timeout stops
    // the setup here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->current_module_key().has_value(); }));
    QTest::qWait(100);
    settle();
    window_->tab_bar()->setCurrentIndex(1);  // "Canários"
    settle();
    // Confirms that the tab at index 1 really switched the context to this species; birds seeded
    // under another one would make later failures misleading.
    ASSERT_EQ(context_->current_collection_id, species_);
}

void BreedingPagesTest::TearDown() {
    // The window was built from *context_, so it goes first; the context lives until the fixture
    // itself is destroyed.
    window_.reset();
    UiTest::TearDown();
}

std::int64_t BreedingPagesTest::bird(const std::string& ring, const std::string& sex, const std::string& name,
                                     const std::string& status) {
    BirdData d;
    d.ring_number = ring;
    d.sex = sex;
    d.name = name;
    d.status = status;
    d.species = "Canário";
    // A sold bird also gets a price and a sale date; the other statuses leave both at their
    // defaults.
    if (status == "Vendida") {
        d.sale_price = MoneyInput(std::string("10"));
        d.sale_date = "2026-02-01";
    }
    return *context_->bird_service->create_bird(d).id;
}

std::int64_t BreedingPagesTest::pair(std::int64_t male, std::int64_t female, const std::string& start) {
    PairData d;
    d.male_bird_id = male;
    d.female_bird_id = female;
    d.start_date = start;
    return *context_->pair_service->create_pair(d).id;
}

void BreedingPagesTest::end_pair(std::int64_t pair_id, const std::string& end) {
    context_->pair_service->terminate_pair(pair_id, end);
}

std::int64_t BreedingPagesTest::clutch(std::int64_t pair_id, std::vector<ClutchEggData> eggs, bool closed,
                                       const std::string& lay) {
    ClutchData d;
    d.pair_id = pair_id;
    d.lay_date = lay;
    // eggs is taken by value and moved in, so a caller can pass a braced list of egg() rows.
    d.eggs = std::move(eggs);
    d.is_closed = closed;
    return *context_->clutch_service->create_clutch(d).id;
}

std::int64_t BreedingPagesTest::other_species(const std::string& name) {
    // Created without making it current, as the service does for a new tab.
    const auto before = context_->current_collection_id;
    const std::int64_t id = *context_->collection_service->create_collection(name).id;
    context_->current_collection_id = before;
    return id;
}

// The ids stay in the fixture's fields so that tests can refer to these rows later; until this
// runs they are 0.
void BreedingPagesTest::add_first_pair() {
    male_ = bird("M-1", "M", "Rei");
    female_ = bird("F-1", "F");
    pair_id_ = pair(male_, female_);
}

void BreedingPagesTest::show(const std::string& page_key) {
    window_->show_module(page_key);
    // Lets the page change settle before the test looks at its widgets.
    settle();
}

modules::PairsController& BreedingPagesTest::pairs() const {
    // The controller pointer is dereferenced, so the page must exist. A controller of another type
    // throws std::bad_cast, which fails the test at this point.
    return dynamic_cast<modules::PairsController&>(*window_->page_controller("pairs"));
}
modules::PairsView& BreedingPagesTest::pairs_view() const {
    // This cast is unchecked: it relies on the pairs controller's view being a PairsView.
    // births_view() makes the same assumption about its own controller.
    return static_cast<modules::PairsView&>(pairs().view());
}
modules::BirthsController& BreedingPagesTest::births() const {
    return dynamic_cast<modules::BirthsController&>(*window_->page_controller("births"));
}
modules::BirthsView& BreedingPagesTest::births_view() const {
    return static_cast<modules::BirthsView&>(births().view());
}
QString BreedingPagesTest::status() const { return window_->statusbar()->text(); }

// A free function, so tests can build rows without the fixture. It saves nothing; the row reaches
// the database when passed to clutch().
ClutchEggData egg(const std::string& lay, const std::string& hatch, const std::string& ring,
                  const std::string& bird_status) {
    ClutchEggData e;
    e.lay_date = lay;
    e.hatch_date = hatch;
    e.ring_number = ring;
    e.bird_status = bird_status;
    return e;
}

}  // namespace tavrelin::testing
