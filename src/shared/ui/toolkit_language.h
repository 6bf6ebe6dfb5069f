#pragma once

#include <QStringList>

class QCoreApplication;

namespace tavrelin::ui {

// The program speaks Portuguese (Portugal) whatever the desktop's language: the default locale
// (month names of the calendar) and the toolkit's own texts (file choosers, standard buttons).
// A toolkit catalog missing in Portugal's Portuguese comes from Brazil's, and Portugal's wins
// wherever both translate a text. Returns the catalog files loaded.
QStringList install_portuguese_translations(QCoreApplication& app);

}  // namespace tavrelin::ui
