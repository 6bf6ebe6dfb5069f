/*
 * Writes log files in temporary directories and reads them back as text, first through the logging
 * service and then through the backup service that lists them and returns their last lines. In the
 * first two tests setup_logging opens the files, loggers fetched by name write to them, and flush
 * must come before the files are read. The last test leaves logging unopened and writes its own
 * files with fixed modification times, so their order and content are known exactly.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "services/backup_service.h"
#include "services/logging_service.h"
#include "support/safety_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

// getline drops the newline, and a final newline adds no empty entry, so the size of the result is
// the number of log lines.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LoggingTest : public ::testing::Test {
protected:
    // Must stay above logs: members are initialised in declaration order, and the initialiser of
    // logs calls dir.paths().
    TempDir dir;
    fs::path logs = dir.paths().log_dir();
    // Logging is reached through free functions, so what one test opens would outlast it. TearDown
    // runs before the members are destroyed, which closes the logs while the temporary directory
    // still exists.
    void TearDown() override { logging::close_logs(); }
};

}  // namespace

TEST_F(LoggingTest, EachLogGetsItsLevelsInTheLineFormat) {
    const fs::path main_log = logging::setup_logging(logs, false);
    EXPECT_EQ(main_log, logs / "tavrelin.log");
    logging::get("services.one")->debug("não aparece");
    logging::get("services.one")->info("olá é informação");
    logging::get("modules.two")->warn("aviso");
    logging::get("modules.two")->error("erro grave");
    logging::platform_message(logging::PlatformMessage::warning, "QWidget: aviso da plataforma");
    logging::get("services.one")->critical("fatal");
    logging::flush();

    // Six lines: the one setup_logging writes itself, then five from the calls above, since the
    // debug message is dropped. ASSERT stops the test here before main_lines[5] could be read out
    // of range.
    const auto main_lines = lines_of(main_log);
    ASSERT_EQ(main_lines.size(), 6u);
    // regex_match needs the whole line to fit. Logger names may hold lower-case letters,
    // underscores and dots, so a name with a digit or a capital in these tests would fail here.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| [A-Z]+ \| [a-z_.]+ \| .+)");
    for (const auto& l : main_lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_NE(main_lines[0].find(" | INFO | services.logging_service | Logging iniciado em " + main_log.string()),
              std::string::npos);
    EXPECT_NE(main_lines[1].find(" | INFO | services.one | olá é informação"), std::string::npos);
    EXPECT_NE(main_lines[2].find(" | WARNING | modules.two | aviso"), std::string::npos);
    EXPECT_NE(main_lines[3].find(" | ERROR | modules.two | erro grave"), std::string::npos);
    EXPECT_NE(main_lines[4].find(" | WARNING | platform | QWidget: aviso da plataforma"), std::string::npos);
    EXPECT_NE(main_lines[5].find(" | CRITICAL | services.one | fatal"), std::string::npos);

    const auto error_lines = lines_of(logs / "tavrelin_errors.log");
    ASSERT_EQ(error_lines.size(), 2u);
    EXPECT_NE(error_lines[0].find(" | ERROR | modules.two | erro grave"), std::string::npos);
    EXPECT_NE(error_lines[1].find(" | CRITICAL | services.one | fatal"), std::string::npos);
}

TEST_F(LoggingTest, AFullLogMovesToNumberedCopiesAndTheOldestIsDropped) {
    logging::LogLimits limits;
    // A line here takes about 67 bytes, so sixty need some 4000, while the live file and two
    // copies hold at most 1200. Copies must therefore be dropped along the way.
    limits.main_bytes = 400;
    limits.main_copies = 2;
    logging::setup_logging(logs, false, limits);
    auto log = logging::get("services.rotation");
    // The padding to three digits lets the checks below read the number from the last three
    // characters of a line.
    for (int i = 0; i < 60; ++i) log->info("linha número {:03}", i);
    logging::flush();

    for (const char* name : {"tavrelin.log", "tavrelin.log.1", "tavrelin.log.2"}) {
        ASSERT_TRUE(fs::exists(logs / name)) << name;
        EXPECT_LE(fs::file_size(logs / name), 400u) << name;
    }
    EXPECT_FALSE(fs::exists(logs / "tavrelin.log.3"));
    // The newest lines are in the live file, the ones before them in copy 1.
    EXPECT_NE(lines_of(logs / "tavrelin.log").back().find("linha número 059"), std::string::npos);
    const auto newest_copy = lines_of(logs / "tavrelin.log.1");
    const auto live = lines_of(logs / "tavrelin.log");
    const int last_in_copy = std::stoi(newest_copy.back().substr(newest_copy.back().size() - 3));
    const int first_live = std::stoi(live.front().substr(live.front().size() - 3));
    // Consecutive numbers show that no line was lost or written twice when the file was moved.
    EXPECT_EQ(last_in_copy + 1, first_live);
}

TEST_F(LoggingTest, TheSettingsPageListsTheLogsNewestFirstAndReadsTheirTail) {
    TestDb t;
    BackupService service(t.db, t.dir.paths());
    const fs::path dir_logs = t.dir.paths().log_dir();
    EXPECT_TRUE(service.list_logs().empty());
    EXPECT_EQ(service.read_log_tail(), "");

    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "linha " + std::to_string(i) + "\n";
    std::string thousand;
    for (int i = 1; i <= 1000; ++i) thousand += "registo " + std::to_string(i) + "\n";
    write_file(dir_logs / "tavrelin.log", ten);
    write_file(dir_logs / "tavrelin.log.1", thousand);
    write_file(dir_logs / "tavrelin_errors.log", "erro\xff\xfe fim\n");
    write_file(dir_logs / "notas.txt", "not a log");
    // Set after the writes, because writing a file renews its modification time.
    set_mtime(dir_logs / "tavrelin.log", "2026-03-15 10:00:00");
    set_mtime(dir_logs / "tavrelin.log.1", "2026-03-14 10:00:00");
    set_mtime(dir_logs / "tavrelin_errors.log", "2026-03-13 10:00:00");

    EXPECT_EQ(service.list_logs(), (std::vector<fs::path>{dir_logs / "tavrelin.log", dir_logs / "tavrelin.log.1",
                                                          dir_logs / "tavrelin_errors.log"}));
    EXPECT_EQ(service.read_log_tail(), ten);  // the newest log; fewer lines than asked

    // The last 300 of 1000 lines begin at 1000 - 300 + 1 = 701.
    const std::string tail = service.read_log_tail(dir_logs / "tavrelin.log.1", 300);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 300);
    EXPECT_EQ(tail.rfind("registo 701\n", 0), 0u);
    EXPECT_TRUE(tail.ends_with("registo 1000\n"));
    EXPECT_EQ(service.read_log_tail(dir_logs / "tavrelin.log", 2), "linha 9\nlinha 10\n");

    // The bytes FF and FE never occur in valid UTF-8. Each one becomes its own U+FFFD, encoded as
    // EF BF BD, so two bad bytes give two replacement characters.
    EXPECT_EQ(service.read_log_tail(dir_logs / "tavrelin_errors.log"), "erro\xEF\xBF\xBD\xEF\xBF\xBD fim\n");
    EXPECT_EQ(service.read_log_tail(dir_logs / "missing.log"), "");
}
