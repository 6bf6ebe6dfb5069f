// The list reads of the birds and clutches pages over 100,000 rows each, beside a bare read of
// the same statement (sqlite3_step, each column read) on a connection opened the same way, in the
// same run.
// The rows come from a species of their own, written by SQL into a file of its own (the
// generated aviary's biggest species is smaller): 100,000 active and 100,000 sold birds,
// 10,000 pairs and 100,000 clutches with their eight egg rows.
//
//   tavrelin_bench --benchmark_filter='^list_' --benchmark_repetitions=5
//                  --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench_timing.h"
#include "core/database.h"
#include "core/sql.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"

namespace tavrelin::bench {

namespace {

namespace fs = std::filesystem;

constexpr int ROWS = 100000;

class ListSpecies {
public:
    ListSpecies() : dir_(fs::temp_directory_path() / fmt::format("tavrelin-list-bench-{}", ::getpid())) {
        fs::create_directories(dir_);
        db_ = std::make_unique<DatabaseManager>(dir_ / "lists.sqlite3");
        db_->initialize();
        db_->transaction([](sql::Connection& conn) {
            conn.exec("INSERT INTO collections (name) VALUES ('Listas')");
            conn.exec(fmt::format(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})"
                " INSERT INTO birds (collection_id, name, ring_number, species, mutation_visual, mutation_genetic,"
                " sex, birth_date, status, origin, purchase_price, purchase_date, notes, cage_no, cites_name,"
                " averbamento_ano, created_at, updated_at, uuid, sync_id, sync_status)"
                " SELECT 1, 'Ave ' || i, printf('LST %07d', i), 'Canário', 'Verde', 'portador de canela',"
                " CASE i % 3 WHEN 0 THEN 'M' WHEN 1 THEN 'F' ELSE 'U' END,"
                " date('2020-01-01', '+' || (i % 1500) || ' days'),"
                " CASE WHEN i % 2 = 0 THEN 'Vendida' ELSE 'active' END, 'Criação própria',"
                " CASE WHEN i % 5 = 0 THEN 25.5 END, CASE WHEN i % 5 = 0 THEN '2024-03-01' END,"
                " '', 'G' || (i % 40), 'Serinus canaria', '', '2025-06-15 12:00:00', '2025-06-15T12:00:00',"
                " lower(hex(randomblob(16))), lower(hex(randomblob(16))), 'pending' FROM n",
                2 * ROWS));
            conn.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
                " INSERT INTO pairs (collection_id, male_bird_id, female_bird_id, start_date, is_active, cage_no,"
                " updated_at, sync_id) SELECT 1, 6 * i - 5, 6 * i - 3, '2025-01-10', 1, 'G' || (i % 40),"
                " '2025-06-15T12:00:00', lower(hex(randomblob(16))) FROM n");
            conn.exec(fmt::format(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})"
                " INSERT INTO clutches (collection_id, pair_id, reg_number, viveiro_no, ninhada_no, lay_date,"
                " incubation_days, is_closed, notes, updated_at, sync_id)"
                " SELECT 1, 1 + i % 10000, 'R' || i, 'V' || (i % 40), (i % 3) + 1,"
                " date('2019-01-01', '+' || (i % 2300) || ' days'), 18, 1, '', '2025-06-15T12:00:00',"
                " lower(hex(randomblob(16))) FROM n",
                ROWS));
            conn.exec(
                "INSERT INTO clutch_eggs (clutch_id, egg_no, lay_date, expected_hatch_date, hatch_date, sex,"
                " egg_status, bird_status, updated_at, sync_id, sync_status)"
                " SELECT c.id, e.n, c.lay_date, date(c.lay_date, '+18 days'),"
                " CASE WHEN e.n <= 3 THEN date(c.lay_date, '+18 days') END, 'U',"
                " CASE WHEN e.n <= 5 THEN 'fertil' END, CASE WHEN e.n <= 3 THEN 'Nasceu' END,"
                " '2025-06-15T12:00:00', lower(hex(randomblob(16))), 'pending'"
                " FROM clutches c, (WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 8)"
                " SELECT n FROM k) e");
        });
        // Statistics, as the program's optimise after a while of use leaves them.
        db_->connect().exec("ANALYZE");
    }
    ~ListSpecies() {
        db_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    ListSpecies(const ListSpecies&) = delete;
    ListSpecies& operator=(const ListSpecies&) = delete;

    const DatabaseManager& db() const { return *db_; }

private:
    fs::path dir_;
    std::unique_ptr<DatabaseManager> db_;
};

const ListSpecies& lists() {
    static const ListSpecies species;
    return species;
}

// The repositories' statements, as they run them.
std::string bird_stock_statement() {
    std::string columns;
    for (const char* c : {"id", "uuid", "collection_id", "name", "ring_number", "species", "mutation_visual",
                          "mutation_genetic", "sex", "birth_date", "status", "origin", "purchase_price",
                          "purchase_date", "sale_price", "sale_date", "notes", "cage_no", "cites_name",
                          "averbamento_ano", "photo_original", "photo_thumb", "created_at", "updated_at",
                          "sync_id", "user_id", "deleted_at", "last_synced_at", "sync_status"})
        columns += std::string(columns.empty() ? "" : ", ") + "b." + c + " AS " + c;
    return "SELECT " + columns + " FROM birds b WHERE b.collection_id = ?1 AND " + sql::live("b") +
           " ORDER BY b.id DESC";
}

const std::string CLUTCH_FROM =
    "FROM clutches c JOIN pairs p ON p.id = c.pair_id JOIN birds m ON m.id = p.male_bird_id "
    "JOIN birds f ON f.id = p.female_bird_id ";

// The clutch search's one statement: each clutch's columns (the first 25) with each of its eggs.
std::string clutch_statement() {
    return "SELECT c.id AS id, c.collection_id AS collection_id, c.pair_id AS pair_id, c.reg_number AS reg_number, "
           "c.viveiro_no AS viveiro_no, c.ninhada_no AS ninhada_no, c.lay_date AS lay_date, "
           "c.incubation_days AS incubation_days, c.is_closed AS is_closed, c.notes AS notes, "
           "c.created_at AS created_at, c.updated_at AS updated_at, c.sync_id AS sync_id, c.user_id AS user_id, "
           "c.deleted_at AS deleted_at, c.last_synced_at AS last_synced_at, c.sync_status AS sync_status, "
           "m.name AS male_name, m.ring_number AS male_ring, m.species AS male_species, "
           "m.mutation_visual AS male_mutation, f.name AS female_name, f.ring_number AS female_ring, "
           "f.species AS female_species, f.mutation_visual AS female_mutation , e.id, e.clutch_id, e.egg_no, "
           "e.lay_date, e.incubation_start, e.expected_hatch_date, e.hatch_date, e.ring_number, e.sex, "
           "e.egg_status, e.bird_status, e.notes, e.created_at, e.updated_at, e.sync_id, e.user_id, e.deleted_at, "
           "e.last_synced_at, e.sync_status " +
           CLUTCH_FROM + "LEFT JOIN clutch_eggs e ON e.clutch_id = c.id AND " + sql::live("e") + " WHERE " +
           sql::live("c") + " AND c.collection_id = ?1 ORDER BY c.id DESC, e.egg_no";
}

// Steps through every row of the statement and reads each of its columns as the list does (a
// whole number or a text's bytes), keeping nothing; returns the row count. With `per_row`, the
// columns before it are read only when the first one changes (a clutch's, once for its eggs).
std::size_t bare_steps(sqlite3* db, const std::string& text, int per_row = 0) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_int64(st, 1, 1);
    std::size_t rows = 0;
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(st);
    int rc = SQLITE_ROW;
    sqlite3_int64 group = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        int first = 0;
        if (per_row > 0) {
            const sqlite3_int64 id = sqlite3_column_int64(st, 0);
            if (rows > 1 && id == group) first = per_row;
            group = id;
        }
        for (int i = first; i < columns; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL: break;
            case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(st, i) & 1); break;
            default:
                bytes += sqlite3_column_text(st, i) != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(st, i)) : 0;
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    return rows;
}

// Times bare steps over the statements, in order on one connection opened as the reads open
// theirs, inside one read transaction when there are several (as the clutch searches run them).
// Reports the first statement's rows.
void time_bare(benchmark::State& state, const std::vector<std::string>& statements, int per_row = 0) {
    const DatabaseManager& db = lists().db();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto conn = db.connect();
        if (statements.size() > 1) conn.exec("BEGIN");
        for (std::size_t i = 0; i < statements.size(); ++i) {
            const std::size_t n = bare_steps(conn.getHandle(), statements[i], per_row);
            if (i == 0) rows = n;
        }
        if (statements.size() > 1) conn.exec("COMMIT");
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void list_birds(benchmark::State& state, bool archived) {
    const BirdRepository repo(lists().db());
    time_list(state, [&] { return archived ? repo.search_archived(1) : repo.search_active(1); });
}
BENCHMARK_CAPTURE(list_birds, active, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_birds, archived, true)->Unit(benchmark::kMillisecond);

// The statement behind both bird lists; the archive test is made on the rows it returns.
void list_birds_bare(benchmark::State& state) { time_bare(state, {bird_stock_statement()}); }
BENCHMARK(list_birds_bare)->Unit(benchmark::kMillisecond);

// The birds page's lighter lists: only the columns its tables show.
void list_bird_rows(benchmark::State& state, bool archived) {
    const BirdRepository repo(lists().db());
    time_list(state, [&] { return archived ? repo.search_archived_rows(1) : repo.search_active_rows(1); });
}
BENCHMARK_CAPTURE(list_bird_rows, active, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_bird_rows, archived, true)->Unit(benchmark::kMillisecond);

std::string bird_rows_statement() {
    return "SELECT b.status, b.id, b.name, b.ring_number, b.species, b.mutation_visual, b.sex, b.birth_date,"
           " b.cage_no, b.origin, b.purchase_price, b.sale_price FROM birds b WHERE b.collection_id = ?1"
           " AND " + sql::live("b") + " ORDER BY b.id DESC";
}

void list_bird_rows_bare(benchmark::State& state) { time_bare(state, {bird_rows_statement()}); }
BENCHMARK(list_bird_rows_bare)->Unit(benchmark::kMillisecond);

// A bird list read and a bare step of its statement in turn in every iteration, so both see the
// same load of the shared machine: the iteration's time is the list's (its rows freed included),
// `bare_ms` the bare step's mean and `vs_bare` the ratio of the two sums.
template <class Read>
void time_bird_list_beside_bare(benchmark::State& state, Read read, const std::string& statement) {
    using Clock = std::chrono::steady_clock;
    const DatabaseManager& db = lists().db();
    std::size_t rows = 0;
    double list_s = 0, bare_s = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            auto conn = db.connect();
            bare_steps(conn.getHandle(), statement);
        }
        const auto between = Clock::now();
        {
            auto result = read();
            rows = result.size();
            benchmark::DoNotOptimize(result);
        }
        const auto end = Clock::now();
        const double list = std::chrono::duration<double>(end - between).count();
        list_s += list;
        bare_s += std::chrono::duration<double>(between - start).count();
        state.SetIterationTime(list);
    }
    state.counters["rows"] = static_cast<double>(rows);
    if (state.iterations() > 0) state.counters["bare_ms"] = 1e3 * bare_s / static_cast<double>(state.iterations());
    if (bare_s > 0) state.counters["vs_bare"] = list_s / bare_s;
}

void list_birds_beside_bare(benchmark::State& state, bool archived) {
    const BirdRepository repo(lists().db());
    time_bird_list_beside_bare(
        state, [&] { return archived ? repo.search_archived(1) : repo.search_active(1); }, bird_stock_statement());
}
BENCHMARK_CAPTURE(list_birds_beside_bare, active, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_birds_beside_bare, archived, true)->UseManualTime()->Unit(benchmark::kMillisecond);

void list_bird_rows_beside_bare(benchmark::State& state, bool archived) {
    const BirdRepository repo(lists().db());
    time_bird_list_beside_bare(
        state, [&] { return archived ? repo.search_archived_rows(1) : repo.search_active_rows(1); },
        bird_rows_statement());
}
BENCHMARK_CAPTURE(list_bird_rows_beside_bare, active, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_bird_rows_beside_bare, archived, true)->UseManualTime()->Unit(benchmark::kMillisecond);

void list_clutches(benchmark::State& state) {
    const ClutchRepository repo(lists().db());
    time_list(state, [&] { return repo.search(1); });
}
BENCHMARK(list_clutches)->Unit(benchmark::kMillisecond);

// The clutches page's lighter list: only what its tables and list metrics read.
void list_clutch_rows(benchmark::State& state) {
    const ClutchRepository repo(lists().db());
    time_list(state, [&] { return repo.search_list(1); });
}
BENCHMARK(list_clutch_rows)->Unit(benchmark::kMillisecond);

// Its one statement, each clutch's columns read once for its eggs as the list reads them.
void list_clutch_rows_bare(benchmark::State& state) {
    time_bare(state,
              {"SELECT c.id, c.collection_id, c.pair_id, c.reg_number, c.viveiro_no, c.ninhada_no, c.lay_date,"
               " c.incubation_days, c.is_closed, m.name, m.ring_number, f.name, f.ring_number, e.id, e.egg_no,"
               " e.lay_date, e.incubation_start, e.expected_hatch_date, e.hatch_date, e.ring_number, e.egg_status,"
               " e.bird_status " +
               CLUTCH_FROM + "LEFT JOIN clutch_eggs e ON e.clutch_id = c.id AND " + sql::live("e") + " WHERE " +
               sql::live("c") + " AND c.collection_id = ?1 ORDER BY c.id DESC, e.egg_no"},
              13);
}
BENCHMARK(list_clutch_rows_bare)->Unit(benchmark::kMillisecond);

// The clutch search's statement, each clutch's columns read once for its eggs as it reads them.
void list_clutches_bare(benchmark::State& state) { time_bare(state, {clutch_statement()}, 25); }
BENCHMARK(list_clutches_bare)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tavrelin::bench
