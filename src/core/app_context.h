#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/database.h"
#include "core/event_bus.h"
#include "models/auth_session.h"

namespace tavrelin {

class BirdService;
class PairService;
class ClutchService;
class CollectionService;
class BackupService;
class ExpenseService;
class RevenueService;
class ExportService;
class HealthService;

// The record that ties the run together. It owns the database manager, the bus
// and the services (shared pointers, so a service may be filled in after the
// context is built and services may be declared here without their headers).
// The manager and the bus come first, so they are destroyed last.
//
// Not copyable or movable: the getters it hands out read this very object.
struct AppContext {
    std::shared_ptr<DatabaseManager> db;
    std::shared_ptr<EventBus> event_bus;
    std::shared_ptr<BirdService> bird_service;
    std::shared_ptr<PairService> pair_service;
    std::shared_ptr<ClutchService> clutch_service;
    std::shared_ptr<CollectionService> collection_service;
    std::shared_ptr<BackupService> backup_service;
    std::shared_ptr<ExpenseService> expense_service;
    std::shared_ptr<RevenueService> revenue_service;
    std::shared_ptr<ExportService> export_service;
    std::shared_ptr<HealthService> health_service;
    std::optional<std::int64_t> current_collection_id;
    // No value: every species.
    std::optional<std::int64_t> health_scope_collection_id;

private:
    std::optional<AuthSession> session_;

public:
    // The attached cloud session (no value: none). Read-only here: it changes only through
    // attach_session and detach_session, which announce every change, so nothing that follows
    // the session (the sidebar's cloud badge) can miss one.
    const std::optional<AuthSession>& auth_session{session_};

    // Both are required.
    AppContext(std::shared_ptr<DatabaseManager> db_manager, std::shared_ptr<EventBus> bus);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Stores the id, then emits collection_changed with it, even when unchanged.
    // No existence check: callers that repair a vanished species rely on that.
    void set_current_collection(std::int64_t collection_id);

    // Store the session (or drop it), then emit cloud_session_changed, even when unchanged: a
    // sign-in that hands back the session already attached is still news to the badge.
    void attach_session(AuthSession session);
    void detach_session();

    // For species-scoped services: reads current_collection_id at each call.
    std::function<std::optional<std::int64_t>()> current_collection_getter();

    // The window side's cloud controller of this run, opaque here (made on first use by that
    // side). Declared last, so it goes before the services, the bus and the database it uses.
    std::shared_ptr<void> window_cloud;
};

}  // namespace tavrelin
