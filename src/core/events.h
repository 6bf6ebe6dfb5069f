#pragma once

// The event catalogue.
namespace tavrelin::events {

// Change events, no argument.
inline constexpr const char* BIRD_CHANGED = "bird_changed";
inline constexpr const char* PAIR_CHANGED = "pair_changed";
inline constexpr const char* CLUTCH_CHANGED = "clutch_changed";
inline constexpr const char* EXPENSE_CHANGED = "expense_changed";
inline constexpr const char* REVENUE_CHANGED = "revenue_changed";
inline constexpr const char* HEALTH_CHANGED = "health_changed";
inline constexpr const char* COLLECTIONS_CHANGED = "collections_changed";

// Species events.
inline constexpr const char* COLLECTION_CHANGED = "collection_changed";      // species id
inline constexpr const char* COLLECTION_DELETED = "collection_deleted";      // species id
inline constexpr const char* HEALTH_SCOPE_CHANGED = "health_scope_changed";  // optional species id

// The context's cloud session was attached or detached (no argument; read auth_session).
inline constexpr const char* CLOUD_SESSION_CHANGED = "cloud_session_changed";

// Navigation requests.
inline constexpr const char* SHOW_MODULE_REQUESTED = "show_module_requested";  // page key
inline constexpr const char* OPEN_BIRD_DETAILS = "open_bird_details";          // bird id
inline constexpr const char* OPEN_PAIR_DETAILS = "open_pair_details";          // pair id
inline constexpr const char* OPEN_CLUTCH_DETAILS = "open_clutch_details";      // clutch id
inline constexpr const char* OPEN_BIRTHS_FOR_PAIR = "open_births_for_pair";    // pair id

// Requests answered in their argument before the emit returns.
// The clutches page runs its clutch editor for the pairs page and the pair record
// (a modules::ClutchEditorRequest, src/modules/clutch_editor_request.h).
inline constexpr const char* CLUTCH_EDITOR_REQUESTED = "clutch_editor_requested";

// Filter requests.
inline constexpr const char* BIRDS_ALERT_FILTER_REQUESTED = "birds_alert_filter_requested";
inline constexpr const char* BIRTHS_ALERT_FILTER_REQUESTED = "births_alert_filter_requested";
inline constexpr const char* PAIRS_ALERT_FILTER_REQUESTED = "pairs_alert_filter_requested";
inline constexpr const char* FINANCE_MONTH_FILTER_REQUESTED = "finance_month_filter_requested";
inline constexpr const char* FINANCE_CATEGORY_FILTER_REQUESTED = "finance_category_filter_requested";

}  // namespace tavrelin::events
