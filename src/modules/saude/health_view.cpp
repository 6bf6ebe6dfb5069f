/*
 * Lays out the health page and reports the user's choices through actions_. Two tables, one for
 * open treatments and one for completed ones, behave as a single list: choosing a row in one
 * clears the other. The clearing_ flag, shared by the selection handlers and the two methods that
 * replace the rows, marks changes made by the code so that they are not taken for the user's. The
 * controller pushes in rows and counters, and pulls out the search text, the status and the
 * selected id, which is looked up in the table at each request.
 */
#include "modules/saude/health_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <initializer_list>
#include <string_view>

#include "assets/styles/theme.h"
#include "modules/saude/health_text.h"
#include "shared/text/text.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/module_host.h"
#include "shared/ui/record_table.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

namespace {

constexpr auto CENTRE = Qt::AlignCenter;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A count that is missing shows as 0, where the text columns show a dash.
QString count_of(const Row& r, const char* key) { return QString::number(r.integer(key).value_or(0)); }

using Column = ui::RecordTableModel<Row>::Column;

// The columns of the two treatment tables, by the key each shows.
std::vector<Column> treatment_columns(std::initializer_list<std::string_view> keys) {
    // Ties a key to its heading and alignment. Apart from "period", which is put together from two
    // dates, a key is also the name of the row's column that is read.
    struct Spec {
        std::string_view key;
        const char* title;
        bool centred;
    };
    static constexpr Spec SPECS[] = {
        {"id", "ID", true},           {"mode_label", "Modo", true},      {"name", "Tratamento", false},
        {"treatment_type", "Tipo", true}, {"collection_name", "Espécie", false}, {"period", "Período", true},
        {"birds_total", "Aves", true}, {"product_name", "Produto", false}, {"status", "Estado", true},
        {"alert_badges", "Alertas", false},
    };
    std::vector<Column> columns;
    // The order of the keys becomes the order of the columns, and set_column_widths later matches
    // its numbers by position. A key that SPECS lacks adds no column and raises no error, which
    // would leave the widths after it one place off.
    for (const std::string_view key : keys) {
        for (const Spec& spec : SPECS) {
            if (spec.key != key) continue;
            std::function<QString(const Row&)> text;
            // The two special cases come first; the rest are shown as stored text. That last
            // lambda keeps its own std::string because text_or_dash needs a terminated C string,
            // which a string_view does not promise.
            if (key == "period")
                text = [](const Row& r) { return treatment_period_text(r); };
            else if (key == "birds_total")
                text = [](const Row& r) { return count_of(r, "birds_total"); };
            else
                text = [k = std::string(key)](const Row& r) { return text_or_dash(r, k.c_str()); };
            columns.push_back({QString::fromUtf8(spec.title), std::move(text),
                               spec.centred ? Qt::Alignment(CENTRE) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)});
        }
    }
    return columns;
}

// Gives no value both when nothing is selected and when the selected row has no id, so callers
// handle the two alike.
std::optional<std::int64_t> selected_id(const QTableView* table, const ui::RecordTableModel<Row>& model) {
    const int row = ui::selected_row(table);
    if (row < 0) return std::nullopt;
    return model.row(row).integer("id");
}

}  // namespace

// Compares the trimmed texts, not dates. Start "A" with end "B" gives "A → B"; "A" with no end, or
// with "A" again, gives "A"; an end alone keeps its arrow, " → B"; neither gives the dash.
QString treatment_period_text(const Row& row) {
    const std::string start = text::trim(row.text("start_date").value_or(""));
    const std::string end = text::trim(row.text("end_date").value_or(""));
    if (start.empty() && end.empty()) return QStringLiteral("—");
    if (end.empty() || start == end) return q(start);
    return q(start + " → " + end);
}

HealthView::HealthView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("HealthView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(10);

    // Takes a pointer to a member of Actions, so the callback is looked up at the click and the
    // controller may set it after the page is built.
    auto button = [this](const QString& text, const char* name, std::function<void()> Actions::*action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Keeps Enter from pressing one of these buttons should the page sit inside a dialog.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { ui::run_guarded([&] { (actions_.*action)(); }); });
        return b;
    };

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("🩺 Saúde & Tratamentos"), this);
    title->setFont(styles::theme_font(18, true));
    // Fixes the title's least width at its full text, so the row of buttons cannot squeeze it.
    title->setMinimumWidth(title->sizeHint().width());
    header->addWidget(title);
    header->addStretch(1);
    auto* individual = button(QStringLiteral("➕ Tratamento individual"), "HealthNewIndividual", &Actions::new_individual);
    auto* general = button(QStringLiteral("➕ Tratamento geral"), "HealthNewGeneral", &Actions::new_general);
    styles::set_style_class(individual, styles::PRIMARY_BUTTON);
    styles::set_style_class(general, styles::PRIMARY_BUTTON);
    // Compact buttons, so the title keeps its room at the window's normal width.
    for (QPushButton* b : {individual, general,
                           button(QStringLiteral("📦 Produtos"), "HealthProducts", &Actions::manage_products),
                           button(QStringLiteral("✏️ Editar"), "HealthEdit", &Actions::edit),
                           button(QStringLiteral("🔄 Atualizar"), "HealthRefresh", &Actions::refresh)}) {
        b->setFont(styles::theme_font(9));
        b->setStyleSheet(QStringLiteral("padding: 4px 6px;"));
        header->addWidget(b);
    }
    page->addLayout(header);

    auto* counters = new QHBoxLayout();
    counters->setSpacing(10);
    // set_summary fetches these labels with at(), which throws for a key not stored here, so the
    // four keys must stay the same in both places.
    for (const auto& [key, title_text] : {std::pair{"due_today", "Tratamentos hoje"}, std::pair{"overdue", "Atrasados"},
                                          std::pair{"in_progress", "Em curso"}, std::pair{"scheduled", "Agendados"}}) {
        auto* box = new QGroupBox(QString::fromUtf8(title_text), this);
        auto* l = new QVBoxLayout(box);
        auto* value = new QLabel(QStringLiteral("0"), box);
        value->setObjectName(QStringLiteral("HealthCounter_") + QString::fromLatin1(key));
        value->setFont(styles::theme_font(18, true));
        value->setAlignment(Qt::AlignCenter);
        l->addWidget(value);
        counters_[key] = value;
        counters->addWidget(box, 1);
    }
    page->addLayout(counters);

    auto* filters = new QHBoxLayout();
    auto* search_label = new QLabel(QStringLiteral("Pesquisar"), this);
    filters->addWidget(search_label);
    search_ = new QLineEdit(this);
    ui::bind_label(search_label, search_);
    search_->setObjectName(QStringLiteral("HealthSearch"));
    // Room for about 32 characters in the current font: at an average width of 7 pixels this is 32
    // x 7 + 12 = 236.
    search_->setFixedWidth(search_->fontMetrics().averageCharWidth() * 32 + 12);
    // textEdited fires for the user's typing and not for a setText from code, so filling the field
    // from code starts no search.
    connect(search_, &QLineEdit::textEdited, this, ui::guarded([this](const QString&) { actions_.search_changed(); }));
    filters->addWidget(search_);
    filters->addSpacing(12);
    auto* status_label = new QLabel(QStringLiteral("Estado"), this);
    filters->addWidget(status_label);
    status_ = new QComboBox(this);
    ui::bind_label(status_label, status_);
    status_->setObjectName(QStringLiteral("HealthStatusFilter"));
    // status_filter() returns the chosen text itself, and the controller compares it with the
    // stored words, so rewording an entry changes the filter and not just its label.
    status_->addItems({QString(), QStringLiteral("Agendado"), QStringLiteral("Em curso"), QStringLiteral("Concluído"),
                       QStringLiteral("Cancelado")});
    status_->setMinimumWidth(status_->fontMetrics().averageCharWidth() * 18 + 30);
    // activated reports a choice made by the user, even of the entry already showing, and ignores
    // changes made from code.
    connect(status_, &QComboBox::activated, this, ui::guarded([this](int) { actions_.status_changed(); }));
    filters->addWidget(status_);
    filters->addStretch(1);
    page->addLayout(filters);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    // The three status buttons and the remove button act on the open table's selection alone,
    // while the detail button at the end of the row also accepts one from the history.
    actions->addWidget(new QLabel(QStringLiteral("Ações do tratamento selecionado:"), this));
    actions->addWidget(button(QStringLiteral("▶ Em curso"), "HealthMarkInProgress", &Actions::mark_in_progress));
    actions->addWidget(button(QStringLiteral("✅ Concluir"), "HealthMarkDone", &Actions::mark_done));
    actions->addWidget(button(QStringLiteral("⛔ Cancelar"), "HealthMarkCancelled", &Actions::mark_cancelled));
    auto* remove = button(QStringLiteral("🗑️ Remover"), "HealthDelete", &Actions::delete_treatment);
    styles::set_style_class(remove, styles::DANGER_BUTTON);
    actions->addWidget(remove);
    actions->addStretch(1);
    actions->addWidget(button(QStringLiteral("📋 Ver detalhe/histórico"), "HealthOpenHistory", &Actions::open_history));
    page->addLayout(actions);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("HealthSplit"));
    // Dragging the handle can shrink a table to its minimum height but not hide it.
    split->setChildrenCollapsible(false);

    auto* upper = new QWidget(split);
    auto* ul = new QVBoxLayout(upper);
    ul->setContentsMargins(0, 0, 0, 0);
    auto* active_heading = new QLabel(QStringLiteral("Tratamentos ativos / agendados"), upper);
    active_heading->setFont(styles::theme_font(11, true));
    ul->addWidget(active_heading);
    active_ = new ui::RecordTableModel<Row>(treatment_columns({"id", "mode_label", "name", "treatment_type", "collection_name", "period", "birds_total", "product_name", "status", "alert_badges"}), this);
    // The first match wins: a row with overdue 1 and due_today 1 gets the red tint, not the
    // yellow. Rows with neither, or with the values missing, are green.
    active_->set_row_colours([](const Row& r) {
        if (r.integer("overdue").value_or(0) > 0) return ui::RowColours{QColor("#fdecec"), std::nullopt};
        if (r.integer("due_today").value_or(0) > 0) return ui::RowColours{QColor("#fff6dd"), std::nullopt};
        return ui::RowColours{QColor("#eef7ea"), std::nullopt};
    });
    active_table_ = ui::make_record_table(upper, active_, QStringLiteral("HealthActiveTable"));
    ui::set_column_widths(active_table_, {50, 90, 220, 140, 140, 170, 70, 160, 100, 170});
    // Eleven rows where there is room; on a laptop's screen it may shrink to three rows with its
    // sideways scroll bar still in view.
    ui::set_visible_rows(active_table_, 3);
    // Read between the two calls, while the table is still sized for three rows; after the second
    // call it would be the eleven-row height and the table could not shrink.
    const int least = active_table_->height();
    ui::set_visible_rows(active_table_, 11);
    active_table_->setMinimumHeight(least);
    // QWIDGETSIZE_MAX is Qt's value for no upper limit, which lets the splitter make the table
    // taller than eleven rows.
    active_table_->setMaximumHeight(QWIDGETSIZE_MAX);
    ui::bind_mousewheel(active_table_);
    ul->addWidget(active_table_, 1);

    auto* lower = new QWidget(split);
    auto* ll = new QVBoxLayout(lower);
    ll->setContentsMargins(0, 0, 0, 0);
    auto* history_header = new QHBoxLayout();
    auto* history_heading = new QLabel(QStringLiteral("Histórico de tratamentos concluídos"), lower);
    history_heading->setFont(styles::theme_font(11, true));
    history_header->addWidget(history_heading);
    history_header->addStretch(1);
    auto* open_detail = button(QStringLiteral("📋 Abrir detalhe"), "HealthOpenDetail", &Actions::open_history);
    // The helper makes every button a child of the page; this one belongs to the lower pane and
    // has to move with it when the splitter is dragged.
    open_detail->setParent(lower);
    history_header->addWidget(open_detail);
    ll->addLayout(history_header);
    history_ = new ui::RecordTableModel<Row>(treatment_columns({"id", "name", "treatment_type", "collection_name", "period", "birds_total", "product_name"}), this);
    history_->set_row_colours([](const Row&) { return ui::RowColours{QColor("#edf2ff"), std::nullopt}; });
    history_table_ = ui::make_record_table(lower, history_, QStringLiteral("HealthHistoryTable"));
    ui::set_column_widths(history_table_, {50, 240, 130, 150, 170, 70, 180});
    ui::set_visible_rows(history_table_, 8);
    // Half of the eight-row height is the least: a table 300 pixels high may shrink to 150.
    history_table_->setMinimumHeight(history_table_->height() / 2);
    history_table_->setMaximumHeight(QWIDGETSIZE_MAX);
    ui::bind_mousewheel(history_table_);
    ll->addWidget(history_table_, 1);

    split->addWidget(upper);
    split->addWidget(lower);
    // Spare height is shared 3 to 2: of 100 extra pixels, 60 go to the open treatments and 40 to
    // the history.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    page->addWidget(split, 1);

    // A row chosen in one table clears the other; only the user's own choice calls back.
    connect(active_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            ui::guarded([this](const QItemSelection&, const QItemSelection&) {
                // Losing a selection emits this signal too, hence the test for a selected row. The
                // flag covers changes made while the other handler clears this table or
                // set_treatments replaces its rows.
                if (clearing_ || ui::selected_row(active_table_) < 0) return;
                clearing_ = true;
                history_table_->clearSelection();
                clearing_ = false;
                // Called last, when the history is already cleared, so the callback finds this row
                // as the page's one selection.
                actions_.select_treatment();
            }));
    connect(history_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            ui::guarded([this](const QItemSelection&, const QItemSelection&) {
                // Mirrors the open table's handler but calls nothing back: select_treatment is
                // answered from the open table's selection, which has just been cleared.
                if (clearing_ || ui::selected_row(history_table_) < 0) return;
                clearing_ = true;
                active_table_->clearSelection();
                clearing_ = false;
            }));
    // A double click here edits, while in the history it opens the read-only detail.
    connect(active_table_, &QTableView::doubleClicked, this, ui::guarded([this](const QModelIndex&) { actions_.edit(); }));
    connect(history_table_, &QTableView::doubleClicked, this,
            ui::guarded([this](const QModelIndex&) { actions_.open_history(); }));
}

void HealthView::set_summary(const HealthSummary& summary) {
    counters_.at("due_today")->setText(QString::number(summary.due_today));
    counters_.at("overdue")->setText(QString::number(summary.overdue));
    counters_.at("in_progress")->setText(QString::number(summary.in_progress));
    counters_.at("scheduled")->setText(QString::number(summary.scheduled));
}

// The flag stays up while the rows are replaced, so a selection change caused by that does not run
// select_treatment for a row the user never picked.
void HealthView::set_treatments(std::vector<Row> rows) {
    clearing_ = true;
    active_->set_rows(std::move(rows));
    clearing_ = false;
}

// Raises the same flag, since a selection change in the history would otherwise clear the user's
// choice in the open table.
void HealthView::set_completed_treatments(std::vector<Row> rows) {
    clearing_ = true;
    history_->set_rows(std::move(rows));
    clearing_ = false;
}

// Ignores the history, so actions built on it, such as changing the status or removing, cannot
// reach a completed treatment listed there.
std::optional<std::int64_t> HealthView::get_selected_treatment_id() const { return selected_id(active_table_, *active_); }
std::optional<std::int64_t> HealthView::get_selected_history_id() const {
    return selected_id(history_table_, *history_);
}
// The open table is asked first and the history second; with no selection in either the result is
// empty.
std::optional<std::int64_t> HealthView::get_any_selected_treatment_id() const {
    if (auto id = get_selected_treatment_id()) return id;
    return get_selected_history_id();
}

// Returned as typed; the controller trims it before searching.
QString HealthView::search_text() const { return search_->text(); }
QString HealthView::status_filter() const { return status_->currentText(); }

// An unknown key gives an empty string here, unlike set_summary, where at() would throw.
QString HealthView::counter_text(const std::string& key) const {
    const auto it = counters_.find(key);
    return it == counters_.end() ? QString() : it->second->text();
}

}  // namespace tavrelin::modules
