// The cloud engine over the loopback fake backend: the long sync simulation,
// a full import of 10,000 rows and an export of 10,000 changed rows, beside
// the fake's own bare request rate. Not part of the test run.
//
//   tavrelin_cloud_bench [--rounds N] [--seed S] [--rows N] [--skip-simulation] [--skip-speed]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "cloud/cloud_http.h"
#include "cloud/cloud_prepare.h"
#include "cloud/cloud_rest.h"
#include "cloud/cloud_sync_service.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/uuid.h"
#include "support/cloud_simulation.h"
#include "support/cloud_sync_support.h"

namespace {

using namespace tavrelin;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Reads the steady clock, not the program's clock, which speed() freezes, so the timings stay
// real.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The figure is the highest resident size the process has reached and never falls, so the
// difference between two calls shows only growth beyond the earlier peak. A simulation run first
// can raise that peak and hide memory the pull uses. Linux gives ru_maxrss in KiB.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Distinct client ports the fake saw since its journal was cleared: the connections opened.
std::size_t connections(const testing::FakeSupabase& fake) {
    std::set<int> ports;
    for (const auto& r : fake.journal()) ports.insert(r.remote_port);
    return ports.size();
}

// Prints the seed and rounds with the outcome, so the same run can be asked for again. The result
// feeds the exit status: 0 when it passed, 1 when not.
int simulation(std::uint64_t seed, int rounds) {
    const auto start = Clock::now();
    const testing::SimulationOutcome r = testing::run_sync_simulation(seed, rounds);
    std::printf("simulation: seed %llu, %d rounds, %s in %.1f s\n", static_cast<unsigned long long>(seed), rounds,
                r.ok ? "passed" : "FAILED", seconds_since(start));
    std::printf("  %lld writes over %lld records, %lld exports, %lld imports, errors push %lld pull %lld\n", r.writes,
                r.records, r.exports, r.imports, r.push_errors, r.pull_errors);
    if (!r.ok) std::printf("%s", r.failure.c_str());
    return r.ok ? 0 : 1;
}

// Seeds the fake backend with one species and its birds, then times bare requests, a pull into a
// new installation and pushes of the changed rows. All parts share the one fake, so the journal is
// cleared before the bare reads, the pull and the pushes to keep their counts apart. Returns 1
// when the pull or a push reports errors; a slow result does not fail the run.
int speed(int rows) {
    testing::FakeSupabase fake;
    const AuthSession session = fake.session_for(fake.add_user("bench@example.pt", "segredo123"));
    // Behind the real clock, as the simulation, so confirmed rows stay confirmed.
    testing::FrozenClock frozen("2026-01-01 12:00:00");

    const Json species = fake.seed_row("collections", {{"name", "Canários"}, {"user_id", session.user_id},
                                                      {"updated_at", "2026-01-01T10:00:00Z"}});
    for (int i = 0; i < rows; ++i)
        fake.seed_row("birds", {{"name", "Ave " + std::to_string(i)},
                                {"ring_number", "PT-" + std::to_string(i)},
                                {"user_id", session.user_id},
                                {"collection_sync_id", species["sync_id"]},
                                {"local_id", i + 1},
                                {"updated_at", "2026-01-01T10:00:00Z"}});

    // The fake's own rate: small reads on one kept-alive connection.
    testing::Installation probe{fake};
    const int bare = 2000;
    fake.clear_journal();
    auto start = Clock::now();
    for (int i = 0; i < bare; ++i)
        cloud::_request_as_user(probe.env, "GET", "collections", session, Json(),
                                cloud::eq_query({{"sync_id", species["sync_id"]}}, "limit=1"));
    // Kept for the push report, which prints it beside the export's own rate.
    const double bare_rate = bare / seconds_since(start);
    std::printf("fake backend: %d bare requests, %.0f requests/s, %zu connection(s)\n", bare, bare_rate,
                connections(fake));
    std::printf("  a PATCH by sync id with %d rows stored: ", rows);
    start = Clock::now();
    for (int i = 0; i < 500; ++i)
        cloud::_request_payload_resilient(probe.env, "PATCH", "collections", Json{{"name", "Canários"}}, session,
                                          cloud::query_by_sync_id(species["sync_id"]));
    std::printf("%.0f requests/s\n", 500 / seconds_since(start));

    // A full import into a fresh installation, whose one-time preparation ran before.
    testing::Installation pc{fake};
    // Both one-time steps run before the journal is cleared and the timer started, so their
    // requests and time stay out of the pull's figures.
    cloud::auto_prepare_legacy_db_for_cloud_once(pc.db, pc.env, session.user_id);
    cloud::_ensure_cloud_local_id_backfill_once(pc.db, pc.env, session.user_id);
    pc.env.timeout = std::chrono::milliseconds(5000);
    fake.clear_journal();
    const long rss_before = peak_rss_kb();
    start = Clock::now();
    const auto pulled = cloud::sync_pull(pc.db, session, pc.env);
    const double pull_s = seconds_since(start);
    std::printf("pull: %lld rows in %.2f s (%.0f rows/s), errors %lld, %zu connection(s); peak resident %ld KiB "
                "(%+ld KiB during the pull)\n",
                static_cast<long long>(pulled.pulled), pull_s, pulled.pulled / pull_s,
                static_cast<long long>(pulled.errors), connections(fake), peak_rss_kb(), peak_rss_kb() - rss_before);

    // Every bird changed, then exported (500 rows per table and export, as always).
    {
        auto conn = pc.db.connect();
        SQLite::Statement st(conn, "UPDATE birds SET notes = 'mudada', sync_status = 'pending', updated_at = ?");
        // Moving the frozen clock on gives the edited rows an updated_at one minute later than the
        // time in force during the pull.
        frozen.advance(std::chrono::seconds(60));
        st.bind(1, tavrelin::clock().now_local());
        st.exec();
    }
    fake.clear_journal();
    start = Clock::now();
    long long pushed = 0, errors = 0;
    int exports = 0;
    // With 10,000 rows, 20 full exports of 500 carry everything and the 21st pushes nothing and
    // ends the loop; the limit of 25 stops a push that never drains.
    for (; exports < rows / 500 + 5; ++exports) {
        const auto r = cloud::sync_push(pc.db, session, pc.env);
        pushed += r.pushed;
        errors += r.errors;
        // Leaving by break skips the increment, so the closing empty export is not counted in
        // exports, though its time and requests are in the totals.
        if (r.pushed == 0) break;
    }
    const double push_s = seconds_since(start);
    std::size_t requests = fake.journal().size();
    std::printf("push: %lld changed rows in %.2f s over %d exports (%.0f rows/s; fake bare rate %.0f/s), errors %lld, "
                "%zu requests, %zu connection(s) on one thread\n",
                pushed, push_s, exports, pushed / push_s, bare_rate, errors, requests, connections(fake));
    // Called after the connections have been counted and while the fake, a local of this function,
    // still exists.
    cloud::http_release_thread_connections();
    return pulled.errors == 0 && errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Without --seed, the starting value comes from the current time and so differs between runs.
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    int rounds = 1000, rows = 10000;
    bool run_simulation = true, run_speed = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The i + 1 < argc test sends a flag with no value after it to the usage message instead
        // of reading past the arguments.
        if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--rows" && i + 1 < argc) rows = std::atoi(argv[++i]);
        else if (a == "--skip-simulation") run_simulation = false;
        else if (a == "--skip-speed") run_speed = false;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seed S] [--rows N] [--skip-simulation] [--skip-speed]\n", argv[0]);
            return 2;
        }
    }
    int rc = 0;
    // The |= keeps a failure from either part, and a failed simulation does not stop the speed
    // run.
    if (run_simulation) rc |= simulation(seed, rounds);
    if (run_speed) rc |= speed(rows);
    return rc;
}
