/*
 * Searches birds, pairs and clutches for one text and lists the hits in a single table from which
 * one can be opened. Typing, picking a filter or clearing both leads to refresh_results, which
 * queries the services, merges their rows and selects the first. A double click, the open button
 * or Return leads to open_selected, which passes a copy of the row to the callback and closes the
 * dialog. run_global_search wraps this in a modal call and returns the chosen row.
 */
#include "shared/ui/global_search_dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/text/text.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/record_table.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/window_fit.h"

namespace tavrelin::ui {

namespace {

using styles::PALETTE;

// An empty text shows as a dash, so a blank cell is not taken for one that failed to load.
QString shown(const std::string& s) { return s.empty() ? QStringLiteral("—") : QString::fromStdString(s); }

std::vector<SearchTableModel::Column> columns() {
    const auto centre = Qt::AlignCenter;
    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    return {
        {QStringLiteral("Tipo"), [](const SearchResult& r) { return QString::fromStdString(r.type); }, centre, {}},
        {QStringLiteral("Resultado"), [](const SearchResult& r) { return shown(r.title); }, left, {}},
        {QStringLiteral("Detalhe"), [](const SearchResult& r) { return shown(r.detail); }, left, {}},
        {QStringLiteral("Estado"), [](const SearchResult& r) { return shown(r.state); }, centre, {}},
        {QStringLiteral("Abrir"), [](const SearchResult& r) { return QString::fromStdString(r.action); }, centre, {}},
    };
}

// Width of n digits in the widget's own font plus 14 px for frame and padding. If a zero is 7 px
// wide, 36 characters give 36 * 7 + 14 = 266 px.
int chars(const QWidget* w, int n) { return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * n + 14; }

}  // namespace

// Builds the widgets from top to bottom, then connects the signals, then runs the first search, so
// refresh_results finds its entry, filter, model, table and count label in place.
GlobalSearchDialog::GlobalSearchDialog(QWidget* parent, AppContext& context, OpenResult on_open_result,
                                       const QString& initial_query)
    : QDialog(parent), context_(context), on_open_result_(std::move(on_open_result)) {
    setObjectName(QStringLiteral("GlobalSearchDialog"));
    setWindowTitle(QStringLiteral("Pesquisa global"));
    setModal(true);
    resize(980, 620);
    setMinimumSize(860, 520);
    fit_to_screen(this);
    // The selector depends on the object name set above; renaming one without the other loses the
    // background.
    setStyleSheet(QStringLiteral("QDialog#GlobalSearchDialog { background-color: %1; }").arg(PALETTE.hex("bg")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("🔎 Pesquisa global"), this);
    heading->setObjectName(QStringLiteral("search_heading"));
    heading->setFont(styles::theme_font(17, true));
    column->addWidget(heading);
    auto* intro = new QLabel(QStringLiteral("Pesquisa aves, casais e posturas da espécie ativa. Podes depois abrir "
                                            "diretamente o resultado certo."),
                             this);
    intro->setObjectName(QStringLiteral("search_intro"));
    intro->setFont(styles::theme_font(10));
    intro->setWordWrap(true);
    intro->setMaximumWidth(820);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(PALETTE.hex("muted")));
    column->addWidget(intro);

    QFrame* card = make_card(this, PALETTE.hex("card"), PALETTE.hex("border"), 12, 12);
    card->setObjectName(QStringLiteral("search_card"));
    auto* row = new QHBoxLayout;
    // The cast is unchecked, so this relies on make_card giving the card a box layout.
    static_cast<QBoxLayout*>(card->layout())->addLayout(row);
    const auto label = [card, row](const QString& text) {
        auto* l = new QLabel(text, card);
        l->setFont(styles::theme_font(10, true));
        row->addWidget(l);
        return l;
    };
    QLabel* query_label = label(QStringLiteral("Pesquisar"));
    query_ = new QLineEdit(QString::fromStdString(text::trim(initial_query.toStdString())), card);
    // The entry was created under the card, the label's parent too, so it can be bound before it
    // joins the row.
    bind_label(query_label, query_);
    query_->setObjectName(QStringLiteral("search_query"));
    query_->setFixedWidth(chars(query_, 36));
    row->addWidget(query_);
    QLabel* filter_label = label(QStringLiteral("Filtro rápido"));
    filter_ = new QComboBox(card);
    bind_label(filter_label, filter_);
    filter_->setObjectName(QStringLiteral("search_filter"));
    // The text of an item is also its key: refresh_results passes the current text to
    // build_search_results. The first item becomes current as it is added, and clear_filters
    // returns to it.
    for (const char* f : SEARCH_FILTERS) filter_->addItem(QString::fromUtf8(f));
    filter_->setFixedWidth(chars(filter_, 18) + 20);
    row->addWidget(filter_);
    QPushButton* clear = make_button(card, QStringLiteral("Limpar"), [this] { clear_filters(); });
    clear->setObjectName(QStringLiteral("btn_clear"));
    row->addWidget(clear);
    row->addStretch(1);
    column->addWidget(card);

    count_ = new QLabel(QStringLiteral("0 resultados"), this);
    count_->setObjectName(QStringLiteral("search_count"));
    count_->setFont(styles::theme_font(10, true));
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(PALETTE.hex("muted")));
    column->addWidget(count_);

    model_ = new SearchTableModel(columns(), this);
    model_->set_tooltip([](const SearchResult& r) { return shown(r.detail); });
    table_ = make_record_table(this, model_, QStringLiteral("search_results"));
    // Rows stay in the order build_search_results gives, so row 0 is its first result.
    table_->setSortingEnabled(false);
    // One width per entry of columns(), in the same order. They add up to 930 px, within the 948
    // px left of a 980 px window after its two 16 px side margins.
    set_column_widths(table_, {110, 290, 320, 120, 90});
    // Eighteen rows where the window is tall enough; at its own size the list takes what is left
    // above the buttons.
    table_->setMinimumHeight(styles::TABLE_ROW_HEIGHT * 6);
    bind_mousewheel(table_);
    column->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    QPushButton* open = make_button(this, QStringLiteral("Abrir resultado"), [this] { open_selected(); },
                                    QStringLiteral("primary"));
    open->setObjectName(QStringLiteral("btn_open_result"));
    buttons->addWidget(open);
    buttons->addStretch(1);
    QPushButton* close = make_button(this, QStringLiteral("Fechar"), [this] { reject(); });
    close->setObjectName(QStringLiteral("btn_close"));
    buttons->addWidget(close);
    column->addLayout(buttons);
    // Runs once the dialog's buttons exist. An auto-default button could otherwise take Return,
    // which keyPressEvent uses to open the selected row.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

    // Each change the user types runs the search again (a key that changes nothing does not).
    connect(query_, &QLineEdit::textEdited, this, guarded([this](const QString&) { refresh_results(); }));
    connect(filter_, &QComboBox::activated, this, guarded([this](int) { refresh_results(); }));
    connect(table_, &QTableView::doubleClicked, this, guarded([this](const QModelIndex&) { open_selected(); }));

    // The text given to the entry's constructor emits no textEdited, so the first search has to be
    // started here.
    run_guarded([this] { refresh_results(); });
    // Runs from the event loop after the constructor has returned. Selecting the text lets the
    // first key typed replace the initial query.
    QTimer::singleShot(50, this, [this] {
        query_->setFocus();
        query_->selectAll();
    });
}

// The three lists are fetched whatever the filter is; the filter is applied when
// build_search_results merges them.
void GlobalSearchDialog::refresh_results() {
    // Emptied before the queries, so if one of them throws, the table does not keep rows that
    // belong to the previous text.
    model_->set_rows({});
    const std::string query = text::trim(query_->text().toStdString());
    const std::string filter = filter_->currentText().toStdString();
    // One statement per kind of record (the clutches' eggs and the species' rings one each),
    // whatever the number of rows.
    const auto birds = context_.bird_service->list_stock_bird_rows(query);
    const auto pairs = context_.pair_service->list_pairs(query);
    const auto clutches = context_.clutch_service->list_clutches(query);
    std::vector<clutch_analysis::ClutchListMetrics> metrics;
    // The rings are read once for the whole list, and not at all when no clutch matched.
    // metrics[i] belongs to clutches[i], so the two must keep the same order and length.
    if (!clutches.empty()) {
        const auto rings = context_.clutch_service->existing_rings();
        metrics.reserve(clutches.size());
        for (const Clutch& c : clutches) metrics.push_back(ClutchService::get_clutch_list_metrics(c, rings));
    }
    std::vector<SearchResult> results = build_search_results(filter, birds.active, birds.archived, pairs, clutches, metrics);
    // Counted before the move below, after which the vector's contents can no longer be relied on.
    const auto n = static_cast<qlonglong>(results.size());
    model_->set_rows(std::move(results));
    count_->setText(QString::number(n) + QStringLiteral(" resultado(s)"));
    // With no results there is no row to select, and Return then repeats the search instead of
    // opening something.
    if (n > 0) {
        // The focused row, not the keyboard: typing goes on in the entry.
        table_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void GlobalSearchDialog::open_selected() {
    const int row = selected_row(table_);
    // A negative row means nothing is selected; the upper bound guards against an index beyond the
    // model's present rows.
    if (row < 0 || row >= model_->size()) return;
    // A copy, so the callback still has its data if the model's rows are replaced while it runs.
    const SearchResult chosen = model_->row(row);
    try {
        if (on_open_result_) on_open_result_(chosen);
    } catch (...) {
        // The dialog closes even when opening fails, and the error then goes on to the caller.
        accept();
        throw;
    }
    accept();
}

// Neither clear() nor setCurrentIndex() emits the signals connected in the constructor, textEdited
// and activated, so one explicit refresh is needed and the search runs once, not twice.
void GlobalSearchDialog::clear_filters() {
    query_->clear();
    filter_->setCurrentIndex(0);
    refresh_results();
    query_->setFocus();
}

// QLineEdit lets Return pass on to its parent, so this also serves a user still typing in the
// entry: with results listed, Return opens the selected row, the first unless another was picked.
void GlobalSearchDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        run_guarded([this] {
            if (selected_row(table_) >= 0)
                open_selected();
            else
                refresh_results();
        });
        // QDialog must not see Return as well, since it would look for a default button to click.
        return;
    }
    QDialog::keyPressEvent(event);  // Escape closes
}

// The callback only stores the row, so the caller acts on it after the dialog has closed. Closing
// without a choice leaves the result empty, which is why the dialog's result code is not read.
std::optional<SearchResult> run_global_search(QWidget* parent, AppContext& context, const QString& initial_query) {
    std::optional<SearchResult> chosen;
    GlobalSearchDialog dialog(parent, context, [&chosen](const SearchResult& r) { chosen = r; }, initial_query);
    run_dialog(dialog);
    return chosen;
}

}  // namespace tavrelin::ui
