/*
 * Tests the generic table model and the view built on it with a three-field record. make_model()
 * describes two columns and a colour rule; the first test then sorts, looks up, replaces and
 * removes rows while watching the model's signals, and the second reads the selection through
 * selected_row().
 */
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

#include "shared/ui/record_table.h"
#include "shared/ui/record_table_model.h"

namespace tavrelin::ui {
namespace {

struct Item {
    int id;
    QString name;
    int age;
};

// The caller owns the model. "Idade" has a sort key besides its text, so ages compare as numbers,
// while "Nome" has none. Rows with an age above 5 are coloured, and the empty RowColours gives no
// background value.
RecordTableModel<Item>* make_model() {
    auto* m = new RecordTableModel<Item>({
        {"Nome", [](const Item& i) { return i.name; }},
        {"Idade", [](const Item& i) { return QString::number(i.age); }, Qt::AlignRight,
         [](const Item& i) { return QVariant(i.age); }},
    });
    m->set_row_colours([](const Item& i) {
        return i.age > 5 ? RowColours{QColor("#fee2e2"), QColor("#991b1b")} : RowColours{};
    });
    return m;
}

TEST(RecordTableModel, ShowsColoursSortsByKeyAndChangesSingleRows) {
    std::unique_ptr<RecordTableModel<Item>> m(make_model());
    m->set_rows({{1, "Sol", 10}, {2, "Lua", 2}, {3, "Mel", 7}});
    EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString(), "Sol");
    EXPECT_EQ(m->data(m->index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor("#fee2e2"));
    EXPECT_FALSE(m->data(m->index(1, 0), Qt::BackgroundRole).isValid());

    // Numbers sort as numbers ("10" after "7"), the records move with their rows.
    m->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(m->row(0).id, 2);
    EXPECT_EQ(m->row(2).id, 1);

    // The spies start after the sort, so the signals counted below come from the single-row
    // changes alone.
    QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(m.get(), &QAbstractItemModel::modelReset);
    const int at = m->find([](const Item& i) { return i.id == 3; });
    ASSERT_EQ(at, 1);
    // The row keeps its place although its new age, 1, would now sort first. That is why removing
    // row 0 next takes away Lua (id 2) and not Mel. The replacement gives one dataChanged and
    // neither step resets the model, which would cost a view its selection.
    m->replace_row(at, {3, "Mel", 1});
    m->remove_row(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->find([](const Item& i) { return i.id == 2; }), -1);
}

TEST(RecordTable, SelectedRowFollowsTheSelection) {
    std::unique_ptr<RecordTableModel<Item>> m(make_model());
    m->set_rows({{1, "Sol", 10}, {2, "Lua", 2}});
    QTableView* table = make_record_table(nullptr, m.get(), "birds_table");
    EXPECT_EQ(selected_row(table), -1);
    table->selectRow(1);
    EXPECT_EQ(selected_row(table), 1);
    EXPECT_EQ(table->objectName(), "birds_table");
    // The table has no parent, so the test deletes it, and does so while the model it shows still
    // exists.
    delete table;
}

}  // namespace
}  // namespace tavrelin::ui
