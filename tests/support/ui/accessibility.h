#pragma once

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace tavrelin::testing {

// The name a screen reader gives `w`, read through Qt's accessibility interface. Qt on Unix gives
// a drop-down list its value as name and names it by the label bound to it (a relation); on the
// other platforms its name is that label's text or, without one, its accessible name.
inline QString accessible_name(QWidget* w) {
    QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!i) return QStringLiteral("(no interface)");
    if (i->role() == QAccessible::ComboBox) {
        const auto labels = i->relations(QAccessible::Label);
        if (!labels.isEmpty()) return labels.first().first->text(QAccessible::Name);
#ifdef Q_OS_UNIX
        return w->accessibleName();
#endif
    }
    return i->text(QAccessible::Name);
}

// A field the user types into or picks from (a list's own entry belongs to the list).
inline bool is_field(const QWidget* w) {
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w))
        return true;
    return qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w->parentWidget()) &&
           !qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
}

// Every field under `root` as "objectName: accessible name".
inline QStringList field_names(const QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (is_field(w)) out << w->objectName() + QStringLiteral(": ") + accessible_name(w);
    return out;
}

}  // namespace tavrelin::testing
