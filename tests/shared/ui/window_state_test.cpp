/*
 * Checks that a window's size, position and maximised state are kept in a JSON file and applied
 * again when the window next opens. The tests work from both ends: some put raw text in the file
 * and then attach a widget, others drive a widget or the store and read the text back. Attaching a
 * widget applies the stored entry, and closing it later writes a new one, so a round trip needs
 * attach, change and close in that order. The text form of a geometry is tested apart, without a
 * widget or a file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/ui/window_geometry.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_store.h"
#include "shared/ui/window_state_watcher.h"
#include "support/safety_support.h"
#include "support/ui/ui_test.h"

namespace tavrelin::ui {
namespace {

using nlohmann::ordered_json;

class WindowStateTest : public testing::UiTest {
protected:
    // Reads in binary so that checks on line breaks see the bytes as stored. A file that cannot be
    // opened gives an empty string, on which file_json() throws.
    std::string file_text() const {
        std::ifstream in(state_file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The ordered type keeps keys as they stand in the file; plain json would sort them and hide a
    // changed order.
    ordered_json file_json() const { return ordered_json::parse(file_text()); }
    // An ofstream does not create directories, so the parent is made first. The unnamed stream
    // closes at the end of its statement, so the text can be read back at once.
    void write_file(const std::string& text) const {
        std::filesystem::create_directories(state_file().parent_path());
        std::ofstream(state_file(), std::ios::binary) << text;
    }
};

TEST(WindowGeometry, ReadsAndWritesThePlatformsGeometryText) {
    struct Case {
        const char* text;
        bool ok;
        WindowGeometry g;
    };
    // The plus sign separates and each number carries its own minus, so "+-10+-20" gives x -10 and
    // y -20, while "-5-5" is refused. A bare size is accepted with has_position false.
    const Case cases[] = {
        {"1100x760+150+80", true, {1100, 760, 150, 80, true}},
        {"1300x800+-10+-20", true, {1300, 800, -10, -20, true}},
        {"980x700", true, {980, 700, 0, 0, false}},
        {"0x700+1+1", false, {}},
        {"1100x760-5-5", false, {}},
        {"grande", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto g = WindowGeometry::parse(c.text);
        ASSERT_EQ(g.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        // The round trip also covers height and y, which are not compared below, and shows that
        // "980x700" gains no "+0+0".
        EXPECT_EQ(g->to_text(), c.text);
        EXPECT_EQ(g->width, c.g.width) << c.text;
        EXPECT_EQ(g->x, c.g.x) << c.text;
        EXPECT_EQ(g->has_position, c.g.has_position) << c.text;
    }
}

TEST_F(WindowStateTest, AWindowReopensAsTheUserLeftIt) {
    {
        QWidget record;
        attach_window_state(&record, BIRD_DETAILS_DIALOG_KEY);
        EXPECT_TRUE(record.isMaximized()) << "nothing stored: opens maximised";
        record.showNormal();
        record.resize(1300, 800);
        record.move(150, 80);
        // Lets the resize and move events be delivered before close() stores the geometry.
        QApplication::processEvents();
        record.close();
    }
    EXPECT_EQ(file_json()["bird_details_dialog"],
              (ordered_json{{"state", "normal"}, {"geometry", "1300x800+150+80"}}));

    QWidget again;
    attach_window_state(&again, BIRD_DETAILS_DIALOG_KEY);
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.size(), QSize(1300, 800));
    EXPECT_EQ(again.pos(), QPoint(150, 80));

    again.showMaximized();
    QApplication::processEvents();
    again.close();
    // The entry is compared whole: closing maximised drops the geometry stored earlier and leaves
    // just the state.
    EXPECT_EQ(file_json()["bird_details_dialog"], (ordered_json{{"state", "zoomed"}}));
    EXPECT_FALSE(std::filesystem::exists(state_file().string() + ".tmp"));
}

TEST_F(WindowStateTest, DefaultSizeUntilAGeometryIsStored) {
    {
        QWidget form;
        form.setMinimumSize(BIRD_FORM_DIALOG_KEY.min_width, BIRD_FORM_DIALOG_KEY.min_height);
        attach_window_state(&form, BIRD_FORM_DIALOG_KEY);
        EXPECT_FALSE(form.isMaximized());
        EXPECT_EQ(form.size(), QSize(1100, 760));
    }
    // Written between the two forms, so the same key first opens at its default 1100x760 and then
    // at the stored 1000x720.
    write_file(R"({"bird_form_dialog": {"state": "normal", "geometry": "1000x720+40+30"}})");
    QWidget form;
    attach_window_state(&form, BIRD_FORM_DIALOG_KEY);
    EXPECT_EQ(form.size(), QSize(1000, 720));
}

TEST_F(WindowStateTest, ADamagedFileCountsAsEmptyAndIsReplacedOnTheNextStore) {
    // In turn: JSON cut short, valid JSON that is not an object, an empty file, and an object
    // whose window entry is a number.
    const char* damaged[] = {"{\"main_window\": {\"state\": ", "[1, 2, 3]", "", "{\"main_window\": 5}"};
    for (const char* text : damaged) {
        write_file(text);
        QWidget main;
        attach_window_state(&main, MAIN_WINDOW_KEY);
        EXPECT_TRUE(main.isMaximized()) << text;
        main.close();
        const ordered_json doc = file_json();
        // One key means that nothing of the damaged content was carried into the new file.
        EXPECT_EQ(doc.size(), 1u) << text;
        EXPECT_EQ(doc["main_window"]["state"], "zoomed") << text;
    }
}

TEST_F(WindowStateTest, ARejectedGeometryIsSkippedAndTheStateStillApplied) {
    write_file(R"({"genealogy_dialog": {"state": "zoomed", "geometry": "enorme"}})");
    QWidget pedigree;
    pedigree.resize(500, 400);
    restore_window_state(&pedigree, "genealogy_dialog", QSize(1080, 640));
    EXPECT_TRUE(pedigree.isMaximized());
}

TEST_F(WindowStateTest, EachStoreRewritesTheWholeFileKeepingTheOrderOfKeys) {
    write_file(R"({"pair_form_dialog": {"state": "normal", "geometry": "1100x760+0+0"},
                   "genealogy_dialog": {"state": "zoomed"}})");
    const WindowStateStore store(state_file());
    // Replacing an entry keeps its place, and a new key goes last.
    store.store("pair_form_dialog", {{"state", "normal"}, {"geometry", "990x700+5+5"}});
    store.store("janela_ção", {{"state", "zoomed"}});

    const ordered_json doc = file_json();
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"pair_form_dialog", "genealogy_dialog", "janela_ção"}));
    EXPECT_EQ(doc["pair_form_dialog"]["geometry"], "990x700+5+5");
    const std::string text = file_text();
    // The search text starts at the line break, so it pins both the two-space indent of a key and
    // the four spaces of its fields.
    EXPECT_NE(text.find("\n  \"genealogy_dialog\": {\n    \"state\""), std::string::npos) << text;
    EXPECT_NE(text.find("janela_ção"), std::string::npos) << "non-ASCII written as it is";
}

TEST_F(WindowStateTest, TheNewFileReachesTheDiskBeforeItReplacesTheOldOne) {
    // Must exist before the store runs, to record its steps. Syncing the file before the rename
    // keeps a crash from leaving the real name on unwritten content; syncing the directory
    // afterwards makes the rename itself last.
    testing::FileSteps steps;
    WindowStateStore(state_file()).store("birds_page", {{"state", "normal"}});
    std::vector<platform::FileStep> order;
    for (const auto& e : steps.events()) order.push_back(e.step);
    EXPECT_EQ(order, (std::vector<platform::FileStep>{platform::FileStep::open, platform::FileStep::write,
                                                      platform::FileStep::sync_file, platform::FileStep::rename,
                                                      platform::FileStep::sync_dir}));
    EXPECT_EQ(steps.events().back().path, state_file().parent_path());
    EXPECT_EQ(file_json()["birds_page"]["state"], "normal");
}

TEST_F(WindowStateTest, CloseButtonStoresThenRunsTheCloseAction) {
    int closed = 0;
    QWidget record;
    attach_window_state(&record, "pair_details_dialog", [&] { ++closed; }, QSize(700, 500));
    record.move(20, 30);
    QApplication::processEvents();
    // Removes whatever was written so far, so the entry read below can come only from close().
    std::filesystem::remove(state_file());

    record.close();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(record.isVisible()) << "the close action decides";
    EXPECT_EQ(file_json()["pair_details_dialog"]["geometry"], "700x500+20+30");

    QWidget plain;
    // Without a close action the window does hide on close, and its entry is stored as well.
    attach_window_state(&plain, "bird_health_history_dialog");
    plain.close();
    EXPECT_FALSE(plain.isVisible());
    EXPECT_EQ(file_json()["bird_health_history_dialog"]["state"], "normal");
}

}  // namespace
}  // namespace tavrelin::ui
