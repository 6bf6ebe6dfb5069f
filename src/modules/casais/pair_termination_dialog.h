#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;

namespace tavrelin::modules {

struct PairTermination {
    QString male_cage_no;
    QString female_cage_no;
};

// Asks, when a pair ends, for the cage each of its birds moves to (empty clears it).
class PairTerminateDialog : public QDialog {
    Q_OBJECT
public:
    PairTerminateDialog(QWidget* parent, const QString& male_label, const QString& female_label,
                        const QString& male_current = QString(), const QString& female_current = QString());

    const std::optional<PairTermination>& result() const { return result_; }
    void save();
    void cancel();

private:
    std::optional<PairTermination> result_;
    QLineEdit* male_cage_ = nullptr;
    QLineEdit* female_cage_ = nullptr;
};

}  // namespace tavrelin::modules
