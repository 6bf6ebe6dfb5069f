#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "modules/aves/bird_fields.h"

class QComboBox;
class QLineEdit;

namespace tavrelin::modules {

class AutocompleteEntry;

// The modal form of one bird. It checks the dates, copies a chosen photo into the photos folder
// and hands back the fields as texts; the caller gives them to the bird service.
class BirdFormDialog : public QDialog {
    Q_OBJECT
public:
    // `species_names` are the suggestions of the species field (the list beside the program when
    // not given); `photo_dir` is where chosen photos are copied.
    BirdFormDialog(QWidget* parent, const QString& window_title, const BirdFields& initial,
                   std::filesystem::path photo_dir, std::optional<QStringList> species_names = std::nullopt);

    // The fields once saved; no value until then, and after a cancel.
    const std::optional<BirdFields>& result() const { return result_; }

    void save();
    void cancel();
    void choose_photo();
    void clear_photo();

    AutocompleteEntry* species_field() const { return species_; }
    QLineEdit* text_field(const std::string& key) const;
    QComboBox* origin_field() const { return origin_; }
    QComboBox* status_field() const { return status_; }
    QComboBox* sex_field() const { return sex_; }
    const std::string& photo_thumb() const { return photo_thumb_; }

private:
    QString name_;
    std::filesystem::path photo_dir_;
    std::map<std::string, QLineEdit*> texts_;
    AutocompleteEntry* species_ = nullptr;
    QComboBox* origin_ = nullptr;
    QComboBox* status_ = nullptr;
    QComboBox* sex_ = nullptr;
    std::string photo_thumb_;
    std::optional<BirdFields> result_;
};

}  // namespace tavrelin::modules
