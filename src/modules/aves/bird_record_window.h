#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "modules/aves/bird_quick_actions.h"
#include "modules/aves/bird_record_model.h"
#include "shared/ui/record_table_model.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace tavrelin {
struct AppContext;
}
namespace tavrelin::ui {
class StatusBar;
}

namespace tavrelin::modules {

// The record window of one bird ("Ficha da ave"): its data, relations, timeline, photo and
// breeding history. It moves from bird to bird without closing; edits, sales and deaths made here
// keep the bird in its own species, whatever species is on screen.
class BirdDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // `edit_bird` opens the bird form for an id over the given window and tells whether it saved.
    using EditBird = std::function<bool(std::int64_t bird_id, QWidget* parent)>;

    BirdDetailsDialog(QWidget* parent, AppContext& context, std::int64_t bird_id, ui::StatusBar* statusbar,
                      EditBird edit_bird = {});

    std::int64_t bird_id() const { return bird_id_; }
    const std::optional<BirdRecord>& record() const { return record_; }

    // Loads the bird into the window; a bird that is gone closes it after the error box.
    bool load_bird(std::int64_t bird_id);
    // Moves to another bird (a parent, partner, relative, pedigree box); one that is gone is
    // reported and the window stays on the bird it shows.
    void move_to(std::optional<std::int64_t> bird_id);

    void edit();
    void open_genealogy();
    void create_pair();
    void open_pair();
    void new_clutch();
    void open_health_history();
    void mark_sold();
    void mark_deceased();
    void reload();
    void open_father();
    void open_mother();
    void open_partner();
    void open_photo_file();

    QPushButton* button(const QString& name) const;
    QLabel* badge() const { return badge_; }
    QString data_value(const QString& label) const;
    QLabel* photo_preview_label() const { return photo_preview_; }
    QLabel* photo_path_label() const { return photo_path_; }
    QListWidget* children_list() const { return children_; }
    QListWidget* siblings_list() const { return siblings_; }
    QListWidget* partners_list() const { return partners_; }
    const ui::RecordTableModel<QStringList>& history_model() const { return *history_model_; }
    const ui::RecordTableModel<QStringList>& timeline_model() const { return *timeline_model_; }
    QString count_text(const QString& title) const;
    QLabel* summary_label() const { return summary_; }

private:
    void fill(const BirdRecord& r);
    void set_status(const QString& text);
    // Leaves for the pairs or clutches page: closes, then asks the shell for the page.
    void leave_for_pairs(bool births);
    void quick_action(QuickAction action);
    std::optional<Bird> reread() const;
    QListWidget* make_relation_list(QWidget* parent, const QString& name);

    AppContext& context_;
    ui::StatusBar* statusbar_;
    EditBird edit_bird_;
    std::int64_t bird_id_;
    std::optional<BirdRecord> record_;

    QLabel* badge_ = nullptr;
    std::map<QString, QLabel*> data_values_;
    std::map<QString, QLabel*> counts_;
    QLabel* summary_ = nullptr;
    QListWidget* children_ = nullptr;
    QListWidget* siblings_ = nullptr;
    QListWidget* partners_ = nullptr;
    QLabel* photo_preview_ = nullptr;
    QLabel* photo_path_ = nullptr;
    ui::RecordTableModel<QStringList>* history_model_ = nullptr;
    ui::RecordTableModel<QStringList>* timeline_model_ = nullptr;
};

}  // namespace tavrelin::modules
