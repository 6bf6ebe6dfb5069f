/*
 * Shows the form of one health product and turns what was typed into a HealthProductData for the
 * caller. The constructor fills each field from the given row or from a default, and save() checks
 * the name and the duration before it copies the fields into result_ and accepts. Cancelling
 * leaves result_ empty, which is how a caller tells a cancelled form from a saved one.
 * choose_combo_text also serves the treatment form, which has the same need to show stored values
 * that are not among its choices.
 */
#include "modules/saude/product_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "assets/styles/theme.h"
#include "shared/text/text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/window_fit.h"

namespace tavrelin::modules {

namespace {

// The choices offered, not a closed set: a stored type outside this list is appended by
// choose_combo_text when the product is opened.
const QStringList PRODUCT_TYPES{QStringLiteral("Tratamento"), QStringLiteral("Preventivo"),
                                QStringLiteral("Antibiótico"), QStringLiteral("Desparasitação"),
                                QStringLiteral("Vitamina"),    QStringLiteral("Observação"),
                                QStringLiteral("Outro")};

// No row and a null column both give an empty string, so the constructor can decide on a default
// with a single isEmpty() test.
QString field_text(const std::optional<Row>& row, const char* key) {
    if (!row) return {};
    return QString::fromStdString(row->text(key).value_or(""));
}

// A duration the form accepts: empty, or a number ("," as the decimal point) whose whole part is
// above 0.
bool acceptable_duration(const QString& typed) {
    std::string text = text::trim(typed.toStdString());
    if (text.empty()) return true;
    // from_chars reads only "." as the decimal point, whatever the locale, so "7,5" has to become
    // "7.5" first.
    for (char& c : text)
        if (c == ',') c = '.';
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check is what refuses "7
    // dias". It also reads "inf" and "nan" as numbers, which isfinite refuses.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
    // Cutting the fraction makes "0,5" count as 0 and be refused, while "1,5" counts as 1 and
    // passes.
    return std::trunc(value) > 0;
}

}  // namespace

// findText matches the whole text and its case by default, so "vitamina" is added as a separate
// entry beside "Vitamina". A new entry goes to the end of the list, hence count() - 1.
void choose_combo_text(QComboBox* combo, const QString& value) {
    int index = combo->findText(value);
    if (index < 0) {
        combo->addItem(value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

ProductDialog::ProductDialog(QWidget* parent, AppContext&, const std::optional<Row>& initial) : QDialog(parent) {
    setObjectName(QStringLiteral("ProductDialog"));
    // The id, not the presence of a row, decides between editing and adding: a row without an id
    // gets the titles of a new product.
    if (initial) id_ = initial->integer("id");
    const bool editing = id_.has_value();
    setWindowTitle(editing ? QStringLiteral("Editar produto") : QStringLiteral("Adicionar produto"));
    setModal(true);
    resize(560, 390);
    setMinimumSize(500, 340);
    ui::fit_to_screen(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QLabel(editing ? QStringLiteral("✏️ Editar produto de saúde") : QStringLiteral("➕ Produto de saúde"), this);
    heading->setObjectName(QStringLiteral("ProductHeading"));
    heading->setFont(styles::theme_font(15, true));
    layout->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Puts one labelled field on the next grid row and moves the shared counter on, so the order
    // of the calls is the order on screen.
    auto add = [&](const QString& label, QWidget* field, const char* name) {
        field->setObjectName(QString::fromLatin1(name));
        auto* l = new QLabel(label, this);
        l->setBuddy(field);
        grid->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(field, row, 1);
        ++row;
    };
    name_ = new QLineEdit(field_text(initial, "name"), this);
    add(QStringLiteral("Nome do produto"), name_, "ProductName");
    type_ = new QComboBox(this);
    type_->addItems(PRODUCT_TYPES);
    const QString stored_type = field_text(initial, "type").trimmed();
    // The stored type is trimmed before the search, so padding around a known type does not create
    // a second entry for it. A blank type becomes "Tratamento".
    choose_combo_text(type_, stored_type.isEmpty() ? QStringLiteral("Tratamento") : stored_type);
    add(QStringLiteral("Tipo"), type_, "ProductType");
    dose_ = new QLineEdit(field_text(initial, "default_dose"), this);
    add(QStringLiteral("Dose padrão"), dose_, "ProductDose");
    const QString duration = field_text(initial, "default_duration_days");
    // The default of 7 also fills in for an existing product with no duration, and is then stored
    // with it if the form is saved. The frequency below works the same way.
    duration_ = new QLineEdit(duration.isEmpty() ? QStringLiteral("7") : duration, this);
    add(QStringLiteral("Duração do tratamento (dias)"), duration_, "ProductDuration");
    const QString frequency = field_text(initial, "default_frequency");
    frequency_ = new QLineEdit(frequency.isEmpty() ? QStringLiteral("1x/dia") : frequency, this);
    add(QStringLiteral("Frequência"), frequency_, "ProductFrequency");
    notes_ = new QPlainTextEdit(field_text(initial, "notes"), this);
    notes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notes_->setWordWrapMode(QTextOption::WordWrap);
    notes_->setMinimumHeight(4 * notes_->fontMetrics().lineSpacing() + 12);
    add(QStringLiteral("Notas"), notes_, "ProductNotes");
    // The counter is now one past the last row, so row - 1 is the notes, which take the spare
    // height when the window grows.
    grid->setRowStretch(row - 1, 1);
    ui::bind_mousewheel(notes_);
    layout->addLayout(grid, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("ProductCancel"));
    auto* save_button = new QPushButton(QStringLiteral("Guardar produto"), this);
    save_button->setObjectName(QStringLiteral("ProductSave"));
    styles::set_style_class(save_button, styles::PRIMARY_BUTTON);
    for (QPushButton* b : {cancel, save_button}) {
        // Buttons in a QDialog are auto-default otherwise, and Enter in a text field would press
        // one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
}

// Each failed check returns before result_ is touched, so the form stays open with the typed text
// and the caller still sees no result.
void ProductDialog::save() {
    const QString title = QStringLiteral("Produto");
    const std::string name = text::trim(name_->text().toStdString());
    if (name.empty()) {
        ui::show_error(title, QStringLiteral("Indica o nome do produto."), this);
        return;
    }
    if (!acceptable_duration(duration_->text())) {
        ui::show_error(title, QStringLiteral("A duração tem de ser um número de dias maior que zero."), this);
        return;
    }
    HealthProductData data;
    data.id = id_;
    data.name = name;
    data.type = type_->currentText().toStdString();
    data.default_dose = dose_->text().toStdString();
    // Dose, duration and frequency leave as typed, without trimming and with any decimal comma, so
    // "7,5" is passed on as "7,5". Only the name and the notes are trimmed.
    data.default_duration_days = duration_->text().toStdString();
    data.default_frequency = frequency_->text().toStdString();
    data.notes = text::trim(notes_->toPlainText().toStdString());
    // result_ is set before accept() ends the dialog, because the caller reads it as soon as the
    // dialog has run.
    result_ = std::move(data);
    accept();
}

}  // namespace tavrelin::modules
