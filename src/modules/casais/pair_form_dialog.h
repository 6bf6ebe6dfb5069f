#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "models/bird.h"
#include "services/pair_service.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tavrelin::modules {

// "{id} - {name} ({ring})", an empty name or ring leaving its place empty.
QString pair_form_bird_text(const Bird& bird);

// The pair form: the two birds and the pair's base data. It checks only the dates; every other
// rule is the pair service's, applied when the caller stores the result.
class PairFormDialog : public QDialog {
    Q_OBJECT
public:
    PairFormDialog(QWidget* parent, const QString& title, const std::vector<Bird>& males,
                   const std::vector<Bird>& females, const std::optional<PairData>& initial = std::nullopt);

    const std::optional<PairData>& result() const { return result_; }
    void save();
    void cancel();

private:
    std::optional<PairData> result_;
    QComboBox* male_ = nullptr;
    QComboBox* female_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QLineEdit* cage_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QCheckBox* active_ = nullptr;
};

}  // namespace tavrelin::modules
