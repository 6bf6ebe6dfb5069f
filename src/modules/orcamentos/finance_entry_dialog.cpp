/*
 * Edits one expense or revenue in a modal form and hands it back as values; storing them is left
 * to the caller. The constructor builds the fields and, when initial is given, fills them from
 * that entry. The chosen type decides the category list, which fill_categories rebuilds. save
 * checks the date, collects the fields into result_ and accepts the dialog, while cancel clears
 * result_ and rejects it.
 */
#include "modules/orcamentos/finance_entry_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "core/clock.h"
#include "core/domain_error.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "shared/text/text.h"
#include "shared/ui/date_picker_binding.h"
#include "shared/ui/form_kit.h"
#include "shared/ui/message_box.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"
#include "shared/validation/validation.h"

namespace tavrelin::modules {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string trimmed(const QString& s) { return text::trim(s.toStdString()); }

}  // namespace

std::vector<QString> finance_categories(const std::string& entry_type) {
    std::vector<QString> list;
    if (entry_type == "expense") {
        // Passes the length along, so the text need not end in a null byte.
        for (auto c : ExpenseService::CATEGORIES) list.push_back(QString::fromUtf8(c.data(), qsizetype(c.size())));
    } else {
        for (auto c : RevenueService::CATEGORIES) list.push_back(QString::fromUtf8(c.data(), qsizetype(c.size())));
    }
    return list;
}

FinanceEntryDialog::FinanceEntryDialog(QWidget* parent, const QString& title, std::vector<BirdChoice> bird_choices,
                                       const std::string& entry_type, std::optional<FinanceEntryValues> initial)
    : QDialog(parent), choices_(std::move(bird_choices)) {
    setObjectName(QStringLiteral("FinanceEntryDialog"));
    setWindowTitle(title);
    setModal(true);
    setMinimumSize(ui::FINANCE_ENTRY_DIALOG_KEY.min_width, ui::FINANCE_ENTRY_DIALOG_KEY.min_height);

    const ui::DialogShell shell = ui::create_dialog_shell(
        this, QStringLiteral("💰 Movimento financeiro"),
        QStringLiteral("Regista despesas e receitas com dados consistentes e ligação opcional à ave."));
    QGridLayout* grid = ui::configure_form_grid(shell.body);

    type_ = new QComboBox(shell.body);
    type_->setObjectName(QStringLiteral("FinanceTypeBox"));
    // The items are the raw type words, because save and fill_categories read the type back from
    // the box's text.
    type_->addItems({QStringLiteral("expense"), QStringLiteral("revenue")});
    const std::string shown_type = initial ? initial->entry_type : entry_type;
    type_->setCurrentIndex(shown_type == "revenue" ? 1 : 0);
    // An existing entry keeps its type; the box can be changed just for a new one.
    type_->setEnabled(!initial.has_value());
    ui::add_form_row(grid, 0, QStringLiteral("Tipo"), type_);

    auto* date_row = new QWidget(shell.body);
    auto* date_layout = new QHBoxLayout(date_row);
    date_layout->setContentsMargins(0, 0, 0, 0);
    date_layout->setSpacing(6);
    date_ = new QLineEdit(date_row);
    date_->setObjectName(QStringLiteral("FinanceDateField"));
    date_->setText(initial && !initial->entry_date.empty() ? q(initial->entry_date) : q(clock().today_local()));
    ui::bind_datepicker(date_);
    date_layout->addWidget(date_, 1);
    QPushButton* calendar = ui::create_calendar_button(date_, date_row);
    calendar->setAccessibleName(QStringLiteral("Calendário: Data"));
    date_layout->addWidget(calendar);
    ui::add_form_row(grid, 1, QStringLiteral("Data"), date_row);

    category_ = new QComboBox(shell.body);
    category_->setObjectName(QStringLiteral("FinanceCategoryBox"));
    ui::add_form_row(grid, 2, QStringLiteral("Categoria"), category_);
    // Needs both boxes in place, and comes before the stored category is shown, since its clear()
    // would drop an item added for it.
    fill_categories();
    if (initial && !initial->category.empty()) {
        // A stored category outside the list is shown as it is.
        const QString stored = q(initial->category);
        if (category_->findText(stored) < 0) category_->addItem(stored);
        category_->setCurrentText(stored);
    }

    description_ = new QLineEdit(shell.body);
    description_->setObjectName(QStringLiteral("FinanceDescriptionField"));
    ui::add_form_row(grid, 3, QStringLiteral("Descrição"), description_);
    amount_ = new QLineEdit(shell.body);
    amount_->setObjectName(QStringLiteral("FinanceAmountField"));
    ui::add_form_row(grid, 4, QStringLiteral("Valor (€)"), amount_);
    notes_ = new QLineEdit(shell.body);
    notes_->setObjectName(QStringLiteral("FinanceNotesField"));
    ui::add_form_row(grid, 5, QStringLiteral("Notas"), notes_);

    bird_ = new QComboBox(shell.body);
    bird_->setObjectName(QStringLiteral("FinanceBirdBox"));
    // The box accepts typed text, and NoInsert keeps such text off the list. The blank first item
    // stands for no bird.
    bird_->setEditable(true);
    bird_->setInsertPolicy(QComboBox::NoInsert);
    bird_->addItem(QString());
    for (const auto& [id, label] : choices_) bird_->addItem(label);
    bird_->setCurrentIndex(0);
    ui::add_form_row(grid, 6, QStringLiteral("Ave ligada"), bird_);
    grid->setRowStretch(7, 1);

    if (initial) {
        description_->setText(q(initial->description));
        amount_->setText(q(initial->amount));
        notes_->setText(q(initial->notes));
        // An id that is not among the choices leaves the box blank, and saving then carries no
        // bird, so the caller has to include a linked bird in the choices.
        if (initial->related_bird_id) {
            const auto it = std::find_if(choices_.begin(), choices_.end(),
                                         [&](const BirdChoice& c) { return c.first == *initial->related_bird_id; });
            if (it != choices_.end()) bird_->setCurrentText(it->second);
        }
    }

    connect(type_, &QComboBox::activated, this, [this](int) { fill_categories(); });

    QWidget* bar = ui::create_button_bar(shell.body);
    // The buttons, the window state and the shortcuts get the same handlers, so setting and
    // clearing result_ stays in save and cancel.
    ui::add_action_buttons(bar, [this] { save(); }, [this] { cancel(); });
    ui::attach_window_state(this, ui::FINANCE_ENTRY_DIALOG_KEY, [this] { cancel(); });
    ui::bind_dialog_shortcuts(this, [this] { save(); }, [this] { cancel(); }, description_);
}

void FinanceEntryDialog::fill_categories() {
    // Read before clear(), which empties the box. A category that the new list also holds stays
    // selected; otherwise the first one is. On the first call the text is empty, which normally
    // gives the first item.
    const QString shown = category_->currentText();
    const std::vector<QString> list = finance_categories(type_->currentText().toStdString());
    category_->clear();
    for (const QString& c : list) category_->addItem(c);
    const int keep = category_->findText(shown);
    category_->setCurrentIndex(keep >= 0 ? keep : 0);
}

void FinanceEntryDialog::save() {
    FinanceEntryValues values;
    values.entry_type = type_->currentText().toStdString();
    try {
        // Only the date is checked here. On a failure the message appears, the dialog stays open
        // with its fields as typed, and result_ is untouched.
        values.entry_date = validation::require_iso_date(trimmed(date_->text()), "Data");
    } catch (const DomainError& e) {
        ui::show_error(QStringLiteral("Validação"), QString::fromUtf8(e.what()), this);
        return;
    }
    values.category = trimmed(category_->currentText());
    values.description = trimmed(description_->text());
    values.amount = trimmed(amount_->text());
    values.notes = trimmed(notes_->text());
    const QString bird_text = QString::fromStdString(trimmed(bird_->currentText()));
    if (!bird_text.isEmpty()) {
        // The text is matched back to a choice by its whole label, case included, so labels need
        // to be distinct: of two equal ones the first gives the id.
        const auto it = std::find_if(choices_.begin(), choices_.end(),
                                     [&](const BirdChoice& c) { return c.second == bird_text; });
        if (it != choices_.end()) values.related_bird_id = it->first;
    }
    // Set before accept(), as accepting closes the dialog and the result has to be ready by then.
    result_ = std::move(values);
    accept();
}

void FinanceEntryDialog::cancel() {
    result_.reset();
    reject();
}

}  // namespace tavrelin::modules
