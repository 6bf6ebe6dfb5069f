/*
 * Builds the finances page and shows the rows and totals it is handed. The constructor lays out
 * header, filters, cards, quick read, tables and footnote, and creates the four models that the
 * tables display. Data comes in through the setters, which replace labels or model rows, while
 * clicks and choices go out through the callbacks in actions_. The callbacks start as no-ops and
 * are looked up when a click comes, so the page can be built before the controller sets them.
 * get_selected_item turns the selected row of the movements table back into a type and an id.
 */
#include "modules/orcamentos/expenses_view.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/money_text.h"
#include "shared/ui/record_table.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/table_layout.h"
#include "modules/bird_label.h"

namespace tavrelin::modules {

namespace {

using finance::BirdRow;
using finance::CategoryRow;
using finance::MonthRow;
using finance::Movement;

QString q(const std::string& s) { return QString::fromStdString(s); }
// Tests for "expense" alone, so another value, an empty one included, reads as Receita. The row
// colours and get_selected_item split the two kinds by the same test.
QString type_word(const std::string& entry_type) {
    return entry_type == "expense" ? QStringLiteral("Despesa") : QStringLiteral("Receita");
}

constexpr Qt::Alignment CENTRE = Qt::AlignCenter;
// Names the vertical centre as well, because Qt puts text at the top of its cell when an alignment
// gives a horizontal part alone. LEFT does the same.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment LEFT = Qt::AlignLeft | Qt::AlignVCenter;

QLabel* bold_label(const QString& text, int size, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(styles::theme_font(size, true));
    return l;
}

// The rows the table wants to show: its preferred height; it gives way to at most a third of that
// when the window is short, so the page never overlaps itself.
void size_for_rows(QTableView* table, int rows) {
    const int header = table->horizontalHeader()->sizeHint().height() + 4;
    // This sets a floor, in whole rows plus the header. With rows = 18 it is 18 / 3 = 6 rows, with
    // 16 it is 5 by integer division, and for rows below 6 the std::max holds it at 2.
    table->setMinimumHeight(styles::TABLE_ROW_HEIGHT * std::max(2, rows / 3) + header);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// `widths` are the columns' starting widths; the column `stretch` (or, with -1, every column)
// takes what the view has left.
template <class Row>
QTableView* add_table(QWidget* parent, ui::RecordTableModel<Row>* model, const QString& name, int rows,
                      const std::vector<int>& widths, int stretch = -1) {
    QTableView* table = ui::make_record_table(parent, model, name);
    ui::set_column_widths(table, widths, stretch);
    size_for_rows(table, rows);
    ui::bind_mousewheel(table);
    return table;
}

}  // namespace

ExpensesView::ExpensesView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("ExpensesView"));
    // The page scrolls as a whole where the window is too short for its tables, rather than
    // laying them over one another.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page_scroll = new QScrollArea(this);
    page_scroll->setObjectName(QStringLiteral("FinancePageScroll"));
    page_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size: in a tall window the tabs stretch to fill it, and
    // once the content's minimum height exceeds the viewport the page scrolls. Without this the
    // content would keep its own size and the stretch factors would have no spare room to share
    // out.
    page_scroll->setWidgetResizable(true);
    page_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(page_scroll);
    content->setObjectName(QStringLiteral("FinancePageContent"));
    content->setAutoFillBackground(false);
    page_scroll->setWidget(content);
    outer->addWidget(page_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout();
    auto* title = bold_label(QStringLiteral("Finanças / Finanças"), 18, content);
    title->setObjectName(QStringLiteral("PageTitle"));
    header->addWidget(title);
    header->addStretch(1);
    // The helper captures the locals content and header by reference, so it must not outlive the
    // constructor. The actions passed to it capture this instead, since they run later, on a
    // click.
    const auto add_button = [&](const QString& text, const char* name, std::function<void()> action,
                                const QString& kind) {
        QPushButton* b = ui::make_button(content, text, std::move(action), kind);
        b->setObjectName(QString::fromLatin1(name));
        header->addWidget(b);
    };
    // The lambda reads actions_ at the click, not here. Handing over actions_.new_entry itself
    // would copy the no-op that stands there during construction, and a later set_actions would
    // not reach the button.
    add_button(QStringLiteral("➕ Nova despesa"), "NewExpenseButton", [this] { actions_.new_entry("expense"); },
               QStringLiteral("primary"));
    add_button(QStringLiteral("➕ Nova receita"), "NewRevenueButton", [this] { actions_.new_entry("revenue"); },
               QStringLiteral("primary"));
    add_button(QStringLiteral("Editar"), "EditMovementButton", [this] { actions_.edit_entry(); },
               QStringLiteral("secondary"));
    add_button(QStringLiteral("🗑️ Remover"), "DeleteMovementButton", [this] { actions_.delete_entry(); },
               QStringLiteral("danger"));
    column->addLayout(header);

    // Filters.
    auto* filters = new QHBoxLayout();
    auto* year_label = new QLabel(QStringLiteral("Ano"), content);
    filters->addWidget(year_label);
    year_ = new QComboBox(content);
    ui::bind_label(year_label, year_);
    year_->setObjectName(QStringLiteral("FinanceYearBox"));
    year_->setMinimumContentsLength(6);
    filters->addWidget(year_);
    filters->addSpacing(12);
    auto* display_label = new QLabel(QStringLiteral("Mostrar"), content);
    filters->addWidget(display_label);
    display_ = new QComboBox(content);
    ui::bind_label(display_label, display_);
    display_->setObjectName(QStringLiteral("FinanceDisplayBox"));
    // display_choice maps these items by position, 0, 1 and 2, so a new or moved item needs the
    // same change there.
    display_->addItems({QStringLiteral("Todos"), QStringLiteral("Despesas"), QStringLiteral("Receitas")});
    filters->addWidget(display_);
    filters->addSpacing(12);
    QPushButton* refresh = ui::make_button(content, QStringLiteral("🔄 Atualizar"), [this] { actions_.refresh(); });
    refresh->setObjectName(QStringLiteral("FinanceRefreshButton"));
    filters->addWidget(refresh);
    filters->addStretch(1);
    column->addLayout(filters);
    // A filter that hides rows always says so, with its own way out.
    filter_notice_ = new QFrame(content);
    filter_notice_->setObjectName(QStringLiteral("FinanceFilterNotice"));
    filter_notice_->setAttribute(Qt::WA_StyledBackground, true);
    filter_notice_->setStyleSheet(
        QStringLiteral("QFrame#FinanceFilterNotice { background-color: #fff7ed; border: 1px solid #f0c48a; }"));
    auto* notice_row = new QHBoxLayout(filter_notice_);
    notice_row->setContentsMargins(10, 6, 10, 6);
    filter_text_ = new QLabel(filter_notice_);
    filter_text_->setObjectName(QStringLiteral("FinanceFilterText"));
    filter_text_->setFont(styles::theme_font(10, true));
    filter_text_->setStyleSheet(QStringLiteral("color: #9a3412; background-color: transparent;"));
    filter_text_->setWordWrap(true);
    notice_row->addWidget(filter_text_, 1);
    QPushButton* clear = ui::make_button(filter_notice_, QStringLiteral("✖ Limpar filtro"),
                                         [this] { actions_.clear_filter(); }, QStringLiteral("secondary"));
    clear->setObjectName(QStringLiteral("ClearFinanceFilterButton"));
    notice_row->addWidget(clear);
    filter_notice_->hide();
    column->addWidget(filter_notice_);

    // Qt emits activated for a user's pick, not for setCurrentText or clear, so filling the box in
    // set_years does not call the controller back. A picked year has its own action because it
    // also drops the overview's filter, while a display choice is a plain refresh.
    connect(year_, &QComboBox::activated, this, ui::guarded([this](int) { actions_.year_chosen(); }));
    connect(display_, &QComboBox::activated, this, ui::guarded([this](int) { actions_.refresh(); }));

    // Cards.
    auto* cards = new QHBoxLayout();
    // The keys tie each card to set_summary, which writes through cards_[key]. If a key were
    // renamed here but not there, operator[] would insert a null label and the setText on it would
    // crash.
    const std::vector<std::pair<const char*, QString>> card_specs{
        {"expenses", QStringLiteral("Despesas")},      {"revenues", QStringLiteral("Receitas")},
        {"balance", QStringLiteral("Saldo anual")},    {"items", QStringLiteral("Movimentos")},
        {"purchases", QStringLiteral("Compras aves")}, {"sales", QStringLiteral("Vendas aves")}};
    for (const auto& [key, text] : card_specs) {
        auto* box = new QGroupBox(text, content);
        box->setObjectName(QStringLiteral("FinanceCard_%1").arg(QLatin1String(key)));
        auto* box_layout = new QVBoxLayout(box);
        auto* value = bold_label(QStringLiteral("€0.00"), 13, box);
        value->setObjectName(QStringLiteral("FinanceCardValue_%1").arg(QLatin1String(key)));
        box_layout->addWidget(value);
        cards_[key] = value;
        cards->addWidget(box, 1);
    }
    column->addLayout(cards);

    // Quick read.
    auto* quick = new QGroupBox(QStringLiteral("Leitura rápida do ano"), content);
    quick->setObjectName(QStringLiteral("FinanceQuickRead"));
    auto* quick_grid = new QGridLayout(quick);
    const std::vector<std::pair<const char*, QString>> quick_specs{
        {"best_month", QStringLiteral("Melhor mês")},
        {"worst_month", QStringLiteral("Pior mês")},
        {"negative_months", QStringLiteral("Meses negativos")},
        {"active_months", QStringLiteral("Meses com movimento")},
        {"avg_balance", QStringLiteral("Saldo médio/mês")},
        {"current_month", QStringLiteral("Mês atual")}};
    int col = 0;
    for (const auto& [key, text] : quick_specs) {
        auto* t = new QLabel(text, quick);
        t->setStyleSheet(QStringLiteral("color: #555;"));
        // The dash stays until set_alerts brings a value under this key. A key absent from a later
        // quick read keeps the text it last showed.
        auto* v = bold_label(QStringLiteral("—"), 11, quick);
        v->setObjectName(QStringLiteral("FinanceQuick_%1").arg(QLatin1String(key)));
        quick_grid->addWidget(t, 0, col);
        quick_grid->addWidget(v, 1, col);
        quick_grid->setColumnStretch(col, 1);
        quick_[key] = v;
        ++col;
    }
    column->addWidget(quick);

    // Tables.
    movements_ = new ui::RecordTableModel<Movement>(
        {{QStringLiteral("Tipo"), [](const Movement& m) { return type_word(m.entry_type); }, CENTRE},
         {QStringLiteral("ID"), [](const Movement& m) { return QString::number(m.id); }, CENTRE},
         {QStringLiteral("Data"), [](const Movement& m) { return q(m.entry_date); }, CENTRE},
         {QStringLiteral("Categoria"), [](const Movement& m) { return q(m.category); }, LEFT},
         {QStringLiteral("Descrição"), [](const Movement& m) { return q(m.description); }, LEFT},
         {QStringLiteral("Valor"), [](const Movement& m) { return ui::money_euro_first(m.amount); }, RIGHT},
         {QStringLiteral("Ave ligada"),
          [](const Movement& m) {
              // A movement without a bird gets an empty cell, so bird_label is not asked to format
              // an empty name.
              if (m.bird_name.empty()) return QString();
              return bird_label(m.bird_name, m.bird_ring);
          },
          LEFT}},
        this);
    movements_->set_row_colours([](const Movement& m) {
        return ui::RowColours{QColor(m.entry_type == "expense" ? "#FDECEC" : "#EDF8EE"), std::nullopt};
    });
    categories_ = new ui::RecordTableModel<CategoryRow>(
        {{QStringLiteral("Tipo"), [](const CategoryRow& c) { return type_word(c.entry_type); }, CENTRE},
         {QStringLiteral("Categoria"), [](const CategoryRow& c) { return q(c.category); }, LEFT},
         {QStringLiteral("Mov."), [](const CategoryRow& c) { return QString::number(c.total_items); }, CENTRE},
         {QStringLiteral("Total"), [](const CategoryRow& c) { return ui::money_euro_first(c.total_amount); }, RIGHT}},
        this);
    months_ = new ui::RecordTableModel<MonthRow>(
        {{QStringLiteral("Mês"),
          [](const MonthRow& m) { return q(m.month_label.empty() ? m.month_key : m.month_label); }, CENTRE},
         {QStringLiteral("Despesas"), [](const MonthRow& m) { return ui::money_euro_first(m.expenses_total); }, RIGHT},
         {QStringLiteral("Receitas"), [](const MonthRow& m) { return ui::money_euro_first(m.revenues_total); }, RIGHT},
         {QStringLiteral("Saldo"), [](const MonthRow& m) { return ui::money_euro_first(m.balance); }, RIGHT}},
        this);
    // The last column adds both counts: a bird with 2 expense items and 1 revenue item shows 3. An
    // empty status becomes a dash rather than a blank cell.
    birds_ = new ui::RecordTableModel<BirdRow>(
        {{QStringLiteral("Ave"), [](const BirdRow& b) { return q(b.bird_label); }, LEFT},
         {QStringLiteral("Estado"), [](const BirdRow& b) { return b.status.empty() ? QStringLiteral("—") : q(b.status); },
          CENTRE},
         {QStringLiteral("Despesas"), [](const BirdRow& b) { return ui::money_euro_first(b.expenses_total); }, RIGHT},
         {QStringLiteral("Receitas"), [](const BirdRow& b) { return ui::money_euro_first(b.revenues_total); }, RIGHT},
         {QStringLiteral("Saldo"), [](const BirdRow& b) { return ui::money_euro_first(b.balance); }, RIGHT},
         {QStringLiteral("Mov."),
          [](const BirdRow& b) { return QString::number(b.expense_items + b.revenue_items); }, CENTRE}},
        this);

    auto* tabs = new QTabWidget(content);
    tabs->setObjectName(QStringLiteral("FinanceTabs"));
    // Each tab joins the window before it is filled: a filled tree moved under a styled parent
    // is restyled widget by widget.
    auto* split = new QSplitter(Qt::Horizontal);
    tabs->addTab(split, QStringLiteral("Resumo anual"));
    auto* left = new QWidget(split);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 6, 0);
    left_layout->addWidget(bold_label(QStringLiteral("Movimentos do ano"), 13, left));
    // This table is kept in a member, since get_selected_item needs its selection. The seven
    // widths follow the model's column order, and 4 is the zero-based index of the description,
    // which takes the spare width.
    movements_table_ = add_table(left, movements_, QStringLiteral("FinanceMovementsTable"), 18,
                                 {80, 55, 95, 130, 290, 95, 150}, 4);
    left_layout->addWidget(movements_table_, 1);
    auto* right = new QWidget(split);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(6, 0, 0, 0);
    right_layout->addWidget(bold_label(QStringLiteral("Resumo por categoria"), 13, right));
    // No stretch column is passed here or for the months, so the default -1 lets the columns share
    // the spare width. The layout factors 3 and 4 match the 9 and 12 rows asked for, whose floors
    // are 3 and 4 rows.
    right_layout->addWidget(add_table(right, categories_, QStringLiteral("FinanceCategoriesTable"), 9, {80, 135, 65, 90}), 3);
    right_layout->addWidget(bold_label(QStringLiteral("Resumo por mês"), 13, right));
    right_layout->addWidget(add_table(right, months_, QStringLiteral("FinanceMonthsTable"), 12, {90, 90, 90, 90}), 4);
    // The order matters: the stretch factors below go by index, 0 for the left pane and 1 for the
    // right. The pane with the wide movements table has the larger weight.
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 3);

    auto* bird_tab = new QWidget;
    tabs->addTab(bird_tab, QStringLiteral("Detalhe opcional por ave"));
    auto* bird_layout = new QVBoxLayout(bird_tab);
    bird_layout->addWidget(bold_label(QStringLiteral("Detalhe por ave"), 13, bird_tab));
    auto* note = new QLabel(QStringLiteral("Isto é opcional e serve mais para consulta pontual. O foco principal "
                                           "continua a ser o total anual."),
                            bird_tab);
    note->setStyleSheet(QStringLiteral("color: #777;"));
    bird_layout->addWidget(note);
    bird_layout->addWidget(
        add_table(bird_tab, birds_, QStringLiteral("FinanceBirdsTable"), 16, {430, 110, 110, 110, 110, 80}, 0), 1);
    // The tabs are the one item of the column with a stretch factor, so extra height goes to the
    // tables and not to the cards or the header.
    column->addWidget(tabs, 1);

    auto* footnote =
        new QLabel(QStringLiteral("Compras e vendas de aves podem ser geradas automaticamente pela ficha da ave."), content);
    footnote->setStyleSheet(QStringLiteral("color: #777;"));
    column->addWidget(footnote);
    // Runs last, when the widgets under content have been built and can be reached from it.
    ui::bind_mousewheel_recursive(page_scroll, content);
}

void ExpensesView::set_years(const std::vector<int>& years, int chosen) {
    // The refill passes through an empty list and Qt's own selection of the first item added, so
    // the box's signals are held back until the function returns.
    const QSignalBlocker block(year_);
    year_->clear();
    for (int y : years) year_->addItem(QString::number(y));
    // The box is not editable, so a chosen year missing from the list matches no item and the
    // first year stays selected. With years {2024, 2023} and chosen 2022 the box shows 2024. An
    // empty list leaves it blank.
    year_->setCurrentText(QString::number(chosen));
}

QString ExpensesView::year_text() const { return year_->currentText(); }

void ExpensesView::set_filter_notice(const QString& text) {
    filter_text_->setText(text);
    filter_notice_->setVisible(!text.isEmpty());
}

// isHidden asks whether the notice itself was hidden, whereas isVisible would also be false while
// the page is off screen. The text of an active filter is therefore returned even when the page is
// not showing.
QString ExpensesView::filter_notice() const { return filter_notice_->isHidden() ? QString() : filter_text_->text(); }

void ExpensesView::set_year_text(const QString& year) {
    const QSignalBlocker block(year_);
    // The box can show just the texts on its list, so an unknown year is appended first. It lands
    // at the end, unsorted, and stays until the next set_years rebuilds the list.
    if (year_->findText(year) < 0) year_->addItem(year);
    year_->setCurrentText(year);
}

finance::Display ExpensesView::display_choice() const {
    switch (display_->currentIndex()) {
        case 1: return finance::Display::Expenses;
        case 2: return finance::Display::Revenues;
        // Item 0 and an index of -1, which Qt gives when nothing is selected, both mean no
        // restriction.
        default: return finance::Display::All;
    }
}

void ExpensesView::set_summary(double expenses_total, double revenues_total, double balance, std::int64_t total_items,
                               double purchases_total, double sales_total) {
    cards_["expenses"]->setText(ui::money_euro_first(expenses_total));
    cards_["revenues"]->setText(ui::money_euro_first(revenues_total));
    cards_["balance"]->setText(ui::money_euro_first(balance));
    cards_["items"]->setText(QString::number(total_items));
    cards_["purchases"]->setText(ui::money_euro_first(purchases_total));
    cards_["sales"]->setText(ui::money_euro_first(sales_total));
}

void ExpensesView::set_alerts(const finance::QuickRead& quick_read) {
    // find skips a key that has no label on the page, where operator[] would add a null entry to
    // quick_.
    for (const auto& [key, value] : quick_read)
        if (auto it = quick_.find(key); it != quick_.end()) it->second->setText(q(value));
}

// This setter and the three below each fill one model alone, so a caller has to set all four to
// keep the tables on the same year and filter.
void ExpensesView::set_movements(std::vector<Movement> rows) { movements_->set_rows(std::move(rows)); }
void ExpensesView::set_categories(std::vector<CategoryRow> rows) { categories_->set_rows(std::move(rows)); }
void ExpensesView::set_months(std::vector<MonthRow> rows) { months_->set_rows(std::move(rows)); }
void ExpensesView::set_bird_analysis(std::vector<BirdRow> rows) { birds_->set_rows(std::move(rows)); }

std::optional<ExpensesView::SelectedItem> ExpensesView::get_selected_item() const {
    const int row = ui::selected_row(movements_table_);
    // Covers both no selection, a negative row, and an index past the rows the model now holds,
    // before the row is read.
    if (row < 0 || row >= movements_->size()) return std::nullopt;
    const Movement& m = movements_->row(row);
    // The id travels with its type, which tells whether it names an expense or a revenue. The type
    // is reduced to exactly those two words.
    return SelectedItem{m.entry_type == "expense" ? "expense" : "revenue", m.id};
}

}  // namespace tavrelin::modules
