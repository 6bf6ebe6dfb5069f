#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "models/pair.h"
#include "modules/clutch_editor_request.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrelin {
class ClutchService;
}

namespace tavrelin::modules {

// The checks of a clutch as typed, stopping at the first broken rule (a DomainError with its
// sentence): the pair, the dates, the incubation length and each egg row. Gives the clutch to
// store: dates zero-padded, texts trimmed, eight egg rows, an empty sex as "U".
ClutchData check_clutch_form(const ClutchData& typed, bool closing);

// "{filled} ovos preenchidos • {born} nascidos • {eligible} elegíveis para criar aves".
QString clutch_form_summary(const std::vector<ClutchEggData>& rows);

// "{id} - {male} × {female}", each bird its name (or "Macho"/"Fêmea") and " [ring]" when it has one.
QString clutch_pair_text(const Pair& pair);

// The clutch editor: the pair, the clutch's numbers, lay date, incubation length and notes, and
// eight egg rows whose dates and statuses fill themselves in while the breeder types. It stores
// nothing, except when it closes an existing clutch itself.
//
// Fill-in rules write only empty fields. A value a rule writes while its source field is being
// typed is provisional: it follows every keystroke (and is cleared while the source is no date)
// and becomes a filled value when the source's editing ends; a value the picker writes, and the
// rules run on opening, fill at once. So "2024-03-15" typed key by key never leaves "2" or
// "2024-03-1" behind, and "21" days never leaves +2.
class ClutchFormDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int EGG_ROWS = 8;

    ClutchFormDialog(QWidget* parent, const QString& title, std::vector<Pair> pairs, ClutchEditorInitial initial,
                     const ClutchService& clutch_service);

    const std::optional<ClutchEditorResult>& result() const { return result_; }

    void save();
    void cancel();
    void close_clutch();

    // The rules of every row holding a value (a sex "U" is none); run 50 ms after opening too.
    void apply_rules_to_filled_rows();
    // Whether the run 50 ms after opening has happened.
    bool opening_rules_ran() const { return opening_rules_ran_; }

private:
    bool opening_rules_ran_ = false;
    enum Field { LAY, INCUBATION, EXPECTED, HATCH, RING, SEX, EGG_STATUS, BIRD_STATUS, FIELD_COUNT };
    struct EggRow {
        std::array<QLineEdit*, 5> entries{};  // LAY .. RING
        QComboBox* sex = nullptr;
        QComboBox* egg_status = nullptr;
        QComboBox* bird_status = nullptr;
        std::array<bool, FIELD_COUNT> provisional{};
        std::string notes;  // kept out of sight
    };
    enum class Mode { Typing, Settled };

    void build(const QString& title);
    void load(const ClutchData& data);
    QString field_text(const EggRow& row, Field f) const;
    void write_field(EggRow& row, Field f, const QString& value, bool provisional);
    bool row_has_value(const EggRow& row) const;
    void apply_rules(EggRow& row, Mode mode);
    void settle_row(EggRow& row);
    void field_changed(int row, Field f, bool typed);
    void clear_row(int row);
    void update_summary();
    std::int64_t incubation_days() const;
    ClutchData typed_values() const;
    std::optional<ClutchData> checked(bool closing, const QString& title);

    std::vector<Pair> pairs_;
    ClutchEditorInitial initial_;
    const ClutchService& clutch_service_;
    std::optional<ClutchEditorResult> result_;

    QComboBox* pair_combo_ = nullptr;
    QLineEdit* reg_entry_ = nullptr;
    QLineEdit* viveiro_entry_ = nullptr;
    QLineEdit* lay_date_entry_ = nullptr;
    QLineEdit* days_entry_ = nullptr;
    QLineEdit* notes_entry_ = nullptr;
    QLabel* summary_ = nullptr;
    std::array<EggRow, EGG_ROWS> rows_{};
    bool writing_ = false;  // a rule is writing: its own changes start no rules
};

}  // namespace tavrelin::modules
