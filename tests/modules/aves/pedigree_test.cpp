/*
 * Checks the family tree of a bird, from the data up to the window. Some tests store parents and
 * grandparents and compare the warnings drawn from the loaded tree; others open the dialog and
 * reach its boxes by mouse and keyboard. Positions are given in the coordinates of the drawing
 * area and mapped through the canvas's placement, so they hold at whatever size the window gets.
 * The tree is loaded from stored records, so links have to be saved before it is loaded or the
 * dialog is built.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "modules/aves/pedigree_model.h"
#include "modules/aves/pedigree_window.h"
#include "support/ui/page_test.h"

namespace tavrelin::testing {
namespace {

using modules::GenealogyDialog;
using modules::PedigreeSlot;

class PedigreeTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        add_two_species();
    }
    // Either parent may be nullopt, which leaves that side of the tree unknown.
    Bird child_of(const std::string& ring, const std::string& sex, Id father, Id mother) {
        BirdData d;
        d.father_bird_id = father;
        d.mother_bird_id = mother;
        return data().full_bird(ring, sex, d);
    }
    // Loads the tree again on each call, so a bird deleted in between is taken into account.
    QStringList warnings(std::int64_t id) {
        return modules::pedigree_warnings(modules::load_pedigree(*context_->bird_service, id));
    }
};

TEST_F(PedigreeTest, WarningsForRepeatsAndMissingLines) {
    const Bird alone = data().full_bird("PT-0", "M");
    // With neither parent known there is one warning only; the two lines are not reported as
    // incomplete on top of it.
    EXPECT_EQ(warnings(*alone.id), QStringList{"Faltam dados de pai e/ou mãe da ave atual."});
    const auto p = modules::load_pedigree(*context_->bird_service, *alone.id);
    for (auto s : {PedigreeSlot::Father, PedigreeSlot::Mother, PedigreeSlot::FathersFather,
                   PedigreeSlot::MothersMother})
        EXPECT_FALSE(p.at(s));

    // Father and mother share their father: he appears twice.
    const Bird grandfather = data().full_bird("PT-G", "M");
    const Bird father = child_of("PT-F", "M", grandfather.id, std::nullopt);
    const Bird mother = child_of("PT-M", "F", grandfather.id, std::nullopt);
    const Bird inbred = child_of("PT-1", "F", father.id, mother.id);
    // The repeated bird comes first, then the paternal and the maternal line. Both lines are
    // incomplete because each parent has the shared grandfather but no known mother.
    EXPECT_EQ(warnings(*inbred.id),
              (QStringList{QString("Consanguinidade possível: a ave #%1 aparece repetida na árvore (Sem nome ♂ [PT-G]).")
                               .arg(*grandfather.id),
                           "A linha paterna está incompleta.", "A linha materna está incompleta."}));

    // A father known with both parents and a mother with neither: only the maternal line.
    const Bird gm = data().full_bird("PT-GM", "F");
    const Bird full_father = child_of("PT-FF", "M", grandfather.id, gm.id);
    const Bird lone_mother = data().full_bird("PT-LM", "F");
    EXPECT_EQ(warnings(*child_of("PT-2", "M", full_father.id, lone_mother.id).id),
              QStringList{"A linha materna está incompleta."});

    // A father linked to a deleted bird is unknown.
    const Bird doomed = data().full_bird("PT-D", "M");
    // The link is saved while the father still exists, and he is deleted only afterwards.
    const Bird orphan = child_of("PT-3", "M", doomed.id, lone_mother.id);
    context_->bird_service->delete_bird(*doomed.id);
    const auto op = modules::load_pedigree(*context_->bird_service, *orphan.id);
    EXPECT_FALSE(op.at(PedigreeSlot::Father));
    // The unknown father brings the warning about missing parents and not the one about the
    // paternal line. The mother is known but has no parents of her own, so her line is reported as
    // well.
    EXPECT_EQ(warnings(*orphan.id), (QStringList{"Faltam dados de pai e/ou mãe da ave atual.",
                                                 "A linha materna está incompleta."}));
    EXPECT_EQ(modules::pedigree_label(*context_->bird_service->get_bird(*lone_mother.id)), "Sem nome ♀ [PT-LM]");
}

TEST_F(PedigreeTest, AClickOnAKnownBoxOpensThatBirdAndCloses) {
    const Bird father = data().full_bird("PT-F", "M");
    const Bird mother = data().full_bird("PT-M", "F");
    BirdData d;
    d.father_bird_id = father.id;
    d.mother_bird_id = mother.id;
    const Bird me = data().full_bird("PT-1", "U", d);

    std::vector<std::int64_t> opened;
    GenealogyDialog w(nullptr, *context_, *me.id, [&](std::int64_t id) { opened.push_back(id); });
    w.show();
    // The window has to be on screen before any point is mapped, since the placement depends on
    // the size of the canvas.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "Árvore genealógica");
    // An unknown sex is shown as a question mark.
    EXPECT_EQ(w.current_label()->text(), "Ave atual: Sem nome ? [PT-1]");
    // Both parents are known but neither has parents, so there is one warning for each line.
    ASSERT_EQ(w.warnings()->count(), 2);
    EXPECT_EQ(w.warnings()->item(0)->text(), "A linha paterna está incompleta.");

    // Points of the drawing area, where the canvas shows them.
    const auto at = [&](QPointF p) { return w.canvas()->placement().map(p).toPoint(); };
    const auto centre = [&](PedigreeSlot s) { return at(modules::pedigree_rect(s, w.canvas()->area()).center()); };
    // Neither click may open a bird or close the window: the first lands on the place of an
    // unknown grandparent, the second outside the boxes.
    QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, centre(PedigreeSlot::FathersFather));  // unknown
    QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, at({2, 2}));                          // no box
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(w.isVisible());
    // The box's edge counts, its texts included.
    const QRectF mother_box = modules::pedigree_rect(PedigreeSlot::Mother, w.canvas()->area());
    QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, at(mother_box.topLeft() + QPointF(4, 4)));
    EXPECT_EQ(opened, std::vector<std::int64_t>{*mother.id});
    EXPECT_FALSE(w.isVisible());
    // Choosing a bird closes the dialog as accepted, which sets it apart from a window that was
    // merely dismissed.
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST_F(PedigreeTest, TheKnownBoxesAreReachedByKeyboardReadAsTheirBirdAndOpenWithReturnOrSpace) {
    const Bird father = data().full_bird("PT-F", "M");
    const Bird mother = data().full_bird("PT-M", "F");
    BirdData d;
    d.father_bird_id = father.id;
    d.mother_bird_id = mother.id;
    const Bird me = data().full_bird("PT-1", "U", d);

    // Opening a bird closes the dialog, so each key gets a new dialog and an empty list.
    for (const Qt::Key open_key : {Qt::Key_Return, Qt::Key_Space}) {
        std::vector<std::int64_t> opened;
        GenealogyDialog w(nullptr, *context_, *me.id, [&](std::int64_t id) { opened.push_back(id); });
        w.show();
        w.activateWindow();
        // Keyboard focus only works in the active window, so the test stops here if the window
        // never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        auto* canvas = w.canvas();
        EXPECT_EQ(canvas->box(PedigreeSlot::FathersFather), nullptr) << "an unknown bird has no box to reach";
        auto* root = canvas->box(PedigreeSlot::Root);
        auto* dad = canvas->box(PedigreeSlot::Father);
        auto* mum = canvas->box(PedigreeSlot::Mother);
        // The boxes are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(root && dad && mum);

        // Each lies over its drawn box and is read as its bird.
        for (auto slot : {PedigreeSlot::Root, PedigreeSlot::Father, PedigreeSlot::Mother}) {
            const QRect drawn = canvas->placement().mapRect(modules::pedigree_rect(slot, canvas->area())).toRect();
            EXPECT_TRUE(canvas->box(slot)->geometry().contains(drawn)) << static_cast<int>(slot);
        }
        // The box presents itself to assistive tools as a button named with the bird's label.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(dad);
        EXPECT_EQ(read->text(QAccessible::Name), "Sem nome ♂ [PT-F]");
        EXPECT_EQ(read->role(), QAccessible::Button);

        // Tab goes from box to box; the arrows walk the boxes round.
        root->setFocus(Qt::TabFocusReason);
        // The boxes form a ring: root, father, mother and back to the root. Right and Down go
        // forward and Left goes back, so Left on the root wraps round to the mother.
        QTest::keyClick(root, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), dad);
        QTest::keyClick(dad, Qt::Key_Right);
        EXPECT_EQ(QApplication::focusWidget(), mum);
        QTest::keyClick(mum, Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), root);
        QTest::keyClick(root, Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), mum);
        // Moving the focus alone must not open a bird.
        EXPECT_TRUE(opened.empty());

        QTest::keyClick(mum, open_key);
        EXPECT_EQ(opened, std::vector<std::int64_t>{*mother.id});
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(PedigreeTest, ACompleteTreeHasNoWarningsAndTheBoxesSitWhereTheyShould) {
    const Bird me = data().full_bird("PT-1");
    GenealogyDialog w(nullptr, *context_, *me.id);
    EXPECT_EQ(w.canvas()->area(), QSizeF(900, 500));
    // The root box is 230 by 72 and centred on (450, 290), so its top left corner is at (335,
    // 254). The lookup two lines below goes the other way, from that centre back to the slot.
    EXPECT_EQ(modules::pedigree_rect(PedigreeSlot::Root, {900, 500}), QRectF(450 - 115, 290 - 36, 230, 72));
    EXPECT_EQ(modules::pedigree_rect(PedigreeSlot::FathersFather, {900, 500}).center(), QPointF(108, 90));
    EXPECT_EQ(modules::pedigree_slot_at({450, 290}, {900, 500}), PedigreeSlot::Root);
    // Without an open action a click only closes.
    w.click_slot(PedigreeSlot::Root);
    EXPECT_EQ(w.result(), QDialog::Accepted);

    const Bird f = data().full_bird("PT-F"), m = data().full_bird("PT-M"), ff = data().full_bird("PT-FF"), fm = data().full_bird("PT-FM"),
               mf = data().full_bird("PT-MF"), mm = data().full_bird("PT-MM");
    // Starts from the stored record so that the ring and the other fields survive; only the
    // parents change.
    const auto link = [&](const Bird& child, const Bird& father, const Bird& mother) {
        BirdData d = BirdData::from_bird(child);
        d.father_bird_id = father.id;
        d.mother_bird_id = mother.id;
        context_->bird_service->update_bird(*child.id, d);
    };
    link(f, ff, fm);
    link(m, mf, mm);
    link(me, f, m);
    // A second dialog is needed because the first was built before the links were saved.
    GenealogyDialog full(nullptr, *context_, *me.id);
    // The list is not left empty when all is well: it holds one line saying so, and a count of 1
    // does not by itself mean a warning.
    ASSERT_EQ(full.warnings()->count(), 1);
    EXPECT_EQ(full.warnings()->item(0)->text(), "Sem alertas de genealogia nesta árvore.");
}

}  // namespace
}  // namespace tavrelin::testing
