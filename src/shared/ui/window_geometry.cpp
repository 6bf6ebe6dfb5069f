/*
 * Turns a window's geometry into text and back; a text without a position leaves has_position
 * false and x and y at 0.
 */
#include "shared/ui/window_geometry.h"

#include <fmt/format.h>

#include <regex>

namespace tavrelin::ui {

std::string WindowGeometry::to_text() const {
    if (!has_position) return fmt::format("{}x{}", width, height);
    return fmt::format("{}x{}+{}+{}", width, height, x, y);
}

std::optional<WindowGeometry> WindowGeometry::parse(std::string_view text) {
    // Six digits at most keep each number within int for std::stoi; the position groups match
    // together, so testing m[3] covers both.
    static const std::regex pattern(R"(^\s*(\d{1,6})x(\d{1,6})(?:\+(-?\d{1,6})\+(-?\d{1,6}))?\s*$)");
    std::cmatch m;
    if (!std::regex_match(text.data(), text.data() + text.size(), m, pattern)) return std::nullopt;
    WindowGeometry g;
    g.width = std::stoi(m[1].str());
    g.height = std::stoi(m[2].str());
    if (g.width < 1 || g.height < 1) return std::nullopt;
    if (m[3].matched) {
        g.x = std::stoi(m[3].str());
        g.y = std::stoi(m[4].str());
        g.has_position = true;
    }
    return g;
}

}  // namespace tavrelin::ui
