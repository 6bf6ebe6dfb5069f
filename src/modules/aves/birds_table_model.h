#pragma once

#include "modules/aves/bird_list_rules.h"
#include "shared/ui/record_table_model.h"

class QTableView;
class QWidget;

namespace tavrelin::modules {

using BirdsTableModel = ui::RecordTableModel<BirdListRow>;

// The ten columns of the birds tables (id, ring, species, mutation, sex, birth, cage, origin,
// status, indicators) and the row colours of the tags; texts are made when a row is painted.
BirdsTableModel* make_birds_table_model(QObject* parent);
// Its view with the columns' widths, registered with the wheel router.
QTableView* make_birds_table(QWidget* parent, BirdsTableModel* model, const QString& name);

}  // namespace tavrelin::modules
