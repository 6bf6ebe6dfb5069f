#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>
#include <vector>

#include "shared/ui/record_table_model.h"

class QTableView;
class QWidget;

namespace tavrelin::modules {

// A read-only table of text cells: one (heading, centred) pair per column, the cells of row i
// being the i-th list. For the small tables of the record windows.
struct TextColumn {
    QString title;
    bool centred = true;
};
ui::RecordTableModel<QStringList>* make_text_model(QObject* parent, std::initializer_list<TextColumn> columns);
// The table over it, `rows_tall` rows high, registered with the wheel router.
QTableView* make_text_table(QWidget* parent, ui::RecordTableModel<QStringList>* model, const QString& name,
                            int rows_tall);

}  // namespace tavrelin::modules
