/*
 * Builds the pairs page and keeps its buttons in step with the selected row. Clicks, search edits
 * and double clicks go to the callbacks in `actions_`, which are empty defaults until
 * `set_actions` replaces them, so the page itself changes no data. Rows come in through
 * `set_rows`, go to the table model and are read back by the selected row's index. A change of
 * rows, selection or callbacks ends in `update_action_states`, which alone enables the clutch,
 * terminate and reactivate buttons.
 */
#include "modules/casais/pairs_view.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "shared/text/text.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/record_table.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/table_layout.h"
#include "modules/bird_label.h"

namespace tavrelin::modules {

namespace {

QString q(const Text& t) { return t ? QString::fromStdString(*t) : QString(); }

QString bird_cell(const Text& name, const Text& ring) { return bird_label(name, ring, RingMark::Round); }

// Absent and empty text both show as a dash; text made only of spaces is shown as it is.
QString or_dash(const Text& t) { return t && !t->empty() ? q(t) : QStringLiteral("-"); }

// The order here is the order on screen, and `COLUMN_WIDTHS` must follow it entry for entry. Only
// the ID column fills the fourth member, which gives the id as a number: compared as text, "10"
// would come before "9". A pair without an id gives 0 there and a blank cell.
std::vector<PairTableModel::Column> pair_columns() {
    const auto centre = Qt::AlignCenter;
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    return {
        {QStringLiteral("ID"), [](const Pair& p) { return p.id ? QString::number(*p.id) : QString(); }, centre,
         [](const Pair& p) { return QVariant::fromValue<qlonglong>(p.id.value_or(0)); }},
        {QStringLiteral("Macho"), [](const Pair& p) { return bird_cell(p.male_name, p.male_ring); }, left, {}},
        {QStringLiteral("Fêmea"), [](const Pair& p) { return bird_cell(p.female_name, p.female_ring); }, left, {}},
        {QStringLiteral("Gaiola"), [](const Pair& p) { return or_dash(p.cage_no); }, centre, {}},
        {QStringLiteral("Início"), [](const Pair& p) { return or_dash(p.start_date); }, centre, {}},
        {QStringLiteral("Fim"), [](const Pair& p) { return or_dash(p.end_date); }, centre, {}},
        {QStringLiteral("Estado"), [](const Pair& p) { return PairTableModel::state_text(p); }, centre, {}},
        {QStringLiteral("Notas"), [](const Pair& p) { return q(p.notes); }, left, {}},
    };
}

// One width for each of the eight columns. The constructor also passes the last index, 8 - 1 = 7,
// which is the notes column.
const int COLUMN_WIDTHS[] = {60, 240, 240, 90, 100, 100, 80, 300};

}  // namespace

PairTableModel::PairTableModel(QObject* parent) : RecordTableModel<Pair>(pair_columns(), parent) {}

// A missing `is_active` counts as 0 and so as history; a non-zero value is active.
// `update_action_states` compares this text with "ativo", so rewording it here alone would make
// the buttons treat active pairs as history.
QString PairTableModel::state_text(const Pair& pair) {
    return pair.is_active.value_or(0) ? QStringLiteral("Ativo") : QStringLiteral("Histórico");
}

PairsView::PairsView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("PairsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);

    // The button keeps a pointer to the member of `Actions`, not a copy of the function, and looks
    // it up at click time. Buttons built here, before `set_actions` runs, therefore still call the
    // callbacks set later.
    const auto button = [this](QBoxLayout* row, const QString& text, const char* name,
                               std::function<void()> Actions::*action, const QString& kind = QStringLiteral("secondary")) {
        auto* b = ui::make_button(this, text, [this, action] { (actions_.*action)(); }, kind);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("❤️ Casais"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    title->setFont(styles::theme_font(18, true));
    header->addWidget(title);
    header->addStretch(1);
    button(header, QStringLiteral("➕ Novo Casal"), "btn_new_pair", &Actions::new_pair, QStringLiteral("primary"));
    column->addLayout(header);

    auto* intro = new QLabel(QStringLiteral("Cada casal representa uma decisão do criador. Se trocares macho ou fêmea, "
                                            "o casal antigo deve ir para histórico e nasce um novo casal."),
                             this);
    intro->setWordWrap(true);
    intro->setMaximumWidth(980);
    column->addWidget(intro);

    auto* filters = new QHBoxLayout;
    auto* search_label = new QLabel(QStringLiteral("Pesquisar"), this);
    filters->addWidget(search_label);
    search_ = new QLineEdit(this);
    ui::bind_label(search_label, search_);
    search_->setObjectName(QStringLiteral("search_entry"));
    // Room for 32 zeros in the field's own font plus 12 pixels: with a zero 7 pixels wide, 7 * 32
    // + 12 = 236.
    search_->setFixedWidth(QFontMetrics(search_->font()).horizontalAdvance(QLatin1Char('0')) * 32 + 12);
    connect(search_, &QLineEdit::textChanged, this, [this] { actions_.search_changed(); });
    filters->addWidget(search_);
    button(filters, QStringLiteral("Ativos"), "btn_show_active", &Actions::show_active);
    button(filters, QStringLiteral("Histórico"), "btn_show_history", &Actions::show_history);
    button(filters, QStringLiteral("Todos"), "btn_show_all", &Actions::show_all);
    button(filters, QStringLiteral("🔄 Atualizar"), "btn_refresh", &Actions::refresh);
    button(filters, QStringLiteral("Limpar filtro alerta"), "btn_clear_alert_filter", &Actions::clear_alert_filter);
    filters->addStretch(1);
    column->addLayout(filters);

    filter_info_ = new QLabel(QStringLiteral("A mostrar casais ativos desta espécie."), this);
    filter_info_->setObjectName(QStringLiteral("filter_info"));
    filter_info_->setStyleSheet(QStringLiteral("color: #555;"));
    column->addWidget(filter_info_);

    model_ = new PairTableModel(this);
    table_ = ui::make_record_table(this, model_, QStringLiteral("pairs_table"));
    ui::set_column_widths(table_, std::vector<int>(std::begin(COLUMN_WIDTHS), std::end(COLUMN_WIDTHS)),
                          static_cast<int>(std::size(COLUMN_WIDTHS)) - 1);
    table_->setMinimumHeight(styles::TABLE_ROW_HEIGHT * 8);
    ui::bind_mousewheel(table_);
    connect(table_, &QTableView::doubleClicked, this, [this] { actions_.open_pair(); });
    // The selection model belongs to the model the table has now. Giving the table another model
    // would replace it, and the buttons would stop following the selection.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { update_action_states(); });
    column->addWidget(table_, 1);

    auto* actions = new QHBoxLayout;
    button(actions, QStringLiteral("Abrir casal"), "btn_open_pair", &Actions::open_pair);
    button(actions, QStringLiteral("Posturas / Filhos"), "btn_births", &Actions::open_births);
    // The buttons that follow the selection take the theme's named style, which greys them when off.
    const auto stateful = [this, actions](const QString& text, const char* name,
                                          std::function<void()> Actions::*action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        styles::set_style_class(b, styles::SECONDARY_BUTTON);
        b->setFont(styles::theme_font(10, true));  // as the shell's buttons beside it
        connect(b, &QPushButton::clicked, this, ui::guarded([this, action](bool) { (actions_.*action)(); }));
        actions->addWidget(b);
        return b;
    };
    new_clutch_button_ = stateful(QStringLiteral("🥚 Nova postura"), "new_clutch_button", &Actions::new_clutch);
    terminate_button_ = stateful(QStringLiteral("⛔ Terminar casal"), "terminate_button", &Actions::terminate_pair);
    reactivate_button_ = stateful(QStringLiteral("♻️ Reativar casal"), "reactivate_button", &Actions::reactivate_pair);
    button(actions, QStringLiteral("Remover"), "btn_delete_pair", &Actions::delete_pair);
    actions->addStretch(1);
    column->addLayout(actions);
    update_action_states();
}

void PairsView::set_actions(Actions actions) {
    actions_ = std::move(actions);
    // The new `has_open_clutch` may answer differently for a row already selected.
    update_action_states();
}

// The selection does not survive this, so a caller that wants a pair selected calls `focus_pair`
// afterwards.
void PairsView::set_rows(std::vector<Pair> pairs) {
    {
        // A reload leaves no row selected; the button rule runs once afterwards.
        const QSignalBlocker block(table_->selectionModel());
        model_->set_rows(std::move(pairs));
        table_->clearSelection();
    }
    update_action_states();
}

void PairsView::set_filter_info(const QString& text) { filter_info_->setText(text); }

// Empty in two cases: no row is selected, or the selected pair has no id.
std::optional<std::int64_t> PairsView::get_selected_id() const {
    const int row = ui::selected_row(table_);
    if (row < 0) return std::nullopt;
    return model_->row(row).id;
}

// Clearing first means that an id not among the current rows leaves nothing selected, rather than
// the previous pair. A pair without an id never matches, since an empty optional differs from any
// number. Signals are not blocked here, so the buttons follow through `selectionChanged`.
void PairsView::focus_pair(std::int64_t pair_id) {
    table_->clearSelection();
    const int row = model_->find([&](const Pair& p) { return p.id == pair_id; });
    if (row < 0) return;
    table_->selectRow(row);
    table_->setFocus(Qt::OtherFocusReason);
    table_->scrollTo(model_->index(row, 0));
}

// An active pair with an open clutch can be terminated but gets no new clutch; an active pair
// without one allows both; a history pair can only be reactivated.
void PairsView::update_action_states() {
    const int row = ui::selected_row(table_);
    if (row < 0) {
        for (QPushButton* b : {new_clutch_button_, terminate_button_, reactivate_button_}) b->setEnabled(false);
        return;
    }
    const Pair& pair = model_->row(row);
    const bool active = PairTableModel::state_text(pair).toLower() == QStringLiteral("ativo");
    // The order of the tests matters: the callback is not asked about history pairs, and the id is
    // read only when there is one.
    const bool open_clutch = active && pair.id && actions_.has_open_clutch(*pair.id);
    new_clutch_button_->setEnabled(active && !open_clutch);
    terminate_button_->setEnabled(active);
    reactivate_button_->setEnabled(!active);
}

QString PairsView::search_text() const { return search_->text(); }

}  // namespace tavrelin::modules
