#pragma once

#include <array>
#include <string_view>

namespace tavrelin::ui {

inline constexpr const char* PAGE_GERAL = "geral";
inline constexpr const char* PAGE_DASHBOARD = "dashboard";
inline constexpr const char* PAGE_BIRDS = "birds";
inline constexpr const char* PAGE_PAIRS = "pairs";
inline constexpr const char* PAGE_BIRTHS = "births";
inline constexpr const char* PAGE_EXPENSES = "expenses";
inline constexpr const char* PAGE_HEALTH = "health";
inline constexpr const char* PAGE_REPRODUCTION = "reproduction";
inline constexpr const char* PAGE_SETTINGS = "settings";

// One page of the main window: its key, its sidebar button (none for the overview) and the name
// the status line gives it.
struct PageSpec {
    std::string_view key;
    std::string_view sidebar_text;
    std::string_view status_name;
};

// In the order of the sidebar buttons (the overview first, with no button of its own).
inline constexpr std::array<PageSpec, 9> PAGES{{
    {PAGE_GERAL, "", "Geral"},
    {PAGE_DASHBOARD, "📊 Dashboard", "Dashboard"},
    {PAGE_BIRDS, "🐦 Aves", "Aves"},
    {PAGE_PAIRS, "❤️ Casais", "Casais"},
    {PAGE_BIRTHS, "🥚 Posturas / Filhos", "Posturas / Filhos"},
    {PAGE_EXPENSES, "💰 Finanças", "Finanças"},
    {PAGE_HEALTH, "🩺 Saúde", "Saúde & Tratamentos"},
    {PAGE_REPRODUCTION, "🧬 Reprodução", "Reprodução"},
    {PAGE_SETTINGS, "⚙️ Definições", "Definições"},
}};

// The order in which the controllers are built, and so subscribe to events. Each view is built
// just before its controller, except the settings view, built before the reproduction view.
inline constexpr std::array<std::string_view, 9> PAGE_BUILD_ORDER{
    PAGE_GERAL, PAGE_DASHBOARD, PAGE_BIRDS, PAGE_PAIRS, PAGE_BIRTHS, PAGE_EXPENSES, PAGE_HEALTH,
    PAGE_REPRODUCTION, PAGE_SETTINGS};

// Sidebar buttons shown on "Geral" and on a species tab.
inline constexpr std::array<std::string_view, 3> GERAL_SIDEBAR_KEYS{PAGE_DASHBOARD, PAGE_HEALTH, PAGE_SETTINGS};
// The reproduction page sits after the clutches, whose figures it ranks.
inline constexpr std::array<std::string_view, 8> SPECIES_SIDEBAR_KEYS{
    PAGE_DASHBOARD, PAGE_BIRDS, PAGE_PAIRS, PAGE_BIRTHS, PAGE_REPRODUCTION, PAGE_EXPENSES, PAGE_HEALTH, PAGE_SETTINGS};

// The page of a key, or nullptr for a key no page has.
constexpr const PageSpec* find_page(std::string_view key) {
    for (const auto& p : PAGES)
        if (p.key == key) return &p;
    return nullptr;
}

}  // namespace tavrelin::ui
