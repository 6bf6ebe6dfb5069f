/*
 * Shows one pair in a modal window, with its two birds, its breeding figures and its clutches, and
 * runs the actions on them. The widgets are built once; after that rebuild() writes the pair's own
 * fields, while load_clutches() refills the tables, sets the quick buttons and passes the full
 * clutch list to fill_activity(). An action checks the state or the selection, asks the user where
 * needed, calls a service through attempt() and then refreshes. The window works on its own copy
 * of the pair, so that copy must be read again after a service has changed the stored one.
 */
#include "modules/casais/pair_record_window.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "core/logger.h"
#include "modules/casais/pair_actions.h"
#include "modules/casais/pair_form_dialog.h"
#include "modules/clutch_editor_request.h"
#include "modules/service_call.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/text/text.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/message_box.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/status_bar.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"
#include "shared/ui/table_layout.h"

namespace tavrelin::modules {

namespace {

// A missing value becomes an empty text, which suits cells that may stay blank; dash() and
// em_dash() are for places that must show something.
QString q(const Text& t) { return t ? QString::fromStdString(*t) : QString(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
// Blanks count as missing, so "  " is shown as "-"; a value with any other character is written as
// it stands, not trimmed.
QString dash(const Text& t) { return t && !text::trim(*t).empty() ? q(t) : QStringLiteral("-"); }
// Tests for an empty string only, so a caller whose value may consist of blanks trims it first, as
// the date column does.
QString em_dash(const std::string& s) { return s.empty() ? QStringLiteral("—") : q(s); }

// False means that the call threw and the user has been told, so callers just return. Results come
// out through captured variables, and whatever the call assigned before it threw stays assigned.
template <class F>
bool attempt(QWidget* parent, F&& call) {
    return call_or_show_error(parent, std::forward<F>(call), "ui.pairs");
}

// Never negative: 5 eggs with 3 born give 2, while 3 eggs with 4 born give 0.
int losses(int eggs, int born) { return std::max(eggs - born, 0); }

// A reload that fails is logged and told on the status line: it follows a save already made,
// which it must not turn into an error.
template <class F>
bool reload_quietly(ui::StatusBar* statusbar, F&& read) {
    // Only exceptions derived from std::exception are held back here; others pass to the caller.
    // After a failure the caller's variables keep what they held at that moment, and both callers
    // go on to draw from them whatever the return value is.
    try {
        std::forward<F>(read)();
        return true;
    } catch (const std::exception& e) {
        logging::get("ui.pairs")->error("Falha ao atualizar a ficha do casal: {}", e.what());
    }
    if (statusbar) statusbar->set_text(QString::fromUtf8(ui::REFRESH_FAILED_TEXT));
    return false;
}

// These columns and those of clutch_columns() read the same row type, so one vector of rows can
// feed both tables and the metrics are worked out once per clutch.
std::vector<PairDetailsDialog::ClutchRowModel::Column> performance_columns() {
    const auto c = Qt::AlignCenter;
    return {
        {QStringLiteral("Postura"), [](const PairClutchRow& r) { return QString::number(r.clutch.id.value_or(0)); }, c, {}},
        {QStringLiteral("Data"),
         [](const PairClutchRow& r) { return em_dash(text::trim(r.clutch.lay_date)); }, c, {}},
        {QStringLiteral("Ovos"), [](const PairClutchRow& r) { return QString::number(r.metrics.eggs_total); }, c, {}},
        {QStringLiteral("Nascidos"), [](const PairClutchRow& r) { return QString::number(r.metrics.born_total); }, c, {}},
        {QStringLiteral("Perdas"),
         [](const PairClutchRow& r) { return QString::number(losses(r.metrics.eggs_total, r.metrics.born_total)); }, c, {}},
        {QStringLiteral("%"),
         [](const PairClutchRow& r) {
             // The rate of this clutch alone, by the same rule as the pair's total: 3 born of 4
             // eggs is written "75.0%".
             return one_decimal(success_rate(r.metrics.born_total, r.metrics.eggs_total)) + QStringLiteral("%");
         },
         c, {}},
        {QStringLiteral("Estado"), [](const PairClutchRow& r) { return q(r.metrics.status); }, c, {}},
    };
}

std::vector<PairDetailsDialog::ClutchRowModel::Column> clutch_columns() {
    const auto c = Qt::AlignCenter;
    return {
        {QStringLiteral("ID"), [](const PairClutchRow& r) { return QString::number(r.clutch.id.value_or(0)); }, c, {}},
        {QStringLiteral("Registo"), [](const PairClutchRow& r) { return q(r.clutch.reg_number); }, c, {}},
        {QStringLiteral("Ninhada"), [](const PairClutchRow& r) { return q(r.clutch.ninhada_no); }, c, {}},
        {QStringLiteral("Viveiro"), [](const PairClutchRow& r) { return q(r.clutch.viveiro_no); }, c, {}},
        {QStringLiteral("Data postura"), [](const PairClutchRow& r) { return q(r.clutch.lay_date); }, c, {}},
        {QStringLiteral("Nº ovos"), [](const PairClutchRow& r) { return QString::number(r.metrics.eggs_total); }, c, {}},
        {QStringLiteral("Nascidos"), [](const PairClutchRow& r) { return QString::number(r.metrics.born_total); }, c, {}},
        {QStringLiteral("Estado"), [](const PairClutchRow& r) { return q(r.metrics.status); }, c, {}},
    };
}

// The last column takes the spare width, so the final entry of `widths` is only its starting size.
// The minimum height counts the heading as one more row: 7 rows ask for 8 row heights.
QTableView* sized_table(QWidget* parent, QAbstractItemModel* model, const QString& name, const std::vector<int>& widths,
                        int rows) {
    QTableView* table = ui::make_record_table(parent, model, name);
    ui::set_column_widths(table, widths, static_cast<int>(widths.size()) - 1);
    table->setMinimumHeight(styles::TABLE_ROW_HEIGHT * (rows + 1));
    ui::bind_mousewheel(table);
    return table;
}

// Rebuilds the list from nothing at each call. The clutch id travels with the item as user data,
// which is how a double click finds its clutch later; the items belong to the list, and clear()
// deletes them.
void fill_list(QListWidget* list, const std::vector<clutch_analysis::PairEvent>& items, const QString& empty) {
    list->clear();
    for (const auto& e : items) {
        auto* item = new QListWidgetItem(q(e.label), list);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(e.clutch_id));
    }
    // The grey placeholder gets no user data on purpose: the double-click handler tells it from a
    // real event by that absence.
    if (items.empty()) {
        auto* item = new QListWidgetItem(empty, list);
        item->setForeground(QColor(QStringLiteral("#666")));
    }
}

QListWidget* event_list(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    // About six lines of text in the list's own font, with 12 pixels to spare.
    list->setMinimumHeight(QFontMetrics(list->font()).height() * 6 + 12);
    return list;
}

}  // namespace

// The tests run from the top, so the order matters. No eggs is settled first, since its rate is
// also 0 and would otherwise read as eggs without births. The limits belong to the better group:
// 80.0 is very strong, 79.9 and 55.0 are acceptable, 54.9 is low.
QString pair_verdict(int eggs, double rate) {
    if (eggs <= 0) return QStringLiteral("Ainda não há ovos lançados suficientes para avaliar a performance deste casal.");
    if (rate >= 80) return QStringLiteral("🔥 Casal com desempenho muito forte. Vale a pena manter e acompanhar esta linha.");
    if (rate >= 55) return QStringLiteral("✅ Desempenho aceitável. Continua a acompanhar para confirmar consistência.");
    if (rate > 0) return QStringLiteral("⚠️ Taxa de sucesso baixa. Convém rever fertilidade, manejo e histórico deste casal.");
    return QStringLiteral("⚠️ Ainda sem nascimentos registados apesar dos ovos lançados.");
}

// build() must come first, because the two calls after it write into the widgets it creates. The
// context is kept by reference and has to outlive the window; the status bar may be null. The pair
// must already be stored, since later actions dereference its id.
PairDetailsDialog::PairDetailsDialog(QWidget* parent, AppContext& context, Pair pair, ui::StatusBar* statusbar)
    : QDialog(parent), context_(context), pair_(std::move(pair)), statusbar_(statusbar) {
    setObjectName(QStringLiteral("PairDetailsDialog"));
    setWindowTitle(QStringLiteral("Ficha do casal"));
    setModal(true);
    setSizeGripEnabled(true);
    setMinimumSize(ui::PAIR_DETAILS_DIALOG_KEY.min_width, ui::PAIR_DETAILS_DIALOG_KEY.min_height);
    build();
    rebuild();
    load_clutches();
    ui::attach_window_state(this, ui::PAIR_DETAILS_DIALOG_KEY);
}

// QDialog would reject on Escape, so the key is consumed here and goes no further; other keys keep
// their usual handling.
void PairDetailsDialog::keyPressEvent(QKeyEvent* event) {
    // Only the close button and "✖️ Fechar" close this window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PairDetailsDialog::build() {
    // The object name also picks the style: a name starting with "quick_" gets the named theme
    // style and ignores `kind`, while other names go through ui::make_button(). Renaming a button
    // across that prefix therefore changes how it looks when disabled.
    const auto button = [this](QWidget* parent, QBoxLayout* row, const QString& text, const char* name,
                               std::function<void()> action, const QString& kind = QStringLiteral("secondary")) {
        QPushButton* b = nullptr;
        if (QByteArray(name).startsWith("quick_")) {
            // The quick actions follow the pair's state: the theme's named style greys them when off.
            b = new QPushButton(text, parent);
            styles::set_style_class(b, styles::SECONDARY_BUTTON);
        b->setFont(styles::theme_font(10, true));  // as the shell's buttons beside it
            // The action is moved into the connection, which ends with this window, and guarded()
            // wraps it as a callback. The checked flag that clicked() sends is dropped.
            connect(b, &QPushButton::clicked, this, ui::guarded([action = std::move(action)](bool) { action(); }));
        } else {
            b = ui::make_button(parent, text, std::move(action), kind);
        }
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons inside a QDialog are auto-default, so without this Return in the search
        // field could press one of them.
        b->setAutoDefault(false);
        b->setMinimumWidth(b->sizeHint().width());  // never cropped: the window widens instead
        row->addWidget(b);
        return b;
    };
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 16, 16, 16);

    auto* top = new QHBoxLayout;
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("record_heading"));
    heading_->setFont(styles::theme_font(18, true));
    top->addWidget(heading_);
    top->addStretch(1);
    button(this, top, QStringLiteral("✏️ Editar casal"), "btn_edit_pair_top", [this] { edit_pair(); });
    button(this, top, QStringLiteral("⛔ Terminar casal"), "btn_terminate_top", [this] { terminate_pair(); });
    button(this, top, QStringLiteral("♻️ Reativar casal"), "btn_reactivate_top", [this] { reactivate_pair(); });
    button(this, top, QStringLiteral("✖️ Fechar"), "btn_close_record", [this] { accept(); });
    page->addLayout(top);

    auto* columns = new QHBoxLayout;
    page->addLayout(columns, 1);
    // The left column is taller than most screens: it scrolls on its own.
    auto* left_host = new QWidget(this);
    // Spare width is shared 2 to 3 with the right column, so of 1000 free pixels about 400 come
    // here, as far as the minimum widths allow.
    columns->addWidget(left_host, 2);
    auto* left_host_layout = new QVBoxLayout(left_host);
    left_host_layout->setContentsMargins(0, 0, 0, 0);
    const ui::ScrollableBody left_scroll = ui::create_scrollable_body(left_host);
    left_host_layout->addWidget(left_scroll.wrapper);
    auto* left = new QVBoxLayout(left_scroll.inner);
    left->setContentsMargins(0, 0, 8, 0);
    auto* right = new QVBoxLayout;
    columns->addLayout(right, 3);

    // Left: the pair's data.
    QWidget* left_parent = left_scroll.inner;
    auto* data = new QGroupBox(QStringLiteral("Dados do casal"), left_parent);
    data->setObjectName(QStringLiteral("PairDataFrame"));
    left->addWidget(data);
    auto* data_layout = new QVBoxLayout(data);
    auto* cards = new QHBoxLayout;
    data_layout->addLayout(cards);
    // The position in this list is the index of the value label beside it, and rebuild() fills the
    // labels by number. Moving a caption here without moving the matching line there would put a
    // value under the wrong heading.
    const QStringList bird_rows{QStringLiteral("Nome"),      QStringLiteral("Anilha"),     QStringLiteral("Espécie"),
                                QStringLiteral("Variedade"), QStringLiteral("Nascimento"), QStringLiteral("Estado")};
    const auto bird_card = [&](const QString& title, std::array<QLabel*, 6>& values, const char* prefix) {
        QFrame* card = ui::make_card(data);
        auto* grid = new QGridLayout;
        // The cast relies on make_card() giving the card a box layout; the grid is nested in it
        // because a widget holds only one top layout.
        qobject_cast<QBoxLayout*>(card->layout())->addLayout(grid);
        auto* heading = new QLabel(title, card);
        heading->setFont(styles::theme_font(10, true));
        grid->addWidget(heading, 0, 0, 1, 2);
        for (int i = 0; i < 6; ++i) {
            grid->addWidget(new QLabel(bird_rows[i], card), i + 1, 0);
            values[static_cast<std::size_t>(i)] = new QLabel(card);
            values[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(prefix)).arg(i));
            values[static_cast<std::size_t>(i)]->setWordWrap(true);
            grid->addWidget(values[static_cast<std::size_t>(i)], i + 1, 1);
        }
        cards->addWidget(card, 1);
    };
    bird_card(QStringLiteral("MACHO"), male_values_, "male_value");
    bird_card(QStringLiteral("FÊMEA"), female_values_, "female_value");
    auto* pair_grid = new QGridLayout;
    data_layout->addLayout(pair_grid);
    // Same rule as for the birds: index 0 to 3 here is the index rebuild() uses for the pair's
    // values.
    const QStringList pair_rows{QStringLiteral("Data início"), QStringLiteral("Data fim"), QStringLiteral("Ativo"),
                                QStringLiteral("Notas")};
    for (int i = 0; i < 4; ++i) {
        pair_grid->addWidget(new QLabel(pair_rows[i], data), i, 0);
        pair_values_[static_cast<std::size_t>(i)] = new QLabel(data);
        pair_values_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("pair_value_%1").arg(i));
        pair_grid->addWidget(pair_values_[static_cast<std::size_t>(i)], i, 1);
    }
    pair_grid->setColumnStretch(1, 1);
    // Two rows of three, so the column stays narrow.
    auto* quick = new QHBoxLayout;
    auto* quick_more = new QHBoxLayout;
    data_layout->addLayout(quick);
    data_layout->addLayout(quick_more);
    button(data, quick, QStringLiteral("Abrir macho"), "btn_open_male", [this] { open_bird(true); });
    button(data, quick, QStringLiteral("Abrir fêmea"), "btn_open_female", [this] { open_bird(false); });
    button(data, quick, QStringLiteral("✏️ Editar casal"), "btn_edit_pair", [this] { edit_pair(); });
    // Only these three are kept in members, because load_clutches() switches them with the pair's
    // state. The buttons of the same meaning elsewhere in the window stay enabled, so their
    // actions check the state themselves.
    quick_new_clutch_ = button(data, quick_more, QStringLiteral("🥚 Nova postura"), "quick_new_clutch", [this] { new_clutch(); });
    quick_terminate_ =
        button(data, quick_more, QStringLiteral("⛔ Terminar casal"), "quick_terminate", [this] { terminate_pair(); });
    quick_reactivate_ =
        button(data, quick_more, QStringLiteral("♻️ Reativar casal"), "quick_reactivate", [this] { reactivate_pair(); });
    quick->addStretch(1);
    quick_more->addStretch(1);

    // Left: the activity.
    auto* activity = new QGroupBox(QStringLiteral("Atividade do casal"), left_parent);
    activity->setObjectName(QStringLiteral("PairActivityFrame"));
    left->addWidget(activity);
    left->addStretch(1);
    auto* act = new QVBoxLayout(activity);
    // Two by two, so the figures keep their width in the narrower column.
    auto* card_grid = new QGridLayout;
    act->addLayout(card_grid);
    // Order shared with fill_activity(), which writes the state, the open clutches, the last birth
    // and the next hatching into cards 0 to 3.
    const QStringList card_titles{QStringLiteral("Estado reprodutivo"), QStringLiteral("Posturas em curso"),
                                  QStringLiteral("Último nascimento"), QStringLiteral("Próxima eclosão")};
    for (int i = 0; i < 4; ++i) {
        QFrame* card = ui::make_card(activity);
        auto* v = qobject_cast<QBoxLayout*>(card->layout());
        v->addWidget(new QLabel(card_titles[i], card));
        cards_[static_cast<std::size_t>(i)] = new QLabel(card);
        cards_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("activity_card_%1").arg(i));
        cards_[static_cast<std::size_t>(i)]->setFont(styles::theme_font(11, true));
        v->addWidget(cards_[static_cast<std::size_t>(i)]);
        // Quotient and remainder lay the cards out row by row: card 1 goes to row 0, column 1 and
        // card 2 to row 1, column 0.
        card_grid->addWidget(card, i / 2, i % 2);
    }
    activity_sentence_ = new QLabel(activity);
    activity_sentence_->setObjectName(QStringLiteral("activity_sentence"));
    activity_sentence_->setWordWrap(true);
    act->addWidget(activity_sentence_);
    auto* perf = new QGroupBox(QStringLiteral("Desempenho visual do casal"), activity);
    act->addWidget(perf);
    auto* perf_layout = new QVBoxLayout(perf);
    auto* box_row = new QHBoxLayout;
    perf_layout->addLayout(box_row);
    // fill_activity() writes the boxes by these positions: eggs, born, losses, rate.
    const QStringList box_titles{QStringLiteral("Ovos"), QStringLiteral("Nascidos"), QStringLiteral("Perdas"),
                                 QStringLiteral("Sucesso")};
    for (int i = 0; i < 4; ++i) {
        QFrame* box = ui::make_card(perf);
        auto* v = qobject_cast<QBoxLayout*>(box->layout());
        v->addWidget(new QLabel(box_titles[i], box));
        boxes_[static_cast<std::size_t>(i)] = new QLabel(box);
        boxes_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("performance_box_%1").arg(i));
        boxes_[static_cast<std::size_t>(i)]->setFont(styles::theme_font(12, true));
        v->addWidget(boxes_[static_cast<std::size_t>(i)]);
        box_row->addWidget(box, 1);
    }
    progress_ = new QProgressBar(perf);
    progress_->setObjectName(QStringLiteral("success_bar"));
    // The range matches a percentage, so the rate can be set as it is once rounded to a whole
    // number.
    progress_->setRange(0, 100);
    perf_layout->addWidget(progress_);
    verdict_ = new QLabel(perf);
    verdict_->setObjectName(QStringLiteral("verdict"));
    verdict_->setStyleSheet(QStringLiteral("color: #555;"));
    verdict_->setWordWrap(true);
    perf_layout->addWidget(verdict_);

    auto* lists = new QHBoxLayout;
    act->addLayout(lists);
    // Used for all three event lists, so they share one double-click rule. The inner handler
    // captures only `this`, since the helper and its references are gone when build() returns.
    const auto titled_list = [&](QBoxLayout* into, const QString& title, const char* name) {
        auto* v = new QVBoxLayout;
        v->addWidget(new QLabel(title, activity));
        QListWidget* list = event_list(activity, name);
        v->addWidget(list);
        into->addLayout(v, 1);
        connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            // The placeholder of an empty list carries no id, so a double click on it does
            // nothing.
            const QVariant id = item->data(Qt::UserRole);
            if (id.isValid()) open_clutch_from_event(id.toLongLong());
        });
        return list;
    };
    upcoming_ = titled_list(lists, QStringLiteral("Próximas eclosões"), "upcoming_list");
    births_ = titled_list(lists, QStringLiteral("Nascimentos recentes"), "births_list");
    auto* timeline_row = new QVBoxLayout;
    act->addLayout(timeline_row);
    timeline_ = titled_list(timeline_row, QStringLiteral("Timeline do casal"), "timeline_list");
    auto* hint = new QLabel(QStringLiteral("Duplo clique num evento para abrir a postura."), activity);
    hint->setStyleSheet(QStringLiteral("color: #666;"));
    act->addWidget(hint);
    act->addWidget(new QLabel(QStringLiteral("Performance por postura"), activity));
    perf_model_ = new ClutchRowModel(performance_columns(), this);
    perf_table_ = sized_table(activity, perf_model_, QStringLiteral("performance_table"), {70, 95, 70, 85, 70, 70, 110}, 7);
    // The row is looked up in this table's own model, but only the clutch id is passed on: opening
    // works through a selection in the clutch table on the right.
    connect(perf_table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        open_clutch_from_event(perf_model_->row(index.row()).clutch.id);
    });
    act->addWidget(perf_table_);

    // Right: the clutches.
    auto* clutches_title = new QLabel(QStringLiteral("Posturas / Filhos"), this);
    clutches_title->setFont(styles::theme_font(14, true));
    right->addWidget(clutches_title);
    auto* clutches_hint = new QLabel(QStringLiteral("Aqui vês e geres logo todas as posturas deste casal."), this);
    clutches_hint->setStyleSheet(QStringLiteral("color: #555;"));
    right->addWidget(clutches_hint);
    auto* quick_summary = new QGroupBox(QStringLiteral("Resumo rápido"), this);
    auto* qs = new QVBoxLayout(quick_summary);
    summary_ = new QLabel(quick_summary);
    summary_->setObjectName(QStringLiteral("clutch_summary"));
    qs->addWidget(summary_);
    right->addWidget(quick_summary);
    auto* filter = new QHBoxLayout;
    right->addLayout(filter);
    auto* search_label = new QLabel(QStringLiteral("Pesquisar"), this);
    filter->addWidget(search_label);
    search_ = new QLineEdit(this);
    ui::bind_label(search_label, search_);
    search_->setObjectName(QStringLiteral("clutch_search"));
    // 32 characters when there is room; narrower before the buttons beside it are cut.
    search_->setMaximumWidth(QFontMetrics(search_->font()).horizontalAdvance(QLatin1Char('0')) * 32 + 12);
    search_->setMinimumWidth(120);
    // textEdited comes from the user's typing only, not from changes made by code. Each keystroke
    // reloads, which includes the service calls.
    connect(search_, &QLineEdit::textEdited, this, [this] { load_clutches(); });
    filter->addWidget(search_);
    button(this, filter, QStringLiteral("Atualizar"), "btn_reload_clutches", [this] { load_clutches(); });
    // clear() does not raise textEdited, so the reload has to be asked for here.
    button(this, filter, QStringLiteral("Limpar"), "btn_clear_search", [this] {
        search_->clear();
        load_clutches();
    });
    filter->addStretch(1);
    button(this, filter, QStringLiteral("Abrir última postura"), "btn_open_last_clutch", [this] { open_last_clutch(); });
    button(this, filter, QStringLiteral("+ Nova postura"), "btn_new_clutch", [this] { new_clutch(); },
           QStringLiteral("primary"));
    clutch_model_ = new ClutchRowModel(clutch_columns(), this);
    // The 16 rows set a first minimum height, which is lowered to 8 row heights just below; the
    // stretch factor of the layout lets the table grow beyond it.
    clutch_table_ = sized_table(this, clutch_model_, QStringLiteral("record_clutches_table"),
                                {60, 90, 90, 90, 110, 90, 90, 100}, 16);
    // Sixteen rows where the window has room; on a laptop's screen fewer, and the list scrolls.
    clutch_table_->setMinimumHeight(styles::TABLE_ROW_HEIGHT * 8);
    // The first click of the pair has already selected the row, and edit_clutch() works from the
    // selection.
    connect(clutch_table_, &QTableView::doubleClicked, this, [this] { edit_clutch(); });
    right->addWidget(clutch_table_, 1);
    auto* clutch_actions = new QHBoxLayout;
    right->addLayout(clutch_actions);
    button(this, clutch_actions, QStringLiteral("Abrir / Editar postura"), "btn_edit_clutch", [this] { edit_clutch(); });
    button(this, clutch_actions, QStringLiteral("Criar aves da postura"), "btn_create_birds", [this] { create_birds(); });
    button(this, clutch_actions, QStringLiteral("Ir para módulo Posturas"), "btn_open_births", [this] { open_births(); });
    button(this, clutch_actions, QStringLiteral("Remover postura"), "btn_remove_clutch", [this] { remove_clutch(); });
    clutch_actions->addStretch(1);
}

// Writes what belongs to the pair itself and reads both birds afresh, so a change to a bird shows
// too. Clutches, figures and button states are left to load_clutches(); after a change of the pair
// both are needed.
void PairDetailsDialog::rebuild() {
    heading_->setText(QStringLiteral("Ficha do casal #%1 • Reprodução Visual").arg(pair_.id.value_or(0)));
    const auto fill_bird = [this](std::array<QLabel*, 6>& values, Id bird_id) {
        std::optional<Bird> bird;
        // The outcome can be ignored: a bird that is not set, not found or not readable leaves
        // `bird` empty, and the card then shows dashes in all six places.
        if (bird_id) attempt(this, [&] { bird = context_.bird_service->get_bird(*bird_id); });
        if (!bird) {
            for (QLabel* l : values) l->setText(QStringLiteral("-"));
            return;
        }
        values[0]->setText(q(bird->name));
        values[1]->setText(dash(bird->ring_number));
        values[2]->setText(dash(bird->species));
        values[3]->setText(dash(bird->mutation_visual));
        values[4]->setText(dash(bird->birth_date));
        values[5]->setText(dash(bird->status));
    };
    fill_bird(male_values_, pair_.male_bird_id);
    fill_bird(female_values_, pair_.female_bird_id);
    pair_values_[0]->setText(dash(pair_.start_date));
    pair_values_[1]->setText(dash(pair_.end_date));
    // Only a stored 1 counts as active; 0 and a missing value both read "Não". The button states
    // and the action checks use the same test.
    pair_values_[2]->setText(pair_.is_active.value_or(0) == 1 ? QStringLiteral("Sim") : QStringLiteral("Não"));
    pair_values_[3]->setText(dash(pair_.notes));
}

// Keeps two views of the clutches apart. `all` ignores the search and decides the buttons and the
// activity figures; `rows` follows the search and feeds both tables and the summary line. Mixing
// them up would let a search change what the user is allowed to do.
void PairDetailsDialog::load_clutches() {
    const ClutchService& service = *context_.clutch_service;
    std::vector<Clutch> all;
    std::vector<PairClutchRow> rows;
    const std::string query = text::trim(search_->text().toStdString());
    reload_quietly(statusbar_, [&] {
        // Every clutch of the pair for the figures and buttons; those matching the search for the tables.
        all = service.list_clutches("", pair_.id);
        // Without a search text the list already read is reused instead of asking the service
        // twice.
        const std::vector<Clutch> shown = query.empty() ? all : service.list_clutches(query, pair_.id);
        for (const Clutch& c : shown) rows.push_back({c, ClutchService::get_clutch_metrics(c)});
    });
    // These totals cover the rows shown. With clutches of 5 and 4 eggs and a search that matches
    // the first, the summary says 5 eggs while the activity boxes still say 9.
    int eggs = 0, born = 0, creatable = 0;
    for (const PairClutchRow& r : rows) {
        eggs += r.metrics.eggs_total;
        born += r.metrics.born_total;
        creatable += r.metrics.creatable_total;
    }
    summary_->setText(QStringLiteral("%1 postura(s) • %2 ovos • %3 nascidos • %4 aves criáveis")
                          .arg(rows.size())
                          .arg(eggs)
                          .arg(born)
                          .arg(creatable));
    // The first model gets a copy and the second takes the vector itself. The order must stay so,
    // and nothing below may read `rows` again.
    perf_model_->set_rows(rows);
    clutch_model_->set_rows(std::move(rows));
    const bool active = pair_.is_active.value_or(0) == 1;
    // Looked for among all the pair's clutches, so an open one that the search hides still counts.
    bool any_open = false;
    for (const Clutch& c : all) any_open = any_open || !clutch_analysis::is_closed(c);
    // A new clutch needs an active pair with no clutch still open. For an ended pair only
    // reactivation stays enabled of the three.
    quick_new_clutch_->setEnabled(active && !any_open);
    quick_terminate_->setEnabled(active);
    quick_reactivate_->setEnabled(!active);
    fill_activity(all);
}

// Takes the unfiltered clutches, so its figures do not move while the user searches. If the
// activity cannot be worked out, `a` keeps its initial state and the widgets are written from
// that, with the failure told on the status line.
void PairDetailsDialog::fill_activity(const std::vector<Clutch>& all_clutches) {
    clutch_analysis::PairActivity a;
    reload_quietly(statusbar_, [&] {
        a = clutch_analysis::get_pair_activity(all_clutches, context_.clutch_service->existing_rings());
    });
    // One rate feeds the box, the bar and the verdict, so the three cannot disagree about the same
    // pair.
    const double rate = success_rate(a.born_total, a.eggs_total);
    const ReproductiveState state = PairService::describe_reproductive_state(a, pair_.is_active.value_or(0) == 1);
    cards_[0]->setText(q(state.title));
    cards_[0]->setToolTip(q(state.note));
    cards_[1]->setText(QString::number(a.open_clutches));
    cards_[2]->setText(em_dash(a.last_birth_date));
    cards_[3]->setText(em_dash(a.next_hatch_date));
    activity_sentence_->setText(QStringLiteral("%1 postura(s) registadas neste casal • %2 ovos lançados • %3 nascimentos "
                                               "registados • %4 filho(s) com dados suficientes para gerar ficha.")
                                    .arg(a.clutches_total)
                                    .arg(a.eggs_total)
                                    .arg(a.born_total)
                                    .arg(a.creatable_total));
    boxes_[0]->setText(QString::number(a.eggs_total));
    boxes_[1]->setText(QString::number(a.born_total));
    boxes_[2]->setText(QString::number(losses(a.eggs_total, a.born_total)));
    boxes_[3]->setText(one_decimal(rate) + QStringLiteral("%"));
    // The bar takes whole numbers and halves go up: a rate of 62.5 sets it to 63, while the box
    // beside it still reads "62.5%".
    progress_->setValue(static_cast<int>(std::lround(rate)));
    verdict_->setText(pair_verdict(a.eggs_total, rate));
    fill_list(upcoming_, a.upcoming_hatches, QStringLiteral("Sem eclosões previstas neste momento."));
    fill_list(births_, a.recent_births, QStringLiteral("Sem nascimentos registados ainda."));
    // The timeline has its own entry type, so its entries are copied into the type that
    // fill_list() takes; the order is kept.
    std::vector<clutch_analysis::PairEvent> timeline;
    for (const auto& e : a.timeline) timeline.push_back({e.date, e.label, e.clutch_id});
    fill_list(timeline_, timeline, QStringLiteral("Sem eventos cronológicos suficientes ainda."));
}

void PairDetailsDialog::set_status(const QString& text) {
    if (statusbar_) statusbar_->set_text(text);
}

// If the pair cannot be read or is not found, the copy already held stays and is drawn again. The
// clutches are reloaded too, because the quick buttons depend on whether the pair is active.
void PairDetailsDialog::read_pair_again() {
    attempt(this, [&] {
        if (auto again = context_.pair_service->get_pair(*pair_.id)) pair_ = *again;
    });
    rebuild();
    load_clutches();
}

// Common end of creating and updating a clutch. The first reload comes before the birds are made,
// so the saved clutch is on screen even if that step fails. The sentence is the status text for
// the save, to which the outcome for the chicks is added.
void PairDetailsDialog::after_save(std::int64_t clutch_id, const QString& sentence) {
    load_clutches();
    std::vector<std::string> chicks;
    // A failure here is told, not swallowed: the clutch itself is saved.
    attempt(this, [&] { chicks = context_.clutch_service->create_birds_from_clutch(clutch_id); });
    // Making birds can change the figures just loaded, such as how many can still be created, so
    // they are read once more; with no new birds the first reload is enough.
    if (!chicks.empty()) load_clutches();
    // The status is written before the box opens, so it already stands there while the box waits
    // for an answer.
    set_status(sentence + chicks_status_ending(chicks));
    if (!chicks.empty()) ui::show_info(QStringLiteral("Aves criadas automaticamente"), chicks_list_text(chicks), this);
}

void PairDetailsDialog::new_clutch() {
    // The check is needed although the quick button is greyed for an ended pair, because "+ Nova
    // postura" stays enabled and leads here too.
    if (pair_.is_active.value_or(0) != 1) {
        ui::show_info(QStringLiteral("Casal histórico"), QString::fromUtf8(PAIR_NOT_ACTIVE_FOR_CLUTCH), this);
        return;
    }
    // The editor opens with this pair already set, and the list of pairs it is given below holds
    // no other.
    ClutchEditorInitial initial;
    initial.data.pair_id = pair_.id;
    // The editor is asked for over the event bus, so this window does not depend on the code that
    // shows it. No result means there is nothing to save.
    const auto result =
        request_clutch_editor(*context_.event_bus, this, QStringLiteral("Nova Postura"), {pair_}, std::move(initial));
    if (!result) return;
    Clutch stored;
    if (!attempt(this, [&] { stored = context_.clutch_service->create_clutch(result->data); })) return;
    after_save(*stored.id, QStringLiteral("Postura criada a partir da ficha do casal."));
}

// Works on the row selected in the clutch table; the other ways of opening a clutch select its row
// first and then come here.
void PairDetailsDialog::edit_clutch() {
    const int row = ui::selected_row(clutch_table_);
    if (row < 0) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), this);
        return;
    }
    // The id is taken now, by value, because later reloads replace the model's rows.
    const std::int64_t id = clutch_model_->row(row).clutch.id.value_or(0);
    std::optional<Clutch> clutch;
    if (!attempt(this, [&] {
            // Read again from the service, so the editor starts from the stored clutch and not
            // from a row that may have aged since the last reload.
            clutch = context_.clutch_service->get_clutch(id);
            // Thrown inside the guarded call so that a clutch that is gone takes the same path as
            // a failed read: a message, then out.
            if (!clutch) throw DomainError("Postura não encontrada.");
        }))
        return;
    const auto result = request_clutch_editor(*context_.event_bus, this, QStringLiteral("Editar Postura"), {pair_},
                                              editor_initial_for(*clutch));
    if (!result) return;
    // When the editor reports the clutch as closed, its data is not written from here and no birds
    // are made; the window only reloads to show the new state.
    if (result->closed) {
        load_clutches();
        set_status(QStringLiteral("Postura fechada e movida para histórico."));
        return;
    }
    if (!attempt(this, [&] { context_.clutch_service->update_clutch(id, result->data); })) return;
    after_save(id, QStringLiteral("Postura atualizada a partir da ficha do casal."));
}

// The old selection is cleared first. If the clutch is not in the table, for instance because the
// search hides it, edit_clutch() then asks for a selection instead of opening whichever clutch was
// selected before.
void PairDetailsDialog::open_clutch_from_event(std::optional<std::int64_t> clutch_id) {
    clutch_table_->clearSelection();
    // The id is tested before the comparison because two empty optionals are equal: without the
    // test, a call with no id would match a row that has none.
    const int row = clutch_model_->find([&](const PairClutchRow& r) { return clutch_id && r.clutch.id == clutch_id; });
    if (row >= 0) {
        clutch_table_->selectRow(row);
        clutch_table_->setFocus(Qt::OtherFocusReason);
        clutch_table_->scrollTo(clutch_model_->index(row, 0));
    }
    edit_clutch();
}

void PairDetailsDialog::open_last_clutch() {
    if (clutch_model_->size() == 0) {
        ui::show_info(QStringLiteral("Sem posturas"), QStringLiteral("Este casal ainda não tem posturas."), this);
        return;
    }
    // Takes the first row as the table stands, so the order of the loaded rows decides which
    // clutch is opened.
    clutch_table_->selectRow(0);
    edit_clutch();
}

// Makes birds on request from the selected clutch, while after_save() does so by itself after a
// save. Here an empty outcome is worth a message, since the user asked for it; there it is only
// part of the status text.
void PairDetailsDialog::create_birds() {
    const int row = ui::selected_row(clutch_table_);
    if (row < 0) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), this);
        return;
    }
    std::vector<std::string> chicks;
    const std::int64_t id = clutch_model_->row(row).clutch.id.value_or(0);
    if (!attempt(this, [&] { chicks = context_.clutch_service->create_birds_from_clutch(id); })) return;
    // Reloaded before the message, so the table behind the box is already up to date.
    load_clutches();
    if (chicks.empty())
        ui::show_info(QStringLiteral("Sem novas aves"),
                      QStringLiteral("Não havia filhos elegíveis ou as anilhas já existem no sistema."), this);
    else
        ui::show_info(QStringLiteral("Aves criadas"), chicks_list_text(chicks), this);
}

// Only announces the wish on the bus, with the pair's id as the filter; the window itself stays
// open.
void PairDetailsDialog::open_births() {
    context_.event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, pair_.id.value_or(0));
    set_status(QStringLiteral("Módulo Posturas aberto com filtro do casal #%1.").arg(pair_.id.value_or(0)));
}

void PairDetailsDialog::remove_clutch() {
    const int row = ui::selected_row(clutch_table_);
    if (row < 0) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), this);
        return;
    }
    const std::int64_t id = clutch_model_->row(row).clutch.id.value_or(0);
    // Asked after the id is known and before the service is called, so a "no" leaves everything as
    // it was, the selection included.
    if (!ui::ask_confirm(QStringLiteral("Confirmar"), QStringLiteral("Queres remover esta postura?"), this)) return;
    if (!attempt(this, [&] { context_.clutch_service->delete_clutch(id); })) return;
    load_clutches();
    set_status(QStringLiteral("Postura removida da ficha do casal."));
}

// A pair may lack one of its birds, and then the button does nothing. Otherwise the bird's id goes
// out on the bus for whoever shows bird details.
void PairDetailsDialog::open_bird(bool male) {
    const Id id = male ? pair_.male_bird_id : pair_.female_bird_id;
    if (id) context_.event_bus->emit(events::OPEN_BIRD_DETAILS, *id);
}

// The lists must include the pair's own birds even when they have left the active stock. Otherwise
// the form would open with no bird chosen there, and saving it would send the pair back without
// that bird.
void PairDetailsDialog::edit_pair() {
    std::vector<Bird> males, females;
    if (!attempt(this, [&] {
            males = pair_form_birds(context_, "M", pair_.male_bird_id);
            females = pair_form_birds(context_, "F", pair_.female_bird_id);
        }))
        return;
    PairData initial;
    initial.male_bird_id = pair_.male_bird_id;
    initial.female_bird_id = pair_.female_bird_id;
    initial.start_date = pair_.start_date.value_or("");
    initial.end_date = pair_.end_date.value_or("");
    initial.cage_no = pair_.cage_no.value_or("");
    initial.notes = pair_.notes.value_or("");
    initial.is_active = pair_.is_active.value_or(0) != 0;
    PairFormDialog form(this, QStringLiteral("Editar Casal"), males, females, initial);
    ui::run_dialog(form);
    if (!form.result()) return;
    Pair stored;
    if (!attempt(this, [&] { stored = context_.pair_service->update_pair(*pair_.id, *form.result()); })) return;
    // Compared before the copy is overwritten, as afterwards there is nothing to compare with. If
    // pair 12 gets another male and the service answers with pair 15, the user is told that the
    // old pair went to the history.
    const bool replaced = stored.id != pair_.id || stored.male_bird_id != pair_.male_bird_id ||
                          stored.female_bird_id != pair_.female_bird_id;
    // The new id has to be in place before the next call, which reads the pair by that id; with
    // the old one the window would go on showing the replaced pair.
    pair_ = stored;
    read_pair_again();
    set_status(replaced ? QStringLiteral("Casal antigo foi para histórico e foi criado o novo casal #%1.")
                              .arg(pair_.id.value_or(0))
                        : QStringLiteral("Casal #%1 atualizado com sucesso.").arg(pair_.id.value_or(0)));
}

// Reached from two buttons, of which only the quick one is greyed for an ended pair, so the state
// is checked here as well.
void PairDetailsDialog::terminate_pair() {
    if (pair_.is_active.value_or(0) != 1) {
        ui::show_info(QStringLiteral("Histórico"), QStringLiteral("Este casal já está terminado."), this);
        return;
    }
    // Empty when the service refused, a read failed or the user cancelled. Refusals and failures
    // have already been shown, so nothing more is said.
    const auto cages = ask_termination(this, context_, pair_);
    if (!cages) return;
    if (!attempt(this, [&] {
            context_.pair_service->terminate_pair(*pair_.id, "", cages->male_cage_no.toStdString(),
                                                  cages->female_cage_no.toStdString());
        }))
        return;
    read_pair_again();
    set_status(QStringLiteral("Casal #%1 terminado e aves movidas para novas gaiolas.").arg(pair_.id.value_or(0)));
}

// Asks the service which other active pairs hold these birds before changing anything, so the user
// can decide with the conflicts listed. Without conflicts there is no question.
void PairDetailsDialog::reactivate_pair() {
    if (pair_.is_active.value_or(0) == 1) {
        ui::show_info(QStringLiteral("Casal ativo"), QStringLiteral("Este casal já está ativo."), this);
        return;
    }
    std::vector<Pair> conflicts;
    if (!attempt(this, [&] { conflicts = context_.pair_service->get_active_conflicts_for_pair(*pair_.id); })) return;
    if (!conflicts.empty() &&
        !ui::ask_confirm(QStringLiteral("Conflito de casais ativos"), conflicts_question(conflicts), this))
        return;
    // The flag is true only when there were conflicts and the user agreed to end them, as a "no"
    // has already left above. With no conflict found, the service is not given that leave.
    if (!attempt(this, [&] { context_.pair_service->reactivate_pair(*pair_.id, !conflicts.empty()); })) return;
    read_pair_again();
    set_status(conflicts.empty()
                   ? QStringLiteral("Casal #%1 reativado com sucesso.").arg(pair_.id.value_or(0))
                   : QStringLiteral("Casal #%1 reativado. Os conflitos foram terminados.").arg(pair_.id.value_or(0)));
}

}  // namespace tavrelin::modules
