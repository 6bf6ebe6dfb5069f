#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelin::modules {

// How a bird's ring follows its name: "Sol (PT-1)" or "Sol [PT-1]".
enum class RingMark { Round, Square };

// A bird as the lists write it: the name, then the ring in its brackets. A blank name or ring
// drops its part and the blank before it ("[PT-1]", "Sol"); both blank give an empty text.
QString bird_label(std::string_view name, std::string_view ring, RingMark mark = RingMark::Square);
QString bird_label(const std::string& name, const std::string& ring, RingMark mark = RingMark::Square);
QString bird_label(const std::optional<std::string>& name, const std::optional<std::string>& ring,
                   RingMark mark = RingMark::Square);

}  // namespace tavrelin::modules
