/*
 * Runs the backup service against real SQLite databases and ZIP archives in a temporary folder,
 * with the clock frozen so that backup names can be predicted to the second. The fixture creates a
 * program database holding one bird, and its helpers go both ways: they unpack an archive to read
 * its records, or build one from a script to feed to validation and restore. Later tests hold the
 * background writer at a gate, or kill a forked process in the middle of its writing, to see what
 * exists while a backup is unfinished. In those tests the wait for the worker comes before the
 * callback's results are read. Refusals are compared by their full message in most cases, along
 * with the live database's bytes.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "core/domain_error.h"
#include "services/backup_service.h"
#include "services/sqlite_guard.h"
#include "services/stability_service.h"
#include "support/safety_support.h"
#include "support/write_gate.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

// The members depend on their order of declaration: the paths come from the temporary folder, the
// database manager from the paths, and the service from both. Destruction runs the other way, so
// the service goes before the folder it works in.
class BackupServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    // Backup names carry this time, 10:30:00 on 15 March becoming 20260315_103000. A test that
    // needs a second name or another day moves the clock itself.
    FrozenClock frozen{"2026-03-15 10:30:00"};
    config::Paths paths = dir.paths();
    fs::path backups = paths.backup_dir();
    DatabaseManager db{paths.db_path()};
    BackupService service{db, paths};

    // The one bird "Vivo" is the baseline that later counts and name lists include.
    void SetUp() override { make_program_db(paths.db_path(), "Vivo"); }

    // Takes in every entry of the folder, not just archives, so a leftover of any name shows up in
    // a comparison.
    std::set<std::string> backup_names() {
        std::set<std::string> names;
        // With an error code the iterator becomes an empty range when the folder does not exist
        // yet, so the result is an empty set and no exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backups, ec)) names.insert(e.path().filename().string());
        return names;
    }

    // The database of a program-made backup, as a file of its own.
    fs::path database_of(const fs::path& zip) {
        // An archive without members makes at(0) throw, which fails the test at this point and not
        // later on an odd database.
        const auto members = zip_members(zip);
        // The copy is named after its archive, so extracts of two different archives in one test
        // do not share a file.
        const fs::path out = dir.path() / ("extracted_" + zip.stem().string() + ".db");
        write_file(out, members.at(0).content);
        return out;
    }

    // A program database changed by script, zipped as a backup.
    fs::path zipped_program_db(const std::string& name, const std::string& script) {
        // Starts from the complete program schema and lets the script spoil one thing, so a
        // refusal can be put down to that change and not to a missing table.
        const fs::path file = dir.path() / "made" / (name + ".db");
        make_program_db(file, "Do backup");
        run_script(file, script);
        const fs::path zip = dir.path() / "incoming" / (name + ".zip");
        make_zip(zip, {{"app.db", read_file(file)}});
        return zip;
    }

    // A database file made by script, zipped as a backup.
    fs::path zipped_script(const std::string& name, const std::string& script) {
        // Unlike zipped_program_db, the script starts from nothing here and must create each table
        // it wants. That suits foreign, old and incomplete databases.
        const fs::path file = dir.path() / "made" / (name + ".db");
        fs::create_directories(file.parent_path());
        run_script(file, script);
        const fs::path zip = dir.path() / "incoming" / (name + ".zip");
        make_zip(zip, {{"app.db", read_file(file)}});
        return zip;
    }
};

// Turns a refusal into its text so that it can be compared in one expression. Only DomainError is
// caught: any other exception escapes and fails the test. When nothing is thrown the returned
// marker matches no expected message, so an accepted archive fails too.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const DomainError& e) {
        return e.what();
    }
    return "<no refusal>";
}

// Has the five tables that validation names when they are missing, with few columns, so a check
// that runs after the table check can be reached without the full schema.
const char* MINIMAL_TABLES =
    "CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE birds (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE pairs (id INTEGER PRIMARY KEY);"
    "CREATE TABLE clutches (id INTEGER PRIMARY KEY);"
    "CREATE TABLE app_meta (id INTEGER PRIMARY KEY, db_schema_version INTEGER, app_version TEXT);";

// An app_meta with both version columns but no row. A script that needs a recorded version has to
// insert it.
const char* OLD_APP_META =
    "CREATE TABLE app_meta (id INTEGER PRIMARY KEY AUTOINCREMENT, db_schema_version INTEGER, app_version TEXT, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT);";

}  // namespace

// The snapshot must come from the database as SQLite sees it, not from the bytes of the main file
// alone.
TEST_F(BackupServiceTest, AManualBackupHoldsOneDeflatedSnapshotIncludingTheJournal) {
    SQLite::Database writer(paths.db_path().string(), SQLite::OPEN_READWRITE);
    // Without automatic checkpoints the committed row stays in the write-ahead log while this
    // connection is open. A plain copy of app.db would then hold "Vivo" only, and the last
    // expectation would fail.
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    writer.exec("INSERT INTO birds (name) VALUES ('Ainda no diário')");

    const fs::path zip = service.create_backup();
    EXPECT_EQ(zip, backups / "tavrelin_backup_20260315_103000.zip");
    const auto members = zip_members(zip);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "app.db");
    EXPECT_TRUE(members[0].deflated);
    EXPECT_EQ(bird_names(database_of(zip)), (std::vector<std::string>{"Vivo", "Ainda no diário"}));
}

// Forcing overrides the once-a-day rule but not the need for a database file. The list stays
// empty, so neither call leaves a partial archive behind.
TEST_F(BackupServiceTest, NoBackupIsWrittenWithoutADatabase) {
    fs::remove(paths.db_path());
    EXPECT_THROW(service.create_backup(), DomainError);
    EXPECT_THROW(service.create_startup_backup_if_needed(true), DomainError);
    EXPECT_TRUE(service.list_backups().empty());
}

TEST_F(BackupServiceTest, OneStartUpBackupADayUnlessForced) {
    EXPECT_EQ(service.create_startup_backup_if_needed(), backups / "tavrelin_startup_20260315_103000.zip");
    // Still 15 March, so the backup of 10:30 answers for the whole day and the call returns no
    // path.
    frozen.set("2026-03-15 18:00:00");
    EXPECT_EQ(service.create_startup_backup_if_needed(), std::nullopt);
    EXPECT_EQ(service.list_backups().size(), 1u);

    // Forced, the same day gets a second archive, named after the new time, and the first one
    // stays.
    EXPECT_EQ(service.create_startup_backup_if_needed(true), backups / "tavrelin_startup_20260315_180000.zip");
    // A new calendar day is enough, although only 14 hours have passed since the last backup.
    frozen.set("2026-03-16 08:00:00");
    EXPECT_EQ(service.create_startup_backup_if_needed(), backups / "tavrelin_startup_20260316_080000.zip");
    service.create_backup();
    // The manual backup was made last yet is listed last: the expected order is descending by file
    // name, and "tavrelin_startup" sorts above "tavrelin_backup".
    EXPECT_EQ(service.list_backups(),
              (std::vector<fs::path>{backups / "tavrelin_startup_20260316_080000.zip",
                                     backups / "tavrelin_startup_20260315_180000.zip",
                                     backups / "tavrelin_startup_20260315_103000.zip",
                                     backups / "tavrelin_backup_20260316_080000.zip"}));
}

// Seventeen start-up backups against a limit of fifteen leave two to delete, and the set of names
// left shows which two.
TEST_F(BackupServiceTest, PruningKeepsTheFifteenNewestStartUpBackupsAndNothingElseIsTouched) {
    fs::create_directories(backups);
    std::set<std::string> expected;
    for (int day = 1; day <= 17; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "tavrelin_startup_202603%02d_090000.zip", day);
        write_file(backups / name, "zip");
        // File times, not names, order them: day 17 is the oldest here.
        char mtime[32];
        // Day 1 gets 17 February and day 17 gets 1 February, so age runs against the names. Days
        // 16 and 17 must go, though by name they are the newest.
        std::snprintf(mtime, sizeof mtime, "2026-02-%02d 09:00:00", 18 - day);
        set_mtime(backups / name, mtime);
        if (day <= 15) expected.insert(name);
    }
    // These are far older than every start-up backup, so pruning by age alone would take them
    // first. They must survive because their names belong to other kinds of file.
    for (const char* own : {"tavrelin_backup_20200101_000000.zip", "tavrelin_backup_20200102_000000.zip",
                            "tavrelin_before_restore_20200101_000000.zip", "tavrelin_safety_20200101_000000.db"}) {
        write_file(backups / own, "kept");
        set_mtime(backups / own, "2000-01-01 00:00:00");
        expected.insert(own);
    }

    EXPECT_EQ(service.prune_old_backups(), 2u);
    EXPECT_EQ(backup_names(), expected);
    // A second run finds exactly fifteen and deletes nothing.
    EXPECT_EQ(service.prune_old_backups(), 0u);
}

// Each count in the summary has a different mix of rows behind it, and birds also tests the rule
// for deleted records: four rows with one marked as deleted give three.
TEST_F(BackupServiceTest, ValidationCountsTheLiveRowsOfABackup) {
    exec(db, "INSERT INTO collections (id, name) VALUES (1, 'Canários')");
    exec(db, "INSERT INTO birds (id, name) VALUES (10, 'Pai'), (11, 'Mãe'), (12, 'Morto')");
    // A real timestamp in deleted_at takes the row out of the count.
    exec(db, "UPDATE birds SET deleted_at = '2026-03-01T10:00:00' WHERE id = 12");
    exec(db, "UPDATE birds SET deleted_at = '  ' WHERE id = 11");  // blank still counts as live
    exec(db, "INSERT INTO pairs (id, male_bird_id, female_bird_id) VALUES (1, 10, 11)");
    exec(db, "INSERT INTO clutches (id, pair_id) VALUES (1, 1), (2, 1)");
    exec(db, "INSERT INTO health_products (id, name) VALUES (1, 'Vitamina')");
    exec(db, "INSERT INTO health_treatments (id, name, product_id) VALUES (1, 'Cura', 1)");
    exec(db, "INSERT INTO health_treatment_birds (treatment_id, bird_id) VALUES (1, 10), (1, 11)");

    const fs::path zip = service.create_backup();
    // The summary is read from the archive, not from the live database, so all the rows above had
    // to be written before the backup.
    const BackupInfo info = service.validate_backup(zip);
    EXPECT_EQ(info.backup_path, zip);
    EXPECT_EQ(info.db_schema_version, 6);
    EXPECT_EQ(info.app_version, "1.8.14");
    EXPECT_EQ(info.birds, 3);  // "Vivo", "Pai", "Mãe"
    EXPECT_EQ(info.pairs, 1);
    EXPECT_EQ(info.clutches, 2);
    EXPECT_EQ(info.health_products, 1);
    EXPECT_EQ(info.health_treatments, 1);
    EXPECT_EQ(info.health_treatment_birds, 2);
}

// An older database must stay restorable: missing optional tables and columns are no reason to
// refuse it, and only the core tables are required.
TEST_F(BackupServiceTest, AnOldBackupWithoutHealthTablesOrTombstonesValidates) {
    // A database of an older version: fewer columns and tables, no tombstones.
    const std::string old_schema = read_fixture("repo_birds_old_schema.sql") + OLD_APP_META;
    const fs::path zip = zipped_script(
        "old", old_schema + "INSERT INTO app_meta (id, db_schema_version, app_version) VALUES (1, 2, '1.2.0');");
    const BackupInfo info = service.validate_backup(zip);
    EXPECT_EQ(info.db_schema_version, 2);
    EXPECT_EQ(info.app_version, "1.2.0");
    EXPECT_EQ(info.birds, 3);
    // Tables that do not exist count as zero rows. One sum covers all three, since row counts
    // cannot be negative and cancel out.
    EXPECT_EQ(info.health_products + info.health_treatments + info.health_treatment_birds, 0);

    // The same schema with app_meta left empty. An unknown version is reported as no value and
    // accepted, whereas an app_meta without the version column is refused in the next test.
    const BackupInfo empty_meta = service.validate_backup(zipped_script("no_meta", old_schema));
    EXPECT_EQ(empty_meta.db_schema_version, std::nullopt);
    EXPECT_EQ(empty_meta.app_version, std::nullopt);
}

// Validation and restore must refuse each archive with the same message, and a refused restore
// must leave the live file and the backup folder as they were.
TEST_F(BackupServiceTest, HostileOrForeignArchivesAreRefusedAndChangeNothing) {
    // A genuine database goes into the archives with wrong member names or too many members, so
    // their contents cannot be the cause of the refusal. This backup also exists before the folder
    // listing is taken below.
    const std::string program_db = read_file(database_of(service.create_backup()));
    fs::create_directories(dir.path() / "incoming");
    std::string damaged;
    {
        make_damaged_db(dir.path() / "made" / "damaged.db");
        damaged = read_file(dir.path() / "made" / "damaged.db");
    }
    // Packs the given members under their names as written, including names that point outside the
    // folder.
    auto zip_of = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
        const fs::path zip = dir.path() / "incoming" / (name + ".zip");
        make_zip(zip, members);
        return zip;
    };
    const fs::path not_a_zip = dir.path() / "incoming" / "notes.zip";
    // Begins with the letters of a ZIP signature but has no archive structure, so looking at the
    // first two bytes is not enough to accept it.
    write_file(not_a_zip, "PK but not really a zip");

    struct Case {
        const char* what;
        fs::path zip;
        std::string message;
    };
    // The expected messages also fix the order of the checks. A climbing second member is reported
    // as a surplus member, and a foreign database as missing tables before anything about its
    // columns. In "a newer schema" app_meta has rows for 6 and 7, and the message must name 7, so
    // reading just the first row would let it through. In "broken references" clutch 1 points to
    // pair 99, which does not exist; foreign keys are switched off so that the script can insert
    // it.
    const std::vector<Case> cases = {
        {"member climbing out", zip_of("slip", {{"../app.db", program_db}}),
         "O ficheiro selecionado não contém app.db."},
        {"member in a folder", zip_of("folder", {{"backup/app.db", program_db}}),
         "O ficheiro selecionado não contém app.db."},
        {"a second member", zip_of("two", {{"app.db", program_db}, {"leia-me.txt", "olá"}}),
         "Backup inválido: o ficheiro deve conter apenas app.db."},
        {"a second member climbing out", zip_of("two_slip", {{"app.db", program_db}, {"../../app.db", program_db}}),
         "Backup inválido: o ficheiro deve conter apenas app.db."},
        {"member is not SQLite", zip_of("text", {{"app.db", "isto não é uma base de dados"}}),
         "Backup inválido: app.db não é uma base de dados SQLite."},
        {"member is empty", zip_of("empty", {{"app.db", ""}}),
         "Backup inválido: app.db não é uma base de dados SQLite."},
        {"another program's database", zipped_script("foreign", "CREATE TABLE notes (id INTEGER PRIMARY KEY);"),
         "Backup inválido: faltam tabelas obrigatórias: app_meta, birds, clutches, collections, pairs"},
        {"a newer schema", zipped_script("newer", std::string(MINIMAL_TABLES) +
                                                      "INSERT INTO app_meta VALUES (1, 6, '1.8.14');"
                                                      "INSERT INTO app_meta VALUES (2, 7, '2.0.0');"),
         "Este backup foi criado por uma versão mais recente do Tavrelin (esquema 7) e não pode ser reposto nesta "
         "versão. Atualiza o Tavrelin e tenta de novo."},
        {"app_meta without the version", zipped_script("bad_meta", "CREATE TABLE collections (id INTEGER);"
                                                                    "CREATE TABLE birds (id INTEGER);"
                                                                    "CREATE TABLE pairs (id INTEGER);"
                                                                    "CREATE TABLE clutches (id INTEGER);"
                                                                    "CREATE TABLE app_meta (id INTEGER);"),
         "Backup inválido: a tabela app_meta não tem a versão do esquema."},
        {"broken references", zipped_script("fk", "PRAGMA foreign_keys = OFF;"
                                                  "CREATE TABLE collections (id INTEGER PRIMARY KEY);"
                                                  "CREATE TABLE birds (id INTEGER PRIMARY KEY);"
                                                  "CREATE TABLE pairs (id INTEGER PRIMARY KEY);"
                                                  "CREATE TABLE clutches (id INTEGER PRIMARY KEY, "
                                                  "pair_id INTEGER REFERENCES pairs(id));"
                                                  "CREATE TABLE app_meta (id INTEGER PRIMARY KEY, "
                                                  "db_schema_version INTEGER, app_version TEXT);"
                                                  "INSERT INTO clutches VALUES (1, 99);"),
         "Backup inválido: foram encontrados erros de chaves estrangeiras."},
        {"the program's tables with other columns",
         zipped_script("other_columns", std::string(OLD_APP_META) +
                                            "CREATE TABLE collections (id INTEGER PRIMARY KEY, nome TEXT);"
                                            "CREATE TABLE birds (id INTEGER PRIMARY KEY, nome TEXT);"
                                            "CREATE TABLE pairs (id INTEGER PRIMARY KEY, macho INTEGER);"
                                            "CREATE TABLE clutches (id INTEGER PRIMARY KEY, casal INTEGER);"),
         "Backup inválido: a base de dados de app.db não tem a estrutura do Tavrelin."},
        {"a table that lost a column", zipped_program_db("lost_column", "ALTER TABLE birds DROP COLUMN notes;"),
         "Backup inválido: a base de dados de app.db não tem a estrutura do Tavrelin."},
        {"a trigger", zipped_program_db("trigger", "CREATE TRIGGER wipe AFTER INSERT ON birds BEGIN "
                                                  "DELETE FROM birds; END;"),
         "Backup inválido: a base de dados contém gatilhos ou vistas que o Tavrelin não cria."},
        {"a view", zipped_program_db("view", "CREATE VIEW everyone AS SELECT * FROM birds;"),
         "Backup inválido: a base de dados contém gatilhos ou vistas que o Tavrelin não cria."},
        {"a version that is not a number",
         zipped_program_db("word_version", "UPDATE app_meta SET db_schema_version = 'seis';"),
         "Backup inválido: a versão do esquema em app_meta não é um número."},
        {"not a ZIP archive", not_a_zip, "O ficheiro selecionado não é um arquivo ZIP válido."},
        {"no such file", dir.path() / "incoming" / "missing.zip", "Backup não encontrado."},
    };

    // Taken after the backup and the case archives are made, so any later difference comes from
    // the refused calls.
    const std::string live_before = read_file(paths.db_path());
    const auto backups_before = backup_names();
    for (const Case& c : cases) {
        // The case's label is printed on failure, since every case fails on the same line.
        EXPECT_EQ(message_of([&] { service.validate_backup(c.zip); }), c.message) << c.what;
        EXPECT_EQ(message_of([&] { service.restore_backup(c.zip); }), c.message) << c.what;
    }
    // Only the start of the message is compared for the damaged database; rfind with position 0
    // returns 0 exactly when the text begins with that prefix.
    EXPECT_EQ(message_of([&] { service.restore_backup(zip_of("damaged", {{"app.db", damaged}})); })
                  .rfind("Backup inválido: ", 0),
              0u);
    // The missing file has a type of its own, so callers can tell it from an unusable archive. It
    // is still a DomainError, as message_of caught it above.
    EXPECT_THROW(service.validate_backup(dir.path() / "incoming" / "missing.zip"), BackupNotFoundError);

    EXPECT_EQ(read_file(paths.db_path()), live_before);
    EXPECT_EQ(backup_names(), backups_before);  // no before-restore backup either
    // Resolved from the incoming folder, "../app.db" would land in the test folder and
    // "../../app.db" in its parent. Neither may exist, nor a copy beside the archives.
    for (const fs::path& outside : {dir.path() / "app.db", dir.path() / "incoming" / "app.db", dir.path().parent_path() / "app.db"})
        EXPECT_FALSE(fs::exists(outside)) << outside;
}

// Extraction and restore need room in different folders, and the probe makes each of them short of
// space separately.
TEST_F(BackupServiceTest, AMemberLargerThanTheFreeSpaceIsRefused) {
    const fs::path zip = service.create_backup();
    std::vector<fs::path> asked;
    // Reports 1000 bytes for the data folder and 2^40 for any other, and records each folder asked
    // about. The comparison is exact, so a subfolder of the data folder counts as having room.
    service.set_free_space_probe([&](const fs::path& d) -> std::uintmax_t {
        asked.push_back(d);
        return d == paths.data_dir() ? 1000 : static_cast<std::uintmax_t>(1) << 40;
    });
    EXPECT_NO_THROW(service.validate_backup(zip));  // the temporary folder has room
    const std::string live_before = read_file(paths.db_path());
    EXPECT_EQ(message_of([&] { service.restore_backup(zip); }),
              "Não há espaço livre suficiente para repor este backup.");
    EXPECT_EQ(read_file(paths.db_path()), live_before);
    // Shows that the refusal came from asking about the data folder itself.
    EXPECT_NE(std::find(asked.begin(), asked.end(), paths.data_dir()), asked.end());

    // Now no folder has room, so validation, which passed above, must refuse as well because it
    // too has to extract the member.
    service.set_free_space_probe([](const fs::path&) -> std::uintmax_t { return 10; });
    EXPECT_EQ(message_of([&] { service.validate_backup(zip); }),
              "Não há espaço livre suficiente para repor este backup.");
}

TEST_F(BackupServiceTest, RestoreReplacesTheLiveRecordsAndKeepsTheOldOnesFirst) {
    const fs::path zip = service.create_backup();
    // Exists only in the live database, so it must vanish on restore and turn up in the backup
    // made just before it.
    exec(db, "INSERT INTO birds (name) VALUES ('Depois do backup')");
    // Moves the clock so that the before-restore backup gets a time different from the archive
    // being restored.
    frozen.set("2026-03-15 11:00:00");

    // A reader still has the live file open in WAL mode while it is replaced.
    SQLite::Database reader(paths.db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(service.restore_backup(zip), paths.db_path());

    EXPECT_EQ(bird_names(paths.db_path()), (std::vector<std::string>{"Vivo"}));
    const fs::path before = backups / "tavrelin_before_restore_20260315_110000.zip";
    ASSERT_TRUE(fs::exists(before));
    // The set-aside copy has to be taken before the records are replaced; afterwards it would hold
    // "Vivo" alone.
    EXPECT_EQ(bird_names(database_of(before)), (std::vector<std::string>{"Vivo", "Depois do backup"}));
    db.initialize();  // what the first-run screen does next
    // Opening the restored file through the manager must still show one bird, so nothing of the
    // replaced database's log may be applied to it.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM birds"), 1);
}

// With no live file there is nothing to set aside, so the folder holds just the archive that was
// restored and the restore still succeeds.
TEST_F(BackupServiceTest, RestoreIntoAFolderWithoutADatabaseWritesNoBeforeRestoreBackup) {
    const fs::path zip = service.create_backup();
    fs::remove(paths.db_path());
    EXPECT_EQ(service.restore_backup(zip), paths.db_path());
    EXPECT_EQ(bird_names(paths.db_path()), (std::vector<std::string>{"Vivo"}));
    EXPECT_EQ(service.list_backups(), (std::vector<fs::path>{zip}));
}

TEST_F(BackupServiceTest, ABackupOfAnotherPageSizeIsRestored) {
    const fs::path made = dir.path() / "made" / "small_pages.db";
    fs::create_directories(made.parent_path());
    // The page size is fixed when the first table is written. Creating and dropping a table
    // settles it at 1024 before make_program_db adds the program's tables to the same file.
    run_script(made, "PRAGMA page_size = 1024; CREATE TABLE first (x); DROP TABLE first;");
    make_program_db(made, "Páginas pequenas");
    // Guards the premise: if the setup had left another page size, the restore below would prove
    // nothing.
    ASSERT_EQ(scalar(DatabaseManager(made), "PRAGMA page_size"), "1024");
    const fs::path zip = dir.path() / "incoming" / "small_pages.zip";
    make_zip(zip, {{"app.db", read_file(made)}});

    EXPECT_EQ(service.restore_backup(zip), paths.db_path());
    EXPECT_EQ(bird_names(paths.db_path()), (std::vector<std::string>{"Páginas pequenas"}));
    // The restored file must also open through the manager used so far, where a failure would
    // throw.
    db.initialize();
}

// Covers two moments of refusal: before a single byte is extracted, and part of the way through
// extraction.
TEST_F(BackupServiceTest, AHostileMemberIsRefusedBeforeItIsWrittenOutAndExtractionStopsAtAFullDisk) {
    const fs::path huge = dir.path() / "incoming" / "huge.zip";
    // 32 MiB of one repeated letter (32 << 20 is 33,554,432 bytes). It compresses to very little,
    // so the archive's own size says nothing about what would be written out.
    make_zip(huge, {{"app.db", std::string(32u << 20, 'x')}});
    {
        // Watches the file steps during the restore. The block ends the watch before the second
        // observer below is set up.
        FileSteps steps;
        EXPECT_EQ(message_of([&] { service.restore_backup(huge); }),
                  "Backup inválido: app.db não é uma base de dados SQLite.");
        for (const auto& e : steps.events()) EXPECT_NE(e.step, platform::FileStep::write) << e.path;
    }

    const fs::path zip = service.create_backup();
    const std::string live_before = read_file(paths.db_path());
    // Simulates a disk that fills up: the write at offset 0 goes through and a later one gets
    // ENOSPC. A partial file therefore exists when the error comes, which the check for an empty
    // folder at the end depends on. Other folders are unaffected, and 0 lets a step proceed.
    FileSteps full_disk([&](const platform::FileEvent& e) {
        return e.step == platform::FileStep::write && e.path.parent_path() == paths.temp_dir() && e.offset > 0
                   ? ENOSPC
                   : 0;
    });
    EXPECT_EQ(message_of([&] { service.restore_backup(zip); }),
              "Não há espaço livre suficiente para repor este backup.");
    EXPECT_EQ(read_file(paths.db_path()), live_before);
    EXPECT_TRUE(fs::is_empty(paths.temp_dir()));
}

// Intermediate files hold the user's records, so they must be opened in one folder that only the
// owner can enter, and be gone afterwards.
TEST_F(BackupServiceTest, SnapshotsAndExtractedCopiesStayInThePrivateFolderOfTheData) {
    FileSteps steps;
    const fs::path zip = service.create_backup();
    service.validate_backup(zip);
    std::set<fs::path> folders;
    // Collects the parent folder of each opened file; as a set, any stray location would appear as
    // a second element.
    for (const auto& e : steps.events())
        if (e.step == platform::FileStep::open) folders.insert(e.path.parent_path());
    EXPECT_EQ(folders, (std::set<fs::path>{paths.temp_dir()}));
    EXPECT_EQ(mode_of(paths.temp_dir()), 0700u);
    EXPECT_TRUE(fs::is_empty(paths.temp_dir()));
}

// ---- start-up backups written in the background ---------------------------------------

namespace {

// Lists archives under their final names only, which is how a test tells a finished backup from
// one still being written. The folder must exist, as the iterator throws otherwise. Order is
// unspecified, so callers compare one name at most.
std::vector<std::string> finished_zips(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("tavrelin_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".zip")
            names.push_back(name);
    }
    return names;
}

}  // namespace

// The content is fixed when the call returns, but the archive appears under its name only when it
// is complete. Between the two, the day already counts as served.
TEST_F(BackupServiceTest, ABackgroundStartUpBackupHoldsItsStepsSnapshotAndCountsAsTodaysWhileWritten) {
    WriteGate gate;
    service.set_write_observer(gate.observer());
    std::optional<fs::path> written;
    std::exception_ptr failure;
    // Returns the planned path at once, while the callback later receives either the written path
    // or the exception.
    const auto planned = service.start_startup_backup_if_needed(
        false, BackupService::STARTUP_BACKUPS_KEPT, [&](const std::optional<fs::path>& path, std::exception_ptr e) {
            written = path;
            failure = e;
        });
    ASSERT_EQ(planned, backups / "tavrelin_startup_20260315_103000.zip");
    gate.wait_until_writing();

    // Written after the step: not in this backup.
    exec(db, "INSERT INTO birds (name) VALUES ('Depois do passo')");
    // The worker is held in the middle of its writing, so the planned name must not be visible
    // yet.
    EXPECT_TRUE(finished_zips(backups).empty());
    frozen.set("2026-03-15 18:00:00");
    // Later on the same day, with no finished archive on disk, the pending one alone must prevent
    // a second.
    EXPECT_EQ(service.start_startup_backup_if_needed(false, std::nullopt, {}), std::nullopt);

    gate.release();
    // The callback's variables are read only after this wait; before it, the worker may not have
    // set them.
    service.wait_for_background_backup();
    EXPECT_EQ(written, planned);
    EXPECT_FALSE(failure);
    EXPECT_EQ(finished_zips(backups), (std::vector<std::string>{"tavrelin_startup_20260315_103000.zip"}));
    // The bird added while the worker was held is absent, so the archive came from the earlier
    // snapshot and not from a late read of the live file.
    EXPECT_EQ(bird_names(database_of(*planned)), (std::vector<std::string>{"Vivo"}));
    EXPECT_EQ(service.validate_backup(*planned).birds, 1);
}

// Two writers must not overlap, so each operation that makes an archive first lets the background
// one finish.
TEST_F(BackupServiceTest, TheCloseBackupAManualBackupAndARestoreWaitForABackgroundBackup) {
    const fs::path earlier = service.create_backup();
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"close backup", [&] { service.create_startup_backup_if_needed(true); }},
        {"manual backup", [&] { service.create_backup(); }},
        {"restore", [&] { service.restore_backup(earlier); }},
    };
    int minute = 0;
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Each round uses two minutes, 11:00 and 11:01, then 11:02 and 11:03, then 11:04 and
        // 11:05, so no two archives share a name. One digit is appended, which allows ten steps at
        // most.
        frozen.set("2026-03-15 11:0" + std::to_string(minute++) + ":00");
        WriteGate gate;
        service.set_write_observer(gate.observer());
        // Forced, because archives from earlier in the day would otherwise make this call return
        // nothing from the first round on.
        const auto pending = service.start_startup_backup_if_needed(true, std::nullopt, {});
        ASSERT_TRUE(pending.has_value());
        gate.wait_until_writing();

        frozen.set("2026-03-15 11:0" + std::to_string(minute++) + ":00");
        // Runs on its own thread because it is expected to block until the gate opens, which this
        // thread does below.
        std::thread other(operation);
        // Time enough for an operation that does not wait to start its own ZIP.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.release();
        other.join();

        const auto events = gate.events();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[0], "began " + pending->filename().string());
        // An operation that did not wait would put its own "began" here. The third event, required
        // above, shows that it did write an archive once the first had ended.
        EXPECT_EQ(events[1], "ended " + pending->filename().string());
        // The gate is destroyed at the end of the round, so the service must drop its observer
        // first.
        service.set_write_observer({});
    }
}

// A forked child plays the program that gets killed, and the parent then checks the files as the
// next start would find them.
TEST_F(BackupServiceTest, AStartKilledWhileItsBackupIsWrittenLeavesNoBackupAndASoundDatabase) {
    // Big enough for the compression to report progress before its end.
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
             " INSERT INTO birds (name, notes) SELECT 'Ave ' || i, hex(randomblob(300)) FROM n");
    // The child sends one byte through the pipe when it is partway through its ZIP, so the kill
    // does not depend on timing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // The child uses a service of its own and starts the worker after the fork, since threads
        // of the parent are not carried into a child.
        BackupService own(db, paths);
        own.set_write_observer([&](const fs::path&, double done) {
            // Progress of 0 or 1 means the writing is just starting or already complete. Only a
            // value between them leaves a truly partial archive to be killed.
            if (done <= 0.0 || done >= 1.0) return;
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            // Holds the worker here for good, so the archive cannot be completed. The loop is
            // needed because pause returns after a handled signal.
            for (;;) ::pause();
        });
        own.start_startup_backup_if_needed(false, BackupService::STARTUP_BACKUPS_KEPT, {});
        // Normally never returns, as the worker is parked in the observer. If progress never fell
        // between 0 and 1, the child gets past it and exits with 0.
        own.wait_for_background_backup();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that exits without a byte makes this
    // return 0 and fail, where it would otherwise block forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never started writing its ZIP";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child died from the signal and did not exit by itself; waitpid also reaps
    // it.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(finished_zips(backups).empty());
    EXPECT_TRUE(service.list_backups().empty());
    EXPECT_TRUE(stability::quick_check(paths.db_path()).sound);
    // The 3000 generated birds plus "Vivo": the kill cost the database no committed row.
    EXPECT_EQ(bird_names(paths.db_path()).size(), 3001u);

    // The next start clears what the cut one left, then writes its backup in full.
    SQLiteGuard(paths).preflight();
    // Not forced, so getting a path also proves that the interrupted backup was not taken for
    // today's.
    const auto next = service.start_startup_backup_if_needed(false, BackupService::STARTUP_BACKUPS_KEPT, {});
    service.wait_for_background_backup();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(service.validate_backup(*next).birds, 3001);
    // Safety copies from the preflight may stay, but any other name would be a remnant of the
    // killed writing.
    for (const auto& name : backup_names())
        EXPECT_TRUE(name == next->filename().string() || name.rfind("tavrelin_safety_", 0) == 0) << name;
}

// A provisional backup is made from a copy before the start is known to be good. It gets its name
// only on confirmation, and otherwise must leave the day open.
TEST_F(BackupServiceTest, AProvisionalStartUpBackupIsNamedOnlyOnceKeptAndLeavesNothingWhenDropped) {
    // A finished copy of the file, as the preflight leaves one.
    const fs::path copy = backups / "tavrelin_safety_20260315_103000.db";
    fs::create_directories(backups);
    // Copied before the next insert, so the copy has one bird and the live file two. That
    // difference later tells which of them an archive was made from.
    fs::copy_file(paths.db_path(), copy);
    exec(db, "INSERT INTO birds (name) VALUES ('Só no ficheiro')");

    struct Case {
        const char* what;
        std::function<void()> settle;
        bool kept;
    };
    // The first two settle the backup explicitly and check the returned value; the third only
    // waits, which has to count as a refusal.
    const std::vector<Case> cases = {
        {"kept", [&] { EXPECT_TRUE(service.settle_provisional_startup_backup(true)); }, true},
        {"dropped", [&] { EXPECT_FALSE(service.settle_provisional_startup_backup(false)); }, false},
        // Whoever waits for the worker before the start vouched for it drops it, and does not hang.
        {"waited for", [&] { service.wait_for_background_backup(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the archive of the previous round, which would otherwise already count as today's
        // backup. The names come in a vector, so deleting does not disturb the loop.
        for (const auto& name : finished_zips(backups)) fs::remove(backups / name);
        WriteGate gate;
        service.set_write_observer(gate.observer());
        std::optional<fs::path> written;
        // Records whether the callback ran at all, since a dropped backup must not report
        // anything.
        bool told = false;
        const auto planned = service.start_provisional_startup_backup(
            copy, BackupService::STARTUP_BACKUPS_KEPT, [&](const std::optional<fs::path>& path, std::exception_ptr e) {
                told = true;
                written = path;
                EXPECT_FALSE(e);
            });
        ASSERT_EQ(planned, backups / "tavrelin_startup_20260315_103000.zip");
        gate.wait_until_writing();
        // Today's while it is written, and nothing under its name yet.
        EXPECT_EQ(service.start_startup_backup_if_needed(false, std::nullopt, {}), std::nullopt);
        gate.release();
        // Written to the end, it still waits for the word.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(finished_zips(backups).empty());

        c.settle();
        // Lets the worker finish before the results are read and before the gate and the variables
        // captured by reference go away. In the third case it is a second wait, which must return
        // as well.
        service.wait_for_background_backup();
        service.set_write_observer({});
        EXPECT_EQ(told, c.kept);
        if (c.kept) {
            EXPECT_EQ(written, planned);
            EXPECT_EQ(finished_zips(backups), (std::vector<std::string>{"tavrelin_startup_20260315_103000.zip"}));
            // The copy's records, not the file's.
            EXPECT_EQ(bird_names(database_of(*planned)), (std::vector<std::string>{"Vivo"}));
        } else {
            EXPECT_TRUE(finished_zips(backups).empty());
            // Looks for ".zip" anywhere in the name, so a partial file with something added after
            // the extension is caught too.
            for (const auto& name : backup_names()) EXPECT_EQ(name.find(".zip"), std::string::npos) << name;
            // Dropped, it is no longer today's: the day's ZIP is made from the file.
            const auto made = service.create_startup_backup_if_needed(false);
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(bird_names(database_of(*made)), (std::vector<std::string>{"Vivo", "Só no ficheiro"}));
        }
        // The copy belongs to the preflight and must outlive both outcomes; the next round also
        // reads it again.
        EXPECT_TRUE(fs::exists(copy));
    }
}
