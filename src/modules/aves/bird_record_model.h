#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/row.h"
#include "models/bird.h"

namespace tavrelin {
class BirdService;
}

namespace tavrelin::modules {

// Everything the record window shows of one bird, read through the bird service.
struct BirdRecord {
    Bird bird;
    std::optional<Row> parents;
    std::optional<Row> current_partner;
    std::optional<Row> birth_record;
    std::vector<Row> children;
    std::vector<Row> siblings;
    std::vector<Row> partners;
    std::vector<Row> history;
};

// No value when the bird is not a live bird.
std::optional<BirdRecord> load_bird_record(const BirdService& birds, std::int64_t bird_id);

// "Dados principais": label and value, in order.
std::vector<std::pair<QString, QString>> record_data_rows(const BirdRecord& r);
QString last_activity(const BirdRecord& r);  // "—" when there is none

struct RecordCounts {
    int children = 0, siblings = 0, partners = 0, clutches = 0, born = 0;
};
RecordCounts record_counts(const BirdRecord& r);
QString record_summary(const BirdRecord& r);

struct Badge {
    QString text, background, foreground;
};
Badge initial_badge();
Badge record_badge(const BirdRecord& r);

// The shown bird's active pair through its current partner.
bool has_active_pair(const BirdRecord& r);
struct RecordActions {
    bool create_pair = false, open_pair = false, new_clutch = false, mark_sold = false, mark_dead = false,
         open_photo = false;
};
RecordActions record_actions(const BirdRecord& r);

// A line of a relation list and the bird it leads to ("Sem registos." leads nowhere).
struct RelationLine {
    QString text;
    std::optional<std::int64_t> bird_id;
};
std::vector<RelationLine> relative_lines(const std::vector<Row>& birds);
std::vector<RelationLine> partner_lines(const std::vector<Row>& partners);

// The cells of the "Histórico reprodutivo" table.
std::vector<QStringList> history_rows(const BirdRecord& r);

struct TimelineEvent {
    QString date, kind, detail;
};
std::vector<TimelineEvent> timeline(const BirdRecord& r);

// The health history's label: ring and name joined by " • ", else "Ave #{id}".
QString health_label(const Bird& bird);
// The record window's title.
QString record_title(const Bird& bird);

}  // namespace tavrelin::modules
