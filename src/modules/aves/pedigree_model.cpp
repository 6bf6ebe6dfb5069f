/*
 * Reads a bird, its parents and its grandparents through BirdService into seven optional slots,
 * and derives from them the labels and warnings the tree window shows. load_pedigree comes first
 * and pedigree_warnings works on its result. The geometry functions need no birds: pedigree_rect
 * places the fixed layout in an area and pedigree_slot_at searches the same rectangles, so drawing
 * and clicking agree as long as both pass the same area.
 */
#include "modules/aves/pedigree_model.h"

#include <map>

#include "services/bird_service.h"
#include "shared/text/text.h"

namespace tavrelin::modules {

namespace {

std::size_t index(PedigreeSlot s) { return static_cast<std::size_t>(s); }

// The live bird the parents' row names on one side, or none.
std::optional<Bird> parent(const BirdService& birds, const std::optional<Bird>& child, const char* key) {
    // A missing child gives a missing parent, so an unknown father leaves both of his own parents
    // unknown without any further lookup.
    if (!child || !child->id) return std::nullopt;
    const std::optional<Row> link = birds.get_parents(*child->id);
    if (!link) return std::nullopt;
    const std::optional<std::int64_t> id = link->integer(key);
    return id ? birds.get_bird(*id) : std::nullopt;
}

}  // namespace

// Each step reads slots filled above it, so the bird comes before its parents and they come before
// the grandparents. The depth is fixed, so a bird linked as its own ancestor repeats in the tree
// instead of looping.
Pedigree load_pedigree(const BirdService& birds, std::int64_t bird_id) {
    Pedigree p;
    auto& b = p.birds;
    b[index(PedigreeSlot::Root)] = birds.get_bird(bird_id);
    b[index(PedigreeSlot::Father)] = parent(birds, b[index(PedigreeSlot::Root)], "father_bird_id");
    b[index(PedigreeSlot::Mother)] = parent(birds, b[index(PedigreeSlot::Root)], "mother_bird_id");
    b[index(PedigreeSlot::FathersFather)] = parent(birds, b[index(PedigreeSlot::Father)], "father_bird_id");
    b[index(PedigreeSlot::FathersMother)] = parent(birds, b[index(PedigreeSlot::Father)], "mother_bird_id");
    b[index(PedigreeSlot::MothersFather)] = parent(birds, b[index(PedigreeSlot::Mother)], "father_bird_id");
    b[index(PedigreeSlot::MothersMother)] = parent(birds, b[index(PedigreeSlot::Mother)], "mother_bird_id");
    return p;
}

QString pedigree_label(const Bird& bird) {
    const std::string name = text::trim(bird.name), ring = text::trim(bird.ring_number);
    const std::string sex = bird.sex.value_or("");
    const QString symbol = sex == "M" ? QStringLiteral("♂") : sex == "F" ? QStringLiteral("♀") : QStringLiteral("?");
    // One arg call fills all three markers in a single pass, so a "%2" inside a name stays plain
    // text. Trimming only decides whether a field is blank; the stored text is shown untrimmed.
    return QStringLiteral("%1 %2 [%3]")
        .arg(name.empty() ? QStringLiteral("Sem nome") : QString::fromStdString(bird.name.value_or("")), symbol,
             ring.empty() ? QStringLiteral("sem anilha") : QString::fromStdString(bird.ring_number.value_or("")));
}

QStringList pedigree_warnings(const Pedigree& p) {
    QStringList out;
    std::map<std::int64_t, int> seen;  // by id, so the repeats come in increasing id order
    std::map<std::int64_t, const Bird*> bird_of;
    for (const auto& b : p.birds)
        if (b && b->id) {
            ++seen[*b->id];
            bird_of[*b->id] = &*b;
        }
    // One warning per repeated bird, however often it occurs: an id counted three times still
    // gives a single line.
    for (const auto& [id, times] : seen)
        if (times > 1)
            out << QStringLiteral("Consanguinidade possível: a ave #%1 aparece repetida na árvore (%2).")
                       .arg(id)
                       .arg(pedigree_label(*bird_of[id]));
    const auto known = [&](PedigreeSlot s) { return p.at(s).has_value(); };
    // A missing parent is reported here only. The two checks below need that parent to be known,
    // so an unknown father does not also give an incomplete paternal line.
    if (known(PedigreeSlot::Root) && (!known(PedigreeSlot::Father) || !known(PedigreeSlot::Mother)))
        out << QStringLiteral("Faltam dados de pai e/ou mãe da ave atual.");
    if (known(PedigreeSlot::Father) && (!known(PedigreeSlot::FathersFather) || !known(PedigreeSlot::FathersMother)))
        out << QStringLiteral("A linha paterna está incompleta.");
    if (known(PedigreeSlot::Mother) && (!known(PedigreeSlot::MothersFather) || !known(PedigreeSlot::MothersMother)))
        out << QStringLiteral("A linha materna está incompleta.");
    return out;
}

PedigreeBox pedigree_box(PedigreeSlot slot) {
    switch (slot) {
        case PedigreeSlot::FathersFather: return {{0.12, 0.18}, {150, 54}};
        case PedigreeSlot::FathersMother: return {{0.38, 0.18}, {150, 54}};
        case PedigreeSlot::MothersFather: return {{0.62, 0.18}, {150, 54}};
        case PedigreeSlot::MothersMother: return {{0.88, 0.18}, {150, 54}};
        case PedigreeSlot::Father: return {{0.25, 0.40}, {180, 62}};
        case PedigreeSlot::Mother: return {{0.75, 0.40}, {180, 62}};
        case PedigreeSlot::Root: break;
    }
    return {{0.50, 0.58}, {230, 72}};
}

// Only the centre scales with the area; the size stays in pixels. In a 900 x 500 area Root is
// centred at (450, 290), so its 230 x 72 box starts at (335, 254).
QRectF pedigree_rect(PedigreeSlot slot, QSizeF area) {
    const PedigreeBox box = pedigree_box(slot);
    const QPointF c(box.centre.x() * area.width(), box.centre.y() * area.height());
    return {c.x() - box.size.width() / 2, c.y() - box.size.height() / 2, box.size.width(), box.size.height()};
}

std::optional<PedigreeSlot> pedigree_slot_at(QPointF point, QSizeF area) {
    for (std::size_t i = 0; i < PEDIGREE_SLOTS; ++i) {
        const auto slot = static_cast<PedigreeSlot>(i);
        // At 900 x 500 no two boxes overlap, so at most one slot matches. In an area small enough
        // for overlaps the first in slot order would win.
        if (pedigree_rect(slot, area).contains(point)) return slot;
    }
    return std::nullopt;
}

std::optional<std::pair<PedigreeSlot, PedigreeSlot>> pedigree_parents(PedigreeSlot slot) {
    switch (slot) {
        case PedigreeSlot::Root: return std::pair{PedigreeSlot::Father, PedigreeSlot::Mother};
        case PedigreeSlot::Father: return std::pair{PedigreeSlot::FathersFather, PedigreeSlot::FathersMother};
        case PedigreeSlot::Mother: return std::pair{PedigreeSlot::MothersFather, PedigreeSlot::MothersMother};
        default: return std::nullopt;
    }
}

}  // namespace tavrelin::modules
