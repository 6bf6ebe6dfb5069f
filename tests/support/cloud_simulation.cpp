/*
 * Runs random writes and syncs against several databases and keeps a model of the right answer
 * beside them. A write goes to one side, is read back from that side and replaces the record's
 * entry in `truth`; after the closing syncs the live rows of each side are compared with that map.
 * Local rows and backend rows are first brought to one shape, with relations as sync ids, so that
 * they can be compared directly. The random choices of side, table and action come from one seeded
 * generator, and the frozen clock moves forward between steps so that newer writes get later
 * stamps.
 */
#include "support/cloud_simulation.h"

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_time.h"
#include "core/clock.h"
#include "core/uuid.h"
#include "support/cloud_sync_support.h"
#include "support/fake_supabase.h"

namespace tavrelin::testing {

namespace {

using Json = nlohmann::ordered_json;

// Sides 0 and 1 are the installations present from the start. The web is a side that writes but
// does not sync, so it is left out of installations().
constexpr int WEB = 2;
constexpr int THIRD = 3;
// random_write() draws an index with pick(4), so that bound must follow the length of this list.
// fields() and create() treat a table they do not name as expenses.
const char* const TABLES[] = {"collections", "birds", "expenses", "pairs"};

// The newest write to a record, as read back from the side that made it. Relations in `fields` are
// sync ids, since local row ids mean nothing on another side.
struct Truth {
    std::string table;
    bool deleted = false;
    Json fields;
};

// Rounds to cents so that a tiny floating-point difference is not taken for a lost write:
// 12.340000001 and 12.34 both give 12.34.
Json number_or_null(const Json& v) {
    if (v.is_number()) return std::round(v.get<double>() * 100) / 100;
    return nullptr;
}

// Null and the empty string count as the same cleared value, whichever of them a side stores.
Json text_or_null(const Json& v) {
    if (v.is_string() && !v.get<std::string>().empty()) return v;
    return nullptr;
}

// The local time of a moment, as FrozenClock takes it.
std::string local_text(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

struct Simulation {
    std::uint64_t seed;
    std::mt19937_64 rng;
    // Behind the real clock, so the database's own stamps (last_synced_at) follow every write.
    FrozenClock frozen{local_text(std::time(nullptr) - 3 * 86400)};
    // Member order matters: the clock is frozen before the backend and the installations are
    // built, and the backend must exist before the installations that are constructed from it.
    FakeSupabase fake;
    AuthSession session;
    Installation a{fake}, b{fake};
    std::unique_ptr<Installation> c;  // the installation that joins half-way
    // Keyed by sync id. Deleted records stay in the map, marked as such, so that check() can tell
    // a record that should be gone from one that was never written.
    std::map<std::string, Truth> truth;
    SimulationOutcome out;
    int serial = 0;

    explicit Simulation(std::uint64_t s) : seed(s), rng(s) {
        session = fake.session_for(fake.add_user("sim@example.pt", "segredo123"));
    }

    // Must not be called with WEB, which would fall through to `c`; THIRD is valid only once
    // join_third() has run.
    Installation& pc(int side) { return side == 0 ? a : side == 1 ? b : *c; }
    // The sides that write: the installations there are, and the web.
    std::vector<int> writers() const {
        std::vector<int> out{0, 1, WEB};
        if (c) out.push_back(THIRD);
        return out;
    }
    std::vector<int> installations() const {
        std::vector<int> out{0, 1};
        if (c) out.push_back(THIRD);
        return out;
    }
    // Gives an index from 0 to n - 1. n must be at least 1, because 0 - 1 wraps round in an
    // unsigned type; callers with a list test its size first.
    int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
    // The serial makes each text new within the run, so an old value left on some side cannot pass
    // for the newest one.
    std::string unique(const std::string& prefix) { return prefix + " " + std::to_string(++serial); }
    // Whole cents from 1.00 to 999.99, which the rounding in number_or_null() leaves as they are.
    double money() { return static_cast<double>(std::uniform_int_distribution<int>(100, 99999)(rng)) / 100.0; }

    // ---- what a side holds ------------------------------------------------

    std::string local_sync(Installation& p, const char* table, const Json& id) {
        // A null relation, a parent row that does not exist and a parent without a sync id all end
        // as an empty string, which rel() turns into null.
        if (id.is_null()) return {};
        auto conn = p.db.connect();
        SQLite::Statement st(conn, std::string("SELECT sync_id FROM ") + table + " WHERE id = ?");
        st.bind(1, id.get<std::int64_t>());
        return st.executeStep() && !st.getColumn(0).isNull() ? st.getColumn(0).getString() : std::string{};
    }

    static Json rel(const std::string& sync) { return sync.empty() ? Json(nullptr) : Json(sync); }

    // Reduces a row to the fields that are compared. A cloud row already names its relations by
    // sync id; a local row holds row ids, which are looked up in `p`, so `p` may be null only when
    // `cloud` is true. The row is const, so the keys read here must exist in it.
    Json fields(const std::string& table, const Json& row, bool cloud, Installation* p) {
        const auto relation = [&](const char* sync_key, const char* column, const char* parent) {
            if (cloud) return text_or_null(row[sync_key]);
            return rel(local_sync(*p, parent, row[column]));
        };
        if (table == "collections") return Json{{"name", row["name"]}};
        if (table == "birds")
            return Json{{"name", row["name"]},
                        {"ring_number", text_or_null(row["ring_number"])},
                        {"cage_no", text_or_null(row["cage_no"])},
                        {"sale_price", number_or_null(row["sale_price"])},
                        {"notes", text_or_null(row["notes"])},
                        {"collection", relation("collection_sync_id", "collection_id", "collections")}};
        // A pair's start date is not compared. An is_active that is not a number reads as 1.
        if (table == "pairs")
            return Json{{"male", relation("male_bird_sync_id", "male_bird_id", "birds")},
                        {"female", relation("female_bird_sync_id", "female_bird_id", "birds")},
                        {"end_date", text_or_null(row["end_date"])},
                        {"is_active", row["is_active"].is_number() ? row["is_active"].get<int>() : 1},
                        {"cage_no", text_or_null(row["cage_no"])},
                        {"notes", text_or_null(row["notes"])},
                        {"collection", relation("collection_sync_id", "collection_id", "collections")}};
        return Json{{"expense_date", row["expense_date"]},
                    {"category", row["category"]},
                    {"description", text_or_null(row["description"])},
                    {"amount", number_or_null(row["amount"])},
                    {"notes", text_or_null(row["notes"])},
                    {"collection", relation("collection_sync_id", "collection_id", "collections")},
                    {"related_bird", relation("related_bird_sync_id", "related_bird_id", "birds")}};
    }

    std::vector<Json> local_rows(Installation& p, const std::string& table) {
        std::vector<Json> rows;
        auto conn = p.db.connect();
        SQLite::Statement st(conn, "SELECT * FROM " + table);
        while (st.executeStep()) {
            Json r = Json::object();
            for (int i = 0; i < st.getColumnCount(); ++i) {
                const auto c = st.getColumn(i);
                // NULL columns are kept as explicit nulls, so the key exists for the const lookups
                // in fields() and is_dead().
                if (c.isNull()) r[c.getName()] = nullptr;
                else if (c.isInteger()) r[c.getName()] = c.getInt64();
                else if (c.isFloat()) r[c.getName()] = c.getDouble();
                else r[c.getName()] = c.getString();
            }
            rows.push_back(r);
        }
        return rows;
    }

    std::vector<Json> rows_of(int side, const std::string& table) {
        return side == WEB ? fake.rows(table) : local_rows(pc(side), table);
    }

    // A null or empty deleted_at both mean the record is live.
    static bool is_dead(const Json& row) {
        return row["deleted_at"].is_string() && !row["deleted_at"].get<std::string>().empty();
    }

    // Looks at what this side holds now, which may lag behind the others. Writes start from these
    // rows, and that is how two sides come to edit different versions of one record. Rows without
    // a sync id are skipped, as `truth` could not name them.
    std::vector<Json> pick_rows(int side, const std::string& table, bool dead) {
        std::vector<Json> out;
        for (auto& r : rows_of(side, table))
            if (is_dead(r) == dead && r["sync_id"].is_string()) out.push_back(r);
        return out;
    }

    // Reads the row back instead of trusting the values passed in, so the model holds what the
    // side really stored. It replaces the earlier entry without comparing stamps, so it must be
    // called right after the write. If the row is not found, nothing is recorded or counted.
    void record(int side, const std::string& table, const std::string& sync) {
        for (const auto& r : rows_of(side, table)) {
            if (r["sync_id"] != sync) continue;
            truth[sync] = {table, is_dead(r), fields(table, r, side == WEB, side == WEB ? nullptr : &pc(side))};
            ++out.writes;
            return;
        }
    }

    // ---- writes -----------------------------------------------------------

    // A bird in a pair is never deleted (the program refuses it), and two pairs never share
    // their birds (the import would take one for the other by that natural key).
    bool in_a_pair(const std::string& bird) {
        // Asks `truth`, not one side's database, so a pair made elsewhere and not yet imported
        // here counts too. Deleted pairs also keep their birds, since revive() may bring them
        // back.
        for (const auto& [sync, t] : truth)
            if (t.table == "pairs" && (t.fields["male"] == bird || t.fields["female"] == bird)) return true;
        return false;
    }

    // Two live birds of this side that no pair holds yet, as (male, female) rows.
    std::optional<std::pair<Json, Json>> free_couple(int side) {
        std::vector<Json> free;
        for (const auto& bird : pick_rows(side, "birds", false))
            if (!in_a_pair(bird["sync_id"])) free.push_back(bird);
        if (free.size() < 2) return std::nullopt;
        const int m = pick(free.size());
        // Draws two different birds without retrying: the second draw has one choice fewer and
        // steps over the first. With four birds and m = 1, a draw of 0, 1 or 2 gives bird 0, 2 or
        // 3.
        int f = pick(free.size() - 1);
        if (f >= m) ++f;
        return std::make_pair(free[m], free[f]);
    }

    // A value for a relation on this side: the local id, or the sync id on the web.
    Json ref(int side, const Json& row) { return side == WEB ? row["sync_id"] : row["id"]; }

    void create(int side, const std::string& table) {
        Json v = Json::object();
        if (table == "collections") {
            v["name"] = unique("Espécie");
        } else {
            const auto species = pick_rows(side, "collections", false);
            // Everything except a species belongs to one, so without a live species on this side
            // the step does nothing.
            if (species.empty()) return;
            const Json sp = ref(side, species[pick(species.size())]);
            if (table == "pairs") {
                const auto couple = free_couple(side);
                if (!couple) return;
                v[side == WEB ? "male_bird_sync_id" : "male_bird_id"] = ref(side, couple->first);
                v[side == WEB ? "female_bird_sync_id" : "female_bird_id"] = ref(side, couple->second);
                // One digit from 1 to 9 after the zero keeps the date well formed.
                v["start_date"] = "2026-01-0" + std::to_string(1 + pick(9));
                v["cage_no"] = chance(0.5) ? Json("C" + std::to_string(pick(9))) : Json(nullptr);
                v[side == WEB ? "collection_sync_id" : "collection_id"] = sp;
            } else if (table == "birds") {
                v["name"] = unique("Ave");
                v["ring_number"] = chance(0.5) ? Json(unique("PT")) : Json(nullptr);
                v["cage_no"] = chance(0.5) ? Json("G" + std::to_string(pick(9))) : Json(nullptr);
                v["sale_price"] = chance(0.5) ? Json(money()) : Json(nullptr);
                v["notes"] = chance(0.5) ? Json(unique("nota")) : Json(nullptr);
                v[side == WEB ? "collection_sync_id" : "collection_id"] = sp;
            } else {
                // Months 01 to 09 and days 10 to 18, so the date exists whatever the draws.
                v["expense_date"] = "2026-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(9));
                v["category"] = chance(0.5) ? "Ração" : "Saúde";
                v["description"] = chance(0.5) ? Json(unique("compra")) : Json(nullptr);
                v["amount"] = money();
                v[side == WEB ? "collection_sync_id" : "collection_id"] = sp;
                const auto birds = pick_rows(side, "birds", false);
                if (!birds.empty() && chance(0.5))
                    v[side == WEB ? "related_bird_sync_id" : "related_bird_id"] = ref(side, birds[pick(birds.size())]);
            }
        }
        // The sync id is chosen here so that record() can find the new row afterwards.
        const std::string sync = new_uuid_v4();
        v["sync_id"] = sync;
        v["user_id"] = session.user_id;
        if (side == WEB) {
            v["updated_at"] = cloud::cloud_now();
            v["created_at"] = cloud::cloud_now();
            fake.seed_row(table, v);
        } else {
            pc(side).insert(table, v);
        }
        record(side, table, sync);
    }

    void change(int side, const std::string& table) {
        const auto live = pick_rows(side, table, false);
        if (live.empty()) return;
        const Json row = live[pick(live.size())];
        Json v = Json::object();
        // A column is left alone 60% of the time, gets the new value 28% (0.4 × 0.7) and is
        // cleared 12% (0.4 × 0.3). The value is built before the draw, so unique() uses up a
        // serial even when the column is left alone.
        const auto maybe = [&](const char* col, Json value) {
            if (chance(0.4)) v[col] = chance(0.3) ? Json(nullptr) : value;
        };
        if (table == "collections") {
            v["name"] = unique("Espécie");
        } else if (table == "pairs") {
            maybe("end_date", "2026-06-0" + std::to_string(1 + pick(9)));
            maybe("cage_no", "C" + std::to_string(pick(9)));
            maybe("notes", unique("nota"));
            if (chance(0.3)) v["is_active"] = pick(2);
            if (chance(0.2)) {  // another male: a changed related bird
                // Takes the male from birds that no pair holds, which keeps the rule that pairs do
                // not share birds. The second bird of the couple is not used.
                if (const auto couple = free_couple(side)) {
                    if (side == WEB) {
                        v["male_bird_sync_id"] = couple->first["sync_id"];
                        v["male_bird_id"] = nullptr;
                    } else {
                        v["male_bird_id"] = couple->first["id"];
                    }
                }
            }
        } else if (table == "birds") {
            if (chance(0.5)) v["name"] = unique("Ave");
            maybe("ring_number", unique("PT"));
            maybe("cage_no", "G" + std::to_string(pick(9)));
            maybe("sale_price", money());
            maybe("notes", unique("nota"));
        } else {
            if (chance(0.5)) v["amount"] = money();
            maybe("description", unique("compra"));
            maybe("notes", unique("nota"));
            if (chance(0.3)) {
                const auto birds = pick_rows(side, "birds", false);
                const Json bird = birds.empty() || chance(0.3) ? Json(nullptr) : ref(side, birds[pick(birds.size())]);
                if (side == WEB) {
                    v["related_bird_sync_id"] = bird;
                    v["related_bird_id"] = nullptr;  // the web clears the column it shows, and the old local id with it
                } else {
                    v["related_bird_id"] = bird;
                }
            }
        }
        // The draw may hit the species the record already has; that still goes through as a write
        // with a new stamp.
        if (table != "collections" && chance(0.3)) {  // a move to another species
            const auto species = pick_rows(side, "collections", false);
            if (!species.empty()) v[side == WEB ? "collection_sync_id" : "collection_id"] = ref(side, species[pick(species.size())]);
        }
        // When every draw above left its column alone, a note keeps this a real write. A species
        // always gets a name above, so this reaches only tables that have notes.
        if (v.empty()) v["notes"] = unique("nota");
        apply(side, table, row, v);
    }

    // Updates one record and records the result. The row must come from the same side, because its
    // local id is used on an installation and its sync id on the web.
    void apply(int side, const std::string& table, const Json& row, Json v) {
        const std::string sync = row["sync_id"];
        if (side == WEB) {
            v["updated_at"] = cloud::cloud_now();
            fake.update_row(table, sync, v);
        } else {
            pc(side).update(table, row["id"].get<std::int64_t>(), v);
        }
        record(side, table, sync);
    }

    void remove(int side, const std::string& table) {
        if (table == "collections") return;  // species stay: deleting one is refused while it holds records
        const auto live = pick_rows(side, table, false);
        if (live.empty()) return;
        const Json row = live[pick(live.size())];
        // Checked against the model, so the bird is kept even when this side has not yet imported
        // the pair.
        if (table == "birds" && in_a_pair(row["sync_id"])) return;
        if (side == WEB) {
            apply(side, table, row, Json{{"deleted_at", cloud::cloud_now()}});
        } else {
            // record() marks the record deleted only if its row is still in the table with
            // deleted_at set.
            pc(side).remove(table, row["id"].get<std::int64_t>());
            record(side, table, row["sync_id"]);
        }
    }

    void revive(int side, const std::string& table) {
        if (table == "collections") return;
        const auto dead = pick_rows(side, table, true);
        if (dead.empty()) return;
        // A revival is an ordinary update that clears deleted_at, so it becomes the record's
        // newest write and the record is expected to be live again.
        apply(side, table, dead[pick(dead.size())], Json{{"deleted_at", nullptr}});
    }

    void random_write() {
        // Moves on by at least a second, so two random writes to one record do not share a stamp.
        // The default 40 rounds with at most four writes of 30 seconds use 4800 seconds, far less
        // than the three days the clock starts behind.
        frozen.advance(std::chrono::seconds(1 + pick(30)));
        const auto sides = writers();
        const int side = sides[pick(sides.size())];
        const std::string table = TABLES[pick(4)];
        // Of ten draws, three create, four change, two delete and one revives. A step that finds
        // no fitting row does nothing, so the count of writes can be lower than the count of
        // steps.
        const int what = pick(10);
        if (what < 3) create(side, table);
        else if (what < 7) change(side, table);
        else if (what < 9) remove(side, table);
        else revive(side, table);
    }

    void push(int side) {
        // Puts the sync in a later second than the write before it.
        frozen.advance(std::chrono::seconds(1));
        const auto r = cloud::sync_push(pc(side).db, session, pc(side).env);
        // Errors are summed and do not stop the run; run() fails it at the end if there are any.
        out.push_errors += r.errors;
        ++out.exports;
    }
    void pull(int side) {
        frozen.advance(std::chrono::seconds(1));
        const auto r = cloud::sync_pull(pc(side).db, session, pc(side).env);
        out.pull_errors += r.errors;
        ++out.imports;
    }

    void random_sync() {
        const auto sides = installations();
        const int side = sides[pick(sides.size())];
        // Import alone, export alone and both in turn are equally likely, so an installation often
        // exports without having seen newer changes.
        switch (pick(3)) {
        case 0: pull(side); break;
        case 1: push(side); break;
        default: pull(side); push(side); break;
        }
    }

    // ---- the check --------------------------------------------------------

    // A relation to a record that is not live reads as none.
    Json settle(Json f) {
        // Applied to both the held and the expected fields, so a side that clears the link to a
        // deleted bird and a side that keeps it compare equal. It reads the final state of
        // `truth`, so it belongs after the last write.
        for (const char* k : {"collection", "related_bird", "male", "female"}) {
            if (!f.contains(k) || f[k].is_null()) continue;
            const auto t = truth.find(f[k].get<std::string>());
            if (t == truth.end() || t->second.deleted) f[k] = nullptr;
        }
        return f;
    }

    bool check(int side) {
        const std::string name = side == WEB     ? "cloud"
                                 : side == 0     ? "installation A"
                                 : side == 1     ? "installation B"
                                                 : "installation C";
        std::map<std::string, Json> held;
        for (const char* table : TABLES)
            for (const auto& r : rows_of(side, table))
                if (!is_dead(r))
                    held[r["sync_id"]] = settle(fields(table, r, side == WEB, side == WEB ? nullptr : &pc(side)));
        std::ostringstream why;
        for (const auto& [sync, t] : truth) {
            const auto it = held.find(sync);
            // Dead rows were left out of `held`, so a deleted record passes whether the side keeps
            // a marked row or has none.
            if (t.deleted) {
                if (it != held.end()) why << name << " keeps deleted " << t.table << " " << sync << "\n";
                continue;
            }
            if (it == held.end()) {
                why << name << " lacks " << t.table << " " << sync << " " << t.fields.dump() << "\n";
                continue;
            }
            const Json want = settle(t.fields);
            // ordered_json compares objects in key order, so both sides of this test must come
            // from fields(), which lays out the keys of a table the same way each time.
            if (it->second != want)
                why << name << " " << t.table << " " << sync << ": holds " << it->second.dump() << ", newest write "
                    << want.dump() << "\n";
        }
        // Finds records that no write made, such as a copy stored under another sync id.
        for (const auto& [sync, f] : held)
            if (!truth.count(sync)) why << name << " holds unknown record " << sync << " " << f.dump() << "\n";
        if (why.str().empty()) return true;
        out.ok = false;
        // Appended, so the differences of several sides appear in one report.
        out.failure += why.str();
        return false;
    }

    // Many records changed at one second, as after a rebuild: the import's
    // pages cut through them.
    void seed_same_stamp_birds(int n) {
        const auto species = pick_rows(WEB, "collections", false);
        const std::string stamp = cloud::cloud_now();
        std::vector<std::string> syncs;
        for (int i = 0; i < n; ++i) {
            Json v{{"name", unique("Ave")}, {"sync_id", new_uuid_v4()}, {"user_id", session.user_id},
                   {"updated_at", stamp}, {"created_at", stamp}};
            if (!species.empty()) v["collection_sync_id"] = species[pick(species.size())]["sync_id"];
            fake.seed_row("birds", v);
            syncs.push_back(v["sync_id"]);
        }
        // Read once after all the birds are in; calling record() for each would read the whole
        // table n times.
        const auto rows = fake.rows("birds");
        for (const auto& sync : syncs)
            for (const auto& r : rows)
                if (r["sync_id"] == sync) {
                    truth[sync] = {"birds", false, fields("birds", r, true, nullptr)};
                    ++out.writes;
                }
    }

    // The third installation signs in, imports, and meets an edit made
    // elsewhere before its first export.
    void join_third() {
        // From here on `c` is set, so writers() and installations() include the third side.
        c = std::make_unique<Installation>(fake);
        pull(THIRD);
        frozen.advance(std::chrono::seconds(5));
        // These three edits happen at one moment of the clock but go to different tables, so no
        // record gets two writes with the same stamp.
        change(WEB, "birds");
        change(WEB, "collections");
        change(0, "expenses");
        push(0);
        // Exports without importing first: the third installation still holds the older versions
        // of what the others just changed, and its export must not put them back.
        push(THIRD);
    }

    SimulationOutcome run(const SimulationOptions& o) {
        fake.set_row_cap(o.row_cap);
        // Each installation's one-time preparation runs on an empty database.
        push(0);
        push(1);
        // A first species is needed, since create() does nothing for the other tables without one.
        // The export puts it on the web and the import below gives it to installation 1, so all
        // sides can write from the first round.
        create(0, "collections");
        push(0);
        if (o.same_stamp_birds > 0) seed_same_stamp_birds(o.same_stamp_birds);
        pull(1);
        for (int round = 0; round < o.rounds; ++round) {
            // Integer division: 40 rounds join at round 20, and a single round joins at round 0.
            if (o.third_joins && round == o.rounds / 2) join_third();
            const int writes = 1 + pick(4);
            for (int i = 0; i < writes; ++i) random_write();
            // From no sync to two a round, against one to four writes, so unsynced changes pile up
            // on several sides and conflict.
            const int syncs = pick(3);
            for (int i = 0; i < syncs; ++i) random_sync();
        }
        // One pass is not enough: side 0 imports before side 1 has exported, so it meets side 1's
        // last writes only in the next pass.
        for (int i = 0; i < 3; ++i)
            for (const int side : installations()) {
                pull(side);
                push(side);
            }
        // The result is ignored so that the remaining sides are still checked; a failure is kept
        // in `out`.
        for (const int side : writers()) check(side);
        // Reported errors fail the run even when all sides ended up equal.
        if (out.push_errors + out.pull_errors > 0) {
            out.ok = false;
            out.failure += "errors reported: push " + std::to_string(out.push_errors) + ", pull " +
                           std::to_string(out.pull_errors) + "\n";
        }
        // Counts deleted records too, as they stay in the map.
        out.records = static_cast<long long>(truth.size());
        // The seed comes first in the report so that the same run can be started again.
        if (!out.ok) out.failure = "seed " + std::to_string(seed) + ":\n" + out.failure;
        return out;
    }
};

}  // namespace

SimulationOutcome run_sync_simulation(std::uint64_t seed, int rounds) {
    SimulationOptions o;
    o.rounds = rounds;
    return run_sync_simulation(seed, o);
}

SimulationOutcome run_sync_simulation(std::uint64_t seed, const SimulationOptions& options) {
    Simulation sim(seed);
    return sim.run(options);
}

}  // namespace tavrelin::testing
