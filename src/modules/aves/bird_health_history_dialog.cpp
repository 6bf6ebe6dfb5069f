/*
 * Shows one bird's treatments in a read-only window with a table and a close button. The
 * constructor fetches the history once from the health service, health_history_rows() turns it
 * into cells, and the table model receives them. The conversion stands apart from the window, so
 * it works on plain rows without any widget. Cell order and column order are tied together by
 * position alone.
 */
#include "modules/aves/bird_health_history_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "modules/aves/text_table.h"
#include "services/health_service.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"

namespace tavrelin::modules {

// Returns at least one row: with an empty history it gives the row that says so, and the table is
// not left blank.
std::vector<QStringList> health_history_rows(const std::vector<Row>& history) {
    // A missing value, an empty one and one made of spaces all become a dash. Other values are
    // shown trimmed.
    const auto cell = [](const Row& r, const char* key) {
        const QString v = QString::fromStdString(r.text(key).value_or("")).trimmed();
        return v.isEmpty() ? QStringLiteral("—") : v;
    };
    std::vector<QStringList> rows;
    for (const Row& r : history) {
        const QString scheduled = cell(r, "scheduled_date");
        // The date column prefers the scheduled date and falls back to the start date. The test is
        // against the dash because cell() has already replaced a blank. With no scheduled date and
        // a start of 2024-03-01 the cell shows 2024-03-01; with neither it shows the dash.
        rows.push_back({scheduled == QStringLiteral("—") ? cell(r, "start_date") : scheduled, cell(r, "name"),
                        cell(r, "treatment_type"), cell(r, "product_name"), cell(r, "status"), cell(r, "done_date"),
                        cell(r, "notes")});
    }
    // Has seven cells like an ordinary row, with the message in the treatment column.
    if (rows.empty())
        rows.push_back({QStringLiteral("—"), QStringLiteral("Sem registos de saúde"), QStringLiteral("—"),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), QString()});
    return rows;
}

BirdHealthHistoryDialog::BirdHealthHistoryDialog(QWidget* parent, AppContext& context, std::int64_t bird_id,
                                                 const QString& label)
    : QDialog(parent) {
    setObjectName(QStringLiteral("BirdHealthHistoryDialog"));
    setWindowTitle(QStringLiteral("Histórico de saúde"));
    setModal(true);
    setMinimumSize(ui::BIRD_HEALTH_HISTORY_DIALOG_KEY.min_width, ui::BIRD_HEALTH_HISTORY_DIALOG_KEY.min_height);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("🩺 Histórico de saúde"), this);
    heading->setFont(styles::theme_font(16, true));
    top->addWidget(heading);
    top->addStretch(1);
    // A blank label is replaced by the bird's number, such as "Ave #12", so the caption still says
    // whose history this is.
    auto* caption = new QLabel(QStringLiteral("Log de tratamentos da ave: %1")
                                   .arg(label.trimmed().isEmpty() ? QStringLiteral("Ave #%1").arg(bird_id) : label),
                               this);
    caption->setObjectName(QStringLiteral("HealthHistoryCaption"));
    caption->setStyleSheet(QStringLiteral("color: #555555;"));
    top->addWidget(caption);
    root->addLayout(top);

    // The columns must stay in the order in which health_history_rows() fills its cells: date,
    // treatment, type, product, status, done date, notes. A column moved here without its cell
    // would show another field's values.
    const TextTable table = make_text_table(this, QStringLiteral("HealthHistoryTable"), 12,
                                            {{QStringLiteral("Data"), true, 100},
                                             {QStringLiteral("Tratamento"), false, 180},
                                             {QStringLiteral("Tipo"), true, 120},
                                             {QStringLiteral("Produto"), false, 140},
                                             {QStringLiteral("Estado"), true, 100},
                                             {QStringLiteral("Concluído em"), true, 110},
                                             {QStringLiteral("Notas"), false, 260}});
    model_ = table.model;
    table_ = table.view;
    // The context may have no health service. The empty history used then ends as the same "no
    // records" row as a bird without treatments. `context` is not kept, so later changes do not
    // appear in an open window.
    model_->set_rows(health_history_rows(context.health_service ? context.health_service->get_bird_history(bird_id)
                                                                 : std::vector<Row>{}));
    root->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    close->setObjectName(QStringLiteral("HealthHistoryClose"));
    // In a QDialog a push button is auto-default unless told otherwise, and Enter could then press
    // it and close the window.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, ui::guarded([this](auto&&...) { accept(); }));
    bottom->addWidget(close);
    root->addLayout(bottom);

    ui::attach_window_state(this, ui::BIRD_HEALTH_HISTORY_DIALOG_KEY);
}

}  // namespace tavrelin::modules
