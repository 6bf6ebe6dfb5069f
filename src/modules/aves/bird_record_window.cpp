/*
 * Builds one bird's record window and keeps it filled. The constructor lays out every widget once
 * and stores the ones that change in members and label-keyed maps, then calls load_bird. From then
 * on a relation double click, the parent and partner buttons and the pedigree callback go through
 * move_to, while edits, quick actions and refresh go straight to load_bird; both routes end in
 * fill, which rewrites the same widgets instead of opening a second window. bird_id_ and record_
 * are the shared state and change together after a successful read. The pair buttons leave the
 * window and hand over through the event bus.
 */
#include "modules/aves/bird_record_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "core/events.h"
#include "modules/aves/bird_health_history_dialog.h"
#include "modules/aves/bird_photo.h"
#include "modules/aves/bird_quick_actions.h"
#include "modules/aves/pedigree_window.h"
#include "modules/aves/text_table.h"
#include "services/bird_service.h"
#include "services/pair_service.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"

namespace tavrelin::modules {

namespace {

// Text lines a relation list has room for before it scrolls; it sets the height, not a limit on
// entries.
constexpr int RELATION_ROWS = 3;

// The group box belongs to its parent, so callers keep the pointer just to lay it out.
QGroupBox* box(QWidget* parent, const QString& title, const QString& name) {
    auto* b = new QGroupBox(title, parent);
    b->setObjectName(name);
    return b;
}

// Replaces the whole list. Constructing an item with the list as its parent also appends it, so
// there is no separate add call.
void fill_relations(QListWidget* list, const std::vector<RelationLine>& lines) {
    list->clear();
    for (const RelationLine& line : lines) {
        auto* item = new QListWidgetItem(line.text, list);
        // A line that leads to a bird carries its id under UserRole, stored as qlonglong so that
        // the double-click handler can read it back with toLongLong. A line without an id gets no
        // data and is greyed, and that missing data is what makes a double click on it do nothing.
        if (line.bird_id) item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(*line.bird_id));
        else item->setForeground(QColor(0x66, 0x66, 0x66));
    }
}

}  // namespace

// Creates the widgets empty and fills them at the very end. bird_id_ is set in the initializer
// list, before any record exists, while record_ has a value only once load_bird succeeds, so the
// handlers that read record_ test it first.
BirdDetailsDialog::BirdDetailsDialog(QWidget* parent, AppContext& context, std::int64_t bird_id,
                                     ui::StatusBar* statusbar, EditBird edit_bird)
    : QDialog(parent), context_(context), statusbar_(statusbar), edit_bird_(std::move(edit_bird)), bird_id_(bird_id) {
    setObjectName(QStringLiteral("BirdDetailsDialog"));
    setWindowTitle(QStringLiteral("Ficha da ave"));
    setModal(true);
    setMinimumSize(ui::BIRD_DETAILS_DIALOG_KEY.min_width, ui::BIRD_DETAILS_DIALOG_KEY.min_height);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);

    // Top: heading and badge, the actions under them at the right (ten buttons need the width).
    auto* title_row = new QHBoxLayout;
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addStretch(1);
    auto* heading = new QLabel(QStringLiteral("Ficha individual da ave • Pro"), this);
    heading->setObjectName(QStringLiteral("RecordHeading"));
    heading->setFont(styles::theme_font(18, true));
    title_row->addWidget(heading);
    title_row->addSpacing(10);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("RecordBadge"));
    badge_->setFont(styles::theme_font(10, true));
    title_row->addWidget(badge_);
    title_row->addStretch(1);
    root->addLayout(title_row);
    // Creates a button, names it, wires it to a member function and appends it to the given row.
    // The object name matters beyond styling: fill finds the buttons it enables or disables by
    // that name through button(). The slot takes any arguments because clicked carries a bool that
    // the actions have no use for.
    const auto add_button = [this](QBoxLayout* row, QWidget* parent_widget, const QString& text, const char* name,
                                   void (BirdDetailsDialog::*action)(), const char* style = styles::SECONDARY_BUTTON) {
        auto* b = new QPushButton(text, parent_widget);
        b->setObjectName(QString::fromLatin1(name));
        // Buttons inside a QDialog are auto-default unless told otherwise, so Enter could trigger
        // one of them, such as the sale or death action.
        b->setAutoDefault(false);
        styles::set_style_class(b, style);
        connect(b, &QPushButton::clicked, this, ui::guarded([this, action](auto&&...) { (this->*action)(); }));
        row->addWidget(b);
        return b;
    };
    add_button(top, this, QStringLiteral("Editar ave"), "edit_bird", &BirdDetailsDialog::edit, styles::PRIMARY_BUTTON);
    add_button(top, this, QStringLiteral("🧬 Ver genealogia"), "open_genealogy", &BirdDetailsDialog::open_genealogy);
    add_button(top, this, QStringLiteral("❤️ Criar casal"), "create_pair", &BirdDetailsDialog::create_pair);
    add_button(top, this, QStringLiteral("📄 Abrir casal"), "open_pair", &BirdDetailsDialog::open_pair);
    add_button(top, this, QStringLiteral("🥚 Nova postura"), "new_clutch", &BirdDetailsDialog::new_clutch);
    add_button(top, this, QStringLiteral("🩺 Histórico saúde"), "health_history", &BirdDetailsDialog::open_health_history);
    add_button(top, this, QStringLiteral("💰 Marcar venda"), "mark_sold", &BirdDetailsDialog::mark_sold);
    add_button(top, this, QStringLiteral("✝️ Marcar falecimento"), "mark_deceased", &BirdDetailsDialog::mark_deceased,
               styles::DANGER_BUTTON);
    add_button(top, this, QStringLiteral("Atualizar"), "refresh", &BirdDetailsDialog::reload);
    add_button(top, this, QStringLiteral("✖️ Fechar"), "close", &BirdDetailsDialog::reject);
    root->addLayout(top);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(10);
    root->addLayout(columns, 1);

    // Left: a scrolling column of boxes.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("RecordLeftColumn"));
    // Lets the inner widget follow the viewport's width, so the boxes wrap their text; with the
    // horizontal bar switched off, wider content could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* left = new QVBoxLayout(inner);
    left->setContentsMargins(0, 0, 10, 0);
    left->setSpacing(10);
    // The layout is already set on inner at this point, as QScrollArea requires; a layout added
    // after setWidget would leave the widget unshown.
    scroll->setWidget(inner);
    // The stretch factors 7 and 5 share the width between the left and right columns: of 1200 free
    // pixels, about 700 go left and 500 right, as far as the minimum sizes allow.
    columns->addWidget(scroll, 7);

    auto* data = box(inner, QStringLiteral("Dados principais"), QStringLiteral("RecordDataBox"));
    auto* grid = new QGridLayout(data);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    int r = 0;
    // An empty record is passed just to obtain the captions and their order. fill later looks each
    // label up with at(), which throws on an unknown key, so record_data_rows has to give the same
    // labels for an empty record as for a loaded one.
    for (const auto& [label, value] : record_data_rows(BirdRecord{})) {
        (void)value;
        auto* name = new QLabel(label + QStringLiteral(":"), data);
        name->setFont(styles::theme_font(9, true));
        grid->addWidget(name, r, 0, Qt::AlignTop | Qt::AlignLeft);
        auto* v = new QLabel(data);
        v->setObjectName(QStringLiteral("RecordValue_%1").arg(r));
        // Read as its value; the caption is bound to it as its label.
        name->setBuddy(v);
        v->setWordWrap(true);
        v->setMaximumWidth(640);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // r is advanced here, after the caption has used it, so caption and value share a row: the
        // first pair takes row 0 and its value label is named RecordValue_0.
        grid->addWidget(v, r++, 1);
        // Keyed by the bare label, without the colon added to the visible caption.
        data_values_[label] = v;
    }
    // Spare width goes to the values and the captions stay as narrow as their text.
    grid->setColumnStretch(1, 1);
    left->addWidget(data);

    auto* quick = box(inner, QStringLiteral("Resumo rápido"), QStringLiteral("RecordSummaryBox"));
    auto* quick_layout = new QVBoxLayout(quick);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    // These titles are also the keys of counts_, and fill repeats them literally in its at()
    // calls; a title changed in one place alone makes fill throw.
    for (const QString& title : {QStringLiteral("Filhos"), QStringLiteral("Irmãos"), QStringLiteral("Parceiros"),
                                 QStringLiteral("Posturas"), QStringLiteral("Nascidos")}) {
        auto* card = new QFrame(quick);
        card->setObjectName(QStringLiteral("RecordCount"));
        // The selector names RecordCount because QLabel derives from QFrame: a plain QFrame rule
        // would draw the border around the title and number inside the card too.
        card->setStyleSheet(QStringLiteral("QFrame#RecordCount { border: 1px solid #e8dcc7; background: #fffaf2; }"));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(10, 6, 10, 6);
        auto* t = new QLabel(title, card);
        t->setStyleSheet(QStringLiteral("color: #555555;"));
        auto* n = new QLabel(QStringLiteral("0"), card);
        n->setObjectName(QStringLiteral("RecordCount_%1").arg(title));
        n->setFont(styles::theme_font(12, true));
        card_layout->addWidget(t);
        card_layout->addWidget(n);
        cards->addWidget(card);
        counts_[title] = n;
    }
    quick_layout->addLayout(cards);
    summary_ = new QLabel(quick);
    summary_->setObjectName(QStringLiteral("RecordSummary"));
    summary_->setWordWrap(true);
    summary_->setMaximumWidth(900);
    quick_layout->addWidget(summary_);
    left->addWidget(quick);

    auto* relations = box(inner, QStringLiteral("Relações diretas"), QStringLiteral("RecordRelationsBox"));
    auto* relations_layout = new QVBoxLayout(relations);
    auto* lists = new QHBoxLayout;
    // Stacks a caption over a new list, adds that column to the row and returns the list for the
    // member that fill writes to. Capturing by reference is fine here since the lambda is not used
    // after the constructor.
    const auto list_column = [&](const QString& title, const QString& name) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(title, relations));
        QListWidget* list = make_relation_list(relations, name);
        column->addWidget(list);
        lists->addLayout(column);
        return list;
    };
    children_ = list_column(QStringLiteral("Filhos"), QStringLiteral("ChildrenList"));
    siblings_ = list_column(QStringLiteral("Irmãos"), QStringLiteral("SiblingsList"));
    partners_ = list_column(QStringLiteral("Parceiros"), QStringLiteral("PartnersList"));
    relations_layout->addLayout(lists);
    auto* relation_buttons = new QHBoxLayout;
    relation_buttons->setSpacing(8);
    // fill does not switch these three buttons with the record. Their handlers do nothing when the
    // parent or partner is unknown.
    add_button(relation_buttons, relations, QStringLiteral("Abrir pai"), "open_father", &BirdDetailsDialog::open_father);
    add_button(relation_buttons, relations, QStringLiteral("Abrir mãe"), "open_mother", &BirdDetailsDialog::open_mother);
    add_button(relation_buttons, relations, QStringLiteral("Abrir parceiro atual"), "open_partner",
               &BirdDetailsDialog::open_partner);
    relation_buttons->addStretch(1);
    relations_layout->addLayout(relation_buttons);
    left->addWidget(relations);

    auto* timeline_box = box(inner, QStringLiteral("Timeline real da ave"), QStringLiteral("RecordTimelineBox"));
    auto* timeline_layout = new QVBoxLayout(timeline_box);
    // fill pushes date, kind and detail for each event, so the cells depend on this column order.
    const TextTable timeline_table = make_text_table(timeline_box, QStringLiteral("TimelineTable"), 7,
                                                     {{QStringLiteral("Data"), true, 110},
                                                      {QStringLiteral("Evento"), true, 160},
                                                      {QStringLiteral("Detalhe"), false, 500}});
    timeline_model_ = timeline_table.model;
    timeline_layout->addWidget(timeline_table.view);
    left->addWidget(timeline_box, 1);
    ui::bind_mousewheel(scroll, {scroll, inner});

    // Right: photo and breeding history.
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    columns->addLayout(right, 5);
    auto* photo = box(this, QStringLiteral("Foto"), QStringLiteral("RecordPhotoBox"));
    auto* photo_layout = new QVBoxLayout(photo);
    photo_preview_ = new QLabel(photo);
    photo_preview_->setObjectName(QStringLiteral("PhotoPreview"));
    photo_preview_->setAlignment(Qt::AlignCenter);
    photo_preview_->setMinimumSize(360, 240);
    photo_layout->addWidget(photo_preview_);
    photo_path_ = new QLabel(photo);
    photo_path_->setObjectName(QStringLiteral("PhotoPath"));
    photo_path_->setWordWrap(true);
    photo_path_->setMaximumWidth(420);
    photo_path_->setStyleSheet(QStringLiteral("color: #555555;"));
    photo_layout->addWidget(photo_path_);
    auto* photo_row = new QHBoxLayout;
    add_button(photo_row, photo, QStringLiteral("Abrir foto original"), "open_photo", &BirdDetailsDialog::open_photo_file);
    photo_row->addStretch(1);
    photo_layout->addLayout(photo_row);
    right->addWidget(photo);
    right->addSpacing(12);
    auto* history_heading = new QLabel(QStringLiteral("Histórico reprodutivo"), this);
    history_heading->setFont(styles::theme_font(14, true));
    right->addWidget(history_heading);
    right->addSpacing(10);
    // Rows come from history_rows as plain string lists, matched to these eight columns by
    // position; a column added or moved here needs the same change there.
    const TextTable history = make_text_table(this, QStringLiteral("HistoryTable"), 6,
                                              {{QStringLiteral("Casal"), true, 70},
                                               {QStringLiteral("Parceiro"), false, 180},
                                               {QStringLiteral("Período"), false, 170},
                                               {QStringLiteral("Ativo"), true, 70},
                                               {QStringLiteral("Posturas"), true, 80},
                                               {QStringLiteral("Ovos"), true, 80},
                                               {QStringLiteral("Nascidos"), true, 90},
                                               {QStringLiteral("Último evento"), true, 110}});
    history_model_ = history.model;
    // Six rows where the window has room; on a laptop's screen fewer, and the list scrolls.
    history.view->setMinimumHeight(history.view->minimumHeight() - 3 * styles::TABLE_ROW_HEIGHT);
    right->addWidget(history.view, 1);
    auto* hint = new QLabel(QStringLiteral("Duplo clique em filhos, irmãos ou parceiros abre logo a ficha dessa ave."), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #555555;"));
    right->addWidget(hint);

    // The badge shown before a record is read. It also stays if the first load finds no bird,
    // since load_bird then returns before fill.
    const Badge b = initial_badge();
    badge_->setText(b.text);
    badge_->setStyleSheet(QStringLiteral("padding: 4px 10px; background: %1; color: %2;").arg(b.background, b.foreground));

    ui::attach_window_state(this, ui::BIRD_DETAILS_DIALOG_KEY);
    // Has to come last: fill writes through the labels, lists, models and named buttons created
    // above, and would meet null pointers or missing map keys any earlier.
    load_bird(bird_id);
}

// Makes one of the three relation lists, with double click leading to the bird behind the line.
// Content comes later from fill_relations.
QListWidget* BirdDetailsDialog::make_relation_list(QWidget* parent, const QString& name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for RELATION_ROWS lines plus 16 pixels of slack and the frame on both sides. With a
    // font height of 16 and a frame of 1 that is 16 * 3 + 16 + 2 = 66 pixels. Being fixed, it
    // stays the same however many relatives there are.
    list->setFixedHeight(list->fontMetrics().height() * RELATION_ROWS + 16 + list->frameWidth() * 2);
    connect(list, &QListWidget::itemDoubleClicked, this, ui::guarded([this](QListWidgetItem* item) {
                const QVariant id = item ? item->data(Qt::UserRole) : QVariant();
                // The data is invalid for a line without a bird id, so such a double click is
                // ignored instead of being read as bird 0.
                if (id.isValid()) move_to(id.toLongLong());
            }));
    ui::bind_mousewheel(list, {list});
    return list;
}

// Searches all descendants, so it also finds buttons nested in the relation and photo boxes. It
// returns null for an unknown name, and fill uses the result unchecked, so the names there must
// match those given to add_button.
QPushButton* BirdDetailsDialog::button(const QString& name) const { return findChild<QPushButton*>(name); }

// Reads back the text shown for a label, given without its colon. An unknown label gives an empty
// string, the same as a value that is blank.
QString BirdDetailsDialog::data_value(const QString& label) const {
    const auto it = data_values_.find(label);
    return it == data_values_.end() ? QString() : it->second->text();
}

// Takes the card's title, such as "Filhos", and returns the number as text; an unknown title gives
// an empty string.
QString BirdDetailsDialog::count_text(const QString& title) const {
    const auto it = counts_.find(title);
    return it == counts_.end() ? QString() : it->second->text();
}

// The status bar is optional: without one the sentence is dropped.
void BirdDetailsDialog::set_status(const QString& text) {
    if (statusbar_) statusbar_->set_text(text);
}

// Reads the record afresh and shows it, returning whether it was found. Nothing is changed before
// the read succeeds, so on failure bird_id_ and record_ still describe the previous bird; the user
// gets an error and the dialog is rejected. Callers that want the window to survive a missing bird
// check first, as move_to does.
bool BirdDetailsDialog::load_bird(std::int64_t bird_id) {
    std::optional<BirdRecord> loaded = load_bird_record(*context_.bird_service, bird_id);
    if (!loaded) {
        ui::show_error(QStringLiteral("Erro"), QStringLiteral("Ave não encontrada."), this);
        reject();
        return false;
    }
    bird_id_ = bird_id;
    // Moved into the member before filling, because the buttons and the health history label later
    // read from record_.
    record_ = std::move(loaded);
    setWindowTitle(record_title(record_->bird));
    fill(*record_);
    // Overwrites whatever the status line said. A caller with its own sentence must set it after
    // this call, as edit and quick_action do. The name is substituted last, so a percent sequence
    // inside it is not taken for a placeholder.
    set_status(QStringLiteral("Ficha aberta: ave #%1 - %2")
                   .arg(bird_id)
                   .arg(QString::fromStdString(record_->bird.name.value_or(""))));
    return true;
}

// Switches this same window to another bird. No id means there is no link to follow, and the call
// is silently ignored.
void BirdDetailsDialog::move_to(std::optional<std::int64_t> bird_id) {
    if (!bird_id) return;
    // A link may still name a bird that was deleted since: the window stays where it is.
    if (!context_.bird_service->get_bird(*bird_id)) {
        ui::show_error(QStringLiteral("Erro"), QStringLiteral("Ave não encontrada."), this);
        return;
    }
    load_bird(*bird_id);
}

// Puts every part of a record on screen, overwriting the previous bird's values, so anything that
// depends on the bird must be set here for both outcomes or it would linger after a move.
void BirdDetailsDialog::fill(const BirdRecord& r) {
    for (const auto& [label, value] : record_data_rows(r)) data_values_.at(label)->setText(value);
    const RecordCounts c = record_counts(r);
    counts_.at(QStringLiteral("Filhos"))->setText(QString::number(c.children));
    counts_.at(QStringLiteral("Irmãos"))->setText(QString::number(c.siblings));
    counts_.at(QStringLiteral("Parceiros"))->setText(QString::number(c.partners));
    counts_.at(QStringLiteral("Posturas"))->setText(QString::number(c.clutches));
    counts_.at(QStringLiteral("Nascidos"))->setText(QString::number(c.born));
    summary_->setText(record_summary(r));

    const Badge b = record_badge(r);
    badge_->setText(b.text);
    badge_->setStyleSheet(QStringLiteral("padding: 4px 10px; background: %1; color: %2;").arg(b.background, b.foreground));
    // The enabled states are worked out once per load. The pair and quick actions still ask the
    // services again when clicked, since the data may have changed while the window was open.
    const RecordActions a = record_actions(r);
    button(QStringLiteral("create_pair"))->setEnabled(a.create_pair);
    button(QStringLiteral("open_pair"))->setEnabled(a.open_pair);
    button(QStringLiteral("new_clutch"))->setEnabled(a.new_clutch);
    button(QStringLiteral("mark_sold"))->setEnabled(a.mark_sold);
    button(QStringLiteral("mark_deceased"))->setEnabled(a.mark_dead);
    button(QStringLiteral("open_photo"))->setEnabled(a.open_photo);

    fill_relations(children_, relative_lines(r.children));
    fill_relations(siblings_, relative_lines(r.siblings));
    fill_relations(partners_, partner_lines(r.partners));
    history_model_->set_rows(history_rows(r));
    std::vector<QStringList> events;
    for (const TimelineEvent& e : timeline(r)) events.push_back({e.date, e.kind, e.detail});
    timeline_model_->set_rows(std::move(events));

    // Trimmed first, so a path of nothing but spaces counts as no photo. open_photo_file trims the
    // same way.
    const QString path = QString::fromStdString(r.bird.photo_original.value_or("")).trimmed();
    const PhotoPreview preview = photo_preview(path);
    photo_path_->setText(path.isEmpty() ? QStringLiteral("Sem foto") : path);
    // A QLabel holds either text or a pixmap, and setting one clears the other. The wanted content
    // is therefore set last in both branches; the other way round, the empty value would wipe it.
    if (preview.image.isNull()) {
        photo_preview_->setPixmap({});
        photo_preview_->setText(preview.text);
    } else {
        photo_preview_->setText({});
        photo_preview_->setPixmap(QPixmap::fromImage(preview.image));
    }
}

// Fetches the current bird from the service instead of using the copy in record_, which is as old
// as the last load.
std::optional<Bird> BirdDetailsDialog::reread() const { return context_.bird_service->get_bird(bird_id_); }

// Goes through load_bird like any other load, so refreshing a bird that has since been deleted
// reports the error and closes the window.
void BirdDetailsDialog::reload() { load_bird(bird_id_); }

// Leaves the form to the callback given at construction; without one the button does nothing. A
// false result also ends here, with no reload.
void BirdDetailsDialog::edit() {
    if (!edit_bird_) return;
    if (!edit_bird_(bird_id_, this)) return;
    // The form's own sentence stays on the status line.
    const QString said = statusbar_ ? statusbar_->text() : QString();
    // load_bird has just replaced the status text with its "Ficha aberta" sentence, so the saved
    // one is put back. It is not restored if the bird could no longer be loaded.
    if (load_bird(bird_id_) && statusbar_) statusbar_->set_text(said);
}

void BirdDetailsDialog::open_genealogy() {
    // The callback moves this window to the chosen bird while the pedigree is up. The pedigree
    // lives on the stack, so run_dialog must have finished with it before this method returns;
    // capturing this is sound for the same reason.
    GenealogyDialog pedigree(this, context_, bird_id_, [this](std::int64_t id) { move_to(id); });
    ui::run_dialog(pedigree);
}

// Closes the window as accepted, then asks for the "births" module if births is true, else
// "pairs". Accepting first takes the modal window off the screen before the module is shown.
// accept() hides the dialog without destroying it on the spot, so context_ can still be read here
// and by callers that emit another event afterwards.
void BirdDetailsDialog::leave_for_pairs(bool births) {
    accept();
    context_.event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string(births ? "births" : "pairs"));
}

// Creates nothing itself: both branches end in the pairs module. The lookup decides whether the
// user is told that an active pair already exists or is invited to make one.
void BirdDetailsDialog::create_pair() {
    const std::optional<Pair> pair = context_.pair_service->get_active_pair_by_bird(bird_id_);
    if (pair) {
        ui::show_info(QStringLiteral("Casal ativo"),
                      QStringLiteral("Esta ave já está num casal ativo. Vou abrir o módulo Casais."), this);
        set_status(QStringLiteral("Ave #%1 já está no casal #%2.").arg(bird_id_).arg(pair->id.value_or(0)));
    } else {
        set_status(QStringLiteral("A abrir o módulo Casais para criares um novo casal com esta ave."));
    }
    leave_for_pairs(false);
}

// Looks the active pair up again instead of relying on record_. With a pair the births module
// opens on it; without one the user is told so and sent to the pairs module.
void BirdDetailsDialog::open_pair() {
    const std::optional<Pair> pair = context_.pair_service->get_active_pair_by_bird(bird_id_);
    if (!pair) {
        ui::show_info(QStringLiteral("Sem casal ativo"), QStringLiteral("Esta ave não está num casal ativo."), this);
        leave_for_pairs(false);
        return;
    }
    set_status(QStringLiteral("A abrir reprodução do casal #%1.").arg(pair->id.value_or(0)));
    leave_for_pairs(true);
    // Sent after the request to show the births module, so the module switch comes first and the
    // pair is selected second.
    context_.event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, *pair->id);
}

// Takes the same route as open_pair when there is an active pair: it records no clutch, but opens
// that pair's births. Without a pair it also leaves a sentence on the status line.
void BirdDetailsDialog::new_clutch() {
    const std::optional<Pair> pair = context_.pair_service->get_active_pair_by_bird(bird_id_);
    if (!pair) {
        ui::show_info(QStringLiteral("Sem casal ativo"),
                      QStringLiteral("Esta ave não está num casal ativo. Cria ou reativa um casal primeiro."), this);
        set_status(QStringLiteral("Sem casal ativo para esta ave. Abri o módulo Casais."));
        leave_for_pairs(false);
        return;
    }
    set_status(QStringLiteral("A abrir reprodução do casal #%1.").arg(pair->id.value_or(0)));
    leave_for_pairs(true);
    context_.event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, *pair->id);
}

// The label falls back to the bare id, such as "Ave #7", when no record was loaded.
void BirdDetailsDialog::open_health_history() {
    const QString label = record_ ? health_label(record_->bird) : QStringLiteral("Ave #%1").arg(bird_id_);
    // open() returns at once, so the dialog has to live on the heap. WA_DeleteOnClose frees it
    // when closed; otherwise each opening would leave one more child on this window until it is
    // destroyed.
    auto* history = new BirdHealthHistoryDialog(this, context_, bird_id_, label);
    history->setAttribute(Qt::WA_DeleteOnClose);
    history->open();
    set_status(QStringLiteral("Histórico de saúde aberto para a ave #%1.").arg(bird_id_));
}

// Shared path for sale and death. The bird is reread so the action starts from its stored state.
// If it is gone, or run_quick_action returns false, nothing is reloaded and the status line stays
// as it was.
void BirdDetailsDialog::quick_action(QuickAction action) {
    const std::optional<Bird> bird = reread();
    if (!bird || !run_quick_action(*context_.bird_service, *bird, action, QStringLiteral("Marcar venda"), this)) return;
    load_bird(bird_id_);
    // Must follow load_bird, whose own status sentence would otherwise replace this one.
    set_status(quick_action_sentence(action, bird_id_));
}

void BirdDetailsDialog::mark_sold() { quick_action(QuickAction::Sale); }

void BirdDetailsDialog::mark_deceased() { quick_action(QuickAction::Death); }

// Uses the parents row of the loaded record. A missing row stops here, and a row without a
// father's id passes an empty value that move_to ignores. The id may be out of date by now, which
// move_to's own lookup covers.
void BirdDetailsDialog::open_father() {
    if (record_ && record_->parents) move_to(record_->parents->integer("father_bird_id"));
}

void BirdDetailsDialog::open_mother() {
    if (record_ && record_->parents) move_to(record_->parents->integer("mother_bird_id"));
}

// Follows the partner known at the last load, not one looked up at the click.
void BirdDetailsDialog::open_partner() {
    if (record_ && record_->current_partner) move_to(record_->current_partner->integer("partner_id"));
}

// Opens the stored original, not the preview image. open_photo returns a reason on failure and no
// value on success, so the error box appears just for the former.
void BirdDetailsDialog::open_photo_file() {
    if (!record_) return;
    const QString path = QString::fromStdString(record_->bird.photo_original.value_or("")).trimmed();
    if (path.isEmpty()) return;
    if (const std::optional<QString> reason = open_photo(path))
        ui::show_error(QStringLiteral("Erro"), QStringLiteral("Não foi possível abrir a foto.\n\n") + *reason, this);
}

}  // namespace tavrelin::modules
