#pragma once

#include <QString>
#include <optional>

#include "modules/aves/bird_fields.h"

class QWidget;

namespace tavrelin::modules {

// The two questions of a quick sale (price, then date, both prompts titled `title`): the bird's
// whole record with the status "Vendida" and the terms as typed, or no value when cancelled.
std::optional<BirdFields> ask_sale(const Bird& bird, const QString& title, QWidget* parent);
// "Marcar falecimento": the bird's whole record with the status "Falecida", or no value.
std::optional<BirdFields> ask_death(const Bird& bird, QWidget* parent);

}  // namespace tavrelin::modules
