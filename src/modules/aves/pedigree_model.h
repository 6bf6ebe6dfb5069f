#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "models/bird.h"

namespace tavrelin {
class BirdService;
}

namespace tavrelin::modules {

// The seven positions of a three-generation pedigree, in the depth-first order the warnings
// walk: the bird, the father, his father, his mother, the mother, her father, her mother.
enum class PedigreeSlot { Root, Father, FathersFather, FathersMother, Mother, MothersFather, MothersMother };
inline constexpr std::size_t PEDIGREE_SLOTS = 7;

// Each slot's bird, or none when unknown (no link, or a bird that no longer exists).
struct Pedigree {
    std::array<std::optional<Bird>, PEDIGREE_SLOTS> birds;
    const std::optional<Bird>& at(PedigreeSlot s) const { return birds[static_cast<std::size_t>(s)]; }
};

Pedigree load_pedigree(const BirdService& birds, std::int64_t bird_id);

// "{name|Sem nome} {♂|♀|?} [{ring|sem anilha}]".
QString pedigree_label(const Bird& bird);
QStringList pedigree_warnings(const Pedigree& p);

// A box's centre as fractions of the drawing area, and its size in pixels.
struct PedigreeBox {
    QPointF centre;
    QSizeF size;
};
PedigreeBox pedigree_box(PedigreeSlot slot);
QRectF pedigree_rect(PedigreeSlot slot, QSizeF area);
// The slot whose box holds the point, if any.
std::optional<PedigreeSlot> pedigree_slot_at(QPointF point, QSizeF area);
// Each slot's parent slots (none for the grandparents).
std::optional<std::pair<PedigreeSlot, PedigreeSlot>> pedigree_parents(PedigreeSlot slot);

}  // namespace tavrelin::modules
