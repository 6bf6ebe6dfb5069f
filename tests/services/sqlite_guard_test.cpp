/*
 * Exercises the check that comes before the database is opened: preflight() judges the file, keeps
 * dated safety copies, sets a damaged file aside and restores the newest sound copy, or stops the
 * start with a DomainError. The tests build a folder in a known state, run it and compare the
 * result, the file names and often the bytes; the frozen clock makes the names predictable. The
 * middle tests add hostile conditions such as a full disk, a newer schema or leftovers of a killed
 * start. The later ones pass the checked field of the result to DatabaseManager::initialize(),
 * which decides from it how much must be checked again.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/database.h"
#include "core/domain_error.h"
#include "services/sqlite_guard.h"
#include "services/stability_service.h"
#include "support/safety_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

class SQLiteGuardTest : public ::testing::Test {
protected:
    // The members build on one another in this order: paths comes from dir, and backups from
    // paths. Moving one above its source would use it before it exists.
    TempDir dir;
    FrozenClock frozen{"2026-03-15 10:30:00"};
    config::Paths paths = dir.paths();
    fs::path backups = paths.backup_dir();

    // Comparing the whole folder as a set ignores the listing order and also catches files that
    // nobody expected.
    std::set<std::string> backup_names() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(backups)) names.insert(e.path().filename().string());
        return names;
    }
};

}  // namespace

// Without a database the preflight creates the backup folder but neither a database nor a safety
// copy.
TEST_F(SQLiteGuardTest, NoDatabaseYetIsLeftForTheManagerToCreate) {
    const PreflightResult r = SQLiteGuard(paths).preflight();
    EXPECT_FALSE(r.restored);
    EXPECT_FALSE(fs::exists(paths.db_path()));
    EXPECT_TRUE(fs::is_directory(backups));
    EXPECT_TRUE(backup_names().empty());
}

TEST_F(SQLiteGuardTest, TheSafetyCopyIncludesChangesStillInTheWriteAheadJournal) {
    make_program_db(paths.db_path(), "Antigo");
    // A connection that stays open keeps its last write in the journal only.
    SQLite::Database writer(paths.db_path().string(), SQLite::OPEN_READWRITE);
    // With automatic checkpoints off and the connection still open, the new row lives only in the
    // -wal file. A plain copy of the main file would contain Antigo and miss Recente.
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    writer.exec("INSERT INTO birds (name) VALUES ('Recente')");
    // Guards the premise: with an empty journal the test would pass without proving anything.
    ASSERT_GT(fs::file_size(paths.db_path().string() + "-wal"), 0u);

    const PreflightResult r = SQLiteGuard(paths).preflight();
    EXPECT_FALSE(r.restored);
    const fs::path copy = backups / "tavrelin_safety_20260315_103000.db";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(bird_names(copy), (std::vector<std::string>{"Antigo", "Recente"}));
}

TEST_F(SQLiteGuardTest, TheFiveNewestSafetyCopiesByTheirNameAreKept) {
    make_program_db(paths.db_path());
    // Six older copies whose file times run the other way round from their names.
    const std::vector<std::pair<std::string, std::string>> older = {
        {"tavrelin_safety_20260309_080000.db", "2030-01-06 00:00:00"},
        {"tavrelin_safety_20260310_080000.db", "2030-01-05 00:00:00"},
        {"tavrelin_safety_20260311_080000.db", "2030-01-04 00:00:00"},
        {"tavrelin_safety_20260312_080000.db", "2030-01-03 00:00:00"},
        {"tavrelin_safety_20260313_080000.db", "2030-01-02 00:00:00"},
        {"tavrelin_safety_20260314_080000.db", "2030-01-01 00:00:00"},
    };
    // The time is set after the write, which would otherwise move it back to now.
    for (const auto& [name, mtime] : older) {
        write_file(backups / name, "copy");
        set_mtime(backups / name, mtime);
    }
    // These two names lie outside the safety series, so they must neither count towards the five
    // nor be deleted, however old their dates are.
    write_file(backups / "CORRUPT_app_20200101_000000.db", "kept forever");
    make_zip(backups / "tavrelin_backup_20200101_000000.zip", {{"app.db", "x"}});

    SQLiteGuard(paths).preflight();
    // Six older copies and the new one make seven, so two must go. Those are the 9th and 10th of
    // March, the oldest by name, although their file times are the latest of all.
    EXPECT_EQ(backup_names(),
              (std::set<std::string>{"tavrelin_safety_20260311_080000.db", "tavrelin_safety_20260312_080000.db",
                                     "tavrelin_safety_20260313_080000.db", "tavrelin_safety_20260314_080000.db",
                                     "tavrelin_safety_20260315_103000.db", "CORRUPT_app_20200101_000000.db",
                                     "tavrelin_backup_20200101_000000.zip"}));
}

TEST_F(SQLiteGuardTest, ADamagedDatabaseIsSetAsideAndReplacedByTheNewestSoundCopy) {
    make_damaged_db(paths.db_path());
    const std::string damaged = read_file(paths.db_path());
    // Plain text serves as journal content so that it can be recognised after the move.
    write_file(paths.db_path().string() + "-wal", "journal of the damaged file");
    write_file(paths.db_path().string() + "-shm", "index of the damaged file");

    // Newest by name but unusable; newest by file time but older by name; never a source.
    write_file(backups / "tavrelin_safety_20260314_200000.db", "not a database at all");
    // This is the copy to be chosen. Its file time of 2020 is the oldest, so a choice by file time
    // would go wrong.
    make_program_db(backups / "tavrelin_safety_20260314_090000.db", "Ontem");
    set_mtime(backups / "tavrelin_safety_20260314_090000.db", "2020-01-01 00:00:00");
    make_program_db(backups / "tavrelin_safety_20260301_090000.db", "Mês passado");
    set_mtime(backups / "tavrelin_safety_20260301_090000.db", "2030-01-01 00:00:00");
    // A readable database with the latest file time, whose CORRUPT_ prefix alone must keep it from
    // being restored.
    make_program_db(backups / "CORRUPT_app_20260315_090000.db", "Corrompida antes");
    set_mtime(backups / "CORRUPT_app_20260315_090000.db", "2031-01-01 00:00:00");
    // Making the databases above may leave journal files beside them. Removing those leaves just
    // the main files in the folder before the preflight runs.
    for (const auto& e : fs::directory_iterator(backups)) {
        const std::string n = e.path().filename().string();
        if (n.ends_with("-wal") || n.ends_with("-shm")) fs::remove(e.path());
    }

    // A connection that has attached the damaged file's journal keeps it from
    // being cleaned up when the check closes, so it is still there to move.
    std::optional<SQLite::Database> holder(std::in_place, paths.db_path().string(), SQLite::OPEN_READWRITE);
    // SQLite puts off reading the file until a statement runs, so opening alone would not attach
    // the journal. The assertion after it confirms that the index file is there.
    holder->exec("PRAGMA user_version");
    ASSERT_TRUE(fs::exists(paths.db_path().string() + "-shm"));

    const PreflightResult r = SQLiteGuard(paths).preflight();
    // The old connection is let go before the checks below open the restored file under the same
    // path.
    holder.reset();
    ASSERT_TRUE(r.restored);
    EXPECT_EQ(r.safety_copy, backups / "tavrelin_safety_20260314_090000.db");
    // The date comes from the name of the copy, 20260314_090000, and not from its file time, which
    // was set to 2020.
    EXPECT_EQ(r.safety_copy_date, "2026-03-14 09:00:00");
    const fs::path corrupt = backups / "CORRUPT_app_20260315_103000.db";
    EXPECT_EQ(r.corrupt_copy, corrupt);

    EXPECT_EQ(bird_names(paths.db_path()), (std::vector<std::string>{"Ontem"}));
    // The copy read beside the check is no safety copy of a damaged file, not even partly.
    for (const auto& name : backup_names()) EXPECT_FALSE(name.starts_with("tavrelin_safety_20260315")) << name;
    // The damaged file is kept byte for byte, and its journal files follow under the same new
    // name. Left at the old path, they would sit beside the restored database, which they do not
    // belong to.
    EXPECT_EQ(read_file(corrupt), damaged);
    EXPECT_EQ(read_file(corrupt.string() + "-wal"), "journal of the damaged file");
    EXPECT_TRUE(fs::exists(corrupt.string() + "-shm"));
    EXPECT_EQ(stability::quick_check(paths.db_path()).detail, "ok");
    EXPECT_EQ(restored_from_safety_copy_notice(r.safety_copy_date),
              "A base de dados estava danificada. Os registos foram repostos a partir da cópia de segurança de "
              "2026-03-14 às 09:00; as alterações feitas depois dessa hora podem estar em falta.");
}

TEST_F(SQLiteGuardTest, ADamagedDatabaseWithoutASoundCopyStopsTheStart) {
    make_damaged_db(paths.db_path());
    const std::string damaged = read_file(paths.db_path());
    // None of these three may serve as a source: a readable file with the CORRUPT_ prefix, an
    // empty safety copy, and a zip that contains the damaged bytes themselves.
    make_program_db(backups / "CORRUPT_app_20260301_090000.db", "Corrompida mas legível");
    write_file(backups / "tavrelin_safety_20260314_090000.db", "");  // empty, not a database
    make_zip(backups / "tavrelin_startup_20260314_090000.zip", {{"app.db", read_file(paths.db_path())}});

    try {
        SQLiteGuard(paths).preflight();
        // Reaching this line means that the preflight accepted the file; without it a missing
        // exception would go unnoticed.
        FAIL() << "expected the start to stop";
    } catch (const DomainError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "A base de dados parece estar corrompida e não foi encontrado backup válido.\n"
                  "Cópia da BD problemática: " +
                      (backups / "CORRUPT_app_20260315_103000.db").string());
    }
    // With nothing to put in its place the damaged file stays where it is, and an identical copy
    // lies in the backup folder under the name given in the message.
    EXPECT_EQ(read_file(paths.db_path()), damaged);
    EXPECT_EQ(read_file(backups / "CORRUPT_app_20260315_103000.db"), damaged);
}

// ---- hostile disks and files ------------------------------------------------------

namespace {

// Turns a program database into a single file (no journal beside it), so its bytes are all there is.
void settle_journal(const fs::path& db) {
    // Leaving WAL mode folds the journal into the main file and deletes it, which requires that no
    // other connection has the database open.
    SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
    conn.exec("PRAGMA journal_mode = DELETE");
}

}  // namespace

TEST_F(SQLiteGuardTest, AnEmptyOrHeaderlessDatabaseIsDamagedWhenASoundCopyExists) {
    // Two kinds of damage: zero bytes, and a text shorter than the 100-byte header of an SQLite
    // file.
    for (const std::string& damaged : {std::string(), std::string("não é uma base de dados, nem tem cabeçalho")}) {
        // Each round gets its own folder. The clock stands still, so both rounds would otherwise
        // use the same CORRUPT_ name.
        TempDir fresh;
        const config::Paths p = fresh.paths();
        make_program_db(p.backup_dir() / "tavrelin_safety_20260314_090000.db", "Ontem");
        write_file(p.db_path(), damaged);

        const PreflightResult r = SQLiteGuard(p).preflight();
        ASSERT_TRUE(r.restored) << damaged.size();
        EXPECT_EQ(bird_names(p.db_path()), (std::vector<std::string>{"Ontem"}));
        EXPECT_EQ(read_file(p.backup_dir() / "CORRUPT_app_20260315_103000.db"), damaged);
    }

    // A new installation has nothing to recover: the empty file becomes a new database.
    write_file(paths.db_path(), "");
    // The same zero bytes count as damage above, where a sound copy exists, but not here, where
    // the backup folder is empty. No safety copy is made of the empty file either.
    EXPECT_FALSE(SQLiteGuard(paths).preflight().restored);
    EXPECT_TRUE(backup_names().empty());
    // Passes by not throwing: the empty file must be usable as a new database.
    DatabaseManager(paths.db_path()).initialize();
}

TEST_F(SQLiteGuardTest, CopiesOfAnEmptyDatabaseNeverPushOutTheLastCopyWithRecords) {
    make_program_db(backups / "tavrelin_safety_20260301_090000.db", "A última com registos");
    // Five copies with tables but no birds, from the 10th to the 14th. Together with today's they
    // would fill all five places and push out the copy from the 1st.
    for (int day = 10; day <= 14; ++day) {
        const fs::path copy = backups / ("tavrelin_safety_202603" + std::to_string(day) + "_090000.db");
        DatabaseManager(copy).initialize();
    }
    DatabaseManager(paths.db_path()).initialize();  // the aviary is empty now

    SQLiteGuard(paths).preflight();
    // The five newest are those of the 11th to the 15th, so the 10th goes. The copy from the 1st
    // stays as a sixth because it is the last one with records.
    EXPECT_TRUE(backup_names().count("tavrelin_safety_20260301_090000.db"));
    EXPECT_FALSE(backup_names().count("tavrelin_safety_20260310_090000.db"));
    EXPECT_TRUE(backup_names().count("tavrelin_safety_20260315_103000.db"));

    // Once a newer copy holds records, the old one ages out as any other.
    exec(DatabaseManager(paths.db_path()), "INSERT INTO birds (name) VALUES ('Nova')");
    // The clock moves on so that the new copy gets a name of its own, ending in 110000, instead of
    // the 103000 already taken.
    frozen.set("2026-03-15 11:00:00");
    SQLiteGuard(paths).preflight();
    // The copy made at 11:00 has a bird, so the one from the 1st no longer needs protection and
    // falls outside the five newest.
    EXPECT_FALSE(backup_names().count("tavrelin_safety_20260301_090000.db"));
}

TEST_F(SQLiteGuardTest, CheckingTheCopiesWritesNothingBesideThem) {
    make_damaged_db(paths.db_path());
    const fs::path copy = backups / "tavrelin_safety_20260314_090000.db";
    make_program_db(copy, "Ontem");
    // Where a journal would go nothing can be created, as on a full disk.
    fs::create_directories(copy.string() + "-wal");
    fs::create_directories(copy.string() + "-shm");
    // Taken after the two directories were made, so they belong to the expected listing and their
    // removal would be noticed too.
    auto before = backup_names();

    const PreflightResult r = SQLiteGuard(paths).preflight();
    ASSERT_TRUE(r.restored);
    EXPECT_EQ(bird_names(paths.db_path()), (std::vector<std::string>{"Ontem"}));
    // The damaged database set aside is the one new entry allowed.
    before.insert("CORRUPT_app_20260315_103000.db");
    EXPECT_EQ(backup_names(), before);
}

TEST_F(SQLiteGuardTest, WithoutRoomForTheCopiesTheDamagedFileStaysAndNothingPartialIsLeft) {
    make_damaged_db(paths.db_path());
    const std::string damaged = read_file(paths.db_path());
    make_program_db(backups / "tavrelin_safety_20260314_090000.db", "Ontem");
    const auto copies = backup_names();

    struct Case {
        const char* full_at;  // the write that finds the disk full
        std::string sentence;
        // Tells whether the copy of the damaged file was already complete when the disk filled up.
        bool corrupt_kept;
    };
    // The cases follow the order of the recovery. First the damaged file is copied aside, and a
    // failure there leaves no new file; then the safety copy is written back, and a failure there
    // leaves the finished CORRUPT_ copy.
    const std::vector<Case> cases = {
        {"CORRUPT_app_",
         "A base de dados está danificada, mas não foi possível guardar uma cópia dela em " + backups.string() +
             " antes de a repor (o disco está cheio). A base de dados não foi alterada.",
         false},
        {"app.db",
         "A base de dados está danificada e não foi possível repor a cópia de segurança "
         "tavrelin_safety_20260314_090000.db (o disco está cheio). Cópia da BD problemática: " +
             (backups / "CORRUPT_app_20260315_103000.db").string(),
         true},
    };
    // Both cases share one folder and one frozen time, so the second starts clean only because the
    // first leaves nothing behind. Swapping them would break the expected listings.
    for (const Case& c : cases) {
        // The callback answers each file step with an error number, where 0 lets it go ahead. The
        // name is compared by its beginning, so app.db.restore matches app.db while the
        // CORRUPT_app_ file does not.
        FileSteps disk([&](const platform::FileEvent& e) {
            const bool full =
                e.step == platform::FileStep::write && e.path.filename().string().rfind(c.full_at, 0) == 0;
            return full ? ENOSPC : 0;
        });
        try {
            SQLiteGuard(paths).preflight();
            ADD_FAILURE() << c.full_at << ": expected the start to stop";
        } catch (const DomainError& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
        // Whichever write fails, the damaged database must remain byte for byte, without a
        // half-written .restore file beside it.
        EXPECT_EQ(read_file(paths.db_path()), damaged) << c.full_at;
        EXPECT_FALSE(fs::exists(paths.db_path().string() + ".restore"));
        auto expected = copies;
        if (c.corrupt_kept) expected.insert("CORRUPT_app_20260315_103000.db");
        EXPECT_EQ(backup_names(), expected) << c.full_at;
        if (c.corrupt_kept) {
            EXPECT_EQ(read_file(backups / "CORRUPT_app_20260315_103000.db"), damaged);
        }
    }
}

TEST_F(SQLiteGuardTest, ADatabaseOfANewerVersionIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        const char* stamp;
        std::string sentence;
    };
    const std::string newer =
        "A base de dados foi criada por uma versão mais recente do Tavrelin (esquema 7) e não pode ser aberta nesta "
        "versão. Atualiza o Tavrelin e tenta de novo.";
    const std::vector<Case> cases = {
        {"newer", "UPDATE app_meta SET db_schema_version = 7", newer},
        // The newest row counts, as for a backup.
        {"newer in the last row", "INSERT INTO app_meta (db_schema_version, app_version) VALUES (7, '2.0.0')", newer},
        {"not a number", "UPDATE app_meta SET db_schema_version = 'seis'",
         "A base de dados tem uma versão do esquema que não é um número e não pode ser aberta."},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        const config::Paths p = fresh.paths();
        make_program_db(p.db_path());
        // The stamp is changed directly in the table, and the journal is then folded in. Otherwise
        // part of the change could sit outside the file whose bytes are compared below.
        run_script(p.db_path(), c.stamp);
        settle_journal(p.db_path());
        const std::string bytes = read_file(p.db_path());

        try {
            SQLiteGuard(p).preflight();
            ADD_FAILURE() << c.what << ": expected the start to stop";
        } catch (const DomainError& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence) << c.what;
        }
        EXPECT_EQ(read_file(p.db_path()), bytes) << c.what;
        // The refusal comes before any safety copy is made, so a file this version cannot use
        // takes no place among the copies.
        EXPECT_FALSE(any_named(p.backup_dir(), "tavrelin_safety_")) << c.what;

        // Nor does the upgrade lower the stamp when called on its own.
        const DatabaseManager db(p.db_path());
        // The stamp is read as text, so the comparison below works both for 7 and for the word
        // seis. The row with the highest id is the one that counts.
        const std::string stamp = scalar(db, "SELECT db_schema_version FROM app_meta ORDER BY id DESC LIMIT 1");
        EXPECT_THROW(db.initialize(), DomainError) << c.what;
        EXPECT_EQ(scalar(db, "SELECT db_schema_version FROM app_meta ORDER BY id DESC LIMIT 1"), stamp);
    }
}

TEST_F(SQLiteGuardTest, WhatAKilledStartLeftIsRemovedAndNothingElse) {
    make_program_db(paths.db_path());
    const fs::path temp = paths.temp_dir();
    write_file(temp / "tavrelin_snapshot_Ab12Cd.db", "a copy of every record");
    write_file(temp / "tavrelin_snapshot_Ab12Cd.db-journal", "its journal");
    // Each of these is an unfinished file: a finished name followed by a dot and more characters,
    // or one with .part in it.
    const std::vector<std::string> leftovers = {"tavrelin_startup_20260314_090000.zip.Xy12Ab",
                                                "tavrelin_backup_20260314_090000.zip.Qw34Er",
                                                "tavrelin_before_restore_20260314_090000.zip.Zx56Cv",
                                                ".tavrelin_startup_20260314_100000.zip.part.Zx56Cv",
                                                "tavrelin_safety_20260314_090000.db.part"};
    // Near misses that must survive: a complete startup zip, a foreign file with .zip in the
    // middle of its name, and a damaged database set aside earlier.
    const std::vector<std::string> kept = {"tavrelin_startup_20260314_090000.zip", "notas.zip.txt",
                                           "CORRUPT_app_20260301_090000.db"};
    for (const auto& name : leftovers) write_file(backups / name, "partial");
    for (const auto& name : kept) write_file(backups / name, "kept");

    SQLiteGuard(paths).preflight();
    // Both the snapshot and its journal must be gone from the temporary folder.
    EXPECT_TRUE(fs::is_empty(temp));
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(backups / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(backups / name)) << name;
}

namespace {

// A sound database last written an hour ago, as at a start after yesterday's close.
void make_settled_db(const fs::path& path) {
    make_program_db(path, "Vivo");
    DatabaseManager(path).initialize();  // the upgrade's backfill of the raw row, done by that start
    // Comes last because the upgrade before it writes to the file. The hour's gap matters: a file
    // written just before the preflight is checked in full again, as the final test shows.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The change gets a slot for a connection owned by the caller, so that a write can stay in the
// journal after the function has returned.
struct ChangeAfterPreflight {
    const char* name;
    std::function<void(const fs::path& db, std::optional<SQLite::Database>& kept_open)> change;
};

}  // namespace

TEST_F(SQLiteGuardTest, AnUnchangedFileIsNotCheckedTwice) {
    make_settled_db(paths.db_path());
    const PreflightResult r = SQLiteGuard(paths).preflight();
    // checked has a value here because the preflight vouches for the file. Its references_sound
    // flag says separately whether the relations between tables held.
    ASSERT_TRUE(r.checked.has_value());
    EXPECT_TRUE(r.checked->references_sound);
    // Nothing has changed since the preflight, so no check is repeated.
    EXPECT_EQ(DatabaseManager(paths.db_path()).initialize(r.checked), DatabaseManager::IntegrityCheck::none);
    // Without the preflight's word, as after a restore, the whole check runs.
    EXPECT_EQ(DatabaseManager(paths.db_path()).initialize(), DatabaseManager::IntegrityCheck::full);
}

TEST_F(SQLiteGuardTest, AnUpgradeAfterThePreflightHasTheReferencesCheckedAgain) {
    make_program_db(paths.db_path(), "Vivo");
    {
        SQLite::Database raw(paths.db_path().string(), SQLite::OPEN_READWRITE);
        // Lowering the stamp to 5 makes the next initialize() run an upgrade. The block closes the
        // connection before the file time is set, since closing may still write to the file.
        raw.exec("UPDATE app_meta SET db_schema_version = 5");
    }
    fs::last_write_time(paths.db_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    const PreflightResult r = SQLiteGuard(paths).preflight();
    ASSERT_TRUE(r.checked.has_value());
    // The file itself is as the preflight left it, so the full check is spared. The upgrade may
    // have altered rows, so the references alone are looked at again.
    EXPECT_EQ(DatabaseManager(paths.db_path()).initialize(r.checked), DatabaseManager::IntegrityCheck::references_only);
}

TEST_F(SQLiteGuardTest, BrokenReferencesFoundBesideTheQuickCheckAreStillRefusedAtOpening) {
    make_program_db(paths.db_path(), "Vivo");
    {
        SQLite::Database raw(paths.db_path().string(), SQLite::OPEN_READWRITE);
        // Foreign keys are switched off for this connection alone, so that a clutch can point to
        // pair 999, which does not exist.
        raw.exec("PRAGMA foreign_keys = OFF");
        raw.exec("INSERT INTO clutches (pair_id) VALUES (999)");
    }
    fs::last_write_time(paths.db_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    const PreflightResult r = SQLiteGuard(paths).preflight();
    ASSERT_TRUE(r.checked.has_value());  // the quick check alone finds the file sound
    // The preflight does not stop for broken references; it passes them on in this flag, and
    // initialize() turns them into an error. Trusting the quick check alone would let the file
    // open.
    EXPECT_FALSE(r.checked->references_sound);
    try {
        DatabaseManager(paths.db_path()).initialize(r.checked);
        FAIL() << "initialize must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Foram detetadas inconsistências de relações na base de dados.");
    }
}

TEST_F(SQLiteGuardTest, AFileChangedAfterThePreflightIsCheckedAgain) {
    const std::vector<ChangeAfterPreflight> cases = {
        // WAL mode leaves the change counter and the size as they were: only the file's time tells.
        {"a committed write folded back into the file",
         [](const fs::path& db, auto&) {
             SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
             conn.exec("UPDATE birds SET name = 'Mudado'");
         }},
        {"a write still in the write-ahead journal",
         [](const fs::path& db, auto& kept_open) {
             // The connection is stored in the caller's slot. Closing it here would fold the write
             // back into the file and turn this into the first case again.
             kept_open.emplace(db.string(), SQLite::OPEN_READWRITE);
             kept_open->exec("PRAGMA wal_autocheckpoint = 0");
             kept_open->exec("UPDATE birds SET name = 'Mudado'");
         }},
        {"a write in rollback mode, the file's time put back",
         [](const fs::path& db, auto&) {
             // In rollback mode a commit raises the change counter in the file header. The change
             // can therefore be seen even though the file time is put back to its old value.
             const auto before = fs::last_write_time(db);
             {
                 SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
                 conn.exec("PRAGMA journal_mode = DELETE");
                 conn.exec("UPDATE birds SET name = 'Mudado'");
             }
             fs::last_write_time(db, before);
         }},
        {"another file put in its place",
         [](const fs::path& db, auto&) {
             // A different file takes over the path; the rename brings along that file's own time
             // and contents.
             const fs::path other = db.parent_path() / "other.db";
             make_program_db(other, "Outro");
             fs::rename(other, db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const config::Paths p = here.paths();
        make_settled_db(p.db_path());
        const PreflightResult r = SQLiteGuard(p).preflight();
        ASSERT_TRUE(r.checked.has_value());
        // Declared after the temporary folder, so it is destroyed first and the connection closes
        // before the folder is removed.
        std::optional<SQLite::Database> kept_open;
        c.change(p.db_path(), kept_open);
        // Any of the four changes must cost the file its word from the preflight, so the whole
        // check runs.
        EXPECT_EQ(DatabaseManager(p.db_path()).initialize(r.checked), DatabaseManager::IntegrityCheck::full);
    }
}

TEST_F(SQLiteGuardTest, AFileWrittenJustBeforeThePreflightGivesNoWordForLater) {
    // A later write within the same tick of the file clock could keep the file's time.
    make_program_db(paths.db_path(), "Vivo");
    // The steps are those of the unchanged file without setting its time back. Nothing writes in
    // between, yet the full check runs because the file is too fresh for its time to prove that.
    EXPECT_EQ(DatabaseManager(paths.db_path()).initialize(SQLiteGuard(paths).preflight().checked),
              DatabaseManager::IntegrityCheck::full);
}
