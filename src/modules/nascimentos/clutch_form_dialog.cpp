/*
 * Edits one clutch with a fixed number of egg rows and gives back checked data. Stored values are
 * loaded with signals held back by writing_; later edits go through field_changed() to
 * apply_rules(), which fills related fields in the same row. Values written while a source is
 * still being typed are marked provisional, so later keystrokes can replace or withdraw them until
 * settle_row() makes them final. Saving settles every row, checks the form and leaves the write to
 * the caller, whereas closing a clutch writes through the service before the dialog ends.
 */
#include "modules/nascimentos/clutch_form_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "assets/styles/theme.h"
#include "core/domain_error.h"
#include "services/clutch_service.h"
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

// The first item of each list is what an untouched egg row shows: U for the sex and a blank for
// both states. clear_row() relies on the blanks being at index 0.
const QStringList SEXES{QStringLiteral("U"), QStringLiteral("M"), QStringLiteral("F")};
const QStringList EGG_STATUSES{QString(), QStringLiteral("Fecundado"), QStringLiteral("Não fecundado"),
                               QStringLiteral("Vazio")};
const QStringList BIRD_STATUSES{QString(), QStringLiteral("Nasceu"), QStringLiteral("Morreu"),
                                QStringLiteral("Vendido"), QStringLiteral("Retido")};

// Tells whether the state implies a live hatching, whatever its case and outer spaces. Morreu is
// left out, so an egg with that state needs no hatch date.
bool is_born_status(const std::string& status) {
    const std::string s = text::lower_latin1(text::trim(status));
    return s == "nasceu" || s == "retido" || s == "vendido";
}

// Counts characters instead of bytes by skipping UTF-8 continuation bytes, those of the form
// 10xxxxxx. An ã takes two bytes but counts as one, so accents do not use up the ring's length
// limit.
std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Width in pixels for n digits in the widget's own font, with 12 more for the frame and margins.
int chars_wide(const QWidget* w, int n) { return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * n + 12; }

// The sex is left out, because it reads U even in an untouched row and every egg would then count
// as filled.
bool egg_has_data(const ClutchEggData& e) {
    for (const std::string* v : {&e.lay_date, &e.incubation_start, &e.expected_hatch_date, &e.hatch_date,
                                 &e.ring_number, &e.egg_status, &e.bird_status})
        if (!text::trim(*v).empty()) return true;
    return false;
}

// Blank gives the default; a whole number above 0 that is no sound incubation
// length is refused as a number the clutch cannot hold.
std::int64_t checked_incubation_days(const std::string& typed) {
    static constexpr const char* LABEL = "Dias de incubação";
    const std::int64_t days = validation::parse_positive_int(typed, LABEL, ClutchService::DEFAULT_INCUBATION_DAYS);
    // Blank is answered here, before the length test below gets to see an empty text.
    if (text::trim(typed).empty()) return days;
    if (!ClutchService::read_incubation_days(typed))
        throw DomainError(fmt::format("{} deve ser um número inteiro.", LABEL));
    return days;
}

}  // namespace

// Returns a trimmed copy with dates normalised, or throws a DomainError for the first problem
// found, so the breeder sees one message at a time. The closing flag adds the stricter ring rule.
// Nothing in the typed data is changed.
ClutchData check_clutch_form(const ClutchData& typed, bool closing) {
    if (!typed.pair_id || *typed.pair_id == 0) throw DomainError("Seleciona um casal.");
    ClutchData out = typed;
    out.reg_number = text::trim(typed.reg_number);
    out.viveiro_no = text::trim(typed.viveiro_no);
    out.notes = text::trim(typed.notes);
    out.lay_date = validation::normalize_iso_date(text::trim(typed.lay_date));
    out.incubation_days = std::to_string(checked_incubation_days(typed.incubation_days));
    out.eggs.clear();
    std::vector<std::string> rings;
    for (int i = 1; i <= ClutchFormDialog::EGG_ROWS; ++i) {
        // The result holds one entry per egg row of the form: missing eggs are filled in blank and
        // extra ones dropped, so an egg's position stays its number.
        ClutchEggData e = static_cast<std::size_t>(i) <= typed.eggs.size() ? typed.eggs[i - 1] : ClutchEggData{};
        e.lay_date = validation::normalize_iso_date(text::trim(e.lay_date));
        e.incubation_start = validation::normalize_iso_date(text::trim(e.incubation_start));
        e.expected_hatch_date = validation::normalize_iso_date(text::trim(e.expected_hatch_date));
        e.hatch_date = validation::normalize_iso_date(text::trim(e.hatch_date));
        e.ring_number = text::trim(e.ring_number);
        e.sex = text::trim(e.sex).empty() ? "U" : text::trim(e.sex);
        e.egg_status = text::trim(e.egg_status);
        e.bird_status = text::trim(e.bird_status);
        const std::string n = std::to_string(i);
        const std::string lay = "lay date do ovo " + n, start = "incubação do ovo " + n,
                          expected = "previsão de nascimento do ovo " + n, hatch = "nascimento do ovo " + n;
        // The order is checked after the dates have been normalised. Lay and hatch dates are also
        // compared directly, because the two dates between them may be blank and would then leave
        // them untied.
        validation::ensure_date_order(e.lay_date, e.incubation_start, lay, start);
        validation::ensure_date_order(e.incubation_start, e.expected_hatch_date, start, expected);
        validation::ensure_date_order(e.lay_date, e.hatch_date, lay, hatch);
        validation::ensure_date_order(e.expected_hatch_date, e.hatch_date, expected, hatch);
        if (code_points(e.ring_number) > 80) throw DomainError(fmt::format("A anilha do ovo {} é demasiado longa.", i));
        // Rings are compared without regard to ASCII case. With no ring on egg 1, AB1 on egg 2 and
        // ab1 on egg 5, the match is found at j = 1 and the message names eggs 2 and 5.
        if (!e.ring_number.empty()) {
            const std::string folded = text::lower_ascii(e.ring_number);
            for (std::size_t j = 0; j < rings.size(); ++j)
                if (rings[j] == folded)
                    throw DomainError(fmt::format("Anilha duplicada dentro da postura: {} (ovos {} e {}).",
                                                  e.ring_number, j + 1, i));
        }
        // A blank is stored for an egg without a ring, which keeps j + 1 equal to the egg number.
        // It cannot match, since blank rings are not looked up.
        rings.push_back(e.ring_number.empty() ? std::string() : text::lower_ascii(e.ring_number));
        const std::string bird = text::lower_latin1(e.bird_status);
        const std::string egg = text::lower_latin1(e.egg_status);
        // The state rules build on each other: a born bird needs a hatch date, a sold one needs a
        // ring as well, and an empty or infertile egg cannot have given a born bird.
        const bool born = is_born_status(bird);
        if (born && e.hatch_date.empty())
            throw DomainError(
                fmt::format("O ovo {} tem estado de ave preenchido mas falta a data de nascimento.", i));
        if (bird == "vendido" && e.ring_number.empty())
            throw DomainError(fmt::format("O ovo {} está como Vendido mas não tem anilha.", i));
        if ((egg == "vazio" || egg == "não fecundado") && born)
            throw DomainError(fmt::format("O ovo {} tem estado incompatível entre ovo e ave.", i));
        // Applies only when closing: an open clutch may still hold a hatched chick that has not
        // been ringed.
        if (closing && bird == "nasceu" && e.ring_number.empty())
            throw DomainError(
                fmt::format("Não podes fechar a postura com o ovo {} marcado como Nasceu sem anilha.", i));
        out.eggs.push_back(std::move(e));
    }
    return out;
}

// Counts born more loosely than eligible. A hatch date or a born state is enough for born, while
// eligible needs both and a ring. An egg with a hatch date and Nasceu but no ring gives 1 filled,
// 1 born, 0 eligible; with Morreu and a hatch date it still counts as born but not as eligible.
QString clutch_form_summary(const std::vector<ClutchEggData>& rows) {
    int filled = 0, born = 0, eligible = 0;
    for (const ClutchEggData& e : rows) {
        const bool hatched = !text::trim(e.hatch_date).empty();
        const bool born_status = is_born_status(e.bird_status);
        if (egg_has_data(e)) ++filled;
        if (hatched || born_status) ++born;
        if (hatched && born_status && !text::trim(e.ring_number).empty()) ++eligible;
    }
    return QStringLiteral("%1 ovos preenchidos • %2 nascidos • %3 elegíveis para criar aves")
        .arg(filled)
        .arg(born)
        .arg(eligible);
}

// typed_values() reads the pair's id back from this text, so it has to begin with the number
// followed by " - ".
QString clutch_pair_text(const Pair& pair) {
    const auto bird = [](const Text& name, const Text& ring, const char* fallback) {
        QString s = name && !text::trim(*name).empty() ? q(*name) : QString::fromUtf8(fallback);
        if (ring && !text::trim(*ring).empty()) s += QStringLiteral(" [") + q(*ring) + QStringLiteral("]");
        return s;
    };
    // Both names go into a single arg() call, so a percent sign and digit inside the first name
    // are not taken for the place of the second.
    return QStringLiteral("%1 - %2 × %3")
        .arg(pair.id.value_or(0))
        .arg(bird(pair.male_name, pair.male_ring, "Macho"), bird(pair.female_name, pair.female_ring, "Fêmea"));
}

// Moves the pairs and initial data into members before build() reads them, then loads the values
// into the finished widgets. Loading runs no rules on the egg rows, so the timer does that once,
// shortly after. It is tied to this dialog and does not fire if the dialog is destroyed first.
ClutchFormDialog::ClutchFormDialog(QWidget* parent, const QString& title, std::vector<Pair> pairs,
                                   ClutchEditorInitial initial, const ClutchService& clutch_service)
    : QDialog(parent), pairs_(std::move(pairs)), initial_(std::move(initial)), clutch_service_(clutch_service) {
    setObjectName(QStringLiteral("ClutchFormDialog"));
    setWindowTitle(title);
    setModal(true);
    setSizeGripEnabled(true);
    setMinimumSize(ui::CLUTCH_FORM_DIALOG_KEY.min_width, ui::CLUTCH_FORM_DIALOG_KEY.min_height);
    build(title);
    load(initial_.data);
    ui::attach_window_state(this, ui::CLUTCH_FORM_DIALOG_KEY);
    ui::bind_dialog_shortcuts(this, [this] { save(); }, [this] { cancel(); }, pair_combo_);
    QTimer::singleShot(50, this, [this] {
        apply_rules_to_filled_rows();
        opening_rules_ran_ = true;
    });
}

void ClutchFormDialog::build(const QString&) {
    const ui::DialogShell shell = ui::create_dialog_shell(
        this, QStringLiteral("🥚 Postura / Filhos"),
        QStringLiteral("Regista ovos, datas, anilhas e estados sem perder consistência."));
    auto* body_layout = new QVBoxLayout(shell.body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    const ui::ScrollableBody scroll = ui::create_scrollable_body(shell.body);
    body_layout->addWidget(scroll.wrapper, 1);
    auto* inner = new QVBoxLayout(scroll.inner);
    inner->setContentsMargins(0, 0, 8, 0);

    auto* top = new QHBoxLayout;
    inner->addLayout(top);
    auto* head = new QGroupBox(QStringLiteral("Casal / Postura"), scroll.inner);
    head->setObjectName(QStringLiteral("ClutchHeadFrame"));
    top->addWidget(head, 1);
    auto* grid = new QGridLayout(head);
    // The pair's names take the widest column.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    const auto label = [&](const QString& text, int row, int col) {
        auto* l = new QLabel(text, head);
        grid->addWidget(l, row, col);
        return l;
    };
    const auto entry = [&](const char* name, int row, int col, int chars) {
        auto* e = new QLineEdit(head);
        e->setObjectName(QString::fromLatin1(name));
        if (chars) e->setMinimumWidth(chars_wide(e, chars));
        grid->addWidget(e, row, col);
        return e;
    };
    QLabel* pair_label = label(QStringLiteral("Casal"), 0, 0);
    QLabel* reg_label = label(QStringLiteral("Registo"), 0, 1);
    QLabel* viveiro_label = label(QStringLiteral("Viveiro"), 0, 2);
    pair_combo_ = new QComboBox(head);
    pair_combo_->setObjectName(QStringLiteral("pair_combo"));
    pair_combo_->setMinimumWidth(chars_wide(pair_combo_, 28));
    // Each item carries its pair's id, which load() uses to find the stored pair whatever its
    // names are.
    for (const Pair& p : pairs_) pair_combo_->addItem(clutch_pair_text(p), QVariant::fromValue<qlonglong>(p.id.value_or(0)));
    // The list opens wide enough for whole names; the box shows the chosen pair whole in its tooltip.
    int widest = 0;
    // Measured over the item texts, with 40 pixels added beyond the longest one.
    for (int i = 0; i < pair_combo_->count(); ++i)
        widest = std::max(widest, QFontMetrics(pair_combo_->font()).horizontalAdvance(pair_combo_->itemText(i)));
    pair_combo_->view()->setMinimumWidth(widest + 40);
    connect(pair_combo_, &QComboBox::currentTextChanged, pair_combo_, &QWidget::setToolTip);
    grid->addWidget(pair_combo_, 1, 0);
    reg_entry_ = entry("reg_entry", 1, 1, 14);
    viveiro_entry_ = entry("viveiro_entry", 1, 2, 14);
    QLabel* lay_label = label(QStringLiteral("Data postura"), 2, 0);
    QLabel* days_label = label(QStringLiteral("Dias incubação"), 2, 1);
    lay_date_entry_ = entry("lay_date_entry", 3, 0, 0);
    ui::bind_datepicker(lay_date_entry_);
    days_entry_ = entry("incubation_days_entry", 3, 1, 0);
    QLabel* notes_label = label(QStringLiteral("Notas"), 4, 0);
    notes_entry_ = new QLineEdit(head);
    notes_entry_->setObjectName(QStringLiteral("notes_entry"));
    grid->addWidget(notes_entry_, 5, 0, 1, 3);
    for (const auto& [l, field] : {std::pair<QLabel*, QWidget*>{pair_label, pair_combo_}, {reg_label, reg_entry_},
                                   {viveiro_label, viveiro_entry_}, {lay_label, lay_date_entry_},
                                   {days_label, days_entry_}, {notes_label, notes_entry_}})
        ui::bind_label(l, field);

    summary_ = new QLabel(clutch_form_summary({}), scroll.inner);
    summary_->setObjectName(QStringLiteral("summary_label"));
    // Wraps inside its own column rather than running past the window's edge.
    summary_->setWordWrap(true);
    const QFontMetrics summary_metrics(summary_->font());
    // The narrowest width still holds the first two counts on one line, and the widest holds all
    // three.
    summary_->setMinimumWidth(summary_metrics.horizontalAdvance(QStringLiteral("8 ovos preenchidos • 8 nascidos •")) + 16);
    summary_->setMaximumWidth(
        summary_metrics.horizontalAdvance(QStringLiteral("8 ovos preenchidos • 8 nascidos • 8 elegíveis para criar aves")) +
        16);
    top->addWidget(summary_, 0, Qt::AlignRight | Qt::AlignTop);

    auto* eggs = new QGroupBox(QStringLiteral("Filhos / Ovos (até 8)"), scroll.inner);
    eggs->setObjectName(QStringLiteral("EggsFrame"));
    inner->addWidget(eggs);
    inner->addStretch(1);
    // The cells sit in a plain widget: fields whose parent is the frame would be read by its title.
    auto* egg_layout = new QVBoxLayout(eggs);
    auto* cells = new QWidget(eggs);
    egg_layout->addWidget(cells);
    auto* egg_grid = new QGridLayout(cells);
    egg_grid->setContentsMargins(0, 0, 0, 0);
    const QStringList headings{QStringLiteral("#"),          QStringLiteral("Dt. postura"), QStringLiteral("Incubação"),
                               QStringLiteral("Prev. nasc."), QStringLiteral("Dt. nasc."),   QStringLiteral("Anilha"),
                               QStringLiteral("Sexo"),        QStringLiteral("Estado ovo"),  QStringLiteral("Estado ave")};
    for (int c = 0; c < headings.size(); ++c) {
        auto* h = new QLabel(headings[c], eggs);
        h->setFont(styles::theme_font(9, true));
        egg_grid->addWidget(h, 0, c);
    }
    // Indexed by the same field numbers as the row's entries, from LAY to RING, so the order has
    // to match theirs.
    static const char* ENTRY_NAMES[] = {"lay", "incubation", "expected", "hatch", "ring"};
    for (int i = 0; i < EGG_ROWS; ++i) {
        EggRow& row = rows_[static_cast<std::size_t>(i)];
        const QString prefix = QStringLiteral("egg_%1_").arg(i + 1);
        // Each cell is read as its egg and its column, not after the frame around the grid.
        const auto cell_name = [&](int col) { return QStringLiteral("Ovo %1 — %2").arg(i + 1).arg(headings[col]); };
        egg_grid->addWidget(new QLabel(QString::number(i + 1), eggs), i + 1, 0);
        // One number serves as the entry's index, its name's index and, plus one, its grid column,
        // because column 0 holds the egg number.
        for (int f = LAY; f <= RING; ++f) {
            auto* e = new QLineEdit(eggs);
            e->setObjectName(prefix + QString::fromLatin1(ENTRY_NAMES[f]));
            e->setMinimumWidth(chars_wide(e, f == RING ? 12 : 11));
            if (f != RING) ui::bind_datepicker(e);
            row.entries[static_cast<std::size_t>(f)] = e;
            egg_grid->addWidget(e, i + 1, f + 1);
            ui::name_field(e, cell_name(f + 1));
            const auto field = static_cast<Field>(f);
            // isModified() is true after typing and false after setText(), which tells a
            // half-typed date from one that was set whole. Index and field are captured by value,
            // as the loop variables are gone when the signal fires.
            connect(e, &QLineEdit::textChanged, this, [this, i, field, e] { field_changed(i, field, e->isModified()); });
            connect(e, &QLineEdit::editingFinished, this, [this, i] { settle_row(rows_[static_cast<std::size_t>(i)]); });
        }
        const auto combo = [&](const char* name, const QStringList& items, Field f, int col) {
            auto* c = new QComboBox(eggs);
            c->setObjectName(prefix + QString::fromLatin1(name));
            // The items go in before the signal is connected. Filling an empty list selects its
            // first item, and field_changed() would then read the row's other lists before they
            // exist.
            c->addItems(items);
            egg_grid->addWidget(c, i + 1, col);
            ui::name_field(c, cell_name(col));
            connect(c, &QComboBox::currentIndexChanged, this, [this, i, f] { field_changed(i, f, false); });
            return c;
        };
        row.sex = combo("sex", SEXES, SEX, 6);
        row.egg_status = combo("egg_status", EGG_STATUSES, EGG_STATUS, 7);
        row.bird_status = combo("bird_status", BIRD_STATUSES, BIRD_STATUS, 8);
        auto* clear = new QPushButton(QStringLiteral("Limpar"), eggs);
        clear->setObjectName(prefix + QStringLiteral("clear"));
        clear->setAccessibleName(QStringLiteral("Ovo %1 — Limpar").arg(i + 1));
        styles::set_style_class(clear, styles::SECONDARY_BUTTON);
        connect(clear, &QPushButton::clicked, this, [this, i] { clear_row(i); });
        egg_grid->addWidget(clear, i + 1, 9);
    }

    connect(lay_date_entry_, &QLineEdit::textChanged, this, [this] { apply_rules_to_filled_rows(); });
    // A half-typed number writes only provisional hatch forecasts, which the next digit can
    // replace. Forecasts that are already final stay as they are. Blank rows are passed over.
    connect(days_entry_, &QLineEdit::textChanged, this, [this] {
        const Mode mode = days_entry_->isModified() ? Mode::Typing : Mode::Settled;
        for (EggRow& row : rows_)
            if (row_has_value(row)) apply_rules(row, mode);
    });
    // Leaving the field makes the forecasts final in every row. Blank rows come through unchanged,
    // since the rules have no source to copy from.
    connect(days_entry_, &QLineEdit::editingFinished, this, [this] {
        for (EggRow& row : rows_) settle_row(row);
    });

    QWidget* bar = ui::create_button_bar(shell.body);
    // Only a stored clutch can be closed, so a new one gets an empty label and no callback for
    // that button.
    const bool existing = initial_.id.has_value();
    ui::add_action_buttons(
        bar, [this] { save(); }, [this] { cancel(); }, QString::fromUtf8(ui::DEFAULT_SAVE_TEXT),
        QString::fromUtf8(ui::DEFAULT_CANCEL_TEXT), existing ? QStringLiteral("📦 Fechar postura") : QString(),
        existing ? std::function<void()>([this] { close_clutch(); }) : std::function<void()>());
}

// Fills the form from the initial data. The head fields are set before the egg rows on purpose:
// the signals of the lay date and the days run the rules whatever writing_ says, and at that point
// the rows are still blank and are passed over.
void ClutchFormDialog::load(const ClutchData& data) {
    writing_ = true;
    // Adding items has already selected the first pair. Without this, a clutch with no pair, or
    // with one that is not listed, would silently be given that one.
    pair_combo_->setCurrentIndex(-1);
    if (data.pair_id)
        for (int i = 0; i < pair_combo_->count(); ++i)
            if (pair_combo_->itemData(i).toLongLong() == *data.pair_id) pair_combo_->setCurrentIndex(i);
    reg_entry_->setText(q(data.reg_number));
    viveiro_entry_->setText(q(data.viveiro_no));
    lay_date_entry_->setText(q(data.lay_date));
    days_entry_->setText(text::trim(data.incubation_days).empty() ? QStringLiteral("18") : q(data.incubation_days));
    notes_entry_->setText(q(data.notes));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        EggRow& row = rows_[i];
        const ClutchEggData e = i < data.eggs.size() ? data.eggs[i] : ClutchEggData{};
        const std::array<const std::string*, 5> texts{&e.lay_date, &e.incubation_start, &e.expected_hatch_date,
                                                       &e.hatch_date, &e.ring_number};
        for (std::size_t f = 0; f < texts.size(); ++f) row.entries[f]->setText(q(*texts[f]));
        // A stored value outside a list's words is kept as an item of its own, so saving keeps it.
        const auto pick = [](QComboBox* c, const std::string& value, const QString& fallback) {
            const QString v = value.empty() ? fallback : q(value);
            if (c->findText(v) < 0) c->addItem(v);
            c->setCurrentIndex(c->findText(v));
        };
        pick(row.sex, text::trim(e.sex), QStringLiteral("U"));
        pick(row.egg_status, e.egg_status, QString());
        pick(row.bird_status, e.bird_status, QString());
        row.notes = e.notes;
        // Stored values count as the breeder's own, so the rules fill the gaps around them but do
        // not overwrite them.
        row.provisional = {};
    }
    writing_ = false;
    update_summary();
}

QString ClutchFormDialog::field_text(const EggRow& row, Field f) const {
    switch (f) {
        case SEX: return row.sex->currentText();
        case EGG_STATUS: return row.egg_status->currentText();
        case BIRD_STATUS: return row.bird_status->currentText();
        default: return row.entries[static_cast<std::size_t>(f)]->text();
    }
}

// Writes on behalf of a rule. The signal this sets off is ignored through writing_, since
// field_changed() would otherwise take the value for the breeder's own and start the rules again.
// The earlier flag is put back instead of false, so a call made during another write does not end
// that one's protection.
void ClutchFormDialog::write_field(EggRow& row, Field f, const QString& value, bool provisional) {
    const bool was = writing_;
    writing_ = true;
    switch (f) {
        case SEX:
        case EGG_STATUS:
        case BIRD_STATUS: {
            QComboBox* c = f == SEX ? row.sex : f == EGG_STATUS ? row.egg_status : row.bird_status;
            c->setCurrentIndex(c->findText(value));
            break;
        }
        default: row.entries[static_cast<std::size_t>(f)]->setText(value);
    }
    // An empty field is never provisional; the rules may fill it anyway.
    row.provisional[f] = provisional && !value.isEmpty();
    writing_ = was;
}

// The sex counts only when it differs from U, which an untouched row already shows. A row with
// just M chosen therefore counts here, though the summary does not count it as filled.
bool ClutchFormDialog::row_has_value(const EggRow& row) const {
    for (Field f : {LAY, INCUBATION, EXPECTED, HATCH, RING, EGG_STATUS, BIRD_STATUS})
        if (!field_text(row, f).trimmed().isEmpty()) return true;
    return field_text(row, SEX).trimmed() != QStringLiteral("U") && !field_text(row, SEX).trimmed().isEmpty();
}

std::int64_t ClutchFormDialog::incubation_days() const {
    return ClutchService::incubation_days(days_entry_->text().toStdString());
}

// Fills a row's related fields from one another. With a lay date of 1 May and 18 days, an empty
// row gets 1 May as incubation start and 19 May as forecast. Picking Nasceu then copies the
// forecast to the hatch date and sets the egg to Fecundado. Filled fields that are not provisional
// are left alone, so changing the lay date later does not move a settled start date.
void ClutchFormDialog::apply_rules(EggRow& row, Mode mode) {
    const bool typing = mode == Mode::Typing;
    // Adding 0 days gives an empty text for anything that cannot be read as a date, which makes it
    // usable as a test.
    const auto is_date = [](const QString& s) { return !ClutchService::add_days(s.trimmed().toStdString(), 0).empty(); };
    // A source as a rule reads it: while typing, a date counts only once it reads as one.
    const auto source = [&](Field f) -> QString {
        const QString v = field_text(row, f);
        if (v.trimmed().isEmpty() || (typing && !is_date(v))) return {};
        return v;
    };
    // A rule writes only an empty field or its own provisional value; an empty value withdraws that.
    const auto rule = [&](Field target, const QString& value, bool source_provisional) {
        const bool open = field_text(row, target).trimmed().isEmpty() || row.provisional[target];
        if (!open) return false;
        // A value is only as firm as its source: anything derived from a provisional field stays
        // provisional, and so does everything written while typing.
        const bool provisional = typing || source_provisional;
        if (value.isEmpty()) {
            if (!row.provisional[target]) return false;
            write_field(row, target, QString(), false);
            return true;
        }
        // A changed mark counts as a change even when the text is the same, so that the next pass
        // hands the new mark on to the fields that depend on it. Reporting no change is what ends
        // the loop.
        if (field_text(row, target) == value && row.provisional[target] == provisional) return false;
        write_field(row, target, value, provisional);
        return true;
    };
    // Repeated because a later rule can feed an earlier one: the hatch date sets the bird's state,
    // and the state can set the hatch date. It stops at the first pass without a change, and after
    // eight at the latest.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = rule(INCUBATION, source(LAY), row.provisional[LAY]);
        // Read directly and not through source(): add_days() already gives an empty text for a
        // half-typed date, which withdraws a provisional forecast.
        const QString start = field_text(row, INCUBATION).trimmed();
        changed |= rule(EXPECTED,
                        start.isEmpty() ? QString() : q(ClutchService::add_days(start.toStdString(), incubation_days())),
                        row.provisional[INCUBATION]);
        const bool hatched = !source(HATCH).isEmpty();
        // Deleting part of a typed hatch date makes it unreadable, so a provisional Nasceu is
        // withdrawn again. One the breeder picked stays.
        changed |= rule(BIRD_STATUS, hatched ? QStringLiteral("Nasceu") : QString(), row.provisional[HATCH]);
        const bool born = is_born_status(field_text(row, BIRD_STATUS).toStdString());
        changed |= rule(HATCH, born ? source(EXPECTED) : QString(),
                        row.provisional[EXPECTED] || row.provisional[BIRD_STATUS]);
        changed |= rule(EGG_STATUS, !source(HATCH).isEmpty() ? QStringLiteral("Fecundado") : QString(),
                        row.provisional[HATCH]);
        if (!changed) break;
    }
    update_summary();
}

// Makes the row's values final. The marks are cleared first, so what the rules wrote while typing
// now counts as the breeder's own, and the second run fills what is still empty.
void ClutchFormDialog::settle_row(EggRow& row) {
    row.provisional = {};
    apply_rules(row, Mode::Settled);
}

// The entry point for changes the breeder makes in an egg row. Writes made by the form itself are
// turned away by writing_.
void ClutchFormDialog::field_changed(int index, Field f, bool typed) {
    if (writing_) return;
    EggRow& row = rows_[static_cast<std::size_t>(index)];
    row.provisional[f] = false;  // the breeder's own value (typed or picked)
    apply_rules(row, typed ? Mode::Typing : Mode::Settled);
}

void ClutchFormDialog::apply_rules_to_filled_rows() {
    for (EggRow& row : rows_)
        if (row_has_value(row)) apply_rules(row, Mode::Settled);
    update_summary();
}

// Empties the row with the rules held back, so they do not run on a half-cleared row. The notes
// have no field in the grid and have to be cleared separately, or they would be saved with the
// next egg entered here.
void ClutchFormDialog::clear_row(int index) {
    EggRow& row = rows_[static_cast<std::size_t>(index)];
    writing_ = true;
    for (QLineEdit* e : row.entries) e->clear();
    row.sex->setCurrentIndex(row.sex->findText(QStringLiteral("U")));
    row.egg_status->setCurrentIndex(0);
    row.bird_status->setCurrentIndex(0);
    writing_ = false;
    row.notes.clear();
    row.provisional = {};
    update_summary();
}

void ClutchFormDialog::update_summary() {
    if (!summary_) return;
    summary_->setText(clutch_form_summary(typed_values().eggs));
}

// Collects the form as it stands, unchecked and untrimmed, for both the live summary and the final
// check. Values with no field in the form, such as the egg notes and the closed flag, are carried
// over from the loaded data so that saving keeps them.
ClutchData ClutchFormDialog::typed_values() const {
    ClutchData d;
    if (pair_combo_->currentIndex() >= 0) {
        // The whole number before the first " - " of the chosen text.
        const QString text = pair_combo_->currentText();
        bool ok = false;
        // For "12 - Macho × Fêmea" this gives 12. If the part before the separator is no number,
        // the pair stays unset and the check asks for one.
        const qlonglong id = text.section(QStringLiteral(" - "), 0, 0).trimmed().toLongLong(&ok);
        if (ok) d.pair_id = id;
    }
    d.reg_number = reg_entry_->text().toStdString();
    d.viveiro_no = viveiro_entry_->text().toStdString();
    // Only a stored clutch keeps this value; for a new one it is left empty even if the initial
    // data holds one.
    d.ninhada_no = initial_.id ? initial_.data.ninhada_no : std::string();
    d.lay_date = lay_date_entry_->text().toStdString();
    d.incubation_days = days_entry_->text().toStdString();
    d.is_closed = initial_.data.is_closed;
    d.notes = notes_entry_->text().toStdString();
    for (const EggRow& row : rows_) {
        ClutchEggData e;
        e.lay_date = row.entries[LAY]->text().toStdString();
        e.incubation_start = row.entries[INCUBATION]->text().toStdString();
        e.expected_hatch_date = row.entries[EXPECTED]->text().toStdString();
        e.hatch_date = row.entries[HATCH]->text().toStdString();
        e.ring_number = row.entries[RING]->text().toStdString();
        e.sex = row.sex->currentText().toStdString();
        e.egg_status = row.egg_status->currentText().toStdString();
        e.bird_status = row.bird_status->currentText().toStdString();
        e.notes = row.notes;
        d.eggs.push_back(std::move(e));
    }
    return d;
}

// Returns the checked data, or shows the error over the dialog and returns nothing, which leaves
// the form open with everything typed. The title is that of the error box.
std::optional<ClutchData> ClutchFormDialog::checked(bool closing, const QString& title) {
    try {
        ClutchData data = check_clutch_form(typed_values(), closing);
        // A new clutch goes on an active pair only (the clutches page offers ended pairs too).
        if (!initial_.id) {
            for (const Pair& p : pairs_)
                if (p.id == data.pair_id && p.is_active.value_or(0) != 1)
                    throw DomainError(PAIR_NOT_ACTIVE_FOR_CLUTCH);
        }
        return data;
    } catch (...) {
        ui::show_error(title, ui::user_error_text(std::current_exception(), "ui.clutches"), this);
        return std::nullopt;
    }
}

void ClutchFormDialog::save() {
    // Settled first because a save can arrive while a field is still being typed in, before its
    // editingFinished has run.
    for (EggRow& row : rows_) settle_row(row);
    std::optional<ClutchData> data = checked(false, QStringLiteral("Validação"));
    if (!data) return;
    ClutchEditorResult r;
    r.data = std::move(*data);
    // Set before accept(), since the caller reads the result as soon as the dialog ends. The
    // closed flag is left unset, which tells the caller that the data still has to be stored.
    result_ = std::move(r);
    accept();
}

// Drops the result, so the caller receives nothing and stores nothing.
void ClutchFormDialog::cancel() {
    result_.reset();
    reject();
}

// Checks the form under the closing rules and stores it as closed from inside the dialog.
// Declining the question leaves the rows untouched, because they are settled only afterwards.
void ClutchFormDialog::close_clutch() {
    if (!initial_.id) return;
    if (!ui::ask_confirm(QStringLiteral("Fechar postura"), QStringLiteral("Fechar esta postura e movê-la para histórico?"),
                         this))
        return;
    for (EggRow& row : rows_) settle_row(row);
    std::optional<ClutchData> data = checked(true, QStringLiteral("Erro"));
    if (!data) return;
    data->is_closed = true;
    ClutchEditorResult r;
    r.closed = true;
    r.id = *initial_.id;
    try {
        // Stored while the dialog is still open, so a refusal by the service shows its message and
        // the breeder can correct the form. The result is set only after this succeeds.
        clutch_service_.update_clutch(*initial_.id, *data, &r.created_chicks);
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), ui::user_error_text(std::current_exception(), "ui.clutches"), this);
        return;
    }
    // Moved only now, because the update above still reads the data.
    r.data = std::move(*data);
    result_ = std::move(r);
    accept();
}

}  // namespace tavrelin::modules
