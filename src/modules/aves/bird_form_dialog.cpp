/*
 * Turns a map of field texts into an editable window and back again. The constructor builds the
 * widgets from the initial map and registers the line edits in `texts_` under their field keys;
 * that map is what save() reads and what the photo methods write to. Values without a widget, the
 * name and the thumbnail path, travel in members so that a save hands them back too. save()
 * gathers the texts, checks the dates and sets `result_` before it closes the window, while
 * cancel() leaves `result_` empty.
 */
#include "modules/aves/bird_form_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/domain_error.h"
#include "core/logger.h"
#include "modules/aves/bird_photo.h"
#include "modules/aves/species_autocomplete.h"
#include "shared/ui/date_picker_binding.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/message_box.h"
#include "shared/ui/ui_prompter.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"
#include "shared/validation/validation.h"

namespace tavrelin::modules {

namespace {

constexpr const char* PHOTO_FILTERS = "Imagens (*.png *.gif *.jpg *.jpeg *.bmp *.webp);;Todos os ficheiros (*.*)";

// The text fields in grid order: key and label. Dates and the photo come after these.
struct TextRow {
    // One key serves three purposes: it finds the initial value, names the widget and indexes
    // `texts_`. Changing it here therefore also changes the key that save() writes.
    const char* key;
    // Holds UTF-8 text with accents, so it is read with fromUtf8, whereas the plain ASCII keys go
    // through fromLatin1.
    const char* label;
};
constexpr TextRow PLAIN_ROWS[] = {
    {"mutation_visual", "Mutação visual"}, {"mutation_genetic", "Mutação genética"},
    {"purchase_price", "Preço compra (€)"}, {"sale_price", "Preço venda (€)"}, {"cage_no", "Nº gaiola"},
    {"cites_name", "CITES"}, {"averbamento_ano", "Averbamento/ano"}, {"notes", "Notas"},
};
// Kept apart from the plain rows because a date needs a calendar button beside its field. save()
// lists the same three keys again for its checks, so a new date has to be added in both places.
constexpr TextRow DATE_ROWS[] = {
    {"birth_date", "Data nascimento"}, {"purchase_date", "Data compra"}, {"sale_date", "Data venda"}};
// Texts the form trims; prices and photo paths go as typed.
constexpr const char* TRIMMED[] = {"ring_number", "mutation_visual", "mutation_genetic", "cage_no",
                                   "cites_name",  "averbamento_ano", "notes"};

// A missing key reads as an empty text, so a form for a new bird can be opened with a partly
// filled or empty map.
QString initial_of(const BirdFields& initial, const char* key) {
    const auto it = initial.find(key);
    return it == initial.end() ? QString() : QString::fromStdString(it->second);
}

// Width in pixels for about n characters, measured on the widget's own font with 24 pixels added.
// If a zero is 8 pixels wide, 20 characters give 8 * 20 + 24 = 184.
int chars(const QWidget* w, int n) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n + 24; }

// A read-only list that can still show a stored value it does not offer, so saving never
// rewrites that value behind the user's back.
QComboBox* fixed_choice(QWidget* parent, const char* name, const QStringList& items, const QString& value,
                        int width_chars) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    // On a list that cannot be edited, setCurrentText selects just an entry that exists. Without
    // this extra entry an unlisted value would leave the first item selected, and save() would
    // store that one instead.
    if (!items.contains(value)) combo->addItem(value);
    combo->setCurrentText(value);
    combo->setFixedWidth(chars(combo, width_chars));
    return combo;
}

std::string std_text(const QString& s) { return s.toStdString(); }

}  // namespace

// The rows are added from top to bottom with one running counter, so the order of the blocks below
// is the order on screen. The bird's name has no row: it is taken from `initial` and kept in
// `name_` until save().
BirdFormDialog::BirdFormDialog(QWidget* parent, const QString& window_title, const BirdFields& initial,
                               std::filesystem::path photo_dir, std::optional<QStringList> species_names)
    : QDialog(parent), name_(initial_of(initial, "name")), photo_dir_(std::move(photo_dir)) {
    setObjectName(QStringLiteral("BirdFormDialog"));
    setWindowTitle(window_title);
    setModal(true);
    setSizeGripEnabled(true);
    setMinimumSize(ui::BIRD_FORM_DIALOG_KEY.min_width, ui::BIRD_FORM_DIALOG_KEY.min_height);
    // No widget shows the thumbnail path. It is kept here so that saving without touching the
    // photo returns the path that came in.
    photo_thumb_ = initial_of(initial, "photo_thumb").toStdString();

    const ui::DialogShell shell = ui::create_dialog_shell(
        this, QStringLiteral("🐦 Ficha da ave"), QStringLiteral("Dados principais, origem, estado e informação CITES."));
    auto* body_layout = new QVBoxLayout(shell.body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    const ui::ScrollableBody scroll = ui::create_scrollable_body(shell.body);
    body_layout->addWidget(scroll.wrapper, 1);
    QGridLayout* grid = ui::configure_form_grid(scroll.inner);
    grid->setVerticalSpacing(8);

    // The next free grid row. Each block advances it once, and the hint and the final stretch rely
    // on it being one past the last row used.
    int row = 0;
    // Creates a filled line edit and enters it in `texts_`, which is all save() needs to pick it
    // up. The caller places the returned widget, since dates and the photo sit in a cell with
    // buttons.
    const auto add_text = [&](const char* key, QWidget* field_parent) {
        auto* edit = new QLineEdit(initial_of(initial, key), field_parent);
        edit->setObjectName(QString::fromLatin1(key));
        texts_[key] = edit;
        return edit;
    };
    ui::add_form_row(grid, row++, QStringLiteral("Anilha"), add_text("ring_number", scroll.inner));

    // The default suggestions are loaded when no list was passed at all; an empty list that was
    // passed is used as it is.
    species_ = new AutocompleteEntry(scroll.inner, species_names ? *species_names : load_species_suggestions());
    species_->set(initial_of(initial, "species"));
    ui::add_form_row(grid, row++, QStringLiteral("Espécie"), species_);

    for (const TextRow& r : PLAIN_ROWS)
        ui::add_form_row(grid, row++, QString::fromUtf8(r.label), add_text(r.key, scroll.inner));

    for (const TextRow& r : DATE_ROWS) {
        // The field and its button share one container because the grid row takes a single widget.
        // The stretch at the end keeps both at the left.
        auto* cell = new QWidget(scroll.inner);
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLineEdit* edit = add_text(r.key, cell);
        edit->setFixedWidth(chars(edit, 32));
        ui::bind_datepicker(edit);
        QPushButton* calendar = ui::create_calendar_button(edit, cell);
        calendar->setObjectName(QStringLiteral("%1_calendar").arg(QString::fromLatin1(r.key)));
        calendar->setAccessibleName(QStringLiteral("Calendário: %1").arg(QString::fromUtf8(r.label)));
        line->addWidget(edit);
        line->addWidget(calendar);
        line->addStretch(1);
        ui::add_form_row(grid, row++, QString::fromUtf8(r.label), cell);
    }

    auto* photo_cell = new QWidget(scroll.inner);
    auto* photo_line = new QHBoxLayout(photo_cell);
    photo_line->setContentsMargins(0, 0, 0, 0);
    photo_line->setSpacing(6);
    QLineEdit* photo = add_text("photo_original", photo_cell);
    photo_line->addWidget(photo, 1);
    auto* choose = new QPushButton(QStringLiteral("Escolher"), photo_cell);
    choose->setObjectName(QStringLiteral("choose_photo"));
    connect(choose, &QPushButton::clicked, this, [this] { choose_photo(); });
    auto* clear = new QPushButton(QStringLiteral("Limpar"), photo_cell);
    clear->setObjectName(QStringLiteral("clear_photo"));
    connect(clear, &QPushButton::clicked, this, [this] { clear_photo(); });
    photo_line->addWidget(choose);
    photo_line->addWidget(clear);
    ui::add_form_row(grid, row++, QStringLiteral("Foto"), photo_cell);

    origin_ = new QComboBox(scroll.inner);
    origin_->setObjectName(QStringLiteral("origin"));
    // Free text is allowed here, unlike in the status and sex lists, so an origin outside the list
    // can be shown with setCurrentText and typed by the user.
    origin_->setEditable(true);
    origin_->addItems({QString(), QStringLiteral("Criada"), QStringLiteral("Comprada"), QStringLiteral("Cedida"),
                       QStringLiteral("Resgatada"), QStringLiteral("Outra")});
    // Keeps Enter from adding the typed text to the list; the text itself still counts, because
    // save() reads currentText().
    origin_->setInsertPolicy(QComboBox::NoInsert);
    origin_->setCurrentText(initial_of(initial, "origin"));
    origin_->setMinimumWidth(chars(origin_, 38));
    ui::add_form_row(grid, row++, QStringLiteral("Origem"), origin_);

    QString status = initial_of(initial, "status");
    // A blank status, as in a new bird, starts as "Ativa". A status with any other text goes on
    // unchanged and gets its own entry if the list lacks it.
    if (status.trimmed().isEmpty()) status = QStringLiteral("Ativa");
    status_ = fixed_choice(scroll.inner, "status",
                           {QStringLiteral("Ativa"), QStringLiteral("Retida"), QStringLiteral("Vendida"),
                            QStringLiteral("Reservada"), QStringLiteral("Falecida"), QStringLiteral("Transferida")},
                           status, 20);
    // The row is made with its label alone and the list is placed by hand on the next line, so
    // that it can be left-aligned in column 1. Both calls must use the same row, which is why
    // `row` advances just in the second one.
    ui::bind_label(ui::add_form_row(grid, row, QStringLiteral("Estado"), nullptr), status_);
    grid->addWidget(status_, row++, 1, Qt::AlignLeft);

    QString sex = initial_of(initial, "sex");
    // "U" stands in for a blank sex here and again in save(), so both ends agree on the default.
    if (sex.trimmed().isEmpty()) sex = QStringLiteral("U");
    sex_ = fixed_choice(scroll.inner, "sex", {QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("U")}, sex, 8);
    ui::bind_label(ui::add_form_row(grid, row, QStringLiteral("Sexo"), nullptr), sex_);
    grid->addWidget(sex_, row++, 1, Qt::AlignLeft);

    auto* hint = new QLabel(QStringLiteral("Espécie com sugestões automáticas • Datas com calendário • Se o estado for "
                                           "Vendida e existir valor de venda, a receita anual é gerada automaticamente."),
                            scroll.inner);
    hint->setObjectName(QStringLiteral("FormHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #555555; background: transparent;"));
    grid->addWidget(hint, row++, 0, 1, 2);
    // `row` has already moved past the hint, so `row - 1` is the hint's row. The stretch then goes
    // to the empty row below it, which takes the spare height and keeps the fields together at the
    // top.
    grid->setRowMinimumHeight(row - 1, 0);
    grid->setRowStretch(row, 1);

    QWidget* bar = ui::create_button_bar(shell.body);
    ui::add_action_buttons(bar, [this] { save(); }, [this] { cancel(); });

    ui::attach_window_state(this, ui::BIRD_FORM_DIALOG_KEY);
    ui::bind_dialog_shortcuts(this, [this] { save(); }, [this] { cancel(); }, species_);
}

// Uses find() rather than [], which would add an entry for an unknown key. An unknown key gives a
// null pointer, so the caller has to check it.
QLineEdit* BirdFormDialog::text_field(const std::string& key) const {
    const auto it = texts_.find(key);
    return it == texts_.end() ? nullptr : it->second;
}

// Works on a local map and touches `result_` only after every check has passed. A refused save
// therefore leaves the window open with the typed texts, and result() as it was.
void BirdFormDialog::save() {
    BirdFields f;
    f["name"] = std_text(name_);
    // Takes the texts raw, dates and prices included. The lines that follow then overwrite the
    // entries that need trimming or a default, so this loop has to come first.
    for (const auto& [key, edit] : texts_) f[key] = std_text(edit->text());
    for (const char* key : TRIMMED) f[key] = std_text(QString::fromStdString(f[key]).trimmed());
    f["species"] = std_text(species_->get().trimmed());
    f["origin"] = std_text(origin_->currentText().trimmed());
    const QString status = status_->currentText().trimmed();
    // The list may hold a stored value of any form, so a choice that trims to nothing is replaced
    // by the same default the constructor uses.
    f["status"] = std_text(status.isEmpty() ? QStringLiteral("Ativa") : status);
    const QString sex = sex_->currentText().trimmed();
    f["sex"] = std_text(sex.isEmpty() ? QStringLiteral("U") : sex);
    f["photo_thumb"] = photo_thumb_;
    try {
        // The dates are normalised before they are compared, and the normalised texts are what the
        // caller receives. The first one refused ends the loop, so one message is shown at a time.
        for (const char* key : {"birth_date", "purchase_date", "sale_date"})
            f[key] = validation::normalize_iso_date(f[key]);
        // Three pairs are checked: birth to purchase, birth to sale and purchase to sale. The last
        // is needed on its own, since a purchase and a sale can both follow the birth and still be
        // in the wrong order between themselves.
        validation::ensure_date_order(f["birth_date"], f["purchase_date"], "data de nascimento", "data de compra");
        validation::ensure_date_order(f["birth_date"], f["sale_date"], "data de nascimento", "data de venda");
        validation::ensure_date_order(f["purchase_date"], f["sale_date"], "data de compra", "data de venda");
    } catch (const DomainError& e) {
        ui::show_error(QStringLiteral("Validação"), QString::fromUtf8(e.what()), this);
        return;
    }
    // Set before accept(), because accept() ends the modal run and emits its signals, after which
    // the caller may read result() at once.
    result_ = std::move(f);
    accept();
}

void BirdFormDialog::cancel() {
    // Also drops a result left by an earlier save of the same dialog object, so that result() has
    // no value after a cancel.
    result_.reset();
    reject();
}

// Copies the picked file at once, not at save. The new path reaches the caller only through
// save(), since until then it sits in the text field and `photo_thumb_`.
void BirdFormDialog::choose_photo() {
    const QString chosen = ui::prompter().choose_open_file(QStringLiteral("Escolher foto da ave"), QString(),
                                                           QString::fromLatin1(PHOTO_FILTERS), this);
    // An empty path means that no file was picked, and the photo stays as it was.
    if (chosen.isEmpty()) return;
    try {
        // The copy comes before both assignments. If it throws, neither the field nor the
        // thumbnail path has changed, so the two still belong to the same photo.
        const std::filesystem::path copy = copy_photo_into(chosen.toStdString(), photo_dir_);
        // at() can rely on the key because the constructor registers "photo_original"; a missing
        // key would throw instead of inserting a null pointer.
        texts_.at("photo_original")->setText(QString::fromStdString(copy.string()));
        photo_thumb_ = copy.string();
    } catch (const std::exception& e) {
        // The record keeps the photo it had: a path to removable media would not last.
        logging::get("modules.aves.bird_form")->error("Falha ao copiar a foto {}: {}", chosen.toStdString(), e.what());
        ui::show_error(QStringLiteral("Foto"),
                       QStringLiteral("Não foi possível copiar a foto para a pasta das fotos. A foto anterior foi "
                                      "mantida."),
                       this);
    }
}

// Empties both paths together, so the record does not keep a thumbnail for a photo it no longer
// names. The file on disk is not touched.
void BirdFormDialog::clear_photo() {
    texts_.at("photo_original")->clear();
    photo_thumb_.clear();
}

}  // namespace tavrelin::modules
