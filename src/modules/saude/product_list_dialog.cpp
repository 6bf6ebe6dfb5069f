/*
 * Lists the health products in a table and lets the user add, edit or archive them. Adding and
 * editing both go through open_form(), which runs a ProductDialog and gives its result to the
 * health service; archiving asks for confirmation and then calls the service directly. After each
 * change that succeeds, refresh_products() reads the whole list again, so the table shows what the
 * service holds rather than a local edit. Service errors on saving and archiving become a message,
 * and the list stays open.
 */
#include "modules/saude/product_list_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "modules/saude/health_text.h"
#include "core/app_context.h"
#include "modules/saude/product_dialog.h"
#include "services/health_service.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/record_table.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/window_fit.h"

namespace tavrelin::modules {

namespace {

const QString TITLE = QStringLiteral("Produtos de saúde");

}  // namespace

ProductListDialog::ProductListDialog(QWidget* parent, AppContext& context) : QDialog(parent), context_(context) {
    setObjectName(QStringLiteral("ProductListDialog"));
    setWindowTitle(TITLE);
    setModal(true);
    resize(900, 520);
    setMinimumSize(780, 440);
    ui::fit_to_screen(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* header = new QHBoxLayout();
    auto* heading = new QLabel(QStringLiteral("📦 Produtos de saúde"), this);
    heading->setFont(styles::theme_font(16, true));
    header->addWidget(heading);
    header->addStretch(1);
    // Takes a pointer to a member function, so the header and bottom buttons share one way of
    // being named and connected. Auto-default is off to keep Enter from pressing one of them.
    auto button = [this](const QString& text, const char* name, void (ProductListDialog::*action)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        return b;
    };
    header->addWidget(button(QStringLiteral("🔄 Atualizar"), "ProductRefresh", &ProductListDialog::refresh_products));
    auto* add = button(QStringLiteral("➕ Novo produto"), "ProductNew", &ProductListDialog::new_product);
    styles::set_style_class(add, styles::PRIMARY_BUTTON);
    header->addWidget(add);
    layout->addLayout(header);

    using M = ui::RecordTableModel<Row>;
    constexpr auto CENTRE = Qt::AlignCenter;
    // Each column is a heading, a function that makes the cell text from a row, and optionally an
    // alignment. The number of columns has to agree with the list of widths set below.
    model_ = new M(
        {
            {QStringLiteral("ID"), [](const Row& r) { return text_or_dash(r, "id"); }, CENTRE},
            {QStringLiteral("Produto"), [](const Row& r) { return text_or_dash(r, "name"); }},
            {QStringLiteral("Tipo"), [](const Row& r) { return text_or_dash(r, "type"); }, CENTRE},
            {QStringLiteral("Dose padrão"), [](const Row& r) { return text_or_dash(r, "default_dose"); }},
            {QStringLiteral("Duração"),
             [](const Row& r) {
                 // Read as a number so the unit can be added: 7 shows as "7 dia(s)", and a product
                 // without a duration shows a dash.
                 const auto n = r.integer("default_duration_days");
                 return n ? QStringLiteral("%1 dia(s)").arg(*n) : QStringLiteral("—");
             },
             CENTRE},
            {QStringLiteral("Frequência"), [](const Row& r) { return text_or_dash(r, "default_frequency"); }, CENTRE},
            {QStringLiteral("Notas"), [](const Row& r) { return text_or_dash(r, "notes"); }},
        },
        this);
    table_ = ui::make_record_table(this, model_, QStringLiteral("ProductTable"));
    ui::set_column_widths(table_, {55, 180, 120, 160, 90, 110, 250});
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui::set_visible_rows(table_, 14);
    // Fourteen rows where the window has room; fewer (the list scrolls) rather than running
    // under the buttons below it.
    const int fourteen = table_->height();
    // The height was just set for fourteen rows, so taking off eight leaves a minimum with room
    // for six.
    table_->setMinimumHeight(fourteen - 8 * styles::TABLE_ROW_HEIGHT);
    // Lifts the upper limit so that the layout's stretch can make the table taller than fourteen
    // rows in a larger window.
    table_->setMaximumHeight(QWIDGETSIZE_MAX);
    ui::bind_mousewheel(table_);
    // A double click takes the same path as the edit button and works on the selected row, not on
    // the index the signal carries.
    connect(table_, &QTableView::doubleClicked, this, [this] { edit_product(); });
    layout->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(button(QStringLiteral("✏️ Editar produto"), "ProductEdit", &ProductListDialog::edit_product));
    bottom->addWidget(
        button(QStringLiteral("🗄️ Arquivar produto"), "ProductArchive", &ProductListDialog::archive_product));
    auto* note = new QLabel(
        QStringLiteral("Arquivar não apaga tratamentos antigos; apenas remove o produto da lista de escolha."), this);
    note->setStyleSheet(QStringLiteral("color: #555;"));
    note->setWordWrap(true);
    bottom->addWidget(note, 1);
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    close->setObjectName(QStringLiteral("ProductListClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Comes last because it fills model_, which has to exist by then.
    refresh_products();
}

// Replaces all the rows at once; a Row taken earlier from selected_product() is a copy and is not
// affected.
void ProductListDialog::refresh_products() { model_->set_rows(context_.health_service->list_products()); }

// Gives a copy of the selected row, or nothing when no row is selected, which the callers must
// check before they use it.
std::optional<Row> ProductListDialog::selected_product() const {
    const int row = ui::selected_row(table_);
    if (row < 0) return std::nullopt;
    return model_->row(row);
}

// Shared by adding and editing: without a row the form starts blank, and with one it carries the
// product's id through to the saved data.
void ProductListDialog::open_form(const std::optional<Row>& initial) {
    ProductDialog form(this, context_, initial);
    ui::run_dialog(form);
    // Whether the form was saved is read from its result, not from what run_dialog returns.
    // Cancelling or closing the form leaves the result empty, and then nothing is stored or
    // reloaded.
    const auto data = form.result();
    if (!data) return;
    try {
        context_.health_service->save_product(*data);
    } catch (...) {
        // The exception is fetched inside the handler because current_exception() is only set
        // there. The early return skips the reload, as nothing new was stored.
        ui::show_error(TITLE, ui::user_error_text(std::current_exception(), "modules.saude"), this);
        return;
    }
    refresh_products();
}

void ProductListDialog::new_product() { open_form(std::nullopt); }

// The selection is checked first, because open_form() would take an empty row as a request for a
// new product.
void ProductListDialog::edit_product() {
    const auto product = selected_product();
    if (!product) {
        ui::show_warning(TITLE, QStringLiteral("Seleciona um produto primeiro."), this);
        return;
    }
    open_form(product);
}

void ProductListDialog::archive_product() {
    const auto product = selected_product();
    if (!product) {
        ui::show_warning(TITLE, QStringLiteral("Seleciona um produto primeiro."), this);
        return;
    }
    // The name is only for the question; a product without one is shown as empty quotes, and the
    // archiving itself goes by id.
    const QString name = QString::fromStdString(product->text("name").value_or(""));
    if (!ui::ask_confirm(QStringLiteral("Arquivar produto"),
                         QStringLiteral("Arquivar o produto \"%1\"?\n\nOs tratamentos antigos continuam com o "
                                        "nome/dose guardados.")
                             .arg(name),
                         this))
        return;
    // Reached only after a yes; any other answer has returned without calling the service.
    try {
        context_.health_service->archive_product(product->integer("id").value_or(0));
    } catch (...) {
        ui::show_error(TITLE, ui::user_error_text(std::current_exception(), "modules.saude"), this);
        return;
    }
    // Reads the list again so the table agrees with what the service now offers.
    refresh_products();
}

}  // namespace tavrelin::modules
