#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/cloud_config.h"
#include "models/auth_session.h"

// REST requests to the backend's tables, acting for the signed-in user.
namespace tavrelin::cloud {

struct RestResult {
    bool ok = false;
    long status = 0;  // the HTTP status; 0 when nothing answered
    // Success: the parsed reply (null for an empty body). Failure: the reply's
    // text, or the transport's error text when nothing answered.
    Json reply;
};

struct WriteResult {
    bool ok = false;
    long status = 0;
    Json reply;
    Json body_sent;  // the body as finally sent, after the adaptive removals
};

// How a write's body is sent. The export's update bodies keep their nulls (a
// cleared field must reach the cloud) and the relation sync ids the block list
// would remove (a move must reach the cloud too).
struct BodyOptions {
    bool keep_nulls = false;
    bool keep_blocked = false;
};

// One request to `cloud_table`. Null keys of the body are dropped (unless kept); GET and
// DELETE send no body. A 2xx reply must be the JSON the method gives (an array
// for GET, POST and PATCH; nothing or JSON for DELETE): anything else (a proxy's
// page, a truncated body) is a failure. Never throws.
RestResult _request_as_user(const CloudEnv& env, const std::string& method, const std::string& cloud_table,
                            const AuthSession& session, const Json& body = Json(), const std::string& query = "",
                            bool keep_nulls = false);

// The adaptive write: blocked columns removed; a column the cloud lacks
// (PGRST204) or local ids where it expects UUIDs (22P02) removed and the
// request sent again, at most 30 requests. `local_table` is the local name.
WriteResult _request_payload_resilient(const CloudEnv& env, const std::string& method, const std::string& local_table,
                                       const Json& body, const AuthSession& session, const std::string& query = "",
                                       BodyOptions options = {});

// Succeeded and the reply is not an empty array (a PATCH that matched no row).
bool is_done(const RestResult& r);
bool is_done(const WriteResult& r);

// "?a=eq.<v>&b=eq.<w>" followed by the extra parameters as given; values percent-encoded.
std::string eq_query(const std::vector<std::pair<std::string, std::string>>& filters,
                     const std::string& extra = "");
std::string query_by_sync_id(const std::string& sync_id);
std::string query_by_user_ring(const std::string& user_id, const std::string& ring);
std::string query_by_user_local_id(const std::string& user_id, const std::string& local_id);
std::string query_first_by_user_local_id(const std::string& user_id, const std::string& local_id);
// The user's rows, oldest change first, at most 1000.
std::string query_user_rows(const std::string& user_id);

// Where a read by key goes on: the `updated_at` and `id` of the last row read,
// exactly as the backend sent them.
struct PageCursor {
    std::string updated_at, id;
    bool operator==(const PageCursor&) const = default;
};
// One page of the user's rows in key order (`updated_at`, then the row's `id`):
// the first page, or the rows after `after`. The rows' order and the
// continuation depend on no offset, so neither the backend's row cap nor rows
// changed meanwhile can skip a row.
std::string query_user_page(const std::string& user_id, std::size_t page_rows,
                            const std::optional<PageCursor>& after = std::nullopt);
std::string query_by_user(const std::string& user_id);

}  // namespace tavrelin::cloud
