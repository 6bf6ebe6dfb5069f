/*
 * Builds the breeding page from widgets and passes the user's gestures on to the callbacks in
 * actions_, which the controller supplies after construction. The constructor stacks the filter
 * buttons, alert banner, pair summary, table, action buttons and timeline, and the setters later
 * overwrite their texts. The page works out no breeding figures: table rows arrive as finished
 * PairFigures in the model, and the rest as ready sentences. A filter click stores its key before
 * calling back, while a move in the table or a click on the banner goes straight to its callback.
 */
#include "modules/reproducao/reproduction_view.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/record_table.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

namespace {

using reproduction::PairFigures;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The order here is matched by position with the eight widths passed to set_column_widths in the
// constructor, so a column added, removed or moved needs the same change there.
std::vector<ReproductionTableModel::Column> columns() {
    const auto centre = Qt::AlignCenter;
    return {
        {QStringLiteral("Casal"), [](const PairFigures& f) { return qs(f.label); }, Qt::AlignLeft | Qt::AlignVCenter, {}},
        {QStringLiteral("Estado"), [](const PairFigures& f) { return qs(f.status_text); }, centre, {}},
        {QStringLiteral("Último evento"), [](const PairFigures& f) { return qs(f.last_event); }, centre, {}},
        {QStringLiteral("Sucesso"), [](const PairFigures& f) { return qs(reproduction::progress_text(f.success)); },
         centre, {}},
        {QStringLiteral("Ovos"), [](const PairFigures& f) { return QString::number(f.counts.eggs); }, centre, {}},
        {QStringLiteral("Férteis"), [](const PairFigures& f) { return QString::number(f.counts.fertile); }, centre, {}},
        {QStringLiteral("Nascidos"), [](const PairFigures& f) { return QString::number(f.counts.born); }, centre, {}},
        {QStringLiteral("Perdas"), [](const PairFigures& f) { return QString::number(f.counts.losses); }, centre, {}},
    };
}

struct AlertColours {
    const char* background;
    const char* colour;
    const char* icon;
};

// The comparison is exact, so an empty level or one written "Danger" takes the last line's warning
// look. The returned pointers refer to string literals and stay valid.
AlertColours alert_colours(const QString& level) {
    if (level == QLatin1String("info")) return {"#eff6ff", "#1d4ed8", "ℹ️"};
    if (level == QLatin1String("success")) return {"#ecfdf5", "#047857", "✅"};
    if (level == QLatin1String("danger")) return {"#fef2f2", "#b91c1c", "🚨"};
    return {"#fff7ed", "#9a3412", "⚠️"};  // "warning", and any level it does not know
}

// Holds accented letters as UTF-8 bytes, so both uses decode it with fromUtf8; the fromLatin1 used
// for object names would garble them.
const char* const NO_ALERT_TEXT = "Sem alertas ativos de reprodução.";

}  // namespace

ReproductionView::ReproductionView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("ReproductionView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* filters = new QHBoxLayout;
    // The labels contain emoji and are decoded as UTF-8. The keys are plain ASCII and also end up
    // in the object names: "top" gives "filter_top".
    const std::pair<const char*, const char*> filter_buttons[] = {
        {"📋 Todos", reproduction::FILTER_ALL},       {"🟢 Ativos", reproduction::FILTER_ACTIVE},
        {"⭐ Top", reproduction::FILTER_TOP},         {"⚠️ Com alertas", reproduction::FILTER_ALERTS},
        {"⏸️ Sem atividade", reproduction::FILTER_IDLE}};
    for (const auto& [text, key] : filter_buttons) {
        // The click handler outlives the loop, so it captures its own copy of the key rather than
        // a reference to the loop's variable.
        const std::string k = key;
        auto* b = ui::make_button(this, QString::fromUtf8(text), [this, k] { set_filter(k); });
        b->setObjectName(QStringLiteral("filter_") + QString::fromLatin1(key));
        filters->addWidget(b);
    }
    filters->addStretch(1);
    statistics_ = new QLabel(this);
    statistics_->setObjectName(QStringLiteral("statistics_label"));
    statistics_->setFont(styles::theme_font(10, true));
    // Wraps rather than being cut off beside the buttons at the window's normal width.
    statistics_->setWordWrap(true);
    // A wrapping label can shrink to a very narrow column of words; this keeps a usable line
    // length beside the buttons.
    statistics_->setMinimumWidth(240);
    statistics_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    filters->addWidget(statistics_);
    column->addLayout(filters);

    banner_ = new QFrame(this);
    banner_->setObjectName(QStringLiteral("alert_banner"));
    banner_->setCursor(Qt::PointingHandCursor);
    // Makes Qt paint the background from the style sheet that paint_alert sets on the frame.
    banner_->setAttribute(Qt::WA_StyledBackground, true);
    auto* banner_row = new QHBoxLayout(banner_);
    banner_row->setContentsMargins(12, 8, 12, 8);
    banner_icon_ = new QLabel(banner_);
    banner_icon_->setObjectName(QStringLiteral("alert_icon"));
    QFont emoji = styles::theme_font(16);
    // Listed in order of preference: the emoji font found on Windows, then the one common on
    // Linux.
    emoji.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")});
    banner_icon_->setFont(emoji);
    banner_text_ = new QLabel(banner_);
    banner_text_->setObjectName(QStringLiteral("alert_text"));
    banner_text_->setFont(styles::theme_font(10, true));
    banner_text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With the labels letting the mouse through, a click on the icon or the text lands on the
    // frame, the one object the event filter watches.
    for (QLabel* l : {banner_icon_, banner_text_}) l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    banner_row->addWidget(banner_icon_);
    banner_row->addWidget(banner_text_, 1);
    banner_->installEventFilter(this);
    column->addWidget(banner_);
    // Calls paint_alert directly because set_alert would take the icon from the level and could
    // not show the bell. It has to come after both labels exist.
    paint_alert(QStringLiteral("🔔"), QString::fromUtf8(NO_ALERT_TEXT), QStringLiteral("warning"));

    auto* summary = new QGroupBox(QStringLiteral("Resumo visual do casal"), this);
    summary->setObjectName(QStringLiteral("summary_frame"));
    auto* summary_row = new QHBoxLayout(summary);
    const char* summary_names[] = {"summary_pair", "summary_state", "summary_last", "summary_clutches"};
    for (int i = 0; i < 4; ++i) {
        summary_[i] = new QLabel(summary);
        summary_[i]->setObjectName(QString::fromLatin1(summary_names[i]));
        summary_[i]->setFont(styles::theme_font(10, true));
        summary_row->addWidget(summary_[i], 1);
    }
    set_summary(QStringLiteral("Casal: —"), QStringLiteral("Estado: —"), QStringLiteral("Última atividade: —"),
                QStringLiteral("Posturas: 0"));
    column->addWidget(summary);

    model_ = new ReproductionTableModel(columns(), this);
    model_->set_tooltip([](const PairFigures& f) { return qs(f.status_text); });
    table_ = ui::make_record_table(this, model_, QStringLiteral("reproduction_table"));
    // The rows come already ranked by the page's own order, which a click on a header must not
    // undo.
    table_->setSortingEnabled(false);
    // The state and the bar get a little more than their nominal 110 and 150, so "Histórico /
    // fechado" and "[■■■■■■■■■■] 100%" fit at the window's normal width.
    ui::set_column_widths(table_, {200, 150, 110, 180, 55, 55, 70, 55});
    ui::set_visible_rows(table_, 11);
    ui::bind_mousewheel(table_);
    // The signal belongs to the selection model the table has now. Qt creates a new one when a
    // view is given another model, so replacing the table's model would lose this connection. It
    // fires for mouse, keyboard and select_row alike.
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            ui::guarded([this](const QModelIndex&, const QModelIndex&) { actions_.selection_changed(); }));
    connect(table_, &QTableView::doubleClicked, this, ui::guarded([this](const QModelIndex&) { actions_.open_pair(); }));
    column->addWidget(table_);

    auto* actions = new QHBoxLayout;
    // Takes a pointer to a member of Actions instead of the function itself. set_actions replaces
    // the whole struct later, and a function copied here would remain the empty default.
    const auto action = [this, actions](const QString& text, const char* name, std::function<void()> Actions::*act) {
        auto* b = ui::make_button(this, text, [this, act] { (actions_.*act)(); });
        b->setObjectName(QString::fromLatin1(name));
        actions->addWidget(b);
        return b;
    };
    action(QStringLiteral("🐦 Abrir macho"), "btn_open_male", &Actions::open_male);
    action(QStringLiteral("🐦 Abrir fêmea"), "btn_open_female", &Actions::open_female);
    action(QStringLiteral("📄 Abrir postura/casal"), "btn_open_births", &Actions::open_pair);
    actions->addStretch(1);
    action(QStringLiteral("🥚 Nova postura"), "btn_new", &Actions::new_clutch);
    column->addLayout(actions);

    auto* history = new QGroupBox(QStringLiteral("Timeline vertical do casal"), this);
    history->setObjectName(QStringLiteral("timeline_frame"));
    auto* history_column = new QVBoxLayout(history);
    timeline_ = new QLabel(QStringLiteral("Seleciona um casal para veres o histórico detalhado."), history);
    timeline_->setObjectName(QStringLiteral("timeline_var"));
    timeline_->setWordWrap(true);
    timeline_->setMaximumWidth(1100);
    timeline_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    timeline_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    history_column->addWidget(timeline_);
    // The only stretch in the column, so spare window height is offered to the history first.
    column->addWidget(history, 1);
}

// The key is stored first so that a controller reading filter() inside the callback sees the new
// value. Pressing the same button again still calls back, which makes it work as a reload.
void ReproductionView::set_filter(const std::string& key) {
    filter_var_ = key;
    actions_.filter_changed();
}

// The bound check turns down a current index beyond the model's rows: with 5 records, rows 0 to 4
// pass and the selection decides otherwise.
int ReproductionView::current_row() const {
    const QModelIndex current = table_->currentIndex();
    if (current.isValid() && current.row() < model_->size()) return current.row();
    return ui::selected_row(table_);
}

// The Rows flag widens the selection from the cell in column 0 to its whole row. Moving the
// current index emits currentChanged and so runs selection_changed; if that very cell is already
// current, Qt emits nothing and the callback stays silent.
void ReproductionView::select_row(int row, bool focus) {
    const QModelIndex index = model_->index(row, 0);
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!focus) return;
    table_->setFocus();
    table_->scrollTo(index);
}

// Both %2 places, the border and the label text, take the same colour. The rules are tied to the
// object name alert_banner, so renaming the frame would leave it unstyled. The "level" property
// keeps the level as given, even one that falls back to the warning colours.
void ReproductionView::paint_alert(const QString& icon, const QString& message, const QString& level) {
    const AlertColours c = alert_colours(level);
    banner_->setStyleSheet(QStringLiteral("QFrame#alert_banner { background-color: %1; border: 1px solid %2; }"
                                          "QFrame#alert_banner QLabel { color: %2; background: transparent; }")
                               .arg(QLatin1String(c.background), QLatin1String(c.colour)));
    banner_->setProperty("level", level);
    banner_icon_->setText(icon);
    banner_text_->setText(message);
}

// The level picks icon and colours together: "danger" gives the siren on a pale red ground.
void ReproductionView::set_alert(const QString& message, const QString& level) {
    paint_alert(QString::fromUtf8(alert_colours(level).icon), message, level);
}

// Uses the information look, so the bell and warning colours painted by the constructor do not
// come back once an alert has been cleared.
void ReproductionView::clear_alert() { set_alert(QString::fromUtf8(NO_ALERT_TEXT), QStringLiteral("info")); }

// Acts on the release of the left button and returns true, which ends the handling of that event;
// everything else goes to PageView. An exception must not escape a Qt event handler, hence
// run_guarded here where the signal connections use guarded.
bool ReproductionView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ui::run_guarded(actions_.alert_clicked);
        return true;
    }
    return PageView::eventFilter(watched, event);
}

void ReproductionView::set_statistics(const QString& text) { statistics_->setText(text); }

void ReproductionView::set_summary(const QString& pair, const QString& state, const QString& last,
                                   const QString& clutches) {
    // Same order as summary_names in the constructor: the index is all that ties a text to its
    // label.
    const QString texts[] = {pair, state, last, clutches};
    for (int i = 0; i < 4; ++i) summary_[i]->setText(texts[i]);
}

void ReproductionView::set_timeline(const QString& text) { timeline_->setText(text); }

QString ReproductionView::alert_text() const { return banner_text_->text(); }
QString ReproductionView::alert_icon() const { return banner_icon_->text(); }
QString ReproductionView::timeline_text() const { return timeline_->text(); }

}  // namespace tavrelin::modules
