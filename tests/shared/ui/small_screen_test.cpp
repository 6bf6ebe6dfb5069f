/*
 * Opens the program's windows as if on a small laptop screen and checks that they can be used
 * there. The fixture stores a default-sized state for the known windows, replaces the available
 * screen area and applies the real theme, since each of these influences the size a window takes.
 * check() then builds a window and hands it to expect_fits(), which measures the window and the
 * buttons and labels inside it. Further tests cover a remembered place off the screen, the main
 * window and the plain size arithmetic.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_health_history_dialog.h"
#include "modules/aves/bird_record_window.h"
#include "modules/aves/pedigree_window.h"
#include "modules/casais/pair_form_dialog.h"
#include "modules/casais/pair_record_window.h"
#include "modules/casais/pair_termination_dialog.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "modules/orcamentos/finance_entry_dialog.h"
#include "modules/saude/product_dialog.h"
#include "modules/saude/product_list_dialog.h"
#include "modules/saude/treatment_dialog.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/ui/global_search_dialog.h"
#include "shared/ui/window_fit.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_store.h"
#include "shell/main_window.h"
#include "modules/page_catalog.h"
#include "support/ui/modal_driver.h"
#include "support/ui/page_test.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

// A 1366 x 768 laptop screen with a 40-pixel panel.
const QRect LAPTOP(0, 0, 1366, 728);

class SmallScreenTest : public PageTest {
protected:
    // The order counts. The base class comes first because the window, the data and the state file
    // rest on it. The stored states and the screen area must be in place before a test builds its
    // windows, and the font, palette and style are read before the theme replaces them.
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
        add_first_pair();
        // The windows that open maximised when nothing is stored are opened as the user left
        // them: restored to their default size, which this screen cannot hold.
        const ui::WindowStateStore store(state_file());
        for (const auto& k : ui::WINDOW_KEYS)
            store.store(std::string(k.key), {{"state", "normal"},
                                             {"geometry", fmt::format("{}x{}+40+30", k.default_width, k.default_height)}});
        ui::set_available_area(LAPTOP);
        // The program's own look, whose paddings make the fields taller.
        font_ = QApplication::font();
        palette_ = QApplication::palette();
        style_ = QApplication::style()->name();
        styles::apply_theme(nullptr);
    }
    // Screen area, style sheet, font, palette and style belong to the whole program, so they are
    // put back for the tests that follow. The base class is torn down last, mirroring SetUp.
    void TearDown() override {
        ui::set_available_area(std::nullopt);
        qApp->setStyleSheet(QString());
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
        QApplication::setStyle(style_);
        PageTest::TearDown();
    }

    QFont font_;
    QPalette palette_;
    QString style_;

    // The window holds on the screen: its sizes fit, its content can shrink into it (it scrolls
    // inside), every button outside a scrolled body lies within the window and none in a body is
    // cut at its side.
    void expect_fits(QWidget* window, const char* name) {
        window->show();
        QTest::qWait(50);  // the layouts and the bodies' scroll bars settle
        // What is left for the content once the window's frame is taken off: 1350 x 680 for this
        // 1366 x 728 area.
        const QSize usable = ui::usable_client_size(LAPTOP);
        EXPECT_LE(window->minimumWidth(), usable.width()) << name;
        EXPECT_LE(window->minimumHeight(), usable.height()) << name;
        EXPECT_LE(window->width(), usable.width()) << name;
        EXPECT_LE(window->height(), usable.height()) << name;
        // A layout whose minimum is larger than the window would squeeze or cut its widgets even
        // though the window itself fits.
        EXPECT_LE(window->minimumSizeHint().width(), window->width()) << name;
        EXPECT_LE(window->minimumSizeHint().height(), window->height()) << name;
        int outside = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Visibility is asked relative to the window, which skips widgets hidden on purpose,
            // such as those on a page not in front. Buttons and labels are the widgets measured.
            if (!w->isVisibleTo(window) || (!qobject_cast<QPushButton*>(w) && !qobject_cast<QLabel*>(w))) continue;
            QScrollArea* body = nullptr;
            // Climbs from the widget to its nearest scroll area below the window. Finding none
            // means that the widget cannot be scrolled into view and must fit as it stands.
            for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(p)) {
                    body = area;
                    break;
                }
            if (!body) {
                // Labels outside a scrolled body are not measured; for buttons there the whole
                // rectangle must lie inside the window.
                if (!qobject_cast<QPushButton*>(w)) continue;
                ++outside;
                EXPECT_TRUE(window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
                    << name << ": " << w->objectName().toStdString() << " "
                    << qobject_cast<QPushButton*>(w)->text().toStdString();
            } else if (body->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                const QPoint at = w->mapTo(body->viewport(), QPoint(0, 0));
                EXPECT_LE(at.x() + w->width(), body->viewport()->width())
                    << name << ": cut at the side: " << w->objectName().toStdString();
            }
        }
        // Without this a window with its buttons inside the scrolled body, or with none at all,
        // would pass without a button having been held to the window's edges.
        EXPECT_GT(outside, 0) << name << ": its buttons stay in view";
        window->close();
    }

    // The window type must be named at the call, as it cannot be deduced from a lambda. The window
    // is made here, after SetUp has prepared the screen and the stored states, and is deleted once
    // measured.
    template <class T>
    void check(const char* name, std::function<T*()> make) {
        std::unique_ptr<T> window(make());
        expect_fits(window.get(), name);
    }
};

TEST_F(SmallScreenTest, EveryWindowFitsALaptopScreenWithItsButtonsInView) {
    AppContext& c = *context_;
    // Names as long as a breeder's, which widen the pair's list.
    const std::int64_t long_pair = data().pair(data().bird("PT-2025-012", "M", "Rubi Dourado do Norte"),
                                        data().bird("PT-2025-013", "F", "Jade Esmeralda do Sul"));
    // Copied out of the service's result, because the pair record and the clutch editor below both
    // start from it.
    const Pair p = *c.pair_service->get_pair(long_pair);
    const std::int64_t clutch_id = data().clutch(long_pair, {TestData::egg("2026-03-01", "2026-03-19", "PT-9", "Nasceu")});
    // The form is measured for its size, so the same birds serve for both of its lists.
    const auto males = c.bird_service->list_birds("");

    check<modules::BirdFormDialog>("bird form", [&] {
        return new modules::BirdFormDialog(nullptr, "Editar ave", {}, dir_.paths().photo_dir(), QStringList{});
    });
    check<modules::BirdDetailsDialog>("bird record",
                                      [&] { return new modules::BirdDetailsDialog(nullptr, c, male_, nullptr); });
    check<modules::GenealogyDialog>("pedigree", [&] { return new modules::GenealogyDialog(nullptr, c, male_); });
    check<modules::BirdHealthHistoryDialog>(
        "health history", [&] { return new modules::BirdHealthHistoryDialog(nullptr, c, male_, "Rei [M-1]"); });
    check<modules::PairFormDialog>("pair form",
                                   [&] { return new modules::PairFormDialog(nullptr, "Novo casal", males, males); });
    check<modules::PairTerminateDialog>(
        "pair termination", [&] { return new modules::PairTerminateDialog(nullptr, "Rei [M-1]", "[F-1]", "A1", "A2"); });
    check<modules::PairDetailsDialog>("pair record", [&] { return new modules::PairDetailsDialog(nullptr, c, p, nullptr); });
    check<modules::ClutchFormDialog>("clutch editor", [&] {
        return new modules::ClutchFormDialog(nullptr, "Editar Postura", {p},
                                             modules::editor_initial_for(*c.clutch_service->get_clutch(clutch_id)),
                                             *c.clutch_service);
    });
    {
        // The pair's list opens wide enough for whole names, and the box names its pair whole.
        modules::ClutchFormDialog editor(nullptr, "Editar Postura", {p},
                                         modules::editor_initial_for(*c.clutch_service->get_clutch(clutch_id)),
                                         *c.clutch_service);
        auto* pairs = editor.findChild<QComboBox*>(QStringLiteral("pair_combo"));
        // The popup list must be at least as wide as the first entry's text in the box's own font,
        // or the long names made above would be cut short.
        EXPECT_GE(pairs->view()->minimumWidth(), pairs->fontMetrics().horizontalAdvance(pairs->itemText(0)));
        EXPECT_EQ(pairs->toolTip(), pairs->itemText(0));
    }
    check<modules::FinanceEntryDialog>("finance entry",
                                       [&] { return new modules::FinanceEntryDialog(nullptr, "Novo movimento", {}); });
    // The two modes are opened as separate windows, and the mode doubles as the name printed with
    // a failure.
    for (const char* mode : {"individual", "general"})
        check<modules::TreatmentDialog>(mode, [&] {
            modules::TreatmentDialogOptions o;
            o.mode = mode;
            return new modules::TreatmentDialog(nullptr, c, o);
        });
    check<modules::ProductListDialog>("product list", [&] { return new modules::ProductListDialog(nullptr, c); });
    check<modules::ProductDialog>("product", [&] { return new modules::ProductDialog(nullptr, c, std::nullopt); });
    check<ui::GlobalSearchDialog>("search",
                                  [&] { return new ui::GlobalSearchDialog(nullptr, c, [](const ui::SearchResult&) {}); });
}

TEST_F(SmallScreenTest, TheMainWindowAndARememberedPlaceOffTheScreenComeBackOntoIt) {
    // Replaces the state SetUp stored for this window. At 900+500 a window of 1100 x 760 would
    // reach to 2000 x 1260, far past the 1366 x 728 area, so it must be moved as well as made
    // lower.
    ui::WindowStateStore(state_file()).store("bird_form_dialog", {{"state", "normal"}, {"geometry", "1100x760+900+500"}});
    modules::BirdFormDialog form(nullptr, "Editar ave", {}, dir_.paths().photo_dir(), QStringList{});
    QCoreApplication::processEvents();
    EXPECT_EQ(form.width(), 1100);  // what the screen allows stays as it was
    // The stored height of 760 exceeds the usable 680 and is cut to it, while the width of 1100 is
    // below 1350 and is kept.
    EXPECT_EQ(form.height(), ui::usable_client_size(LAPTOP).height());
    EXPECT_TRUE(LAPTOP.contains(form.frameGeometry())) << form.x() << "," << form.y();

    ui::MainWindow window(*context_, modules::default_page_catalog());
    QTest::qWait(100);
    settle();
    // A maximised window takes its size from the window system, so its height is compared just
    // when it is not maximised. The minimum height has to fit in both states.
    if (!window.isMaximized()) {
        EXPECT_LE(window.height(), ui::usable_client_size(LAPTOP).height());
    }
    EXPECT_LE(window.minimumHeight(), ui::usable_client_size(LAPTOP).height());
}

// Needs no window or screen, as the area is passed in. The usable size is the area less 16 in
// width and 48 in height, and width and height are then limited separately: 1360 x 880 on 1366 x
// 728 becomes 1350 x 680, and on 1920 x 1040 the wanted 1100 x 760 stays whole.
TEST(WindowFit, SizesGiveWayOnlyWhereTheScreenIsSmaller) {
    struct Case {
        QSize wanted;
        QRect available;
        QSize fitted;
    };
    const Case cases[] = {
        {{1220, 780}, {0, 0, 1366, 728}, {1220, 680}},
        {{1360, 880}, {0, 0, 1366, 728}, {1350, 680}},
        {{1100, 760}, {0, 0, 1920, 1040}, {1100, 760}},
        {{900, 620}, {0, 0, 800, 600}, {784, 552}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::fit_size(c.wanted, ui::usable_client_size(c.available)), c.fitted) << c.wanted.width();
}

}  // namespace
}  // namespace tavrelin::testing
