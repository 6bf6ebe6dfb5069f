// The start-up benchmark: from process start to the first painted page, and to the end of the
// start-up ZIP, over a generated aviary, each beside the bare cost of the work every start must
// do on that file (quick check, foreign-key check, safety copy, ZIP backup of the copy),
// measured in the same run.
//
//   tavrelin_startup_bench [--birds N] [--db PATH] [--seed S] [--runs R] [--keep]
//
// --birds  size of the aviary to generate (default 5000)
// --db     the database file: reused when it exists, generated there otherwise
// --seed   seed of the generator (default 20250615)
// --runs   how many starts and how many bare passes to time (default 5)
// --keep   keep the scratch folder (its path is printed)
//
// Each start is a new process (this program again, with --child) that runs the program's own
// start-up sequence in a fresh copy of the data folder, so the safety copy and the day's
// start-up backup are really made. The child answers on its standard output with the
// monotonic clock's readings, which the parent compares with the moment it spawned it.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "aviary_generator.h"
#include "core/clock.h"
#include "core/database.h"
#include "launcher/startup_sequence.h"
#include "launcher/tavrelin_application.h"
#include "services/backup_service.h"
#include "shared/ui/module_host.h"
#include "shell/main_window.h"
#include "update/update_checker.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace tavrelin;
using Steady = std::chrono::steady_clock;

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

double ms_between(std::int64_t from_ns, std::int64_t to_ns) { return static_cast<double>(to_ns - from_ns) / 1e6; }

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// ---- the child: one real start -----------------------------------------------------------

template <class Service>
void wait_for_background_zip(Service& service) {
    service.wait_for_background_backup();
}

// Notes the first paint of the page the module host shows.
class FirstPagePaint : public QObject {
public:
    explicit FirstPagePaint(const launcher::StartupSequence& startup) : startup_(startup) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (painted_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        const ui::MainWindow* window = startup_.window();
        QWidget* page = window && window->module_host() ? window->module_host()->current() : nullptr;
        auto* widget = static_cast<QWidget*>(watched);
        if (page && (widget == page || page->isAncestorOf(widget))) {
            painted_ = true;
            page_class_ = page->metaObject()->className();
        }
        return false;
    }

    bool painted() const { return painted_; }
    const std::string& page_class() const { return page_class_; }

private:
    const launcher::StartupSequence& startup_;
    bool painted_ = false;
    std::string page_class_;
};

int run_child(int argc, char** argv, const fs::path& base_dir) {
    const std::int64_t main_ns = now_ns();
    launcher::TavrelinApplication app(argc, argv);
    const std::int64_t app_ns = now_ns();
    // A measured start never asks the update host.
    update::mark_offered();

    std::vector<std::pair<std::string, double>> steps;
    std::optional<std::int64_t> paint_ns;
    // The start-up ZIP is written on a worker, possibly from inside the opening of the database:
    // its end is the last progress report of its writing, or the end of its step when it is
    // written there.
    std::optional<std::int64_t> zip_ns;
    std::optional<std::int64_t> daily_end_ns;
    std::mutex zip_mutex;
    launcher::StartupSequence startup{config::Paths{base_dir}};
    startup.set_zip_observer([&](const fs::path&, double done) {
        if (done < 1.0) return;
        std::lock_guard lock(zip_mutex);
        zip_ns = now_ns();
    });
    FirstPagePaint watcher(startup);
    app.installEventFilter(&watcher);
    // In place of the event loop: events until the shown page has been painted once.
    startup.replace_step(launcher::StartupSequence::EVENT_LOOP, [&] {
        const auto deadline = Steady::now() + std::chrono::seconds(60);
        while (!watcher.painted() && Steady::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (watcher.painted()) paint_ns = now_ns();
    });
    startup.set_step_observer([&](const std::string& name, Steady::duration took) {
        steps.emplace_back(name, std::chrono::duration<double, std::milli>(took).count());
        if (name == launcher::StartupSequence::DAILY_BACKUP) daily_end_ns = now_ns();
    });
    const int code = startup.run();
    app.removeEventFilter(&watcher);
    if (startup.context()) wait_for_background_zip(*startup.context()->backup_service);
    {
        std::lock_guard lock(zip_mutex);
        if (daily_end_ns && !zip_ns) zip_ns = daily_end_ns;
    }

    std::cout << "main " << main_ns << '\n' << "app " << app_ns << '\n';
    for (const auto& [name, ms] : steps) std::cout << "step " << name << ' ' << fmt::format("{:.3f}", ms) << '\n';
    if (paint_ns) std::cout << "paint " << *paint_ns << '\n' << "page " << watcher.page_class() << '\n';
    if (zip_ns) std::cout << "zip " << *zip_ns << '\n';
    std::cout << "exit " << code << '\n';
    std::cout.flush();
    return paint_ns ? 0 : 1;
}

// ---- the parent ------------------------------------------------------------------------------

struct Options {
    bench::AviaryOptions aviary;
    std::optional<fs::path> db_path;
    int runs = 5;
    bool keep = false;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "tavrelin_startup_bench: " << message << "\n"
              << "usage: tavrelin_startup_bench [--birds N] [--db PATH] [--seed S] [--runs R] [--keep]\n";
    std::exit(2);
}

std::int64_t parse_count(const std::string& flag, const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 1) usage_error(flag + " needs a whole number above 0, not '" + text + "'");
    return value;
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value_of = [&](std::string_view flag) -> std::optional<std::string> {
            const std::string eq = std::string(flag) + "=";
            if (arg == flag) {
                if (i + 1 >= argc) usage_error(std::string(flag) + " needs a value");
                return std::string(argv[++i]);
            }
            if (arg.rfind(eq, 0) == 0) return arg.substr(eq.size());
            return std::nullopt;
        };
        if (auto b = value_of("--birds")) o.aviary.birds = parse_count("--birds", *b);
        else if (auto d = value_of("--db")) o.db_path = fs::path(*d);
        else if (auto s = value_of("--seed")) o.aviary.seed = static_cast<std::uint64_t>(parse_count("--seed", *s));
        else if (auto r = value_of("--runs")) o.runs = static_cast<int>(parse_count("--runs", *r));
        else if (arg == "--keep") o.keep = true;
        else usage_error("unknown argument '" + arg + "'");
    }
    return o;
}

class Sqlite {
public:
    explicit Sqlite(const fs::path& path, int flags = SQLITE_OPEN_READWRITE) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail("open " + path.string());
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // Steps through every row; returns the first row's first value.
    std::string all_rows(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail(sql);
        std::string first;
        bool got = false;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!got && sqlite3_column_type(st, 0) != SQLITE_NULL)
                first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            got = true;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) fail(sql);
        return first;
    }

    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

struct BareTimes {
    double quick_check = 0, foreign_keys = 0, safety_copy = 0, zip = 0;
    double total() const { return quick_check + foreign_keys + safety_copy + zip; }
};

// The mandated work and nothing else, on db: its checks, an online copy beside it, and a ZIP of
// that copy with one deflated member.
BareTimes bare_cost(const fs::path& db, const fs::path& out_dir) {
    BareTimes t;
    auto t0 = Steady::now();
    auto lap = [&t0] {
        const auto t1 = Steady::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        t0 = t1;
        return ms;
    };
    {
        Sqlite conn(db);
        if (conn.all_rows("PRAGMA quick_check") != "ok") throw std::runtime_error("quick_check failed");
        t.quick_check = lap();
        if (!conn.all_rows("PRAGMA foreign_key_check").empty()) throw std::runtime_error("foreign_key_check failed");
        t.foreign_keys = lap();
    }
    const fs::path copy = out_dir / "safety_copy.db";
    {
        Sqlite source(db);
        Sqlite dest(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup = sqlite3_backup_init(dest.handle(), "main", source.handle(), "main");
        if (!backup) dest.fail("backup");
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) dest.fail("backup step");
    }
    t.safety_copy = lap();
    {
        const fs::path zip_path = out_dir / "backup.zip";
        int code = 0;
        zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!archive) throw std::runtime_error("zip_open failed");
        zip_source_t* source = zip_source_file(archive, copy.c_str(), 0, 0);
        const zip_int64_t index = source ? zip_file_add(archive, "app.db", source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0 ||
            zip_close(archive) != 0) {
            if (source && index < 0) zip_source_free(source);
            const std::string why = zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error("zip: " + why);
        }
    }
    t.zip = lap();
    return t;
}

struct StartTimes {
    double total = 0;          // spawn to the first painted page
    double zip = 0;            // spawn to the end of the start-up ZIP
    double to_main = 0;        // spawn to main()
    double application = 0;    // the QApplication
    std::vector<std::pair<std::string, double>> steps;
    std::string page;  // the class of the page painted first
    double peak_rss_mb = 0;  // the child's peak resident size (the ZIP's end included)
};

fs::path self_executable() { return fs::read_symlink("/proc/self/exe"); }

StartTimes spawn_start(const fs::path& base_dir) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string console = (base_dir / "console.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const std::string exe = self_executable().string();
    const std::string base = base_dir.string();
    std::vector<char*> args{const_cast<char*>(exe.c_str()), const_cast<char*>("--child"),
                            const_cast<char*>(base.c_str()), nullptr};
    pid_t pid = 0;
    const std::int64_t spawned_ns = now_ns();
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("posix_spawn failed");
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);

    StartTimes t;
    std::optional<std::int64_t> main_ns, app_ns, paint_ns, zip_ns;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "step") {
            std::string name;
            double ms = 0;
            in >> name >> ms;
            t.steps.emplace_back(name, ms);
        } else if (kind == "page") {
            in >> t.page;
        } else {
            std::int64_t v = 0;
            in >> v;
            if (kind == "main") main_ns = v;
            if (kind == "app") app_ns = v;
            if (kind == "paint") paint_ns = v;
            if (kind == "zip") zip_ns = v;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !main_ns || !app_ns || !paint_ns || !zip_ns)
        throw std::runtime_error("the start in " + base + " did not paint a page and write its ZIP (see " +
                                 console + ")");
    t.total = ms_between(spawned_ns, *paint_ns);
    t.zip = ms_between(spawned_ns, *zip_ns);
    t.to_main = ms_between(spawned_ns, *main_ns);
    t.application = ms_between(*main_ns, *app_ns);
    t.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
    return t;
}

// A data folder as the program expects it, holding only a copy of the database.
fs::path fresh_data_folder(const fs::path& scratch, const std::string& name, const fs::path& db) {
    const config::Paths paths{scratch / name};
    fs::remove_all(paths.base_dir);
    fs::create_directories(paths.data_dir());
    // As at a real start, the file was last written at a close, an hour ago (the parent has
    // just opened the source, and a file written a moment ago is checked twice).
    fs::copy_file(db, paths.db_path());
    fs::last_write_time(paths.db_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    return paths.base_dir;
}

int run_parent(const Options& options) {
    const fs::path scratch = fs::temp_directory_path() / fmt::format("tavrelin-startup-bench-{}", ::getpid());
    fs::create_directories(scratch);
    fs::path db = options.db_path ? *options.db_path : scratch / "aviary.sqlite3";
    if (fs::exists(db)) {
        std::cerr << "Reusing " << db.string() << "\n";
    } else {
        if (db.has_parent_path()) fs::create_directories(db.parent_path());
        bench::AviaryGenerator::freeze_clock();
        bench::AviaryGenerator::generate_file(db, options.aviary);
    }
    // Opened once as at start-up, so the timed starts find a file already upgraded, and with
    // its journal folded in, so a byte copy is the whole database.
    DatabaseManager(db).initialize();
    {
        Sqlite conn(db);
        conn.all_rows("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::int64_t birds = 0;
    {
        Sqlite conn(db);
        birds = std::stoll(conn.all_rows("SELECT COUNT(*) FROM birds"));
    }
    std::cerr << fmt::format("{}: {} birds, {:.1f} MB\n", db.string(), birds,
                             static_cast<double>(fs::file_size(db)) / 1e6);

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<double> starts, zips, bares;
    std::vector<StartTimes> start_runs;
    std::vector<BareTimes> bare_runs;
    // One untimed start first: it loads the program, Qt and the fonts into the page cache.
    spawn_start(fresh_data_folder(scratch, "warm-up", db));
    for (int i = 0; i < options.runs; ++i) {
        const fs::path bare_dir = fresh_data_folder(scratch, fmt::format("bare-{}", i), db);
        const BareTimes b = bare_cost(config::Paths{bare_dir}.db_path(), config::Paths{bare_dir}.data_dir());
        bare_runs.push_back(b);
        bares.push_back(b.total());

        const StartTimes s = spawn_start(fresh_data_folder(scratch, fmt::format("start-{}", i), db));
        start_runs.push_back(s);
        starts.push_back(s.total);
        zips.push_back(s.zip);
        std::cerr << fmt::format("run {}: first paint {:.1f} ms, ZIP done {:.1f} ms, bare {:.1f} ms, peak RSS {:.1f} MB\n",
                                 i + 1, s.total, s.zip, b.total(), s.peak_rss_mb);
    }

    auto median_of = [](const auto& runs, auto pick) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(pick(r));
        return median(v);
    };
    std::cout << fmt::format("Aviary: {} birds, {:.1f} MB; {} runs (medians, ms)\n\n", birds,
                             static_cast<double>(fs::file_size(db)) / 1e6, options.runs);
    std::cout << "Start, spawn to the first painted page (" << start_runs.front().page << "):\n";
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "to main()", median_of(start_runs, [](auto& r) { return r.to_main; }));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "QApplication",
                             median_of(start_runs, [](auto& r) { return r.application; }));
    for (std::size_t k = 0; k < start_runs.front().steps.size(); ++k) {
        const std::string& name = start_runs.front().steps[k].first;
        // By name: a best-effort step that failed reports no time.
        std::cout << fmt::format("  {:<22}{:>9.1f}\n", name, median_of(start_runs, [&](auto& r) {
                                     for (const auto& [n, ms] : r.steps)
                                         if (n == name) return ms;
                                     return 0.0;
                                 }));
    }
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "first paint", median(starts));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "start-up ZIP done", median(zips));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n\n", "peak RSS (MB)",
                             median_of(start_runs, [](auto& r) { return r.peak_rss_mb; }));
    std::cout << "Bare mandated work on the same file:\n";
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "quick_check",
                             median_of(bare_runs, [](auto& r) { return r.quick_check; }));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "foreign_key_check",
                             median_of(bare_runs, [](auto& r) { return r.foreign_keys; }));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "safety copy",
                             median_of(bare_runs, [](auto& r) { return r.safety_copy; }));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n", "ZIP of the copy", median_of(bare_runs, [](auto& r) { return r.zip; }));
    std::cout << fmt::format("  {:<22}{:>9.1f}\n\n", "total", median(bares));
    // Each run's start against the bare pass beside it, then the median of those ratios.
    std::vector<double> paint_ratios, zip_ratios;
    for (std::size_t k = 0; k < bares.size(); ++k) {
        paint_ratios.push_back(starts[k] / bares[k]);
        zip_ratios.push_back(zips[k] / bares[k]);
    }
    std::cout << fmt::format("Ratio first paint / bare: {:.2f} (median of the runs' ratios {:.2f})\n",
                             median(starts) / median(bares), median(paint_ratios));
    std::cout << fmt::format("Ratio ZIP done / bare:    {:.2f} (median of the runs' ratios {:.2f})\n",
                             median(zips) / median(bares), median(zip_ratios));

    if (options.keep) {
        std::cerr << "Kept " << scratch.string() << "\n";
    } else {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string_view(argv[1]) == "--child") return run_child(argc, argv, argv[2]);
        return run_parent(parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "tavrelin_startup_bench: " << e.what() << "\n";
        return 1;
    }
}
