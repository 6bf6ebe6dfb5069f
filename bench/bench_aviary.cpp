/*
 * Runs a chain of queries once, before any timing, to fix the inputs the benchmarks pass. The
 * biggest species is picked before the ring, mutation, bird, pair and treatment queries, because
 * they are bound to its id and the ring pick also uses its bird count. Ties are broken by id or
 * text, so the same file gives the same picks. The finished object is published through a global
 * pointer, which must be set before the first benchmark reads it.
 */
#include "bench_aviary.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "aviary_generator.h"
#include "core/sql.h"

namespace tavrelin::bench {

namespace {

// Not owned: the object passed to set_current must outlive every use of current().
const BenchAviary* g_current = nullptr;

// Steps the statement once; no row and a NULL first column both come back as nullopt.
std::optional<std::int64_t> first_int(SQLite::Statement& st) {
    if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
    return static_cast<std::int64_t>(st.getColumn(0).getInt64());
}

std::int64_t required(std::optional<std::int64_t> v, const char* what) {
    if (!v) throw std::runtime_error(std::string("the database holds no ") + what);
    return *v;
}

std::string lower_ascii(std::string s) {
    // The cast matters because tolower is undefined for most negative values, which bytes of
    // accented letters are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

BenchAviary::BenchAviary(const std::filesystem::path& db_path) : db_(db_path) {
    auto conn = db_.connect();
    {
        SQLite::Statement st(conn, "SELECT COUNT(*) FROM birds WHERE " + sql::live());
        total_birds = required(first_int(st), "birds");
    }
    {
        SQLite::Statement st(conn, "SELECT c.id, c.name, COUNT(*) FROM collections c JOIN birds b ON b.collection_id = c.id"
                                   " WHERE " + sql::live("c") + " AND " + sql::live("b") +
                                   " GROUP BY c.id ORDER BY 3 DESC, c.id LIMIT 1");
        if (!st.executeStep()) throw std::runtime_error("the database holds no species with birds");
        species_id = st.getColumn(0).getInt64();
        species_name = st.getColumn(1).getString();
        species_birds = st.getColumn(2).getInt64();
    }
    {
        // The offset aims a third of the way in: 900 live birds give 300. That count includes
        // birds that are not active or have no ring, so the offset can pass the end of this
        // narrower list.
        SQLite::Statement st(conn, "SELECT ring_number FROM birds WHERE collection_id = ? AND " + sql::live() +
                                       " AND status = 'Ativa' AND TRIM(COALESCE(ring_number, '')) <> ''"
                                       " ORDER BY id LIMIT 1 OFFSET ?");
        st.bind(1, static_cast<std::int64_t>(species_id));
        st.bind(2, static_cast<std::int64_t>(species_birds / 3));
        if (!st.executeStep()) {
            // With 9 live birds and 2 ringed active ones, offset 3 finds nothing and the search
            // restarts at 0; reset() keeps the species bound to the first parameter.
            st.reset();
            st.bind(2, static_cast<std::int64_t>(0));
            if (!st.executeStep()) throw std::runtime_error("the biggest species holds no ringed active bird");
        }
        const std::string ring = st.getColumn(0).getString();
        typed_ring = "  " + lower_ascii(ring) + " ";
        // min() keeps the start from wrapping below zero: a ring of 10 bytes is cut at 5, one of 4
        // is taken whole.
        ring_fragment = ring.substr(ring.size() - std::min<std::size_t>(5, ring.size()));
    }
    {
        SQLite::Statement st(conn, "SELECT mutation_visual FROM birds WHERE collection_id = ? AND " + sql::live() +
                                       " AND TRIM(COALESCE(mutation_visual, '')) <> ''"
                                       " GROUP BY mutation_visual ORDER BY COUNT(*) DESC, mutation_visual LIMIT 1");
        st.bind(1, static_cast<std::int64_t>(species_id));
        mutation_query = st.executeStep() ? st.getColumn(0).getString() : "a";
    }
    {
        // UNION ALL keeps a row for each child, which is what COUNT(*) ranks; UNION would merge a
        // parent's rows into one.
        SQLite::Statement st(conn, "SELECT x.parent FROM (SELECT father_bird_id AS parent FROM bird_parents"
                                   " UNION ALL SELECT mother_bird_id FROM bird_parents) x"
                                   " JOIN birds b ON b.id = x.parent AND b.collection_id = ?"
                                   " GROUP BY x.parent ORDER BY COUNT(*) DESC, x.parent LIMIT 1");
        st.bind(1, static_cast<std::int64_t>(species_id));
        parent_bird_id = first_int(st).value_or(0);
    }
    {
        // The numbered ?1 stands in both halves, so one bind serves both.
        SQLite::Statement st(conn, "SELECT x.bird FROM (SELECT male_bird_id AS bird FROM pairs WHERE collection_id = ?1"
                                   " AND " + sql::live() + " UNION ALL SELECT female_bird_id FROM pairs"
                                   " WHERE collection_id = ?1 AND " + sql::live() + ") x"
                                   " GROUP BY x.bird ORDER BY COUNT(*) DESC, x.bird LIMIT 1");
        st.bind(1, static_cast<std::int64_t>(species_id));
        breeder_bird_id = first_int(st).value_or(0);
    }
    {
        SQLite::Statement st(conn, "SELECT pair_id FROM clutches WHERE collection_id = ? AND " + sql::live() +
                                       " GROUP BY pair_id ORDER BY COUNT(*) DESC, pair_id DESC LIMIT 1");
        st.bind(1, static_cast<std::int64_t>(species_id));
        busy_pair_id = first_int(st).value_or(0);
    }
    {
        SQLite::Statement st(conn, "SELECT id FROM health_treatments WHERE collection_id = ? AND is_general = 1 AND " +
                                       sql::live() + " ORDER BY id LIMIT 1");
        st.bind(1, static_cast<std::int64_t>(species_id));
        // Left empty rather than 0, so the benchmark that needs it can skip itself with an error.
        general_treatment_id = first_int(st);
    }
    year = static_cast<int>(std::chrono::year_month_day{AviaryGenerator::today()}.year());
}

void BenchAviary::set_current(const BenchAviary* aviary) { g_current = aviary; }

const BenchAviary& BenchAviary::current() {
    if (g_current == nullptr) throw std::logic_error("no aviary opened for the benchmarks");
    return *g_current;
}

}  // namespace tavrelin::bench
