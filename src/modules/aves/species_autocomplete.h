#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>
#include <filesystem>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace tavrelin::modules {

inline constexpr const char* SPECIES_LIST_FILE = "lista_nomes_cientificos_corrigida.txt";

// The species names beside the program: assets/templates in its folder, else its folder itself.
// Lines trimmed, blank lines and repeats (under case folding, the first spelling kept) dropped, in
// the file's order; empty without a readable file.
QStringList load_species_suggestions(const std::filesystem::path& program_dir);
QStringList load_species_suggestions();

// The names equal to the typed text, then those beginning with it, then those holding it
// elsewhere (trimmed, case folded), each group in the list's order; at most `max_results`.
QStringList match_species(const QStringList& names, const QString& typed, int max_results = 8);

// A text entry with a list of suggestions in a bordered popup over its form, just under it.
// Return takes the first suggestion and goes on to the form (which saves); Escape while the
// suggestions show only hides them, so what the form holds is never lost to it.
class AutocompleteEntry : public QFrame {
    Q_OBJECT
public:
    AutocompleteEntry(QWidget* parent, QStringList names, int max_results = 8, int width_chars = 40);

    QString get() const;
    // Writes the text without refreshing the suggestions; the caret goes to its end.
    void set(const QString& text);
    void focus_set();

    QLineEdit* line_edit() const { return entry_; }
    QFrame* popup() const { return popup_; }  // nullptr until first needed
    QListWidget* list() const { return list_; }
    bool popup_visible() const;
    const QStringList& names() const { return names_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh_suggestions();
    void ensure_popup();
    void hide_popup();
    void choose(QListWidgetItem* item);
    void focus_list();
    void return_to_entry();
    void hide_unless_focused_later();

    QStringList names_;
    int max_results_;
    QLineEdit* entry_;
    QFrame* popup_ = nullptr;
    QListWidget* list_ = nullptr;
    bool writing_ = false;  // our own writes do not refresh the suggestions
    unsigned writes_ = 0;
};

}  // namespace tavrelin::modules
