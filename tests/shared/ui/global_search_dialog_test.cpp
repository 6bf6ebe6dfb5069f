/*
 * Tests the search dialog over a small stock of birds, with one pair and one clutch, all made
 * afresh for each test. Typing, the filter and the clear button change the result list; Return
 * opens a result through a callback, which here notes its type and id. The tests read the list
 * both through the dialog's results and through the table and count label that the user sees.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <stdexcept>

#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/ui/global_search_dialog.h"
#include "shared/ui/record_table.h"
#include "support/ui/page_test.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using ui::GlobalSearchDialog;
using ui::SearchResult;

class GlobalSearchDialogTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        // The current species is set before the records are added, as the search shows records of
        // that species.
        data().current_species("Canários");
        rei_ = *data().bird(BirdSpec().ring("M-1").sex("M").name("Rei").status("Ativa")).id;
        // This bird gets no name, so titles built from the pair end in "Rei × " with nothing after
        // the sign.
        const std::int64_t female = *data().bird(BirdSpec().ring("F-1").sex("F").status("Ativa")).id;
        // The one sold bird: it matches the history filter and counts among all records, but is
        // not part of the pair.
        data().bird(BirdSpec().ring("V-1").sex("M").name("Vendido").status("Vendida").sold("10", "2026-02-01"));
        pair_ = data().pair(rei_, female);
        // The clutch hangs on the pair, which in turn needs both birds, so the records are made in
        // this order.
        clutch_ = data().clutch(pair_);
    }

    std::unique_ptr<GlobalSearchDialog> open(const QString& query) {
        // The frame is the Qt parent, yet the unique_ptr deletes the dialog at the end of the
        // test, before the frame goes, so it is deleted once.
        auto dialog = std::make_unique<GlobalSearchDialog>(
            frame_.get(), *context_, [this](const SearchResult& r) { opened_.push_back(r.type + ":" + std::to_string(r.id)); },
            query);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // Joins type and title, so one comparison covers what was found and in which order.
    static std::vector<std::string> shown(const GlobalSearchDialog& d) {
        std::vector<std::string> out;
        for (const auto& r : d.results()) out.push_back(r.type + ":" + r.title);
        return out;
    }
    static QString count(const GlobalSearchDialog& d) { return d.findChild<QLabel*>("search_count")->text(); }
    static QLineEdit* query(const GlobalSearchDialog& d) { return d.findChild<QLineEdit*>("search_query"); }

    std::int64_t rei_ = 0, pair_ = 0, clutch_ = 0;
    std::vector<std::string> opened_;
};

TEST_F(GlobalSearchDialogTest, SearchesAsTheUserTypesAndReturnOpensTheFirstResult) {
    auto dialog = open(QStringLiteral("  Rei "));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pesquisa global"));
    // The query handed to the constructor loses its outer blanks before it is shown.
    EXPECT_EQ(query(*dialog)->text(), QStringLiteral("Rei"));
    const std::string clutch_title = "Postura:Postura #" + std::to_string(clutch_) + " • Rei × ";
    // One name finds three records: the bird itself, then its pair and the clutch of that pair,
    // whose titles contain it.
    EXPECT_EQ(shown(*dialog), (std::vector<std::string>{"Ave:Rei", "Casal:Rei × ", clutch_title}));
    EXPECT_EQ(count(*dialog), QStringLiteral("3 resultado(s)"));
    EXPECT_EQ(ui::selected_row(dialog->findChild<QTableView*>("search_results")), 0);
    // The empty female name is shown as it is; empty cells as "—".
    auto* model = dialog->findChild<QTableView*>("search_results")->model();
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("— • — • Anilha: M-1"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Resultado"));

    // Typing runs the search again; no match leaves nothing selected and Return only searches.
    QTRY_VERIFY(query(*dialog)->hasFocus());
    QTest::keyClicks(query(*dialog), QStringLiteral("zz"));
    EXPECT_TRUE(shown(*dialog).empty());
    EXPECT_EQ(count(*dialog), QStringLiteral("0 resultado(s)"));
    QTest::keyClick(query(*dialog), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(opened_.empty());

    // "Limpar" empties the query and the filter: every record of the species, the sold bird too.
    auto* filter = dialog->findChild<QComboBox*>("search_filter");
    filter->setCurrentIndex(1);  // "ativos"
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // signal is sent by hand.
    Q_EMIT filter->activated(1);
    // The query still ends in "zz", so the changed filter finds nothing either.
    EXPECT_EQ(shown(*dialog), std::vector<std::string>{});
    QTest::mouseClick(dialog->findChild<QPushButton*>("btn_clear"), Qt::LeftButton);
    EXPECT_EQ(query(*dialog)->text(), QString());
    EXPECT_EQ(filter->currentText(), QStringLiteral("todos"));
    // Three birds, one pair and one clutch.
    EXPECT_EQ(count(*dialog), QStringLiteral("5 resultado(s)"));
    EXPECT_TRUE(query(*dialog)->hasFocus());

    QTest::keyClicks(query(*dialog), QStringLiteral("F-1"));
    ASSERT_FALSE(dialog->results().empty());
    // Copied before Return is pressed, so the comparison does not depend on a dialog that has
    // closed by then.
    const SearchResult first = dialog->results().front();
    QTest::keyClick(query(*dialog), Qt::Key_Return);
    EXPECT_EQ(opened_, std::vector<std::string>{first.type + ":" + std::to_string(first.id)});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(GlobalSearchDialogTest, TheFilterNarrowsTheRecordsAndAFailedOpenStillCloses) {
    auto dialog = open(QString());
    auto* filter = dialog->findChild<QComboBox*>("search_filter");
    filter->setCurrentIndex(2);  // "histórico"
    Q_EMIT filter->activated(2);
    // With an empty query the filter alone decides, and the sold bird is the only record it
    // leaves.
    EXPECT_EQ(shown(*dialog), std::vector<std::string>{"Ave:Vendido"});

    auto failing = std::make_unique<GlobalSearchDialog>(
        frame_.get(), *context_, [](const SearchResult&) { throw std::runtime_error("falhou"); }, QStringLiteral("Rei"));
    failing->show();
    // The callback's exception must reach the caller and not be swallowed, and the dialog must be
    // hidden all the same.
    EXPECT_THROW(failing->open_selected(), std::runtime_error);
    EXPECT_FALSE(failing->isVisible());
}

}  // namespace
}  // namespace tavrelin::testing
