/*
 * Imports the account's cloud rows into the local database, table by table with parents ahead of
 * their children. sync_pull reads each table in pages and hands a page to the Importer inside one
 * transaction; upsert turns foreign ids into local ones, fills defaults, checks values and
 * parents, then updates the matching local row or inserts a new one. Rows not applied go to a
 * waiting list that later passes retry, since a parent may have arrived meanwhile. The local-id
 * map is filled by the reading loop and read by the Importer. Totals go to the sync state.
 */
#include <charconv>
#include <memory>
#include <map>
#include <stdexcept>

#include "cloud/cloud_prepare.h"
#include "cloud/cloud_rest.h"
#include "cloud/cloud_sync_common.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_sync_state.h"
#include "cloud/cloud_tables.h"
#include "cloud/cloud_time.h"
#include "cloud/cloud_values.h"
#include "core/clock.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

using namespace detail;

Json PullResult::to_json() const {
    return Json{{"pulled", pulled}, {"errors", errors}, {"skipped", skipped}, {"bootstrap_removed", bootstrap_removed}};
}

namespace {

constexpr std::size_t PAGE_ROWS = 1000;
// Only a backend that keeps answering pages gets here: no account holds so many rows of one table.
constexpr std::size_t MAX_PAGES = 100000;
// Includes the first pass made while reading, so waiting rows are retried at most three times.
constexpr int PASSES = 4;

// Refused: a value that typed input would not accept; the row is dropped and counted.
enum class Applied { Yes, No, Refused };

// Per local table: a cloud row's local id (as text) -> its sync id, from this import's rows.
using LocalIdMap = std::map<std::string, std::map<std::string, std::string>>;

// A missing required parent holds the row back; a missing optional one is emptied and the row goes
// in without it.
struct ParentRule {
    const char* column;
    const char* parent;
    bool required;
};

const std::vector<ParentRule>& parent_rules(const std::string& table) {
    static const std::map<std::string, std::vector<ParentRule>> t = {
        {"birds", {{"collection_id", "collections", false}}},
        {"pairs",
         {{"collection_id", "collections", false}, {"male_bird_id", "birds", true}, {"female_bird_id", "birds", true}}},
        {"clutches", {{"collection_id", "collections", false}, {"pair_id", "pairs", true}}},
        {"clutch_eggs", {{"clutch_id", "clutches", true}}},
        {"expenses", {{"collection_id", "collections", true}, {"related_bird_id", "birds", false}}},
        {"revenues", {{"collection_id", "collections", true}, {"related_bird_id", "birds", false}}},
        {"health_treatments", {{"collection_id", "collections", false}, {"product_id", "health_products", false}}},
        {"health_treatment_birds", {{"treatment_id", "health_treatments", true}, {"bird_id", "birds", true}}},
    };
    static const std::vector<ParentRule> none;
    const auto it = t.find(table);
    return it == t.end() ? none : it->second;
}

// Checked after defaults has run, so a money entry that came without category or date has been
// given both by then.
const std::vector<std::string>& required_fields(const std::string& table) {
    static const std::map<std::string, std::vector<std::string>> t = {
        {"clutch_eggs", {"clutch_id", "egg_no"}},
        {"expenses", {"collection_id", "expense_date", "category"}},
        {"revenues", {"collection_id", "revenue_date", "category"}},
        {"health_products", {"name"}},
        {"health_treatments", {"name"}},
        {"health_treatment_birds", {"treatment_id", "bird_id"}},
    };
    static const std::vector<std::string> none;
    const auto it = t.find(table);
    return it == t.end() ? none : it->second;
}

// What is needed to decide whether a local row may be overwritten. NULL text is read as empty, but
// a NULL updated_at stays distinct from an empty one.
struct LocalRow {
    std::int64_t id = 0;
    std::string sync_id, sync_status;
    std::optional<std::string> updated_at;
};

struct Importer {
    sql::Connection& conn;
    std::string uid;
    // A reference, not a copy: sync_pull keeps adding ids to the map while the Importer works, and
    // the map has to outlive it.
    const LocalIdMap& map;
    // The same few statements run for every row: each is prepared once per import.
    std::map<std::string, std::unique_ptr<SQLite::Statement>> cache{};

    // The returned statement is shared: another call with the same SQL text resets it, so its
    // columns must be read before that. Values have to be bound, not written into the text, or the
    // cache would grow with each row.
    SQLite::Statement& prepared(const std::string& text) {
        auto& st = cache[text];
        if (!st) {
            st = std::make_unique<SQLite::Statement>(conn, text);
        } else {
            st->tryReset();  // a failed last run must not throw here
            // A reset keeps the old bindings, so without this a parameter left unbound would carry
            // the previous row's value.
            st->clearBindings();
        }
        return *st;
    }

    // Rows marked deleted are found too, so a child can still be tied to such a parent.
    std::optional<std::int64_t> id_by_sync(const std::string& table, const std::string& sync) {
        if (sync.empty()) return std::nullopt;
        SQLite::Statement& st = prepared("SELECT id FROM \"" + table + "\" WHERE sync_id = ? LIMIT 1");
        st.bind(1, sync);
        if (st.executeStep()) return st.getColumn(0).getInt64();
        return std::nullopt;
    }

    // Accepts a whole number with nothing after it: "42" gives 42, while "42a", "4.0", "" and a
    // number too large for 64 bits give nothing. A sync id that begins with digits is therefore
    // not mistaken for a row id.
    static std::optional<std::int64_t> as_id(const std::string& text) {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return v;
    }

    bool row_exists(const std::string& table, const std::string& id_text) {
        const auto id = as_id(id_text);
        if (!id) return false;
        SQLite::Statement& st = prepared("SELECT 1 FROM \"" + table + "\" WHERE id = ?");
        st.bind(1, *id);
        return st.executeStep();
    }

    // A sync id names the record wherever it lives; a raw id is the uploading
    // installation's, so it is read through this import's local-id map first.
    // A sync id given but unknown here resolves to nothing rather than to a raw id.
    std::optional<std::int64_t> resolve(const std::string& table, const std::string& raw, const std::string& sync,
                                        bool raw_id_fallback = true) {
        if (!sync.empty()) return id_by_sync(table, sync);
        if (raw.empty()) return std::nullopt;
        if (const auto t = map.find(table); t != map.end()) {
            // Raw "7" mapped to sync id S gives the local row that carries S, for instance 31.
            // When S is not here yet the result is nothing, and local row 7 is not tried, since it
            // may be another record.
            if (const auto s = t->second.find(raw); s != t->second.end()) return id_by_sync(table, s->second);
        }
        // The id column may itself carry a sync id, so the raw text is tried as one before it is
        // read as a number.
        if (const auto by_sync = id_by_sync(table, raw)) return by_sync;
        if (raw_id_fallback && row_exists(table, raw)) return as_id(raw);
        return std::nullopt;
    }

    static Json id_or_null(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

    // values comes in with the cloud's ids and leaves with local ones where they could be
    // resolved. It has to run before parents_ok and by_natural_key, which compare these ids with
    // local rows.
    void translate(const std::string& table, const Json& cloud, Json& values) {
        const auto present = [&](const char* key) { return cloud.contains(key) && !cloud[key].is_null(); };
        const auto text_of = [&](const char* key) { return json_text(cloud, key); };
        static const std::set<std::string> with_species = {"birds",    "pairs",    "clutches",
                                                           "expenses", "revenues", "health_treatments"};
        // With neither key filled, collection_id stays as copied: an absent column stays absent,
        // so an update does not touch the local link.
        if (with_species.count(table) && (present("collection_id") || present("collection_sync_id"))) {
            const std::string sync = text_of("collection_sync_id");
            const auto id = resolve("collections", text_of("collection_id"), sync);
            if (id) {
                values["collection_id"] = *id;
            } else if (!sync.empty()) {
                // The species is named by a sync id unknown here, so the raw id copied earlier
                // must go: it could match an unrelated local species.
                values["collection_id"] = nullptr;
            }  // otherwise the cloud's value stays, and the parent check empties it when it names nothing here
        }
        if (table == "pairs") {
            // Two spellings of the sync key are accepted, the longer one first.
            const auto male = text_of("male_bird_sync_id").empty() ? text_of("male_sync_id") : text_of("male_bird_sync_id");
            const auto female =
                text_of("female_bird_sync_id").empty() ? text_of("female_sync_id") : text_of("female_bird_sync_id");
            // Written even when unresolved: null replaces the raw id, and parents_ok then holds
            // the pair back for a later pass.
            values["male_bird_id"] = id_or_null(resolve("birds", text_of("male_bird_id"), male));
            values["female_bird_id"] = id_or_null(resolve("birds", text_of("female_bird_id"), female));
        } else if (table == "clutches") {
            values["pair_id"] = id_or_null(resolve("pairs", text_of("pair_id"), text_of("pair_sync_id")));
        } else if (table == "clutch_eggs") {
            values["clutch_id"] = id_or_null(resolve("clutches", text_of("clutch_id"), text_of("clutch_sync_id")));
        } else if (is_money(table)) {
            // A filled key is resolved, a sync key sent as null clears the link, and otherwise
            // whatever was copied stands.
            if (present("related_bird_id") || present("related_bird_sync_id"))
                values["related_bird_id"] =
                    id_or_null(resolve("birds", text_of("related_bird_id"), text_of("related_bird_sync_id")));
            else if (cloud.contains("related_bird_sync_id"))
                values["related_bird_id"] = nullptr;
            translate_source(cloud, values);
        } else if (table == "health_treatments") {
            if (present("product_id") || present("product_sync_id"))
                values["product_id"] =
                    id_or_null(resolve("health_products", text_of("product_id"), text_of("product_sync_id")));
        } else if (table == "health_treatment_birds") {
            values["treatment_id"] =
                id_or_null(resolve("health_treatments", text_of("treatment_id"), text_of("treatment_sync_id")));
            values["bird_id"] = id_or_null(resolve("birds", text_of("bird_id"), text_of("bird_sync_id")));
        }
    }

    // The origin of a generated entry names a record of the uploading
    // installation: it is translated by sync id, or the entry comes without one.
    void translate_source(const Json& cloud, Json& values) {
        const std::string raw = json_text(cloud, "source_id");
        if (raw.empty()) return;
        const std::string type = fold(json_text(cloud, "source_type"));
        const char* parent = nullptr;
        const char* key = nullptr;
        // A prefix test, so a type that merely starts with "bird" also refers to the birds table,
        // whereas pair and clutch must match whole.
        if (type.rfind("bird", 0) == 0) {
            parent = "birds";
            key = "bird_sync_id";
        } else if (type == "pair") {
            parent = "pairs";
            key = "pair_sync_id";
        } else if (type == "clutch") {
            parent = "clutches";
            key = "clutch_sync_id";
        }
        if (!parent) return;
        // The last argument turns off the raw-id fallback: local bird 7 need not be the uploader's
        // bird 7.
        const auto id = resolve(parent, raw, json_text(cloud, key), false);
        if (id) {
            values["source_id"] = *id;
        } else {
            // Id and type are cleared together, because a type without an id would point at
            // nothing.
            values["source_id"] = nullptr;
            values["source_type"] = nullptr;
        }
    }

    // Works on values after translate, for updates as well as inserts. It may set columns that the
    // table lacks, because upsert strips them afterwards.
    void defaults(const std::string& table, const Json& cloud, const std::set<std::string>& cols, Json& values) {
        const auto blank = [&](const char* k) { return json_blank(values, k); };
        if (table == "birds") {
            if (has(cols, "name") && blank("name")) {
                // The first filled source wins: ring number PT-12 gives the name "PT-12", species
                // Canário alone gives "Ave Canário", and with neither the first eight characters
                // of the sync id are used.
                std::string name = "Ave sem nome";
                if (!blank("ring_number")) name = json_text(values, "ring_number");
                else if (!blank("species")) name = "Ave " + json_text(values, "species");
                else if (!blank("sync_id")) name = "Ave " + json_text(values, "sync_id").substr(0, 8);
                values["name"] = name;
            }
            if (has(cols, "sex") && blank("sex")) values["sex"] = "U";
            if (has(cols, "status") && blank("status")) values["status"] = "active";
        } else if (is_money(table)) {
            if (blank("category")) values["category"] = "Geral";
            const char* date = money_date_column(table);
            if (blank(date)) values[date] = json_blank(cloud, "date") ? clock().today_local() : json_text(cloud, "date");
            if (!values.contains("amount") || values["amount"].is_null()) values["amount"] = 0;
        }
    }

    // Returns false to hold the row back and may empty optional links in values on the way.
    // sync_pull queues a held row, so the answer is not final while passes remain.
    bool parents_ok(const std::string& table, Json& values) {
        for (const auto& rule : parent_rules(table)) {
            const std::string v = json_text(values, rule.column);
            if (v.empty()) {
                if (rule.required) {
                    sync_log()->info("Pull ignorou {} porque {} ainda não foi resolvido para ID local.", table, rule.column);
                    return false;
                }
                continue;
            }
            // An id can be present and still name no local row, as when translate left the cloud's
            // raw collection_id in place. A raw 7 with no local collection 7 becomes null in a
            // bird, but holds back an expense, where the collection is required.
            if (!row_exists(rule.parent, v)) {
                if (rule.required) {
                    sync_log()->info("Pull ignorou {} porque {}={} não existe localmente em {}.", table, rule.column, v,
                                     rule.parent);
                    return false;
                }
                values[rule.column] = nullptr;
            }
        }
        for (const auto& f : required_fields(table)) {
            if (json_blank(values, f)) {
                sync_log()->info("Pull ignorou {} porque o campo obrigatório {} veio vazio.", table, f);
                return false;
            }
        }
        return true;
    }

    // The values for where go in params, bound from position 1. Of several matches the lowest id
    // wins, so repeated imports pick the same row.
    std::optional<LocalRow> read_local(const std::string& table, const std::string& where, const std::vector<Json>& params) {
        SQLite::Statement& st = prepared("SELECT id, sync_id, sync_status, updated_at FROM \"" + table + "\" WHERE " +
                                         where + " ORDER BY id LIMIT 1");
        for (std::size_t i = 0; i < params.size(); ++i) bind_json(st, static_cast<int>(i + 1), params[i]);
        if (!st.executeStep()) return std::nullopt;
        LocalRow r;
        r.id = st.getColumn(0).getInt64();
        r.sync_id = st.getColumn(1).isNull() ? "" : st.getColumn(1).getString();
        r.sync_status = st.getColumn(2).isNull() ? "" : st.getColumn(2).getString();
        if (!st.getColumn(3).isNull()) r.updated_at = st.getColumn(3).getString();
        return r;
    }

    // Finds a local twin for a cloud row whose sync id is unknown here, as when a record was
    // entered on both sides. Once updated, the twin carries the cloud's sync id, so the next
    // import finds it directly.
    std::optional<LocalRow> by_natural_key(const std::string& table, const Json& cloud, const Json& values) {
        const std::string live = sql::live();
        const auto v = [&](const char* k) { return values.contains(k) ? values[k] : Json(nullptr); };
        // No live condition here, nor for birds and clutch_eggs: a local row marked deleted is
        // matched too, instead of a second one being inserted.
        if (table == "collections" && !json_blank(values, "name"))
            return read_local(table, "lower(name) = lower(?)", {json_text(values, "name")});
        if (table == "birds" && !json_blank(values, "ring_number"))
            return read_local(table, "LOWER(ring_number) = LOWER(?) AND TRIM(COALESCE(ring_number, '')) <> ''",
                              {json_text(values, "ring_number")});
        if (table == "pairs" && !v("male_bird_id").is_null() && !v("female_bird_id").is_null())
            return read_local(table, "(" + live + ") AND male_bird_id = ? AND female_bird_id = ?",
                              {v("male_bird_id"), v("female_bird_id")});
        if (table == "clutches" && !v("pair_id").is_null()) {
            if (auto r = read_local(table, "(" + live + ") AND pair_id = ? AND COALESCE(reg_number, '') = ?",
                                    {v("pair_id"), json_text(values, "reg_number")}))
                return r;
            // IS treats two NULLs as equal, so a clutch without a lay date can match another
            // without one; with = it never would.
            return read_local(table, "(" + live + ") AND pair_id = ? AND lay_date IS ?", {v("pair_id"), v("lay_date")});
        }
        if (table == "clutch_eggs") {
            Json clutch = v("clutch_id");
            if (clutch.is_null()) {
                if (const auto id = id_by_sync("clutches", json_text(cloud, "clutch_sync_id"))) clutch = *id;
            }
            if (clutch.is_null() || v("egg_no").is_null()) return std::nullopt;
            return read_local(table, "clutch_id = ? AND egg_no = ?", {clutch, v("egg_no")});
        }
        if (table == "health_products" && !json_blank(values, "name"))
            return read_local(table, "(" + live + ") AND lower(name) = lower(?)", {json_text(values, "name")});
        if (table == "health_treatment_birds" && !v("treatment_id").is_null() && !v("bird_id").is_null())
            return read_local(table, "(" + live + ") AND treatment_id = ? AND bird_id = ?",
                              {v("treatment_id"), v("bird_id")});
        // Expenses, revenues and health_treatments end here: two equal entries may both be real,
        // so they are matched by sync id alone.
        return std::nullopt;
    }

    // A pending local change stands while the cloud's copy is not newer.
    bool keeps_local(const std::string& table, const LocalRow& local, const Json& cloud) {
        if (local.sync_status != "pending") return false;
        // A local change stamped 10:05 is kept against a cloud copy of 10:00; a copy of 10:10
        // replaces it.
        if (is_cloud_newer(json_text(cloud, "updated_at"), local.updated_at)) return false;
        sync_log()->info("Pull preservou alteração local pendente em {} id={} sync_id={}.", table, local.id,
                         local.sync_id);
        return true;
    }

    // Writes just the columns in values, so columns the cloud did not send keep their local
    // content.
    void update(const std::string& table, std::int64_t id, const Json& values) {
        std::string sets;
        for (const auto& [k, v] : values.items()) sets += (sets.empty() ? "\"" : ", \"") + k + "\" = ?";
        SQLite::Statement& st = prepared("UPDATE \"" + table + "\" SET " + sets + " WHERE id = ?");
        // Both loops walk the same object in the same order, which pairs each ? with its column.
        // With three values the id is parameter 4.
        int i = 1;
        for (const auto& [k, v] : values.items()) bind_json(st, i++, v);
        st.bind(i, id);
        st.exec();
    }

    // values carries no id, so SQLite gives the row its own; the uploading installation's number
    // is not reused.
    std::int64_t insert(const std::string& table, const Json& values) {
        std::string names, marks;
        for (const auto& [k, v] : values.items()) {
            names += (names.empty() ? "\"" : ", \"") + k + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        SQLite::Statement& st = prepared("INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + marks + ")");
        int i = 1;
        for (const auto& [k, v] : values.items()) bind_json(st, i++, v);
        st.exec();
        return conn.getLastInsertRowid();
    }

    // Carries a treatment's final status down to its bird rows, once the treatment itself is
    // written. Cancelled marks them deleted, completed fills a missing done_date, and another
    // status leaves them alone. A failure is logged and the treatment stays imported.
    void align_treatment_birds(std::int64_t treatment_id, const Json& values) {
        try {
            const std::string status = normal_status(json_text(values, "status"));
            std::string stamp = json_text(values, "updated_at");
            if (stamp.empty()) stamp = cloud_now();
            const std::string live = sql::live();
            std::string change;
            if (status == "cancelado")
                change = "status = 'Cancelado', deleted_at = COALESCE(NULLIF(TRIM(deleted_at), ''), ?1)";
            else if (status == "concluido")
                change = "status = 'Concluído', done_date = CASE WHEN done_date IS NULL OR TRIM(done_date) = '' THEN "
                         "date('now') ELSE done_date END";
            else
                return;
            // A bird already cancelled within the treatment stays so when the rest is completed.
            const std::string not_cancelled =
                status == "concluido" ? " AND lower(COALESCE(status, '')) NOT LIKE 'cancel%'" : "";
            SQLite::Statement st(conn, "UPDATE health_treatment_birds SET " + change +
                                           ", updated_at = ?1, last_synced_at = ?1, sync_status = 'synced' WHERE "
                                           "treatment_id = ?2 AND (" + live + ")" + not_cancelled);
            st.bind(1, stamp);
            st.bind(2, treatment_id);
            st.exec();
        } catch (const std::exception& e) {
            sync_log()->warn("Falha ao alinhar aves do tratamento de saúde id={}. {}", treatment_id, e.what());
        }
    }

    // A kept local row reports No, so it is queued again and, if still kept after the last pass,
    // ends up in skipped.
    Applied apply_found(const std::string& table, const LocalRow& local, const Json& cloud, const Json& values) {
        if (keeps_local(table, local, cloud)) return Applied::No;
        update(table, local.id, values);
        if (table == "health_treatments") align_treatment_birds(local.id, values);
        return Applied::Yes;
    }

    // sync_pull counts this as an error and does not queue the row: the value would be just as
    // invalid in a later pass.
    Applied refused(const std::string& table, const std::string& sync, const std::string& column) {
        sync_log()->warn("Pull recusou registo cloud em {} sync_id={}: valor inválido em {}.", table, sync, column);
        return Applied::Refused;
    }

    Applied upsert(const std::string& table, const std::set<std::string>& cols, const Json& cloud) {
        const std::string sync = json_text(cloud, "sync_id");
        if (sync.empty()) return Applied::No;
        const std::string now = cloud_now();

        if (!json_blank(cloud, "deleted_at")) {
            // Checked here because this branch returns before refused_cloud_column is reached.
            for (const char* stamp : {"deleted_at", "updated_at"})
                if (cloud.contains(stamp) && !checked_cloud_value(ColumnKind::Stamp, cloud[stamp]))
                    return refused(table, sync, stamp);
            // Looked up by sync id alone: a deletion must not fall on a different record that
            // merely shares a name or ring number.
            const auto local = read_local(table, "sync_id = ?", {sync});
            if (local && keeps_local(table, *local, cloud)) return Applied::No;
            std::string sets = "deleted_at = ?1, sync_status = 'synced', last_synced_at = ?2";
            // Numbered parameters keep the sync id at ?4 whether or not ?3 is present. The same
            // condition guards the bind of ?3 below, and the two have to stay alike.
            if (has(cols, "updated_at") && !json_blank(cloud, "updated_at")) sets += ", updated_at = ?3";
            // Frees the ring number. by_natural_key looks at deleted birds too, so a number left
            // here would let a new bird with the same ring match this row.
            if (table == "birds") sets += ", ring_number = NULL";
            SQLite::Statement st(conn, "UPDATE \"" + table + "\" SET " + sets + " WHERE sync_id = ?4");
            st.bind(1, json_text(cloud, "deleted_at"));
            st.bind(2, now);
            if (has(cols, "updated_at") && !json_blank(cloud, "updated_at")) st.bind(3, json_text(cloud, "updated_at"));
            st.bind(4, sync);
            st.exec();
            return Applied::Yes;
        }

        // Only the travelling columns the local table has: nothing local-only comes from the cloud.
        Json values = Json::object();
        for (const auto& c : local_columns(table))
            if (c != "id" && cols.count(c) && cloud.contains(c)) values[c] = cloud[c];
        // Set after the copy, so these win over whatever the cloud sent under the same names.
        values["sync_id"] = sync;
        values["user_id"] = uid;
        values["sync_status"] = "synced";
        if (has(cols, "last_synced_at")) values["last_synced_at"] = now;
        translate(table, cloud, values);
        defaults(table, cloud, cols, values);
        // Removes what translate and defaults set for columns this database lacks; left in, they
        // would make the SQL fail. erase returns the next element, so the loop has no separate
        // step.
        for (auto it = values.begin(); it != values.end();) it = cols.count(it.key()) ? std::next(it) : values.erase(it);
        // Runs on the final values, so translated ids and defaults are checked along with what the
        // cloud sent.
        if (const std::string bad = refused_cloud_column(table, values); !bad.empty()) return refused(table, sync, bad);
        if (!parents_ok(table, values)) return Applied::No;

        auto local = read_local(table, "sync_id = ?", {sync});
        if (!local) local = by_natural_key(table, cloud, values);
        if (local) return apply_found(table, *local, cloud, values);
        try {
            const std::int64_t id = insert(table, values);
            if (table == "health_treatments") align_treatment_birds(id, values);
            return Applied::Yes;
        } catch (const SQLite::Exception&) {
            const auto again = by_natural_key(table, cloud, values);
            if (!again) throw;
            return apply_found(table, *again, cloud, values);
        }
    }
};

// One page's statements committed together: the import keeps each page it
// applied, and the file is not written once per row. A row that fails undoes
// only its own statement.
class PageCommit {
public:
    // IMMEDIATE takes the write lock at the start, so a busy database fails here, before a row is
    // applied. A throw from here leaves through read_pages to the outer catch of sync_pull and
    // ends the import.
    explicit PageCommit(sql::Connection& conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }
    ~PageCommit() {
        try {
            // SQLite can end a transaction by itself after a severe error, and a COMMIT with none
            // open would fail.
            if (!sqlite3_get_autocommit(conn_.getHandle())) conn_.exec("COMMIT");
        } catch (const std::exception& e) {
            sync_log()->error("Falha ao gravar página do pull Cloud. {}", e.what());
            try {
                // Closes the failed transaction, so that the next page can begin its own.
                conn_.exec("ROLLBACK");
            } catch (const std::exception&) {
            }
        }
    }
    PageCommit(const PageCommit&) = delete;
    PageCommit& operator=(const PageCommit&) = delete;

private:
    sql::Connection& conn_;
};

// table is an index into sync_tables() and into shapes. row is a copy, because its page is gone by
// the time it is retried.
struct Waiting {
    std::size_t table;
    Json row;
};

enum class Read { Done, Failed, CloudGone };

// Where the next page starts: after the last row's key, exactly as the backend sent it.
std::optional<PageCursor> cursor_after(const Json& row) {
    if (!row.is_object()) return std::nullopt;
    const auto text_of = [&](const char* key) -> std::string {
        const auto it = row.find(key);
        if (it == row.end() || it->is_null()) return {};
        return it->is_string() ? it->get<std::string>() : it->dump();
    };
    PageCursor c{text_of("updated_at"), text_of("id")};
    // Both halves are needed: rows may share an updated_at, and the id then tells which of them
    // were already read.
    if (c.updated_at.empty() || c.id.empty()) return std::nullopt;
    return c;
}

// Reads one table of the user's cloud page by page, in key order, each page
// continuing after the last key read, until a page comes back empty: whatever
// rows the backend caps a reply at, and whatever changes meanwhile, no row is
// skipped. Each page goes to `page`. A reply holding more rows than asked for
// is refused, so memory holds one page. CloudGone: no answer, or the session refused.
template <class F>
Read read_pages(const CloudEnv& env, const AuthSession& session, const std::string& uid, const std::string& cloud_table,
                F&& page) {
    std::optional<PageCursor> after;
    for (std::size_t n = 0; n < MAX_PAGES; ++n) {
        const RestResult r =
            _request_as_user(env, "GET", cloud_table, session, Json(), query_user_page(uid, PAGE_ROWS, after));
        if (!r.ok) return r.status == 0 || r.status == 401 ? Read::CloudGone : Read::Failed;
        // A short page does not end the table. 2500 rows come as 1000, 1000, 500 and an empty
        // page; with a backend cap of 400, as seven pages and an empty one.
        if (r.reply.empty()) return Read::Done;
        if (r.reply.size() > PAGE_ROWS) {
            sync_log()->warn("Pull de {} recusou uma resposta com {} linhas (pedidas {}).", cloud_table, r.reply.size(),
                             PAGE_ROWS);
            return Read::Failed;
        }
        const auto next = cursor_after(r.reply.back());
        // An unchanged cursor would fetch the same page until the limit. The test stands before
        // page(), so the repeated rows are not applied again.
        if (next && after && *next == *after) {
            sync_log()->warn("Pull de {} parou: o backend repetiu a mesma página.", cloud_table);
            return Read::Failed;
        }
        // Handed over before a missing cursor stops the read, so a page whose last row has no key
        // is still imported.
        page(r.reply);
        if (!next) {
            sync_log()->warn("Pull de {} parou: a última linha da página não traz updated_at e id.", cloud_table);
            return Read::Failed;
        }
        after = next;
    }
    sync_log()->warn("Pull de {} parou no limite de {} páginas.", cloud_table, MAX_PAGES);
    return Read::Failed;
}

}  // namespace

PullResult sync_pull(const DatabaseManager& db, const std::optional<AuthSession>& session, const CloudEnv& env) {
    PullResult r;
    // Returns before the sync state is written, so a pull that did not run records no result.
    if (!session || !is_enabled(env)) return r;
    const std::string uid = text::trim(session->user_id);
    if (uid.empty()) return r;

    try {
        // Goes first, so that an empty starter species does not end up beside the imported ones. A
        // failure counts as an error but does not stop the import.
        r.bootstrap_removed = cleanup_empty_bootstrap_collection_before_pull(db, env, session).removed;
    } catch (const std::exception& e) {
        ++r.errors;
        sync_log()->error("Falha ao limpar espécie vazia antes do pull Cloud. {}", e.what());
    }

    try {
        sql::Connection conn = db.connect();
        LocalIdMap map;
        Importer im{conn, uid, map};
        std::vector<Waiting> waiting;
        std::vector<std::set<std::string>> shapes;
        const auto& tables = sync_tables();

        // Returns true when the row was applied, which is what makes another pass worthwhile. A
        // row that throws is counted and, like a refused one, not queued.
        const auto apply = [&](std::size_t t, const Json& row) {
            const std::string& table = tables[t].local;
            try {
                const Applied a = im.upsert(table, shapes[t], row);
                if (a == Applied::Yes) {
                    ++r.pulled;
                    return true;
                }
                if (a == Applied::Refused) ++r.errors;
                else waiting.push_back({t, row});
            } catch (const std::exception& e) {
                ++r.errors;
                sync_log()->error("Falha ao importar registo cloud em {} sync_id={}. {}", table, json_text(row, "sync_id"),
                                  e.what());
            }
            return false;
        };

        // First pass as the pages come: parents come first, so their local-id maps are whole by the time a child reads them.
        bool applied_any = false, cloud_gone = false;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            std::set<std::string> cols;
            try {
                cols = column_set(conn, tables[t].local);
            } catch (const std::exception& e) {
                ++r.errors;
                sync_log()->error("Falha no sync pull da tabela {}. {}", tables[t].local, e.what());
            }
            // Added even for a table that failed or will be skipped, because apply uses the same
            // index for tables and shapes.
            shapes.push_back(cols);
            if (!has(cols, "sync_id") || !has(cols, "user_id")) continue;
            if (cloud_gone) {
                ++r.errors;  // not read: the cloud did not answer, or refused the session
                continue;
            }
            const Read read = read_pages(env, *session, uid, tables[t].cloud, [&](const Json& page) {
                // Ids are recorded apart from applying, so a row that has to wait is already known
                // to its children by sync id.
                auto& ids = map[tables[t].local];
                for (const auto& row : page) {
                    const std::string local_id = json_text(row, "local_id"), sync = json_text(row, "sync_id");
                    if (row.is_object() && !local_id.empty() && !sync.empty()) ids[local_id] = sync;
                }
                // Lives until the end of this callback, so the write lock is not held while the
                // next page is fetched.
                const PageCommit commit(conn);
                // The |= runs apply for each row; a short-circuiting || would stop after the first
                // success.
                for (const auto& row : page)
                    if (row.is_object()) applied_any |= apply(t, row);
            });
            if (read != Read::Done) ++r.errors;  // a table that could not be read is work not done
            cloud_gone = read == Read::CloudGone;
        }
        // Stops early when a pass applied nothing, since then no new parent has appeared. A pair
        // and a clutch waiting for it can both go in within one pass when the pair is queued
        // first.
        for (int pass = 1; pass < PASSES && applied_any && !waiting.empty(); ++pass) {
            applied_any = false;
            std::vector<Waiting> rows;
            // apply pushes onto waiting during the loop, so the rows are moved out first; growing
            // the vector being walked would invalidate its iterators.
            rows.swap(waiting);
            const PageCommit commit(conn);
            for (auto& w : rows) applied_any |= apply(w.table, w.row);
        }
        // Includes rows left out in favour of a pending local change, not just those with a
        // missing parent.
        r.skipped = static_cast<std::int64_t>(waiting.size());
    } catch (const std::exception& e) {
        ++r.errors;
        sync_log()->error("Falha no sync pull. {}", e.what());
    }

    // Written after failures too; last_error is empty when the pull had none.
    _write_sync_state(env, Json{{"last_pull_at", cloud_now()},
                                {"last_pull_result", r.to_json()},
                                {"last_error", r.errors > 0 ? "Erro ao importar da Cloud" : ""}});
    return r;
}

}  // namespace tavrelin::cloud
