/*
 * Defines how a listed bird becomes a table row: a text and an alignment for each column, and
 * colours for the whole row. The page makes one model and one table per list with these two
 * functions, creating the model first because the table is built on it.
 */
#include "modules/aves/birds_table_model.h"

#include <QHeaderView>
#include <QTableView>
#include <array>

#include "assets/styles/theme.h"
#include "modules/aves/text_table.h"
#include "shared/ui/record_table.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

namespace {

// Matched by position with the columns listed below, so adding or moving a column means the same
// change here: the fourth width, 170, belongs to "Mutação".
constexpr std::array<int, 10> WIDTHS{60, 115, 130, 170, 70, 105, 90, 110, 95, 230};

// Reads the bytes as UTF-8, which accented text needs.
QString t(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

BirdsTableModel* make_birds_table_model(QObject* parent) {
    const auto centre = Qt::AlignCenter;
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    using Row = BirdListRow;
    // The ID column alone has a fourth entry, the id as a number; compared as text, "10" would
    // come before "9".
    auto* model = new BirdsTableModel(
        {
            {QStringLiteral("ID"), [](const Row& r) { return QString::number(r.id); }, centre,
             [](const Row& r) { return QVariant::fromValue<qlonglong>(r.id); }},
            {QStringLiteral("Anilha"), [](const Row& r) { return t(r.ring_number); }, left},
            {QStringLiteral("Espécie"), [](const Row& r) { return t(r.species); }, left},
            {QStringLiteral("Mutação"), [](const Row& r) { return t(r.mutation_visual); }, left},
            {QStringLiteral("Sexo"), [](const Row& r) { return sex_label(r.sex); }, centre},
            {QStringLiteral("Nascimento"), [](const Row& r) { return t(r.birth_date); }, centre},
            {QStringLiteral("Gaiola"), [](const Row& r) { return t(r.cage_no); }, centre},
            {QStringLiteral("Origem"), [](const Row& r) { return t(r.origin); }, left},
            {QStringLiteral("Estado"), [](const Row& r) { return t(r.status); }, centre},
            {QStringLiteral("Indicadores"), [](const Row& r) { return bird_indicators(r); }, left},
        },
        parent);
    // Only the background depends on the bird's tag; the text colour is the same for every row.
    model->set_row_colours([](const Row& r) {
        return ui::RowColours{bird_row_background(bird_row_tag(r)), QColor(0x2f, 0x24, 0x15)};
    });
    return model;
}

// The minimum height is the header, six rows and 4 more: a header of 28 and rows of 30 would give
// 28 + 180 + 4 = 212.
QTableView* make_birds_table(QWidget* parent, BirdsTableModel* model, const QString& name) {
    QTableView* table = ui::make_record_table(parent, model, name);
    set_column_widths(table, {WIDTHS.begin(), WIDTHS.end()});
    // Always shown, so the width left for the columns does not jump when the number of rows
    // crosses the visible height.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // It takes the page's spare height; at least a few rows on a small window.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() + styles::TABLE_ROW_HEIGHT * 6 + 4);
    ui::bind_mousewheel(table);
    return table;
}

}  // namespace tavrelin::modules
