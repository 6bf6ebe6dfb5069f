/*
 * Builds the modal form that asks for one cage per bird and hands the answer back as an optional
 * value. Both fields open with the cages passed in, so confirming without typing returns those
 * same values, trimmed. Saving fills the result and accepts, while cancelling empties it and
 * rejects, so a caller runs the dialog first and then tests the result.
 */
#include "modules/casais/pair_termination_dialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "assets/styles/theme.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"

namespace tavrelin::modules {

PairTerminateDialog::PairTerminateDialog(QWidget* parent, const QString& male_label, const QString& female_label,
                                         const QString& male_current, const QString& female_current)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PairTerminateDialog"));
    setWindowTitle(QStringLiteral("Terminar casal"));
    setModal(true);
    setSizeGripEnabled(true);
    setMinimumSize(ui::PAIR_TERMINATE_DIALOG_KEY.min_width, ui::PAIR_TERMINATE_DIALOG_KEY.min_height);
    const ui::DialogShell shell = ui::create_dialog_shell(this, QStringLiteral("❤️ Ficha do casal"));
    QGridLayout* grid = ui::configure_form_grid(shell.body);
    auto* intro = new QLabel(QStringLiteral("Ao terminar o casal, define a nova gaiola individual de cada ave."),
                             shell.body);
    intro->setWordWrap(true);
    intro->setMaximumWidth(620);
    grid->addWidget(intro, 0, 0, 1, 2);
    // Builds one label and field row and returns the field, which the constructor keeps so that
    // save() can read it later.
    const auto cage_row = [&](int row, const QString& label, const QString& value, const char* name) {
        auto* l = new QLabel(label, shell.body);
        l->setFont(styles::theme_font(10, true));
        auto* e = new QLineEdit(value, shell.body);
        e->setObjectName(QString::fromLatin1(name));
        // The minimum width follows the font: with a digit 8 pixels wide it is 8 * 28 + 12 = 236
        // pixels.
        e->setMinimumWidth(QFontMetrics(e->font()).horizontalAdvance(QLatin1Char('0')) * 28 + 12);
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row, 1);
        ui::bind_label(l, e);
        return e;
    };
    male_cage_ = cage_row(1, QStringLiteral("Macho: ") + male_label, male_current, "male_cage_entry");
    female_cage_ = cage_row(2, QStringLiteral("Fêmea: ") + female_label, female_current, "female_cage_entry");
    auto* hint = new QLabel(QStringLiteral("Se quiseres, podes deixar igual ao valor atual e apenas confirmar."),
                            shell.body);
    hint->setStyleSheet(QStringLiteral("color: #555;"));
    grid->addWidget(hint, 3, 0, 1, 2);
    // The empty row 4 takes the spare height, so the rows above stay together when the window is
    // enlarged.
    grid->setRowStretch(4, 1);
    QWidget* bar = ui::create_button_bar(shell.body);
    ui::add_action_buttons(bar, [this] { save(); }, [this] { cancel(); }, QStringLiteral("⛔ Terminar casal"));
    ui::attach_window_state(this, ui::PAIR_TERMINATE_DIALOG_KEY);
    // Needs male_cage_ already set, so it must come after the rows are built.
    ui::bind_dialog_shortcuts(this, [this] { save(); }, [this] { cancel(); }, male_cage_);
}

void PairTerminateDialog::save() {
    // Stored before accept(), since the caller reads the result once the dialog has closed. An
    // emptied field is passed on as an empty string.
    result_ = PairTermination{male_cage_->text().trimmed(), female_cage_->text().trimmed()};
    accept();
}

void PairTerminateDialog::cancel() {
    result_.reset();
    reject();
}

}  // namespace tavrelin::modules
