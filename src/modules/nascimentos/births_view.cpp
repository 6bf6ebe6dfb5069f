/*
 * Builds the clutch page's widgets and shows the rows it is given, without reading or changing any
 * clutch itself. Clicks, double clicks and search edits call the matching entry of actions_, which
 * the controller fills after construction. Rows come back through set_rows() into two models, one
 * per tab. The selected tab decides which table and model the selection and the row count refer
 * to, so code that wants a certain clutch has to switch tabs before it asks for the current table.
 */
#include "modules/nascimentos/births_view.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "shared/text/text.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/record_table.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/table_layout.h"
#include "modules/bird_label.h"

namespace tavrelin::modules {

namespace {

// Takes the length from the view, so the text need not end in a null character.
QString q(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); }

// The columns of both tabs, in display order. COLUMN_WIDTHS is matched to them by position, so a
// column added or moved here needs the same change there. The number helper is captured by copy
// because the functions outlive this call.
std::vector<BirthsView::ClutchTableModel::Column> clutch_columns() {
    const auto centre = Qt::AlignCenter;
    const auto number = [](int n) { return QString::number(n); };
    return {
        {QStringLiteral("ID"), [](const ClutchRow& r) { return r.clutch.id ? QString::number(*r.clutch.id) : QString(); },
         centre, [](const ClutchRow& r) { return QVariant::fromValue<qlonglong>(r.clutch.id.value_or(0)); }},
        {QStringLiteral("Casal"), [](const ClutchRow& r) { return clutch_row_pair_text(r.clutch); },
         Qt::AlignLeft | Qt::AlignVCenter, {}},
        {QStringLiteral("Registo"), [](const ClutchRow& r) { return q(r.clutch.text(r.clutch.reg_number)); },
         centre, {}},
        {QStringLiteral("Viveiro"), [](const ClutchRow& r) { return q(r.clutch.text(r.clutch.viveiro_no)); },
         centre, {}},
        {QStringLiteral("Data postura"), [](const ClutchRow& r) { return q(r.clutch.text(r.clutch.lay_date)); },
         centre, {}},
        {QStringLiteral("Nº ovos"), [=](const ClutchRow& r) { return number(r.metrics.eggs_total); }, centre, {}},
        {QStringLiteral("Nascidos"), [=](const ClutchRow& r) { return number(r.metrics.born_total); }, centre, {}},
        {QStringLiteral("Próx. eclosão"),
         [](const ClutchRow& r) {
             // The date decides whether there is anything to show, but the text shown is the hint.
             // An empty date gives a dash even if a hint is set.
             return r.metrics.next_hatch_date.empty() ? QStringLiteral("—")
                                                      : QString::fromStdString(r.metrics.hatch_hint);
         },
         centre, {}},
        {QStringLiteral("Por criar"),
         [=](const ClutchRow& r) { return number(static_cast<int>(r.metrics.pending_creation.size())); }, centre, {}},
        {QStringLiteral("Alertas"),
         [](const ClutchRow& r) {
             return r.metrics.alert_badges.empty() ? QStringLiteral("—") : QString::fromStdString(r.metrics.alert_badges);
         },
         centre, {}},
        {QStringLiteral("Estado"), [](const ClutchRow& r) { return QString::fromStdString(r.metrics.status); }, centre, {}},
    };
}

// One width for each of the eleven columns above, in the same order.
const int COLUMN_WIDTHS[] = {60, 220, 90, 90, 100, 70, 70, 135, 75, 220, 100};

}  // namespace

QString clutch_row_pair_text(const ClutchListRow& clutch) {
    return bird_label(clutch.text(clutch.male_name), clutch.text(clutch.male_ring)) + QStringLiteral(" × ") +
           bird_label(clutch.text(clutch.female_name), clutch.text(clutch.female_ring));
}

// A tag outside the five known ones gets a neutral grey, so a row is never left without a
// background.
QString clutch_tag_colour(const std::string& tag) {
    if (tag == clutch_analysis::TAG_PENDING_CREATION) return QStringLiteral("#fff1cf");
    if (tag == clutch_analysis::TAG_OVERDUE) return QStringLiteral("#ffd9d9");
    if (tag == clutch_analysis::TAG_HATCHING_SOON) return QStringLiteral("#fff6cc");
    if (tag == clutch_analysis::TAG_ACTIVE) return QStringLiteral("#eef7ea");
    if (tag == clutch_analysis::TAG_CLOSED) return QStringLiteral("#edf2ff");
    return QStringLiteral("#f4f4f4");
}

// Builds the page from top to bottom: title, intro, search and filter buttons, info lines, tabs,
// action buttons. The callbacks look actions_ up when they fire rather than copying it, which is
// why the controller can set it after this has run; until then the empty defaults do nothing.
BirthsView::BirthsView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("BirthsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("🥚 Posturas / Filhos"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    title->setFont(styles::theme_font(18, true));
    header->addWidget(title);
    header->addStretch(1);
    auto* add = ui::make_button(this, QStringLiteral("➕ Nova Postura"), [this] { actions_.new_clutch(); },
                                QStringLiteral("primary"));
    add->setObjectName(QStringLiteral("btn_new_clutch"));
    header->addWidget(add);
    column->addLayout(header);

    auto* intro = new QLabel(
        QStringLiteral("Aqui registas os filhos reais do casal: ovos, datas, anilha, sexo e estado."), this);
    intro->setWordWrap(true);
    intro->setMaximumWidth(900);
    column->addWidget(intro);

    auto* filters = new QHBoxLayout;
    auto* search_label = new QLabel(QStringLiteral("Pesquisar"), this);
    filters->addWidget(search_label);
    search_ = new QLineEdit(this);
    ui::bind_label(search_label, search_);
    search_->setObjectName(QStringLiteral("search_entry"));
    // Room for 36 digits in the field's own font plus 12 pixels, so the width follows the font
    // size.
    search_->setFixedWidth(QFontMetrics(search_->font()).horizontalAdvance(QLatin1Char('0')) * 36 + 12);
    // textChanged fires on every edit, so each typed letter asks for a new search.
    connect(search_, &QLineEdit::textChanged, this, [this] { actions_.search_changed(); });
    filters->addWidget(search_);
    auto* refresh = ui::make_button(this, QStringLiteral("🔄 Atualizar"), [this] { actions_.refresh(); });
    refresh->setObjectName(QStringLiteral("btn_refresh"));
    filters->addWidget(refresh);
    auto* clear = ui::make_button(this, QStringLiteral("🧹 Limpar filtro casal"), [this] { actions_.clear_pair_filter(); });
    clear->setObjectName(QStringLiteral("btn_clear_pair_filter"));
    filters->addWidget(clear);
    filters->addStretch(1);
    column->addLayout(filters);

    filter_info_ = new QLabel(this);
    filter_info_->setObjectName(QStringLiteral("filter_info"));
    legend_ = new QLabel(this);
    legend_->setObjectName(QStringLiteral("legend_info"));
    legend_->setStyleSheet(QStringLiteral("color: #555;"));
    column->addWidget(filter_info_);
    column->addWidget(legend_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("clutch_tabs"));
    // The tab font stays this page's own.
    tabs_->tabBar()->setFont(styles::theme_font(12, true));
    // Builds one tab and stores its model and table in the members passed by reference. Both tabs
    // share columns, widths and colours, so a change here reaches both.
    const auto make_tab = [&](ClutchTableModel*& model, QTableView*& table, const QString& name, const QString& label) {
        model = new ClutchTableModel(clutch_columns(), this);
        model->set_row_colours([](const ClutchRow& r) {
            // Only the background is set; the text colour stays the table's own.
            return ui::RowColours{QColor(clutch_tag_colour(r.metrics.visual_tag)), std::nullopt};
        });
        table = ui::make_record_table(tabs_, model, name);
        // The pair's names take the room a wide window gives.
        ui::set_column_widths(table, std::vector<int>(std::begin(COLUMN_WIDTHS), std::end(COLUMN_WIDTHS)), 1);
        table->setMinimumHeight(styles::TABLE_ROW_HEIGHT * 8);
        ui::bind_mousewheel(table);
        // The double click passes no id: the controller asks for the selected row, as it does for
        // the edit button.
        connect(table, &QTableView::doubleClicked, this, [this] { actions_.edit_clutch(); });
        tabs_->addTab(table, label);
    };
    // The order of these two calls fixes the tab indexes, 0 for open clutches and 1 for history,
    // which current_tab_key() and the select methods rely on.
    make_tab(active_model_, active_table_, QStringLiteral("active_clutches_table"), QStringLiteral("Posturas ativas"));
    make_tab(history_model_, history_table_, QStringLiteral("history_clutches_table"), QStringLiteral("Histórico"));
    column->addWidget(tabs_, 1);

    auto* actions = new QHBoxLayout;
    // Takes a pointer to a member of Actions, not the function itself, so the button runs whatever
    // that member holds at the time of the click.
    const auto action = [&](const QString& text, const char* name, std::function<void()> Actions::*callback) {
        auto* b = ui::make_button(this, text, [this, callback] { (actions_.*callback)(); });
        b->setObjectName(QString::fromLatin1(name));
        actions->addWidget(b);
    };
    action(QStringLiteral("📄 Abrir/Editar"), "btn_edit_clutch", &Actions::edit_clutch);
    action(QStringLiteral("🐣 Filhos independentes"), "btn_create_birds", &Actions::create_birds);
    action(QStringLiteral("📦 Fechar postura"), "btn_close_clutch", &Actions::close_clutch);
    action(QStringLiteral("🗑️ Remover"), "btn_delete_clutch", &Actions::delete_clutch);
    actions->addStretch(1);
    column->addLayout(actions);
}

// Replaces the contents of both tabs together, so a clutch that was closed leaves one and appears
// in the other in the same step.
void BirthsView::set_rows(std::vector<ClutchRow> active, std::vector<ClutchRow> history) {
    active_model_->set_rows(std::move(active));
    history_model_->set_rows(std::move(history));
}

std::string BirthsView::current_tab_key() const { return tabs_ && tabs_->currentIndex() == 1 ? "history" : "active"; }
void BirthsView::select_active_tab() { tabs_->setCurrentIndex(0); }
void BirthsView::select_history_tab() { tabs_->setCurrentIndex(1); }

QTableView* BirthsView::current_table() const { return current_tab_key() == "history" ? history_table_ : active_table_; }

// Reads the row number from the visible table and looks it up in the model of the same tab; taking
// the two from different tabs would return another clutch's id. Gives nothing when no row is
// selected.
std::optional<std::int64_t> BirthsView::get_selected_id() const {
    const int row = ui::selected_row(current_table());
    if (row < 0) return std::nullopt;
    const ClutchTableModel& model = current_tab_key() == "history" ? *history_model_ : *active_model_;
    return model.row(row).clutch.id;
}

// Shows one clutch and leaves it selected for the action buttons. The tab is switched first
// because current_table() follows it. The caller has to say which tab holds the clutch, as the
// other one is not searched.
void BirthsView::focus_clutch(std::int64_t clutch_id, bool history) {
    if (history) select_history_tab();
    else select_active_tab();
    QTableView* table = current_table();
    // Cleared before the search, so that an id that is not listed leaves nothing selected.
    // Otherwise the earlier row would stay selected and the next action would apply to it.
    table->clearSelection();
    const ClutchTableModel& model = history ? *history_model_ : *active_model_;
    // The id of a row is optional, and a row without one never equals a given id.
    const int row = model.find([&](const ClutchRow& r) { return r.clutch.id == clutch_id; });
    if (row < 0) return;
    table->selectRow(row);
    table->setFocus(Qt::OtherFocusReason);
    table->scrollTo(model.index(row, 0));
}

void BirthsView::set_filter_info(const QString& text) { filter_info_->setText(text); }
void BirthsView::set_legend_info(const QString& text) { legend_->setText(text); }
QString BirthsView::search_text() const { return search_->text(); }
// Counts the rows after filtering, since the models hold only what set_rows() was given.
int BirthsView::rows_in_current_tab() const {
    return current_tab_key() == "history" ? history_model_->size() : active_model_->size();
}

}  // namespace tavrelin::modules
