/*
 * Builds the overview page's two tabs and moves data between their widgets and the database
 * figures. The summary tab registers its value labels in figures_ by key, and refresh() later
 * reads one set of figures and writes them into those labels, the text lines and the two charts.
 * The data tab registers its line edits in fields_, from which the form getters and the setter
 * work, so the keys must agree between building and use. Button and chart clicks go out through
 * actions_, while the ring search and the year box are handled here. The year box is both an input
 * to refresh() and refilled by it.
 */
#include "modules/geral/geral_view.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "core/logger.h"
#include "services/health_service.h"
#include "shared/text/text.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/money_text.h"
#include "shared/ui/shell_widgets.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

namespace {

using overview::CategoryTotal;

QString q(const std::string& s) { return QString::fromStdString(s); }
QString money(double x) { return ui::money_euro_after(x); }

constexpr const char* CANVAS_BG = "#f7f4ee";
constexpr const char* TITLE_COLOUR = "#5c4620";

// The key names the field in the form data, in fields_ and in the widget's object name; the label
// is only the caption.
struct FieldSpec {
    const char* key;
    const char* label;
};
// The breeder form's labels, the same for a creator field and its new-owner twin ("buyer_" + key).
const FieldSpec FIELD_MAP[] = {
    {"name", "NOME"},         {"nif", "NIF"},
    {"bi_cc", "BI ou CC"},    {"phone", "TEL/TELEMÓVEL"},
    {"address", "ENDEREÇO"},  {"postal_code", "CÓDIGO POSTAL"},
    {"locality", "LOCALIDADE"}, {"email", "E-MAIL"},
    {"district", "DISTRITO"}, {"cites_number", "Nº DE REGISTO NACIONAL CITES"},
};
// Row, column and column span of each of the ten fields in a card.
const int FIELD_PLACES[10][3] = {{0, 0, 3}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 0, 3},
                                 {3, 0, 1}, {3, 1, 1}, {4, 0, 1}, {4, 1, 1}, {5, 0, 3}};

// With no colour given, no style sheet is set and the label keeps the colour it gets from its
// surroundings.
QLabel* styled_label(const QString& text, QWidget* parent, int size, bool bold, const QString& colour = {}) {
    auto* l = new QLabel(text, parent);
    l->setFont(styles::theme_font(size, bold));
    if (!colour.isEmpty()) l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    return l;
}

// A coloured figure card: its title and its value; returns the value label.
QLabel* add_card(QWidget* parent, QGridLayout* grid, int row, int col, const QString& title, const char* bg,
                 const char* fg, bool large, const char* key, std::map<std::string, QLabel*>& figures) {
    QFrame* card = ui::make_card(parent, QString::fromLatin1(bg), QString::fromLatin1(bg), 12, 8);
    card->setObjectName(QStringLiteral("OverviewCard_%1").arg(QLatin1String(key)));
    card->setFixedHeight(large ? 108 : 88);
    // The cast is unchecked, so it depends on ui::make_card giving the card a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    layout->addWidget(styled_label(title, card, 9, true, QString::fromLatin1(fg)));
    QLabel* value = styled_label(QStringLiteral("0"), card, large ? 27 : 17, true, QString::fromLatin1(fg));
    value->setObjectName(QStringLiteral("OverviewValue_%1").arg(QLatin1String(key)));
    layout->addWidget(value);
    layout->addStretch(1);
    grid->addWidget(card, row, col);
    // The key must be unique across the page: a second card with the same key would take over the
    // entry, and refresh() would no longer reach the first label.
    figures[key] = value;
    return value;
}

QGroupBox* group(const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    g->setFont(styles::theme_font(10, true));
    return g;
}

// The area does the scrolling and the body holds the content; callers fill the body through its
// layout, which scroll_body creates as a QVBoxLayout.
struct Canvas {
    QScrollArea* area;
    QWidget* body;
};

// A vertically scrolling canvas whose body follows its width; the caller registers it with the
// wheel router once the body is filled.
Canvas scroll_body(QWidget* tab, const QString& name) {
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new QScrollArea(tab);
    canvas->setObjectName(name);
    // The body is resized to the width of the viewport, which is why the horizontal bar can be
    // switched off and word-wrapped labels reflow.
    canvas->setWidgetResizable(true);
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("OverviewBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the body's object name, so the background applies to the body and is not
    // inherited as a rule by the widgets inside it.
    body->setStyleSheet(QStringLiteral("QWidget#OverviewBody { background-color: %1; }").arg(QLatin1String(CANVAS_BG)));
    // The body is created without a parent because the scroll area takes ownership of it here.
    canvas->setWidget(body);
    tab_layout->addWidget(canvas);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    return {canvas, body};
}

// The action is moved into the button, and the shell colours are painted after ui::make_button has
// applied the "secondary" style.
QPushButton* flat_button(QWidget* parent, const QString& text, const char* name, const char* bg, const char* fg,
                         std::function<void()> action) {
    QPushButton* b = ui::make_button(parent, text, std::move(action), QStringLiteral("secondary"),
                                     styles::theme_font(9, true), 12, 6, 0, false);
    b->setObjectName(QString::fromLatin1(name));
    ui::paint_shell_button(b, QColor(bg), QColor(fg));
    return b;
}

}  // namespace

// Only widgets are built here, with no database read: the cards show "0" and the year box is empty
// until refresh() runs.
GeralView::GeralView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("GeralView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("OverviewTabs"));
    // Each tab joins the window before it is filled: a filled tree moved under a styled parent
    // is restyled widget by widget.
    auto* summary = new QWidget;
    tabs_->addTab(summary, QStringLiteral("Resumo"));
    build_summary_tab(summary);
    auto* data = new QWidget;
    tabs_->addTab(data, QStringLiteral("Dados"));
    build_data_tab(data);
    column->addWidget(tabs_);
}

// Each card added here registers a key that refresh() writes with figures_.at(), so removing or
// renaming a card means changing refresh() as well.
void GeralView::build_summary_tab(QWidget* tab) {
    const Canvas canvas = scroll_body(tab, QStringLiteral("OverviewSummaryCanvas"));
    QWidget* body = canvas.body;
    auto* layout = static_cast<QVBoxLayout*>(body->layout());

    layout->addWidget(styled_label(QStringLiteral("🏠 Geral"), body, 17, true, QString::fromLatin1(TITLE_COLOUR)));

    auto* big = new QGridLayout();
    big->setHorizontalSpacing(10);
    add_card(body, big, 0, 0, QStringLiteral("Total de Aves"), "#e8f1ff", "#254d8c", true, "birds", figures_);
    add_card(body, big, 0, 1, QStringLiteral("Espécies"), "#f6f1e7", "#8a6a16", true, "species", figures_);
    add_card(body, big, 0, 2, QStringLiteral("Eclosões próximas"), "#eef7eb", "#2d6a3a", true, "upcoming", figures_);
    add_card(body, big, 0, 3, QStringLiteral("Nascimento atrasado"), "#fdecec", "#a63d40", true, "overdue", figures_);
    for (int c = 0; c < 4; ++c) big->setColumnStretch(c, 1);
    layout->addLayout(big);

    summary_line_ = styled_label(QString(), body, 10, false, QStringLiteral("#5b4a2e"));
    summary_line_->setObjectName(QStringLiteral("OverviewSummaryLine"));
    summary_line_->setWordWrap(true);
    summary_line_->setMaximumWidth(1000);
    layout->addWidget(summary_line_);

    QGroupBox* daily = group(QStringLiteral("📌 Painel diário"), body);
    auto* daily_layout = new QVBoxLayout(daily);
    auto* small = new QGridLayout();
    small->setHorizontalSpacing(10);
    add_card(daily, small, 0, 0, QStringLiteral("Fazer ovoscopia"), "#fff4dc", "#946200", false, "candling", figures_);
    add_card(daily, small, 0, 1, QStringLiteral("Nascimentos hoje"), "#e8f6ee", "#2d6a3a", false, "births_today",
             figures_);
    add_card(daily, small, 0, 2, QStringLiteral("Casais parados"), "#f9e9ed", "#8e3046", false, "idle_pairs", figures_);
    // This card shows the same count as the large "overdue" card, but needs its own key because
    // figures_ holds one label for each key.
    add_card(daily, small, 0, 3, QStringLiteral("Nascimento atrasado"), "#fff0e5", "#9a4d16", false, "overdue_small",
             figures_);
    add_card(daily, small, 1, 0, QStringLiteral("Saúde · Hoje"), "#fff7e8", "#7a4b12", false, "health_today", figures_);
    add_card(daily, small, 1, 1, QStringLiteral("Saúde · Atrasados"), "#fdecec", "#a63d40", false, "health_overdue",
             figures_);
    for (int c = 0; c < 4; ++c) small->setColumnStretch(c, 1);
    daily_layout->addLayout(small);
    day_text_ = styled_label(QString(), daily, 10, false);
    day_text_->setObjectName(QStringLiteral("OverviewDayText"));
    day_text_->setWordWrap(true);
    day_text_->setMaximumWidth(1100);
    daily_layout->addWidget(day_text_);
    layout->addWidget(daily);

    QGroupBox* ring = group(QStringLiteral("🔎 Pesquisa por anilha (gaiola)"), body);
    auto* ring_layout = new QVBoxLayout(ring);
    auto* ring_row = new QHBoxLayout();
    auto* ring_label = new QLabel(QStringLiteral("Anilha"), ring);
    ring_row->addWidget(ring_label);
    ring_field_ = new QLineEdit(ring);
    ui::bind_label(ring_label, ring_field_);
    ring_field_->setObjectName(QStringLiteral("OverviewRingField"));
    // The width is sized for 24 digits in the field's own font plus 12 pixels: with a digit 8
    // pixels wide that gives 24 * 8 + 12 = 204.
    ring_field_->setFixedWidth(ring_field_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24 + 12);
    ring_row->addWidget(ring_field_);
    QPushButton* search = ui::make_button(ring, QStringLiteral("🔎 Procurar"), [this] { search_ring(); });
    search->setObjectName(QStringLiteral("OverviewRingSearchButton"));
    ring_row->addWidget(search);
    ring_row->addStretch(1);
    ring_layout->addLayout(ring_row);
    ring_result_ = new QLabel(QStringLiteral("Introduz uma anilha para saber a gaiola."), ring);
    ring_result_->setObjectName(QStringLiteral("OverviewRingResult"));
    ring_result_->setStyleSheet(QStringLiteral("color: #5b4a2e; background-color: #f9f6ef; padding: 6px;"));
    ring_layout->addWidget(ring_result_);
    layout->addWidget(ring);
    // Return in the field runs the same search as the button.
    connect(ring_field_, &QLineEdit::returnPressed, this, ui::guarded([this] { search_ring(); }));

    QGroupBox* money_box = group(QStringLiteral("💰 Finanças globais"), body);
    auto* money_layout = new QVBoxLayout(money_box);
    auto* year_row = new QHBoxLayout();
    auto* year_label = new QLabel(QStringLiteral("Ano"), money_box);
    year_row->addWidget(year_label);
    year_ = new QComboBox(money_box);
    ui::bind_label(year_label, year_);
    year_->setObjectName(QStringLiteral("OverviewYearBox"));
    year_->setMinimumContentsLength(6);
    year_row->addWidget(year_);
    year_row->addStretch(1);
    money_layout->addLayout(year_row);
    // activated is emitted when the user picks an entry, not when the program changes the
    // selection, so refresh() can refill this box without calling itself again.
    connect(year_, &QComboBox::activated, this, ui::guarded([this](int) { refresh(); }));
    auto* money_cards = new QGridLayout();
    money_cards->setHorizontalSpacing(10);
    add_card(money_box, money_cards, 0, 0, QStringLiteral("Receitas"), "#e8f6ee", "#2d6a3a", false, "revenues", figures_);
    add_card(money_box, money_cards, 0, 1, QStringLiteral("Despesas"), "#fdecec", "#a63d40", false, "expenses", figures_);
    add_card(money_box, money_cards, 0, 2, QStringLiteral("Saldo do ano"), "#efe8ff", "#5b3ea8", false, "balance",
             figures_);
    add_card(money_box, money_cards, 0, 3, QStringLiteral("Saldo transitado"), "#fff4dc", "#9a6a00", false, "carried",
             figures_);
    add_card(money_box, money_cards, 0, 4, QStringLiteral("Saldo acumulado"), "#e7f0ff", "#2b5fa8", false,
             "accumulated", figures_);
    for (int c = 0; c < 5; ++c) money_cards->setColumnStretch(c, 1);
    money_layout->addLayout(money_cards);
    carried_ = styled_label(QString(), money_box, 9, false);
    carried_->setObjectName(QStringLiteral("OverviewCarriedLine"));
    money_layout->addWidget(carried_);
    auto* tops = new QHBoxLayout();
    top_expense_ = styled_label(QString(), money_box, 9, true);
    top_expense_->setObjectName(QStringLiteral("OverviewTopExpense"));
    top_revenue_ = styled_label(QString(), money_box, 9, true);
    top_revenue_->setObjectName(QStringLiteral("OverviewTopRevenue"));
    tops->addWidget(top_expense_, 1);
    tops->addWidget(top_revenue_, 1);
    money_layout->addLayout(tops);
    auto* charts = new QHBoxLayout();
    month_chart_ = new overview::ChartArea(money_box);
    month_chart_->setObjectName(QStringLiteral("OverviewMonthChart"));
    category_chart_ = new overview::ChartArea(money_box);
    category_chart_->setObjectName(QStringLiteral("OverviewCategoryChart"));
    // The stretch factors share the row 3 to 2: of 1000 pixels left after spacing, the month chart
    // gets 600 and the category chart 400.
    charts->addWidget(month_chart_, 3);
    charts->addWidget(category_chart_, 2);
    money_layout->addLayout(charts);
    // actions_ and the year are read at the moment of the click, so callbacks set after
    // construction are used, along with the year then shown.
    month_chart_->on_hit = [this](const overview::ChartHit& hit) {
        actions_.open_finance_month(year_->currentText().toInt(), hit.key);
    };
    // In this chart the hit's key carries the entry type, revenue or expense side, and the
    // category comes in its own member; in the month chart the key is the month.
    category_chart_->on_hit = [this](const overview::ChartHit& hit) {
        actions_.open_finance_category(year_->currentText().toInt(), hit.key, hit.category);
    };
    layout->addWidget(money_box);
    layout->addStretch(1);

    ui::bind_mousewheel_recursive(canvas.area, body);
}

// Both cards put their line edits into the same fields_ map and are told apart only by the
// "buyer_" prefix, so one loop can fill them both and a prefixed lookup reads the buyer's.
QWidget* GeralView::build_field_card(QWidget* parent, bool buyer) {
    QFrame* card = ui::make_card(parent, QStringLiteral("#fffdf9"), QStringLiteral("#e5d7b7"), 14, 14);
    card->setObjectName(buyer ? QStringLiteral("BuyerCard") : QStringLiteral("CreatorCard"));
    // Both cards have the same labels: the card says whose data they are.
    card->setAccessibleName(buyer ? QStringLiteral("Dados do novo dono") : QStringLiteral("Dados do criador"));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    // FIELD_MAP and FIELD_PLACES are matched by index, so adding or reordering a field means
    // changing both tables and this bound together.
    for (int i = 0; i < 10; ++i) {
        // For index 1 the creator's key is "nif" and the buyer's is "buyer_nif".
        const std::string key = buyer ? std::string("buyer_") + FIELD_MAP[i].key : std::string(FIELD_MAP[i].key);
        auto* cell = new QWidget(card);
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        cell_layout->setSpacing(3);
        QLabel* caption =
            styled_label(QString::fromUtf8(FIELD_MAP[i].label), cell, 9, true, QString::fromLatin1(TITLE_COLOUR));
        cell_layout->addWidget(caption);
        auto* field = new QLineEdit(cell);
        field->setObjectName(QStringLiteral("BreederField_%1").arg(q(key)));
        cell_layout->addWidget(field);
        ui::bind_label(caption, field);
        fields_[key] = field;
        // The row span is fixed at 1 and the column span comes from the table: index 4, the
        // address, has {2, 0, 3} and fills row 2, while index 5, the postal code, has {3, 0, 1}
        // and takes the first third of row 3.
        grid->addWidget(cell, FIELD_PLACES[i][0], FIELD_PLACES[i][1], 1, FIELD_PLACES[i][2]);
    }
    static_cast<QVBoxLayout*>(card->layout())->addLayout(grid);
    return card;
}

// The two buttons that fill the declaration, one in the header and one beside the template path,
// run the same action but have different object names so that each can be found on its own.
void GeralView::build_data_tab(QWidget* tab) {
    const Canvas canvas = scroll_body(tab, QStringLiteral("OverviewDataCanvas"));
    QWidget* body = canvas.body;
    auto* layout = static_cast<QVBoxLayout*>(body->layout());

    auto* header = new QHBoxLayout();
    header->addWidget(
        styled_label(QStringLiteral("📝 Dados do criador"), body, 17, true, QString::fromLatin1(TITLE_COLOUR)));
    header->addStretch(1);
    header->addWidget(flat_button(body, QStringLiteral("📄 Preencher Declaração"), "FillDeclarationButton", "#d6b25e",
                                  "#1f1a12", [this] { actions_.fill_declaration_excel(); }));
    header->addWidget(flat_button(body, QStringLiteral("💾 Guardar dados"), "SaveBreederButton", "#5e8c61", "#ffffff",
                                  [this] { actions_.save_breeder_info(); }));
    layout->addLayout(header);
    layout->addWidget(build_field_card(body, false));

    buyer_toggle_ = new QCheckBox(QStringLiteral("Mostrar dados do novo dono"), body);
    buyer_toggle_->setObjectName(QStringLiteral("BuyerToggle"));
    layout->addWidget(buyer_toggle_);

    QGroupBox* rings_box = new QGroupBox(QStringLiteral("🏷️ Anilhas a ceder"), body);
    rings_box->setFont(styles::theme_font(12, true));
    auto* rings_layout = new QVBoxLayout(rings_box);
    rings_layout->addWidget(styled_label(
        QStringLiteral("Indica as anilhas a procurar na base de dados para preencher automaticamente a declaração."),
        rings_box, 8, false));
    rings_layout->addWidget(styled_label(QStringLiteral("Uma por linha, ou separadas por vírgulas / ponto e vírgula."),
                                         rings_box, 8, false));
    rings_ = new QPlainTextEdit(rings_box);
    rings_->setObjectName(QStringLiteral("TransferRingsText"));
    rings_->setAccessibleName(QStringLiteral("Anilhas a ceder"));
    rings_->setFont(styles::theme_font(10));
    rings_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    rings_->setWordWrapMode(QTextOption::WordWrap);
    // The height holds five lines of the font just set plus 14 pixels, for example 5 * 16 + 14 =
    // 94; setting the font after this line would leave the height computed from the old one.
    rings_->setFixedHeight(rings_->fontMetrics().lineSpacing() * 5 + 14);
    rings_layout->addWidget(rings_);
    layout->addWidget(rings_box);

    buyer_block_ = new QWidget(body);
    buyer_block_->setObjectName(QStringLiteral("BuyerBlock"));
    auto* buyer_layout = new QVBoxLayout(buyer_block_);
    buyer_layout->setContentsMargins(0, 0, 0, 0);
    buyer_layout->addWidget(styled_label(QStringLiteral("👤 Dados do novo dono"), buyer_block_, 17, true,
                                         QString::fromLatin1(TITLE_COLOUR)));
    buyer_layout->addWidget(build_field_card(buyer_block_, true));
    // The block starts hidden to match the unchecked box, since toggled is emitted only on a
    // change. Hiding affects the display alone: the buyer fields stay in fields_ and are still
    // read by get_breeder_form_data().
    buyer_block_->setVisible(false);
    layout->addWidget(buyer_block_);
    connect(buyer_toggle_, &QCheckBox::toggled, buyer_block_, &QWidget::setVisible);

    QGroupBox* declaration = new QGroupBox(QStringLiteral("📄 Declaração de cedência"), body);
    declaration->setFont(styles::theme_font(12, true));
    auto* decl_layout = new QVBoxLayout(declaration);
    auto* decl_top = new QHBoxLayout();
    decl_top->addWidget(styled_label(QStringLiteral("Preenche automaticamente o ficheiro Excel na folha/livro de "
                                                    "declaração e abre o ficheiro final."),
                                     declaration, 9, false),
                        1);
    decl_top->addWidget(flat_button(declaration, QStringLiteral("📄 Preencher Declaração"), "FillDeclarationButton2",
                                    "#d6b25e", "#1f1a12", [this] { actions_.fill_declaration_excel(); }));
    decl_layout->addLayout(decl_top);
    auto* path_row = new QHBoxLayout();
    QLabel* path_label = styled_label(QStringLiteral("Livro modelo"), declaration, 10, true);
    path_row->addWidget(path_label);
    template_path_ = new QLineEdit(declaration);
    ui::bind_label(path_label, template_path_);
    template_path_->setObjectName(QStringLiteral("TemplatePathField"));
    template_path_->setFont(styles::theme_font(10));
    path_row->addWidget(template_path_, 1);
    QPushButton* browse = flat_button(declaration, QStringLiteral("Procurar..."), "BrowseTemplateButton", "#e7dcc4",
                                      "#5c4620", [this] { actions_.browse_excel_template(); });
    path_row->addWidget(browse);
    decl_layout->addLayout(path_row);
    layout->addWidget(declaration);
    layout->addStretch(1);

    ui::bind_mousewheel_recursive(canvas.area, body);
}

// Returns 0 when the box holds no number, as before the first refresh, and refresh() takes 0 to
// mean that no year was asked for.
int GeralView::chosen_year() const {
    bool ok = false;
    const int y = year_->currentText().toInt(&ok);
    return ok ? y : 0;
}

void GeralView::refresh() {
    const auto today = clock().today_ymd();
    // The choice must be read before the box is cleared further down, or the user's year would be
    // lost on each refresh.
    const int requested = chosen_year();
    // This read comes before any widget is changed, so if it throws, the page keeps its previous
    // figures and the exception goes to the caller.
    const overview::Figures f =
        overview::read_figures(*context().db, today, requested ? std::optional<int>(requested) : std::nullopt);

    // Health is optional: with no service, or when its summary fails, a default summary is used
    // and the rest of the page is still filled.
    HealthSummary health;
    if (context().health_service) {
        try {
            health = context().health_service->get_summary_completing_aside(std::nullopt);
        } catch (const std::exception& e) {
            logging::get("ui.overview")->warn("Contagens de saúde indisponíveis: {}", e.what());
            health = {};
        } catch (...) {
            health = {};
        }
    }

    {
        // Clearing, adding and selecting would each emit change signals; the blocker holds them
        // back until the end of this scope.
        const QSignalBlocker block(year_);
        year_->clear();
        for (int y : f.years) year_->addItem(QString::number(y));
        // The selection follows f.year, the year the figures belong to, rather than the requested
        // one. The box is not editable, so that year must be among f.years for the selection to
        // show it.
        year_->setCurrentText(QString::number(f.year));
    }

    // at() throws std::out_of_range for a key that no card registered, so a mistyped key fails
    // here instead of quietly adding an empty entry.
    const auto set = [&](const char* key, const QString& text) { figures_.at(key)->setText(text); };
    set("birds", QString::number(f.birds));
    set("species", QString::number(f.species));
    set("upcoming", QString::number(f.upcoming));
    set("overdue", QString::number(f.overdue));
    set("candling", QString::number(f.candling));
    set("births_today", QString::number(f.births_today));
    set("idle_pairs", QString::number(f.idle_pairs));
    set("overdue_small", QString::number(f.overdue));
    set("health_today", QString::number(health.due_today));
    set("health_overdue", QString::number(health.overdue));

    // The text uses the same values as the small cards above it, so the two agree after each
    // refresh.
    day_text_->setText(q(fmt::format("HOJE:\n- {} ovos para verificar\n- {} nascimento(s) previsto(s) hoje\n"
                                     "- {} casal(is) com risco\n- {} tratamento(s) hoje\n- {} tratamento(s) atrasado(s)",
                                     f.candling, f.births_today, f.idle_pairs, health.due_today, health.overdue)));

    // The accumulated balance is the carried one plus this year's: with revenues 500 and expenses
    // 200 the balance is 300, and with carried revenues 1000 and carried expenses 900 the carried
    // part is 100, which makes 400.
    const double balance = f.revenues - f.expenses;
    const double carried = f.carried_revenues - f.carried_expenses;
    set("revenues", money(f.revenues));
    set("expenses", money(f.expenses));
    set("balance", money(balance));
    set("carried", money(carried));
    set("accumulated", money(carried + balance));
    // The first arg call fills %1 with the year before the shown one, 2023 for 2024. The second
    // fills %2 and %3 in one pass: the total of the earlier years, then the result of the previous
    // year by itself.
    carried_->setText(QStringLiteral("Saldo transitado = total acumulado até %1: %2 • Saldo do ano anterior isolado: %3")
                          .arg(f.year - 1)
                          .arg(money(carried), money(f.previous_revenues - f.previous_expenses)));
    // The first row is taken as the top category without comparing totals, so the lists must
    // arrive with the largest first. An empty list gives a dash and a zero amount; a first row
    // with no category name gives a dash with its real total.
    const auto top_line = [](const char* prefix, const std::vector<CategoryTotal>& rows) {
        const QString name = rows.empty() || rows.front().category.empty() ? QStringLiteral("—") : q(rows.front().category);
        const QString total = rows.empty() ? money(0.0) : money(rows.front().total);
        return QString::fromUtf8(prefix) + name + QStringLiteral(" • ") + total;
    };
    top_expense_->setText(top_line("Categoria top despesa: ", f.expense_categories));
    top_revenue_->setText(top_line("Categoria top receita: ", f.revenue_categories));

    // The charts receive a function of width and height, not a finished drawing. Each function
    // captures its own copy of the data because f is gone once refresh() returns, while a chart
    // may need a new layout for another size.
    month_chart_->set_layout(
        [months = f.months](double w, double h) { return overview::month_chart(months, w, h); });
    category_chart_->set_layout([e = f.expense_categories, r = f.revenue_categories](double w, double h) {
        return overview::category_chart(e, r, w, h);
    });
    summary_line_->setText(QStringLiteral("Visão rápida global: total de aves, prioridades do dia e finanças "
                                          "consolidadas de todas as espécies."));
}

// The typed ring is trimmed first, so a field with only spaces counts as empty and ends with a
// hint, without a database search.
void GeralView::search_ring() {
    const std::string typed = text::trim(ring_field_->text().toStdString());
    if (typed.empty()) {
        ring_result_->setText(QStringLiteral("Escreve uma anilha."));
        return;
    }
    const auto match = overview::find_ring(*context().db, typed);
    if (!match) {
        ring_result_->setText(q(fmt::format("Anilha {}: ave não encontrada.", typed)));
        return;
    }
    // The ring shown is the one stored with the bird, not the typed text, and each empty detail is
    // replaced by a placeholder so that the line keeps its shape.
    ring_result_->setText(q(fmt::format("Anilha {}: {} • Gaiola {} • Estado: {}", match->ring_number,
                                        match->name.empty() ? "Sem nome" : match->name,
                                        match->cage_no.empty() ? "sem gaiola definida" : match->cage_no,
                                        match->status.empty() ? "—" : match->status)));
}

// Returns what is stored as breeder data: the ten creator fields under their plain keys and the
// template path, all trimmed. A cleared field is returned as an empty string, not left out.
BreederData GeralView::get_creator_form_data() const {
    BreederData data;
    for (const auto& f : FIELD_MAP) data[f.key] = text::trim(fields_.at(f.key)->text().toStdString());
    data["excel_template_path"] = text::trim(template_path_->text().toStdString());
    return data;
}

// Extends the creator data with what the declaration also needs: 11 entries from the creator form,
// ten under "buyer_" keys and the transfer rings make 22.
BreederData GeralView::get_breeder_form_data() const {
    BreederData data = get_creator_form_data();
    for (const auto& f : FIELD_MAP) {
        const std::string key = std::string("buyer_") + f.key;
        data[key] = text::trim(fields_.at(key)->text().toStdString());
    }
    data["transfer_rings"] = get_transfer_rings().toStdString();
    return data;
}

// Replaces the whole form and does not merge: a key that is absent or has no value empties its
// widget, in the buyer card too, and the rings are cleared even when none are given.
void GeralView::set_breeder_form_data(const BreederData& data) {
    const auto value = [&](const std::string& key) {
        const auto it = data.find(key);
        return it == data.end() || !it->second ? QString() : q(*it->second);
    };
    for (auto& [key, field] : fields_) field->setText(value(key));
    template_path_->setText(value("excel_template_path"));
    rings_->clear();
    if (const QString rings = value("transfer_rings"); !rings.isEmpty()) rings_->setPlainText(rings);
}

void GeralView::set_excel_template_path(const QString& path) { template_path_->setText(path); }
QString GeralView::excel_template_path() const { return template_path_->text(); }
// Only the ends are trimmed; line breaks, commas and semicolons between rings are passed on as
// typed, and no splitting is done here.
QString GeralView::get_transfer_rings() const { return q(text::trim(rings_->toPlainText().toStdString())); }

// Takes the keys used by add_card, such as "birds" or "overdue_small", and throws
// std::out_of_range for an unknown one. The text is the formatted one on the label, so money
// figures come back as formatted amounts.
QString GeralView::figure_text(const std::string& key) const { return figures_.at(key)->text(); }
QString GeralView::day_text() const { return day_text_->text(); }
QString GeralView::carried_line() const { return carried_->text(); }
QString GeralView::top_expense_line() const { return top_expense_->text(); }
QString GeralView::top_revenue_line() const { return top_revenue_->text(); }
QString GeralView::ring_result() const { return ring_result_->text(); }

}  // namespace tavrelin::modules
