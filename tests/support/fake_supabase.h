#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "models/auth_session.h"

namespace tavrelin::testing {

// A fake of the Supabase backend served over real HTTP on 127.0.0.1 (a free
// port): Auth (sign-in, sign-up, refresh with rotation, expiring JWTs) and
// PostgREST-style tables (eq, lt, lte, gt and gte filters, or/and logic trees of them, select, order
// by several columns, limit, offset, a row cap,
// the error codes the client reads, rows visible only to the token's user),
// with fault injection and a journal of every request.
class FakeSupabase {
public:
    using Json = nlohmann::ordered_json;
    static constexpr const char* API_KEY = "test-publishable-key";

    FakeSupabase();
    ~FakeSupabase();
    FakeSupabase(const FakeSupabase&) = delete;
    FakeSupabase& operator=(const FakeSupabase&) = delete;

    std::string base_url() const;
    // Points the data folder's supabase_sync.json at this fake.
    void write_config(const config::Paths& paths, bool enabled = true) const;

    // ---- Auth
    // Returns the new user's id.
    std::string add_user(const std::string& email, const std::string& password, bool confirmed = true);
    void set_autoconfirm(bool on);
    void set_expires_in(long long seconds);
    // The fake's own clock, by which its access tokens run out.
    void advance_clock(std::chrono::seconds by);
    // Errors as {"error", "error_description"} (older Auth) instead of {"code", "error_code", "msg"}.
    void set_legacy_error_shape(bool on);
    // Every access and refresh token handed out so far.
    std::vector<std::string> issued_tokens() const;
    // A session for a user without a request, as a sign-in would give it.
    AuthSession session_for(const std::string& user_id);

    // ---- Tables (cloud names: "eggs" for clutch_eggs)
    void set_row_cap(std::size_t cap);
    void remove_column(const std::string& table, const std::string& column);
    void set_uuid_column(const std::string& table, const std::string& column);
    // Stores a row as the web front end would (no row security); returns it as stored.
    Json seed_row(const std::string& table, Json row);
    std::vector<Json> rows(const std::string& table) const;
    std::optional<Json> row(const std::string& table, const std::string& sync_id) const;
    // A column only the web front end writes.
    void add_column(const std::string& table, const std::string& column);
    // Changes a stored row as the web front end would (time stamps normalised); false when no row has that sync id.
    bool update_row(const std::string& table, const std::string& sync_id, const Json& changes);

    // ---- Faults: the next `times` requests matching method (empty: any) and a
    // path containing `path` get the fault instead of (or, with only a delay,
    // before) their normal answer.
    struct Fault {
        std::string method;
        std::string path;
        int status = 0;
        std::string body;
        std::string content_type = "application/json";
        std::chrono::milliseconds delay{0};
        bool drop = false;  // headers promise a body that never comes
        int times = 1;
        // Runs once the answer is made, before the client reads it: a change that lands between two reads.
        std::function<void()> after{};
    };
    void add_fault(Fault fault);

    // ---- Journal
    struct Request {
        std::string method;
        std::string path;
        std::string query;  // raw, without "?"
        std::multimap<std::string, std::string> headers;
        std::string raw_body;
        Json body;  // discarded (is_discarded) when the body is not JSON; null when empty
        int remote_port = 0;
        int status = 0;
        std::string header(const std::string& name) const;  // "" when absent
        bool has_header(const std::string& name) const;
    };
    std::vector<Request> journal() const;
    void clear_journal();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tavrelin::testing
