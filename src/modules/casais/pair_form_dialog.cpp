/*
 * Lets the user enter or change a pair in a modal form and hands the entry back as data, storing
 * nothing itself. The constructor fills the fields from the initial data, and the bird lists carry
 * each bird's id inside their visible text. save() checks the dates, reads the ids back out of
 * that text and keeps the result before it accepts; cancel() drops the result and rejects. The
 * caller reads result() once the dialog has ended.
 */
#include "modules/casais/pair_form_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>

#include "shared/text/text.h"
#include "shared/ui/date_picker_binding.h"
#include "shared/ui/error_text.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/message_box.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"
#include "shared/validation/validation.h"

namespace tavrelin::modules {

namespace {

QString q(const Text& t) { return t ? QString::fromStdString(*t) : QString(); }

// Room for n digits in the widget's own font plus 12 pixels, so the width follows the font.
int chars_wide(const QWidget* w, int n) { return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * n + 12; }

QComboBox* bird_list(QWidget* parent, const char* name, const std::vector<Bird>& birds, std::optional<std::int64_t> initial) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumWidth(chars_wide(combo, 42));
    for (const Bird& b : birds) combo->addItem(pair_form_bird_text(b));
    // Qt selects the first item added to an empty list, so the choice is cleared: a new pair, or a
    // bird that is not in the list, must show no bird rather than the first one.
    combo->setCurrentIndex(-1);
    for (std::size_t i = 0; i < birds.size(); ++i)
        if (initial && birds[i].id == *initial) combo->setCurrentIndex(static_cast<int>(i));
    return combo;
}

// The whole number before the first " - ", or none.
std::optional<std::int64_t> chosen_id(const QComboBox* combo) {
    if (combo->currentIndex() < 0) return std::nullopt;
    bool ok = false;
    // For "12 - Sol - azul (PT-1)" the part before the first separator is "12", so a separator
    // inside the name does no harm. The text must keep the form that pair_form_bird_text() writes.
    const qlonglong id = combo->currentText().section(QStringLiteral(" - "), 0, 0).trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(id) : std::nullopt;
}

}  // namespace

QString pair_form_bird_text(const Bird& bird) {
    return QStringLiteral("%1 - %2 (%3)").arg(bird.id.value_or(0)).arg(q(bird.name), q(bird.ring_number));
}

PairFormDialog::PairFormDialog(QWidget* parent, const QString& title, const std::vector<Bird>& males,
                               const std::vector<Bird>& females, const std::optional<PairData>& initial)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PairFormDialog"));
    setWindowTitle(title);
    setModal(true);
    setSizeGripEnabled(true);
    setMinimumSize(ui::PAIR_FORM_DIALOG_KEY.min_width, ui::PAIR_FORM_DIALOG_KEY.min_height);
    const ui::DialogShell shell = ui::create_dialog_shell(
        this, QStringLiteral("❤️ Ficha do casal"),
        QStringLiteral("Seleciona o macho e a fêmea e define os dados base do casal."));
    QGridLayout* grid = ui::configure_form_grid(shell.body);
    // Without initial data the form starts from the defaults of PairData, the active flag
    // included.
    const PairData init = initial.value_or(PairData{});
    male_ = bird_list(shell.body, "male_combo", males, init.male_bird_id);
    female_ = bird_list(shell.body, "female_combo", females, init.female_bird_id);
    const auto entry = [&](const char* name, const std::string& value, bool date) {
        auto* e = new QLineEdit(QString::fromStdString(value), shell.body);
        e->setObjectName(QString::fromLatin1(name));
        // Only the date fields get the wider minimum and the date picker; the cage and notes
        // entries stay plain.
        if (date) {
            e->setMinimumWidth(chars_wide(e, 45));
            ui::bind_datepicker(e);
        }
        return e;
    };
    start_ = entry("start_date_entry", init.start_date, true);
    end_ = entry("end_date_entry", init.end_date, true);
    cage_ = entry("cage_entry", init.cage_no, false);
    notes_ = entry("notes_entry", init.notes, false);
    active_ = new QCheckBox(QStringLiteral("Casal ativo"), shell.body);
    active_->setObjectName(QStringLiteral("active_check"));
    active_->setChecked(init.is_active);
    ui::add_form_row(grid, 0, QStringLiteral("Macho"), male_);
    ui::add_form_row(grid, 1, QStringLiteral("Fêmea"), female_);
    ui::add_form_row(grid, 2, QStringLiteral("Data início"), start_);
    ui::add_form_row(grid, 3, QStringLiteral("Data fim / histórico"), end_);
    ui::add_form_row(grid, 4, QStringLiteral("Nº gaiola"), cage_);
    ui::add_form_row(grid, 5, QStringLiteral("Notas"), notes_);
    grid->addWidget(active_, 6, 1);
    grid->setRowStretch(7, 1);
    QWidget* bar = ui::create_button_bar(shell.body);
    ui::add_action_buttons(bar, [this] { save(); }, [this] { cancel(); });
    ui::attach_window_state(this, ui::PAIR_FORM_DIALOG_KEY);
    ui::bind_dialog_shortcuts(this, [this] { save(); }, [this] { cancel(); }, male_);
}

void PairFormDialog::save() {
    PairData data;
    try {
        data.start_date = validation::normalize_iso_date(text::trim(start_->text().toStdString()));
        data.end_date = validation::normalize_iso_date(text::trim(end_->text().toStdString()));
        validation::ensure_date_order(data.start_date, data.end_date, "data de início", "data de fim");
    } catch (...) {
        // The dialog stays open with what was typed, and the result is still untouched because
        // `data` is a local.
        ui::show_error(QStringLiteral("Validação"), ui::user_error_text(std::current_exception(), "ui.pairs"), this);
        return;
    }
    data.male_bird_id = chosen_id(male_);
    data.female_bird_id = chosen_id(female_);
    data.cage_no = text::trim(cage_->text().toStdString());
    data.notes = text::trim(notes_->text().toStdString());
    data.is_active = active_->isChecked();
    // Set before accept(), which ends the dialog and lets the caller read it.
    result_ = std::move(data);
    accept();
}

void PairFormDialog::cancel() {
    // Cleared so that a form shown again after a save does not return the older data.
    result_.reset();
    reject();
}

}  // namespace tavrelin::modules
