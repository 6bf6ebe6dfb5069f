/*
 * Keeps the colour scheme as a compile-time table and finds entries by a linear scan over their
 * names. The constexpr lookups work on string views, while hex and color build Qt values from the
 * same lookup at run time. The table is static, so PALETTE carries no data of its own.
 */
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <stdexcept>
#include <string_view>

namespace tavrelin::styles {

// Both views point at string literals, which live as long as the program, so nothing here owns
// memory.
struct PaletteColor {
    std::string_view name;
    std::string_view hex;  // "#rrggbb"
};

// The program's one colour scheme: a fixed table read by name, never changed at run time.
class Palette {
public:
    // Must equal the number of rows in COLORS: a surplus row fails to compile, and a missing one
    // leaves an entry with an empty name.
    static constexpr std::size_t SIZE = 25;

    constexpr Palette() = default;

    // The colour text of a name; an unknown name is a programming error.
    constexpr std::string_view operator[](std::string_view name) const {
        for (const auto& c : COLORS)
            if (c.name == name) return c.hex;
        // Reached during constant evaluation, this throw stops the build instead.
        throw std::out_of_range("unknown palette colour");
    }
    constexpr bool contains(std::string_view name) const {
        for (const auto& c : COLORS)
            if (c.name == name) return true;
        return false;
    }
    constexpr std::size_t size() const { return COLORS.size(); }
    constexpr auto begin() const { return COLORS.begin(); }
    constexpr auto end() const { return COLORS.end(); }

    QString hex(std::string_view name) const;
    QColor color(std::string_view name) const;

private:
    static constexpr std::array<PaletteColor, SIZE> COLORS{{
        {"bg", "#f6f3ee"},
        {"surface", "#fffdf9"},
        {"card", "#fffaf2"},
        {"sidebar", "#eadfca"},
        {"sidebar_dark", "#d8c4a1"},
        {"border", "#d7c5a3"},
        {"border_soft", "#e8dcc7"},
        {"text", "#2f2415"},
        {"muted", "#78664a"},
        {"primary", "#b88a44"},
        {"primary_hover", "#a97a35"},
        {"secondary", "#efe4d2"},
        {"secondary_hover", "#e3d4bc"},
        {"danger", "#b4544c"},
        {"danger_hover", "#9f443d"},
        {"success_bg", "#e8f5ea"},
        {"success_fg", "#235423"},
        {"warning_bg", "#f8efd8"},
        {"warning_fg", "#6b4d12"},
        {"error_bg", "#f8e6e6"},
        {"error_fg", "#7a2323"},
        {"neutral_bg", "#efefef"},
        {"neutral_fg", "#4b4b4b"},
        {"status", "#f2eadb"},
        {"status_border", "#dcc9a4"},
    }};
};

inline constexpr Palette PALETTE{};

}  // namespace tavrelin::styles
