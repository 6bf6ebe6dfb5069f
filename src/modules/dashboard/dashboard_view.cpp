/*
 * Builds the dashboard page and shows the figures given to it; it computes no statistics itself.
 * The constructor lays out one scrolling column of counters, reproduction figures, ranking, alert
 * cards and lists, and keeps their labels, cards and table models for later. The setters then find
 * a label or card by its text key, or replace a model's rows, without rebuilding any widget.
 * Clicks, keys and double clicks go through the callbacks in actions_, which are looked up when
 * the user acts. Colours come from properties matched by a shared style sheet, so a new colour has
 * to be added there as well.
 */
#include "modules/dashboard/dashboard_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <utility>

#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/module_host.h"
#include "shared/ui/record_table.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

namespace {

constexpr auto CENTRE = Qt::AlignCenter;
constexpr auto LEFT = Qt::AlignLeft | Qt::AlignVCenter;

QString q(const std::string& s) { return QString::fromStdString(s); }
QString num(std::int64_t n) { return QString::number(n); }
QString rate(double r) { return q(fmt::format("{:.1f}%", r)); }

// The page's colours are properties its one style sheet selects on (see page_style_sheet): a sheet
// of its own on each of some forty labels and cards would cost more to build than the figures.
constexpr const char* FG_PROPERTY = "dashboardFg";
// Holds the colour itself as text, such as "#e8f1ff". The sheet compares it as a string, so the
// spelling must match the one in page_style_sheet.
constexpr const char* BG_PROPERTY = "dashboardBg";
// A boolean, which the sheet matches as the text "true". It sets alert cards apart from the plain
// coloured cards for the focus border.
constexpr const char* ALERT_CARD_PROPERTY = "dashboardAlertCard";

// The parent owns the label. With no fg the property is left unset and the label keeps the default
// text colour; a colour works only under a part that carries page_style_sheet and only if it is
// listed there.
QLabel* label(QWidget* parent, const QString& text, int size, bool bold, const QString& fg = QString()) {
    auto* l = new QLabel(text, parent);
    l->setFont(styles::theme_font(size, bold));
    if (!fg.isEmpty()) l->setProperty(FG_PROPERTY, fg);
    return l;
}

// A wrapped label: the layouts ask it for its height at the same few widths again and again, and
// each answer lays its text out anew, so the answers are kept while its text, font and style stay.
class WrappedLabel final : public QLabel {
public:
    WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

    // Looks for the width among the stored answers and measures just once for a new one. The text
    // is compared here because QLabel::setText is not virtual and cannot be caught to drop the old
    // heights. Asked for 300, 280 and 300 again, it measures twice.
    int heightForWidth(int width) const override {
        if (text() != measured_text_) {
            measured_text_ = text();
            heights_.clear();
        }
        // A plain search through a short list is enough, as the layouts ask for few distinct
        // widths.
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const int h = QLabel::heightForWidth(width);
        heights_.emplace_back(width, h);
        return h;
    }

protected:
    // Font and style changes arrive here, and either can alter the height of the same text. The
    // heights are dropped for any change event, which costs no more than a new measurement.
    void changeEvent(QEvent* event) override {
        heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    // Mutable because heightForWidth is const. The two fields belong together: heights_ holds
    // pairs of width and height that are valid for measured_text_ alone.
    mutable QString measured_text_;
    mutable std::vector<std::pair<int, int>> heights_;
};

// The counterpart of label for text that may run over several lines, with the same rules for fg
// and ownership.
QLabel* wrapped_label(QWidget* parent, const QString& text, int size, bool bold, const QString& fg = QString()) {
    auto* l = new WrappedLabel(text, parent);
    l->setFont(styles::theme_font(size, bold));
    if (!fg.isEmpty()) l->setProperty(FG_PROPERTY, fg);
    return l;
}

// Returns an empty card: the caller gives it a layout and places it. The object name is the same
// for all of these cards, so it cannot be used to find a particular one.
QFrame* coloured_card(QWidget* parent, const QString& bg) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("DashboardCard"));
    card->setProperty(BG_PROPERTY, bg);
    return card;
}

// One rule per colour the cards and labels use. It is set on the parts that hold cards and
// coloured labels only: under a sheet every widget is styled through it, and the lists' tables
// (headers, scroll bars) would cost several times as much to lay out and paint.
const QString& page_style_sheet() {
    // Built on the first call and shared afterwards, so the parts that use it set the same text.
    // The first entry, for instance, yields a rule for QFrame[dashboardBg="#e8f1ff"] with that
    // same colour as its background.
    static const QString sheet = [] {
        static const char* const BACKGROUNDS[] = {"#e8f1ff", "#f6f1e7", "#eef7eb", "#fff7e8", "#fff4dc",
                                                  "#e8f6ee", "#fdecec", "#efe8ff", "#fff0e5", "#f9e9ed"};
        // A colour used by a label but missing here raises no error: no rule matches and the text
        // falls back to the default colour. The same holds for the cards and the list above.
        static const char* const FOREGROUNDS[] = {"#254d8c", "#8a6a16", "#2d6a3a", "#7a4b12", "#a63d40",
                                                  "#946200", "#5b3ea8", "#9a4d16", "#8e3046", "#6d6256"};
        QString out;
        for (const char* bg : BACKGROUNDS)
            out += QStringLiteral("QFrame[%1=\"%2\"] { background-color: %2; border: 1px solid #e3d6bd; "
                                  "border-radius: 6px; }\n")
                       .arg(QString::fromLatin1(BG_PROPERTY), QString::fromLatin1(bg));
        // The transparent background lets the card's own colour show behind the text.
        for (const char* fg : FOREGROUNDS)
            out += QStringLiteral("QLabel[%1=\"%2\"] { color: %2; background: transparent; }\n")
                       .arg(QString::fromLatin1(FG_PROPERTY), QString::fromLatin1(fg));
        // The card with the keyboard focus shows it.
        out += QStringLiteral("QFrame[%1=\"true\"]:focus { border: 2px solid #254d8c; }\n")
                   .arg(QString::fromLatin1(ALERT_CARD_PROPERTY));
        return out;
    }();
    return sheet;
}

// The page's ground, painted here rather than by a sheet on the body (see page_style_sheet).
class Ground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget, since a plain QWidget subclass gets no such background by itself.
    // The temporary painter ends with the statement, before the child widgets are painted.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0xf7, 0xf4, 0xee)); }
};

// Runs an action on a double click anywhere in a list, on a row or not.
class DoubleClickFilter final : public QObject {
public:
    // The viewport is both the parent and the object watched, so the filter needs no other owner
    // and goes away with the table. It has to be the viewport, because mouse events of an item
    // view arrive there and not at the table itself.
    DoubleClickFilter(QWidget* viewport, std::function<void()> action) : QObject(viewport), action_(std::move(action)) {
        viewport->installEventFilter(this);
    }

protected:
    // Returning false lets the event go on to the table, so its own handling of the double click
    // stays as it was.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) ui::run_guarded(action_);
        return false;
    }

private:
    std::function<void()> action_;
};

// Puts a titled box with a table into one grid cell and returns the table. The box owns the table,
// but the model belongs to whoever created it and must outlive its use here. The widths are given
// in column order, one for each column of the model, and visible_rows sets how many rows the table
// is sized for.
template <class Row>
QTableView* framed_list(QWidget* parent, QGridLayout* grid, int row, int col, const QString& title,
                        ui::RecordTableModel<Row>* model, const QString& name, std::initializer_list<int> widths,
                        int visible_rows = 7) {
    auto* box = new QGroupBox(title, parent);
    box->setFont(styles::theme_font(10, true));
    auto* layout = new QVBoxLayout(box);
    auto* table = ui::make_record_table(box, model, name);
    // The box's bold font would otherwise be inherited by the table, as Qt passes fonts down to
    // children.
    table->setFont(styles::theme_font(10));
    ui::set_column_widths(table, widths);
    ui::set_visible_rows(table, visible_rows);
    // The list gets its own wheel handling, apart from the page-wide binding made at the end of
    // the constructor.
    ui::bind_mousewheel(table);
    layout->addWidget(table);
    grid->addWidget(box, row, col);
    return table;
}

// Screen readers meet an alert card as a button that presses.
class AlertCardAccessible final : public QAccessibleWidget {
public:
    explicit AlertCardAccessible(AlertCard* card) : QAccessibleWidget(card, QAccessible::Button) {}

    // The press action is put first, ahead of the actions the base class already offers, such as
    // setting the focus.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    // Pressing runs the same on_click as the mouse and the keyboard, so the three ways cannot
    // drift apart. The cast holds because the constructor accepts nothing but an AlertCard.
    void doAction(const QString& name) override {
        if (name == pressAction()) ui::run_guarded(static_cast<AlertCard*>(widget())->on_click);
        else QAccessibleWidget::doAction(name);
    }
};

// Qt calls this for objects of many classes. Returning null for the others lets Qt go on to its
// next factory; a non-null interface is handed over to Qt, which then manages it. The name is
// taken from the meta-object, so it follows a rename or a change of namespace.
QAccessibleInterface* alert_card_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(AlertCard::staticMetaObject.className()))
        if (auto* card = qobject_cast<AlertCard*>(object)) return new AlertCardAccessible(card);
    return nullptr;
}

}  // namespace

// ---- alert card ---------------------------------------------------------------------------

AlertCard::AlertCard(QWidget* parent, const QString& key, const QString& title, const QString& bg, const QString& fg)
    : QFrame(parent) {
    // The key makes the names unique among the cards: "upcoming" gives
    // DashboardAlertCard_upcoming, and the title, count and link labels below follow the same
    // pattern.
    setObjectName(QStringLiteral("DashboardAlertCard_") + key);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Lets the card take focus by Tab as well as by click; a QFrame takes none by default, and
    // without it keyPressEvent would not be reached.
    setFocusPolicy(Qt::StrongFocus);
    setProperty(ALERT_CARD_PROPERTY, true);
    // The factory is global to the application, so the static installs it with the first card and
    // skips it for the rest. The comma expression is there to give the static a value.
    static const bool accessible_installed = (QAccessible::installFactory(alert_card_accessible), true);
    (void)accessible_installed;
    // The same height for all cards, so a title that wraps to two lines does not make one card
    // taller than its neighbours.
    setFixedHeight(118);
    setProperty(BG_PROPERTY, bg);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* title_label = wrapped_label(this, title, 9, true, fg);
    title_label->setObjectName(QStringLiteral("DashboardAlertTitle_") + key);
    // Limits the width so that a longer title wraps instead of stretching the card.
    title_label->setMaximumWidth(120);
    count_ = label(this, QStringLiteral("0"), 20, true, fg);
    count_->setObjectName(QStringLiteral("DashboardAlertCount_") + key);
    auto* open = label(this, QStringLiteral("Abrir"), 9, false, fg);
    open->setObjectName(QStringLiteral("DashboardAlertOpen_") + key);
    // font() returns a copy, so the underline takes effect only once the font is set back.
    QFont f = open->font();
    f.setUnderline(true);
    open->setFont(f);
    for (QLabel* l : {title_label, count_, open}) {
        // The card takes the click, whichever of its parts is under the pointer.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(l);
    }
    layout->addStretch(1);
    // The label already reads "0"; this call also gives screen readers a description before the
    // first refresh.
    set_count(0);
}

// The number is written twice, as visible text and as accessible description. Go through this
// method rather than the label, or the two will differ.
void AlertCard::set_count(int count) {
    count_->setText(num(count));
    setAccessibleDescription(num(count));
}

// Return, Enter and Space act as on a button and stop here. Other keys go to the base class, so
// Tab and the page's scrolling keys still reach whoever handles them.
void AlertCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: ui::run_guarded(on_click); return;
        default: QFrame::keyPressEvent(event);
    }
}

// Acts on release, and only for the left button with the pointer still on the card. Pressing,
// dragging off the card and then releasing cancels the click, as with an ordinary button.
void AlertCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) ui::run_guarded(on_click);
}

// ---- view ---------------------------------------------------------------------------------

QLabel* DashboardView::add_value(const std::string& key, QLabel* l) {
    // Registers a label so that the setters and value_text can find it by key, and returns the
    // same label so the call can sit inside addWidget. The map does not own it. Keys must be
    // unique: a repeated one would replace the earlier label in the map and leave that label
    // without updates.
    l->setObjectName(QStringLiteral("DashboardValue_") + q(key));
    values_[key] = l;
    return l;
}

DashboardView::DashboardView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("DashboardView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("DashboardScroll"));
    // The body follows the width of the viewport, which is why the horizontal scroll bar can be
    // switched off. What does not fit is reached by scrolling down.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* body = new Ground(scroll_);
    body->setObjectName(QStringLiteral("DashboardBody"));
    scroll_->setWidget(body);
    outer->addWidget(scroll_);
    auto* page = new QVBoxLayout(body);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(12);

    page->addWidget(label(body, QStringLiteral("Dashboard Pro"), 18, true));

    // Counters and health.
    auto* counters = new QWidget(body);
    counters->setObjectName(QStringLiteral("DashboardCounters"));
    // Set on this part rather than on the body, so that the tables further down stay outside the
    // sheet. The reproduction and alert boxes do the same for themselves.
    counters->setStyleSheet(page_style_sheet());
    auto* top = new QHBoxLayout(counters);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(10);
    // A local row type for the loops that build the counters here and the reproduction cards
    // below. Its key is the one the setters use later.
    struct Counter {
        const char* key;
        const char* title;
        const char* bg;
        const char* fg;
    };
    for (const Counter& c : {Counter{"birds_total", "Total de Aves", "#e8f1ff", "#254d8c"},
                             Counter{"pairs_total", "Total de Casais", "#f6f1e7", "#8a6a16"},
                             Counter{"clutches_total", "Posturas ativas", "#eef7eb", "#2d6a3a"}}) {
        auto* card = coloured_card(counters, QString::fromUtf8(c.bg));
        auto* l = new QVBoxLayout(card);
        l->addWidget(label(card, QString::fromUtf8(c.title), 10, true, QString::fromUtf8(c.fg)));
        // The label starts at "0" and is registered in the same step. The card is then added with
        // stretch 1, so the cards of the row share the width evenly.
        l->addWidget(add_value(c.key, label(card, QStringLiteral("0"), 23, true, QString::fromUtf8(c.fg))));
        top->addWidget(card, 1);
    }
    {
        // Health shares the row with the counters but has two figures on one card, so it is built
        // apart, with one column for today and one for overdue.
        auto* card = coloured_card(counters, QStringLiteral("#fff7e8"));
        auto* l = new QVBoxLayout(card);
        l->addWidget(label(card, QStringLiteral("Saúde"), 10, true, QStringLiteral("#7a4b12")));
        auto* halves = new QHBoxLayout();
        for (const auto& [key, title, fg] : {std::tuple{"health_today", "Hoje", "#7a4b12"},
                                             std::tuple{"health_overdue", "Atrasados", "#a63d40"}}) {
            auto* half = new QVBoxLayout();
            half->addWidget(label(card, QString::fromUtf8(title), 9, false, QString::fromUtf8(fg)));
            half->addWidget(add_value(key, label(card, QStringLiteral("0"), 16, true, QString::fromUtf8(fg))));
            halves->addLayout(half, 1);
        }
        l->addLayout(halves);
        top->addWidget(card, 1);
    }
    page->addWidget(counters);

    // Reproduction.
    auto* repro = new QGroupBox(QStringLiteral("Indicadores de reprodução"), body);
    repro->setFont(styles::theme_font(10, true));
    repro->setStyleSheet(page_style_sheet());
    auto* repro_layout = new QVBoxLayout(repro);
    auto* repro_cards = new QHBoxLayout();
    for (const Counter& c : {Counter{"eggs_total", "Ovos totais", "#fff4dc", "#946200"},
                             Counter{"born_total", "Nascidos", "#e8f6ee", "#2d6a3a"},
                             Counter{"losses_total", "Perdas", "#fdecec", "#a63d40"},
                             Counter{"success_rate", "Taxa de sucesso", "#efe8ff", "#5b3ea8"}}) {
        auto* card = coloured_card(repro, QString::fromUtf8(c.bg));
        auto* l = new QVBoxLayout(card);
        l->addWidget(label(card, QString::fromUtf8(c.title), 9, true, QString::fromUtf8(c.fg)));
        // The rate starts in the format that rate() gives, so the first refresh does not change
        // the look of the card.
        const QString initial = std::string(c.key) == "success_rate" ? QStringLiteral("0.0%") : QStringLiteral("0");
        l->addWidget(add_value(c.key, label(card, initial, 17, true, QString::fromUtf8(c.fg))));
        repro_cards->addWidget(card, 1);
    }
    repro_layout->addLayout(repro_cards);
    // The starting text repeats the wording of set_reproduction_stats with zeros. If one is
    // reworded, the other has to follow.
    repro_layout->addWidget(add_value(
        "season", label(repro, QStringLiteral("Posturas ativas: 0 • Nascimentos recentes: 0"), 9, false,
                        QStringLiteral("#6d6256"))));
    page->addWidget(repro);

    // This label and the two below sit directly on the body, outside any part with the page's
    // sheet, so no fg is passed: it would have no effect. The summary starts empty and wraps at
    // 1180 pixels at most.
    auto* summary = add_value("summary", wrapped_label(body, QString(), 10, false));
    summary->setMaximumWidth(1180);
    page->addWidget(summary);
    // Both lines start with the text that set_spotlight shows when it is given no pair.
    page->addWidget(add_value("best_pair", label(body, QStringLiteral("🔥 Melhor casal: sem dados suficientes"), 10, true)));
    page->addWidget(add_value("worst_pair", label(body, QStringLiteral("⚠️ Pior casal: sem dados suficientes"), 10, true)));

    // Ranking.
    {
        using M = ui::RecordTableModel<RankingRow>;
        // Each column is a heading, a function that turns a row into its text, and an alignment. A
        // zero pair_id is shown as a dash, which serves the placeholder row of set_pair_ranking.
        // The view is the model's parent, so the pointer kept in ranking_ lasts as long as the
        // view.
        ranking_ = new M(
            {
                {QStringLiteral("Casal"), [](const RankingRow& r) { return r.pair_id ? num(r.pair_id) : QStringLiteral("—"); }, CENTRE},
                {QStringLiteral("Composição"), [](const RankingRow& r) { return q(r.pair_label); }, LEFT},
                {QStringLiteral("Ovos"), [](const RankingRow& r) { return num(r.eggs); }, CENTRE},
                {QStringLiteral("Nascidos"), [](const RankingRow& r) { return num(r.born); }, CENTRE},
                {QStringLiteral("Perdas"), [](const RankingRow& r) { return num(r.losses); }, CENTRE},
                {QStringLiteral("% Sucesso"), [](const RankingRow& r) { return rate(r.success_rate); }, CENTRE},
                {QStringLiteral("Ativas"), [](const RankingRow& r) { return num(r.open_clutches); }, CENTRE},
            },
            this);
        auto* holder = new QWidget(body);
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        ranking_table_ = framed_list(holder, grid, 0, 0, QStringLiteral("Ranking de casais"), ranking_,
                                     QStringLiteral("DashboardRankingTable"), {70, 260, 70, 80, 70, 90, 70});
        page->addWidget(holder);
    }
    // Shows the placeholder row until the first refresh brings data. It must come after ranking_
    // has been created.
    set_pair_ranking({});

    // Alert cards.
    {
        auto* box = new QGroupBox(QStringLiteral("Alertas inteligentes"), body);
        box->setFont(styles::theme_font(10, true));
        box->setStyleSheet(page_style_sheet());
        auto* layout = new QVBoxLayout(box);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        // The action is a pointer to a member of Actions, so the table can name a callback before
        // any has been set. The member is read from actions_ at the click, and set_actions must
        // have filled it by then.
        struct Card {
            const char* key;
            const char* title;
            std::function<void()> Actions::*action;
            const char* bg;
            const char* fg;
        };
        const Card cards[] = {
            {"upcoming", "Eclosões próximas", &Actions::open_upcoming, "#e8f1ff", "#254d8c"},
            {"overdue", "Atrasadas", &Actions::open_overdue, "#fdecec", "#a63d40"},
            {"pending", "Filhos por criar", &Actions::open_pending, "#fff4dc", "#946200"},
            {"missing_sex", "Aves sem sexo", &Actions::open_missing_sex, "#efe8ff", "#5b3ea8"},
            {"missing_ring", "Aves sem anilha", &Actions::open_missing_ring, "#fff0e5", "#9a4d16"},
            {"inactive_pairs", "Casais inativos", &Actions::open_inactive_pairs, "#eef7eb", "#2d6a3a"},
            {"low_success_pairs", "Baixo sucesso", &Actions::open_low_success_pairs, "#f9e9ed", "#8e3046"},
        };
        for (const Card& c : cards) {
            auto* card = new AlertCard(box, QString::fromUtf8(c.key), QString::fromUtf8(c.title),
                                       QString::fromUtf8(c.bg), QString::fromUtf8(c.fg));
            // The action is read at the click, so the controller's later binding counts.
            card->on_click = [this, action = c.action] { (actions_.*action)(); };
            // set_alert_totals looks the cards up under these same keys with at(), which throws
            // for an unknown one, so a key changed here has to be changed there too.
            cards_[QString::fromUtf8(c.key)] = card;
            row->addWidget(card, 1);
        }
        layout->addLayout(row);
        auto* hint = new WrappedLabel(QStringLiteral("Clique nos cartões para abrir o módulo certo já filtrado. Duplo "
                                                     "clique nas listas abre o registo exato."),
                                      box);
        hint->setObjectName(QStringLiteral("DashboardAlertHint"));
        hint->setFont(styles::theme_font(9));
        // The hint has a sheet of its own because it needs a filled background with padding, while
        // the shared label rules make the background transparent.
        hint->setStyleSheet(QStringLiteral("color: #6d6256; background-color: #f6f1e7; padding: 4px;"));
        layout->addWidget(hint);
        page->addWidget(box);
    }

    // The six lists.
    {
        // The lists form a grid of three rows by two columns: clutches near or past hatching on
        // top, missing chicks and incomplete birds in the middle, pairs at the bottom. The models
        // are created with the view as parent, the tables inside the holder.
        auto* holder = new QWidget(body);
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        upcoming_ = new ui::RecordTableModel<UpcomingRow>(
            {
                {QStringLiteral("Postura"), [](const UpcomingRow& r) { return num(r.clutch_id); }, CENTRE},
                {QStringLiteral("Data"), [](const UpcomingRow& r) { return q(r.hatch_date); }, CENTRE},
                {QStringLiteral("Casal"), [](const UpcomingRow& r) { return q(r.pair_label); }, LEFT},
                {QStringLiteral("Detalhe"), [](const UpcomingRow& r) { return q(r.detail); }, LEFT},
            },
            this);
        upcoming_table_ = framed_list(holder, grid, 0, 0, QStringLiteral("Próximas eclosões"), upcoming_,
                                      QStringLiteral("DashboardUpcomingTable"), {70, 95, 210, 220});
        // The delay arrives as finished text in days_late; nothing here works it out from the
        // date.
        overdue_ = new ui::RecordTableModel<OverdueRow>(
            {
                {QStringLiteral("Postura"), [](const OverdueRow& r) { return num(r.clutch_id); }, CENTRE},
                {QStringLiteral("Prevista"), [](const OverdueRow& r) { return q(r.hatch_date); }, CENTRE},
                {QStringLiteral("Atraso"), [](const OverdueRow& r) { return q(r.days_late); }, CENTRE},
                {QStringLiteral("Casal"), [](const OverdueRow& r) { return q(r.pair_label); }, LEFT},
            },
            this);
        overdue_table_ = framed_list(holder, grid, 0, 1, QStringLiteral("Posturas atrasadas"), overdue_,
                                     QStringLiteral("DashboardOverdueTable"), {70, 95, 80, 260});
        pending_ = new ui::RecordTableModel<PendingRow>(
            {
                {QStringLiteral("Postura"), [](const PendingRow& r) { return num(r.clutch_id); }, CENTRE},
                {QStringLiteral("Casal"), [](const PendingRow& r) { return q(r.pair_label); }, LEFT},
                {QStringLiteral("Qtd"), [](const PendingRow& r) { return num(r.pending); }, CENTRE},
                {QStringLiteral("Situação"), [](const PendingRow& r) { return q(r.detail); }, LEFT},
            },
            this);
        pending_table_ = framed_list(holder, grid, 1, 0, QStringLiteral("Filhos ainda por criar"), pending_,
                                     QStringLiteral("DashboardPendingTable"), {70, 220, 60, 180});
        // A single list covers both the missing sex and the missing ring, which have separate
        // alert cards above. The last column tells what the bird lacks.
        incomplete_ = new ui::RecordTableModel<IncompleteRow>(
            {
                {QStringLiteral("ID"), [](const IncompleteRow& r) { return num(r.bird_id); }, CENTRE},
                {QStringLiteral("Nome"), [](const IncompleteRow& r) { return q(r.name); }, LEFT},
                {QStringLiteral("Anilha"), [](const IncompleteRow& r) { return q(r.ring); }, CENTRE},
                {QStringLiteral("Sexo"), [](const IncompleteRow& r) { return q(r.sex); }, CENTRE},
                {QStringLiteral("Falta"), [](const IncompleteRow& r) { return q(r.missing); }, LEFT},
            },
            this);
        incomplete_table_ = framed_list(holder, grid, 1, 1, QStringLiteral("Aves por completar"), incomplete_,
                                        QStringLiteral("DashboardIncompleteTable"), {60, 170, 120, 70, 150});
        inactive_ = new ui::RecordTableModel<InactivePairRow>(
            {
                {QStringLiteral("Casal"), [](const InactivePairRow& r) { return num(r.pair_id); }, LEFT},
                {QStringLiteral("Composição"), [](const InactivePairRow& r) { return q(r.pair_label); }, LEFT},
                {QStringLiteral("Início"), [](const InactivePairRow& r) { return q(r.start_date); }, CENTRE},
                {QStringLiteral("Últ. atividade"), [](const InactivePairRow& r) { return q(r.last_activity); }, CENTRE},
            },
            this);
        inactive_table_ = framed_list(holder, grid, 2, 0, QStringLiteral("Casais inativos / parados"), inactive_,
                                      QStringLiteral("DashboardInactivePairsTable"), {70, 220, 90, 100});
        // hatch_rate is text that is shown as it comes, unlike success_rate in the ranking, which
        // is a number formatted by rate().
        low_success_ = new ui::RecordTableModel<LowSuccessPairRow>(
            {
                {QStringLiteral("Casal"), [](const LowSuccessPairRow& r) { return num(r.pair_id); }, LEFT},
                {QStringLiteral("Composição"), [](const LowSuccessPairRow& r) { return q(r.pair_label); }, LEFT},
                {QStringLiteral("Ovos"), [](const LowSuccessPairRow& r) { return num(r.eggs); }, CENTRE},
                {QStringLiteral("Nascidos"), [](const LowSuccessPairRow& r) { return num(r.born); }, CENTRE},
                {QStringLiteral("%"), [](const LowSuccessPairRow& r) { return q(r.hatch_rate); }, CENTRE},
            },
            this);
        low_success_table_ = framed_list(holder, grid, 2, 1, QStringLiteral("Casais com baixa taxa"), low_success_,
                                         QStringLiteral("DashboardLowSuccessTable"), {70, 220, 70, 80, 70});
        // Equal stretch keeps the two columns of lists sharing spare width evenly, although their
        // column widths add up to different totals.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        page->addWidget(holder);
    }
    // Takes up spare height below the lists, so in a tall window the parts stay together at the
    // top instead of spreading out.
    page->addStretch(1);

    // The page scrolls under the wheel everywhere but over its lists, which scroll themselves.
    ui::bind_mousewheel_recursive(scroll_, body);
}

// The keys must have been registered by add_value in the constructor; at() throws on a missing one
// instead of quietly creating an empty entry as [] would. The other setters rely on the same rule.
void DashboardView::update_counts(int birds_total, int pairs_total, int clutches_total) {
    values_.at("birds_total")->setText(num(birds_total));
    values_.at("pairs_total")->setText(num(pairs_total));
    values_.at("clutches_total")->setText(num(clutches_total));
}

// A missing figure is shown as 0, so the card does not tell "nothing due" from "not known".
void DashboardView::set_health_stats(std::optional<std::int64_t> today, std::optional<std::int64_t> overdue) {
    values_.at("health_today")->setText(num(today.value_or(0)));
    values_.at("health_overdue")->setText(num(overdue.value_or(0)));
}

// success_rate_total is a percentage and is shown as given; it is not recomputed from the eggs and
// births beside it. The last two numbers share one line of text, so they are always set together.
void DashboardView::set_reproduction_stats(int eggs_total, int born_total, int losses_total, double success_rate_total,
                                           int active_clutches, int recent_births) {
    values_.at("eggs_total")->setText(num(eggs_total));
    values_.at("born_total")->setText(num(born_total));
    values_.at("losses_total")->setText(num(losses_total));
    values_.at("success_rate")->setText(rate(success_rate_total));
    values_.at("season")->setText(
        q(fmt::format("Posturas ativas: {} • Nascimentos recentes: {}", active_clutches, recent_births)));
}

// Either pair may be missing without the other, and then its line says there is not enough data.
// With pair 12, label "A x B", a rate of 75, 6 born and 8 eggs, the line ends in "#12 • A x B •
// 75.0% (6/8)".
void DashboardView::set_spotlight(const std::optional<RankingRow>& best_pair, const std::optional<RankingRow>& worst_pair) {
    auto line = [](const char* prefix, const std::optional<RankingRow>& r) {
        if (!r) return q(fmt::format("{}: sem dados suficientes", prefix));
        return q(fmt::format("{}: #{} • {} • {:.1f}% ({}/{})", prefix, r->pair_id, r->pair_label, r->success_rate,
                             r->born, r->eggs));
    };
    values_.at("best_pair")->setText(line("🔥 Melhor casal", best_pair));
    values_.at("worst_pair")->setText(line("⚠️ Pior casal", worst_pair));
}

// An empty ranking gets one row with a message, so the table is not left blank. That row exists in
// the model alone and has no pair behind it, so code that reads ranking rows back must allow for
// it. The list is taken by value and moved on, which lets refresh hand over its rows without a
// copy.
void DashboardView::set_pair_ranking(std::vector<RankingRow> rows) {
    if (rows.empty()) {
        RankingRow placeholder;
        placeholder.pair_label = "Sem dados de reprodução ainda";
        rows.push_back(placeholder);
    }
    ranking_->set_rows(std::move(rows));
}

void DashboardView::set_summary(const QString& text) { values_.at("summary")->setText(text); }

// The keys do not always match the field names: "upcoming" takes upcoming_hatches and "pending"
// takes pending_creation.
void DashboardView::set_alert_totals(const AlertCounts& c) {
    cards_.at(QStringLiteral("upcoming"))->set_count(c.upcoming_hatches);
    cards_.at(QStringLiteral("overdue"))->set_count(c.overdue);
    cards_.at(QStringLiteral("pending"))->set_count(c.pending_creation);
    cards_.at(QStringLiteral("missing_sex"))->set_count(c.missing_sex);
    cards_.at(QStringLiteral("missing_ring"))->set_count(c.missing_ring);
    cards_.at(QStringLiteral("inactive_pairs"))->set_count(c.inactive_pairs);
    cards_.at(QStringLiteral("low_success_pairs"))->set_count(c.low_success_pairs);
}

// These setters replace the whole content of a list, and an empty vector leaves it with no rows;
// the message row is peculiar to the ranking.
void DashboardView::set_upcoming_hatches(std::vector<UpcomingRow> rows) { upcoming_->set_rows(std::move(rows)); }
void DashboardView::set_overdue_clutches(std::vector<OverdueRow> rows) { overdue_->set_rows(std::move(rows)); }
void DashboardView::set_pending_creation(std::vector<PendingRow> rows) { pending_->set_rows(std::move(rows)); }
void DashboardView::set_incomplete_birds(std::vector<IncompleteRow> rows) { incomplete_->set_rows(std::move(rows)); }
void DashboardView::set_inactive_pairs(std::vector<InactivePairRow> rows) { inactive_->set_rows(std::move(rows)); }
void DashboardView::set_low_success_pairs(std::vector<LowSuccessPairRow> rows) {
    low_success_->set_rows(std::move(rows));
}

// The filter reports that a double click happened but not where, so the row is taken from the
// table's selection. With nothing selected the row is negative and the action is skipped.
// Capturing the bare table pointer works because the filter is a child of its viewport and ends
// with it.
void DashboardView::on_double_click(QTableView* table, const std::function<void(int row)>& action) {
    new DoubleClickFilter(table->viewport(), [table, action] {
        const int row = ui::selected_row(table);
        if (row >= 0) action(row);
    });
}

// Meant to run once, after the constructor has made the tables. The row number is turned into an
// id at the double click, from the rows the model holds then, so a later refresh needs no new
// binding. The ranking table gets no action.
void DashboardView::bind_alert_actions() {
    on_double_click(upcoming_table_, [this](int row) { actions_.open_clutch(upcoming_->row(row).clutch_id); });
    on_double_click(overdue_table_, [this](int row) { actions_.open_clutch(overdue_->row(row).clutch_id); });
    on_double_click(pending_table_, [this](int row) { actions_.open_clutch(pending_->row(row).clutch_id); });
    on_double_click(incomplete_table_, [this](int row) { actions_.open_bird(incomplete_->row(row).bird_id); });
    // The pair lists open the filtered pairs page, whether or not a row is selected.
    new DoubleClickFilter(inactive_table_->viewport(), [this] { actions_.open_inactive_pairs(); });
    // Uses the filter directly instead of on_double_click, which would do nothing without a
    // selected row.
    new DoubleClickFilter(low_success_table_->viewport(), [this] { actions_.open_low_success_pairs(); });
}

// Reads back what a label shows, for example "0" for "birds_total" before the first refresh.
// Unlike the setters it accepts an unknown key and answers with an empty string.
QString DashboardView::value_text(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? QString() : it->second->text();
}

}  // namespace tavrelin::modules
