/*
 * Builds and sends the table requests and judges their replies. _request_as_user makes one request
 * and turns every outcome, exceptions included, into a RestResult. _request_payload_resilient
 * wraps it in a loop that reads the refusal, takes the offending columns out of the body and sends
 * again. The query builders return strings that already start with "?", ready to be appended to
 * the table's URL.
 */
#include "cloud/cloud_rest.h"

#include <algorithm>

#include "cloud/cloud_http.h"
#include "cloud/cloud_tables.h"
#include "core/logger.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

namespace {

auto log() { return logging::get("services.cloud_sync"); }

constexpr int MAX_ADAPTIVE_REQUESTS = 30;

// Only top-level keys are looked at: a null inside a nested object stays, and a body that is an
// array passes through unchanged.
Json without_nulls(const Json& body) {
    if (!body.is_object()) return body;
    Json out = Json::object();
    for (const auto& [k, v] : body.items())
        if (!v.is_null()) out[k] = v;
    return out;
}

// Called after parsing succeeded, so a DELETE reply with text in it has already proved to be JSON.
// For the other methods an empty body counts as a failure, while an empty array is accepted.
bool reply_shape_ok(const std::string& method, const Json& parsed, bool empty_body) {
    if (method == "DELETE") return true;
    return !empty_body && parsed.is_array();
}

// A failed request carries its reply as plain text, so the error object has to be parsed out of it
// here. Text that is not a JSON object, such as an HTML page, gives an empty object; no column is
// then found to drop and the adaptive loop stops.
Json failure_object(const Json& reply) {
    if (reply.is_object()) return reply;
    if (reply.is_string()) {
        Json parsed = Json::parse(reply.get_ref<const std::string&>(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    }
    return Json::object();
}

std::string string_field(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// The column a PGRST204 names: "Could not find the '<col>' column of ...".
std::string missing_column(const Json& error) {
    // With the message "Could not find the 'notes' column of ...", head is 20 characters long, so
    // start is 20, end is 25 and the result is "notes". Another code or wording gives an empty
    // string, which the caller takes as no column named.
    if (string_field(error, "code") != "PGRST204") return {};
    const std::string message = string_field(error, "message");
    static const std::string head = "Could not find the '";
    const auto at = message.find(head);
    if (at == std::string::npos) return {};
    const auto start = at + head.size();
    const auto end = message.find("' column", start);
    if (end == std::string::npos) return {};
    return message.substr(start, end - start);
}

// The code alone is not enough, because PostgreSQL uses 22P02 for badly written values of other
// types too, such as integers.
bool is_uuid_refusal(const Json& error) {
    return string_field(error, "code") == "22P02" &&
           string_field(error, "message").find("invalid input syntax for type uuid") != std::string::npos;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

RestResult _request_as_user(const CloudEnv& env, const std::string& method, const std::string& cloud_table,
                            const AuthSession& session, const Json& body, const std::string& query,
                            bool keep_nulls) {
    RestResult out;
    try {
        const Json config = load_config(env);
        const std::string key = effective_key(config);
        HttpRequest req;
        req.method = method;
        req.url = effective_url(config) + "/rest/v1/" + cloud_table + query;
        // Without an access token the API key also serves as the bearer token.
        req.headers = {{"apikey", key},
                       {"Authorization", "Bearer " + (session.access_token.empty() ? key : session.access_token)},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"}};
        // merge-duplicates lets a POST update a row that already exists. return=representation
        // makes the backend send the written rows back; without it the body would be empty and
        // reply_shape_ok would reject the write.
        if (method == "POST" || method == "PATCH")
            req.headers.emplace_back("Prefer", "resolution=merge-duplicates,return=representation");
        if (method != "GET" && method != "DELETE" && !body.is_null()) {
            req.has_body = true;
            req.body = dump_compact(keep_nulls ? body : without_nulls(body));
        }
        req.timeout = env.timeout;
        const HttpReply reply = http_send(req);
        const std::vector<std::string> secrets = {session.access_token, session.refresh_token};
        if (!reply.answered) {
            log()->warn("Supabase indisponível em {}: {}", cloud_table, reply.error);
            out.reply = reply.error;
            return out;
        }
        out.status = reply.status;
        if (reply.too_large) {
            log()->warn("Supabase HTTP {} em {}: resposta com mais de {} bytes recusada.", reply.status, cloud_table,
                        req.max_body);
            out.reply = reply.error;
            return out;
        }
        // The text ends up in a Json value, and nlohmann's dump throws by default on invalid
        // UTF-8.
        const std::string text = drop_invalid_utf8(reply.body);
        if (reply.success()) {
            const bool empty_body = text::trim(text).empty();
            // Parsing without exceptions marks bad text as discarded. An empty body becomes null
            // instead, and reply_shape_ok decides whether the method allows that.
            const Json parsed = empty_body ? Json() : Json::parse(text, nullptr, false);
            if (!parsed.is_discarded() && reply_shape_ok(method, parsed, empty_body)) {
                out.ok = true;
                out.reply = parsed;
                return out;
            }
        }
        // Reached by HTTP errors and also by 2xx replies of the wrong shape, so a failed result
        // can carry a status such as 200.
        log()->warn("Supabase HTTP {} em {}: {}", reply.status, cloud_table, mask_secrets(text, secrets));
        out.reply = text;
    } catch (const std::exception& e) {
        log()->warn("Supabase indisponível em {}: {}", cloud_table, e.what());
        // Replaces the whole result, so a status stored before the exception goes back to 0.
        out = RestResult{false, 0, Json(e.what())};
    }
    return out;
}

WriteResult _request_payload_resilient(const CloudEnv& env, const std::string& method, const std::string& local_table,
                                       const Json& body, const AuthSession& session, const std::string& query,
                                       BodyOptions options) {
    // Only an object body can be adapted. For an array no column is ever found to drop, so the
    // first failure is returned.
    Json sent = options.keep_nulls ? body : without_nulls(body);
    if (sent.is_object() && !options.keep_blocked)
        for (const auto& col : payload_blocklist(local_table)) sent.erase(col);
    std::vector<std::string> removed;
    const std::string cloud_table = cloud_table_name(local_table);
    for (int request = 1;; ++request) {
        // keep_nulls is passed on, since _request_as_user would otherwise strip the nulls that
        // were kept here.
        const RestResult r = _request_as_user(env, method, cloud_table, session, sent, query, options.keep_nulls);
        if (r.ok) {
            if (!removed.empty())
                log()->info("Sync {} em {} prosseguiu sem colunas incompatíveis: {}", method, local_table, join(removed));
            return {true, r.status, r.reply, sent};
        }
        const Json error = failure_object(r.reply);
        std::vector<std::string> drop;
        if (const std::string missing = missing_column(error); !missing.empty() && sent.contains(missing)) {
            drop.push_back(missing);
        } else if (is_uuid_refusal(error)) {
            // The refusal is not searched for a column name, so every relation column still in the
            // body is dropped at once.
            for (const auto& col : local_relation_columns(local_table))
                if (sent.contains(col)) drop.push_back(col);
        }
        // Nothing left to remove means the same request would fail again, so the backend's own
        // reply is returned.
        if (drop.empty()) return {false, r.status, r.reply, sent};
        for (const auto& col : drop) {
            sent.erase(col);
            removed.push_back(col);
        }
        // Each round removes at least one column, and the 30th refusal ends the loop with a
        // message of its own in place of the backend's reply.
        if (request >= MAX_ADAPTIVE_REQUESTS) {
            Json reply;
            reply["message"] = "limite de tentativas de adaptação de schema atingido";
            return {false, r.status, reply, sent};
        }
    }
}

// An empty array means the request succeeded but touched no row. A null reply, as after a DELETE
// with no body, still counts as done.
bool is_done(const RestResult& r) { return r.ok && !(r.reply.is_array() && r.reply.empty()); }
bool is_done(const WriteResult& r) { return r.ok && !(r.reply.is_array() && r.reply.empty()); }

// The first part gets "?" and later ones "&", so extra must come without either. User "7" and ring
// "12" give "?user_id=eq.7&ring_number=eq.12". Column names are inserted unencoded.
std::string eq_query(const std::vector<std::pair<std::string, std::string>>& filters, const std::string& extra) {
    std::string q;
    for (const auto& [col, value] : filters) q += (q.empty() ? "?" : "&") + col + "=eq." + percent_encode(value);
    if (!extra.empty()) q += (q.empty() ? "?" : "&") + extra;
    return q;
}

std::string query_by_sync_id(const std::string& sync_id) { return eq_query({{"sync_id", sync_id}}); }
std::string query_by_user_ring(const std::string& user_id, const std::string& ring) {
    return eq_query({{"user_id", user_id}, {"ring_number", ring}});
}
std::string query_by_user_local_id(const std::string& user_id, const std::string& local_id) {
    return eq_query({{"user_id", user_id}, {"local_id", local_id}});
}
std::string query_first_by_user_local_id(const std::string& user_id, const std::string& local_id) {
    return eq_query({{"user_id", user_id}, {"local_id", local_id}}, "limit=1");
}
std::string query_user_rows(const std::string& user_id) {
    return eq_query({{"user_id", user_id}}, "order=updated_at.asc&limit=1000");
}
// This filter is what confines delete_cloud_user_data to one user's rows, so the id must not be
// blank.
std::string query_by_user(const std::string& user_id) { return eq_query({{"user_id", user_id}}); }

namespace {
// A value inside a logic tree, in double quotes: its commas, dots and parentheses are then no syntax.
std::string quoted(const std::string& value) {
    // Quotes and backslashes inside the value get a backslash, so a"b becomes "a\"b" and cannot
    // end the quoted text early.
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}
}  // namespace

std::string query_user_page(const std::string& user_id, std::size_t page_rows, const std::optional<PageCursor>& after) {
    std::string q = "?select=*&user_id=eq." + percent_encode(user_id) + "&order=updated_at.asc,id.asc&limit=" +
                    std::to_string(page_rows);
    if (after) {
        // The filter has to follow the same two keys as the order clause. After a last row with
        // time T and id 7, it takes rows later than T, plus rows at exactly T with an id above 7,
        // so a row sharing T with id 8 opens the next page. Quoting comes first, then
        // percent-encoding of the whole tree.
        const std::string ts = quoted(after->updated_at), id = quoted(after->id);
        q += "&or=" + percent_encode("(updated_at.gt." + ts + ",and(updated_at.eq." + ts + ",id.gt." + id + "))");
    }
    return q;
}

}  // namespace tavrelin::cloud
