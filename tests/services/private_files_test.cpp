/*
 * Checks two things about the files the program writes: those holding records or personal data get
 * mode 0600, and a file written under a temporary name takes its final name only once its bytes
 * were synced. The fixture combines a temporary folder, a frozen clock and an umask of 022, so a
 * private mode must come from the writing code and not from the session. The first test runs the
 * writers and reads the modes afterwards; the second records the file steps of each writer and
 * looks at their order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/durable_file.h"
#include "services/app_lock.h"
#include "services/backup_service.h"
#include "services/crash_recovery.h"
#include "services/csv_writer.h"
#include "services/sqlite_guard.h"
#include "services/xlsx_workbook.h"
#include "support/export_support.h"
#include "support/safety_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

// The usual default of a desktop session: new files readable by everyone.
class OpenUmask {
public:
    // umask() returns the mask it replaces, which the destructor puts back because the mask
    // belongs to the whole process. Under 022 a file created with 0666 ends up 0644, so a writer
    // that asks for no special mode fails the test.
    OpenUmask() : old_(::umask(022)) {}
    ~OpenUmask() { ::umask(old_); }

private:
    mode_t old_;
};

class PrivateFilesTest : public ::testing::Test {
protected:
    TempDir dir;
    FrozenClock frozen{"2026-03-15 10:30:00"};
    config::Paths paths = dir.paths();
    OpenUmask umask_;
};

}  // namespace

TEST_F(PrivateFilesTest, FilesHoldingRecordsOrPersonalDataAreForTheUserAlone) {
    SQLiteGuard(paths).preflight();
    EXPECT_EQ(mode_of(paths.data_dir()), 0700u);

    DatabaseManager db(paths.db_path());
    db.initialize();
    exec(db, "INSERT INTO birds (name) VALUES ('Piu')");
    // The second preflight finds a database and makes the safety copy; the frozen 10:30:00 gives
    // the 103000 in its name.
    SQLiteGuard(paths).preflight();
    AppLock lock(paths);
    ASSERT_TRUE(lock.acquire());
    CrashRecovery marker(paths);
    marker.startup();
    const fs::path zip = BackupService(db, paths).create_backup();
    const fs::path csv = dir.path() / "exportacoes" / "aves.csv";
    csv::write_file(csv, {"Nome"}, {{"Piu"}});
    const fs::path declaration = dir.path() / "exportacoes" / "declaracao.xlsx";
    write_declaration_fixture(dir.path() / "modelo.xlsx");
    XlsxWorkbook::load(dir.path() / "modelo.xlsx").save_as(declaration);

    for (const fs::path& file :
         {paths.db_path(), paths.backup_dir() / "tavrelin_safety_20260315_103000.db",
          paths.data_dir() / "tavrelin.lock", paths.data_dir() / "runtime_state.json", zip, csv, declaration})
        EXPECT_EQ(mode_of(file), 0600u) << file;
}

TEST_F(PrivateFilesTest, CopyThenRenameWritesReachTheDiskBeforeTheirNameAndTheFolderAfter) {
    struct Writer {
        const char* what;
        fs::path target;
        std::function<void()> write;
    };
    make_program_db(paths.db_path());
    write_declaration_fixture(dir.path() / "modelo.xlsx");
    const fs::path damaged = dir.path() / "other" / "data" / "app.db";
    // A separate root, because this case needs a damaged database while the safety copy case needs
    // the sound one under paths.
    const config::Paths other{dir.path() / "other"};
    const std::vector<Writer> writers = {
        {"crash marker", paths.data_dir() / "runtime_state.json", [&] { CrashRecovery(paths).startup(); }},
        {"CSV export", dir.path() / "aves.csv", [&] { csv::write_file(dir.path() / "aves.csv", {"Nome"}, {}); }},
        {"declaration", dir.path() / "declaracao.xlsx",
         [&] { XlsxWorkbook::load(dir.path() / "modelo.xlsx").save_as(dir.path() / "declaracao.xlsx"); }},
        {"safety copy", paths.backup_dir() / "tavrelin_safety_20260315_103000.db",
         [&] { SQLiteGuard(paths).preflight(); }},
        {"replacement of a damaged database", damaged,
         [&] {
             make_damaged_db(damaged);
             make_program_db(other.backup_dir() / "tavrelin_safety_20260314_090000.db");
             ASSERT_TRUE(SQLiteGuard(other).preflight().restored);
         }},
    };
    for (const Writer& w : writers) {
        FileSteps steps;
        w.write();
        const auto events = steps.events();
        // The rename is found by its destination, and its source then tells which temporary file
        // to look for.
        const auto renamed = std::find_if(events.begin(), events.end(), [&](const platform::FileEvent& e) {
            return e.step == platform::FileStep::rename && e.to == w.target;
        });
        ASSERT_NE(renamed, events.end()) << w.what;
        const fs::path tmp = renamed->path;
        // Only steps before the rename count: a sync after it could leave the final name on
        // unwritten data after a crash.
        EXPECT_TRUE(std::any_of(events.begin(), renamed, [&](const platform::FileEvent& e) {
            return e.step == platform::FileStep::sync_file && e.path == tmp;
        })) << w.what;
        // Syncing the folder after the rename makes the new name itself durable.
        EXPECT_TRUE(std::any_of(renamed, events.end(), [&](const platform::FileEvent& e) {
            return e.step == platform::FileStep::sync_dir && e.path == w.target.parent_path();
        })) << w.what;
        EXPECT_FALSE(fs::exists(tmp)) << w.what;
    }
}
