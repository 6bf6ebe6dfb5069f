/*
 * Shows the form of one treatment, for a single bird or for a general selection of birds, and
 * gives what was entered to the caller as a TreatmentPayload in result_. The constructor builds
 * the widgets, loads the lists, applies the stored values and only then sets ready_, which lets
 * the change handlers act. From then on the species decides the birds on offer, while the product
 * brings its dose, frequency and the duration that ties the end date to the start. save() checks
 * the fields and fills result_ without storing anything, while preview() sends the same payload to
 * the health service to show which birds would be included or left out.
 */
#include "modules/saude/treatment_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "modules/saude/health_text.h"
#include "modules/saude/product_dialog.h"
#include "services/health_rules.h"
#include "services/health_service.h"
#include "shared/text/text.h"
#include "shared/ui/date_picker_binding.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/record_table.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/wheel_router.h"
#include "shared/validation/validation.h"
#include "shared/ui/window_fit.h"

namespace tavrelin::modules {

namespace {

const QString TITLE = QStringLiteral("Saúde & Tratamentos");
// This entry is added without item data, and that is how chosen_species() and all_species_chosen()
// recognise it; the text is never compared.
const QString ALL_SPECIES = QStringLiteral("Todas as espécies / collections");
const QStringList TREATMENT_TYPES{QStringLiteral("Tratamento"), QStringLiteral("Preventivo"),
                                  QStringLiteral("Antibiótico"), QStringLiteral("Desparasitação"),
                                  QStringLiteral("Vitamina"),    QStringLiteral("Observação")};
constexpr auto CENTRE = Qt::AlignCenter;

QString q(const std::string& s) { return QString::fromStdString(s); }
// Text read from a field passes through this trim, so a field holding only spaces counts as empty
// in the checks and in the payload.
std::string s(const QString& t) { return text::trim(t.toStdString()); }

QString row_text(const std::optional<Row>& r, const char* key) {
    return r ? q(r->text(key).value_or("")) : QString();
}

// Only a stored 1 is true; null and any other number are false.
bool row_flag(const Row& r, const char* key) { return r.integer(key).value_or(0) == 1; }

QString bird_label(const Row& bird) {
    const std::string ring = text::trim(bird.text("ring_number").value_or(""));
    const std::string name = text::trim(bird.text("display_name").value_or(""));
    return q((ring.empty() ? std::string("sem anilha") : ring) + " • " + (name.empty() ? std::string("Ave") : name));
}

// A date field reads as a date when it is empty or a calendar date the service stores.
bool acceptable_date(const QString& typed) {
    const std::string t = s(typed);
    return t.empty() || health::safe_date(t).has_value();
}

// The field under its label, one cell of the four-column grid.
QWidget* labelled(QWidget* parent, const QString& label, QWidget* field) {
    // Adding the field to the cell's layout makes the cell its parent, whatever parent it was
    // created with. The caller places the returned cell in the grid, not the field.
    auto* cell = new QWidget(parent);
    auto* l = new QVBoxLayout(cell);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(3);
    auto* caption = new QLabel(label, cell);
    caption->setBuddy(field);
    l->addWidget(caption);
    l->addWidget(field);
    return cell;
}

// Returns the same pointer with its own type, so a widget can be created, named and stored in a
// member in one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

// The order of the steps below matters: widgets, then lists, then stored values, then locking,
// then ready_. The lists are needed before the stored values because those are found by searching
// the lists.
TreatmentDialog::TreatmentDialog(QWidget* parent, AppContext& context, TreatmentDialogOptions options)
    : QDialog(parent), context_(context), options_(std::move(options)) {
    setObjectName(QStringLiteral("TreatmentDialog"));
    const QString kind = is_general() ? QStringLiteral("geral") : QStringLiteral("individual");
    if (options_.read_only)
        setWindowTitle(QStringLiteral("Detalhe do tratamento ") + kind);
    else if (options_.editing)
        setWindowTitle(QStringLiteral("Editar tratamento ") + kind);
    else
        setWindowTitle(QStringLiteral("Novo tratamento ") + kind);
    setModal(true);
    resize(1080, 820);
    setMinimumSize(920, 680);
    ui::fit_to_screen(this);

    const bool existing = options_.editing || options_.read_only;
    build();
    // Runs before the stored values are applied, since apply_initial_values() looks in
    // covered_rows_ for the label of a bird that the bird list no longer offers.
    if (existing) load_edit_birds();
    load_collections();
    // Needs the species list first, because the birds loaded are those of the chosen species.
    if (!is_general()) load_birds();
    load_products();
    if (existing && options_.initial) apply_initial_values();
    // Walks the widgets that exist at this moment, so it has to follow everything that creates
    // one.
    if (options_.read_only) apply_read_only_mode();
    // Until here the handlers for species, product and start date do nothing. Without this,
    // filling in a stored treatment would replace its own dose, frequency and end date with the
    // defaults of its product.
    ready_ = true;
}

// Some widgets exist only in some modes, and other methods rely on it: bird_ only for one bird,
// the exclusion fields and the preview only for a general treatment, and the table of covered
// birds only for an existing one.
void TreatmentDialog::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new QScrollArea(this);
    canvas->setObjectName(QStringLiteral("TreatmentScroll"));
    // The content takes the width of the visible area, which is why the horizontal scroll bar can
    // be switched off and only vertical scrolling remains.
    canvas->setWidgetResizable(true);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setFrameShape(QFrame::NoFrame);
    auto* frame = new QWidget(canvas);
    canvas->setWidget(frame);
    outer->addWidget(canvas, 1);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("🩺 Saúde & Tratamentos"), frame);
    title->setFont(styles::theme_font(17, true));
    layout->addWidget(title);

    auto* data = new QGroupBox(QStringLiteral("Dados do tratamento"), frame);
    auto* grid = new QGridLayout(data);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);

    species_ = named(new QComboBox(data), "TreatmentSpecies");
    grid->addWidget(labelled(data, QStringLiteral("Espécie / Collection"), species_), 0, 0);
    connect(species_, &QComboBox::currentIndexChanged, this, [this] {
        if (ready_) on_collection_changed();
    });
    // The same place in the first row holds either the automatic exclusions, two columns wide, or
    // the choice of the bird.
    if (is_general()) {
        auto* box = new QWidget(data);
        auto* b = new QGridLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->addWidget(new QLabel(QStringLiteral("Exclusões automáticas"), box), 0, 0, 1, 2);
        exclude_inactive_ = named(new QCheckBox(QStringLiteral("Excluir aves inativas"), box), "TreatmentExcludeInactive");
        exclude_active_clutches_ = named(new QCheckBox(QStringLiteral("Excluir casais com postura ativa"), box),
                                         "TreatmentExcludeActiveClutches");
        exclude_with_chicks_ =
            named(new QCheckBox(QStringLiteral("Excluir casais com crias"), box), "TreatmentExcludeWithChicks");
        exclude_to_ring_ = named(new QCheckBox(QStringLiteral("Excluir aves por anilhar"), box), "TreatmentExcludeToRing");
        b->addWidget(exclude_inactive_, 1, 0);
        b->addWidget(exclude_active_clutches_, 1, 1);
        b->addWidget(exclude_with_chicks_, 2, 0);
        b->addWidget(exclude_to_ring_, 2, 1);
        grid->addWidget(box, 0, 1, 1, 2);
    } else {
        bird_ = named(new QComboBox(data), "TreatmentBird");
        grid->addWidget(labelled(data, QStringLiteral("Ave"), bird_), 0, 1);
    }

    name_ = named(new QLineEdit(data), "TreatmentName");
    type_ = named(new QComboBox(data), "TreatmentType");
    type_->addItems(TREATMENT_TYPES);
    product_ = named(new QComboBox(data), "TreatmentProduct");
    dose_ = named(new QLineEdit(data), "TreatmentDose");
    grid->addWidget(labelled(data, QStringLiteral("Nome"), name_), 1, 0);
    grid->addWidget(labelled(data, QStringLiteral("Tipo"), type_), 1, 1);
    grid->addWidget(labelled(data, QStringLiteral("Produto"), product_), 1, 2);
    grid->addWidget(labelled(data, QStringLiteral("Dose"), dose_), 1, 3);
    connect(product_, &QComboBox::currentIndexChanged, this, [this] {
        if (ready_) on_product_selected();
    });

    const auto today = clock().today_ymd();
    start_ = named(new QLineEdit(q(validation::format_iso_date(today)), data), "TreatmentStart");
    // The end counts the start day, so adding 6 gives a period of seven days: a start on the 1st
    // ends on the 7th.
    end_ = named(new QLineEdit(q(health::add_days(today, 6)), data), "TreatmentEnd");
    ui::bind_datepicker(start_);
    ui::bind_datepicker(end_);
    frequency_ = named(new QLineEdit(QStringLiteral("1x/dia"), data), "TreatmentFrequency");
    schedule_ = named(new QCheckBox(QStringLiteral("Agendar tratamento"), data), "TreatmentSchedule");
    grid->addWidget(labelled(data, QStringLiteral("Data agendada / início"), start_), 2, 0);
    grid->addWidget(labelled(data, QStringLiteral("Fim"), end_), 2, 1);
    grid->addWidget(labelled(data, QStringLiteral("Frequência"), frequency_), 2, 2);
    grid->addWidget(schedule_, 2, 3, Qt::AlignBottom);
    // textChanged also fires for each key typed; recalculate_end_date() leaves the end alone while
    // the text is not yet a date.
    connect(start_, &QLineEdit::textChanged, this, [this] {
        if (ready_) recalculate_end_date();
    });

    notes_ = named(new QPlainTextEdit(data), "TreatmentNotes");
    notes_->setWordWrapMode(QTextOption::WordWrap);
    notes_->setFixedHeight(4 * notes_->fontMetrics().lineSpacing() + 14);
    ui::bind_mousewheel(notes_);
    grid->addWidget(labelled(data, QStringLiteral("Notas"), notes_), 3, 0, 1, 4);
    if (is_general()) grid->addWidget(build_manual_group(data), 4, 0, 1, 4);
    // In general mode this group holds the preview table and takes the spare height; otherwise it
    // keeps its natural height.
    layout->addWidget(data, is_general() ? 1 : 0);

    // A new treatment has no covered birds yet, so covered_model_ is not created and
    // load_edit_birds() tests it before use.
    if (options_.editing || options_.read_only) {
        auto* group = new QGroupBox(QStringLiteral("Aves onde foi administrado / abrangidas por este tratamento"), frame);
        auto* g = new QVBoxLayout(group);
        covered_model_ = new ui::RecordTableModel<Row>(
            {
                {QStringLiteral("Espécie"), [](const Row& r) { return text_or_dash(r, "collection_name"); }},
                {QStringLiteral("Anilha"), [](const Row& r) { return text_or_dash(r, "ring_number"); }, CENTRE},
                {QStringLiteral("Ave"), [](const Row& r) { return text_or_dash(r, "display_name"); }},
                {QStringLiteral("Gaiola"), [](const Row& r) { return text_or_dash(r, "cage_no"); }, CENTRE},
                {QStringLiteral("Previsto"), [](const Row& r) { return text_or_dash(r, "scheduled_date"); }, CENTRE},
                {QStringLiteral("Estado"), [](const Row& r) { return text_or_dash(r, "status"); }, CENTRE},
                {QStringLiteral("Concluído em"), [](const Row& r) { return text_or_dash(r, "done_date"); }, CENTRE},
            },
            this);
        auto* table = ui::make_record_table(group, covered_model_, QStringLiteral("TreatmentCoveredBirdsTable"));
        ui::set_column_widths(table, {130, 110, 220, 90, 100, 100, 110});
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        ui::set_visible_rows(table, 8);
        ui::bind_mousewheel(table, {}, table);
        g->addWidget(table);
        layout->addWidget(group);
    }
    layout->addStretch(0);
    ui::bind_mousewheel(canvas, {canvas, frame});

    // Buttons.
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 14);
    auto button = [bar](const QString& text, const char* name) {
        auto* b = named(new QPushButton(text, bar), name);
        b->setAutoDefault(false);
        return b;
    };
    // Consultation has no save button, and its only button in the bar rejects, so result_ stays
    // empty and the caller has nothing to store.
    if (options_.read_only) {
        auto* note = new QLabel(QStringLiteral("Modo consulta: tratamentos concluídos não podem ser alterados aqui."), bar);
        note->setObjectName(QStringLiteral("TreatmentReadOnlyNote"));
        note->setStyleSheet(QStringLiteral("color: #555;"));
        row->addWidget(note, 1);
        auto* close = button(QStringLiteral("Fechar"), "TreatmentClose");
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(close);
    } else {
        // The preview button in the bar is for a new general treatment only. The other one, in the
        // manual exclusions group, is there for each general treatment.
        if (is_general() && !options_.editing) {
            auto* preview_button = button(QStringLiteral("Pré-visualizar"), "TreatmentPreviewBottom");
            connect(preview_button, &QPushButton::clicked, this, [this] { preview(); });
            row->addWidget(preview_button);
        }
        row->addStretch(1);
        auto* cancel = button(QStringLiteral("Cancelar"), "TreatmentCancel");
        auto* save_button = button(QStringLiteral("Guardar"), "TreatmentSave");
        styles::set_style_class(save_button, styles::PRIMARY_BUTTON);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save_button, &QPushButton::clicked, this, [this] { save(); });
        row->addWidget(cancel);
        row->addWidget(save_button);
    }
    // The bar is added beside the scroll area and not inside it, so the buttons stay visible
    // however far the form is scrolled.
    outer->addWidget(bar);
}

// Called only for a general treatment. It creates the three lists of cages and rings that
// payload() reads, and the summary and table that preview() fills.
QWidget* TreatmentDialog::build_manual_group(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("Exclusões manuais e preview"), parent);
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    include_cages_ = named(new QLineEdit(group), "TreatmentIncludeCages");
    exclude_cages_ = named(new QLineEdit(group), "TreatmentExcludeCages");
    exclude_rings_ = named(new QLineEdit(group), "TreatmentExcludeRings");
    grid->addWidget(labelled(group, QStringLiteral("Aplicar só à(s) gaiola(s) (separar por vírgulas)"), include_cages_), 0, 0);
    grid->addWidget(labelled(group, QStringLiteral("Excluir por gaiola (separar por vírgulas)"), exclude_cages_), 0, 1);
    grid->addWidget(labelled(group, QStringLiteral("Excluir por anilha (separar por vírgulas)"), exclude_rings_), 1, 0, 1, 2);

    auto* line = new QHBoxLayout();
    auto* preview_button = named(new QPushButton(QStringLiteral("🔎 Pré-visualizar seleção"), group), "TreatmentPreviewButton");
    preview_button->setAutoDefault(false);
    connect(preview_button, &QPushButton::clicked, this, [this] { preview(); });
    preview_summary_ = named(new QLabel(group), "TreatmentPreviewSummary");
    preview_summary_->setStyleSheet(QStringLiteral("color: #555;"));
    line->addWidget(preview_button);
    line->addWidget(preview_summary_, 1);
    grid->addLayout(line, 2, 0, 1, 2);

    // The last column has two sources: the bird's "status" when it is included, and the "reason"
    // when it is left out.
    preview_model_ = new ui::RecordTableModel<PreviewRow>(
        {
            {QStringLiteral("Resultado"),
             [](const PreviewRow& r) { return r.included ? QStringLiteral("Incluída") : QStringLiteral("Excluída"); },
             CENTRE},
            {QStringLiteral("Anilha"), [](const PreviewRow& r) { return text_or_dash(r.bird, "ring_number"); }, CENTRE},
            {QStringLiteral("Ave"), [](const PreviewRow& r) { return text_or_dash(r.bird, "display_name"); }},
            {QStringLiteral("Gaiola"), [](const PreviewRow& r) { return text_or_dash(r.bird, "cage_no"); }, CENTRE},
            {QStringLiteral("Motivo / Estado"),
             [](const PreviewRow& r) { return text_or_dash(r.bird, r.included ? "status" : "reason"); }},
        },
        this);
    // The background repeats the first column as a colour, greenish for an included bird and
    // reddish for an excluded one.
    preview_model_->set_row_colours([](const PreviewRow& r) {
        return ui::RowColours{QColor(r.included ? "#eef7ea" : "#fdecec"), std::nullopt};
    });
    auto* table = ui::make_record_table(group, preview_model_, QStringLiteral("TreatmentPreviewTable"));
    ui::set_column_widths(table, {150, 120, 220, 90, 320});
    ui::set_visible_rows(table, 10);
    // The height just set for ten rows becomes the minimum, and the upper limit is lifted so that
    // the row's stretch can enlarge the table.
    table->setMinimumHeight(table->height());
    table->setMaximumHeight(QWIDGETSIZE_MAX);
    ui::bind_mousewheel(table);
    grid->addWidget(table, 3, 0, 1, 2);
    grid->setRowStretch(3, 1);
    return group;
}

void TreatmentDialog::load_collections() {
    // Clearing and filling a combo box changes its current index several times; the blocker keeps
    // these steps from reaching the handler.
    const QSignalBlocker block(species_);
    species_->clear();
    if (is_general()) species_->addItem(ALL_SPECIES);
    for (const Row& r : context_.health_service->list_collections())
        species_->addItem(q(r.text("name").value_or("")), QVariant::fromValue<qlonglong>(r.integer("id").value_or(0)));
    int index = -1;
    // findData gives -1 when the current collection is not listed, and the next step then falls
    // back to the first entry. If the list is empty the index stays at -1, which save() refuses.
    if (const auto current = context_.current_collection_id)
        index = species_->findData(QVariant::fromValue<qlonglong>(*current));
    if (index < 0 && species_->count() > 0) index = 0;  // "Todas…" in general mode, else the first species
    species_->setCurrentIndex(index);
}

// Nothing comes back in two cases, no choice at all and the entry for all species;
// all_species_chosen() tells them apart.
std::optional<std::int64_t> TreatmentDialog::chosen_species() const {
    const QVariant data = species_->currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toLongLong();
}

bool TreatmentDialog::all_species_chosen() const {
    // The index test matters because an empty combo box also has no current data, and would
    // otherwise pass for "all species".
    return is_general() && species_->currentIndex() >= 0 && !species_->currentData().isValid();
}

void TreatmentDialog::load_birds() {
    // A general treatment has no bird list, so apply_initial_values() can call this in either
    // mode.
    if (!bird_) return;
    const QSignalBlocker block(bird_);
    bird_->clear();
    const auto species = chosen_species();
    // Leaves the list empty when no species is chosen, and save() then asks for a bird.
    if (!species) return;
    for (const Row& b : context_.health_service->list_birds_for_collection(species, false))
        bird_->addItem(bird_label(b), QVariant::fromValue<qlonglong>(b.integer("id").value_or(0)));
    bird_->setCurrentIndex(bird_->count() > 0 ? 0 : -1);
}

// Fills the combo box and products_ together. Later searches go by name and not by position,
// because the first entry stands for no product and choose_combo_text may append a name that has
// no row here.
void TreatmentDialog::load_products() {
    const QSignalBlocker block(product_);
    product_->clear();
    products_.clear();
    product_->addItem(QString());  // no product
    for (Row& p : context_.health_service->list_products()) {
        // A product with a blank name would look the same as the empty entry, so it is left out of
        // both lists.
        if (text::trim(p.text("name").value_or("")).empty()) continue;
        // The name has a value here, since a null one was skipped just above. It is read before
        // the row is moved into products_.
        product_->addItem(q(*p.text("name")));
        products_.push_back(std::move(p));
    }
    product_->setCurrentIndex(0);
}

void TreatmentDialog::load_edit_birds() {
    covered_rows_.clear();
    if (options_.initial) {
        try {
            covered_rows_ = context_.health_service->list_treatment_birds(options_.initial->integer("id").value_or(0),
                                                                          options_.scope_collection_id);
        } catch (...) {
            // A failed read counts as no covered birds, so the form still opens with the
            // treatment's own data.
            covered_rows_.clear();
        }
    }
    // The line saying there are no birds goes into a copy only; covered_rows_ keeps real birds,
    // because apply_initial_values() searches it by bird_id.
    std::vector<Row> shown = covered_rows_;
    if (shown.empty()) {
        Row none;
        none.set("display_name", std::string("Sem aves abrangidas nesta vista"));
        shown.push_back(std::move(none));
    }
    if (covered_model_) covered_model_->set_rows(std::move(shown));
}

void TreatmentDialog::apply_initial_values() {
    // Needs options_.initial to hold a row; the constructor checks that before the call.
    const Row& r = *options_.initial;
    const std::string status = text::lower_latin1(text::trim(r.text("status").value_or("")));
    // The status is trimmed and lowered first, so " Agendado " ticks the box as well.
    schedule_->setChecked(status == "agendado");

    {
        const QSignalBlocker block(species_);
        const auto stored = r.integer("collection_id");
        // A general treatment stored without a collection covers all species, which is entry 0 in
        // this mode.
        if (is_general() && !stored) {
            species_->setCurrentIndex(0);
        } else if (stored) {
            const int index = species_->findData(QVariant::fromValue<qlonglong>(*stored));
            // If the stored species is no longer listed, the choice made by load_collections()
            // stands.
            if (index >= 0) species_->setCurrentIndex(index);
        }
    }
    // The species may just have changed with its signals blocked, so its birds are loaded here
    // before the stored bird is looked for.
    load_birds();
    if (bird_) {
        if (const auto bird_id = r.integer("bird_id")) {
            int index = bird_->findData(QVariant::fromValue<qlonglong>(*bird_id));
            if (index < 0) {
                // The treated bird is no longer among the active ones: it is shown all the same, so
                // the edit names the right bird and can still be saved.
                const auto it = std::find_if(covered_rows_.begin(), covered_rows_.end(), [&](const Row& c) {
                    return c.integer("bird_id") == bird_id;
                });
                // The label comes from the covered birds when one of them has this id; otherwise
                // the id itself is shown, so bird 42 reads "Ave #42".
                const QString label = it != covered_rows_.end() ? bird_label(*it) : QStringLiteral("Ave #%1").arg(*bird_id);
                const QSignalBlocker block(bird_);
                bird_->insertItem(0, label, QVariant::fromValue<qlonglong>(*bird_id));
                index = 0;
            }
            bird_->setCurrentIndex(index);
        }
    }

    name_->setText(row_text(options_.initial, "name"));
    const QString type = row_text(options_.initial, "treatment_type").trimmed();
    choose_combo_text(type_, type.isEmpty() ? QStringLiteral("Tratamento") : type);
    // A product that is no longer listed is appended by name so the stored name is kept, but it
    // has no row in products_ and so brings no duration. A treatment without a product selects the
    // empty first entry.
    choose_combo_text(product_, row_text(options_.initial, "product_name"));
    dose_->setText(row_text(options_.initial, "dose"));
    const QString frequency = row_text(options_.initial, "frequency");
    frequency_->setText(frequency.trimmed().isEmpty() ? QStringLiteral("1x/dia") : frequency);
    QString start = row_text(options_.initial, "start_date");
    if (start.trimmed().isEmpty()) start = q(clock().today_local());
    // This fires textChanged, but ready_ is still false, so the stored end date set below is not
    // recalculated.
    start_->setText(start);
    const QString end = row_text(options_.initial, "end_date");
    // Without a stored end the period is the start day alone.
    end_->setText(end.trimmed().isEmpty() ? start : end);
    notes_->setPlainText(row_text(options_.initial, "notes"));

    // Remembers the product's duration without applying it, so the stored end stays until the user
    // changes the start. With 5 days, moving the start to the 10th then sets the end to the 14th.
    product_duration_days_.reset();
    const std::string product = s(product_->currentText());
    for (const Row& p : products_)
        if (p.text("name") == product) {
            if (const auto d = p.integer("default_duration_days")) product_duration_days_ = std::max<std::int64_t>(*d, 1);
            break;
        }

    if (is_general()) {
        include_cages_->setText(row_text(options_.initial, "include_cages"));
        exclude_cages_->setText(row_text(options_.initial, "exclude_cages"));
        exclude_rings_->setText(row_text(options_.initial, "exclude_rings"));
        exclude_inactive_->setChecked(row_flag(r, "exclude_inactive"));
        exclude_active_clutches_->setChecked(row_flag(r, "exclude_active_clutches"));
        exclude_with_chicks_->setChecked(row_flag(r, "exclude_with_chicks"));
        exclude_to_ring_->setChecked(row_flag(r, "exclude_to_ring"));
        // The label that otherwise shows the preview counts is used here to say that editing does
        // not change the birds covered.
        preview_summary_->setText(
            QStringLiteral("A edição mantém as aves abrangidas. Para alterar seleção, cria um novo tratamento geral."));
    }
}

// Disables the input fields and leaves the tables alone, so they can still be scrolled and read.
void TreatmentDialog::apply_read_only_mode() {
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) ||
            qobject_cast<QPlainTextEdit*>(w)) {
            w->setEnabled(false);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            const QString t = b->text();
            // The buttons that stay usable are picked by their visible text, so a caption changed
            // in build() or build_manual_group() must be changed here too, or that button ends up
            // disabled.
            b->setEnabled(t == QStringLiteral("Fechar") || t == QStringLiteral("Pré-visualizar") ||
                          t == QStringLiteral("🔎 Pré-visualizar seleção"));
        }
    }
}

void TreatmentDialog::on_collection_changed() {
    if (is_general()) {
        // The preview on screen was made for the former species, so it is cleared rather than left
        // beside a choice it does not describe.
        preview_model_->set_rows({});
        preview_summary_->clear();
    } else {
        load_birds();
    }
}

void TreatmentDialog::on_product_selected() {
    const std::string name = s(product_->currentText());
    const auto it = std::find_if(products_.begin(), products_.end(),
                                 [&](const Row& p) { return p.text("name") == name; });
    if (name.empty() || it == products_.end()) {
        // Without a product row the duration is forgotten, so later changes of the start no longer
        // move the end. Dose, frequency and end keep what they have.
        product_duration_days_.reset();
        return;
    }
    const std::string dose = it->text("default_dose").value_or("");
    // Only a default that is not blank replaces the field; otherwise what the user typed stays.
    if (!text::trim(dose).empty()) dose_->setText(q(dose));
    const std::string frequency = it->text("default_frequency").value_or("");
    if (!text::trim(frequency).empty()) frequency_->setText(q(frequency));
    const auto d = it->integer("default_duration_days");
    // A duration below 1 counts as 1, so the end never falls before the start. Without a duration
    // the call below returns at once.
    product_duration_days_ = d ? std::optional<std::int64_t>(std::max<std::int64_t>(*d, 1)) : std::nullopt;
    recalculate_end_date();
}

void TreatmentDialog::recalculate_end_date() {
    // With no product duration the two dates are independent, and the user sets the end by hand.
    if (!product_duration_days_) return;
    std::optional<std::chrono::year_month_day> start;
    try {
        start = validation::parse_iso_date(s(start_->text()));
    } catch (...) {
        return;  // not a year-month-day date: the end stays as it is
    }
    if (!start) return;
    // The start is the first day of treatment, so 7 days from the 1st add 6 and end on the 7th.
    const QString end = q(health::add_days(*start, *product_duration_days_ - 1));
    // Writing only a different text avoids a needless change signal and keeps the cursor where it
    // is.
    if (end_->text() != end) end_->setText(end);
}

// Gathers the fields without checking them; save() checks before calling it, while preview() sends
// whatever is there.
TreatmentPayload TreatmentDialog::payload() const {
    TreatmentPayload p;
    p.mode = options_.mode;
    // Only an edit carries the stored status along; for a new treatment it is empty, and whether
    // to schedule is told by schedule_enabled.
    p.status = options_.editing && options_.initial ? options_.initial->text("status").value_or("") : "";
    p.collection_id = chosen_species();
    // Goes with collection_id, which is empty both for all species and for no choice; this flag
    // separates the two.
    p.all_collections = all_species_chosen();
    p.schedule_enabled = schedule_->isChecked();
    p.name = s(name_->text());
    p.treatment_type = s(type_->currentText());
    p.product_name = s(product_->currentText());
    p.dose = s(dose_->text());
    p.frequency = s(frequency_->text());
    p.start_date = s(start_->text());
    p.end_date = s(end_->text());
    p.notes = s(notes_->toPlainText());
    // bird_ serves as the test of the mode: where it is missing, the cage, ring and exclusion
    // fields exist and can be read.
    if (bird_) {
        const QVariant bird = bird_->currentData();
        if (bird_->currentIndex() >= 0 && bird.isValid()) p.bird_id = bird.toLongLong();
    } else {
        p.include_cages = s(include_cages_->text());
        p.exclude_cages = s(exclude_cages_->text());
        p.exclude_rings = s(exclude_rings_->text());
        p.exclude_inactive = exclude_inactive_->isChecked();
        p.exclude_active_clutches = exclude_active_clutches_->isChecked();
        p.exclude_with_chicks = exclude_with_chicks_->isChecked();
        p.exclude_to_ring = exclude_to_ring_->isChecked();
    }
    return p;
}

// Shows the first problem found and returns, so result_ is set only when each check has passed.
void TreatmentDialog::save() {
    auto refuse = [this](const char* sentence) { ui::show_error(TITLE, QString::fromUtf8(sentence), this); };
    if (species_->currentIndex() < 0) return refuse("Escolhe a espécie / collection.");
    if (s(name_->text()).empty()) return refuse("Indica o nome do tratamento.");
    // Applies to a single-bird treatment only; in general mode bird_ is null and the test is
    // skipped.
    if (bird_ && (bird_->currentIndex() < 0 || !bird_->currentData().isValid())) return refuse("Seleciona a ave.");
    // Dates are checked here, so a typing slip keeps the window open with what was typed.
    if (!acceptable_date(start_->text()) || !acceptable_date(end_->text())) return refuse(validation::INVALID_DATE);
    // result_ has to be complete before accept() closes the dialog, as the caller reads it
    // afterwards.
    result_ = payload();
    accept();
}

// Shows who a general treatment would reach with the fields as they are now. It leaves result_
// alone, so it can be repeated while the selection is being adjusted.
void TreatmentDialog::preview() {
    GeneralSelectionResult selection;
    try {
        selection = context_.health_service->preview_general_selection(payload());
    } catch (...) {
        // On an error the table and its summary keep the previous preview.
        ui::show_error(QStringLiteral("Pré-visualização"), ui::user_error_text(std::current_exception(), "modules.saude"),
                       this);
        return;
    }
    const auto included = selection.included.size();
    const auto excluded = selection.excluded.size();
    std::vector<PreviewRow> rows;
    rows.reserve(included + excluded);
    // Included birds come first and excluded ones after them, each marked with the flag that picks
    // the row's colour and last column.
    for (Row& b : selection.included) rows.push_back({std::move(b), true});
    for (Row& b : selection.excluded) rows.push_back({std::move(b), false});
    if (preview_model_) preview_model_->set_rows(std::move(rows));
    if (preview_summary_)
        preview_summary_->setText(QStringLiteral("Incluídas: %1 • Excluídas: %2").arg(included).arg(excluded));
}

}  // namespace tavrelin::modules
