/*
 * Declares, as compile-time constants, the windows whose size and state are remembered, and
 * gathers them in one array.
 */
#pragma once

#include <array>
#include <string_view>

namespace tavrelin::ui {

// One remembered window: its key in the window-state file and its sizes in pixels.
struct WindowKeySpec {
    // Finds the stored entry, so changing a key makes the window start from its defaults again.
    std::string_view key;
    int default_width;
    int default_height;
    // attach_window_state does not apply the minimum; from a spec it reads the key, the default
    // size and the flag.
    int min_width;
    int min_height;
    // Counts only while the window has no entry; a stored normal state wins over true.
    bool maximised_when_unstored;
};

// Reads as default 1180x760, minimum 1100x680, maximised while nothing is stored.
inline constexpr WindowKeySpec MAIN_WINDOW_KEY{"main_window", 1180, 760, 1100, 680, true};
inline constexpr WindowKeySpec DATE_PICKER_POPUP_KEY{"date_picker_popup", 680, 520, 600, 420, false};
inline constexpr WindowKeySpec BIRD_FORM_DIALOG_KEY{"bird_form_dialog", 1100, 760, 980, 700, false};
inline constexpr WindowKeySpec BIRD_DETAILS_DIALOG_KEY{"bird_details_dialog", 1340, 860, 1220, 780, true};
inline constexpr WindowKeySpec BIRD_HEALTH_HISTORY_DIALOG_KEY{"bird_health_history_dialog", 960, 520, 840, 420,
                                                              false};
inline constexpr WindowKeySpec GENEALOGY_DIALOG_KEY{"genealogy_dialog", 1080, 640, 980, 560, true};
inline constexpr WindowKeySpec PAIR_FORM_DIALOG_KEY{"pair_form_dialog", 1100, 760, 980, 700, false};
inline constexpr WindowKeySpec PAIR_TERMINATE_DIALOG_KEY{"pair_terminate_dialog", 760, 360, 700, 320, false};
inline constexpr WindowKeySpec PAIR_DETAILS_DIALOG_KEY{"pair_details_dialog", 1360, 880, 1220, 760, true};
inline constexpr WindowKeySpec CLUTCH_FORM_DIALOG_KEY{"clutch_form_dialog", 1260, 860, 1100, 760, true};
inline constexpr WindowKeySpec FINANCE_ENTRY_DIALOG_KEY{"finance_entry_dialog", 1000, 720, 900, 620, false};

// The count is written out: a twelfth constant needs both an entry here and a larger size.
inline constexpr std::array<WindowKeySpec, 11> WINDOW_KEYS{
    MAIN_WINDOW_KEY,         DATE_PICKER_POPUP_KEY,  BIRD_FORM_DIALOG_KEY,      BIRD_DETAILS_DIALOG_KEY,
    BIRD_HEALTH_HISTORY_DIALOG_KEY, GENEALOGY_DIALOG_KEY, PAIR_FORM_DIALOG_KEY, PAIR_TERMINATE_DIALOG_KEY,
    PAIR_DETAILS_DIALOG_KEY, CLUTCH_FORM_DIALOG_KEY, FINANCE_ENTRY_DIALOG_KEY,
};

}  // namespace tavrelin::ui
