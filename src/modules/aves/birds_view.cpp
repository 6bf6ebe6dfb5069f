/*
 * Builds the birds page and turns user gestures into calls on the actions set by the controller;
 * it reads no records itself. The controller pushes rows and counts in, and reads back the search
 * text, the visible tab and the selected id. Two tables, one per tab, each keep their own model
 * and selection, but only the visible tab's selection counts. The quick sale and death buttons
 * follow that state through update_action_states(), which runs on each change of selection, model
 * or tab.
 */
#include "modules/aves/birds_view.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/record_table.h"

namespace tavrelin::modules {

namespace {
const QString ACTIVE = QStringLiteral("active");
const QString ARCHIVED = QStringLiteral("archived");
}  // namespace

BirdsView::BirdsView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("BirdsView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(0);

    // Each button calls the action the controller set, read when clicked.
    // Themed buttons, so a disabled one looks it.
    const auto button = [this](QWidget* parent, const QString& text, const char* name, std::function<void()> Actions::*cb,
                               const char* style = styles::SECONDARY_BUTTON) {
        auto* b = new QPushButton(text, parent);
        // The object name is also the key by which button(name) finds the widget, so renaming one
        // here breaks its lookups.
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        styles::set_style_class(b, style);
        // The generic parameter pack swallows the checked flag that clicked sends, which the
        // actions do not take.
        connect(b, &QPushButton::clicked, this, ui::guarded([this, cb](auto&&...) { (actions_.*cb)(); }));
        return b;
    };

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("🐦 Aves"), this);
    title->setObjectName(QStringLiteral("BirdsTitle"));
    title->setFont(styles::theme_font(18, true));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(button(this, QStringLiteral("➕ Nova Ave"), "new_bird", &Actions::new_bird,
                             styles::PRIMARY_BUTTON));
    root->addLayout(header);
    root->addSpacing(14);

    auto* search_row = new QHBoxLayout;
    search_row->setSpacing(0);
    auto* search_label = new QLabel(QStringLiteral("Pesquisar"), this);
    search_row->addWidget(search_label);
    search_row->addSpacing(8);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("birds_search"));
    ui::bind_label(search_label, search_);
    // Wide enough for 36 zeros plus 12 pixels: with a zero 8 pixels wide, 36 × 8 + 12 = 300.
    search_->setFixedWidth(search_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 36 + 12);
    // textChanged also fires when code sets the text, not just on typing, so either way the list
    // follows the box.
    connect(search_, &QLineEdit::textChanged, this, ui::guarded([this](const QString&) { actions_.search_changed(); }));
    search_row->addWidget(search_);
    search_row->addSpacing(8);
    search_row->addWidget(button(this, QStringLiteral("🔄 Atualizar"), "refresh_birds", &Actions::refresh));
    search_row->addStretch(1);
    root->addLayout(search_row);
    root->addSpacing(10);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(0);
    active_count_ = new QLabel(QStringLiteral("Plantel ativo: 0"), this);
    active_count_->setObjectName(QStringLiteral("active_count"));
    counts->addWidget(active_count_);
    counts->addSpacing(6);
    auto* dot = new QLabel(QStringLiteral(" • "), this);
    dot->setStyleSheet(QStringLiteral("color: #666666;"));
    counts->addWidget(dot);
    counts->addSpacing(6);
    archived_count_ = new QLabel(QStringLiteral("Arquivo / histórico: 0"), this);
    archived_count_->setObjectName(QStringLiteral("archived_count"));
    counts->addWidget(archived_count_);
    counts->addStretch(1);
    root->addLayout(counts);
    root->addSpacing(6);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("birds_tabs"));
    // The bigger tab font is this page's own, never the process-wide style.
    tabs_->tabBar()->setFont(styles::theme_font(12, true));
    active_model_ = make_birds_table_model(this);
    archived_model_ = make_birds_table_model(this);
    active_table_ = make_birds_table(tabs_, active_model_, QStringLiteral("active_birds_table"));
    archived_table_ = make_birds_table(tabs_, archived_model_, QStringLiteral("archived_birds_table"));
    for (QTableView* t : {active_table_, archived_table_}) {
        // Lets eventFilter() see the Return and Enter keys before the table handles them.
        t->installEventFilter(this);
        connect(t, &QTableView::doubleClicked, this, ui::guarded([this](const QModelIndex&) { actions_.open_details(); }));
        // The selection model belongs to the model the table now has. Giving the table another
        // model later would install a new selection model, and this connection would have to be
        // made again.
        connect(t->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { update_action_states(); });
        // A fresh read resets the model, and a reset clears the selection without a signal.
        connect(t->model(), &QAbstractItemModel::modelReset, this, [this] { update_action_states(); });
    }
    // The order matters: current_mode() and select_bird() take index 0 as the active list and
    // index 1 as the archive.
    tabs_->addTab(active_table_, QStringLiteral("Plantel ativo"));
    tabs_->addTab(archived_table_, QStringLiteral("Arquivo / Histórico"));
    // Connected after the tabs are added, because the first addTab() changes the current index and
    // emits this signal. The action buttons do not exist yet at that point, and
    // update_action_states() uses them without a null check.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { update_action_states(); });
    root->addWidget(tabs_, 1);
    root->addSpacing(8);

    auto* legend = new QLabel(QStringLiteral("Plantel ativo = aves atuais da criação • Arquivo / Histórico = vendidas, "
                                             "falecidas e transferidas"),
                              this);
    legend->setObjectName(QStringLiteral("birds_legend"));
    legend->setStyleSheet(QStringLiteral("color: #555555;"));
    root->addWidget(legend);
    root->addSpacing(10);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(button(this, QStringLiteral("📄 Ficha"), "bird_details", &Actions::open_details));
    actions->addWidget(button(this, QStringLiteral("✏️ Editar dados"), "edit_bird", &Actions::edit_bird));
    actions->addWidget(button(this, QStringLiteral("💰 Vender"), "quick_sell", &Actions::quick_sell));
    actions->addWidget(
        button(this, QStringLiteral("✝️ Falecida"), "quick_deceased", &Actions::quick_deceased));
    actions->addWidget(
        button(this, QStringLiteral("🗑️ Remover"), "delete_bird", &Actions::delete_bird, styles::DANGER_BUTTON));
    actions->addStretch(1);
    root->addLayout(actions);
    // Has to come after the buttons are created; with nothing selected yet, both quick buttons
    // start disabled.
    update_action_states();
}

// New rows clear that table's selection, so a caller that wants it back reads get_selected_id()
// first and calls select_bird() afterwards, as the controller's refresh does.
void BirdsView::set_rows(std::vector<BirdListRow> rows, const QString& mode) {
    (mode == ARCHIVED ? archived_model_ : active_model_)->set_rows(std::move(rows));
}

// The caller supplies the numbers. The controller passes the list sizes left after search and
// filter, so with 3 of 40 active birds matching, the label shows 3.
void BirdsView::set_counts(int active, int archived) {
    active_count_->setText(QStringLiteral("Plantel ativo: %1").arg(active));
    archived_count_->setText(QStringLiteral("Arquivo / histórico: %1").arg(archived));
}

// Any index other than 1 counts as active, including the -1 of a tab widget without a current
// page.
QString BirdsView::current_mode() const { return tabs_->currentIndex() == 1 ? ARCHIVED : ACTIVE; }

QTableView* BirdsView::table(const QString& mode) const { return mode == ARCHIVED ? archived_table_ : active_table_; }

const BirdsTableModel& BirdsView::model(const QString& mode) const {
    return mode == ARCHIVED ? *archived_model_ : *active_model_;
}

// Looks at the visible tab alone; a row still selected on the other tab is ignored. The table's
// row number is used directly as the model's, so a sorting or filtering proxy between them would
// return the wrong bird.
std::optional<std::int64_t> BirdsView::get_selected_id() const {
    const QString mode = current_mode();
    const int row = ui::selected_row(table(mode));
    if (row < 0) return std::nullopt;
    return model(mode).row(row).id;
}

QString BirdsView::search_text() const { return search_->text(); }

// Tells whether the bird is in the given list. When it is not, tab, selection and focus are left
// alone, so the caller can try the other list next.
bool BirdsView::select_bird(std::int64_t bird_id, const QString& mode) {
    const BirdsTableModel& m = model(mode);
    const int row = m.find([bird_id](const BirdListRow& r) { return r.id == bird_id; });
    if (row < 0) return false;
    // The tab is switched before the row is selected, so that the selection signal finds this list
    // current when it works out the button states.
    tabs_->setCurrentIndex(mode == ARCHIVED ? 1 : 0);
    QTableView* t = table(mode);
    t->selectRow(row);
    t->setFocus(Qt::OtherFocusReason);
    t->scrollTo(m.index(row, 0), QAbstractItemView::PositionAtCenter);
    return true;
}

// Both tables are cleared because the hidden one keeps its own selection, which would count again
// once its tab is shown.
void BirdsView::clear_selection() {
    active_table_->clearSelection();
    archived_table_->clearSelection();
}

// Both conditions are needed: a row selected in the archive leaves the two buttons disabled. The
// record, edit and remove buttons stay enabled, and the controller answers them with a warning
// when nothing is selected.
void BirdsView::update_action_states() {
    const bool can_quick = current_mode() == ACTIVE && get_selected_id().has_value();
    button(QStringLiteral("quick_sell"))->setEnabled(can_quick);
    button(QStringLiteral("quick_deceased"))->setEnabled(can_quick);
}

QPushButton* BirdsView::button(const QString& name) const { return findChild<QPushButton*>(name); }

bool BirdsView::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast below, which is valid only for key events.
    if ((watched == active_table_ || watched == archived_table_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The action runs guarded because exceptions must not travel through Qt's event
            // delivery. Returning true then consumes the key, so the table does not handle it as
            // well.
            ui::run_guarded([this] { actions_.open_details(); });
            return true;
        }
    }
    // Other keys, such as the arrows, and events of other objects go on to the base class.
    return PageView::eventFilter(watched, event);
}

}  // namespace tavrelin::modules
