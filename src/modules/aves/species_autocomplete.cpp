/*
 * Gives a text entry a list of species suggestions, read from a text file with one name per line.
 * Edits lead to refresh_suggestions, which ranks the names with match_species and shows them in a
 * popup created at first need. The event filter on the entry and the list handles keys, clicks and
 * focus loss, and a chosen name is written through set(). That call also marks the change as the
 * program's own, so the popup does not open again because of it.
 */
#include "modules/aves/species_autocomplete.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "config/config.h"

namespace tavrelin::modules {

namespace {

QStringList read_names(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList names;
    QSet<QString> seen;
    const QString content = QString::fromUtf8(f.readAll());
    for (const QString& raw : content.split(QLatin1Char('\n'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) continue;
        // Names that differ only in case count as one and the first spelling is kept: "Canário"
        // followed by "canário" gives just "Canário". The file's order is preserved, and trimming
        // also removes the "\r" of Windows line ends.
        const QString key = name.toCaseFolded();
        if (seen.contains(key)) continue;
        seen.insert(key);
        names << name;
    }
    return names;
}

}  // namespace

QStringList load_species_suggestions(const std::filesystem::path& program_dir) {
    // The first file that can be opened wins, even if it holds no names; the lists are not merged.
    // One that exists but cannot be opened is passed over for the next.
    for (const auto& file : {program_dir / "assets" / "templates" / SPECIES_LIST_FILE, program_dir / SPECIES_LIST_FILE}) {
        QFile probe(QString::fromStdString(file.string()));
        if (!probe.exists()) continue;
        if (!probe.open(QIODevice::ReadOnly)) continue;
        probe.close();
        return read_names(file);
    }
    return {};
}

QStringList load_species_suggestions() { return load_species_suggestions(config::get_install_dir()); }

// Ranks whole matches first, then names that start with the typed text, then names that contain
// it, each group in list order. Typing "can" against "Pelicano", "Canário", "Can" gives "Can",
// "Canário", "Pelicano". Case is ignored but accents are not, so "canario" does not find
// "Canário".
QStringList match_species(const QStringList& names, const QString& typed, int max_results) {
    const QString key = typed.trimmed().toCaseFolded();
    if (key.isEmpty()) return {};
    QStringList equal, prefix, inside;
    QSet<QString> taken;
    for (const QString& name : names) {
        const QString folded = name.trimmed().toCaseFolded();
        if (folded.isEmpty() || taken.contains(name)) continue;
        QStringList* group = nullptr;
        if (folded == key) group = &equal;
        else if (folded.startsWith(key)) group = &prefix;
        else if (folded.contains(key)) group = &inside;
        if (!group) continue;
        taken.insert(name);
        *group << name;
    }
    QStringList out = equal + prefix + inside;
    // The cut comes after the ranking, so the weakest matches go first. A negative limit counts as
    // 0 and gives an empty list.
    if (out.size() > max_results) out = out.mid(0, std::max(0, max_results));
    return out;
}

AutocompleteEntry::AutocompleteEntry(QWidget* parent, QStringList names, int max_results, int width_chars)
    : QFrame(parent), max_results_(max_results) {
    for (const QString& n : names)
        if (!n.trimmed().isEmpty()) names_ << n;
    setObjectName(QStringLiteral("SpeciesAutocomplete"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    entry_ = new QLineEdit(this);
    entry_->setObjectName(QStringLiteral("species"));
    entry_->setMinimumWidth(entry_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * width_chars);
    row->addWidget(entry_);
    // Giving the focus to this frame puts it in the entry.
    setFocusProxy(entry_);
    entry_->installEventFilter(this);
    // A change of the text made elsewhere (a paste, an undo) refreshes once the program is idle.
    // A text written by set() meanwhile (a suggestion chosen) drops it.
    connect(entry_, &QLineEdit::textChanged, this, [this] {
        if (writing_) return;
        // The timer remembers the write count at the time of the edit. If that was 3 and a
        // suggestion is chosen before it fires, set() has made it 4 and the refresh is dropped;
        // otherwise the popup would open again over the choice.
        QTimer::singleShot(0, this, [this, generation = writes_] {
            if (generation == writes_) refresh_suggestions();
        });
    });
}

QString AutocompleteEntry::get() const { return entry_->text(); }

void AutocompleteEntry::set(const QString& text) {
    // setText emits textChanged before it returns, so the flag must be up around it to keep this
    // write from queuing a refresh.
    writing_ = true;
    ++writes_;
    entry_->setText(text);
    entry_->end(false);
    writing_ = false;
}

void AutocompleteEntry::focus_set() { entry_->setFocus(Qt::OtherFocusReason); }

bool AutocompleteEntry::popup_visible() const { return popup_ && popup_->isVisible(); }

void AutocompleteEntry::ensure_popup() {
    if (popup_) return;
    // Drawn over the form itself, above its other widgets: a window of its own would take the
    // keyboard from the entry on some platforms as it shows.
    popup_ = new QFrame(window());
    popup_->setObjectName(QStringLiteral("SpeciesSuggestions"));
    popup_->hide();
    // The selector names this frame, so the border is not repeated on the list inside, which is a
    // QFrame too. It must match the object name set above.
    popup_->setStyleSheet(QStringLiteral("QFrame#SpeciesSuggestions { border: 1px solid #888888; background: white; }"));
    auto* box = new QVBoxLayout(popup_);
    box->setContentsMargins(1, 1, 1, 1);
    list_ = new QListWidget(popup_);
    list_->setObjectName(QStringLiteral("SpeciesSuggestionList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    // Key and focus events reach the list itself while mouse events reach its viewport, so both
    // need the filter.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    box->addWidget(list_);
}

void AutocompleteEntry::refresh_suggestions() {
    const QStringList shown = match_species(names_, entry_->text(), max_results_);
    if (shown.isEmpty()) {
        hide_popup();
        return;
    }
    ensure_popup();
    list_->clear();
    for (const QString& name : shown) (new QListWidgetItem(name, list_))->setSizeHint(QSize(0, 24));
    const int rows = static_cast<int>(shown.size());
    // The 24 is the row height given to the items above, and the two must change together. Three
    // rows take 76 pixels and eight take 196; from nine on the height stays at 200 and the list
    // scrolls.
    const int height = std::min(200, 24 * rows + 4);
    popup_->setFixedSize(entry_->width(), height);
    // The popup is a child of the window, so the entry's lower left corner is mapped into the
    // coordinates of that parent.
    popup_->move(entry_->mapTo(popup_->parentWidget(), QPoint(0, entry_->height())));
    popup_->show();
    popup_->raise();
}

void AutocompleteEntry::hide_popup() {
    if (popup_) popup_->hide();
}

void AutocompleteEntry::choose(QListWidgetItem* item) {
    // With nothing passed and no current row, the text stays as it is and only the popup closes.
    if (!item) item = list_->currentItem();
    if (item) set(item->text());
    hide_popup();
    return_to_entry();
}

void AutocompleteEntry::focus_list() {
    // Opens the popup if needed. When nothing matches it stays hidden and the focus remains in the
    // entry.
    if (!popup_visible()) refresh_suggestions();
    if (!popup_visible() || list_->count() == 0) return;
    // Selecting the first row lets Return choose it at once.
    list_->setCurrentRow(0);
    list_->setFocus(Qt::OtherFocusReason);
}

void AutocompleteEntry::return_to_entry() { entry_->setFocus(Qt::OtherFocusReason); }

void AutocompleteEntry::hide_unless_focused_later() {
    // The delay lets the focus settle. Moving from the entry into the list also takes the focus
    // from the entry, and hiding at once would remove the list before a click on it is finished.
    QTimer::singleShot(120, this, [self = QPointer<AutocompleteEntry>(this)] {
        if (!self || !self->popup_) return;
        QWidget* focus = QApplication::focusWidget();
        if (focus == self->entry_ || (focus && self->popup_->isAncestorOf(focus))) return;
        self->hide_popup();
    });
}

bool AutocompleteEntry::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::FocusOut && (watched == entry_ || watched == list_)) {
        hide_unless_focused_later();
        return false;
    }
    if (watched == entry_ && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down: focus_list(); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                // Return takes the best match even when the popup is closed, so "can" becomes
                // "Can" if the list has it. Text that matches nothing is kept as typed. The text
                // is replaced before the event goes on, so the form sees the final value.
                const QStringList found = match_species(names_, entry_->text(), max_results_);
                if (!entry_->text().trimmed().isEmpty() && !found.isEmpty()) set(found.front());
                hide_popup();
                return false;  // the form goes on to save
            }
            case Qt::Key_Escape:
                if (!popup_visible()) return false;  // the form cancels
                hide_popup();
                return true;
            default: return false;
        }
    }
    if (watched == entry_ && type == QEvent::KeyRelease) {
        // These keys move or confirm and do not edit. A refresh on the release of Return or Escape
        // would reopen the popup that its press has just closed, including when the press was in
        // the list and the focus came back here before the release.
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:  // its press has moved into the list
            case Qt::Key_Tab:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Escape:
            case Qt::Key_Return:
            case Qt::Key_Enter: break;
            default: refresh_suggestions();
        }
        return false;
    }
    // list_ is null until the popup is first created. Keys not handled here, such as the arrows,
    // go on to the list, which moves its own selection.
    if (list_ && watched == list_ && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose(nullptr);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hide_popup();
            return_to_entry();
            // Consuming Escape closes only the popup; passed on, it could reach the form and
            // cancel it.
            return true;
        }
    }
    if (list_ && watched == list_->viewport() && type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A release below the last row hits no item and is left to the default handling.
        if (QListWidgetItem* item = list_->itemAt(mouse->position().toPoint())) {
            choose(item);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace tavrelin::modules
