/*
 * Brings a database of any earlier schema up to this build's, or creates it from nothing, by one
 * list of repeatable steps driven by the tables of SQL below. Each step looks at what the file
 * already has and adds only what is missing, so a second run changes nothing. The order matters:
 * tables come before their columns, and columns before the indexes that name them. The version is
 * checked first and stamped last, inside a transaction the caller opens. The same upgrade, run on
 * an empty in-memory database, also yields the list of columns a database must have.
 */
#include "core/schema.h"

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

#include "config/version.h"
#include "core/domain_error.h"
#include "core/uuid.h"
#include "core/logger.h"

namespace tavrelin::schema {

namespace {

// The same logger name as the database manager's, so the upgrade and the checks that follow it
// read as one log.
auto log() { return logging::get("core.database"); }

// Pasted into the CREATE texts by literal concatenation. It has no comma at either end, so the
// text around it supplies them, and it must stand before any FOREIGN KEY or UNIQUE clause because
// SQLite wants table constraints after the last column.
#define SYNC_COLUMNS                                                                              \
    "sync_id TEXT, user_id TEXT, deleted_at TEXT, last_synced_at TEXT, sync_status TEXT DEFAULT " \
    "'pending'"

// The DDL has no IF NOT EXISTS, so name must match the table it creates: with a different name the
// existence test would miss the table and the next upgrade would fail on a table that already
// exists.
struct TableDdl {
    const char* name;
    const char* ddl;
};

// Base tables in their fresh form, in creation order.
const TableDdl BASE_TABLES[] = {
    {"collections",
     "CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, species TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, " SYNC_COLUMNS ")"},
    {"birds",
     "CREATE TABLE birds (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE, collection_id INTEGER, "
     "name TEXT, ring_number TEXT UNIQUE, species TEXT, mutation_visual TEXT, mutation_genetic TEXT, "
     "sex TEXT CHECK(sex IN ('M', 'F', 'U')) DEFAULT 'U', birth_date TEXT, status TEXT DEFAULT 'active', "
     "origin TEXT, purchase_price REAL, purchase_date TEXT, sale_price REAL, sale_date TEXT, notes TEXT, "
     "cage_no TEXT, cites_name TEXT, averbamento_ano TEXT, photo_original TEXT, photo_thumb TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, " SYNC_COLUMNS
     ", FOREIGN KEY (collection_id) REFERENCES collections(id))"},
    {"bird_parents",
     "CREATE TABLE bird_parents (id INTEGER PRIMARY KEY AUTOINCREMENT, bird_id INTEGER NOT NULL UNIQUE, "
     "father_bird_id INTEGER, mother_bird_id INTEGER, created_at TEXT DEFAULT CURRENT_TIMESTAMP, "
     "FOREIGN KEY (bird_id) REFERENCES birds(id) ON DELETE CASCADE, "
     "FOREIGN KEY (father_bird_id) REFERENCES birds(id), FOREIGN KEY (mother_bird_id) REFERENCES birds(id))"},
    {"pairs",
     "CREATE TABLE pairs (id INTEGER PRIMARY KEY AUTOINCREMENT, collection_id INTEGER, "
     "male_bird_id INTEGER NOT NULL, female_bird_id INTEGER NOT NULL, start_date TEXT, end_date TEXT, "
     "is_active INTEGER DEFAULT 1, cage_no TEXT, notes TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP, "
     "updated_at TEXT, " SYNC_COLUMNS
     ", FOREIGN KEY (collection_id) REFERENCES collections(id), FOREIGN KEY (male_bird_id) REFERENCES birds(id), "
     "FOREIGN KEY (female_bird_id) REFERENCES birds(id))"},
    {"clutches",
     "CREATE TABLE clutches (id INTEGER PRIMARY KEY AUTOINCREMENT, collection_id INTEGER, "
     "pair_id INTEGER NOT NULL, reg_number TEXT, viveiro_no TEXT, ninhada_no TEXT, lay_date TEXT, "
     "incubation_days INTEGER DEFAULT 18, is_closed INTEGER DEFAULT 0, notes TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, " SYNC_COLUMNS
     ", FOREIGN KEY (collection_id) REFERENCES collections(id), FOREIGN KEY (pair_id) REFERENCES pairs(id))"},
    {"clutch_eggs",
     "CREATE TABLE clutch_eggs (id INTEGER PRIMARY KEY AUTOINCREMENT, clutch_id INTEGER NOT NULL, "
     "egg_no INTEGER NOT NULL, lay_date TEXT, incubation_start TEXT, expected_hatch_date TEXT, hatch_date TEXT, "
     "ring_number TEXT, sex TEXT CHECK(sex IN ('M', 'F', 'U')) DEFAULT 'U', egg_status TEXT, bird_status TEXT, "
     "notes TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, " SYNC_COLUMNS
     ", FOREIGN KEY (clutch_id) REFERENCES clutches(id) ON DELETE CASCADE, UNIQUE(clutch_id, egg_no))"},
    {"app_meta",
     "CREATE TABLE app_meta (id INTEGER PRIMARY KEY AUTOINCREMENT, db_schema_version INTEGER, app_version TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT)"},
    {"expenses",
     "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, collection_id INTEGER NOT NULL, "
     "expense_date TEXT NOT NULL, category TEXT NOT NULL, description TEXT, amount REAL NOT NULL DEFAULT 0, "
     "related_bird_id INTEGER, source_type TEXT, source_id INTEGER, notes TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, " SYNC_COLUMNS
     ", FOREIGN KEY (collection_id) REFERENCES collections(id), "
     "FOREIGN KEY (related_bird_id) REFERENCES birds(id) ON DELETE SET NULL)"},
    {"revenues",
     "CREATE TABLE revenues (id INTEGER PRIMARY KEY AUTOINCREMENT, collection_id INTEGER NOT NULL, "
     "revenue_date TEXT NOT NULL, category TEXT NOT NULL, description TEXT, amount REAL NOT NULL DEFAULT 0, "
     "related_bird_id INTEGER, source_type TEXT, source_id INTEGER, notes TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, " SYNC_COLUMNS
     ", FOREIGN KEY (collection_id) REFERENCES collections(id), "
     "FOREIGN KEY (related_bird_id) REFERENCES birds(id) ON DELETE SET NULL)"},
    {"breeder_info",
     "CREATE TABLE breeder_info (id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT, nif TEXT, bi_cc TEXT, "
     "phone TEXT, address TEXT, postal_code TEXT, locality TEXT, email TEXT, district TEXT, cites_number TEXT, "
     "buyer_name TEXT, buyer_nif TEXT, buyer_bi_cc TEXT, buyer_phone TEXT, buyer_address TEXT, "
     "buyer_postal_code TEXT, buyer_locality TEXT, buyer_email TEXT, buyer_district TEXT, "
     "buyer_cites_number TEXT, excel_template_path TEXT, updated_at TEXT)"},
    {"app_settings",
     "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT DEFAULT CURRENT_TIMESTAMP)"},
};

// These spell out the sync columns instead of using SYNC_COLUMNS. With foreign keys on, deleting a
// treatment or a bird takes its health_treatment_birds rows along, while a product or species that
// a treatment still names cannot be deleted.
const TableDdl HEALTH_TABLES[] = {
    {"health_products",
     "CREATE TABLE health_products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, type TEXT, "
     "default_dose TEXT, default_duration_days INTEGER, default_frequency TEXT, notes TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, deleted_at TEXT, sync_id TEXT, user_id TEXT, "
     "last_synced_at TEXT, sync_status TEXT DEFAULT 'pending')"},
    {"health_treatments",
     "CREATE TABLE health_treatments (id INTEGER PRIMARY KEY AUTOINCREMENT, collection_id INTEGER, "
     "name TEXT NOT NULL, treatment_type TEXT, product_id INTEGER, product_name TEXT, dose TEXT, "
     "start_date TEXT, end_date TEXT, frequency TEXT, status TEXT DEFAULT 'Agendado', "
     "is_general INTEGER DEFAULT 0, include_cages TEXT, exclude_cages TEXT, exclude_rings TEXT, "
     "exclude_inactive INTEGER DEFAULT 0, exclude_active_clutches INTEGER DEFAULT 0, "
     "exclude_with_chicks INTEGER DEFAULT 0, exclude_to_ring INTEGER DEFAULT 0, notes TEXT, "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, deleted_at TEXT, sync_id TEXT, user_id TEXT, "
     "last_synced_at TEXT, sync_status TEXT DEFAULT 'pending', "
     "FOREIGN KEY (collection_id) REFERENCES collections(id), "
     "FOREIGN KEY (product_id) REFERENCES health_products(id))"},
    {"health_treatment_birds",
     "CREATE TABLE health_treatment_birds (id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "treatment_id INTEGER NOT NULL, bird_id INTEGER NOT NULL, scheduled_date TEXT, "
     "status TEXT DEFAULT 'Agendado', excluded INTEGER DEFAULT 0, exclusion_reason TEXT, done_date TEXT, "
     "notes TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT, deleted_at TEXT, sync_id TEXT, "
     "user_id TEXT, last_synced_at TEXT, sync_status TEXT DEFAULT 'pending', "
     "FOREIGN KEY (treatment_id) REFERENCES health_treatments(id) ON DELETE CASCADE, "
     "FOREIGN KEY (bird_id) REFERENCES birds(id) ON DELETE CASCADE)"},
};

// A column for ALTER TABLE ADD COLUMN, which SQLite accepts only with a constant default:
// CURRENT_TIMESTAMP would be refused on a table with rows. Existing rows read the default, or NULL
// without one. A column added here belongs in the CREATE text as well, since a fresh table gets it
// from there.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* definition;  // type and default
};

// Columns an older database receives, in upgrade order (steps 1 to 4).
const AddedColumn BASE_UPGRADE[] = {
    {"birds", "collection_id", "INTEGER"},
    {"pairs", "collection_id", "INTEGER"},
    {"clutches", "collection_id", "INTEGER"},
    {"clutches", "is_closed", "INTEGER DEFAULT 0"},
    {"birds", "purchase_price", "REAL"},
    {"birds", "purchase_date", "TEXT"},
    {"birds", "sale_price", "REAL"},
    {"birds", "sale_date", "TEXT"},
    {"birds", "cage_no", "TEXT"},
    {"birds", "cites_name", "TEXT"},
    {"birds", "averbamento_ano", "TEXT"},
    {"pairs", "cage_no", "TEXT"},
};

// DatabaseManager::save_breeder_info names each of these columns in its UPDATE, so a file lacking
// one could not save the breeder data at all.
const AddedColumn BREEDER_UPGRADE[] = {
    {"breeder_info", "buyer_name", "TEXT"},         {"breeder_info", "buyer_nif", "TEXT"},
    {"breeder_info", "buyer_bi_cc", "TEXT"},        {"breeder_info", "buyer_phone", "TEXT"},
    {"breeder_info", "buyer_address", "TEXT"},      {"breeder_info", "buyer_postal_code", "TEXT"},
    {"breeder_info", "buyer_locality", "TEXT"},     {"breeder_info", "buyer_email", "TEXT"},
    {"breeder_info", "buyer_district", "TEXT"},     {"breeder_info", "buyer_cites_number", "TEXT"},
    {"breeder_info", "excel_template_path", "TEXT"},
};

// Treatments stored before these columns existed read 0 for the exclude flags that default to it,
// and NULL for the lists. deleted_at comes again with the sync columns; the second attempt finds
// it and does nothing.
const AddedColumn HEALTH_UPGRADE[] = {
    {"health_treatments", "include_cages", "TEXT"},
    {"health_treatments", "exclude_cages", "TEXT"},
    {"health_treatments", "exclude_rings", "TEXT"},
    {"health_treatments", "exclude_inactive", "INTEGER DEFAULT 0"},
    {"health_treatments", "exclude_active_clutches", "INTEGER DEFAULT 0"},
    {"health_treatments", "exclude_with_chicks", "INTEGER DEFAULT 0"},
    {"health_treatments", "exclude_to_ring", "INTEGER DEFAULT 0"},
    {"health_treatment_birds", "deleted_at", "TEXT"},
};

// The table field goes unread here: create_or_upgrade pairs each of these columns with every
// synchronised table that exists. Rows already stored read 'pending' as their sync_status, while
// their sync_id starts as NULL and is filled by backfill_sync_ids.
const AddedColumn SYNC_UPGRADE[] = {
    {"", "sync_id", "TEXT"},        {"", "user_id", "TEXT"},
    {"", "deleted_at", "TEXT"},     {"", "last_synced_at", "TEXT"},
    {"", "sync_status", "TEXT DEFAULT 'pending'"}, {"", "updated_at", "TEXT"},
};

// IF NOT EXISTS compares only the index name. Changing the columns of an index under its old name
// therefore leaves existing files with the old index; a changed index needs a new name or an
// explicit drop.
struct IndexDdl {
    const char* name;
    const char* ddl;
};

// Created in step 3, so they may name only columns of the original tables or of BASE_UPGRADE; a
// sync column such as deleted_at may not exist yet in an older file. The two unique indexes allow
// one entry per source_type and source_id, but SQLite treats NULLs as distinct, so entries without
// a source are not limited. Duplicate sources already in a file make the creation throw, and the
// upgrade with it.
const IndexDdl BASE_INDEXES[] = {
    {"idx_expenses_source", "CREATE UNIQUE INDEX IF NOT EXISTS idx_expenses_source ON expenses(source_type, source_id)"},
    {"idx_expenses_collection", "CREATE INDEX IF NOT EXISTS idx_expenses_collection ON expenses(collection_id)"},
    {"idx_expenses_date", "CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(expense_date)"},
    {"idx_revenues_source", "CREATE UNIQUE INDEX IF NOT EXISTS idx_revenues_source ON revenues(source_type, source_id)"},
    {"idx_revenues_collection", "CREATE INDEX IF NOT EXISTS idx_revenues_collection ON revenues(collection_id)"},
    {"idx_revenues_date", "CREATE INDEX IF NOT EXISTS idx_revenues_date ON revenues(revenue_date)"},
    {"idx_birds_collection", "CREATE INDEX IF NOT EXISTS idx_birds_collection ON birds(collection_id)"},
    {"idx_birds_ring", "CREATE INDEX IF NOT EXISTS idx_birds_ring ON birds(ring_number)"},
    {"idx_birds_name", "CREATE INDEX IF NOT EXISTS idx_birds_name ON birds(name)"},
    {"idx_pairs_collection", "CREATE INDEX IF NOT EXISTS idx_pairs_collection ON pairs(collection_id)"},
    {"idx_pairs_male", "CREATE INDEX IF NOT EXISTS idx_pairs_male ON pairs(male_bird_id)"},
    {"idx_pairs_female", "CREATE INDEX IF NOT EXISTS idx_pairs_female ON pairs(female_bird_id)"},
    {"idx_clutches_collection", "CREATE INDEX IF NOT EXISTS idx_clutches_collection ON clutches(collection_id)"},
    {"idx_clutches_pair", "CREATE INDEX IF NOT EXISTS idx_clutches_pair ON clutches(pair_id)"},
    {"idx_clutch_eggs_clutch", "CREATE INDEX IF NOT EXISTS idx_clutch_eggs_clutch ON clutch_eggs(clutch_id)"},
    {"idx_bird_parents_bird", "CREATE INDEX IF NOT EXISTS idx_bird_parents_bird ON bird_parents(bird_id)"},
};

// Created before HEALTH_UPGRADE runs, so none of these may name a column from that list: on an
// older file it would not exist yet and the upgrade would fail.
const IndexDdl HEALTH_INDEXES[] = {
    {"idx_health_products_name", "CREATE INDEX IF NOT EXISTS idx_health_products_name ON health_products(name)"},
    {"idx_health_treatments_collection",
     "CREATE INDEX IF NOT EXISTS idx_health_treatments_collection ON health_treatments(collection_id)"},
    {"idx_health_treatments_status",
     "CREATE INDEX IF NOT EXISTS idx_health_treatments_status ON health_treatments(status)"},
    {"idx_health_treatments_start",
     "CREATE INDEX IF NOT EXISTS idx_health_treatments_start ON health_treatments(start_date)"},
    {"idx_health_treatment_birds_treatment",
     "CREATE INDEX IF NOT EXISTS idx_health_treatment_birds_treatment ON health_treatment_birds(treatment_id)"},
    {"idx_health_treatment_birds_bird",
     "CREATE INDEX IF NOT EXISTS idx_health_treatment_birds_bird ON health_treatment_birds(bird_id)"},
    {"idx_health_treatment_birds_status",
     "CREATE INDEX IF NOT EXISTS idx_health_treatment_birds_status ON health_treatment_birds(status)"},
};

// Created after the sync columns, which some of these need. Several names repeat earlier indexes
// and are then skipped by IF NOT EXISTS; the sync_id ones get a second chance here if step 6
// failed for their table.
const char* const INTEGRITY_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS idx_birds_collection_ring ON birds(collection_id, ring_number)",
    "CREATE INDEX IF NOT EXISTS idx_pairs_collection_active ON pairs(collection_id, is_active)",
    "CREATE INDEX IF NOT EXISTS idx_clutches_pair_closed ON clutches(pair_id, is_closed)",
    "CREATE INDEX IF NOT EXISTS idx_clutch_eggs_clutch ON clutch_eggs(clutch_id)",
    "CREATE INDEX IF NOT EXISTS idx_birds_sync_id ON birds(sync_id)",
    "CREATE INDEX IF NOT EXISTS idx_pairs_sync_id ON pairs(sync_id)",
    "CREATE INDEX IF NOT EXISTS idx_clutches_sync_id ON clutches(sync_id)",
    "CREATE INDEX IF NOT EXISTS idx_clutch_eggs_sync_id ON clutch_eggs(sync_id)",
    // Every finance read takes one species' year; without statistics the planner
    // otherwise walks the species' pairs and scans its entries for each one.
    "CREATE INDEX IF NOT EXISTS idx_expenses_collection_date ON expenses(collection_id, expense_date)",
    "CREATE INDEX IF NOT EXISTS idx_revenues_collection_date ON revenues(collection_id, revenue_date)",
    // The exact ring test compares rings with A to Z folded; this is the very
    // expression it writes, so the lookup needs no scan of the species.
    "CREATE INDEX IF NOT EXISTS idx_birds_collection_ring_folded ON birds(collection_id, "
    "LOWER(COALESCE(ring_number, '')))",
    // The overview counts the active stock of every species by status; this index holds all it
    // reads, so the count never walks the whole bird table.
    "CREATE INDEX IF NOT EXISTS idx_birds_status ON birds(status, deleted_at)",
};

// Lookups the program makes that the indexes above do not serve: a bird's
// children, the foreign-key checks of a bird delete, and a chick's ring.
const char* const LOOKUP_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS idx_bird_parents_father ON bird_parents(father_bird_id)",
    "CREATE INDEX IF NOT EXISTS idx_bird_parents_mother ON bird_parents(mother_bird_id)",
    "CREATE INDEX IF NOT EXISTS idx_expenses_related_bird ON expenses(related_bird_id)",
    "CREATE INDEX IF NOT EXISTS idx_revenues_related_bird ON revenues(related_bird_id)",
    "CREATE INDEX IF NOT EXISTS idx_clutch_eggs_ring_lower ON clutch_eggs(LOWER(ring_number))",
    // The cloud import finds a bird it does not know by its ring, folded.
    "CREATE INDEX IF NOT EXISTS idx_birds_ring_lower ON birds(LOWER(ring_number))",
};

// Callbacks run just before two groups of indexes are built; an empty one is skipped. They are
// process-wide, so the in-memory upgrade in required_columns calls them too if it runs after they
// are set.
Hooks g_hooks;

void create_missing_table(sql::Connection& conn, const TableDdl& t) {
    if (!sql::table_exists(conn, t.name)) conn.exec(t.ddl);
}

// Does nothing when the table is missing or already has the column, so the lists can be replayed
// on a file of any age. SQLite puts an added column last: an upgraded table can order its columns
// differently from a fresh one, and code must read them by name, not by position.
void add_missing_column(sql::Connection& conn, const std::string& table, const char* column,
                        const char* definition) {
    if (!sql::table_exists(conn, table)) return;
    const auto cols = sql::table_columns(conn, table);
    if (std::find(cols.begin(), cols.end(), column) != cols.end()) return;
    conn.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
}

// A swallowed failure must not leave the upgrade running outside its
// transaction: SQLite rolls the whole transaction back on some errors.
void require_transaction_alive(sql::Connection& conn) {
    // A non-zero autocommit means no transaction is open. It follows that create_or_upgrade must
    // be called inside one: without it, even an index failure meant to be tolerated would end
    // here.
    if (sqlite3_get_autocommit(conn.getHandle()) != 0)
        throw std::runtime_error("A atualização da base de dados foi interrompida e anulada.");
}

// Gives each row whose sync_id is NULL or blank a new UUID, and fills updated_at and sync_status
// only where they are NULL or empty. A row with an old updated_at keeps it, so receiving an id
// does not make it look freshly edited.
void backfill_sync_ids(sql::Connection& conn, const std::string& table) {
    std::vector<std::int64_t> ids;
    {
        // The first condition finds the same rows through the sync id's index: a text made only
        // of blanks sorts below "!", and a blob after every text.
        SQLite::Statement st(conn, "SELECT id FROM " + table +
                                       " WHERE (sync_id IS NULL OR sync_id < '!' OR sync_id >= x'')"
                                       " AND (sync_id IS NULL OR TRIM(sync_id) = '')");
        while (st.executeStep()) ids.push_back(st.getColumn(0).getInt64());
    }
    // The usual case after the first upgrade: no UPDATE is even prepared, and the file stays as it
    // was.
    if (ids.empty()) return;
    // The ids were collected first because this UPDATE changes sync_id, the column the SELECT may
    // be walking by index; changing it under an open read could skip rows or meet them twice.
    SQLite::Statement up(conn, "UPDATE " + table +
                                   " SET sync_id = ?, "
                                   "updated_at = CASE WHEN updated_at IS NULL OR updated_at = '' "
                                   "THEN datetime('now') ELSE updated_at END, "
                                   "sync_status = CASE WHEN sync_status IS NULL OR sync_status = '' "
                                   "THEN 'pending' ELSE sync_status END WHERE id = ?");
    for (auto id : ids) {
        up.bind(1, new_uuid_v4());
        up.bind(2, static_cast<std::int64_t>(id));
        up.exec();
        // A statement must be reset before it can be bound and run again for the next id.
        up.reset();
    }
}

}  // namespace

void set_hooks(Hooks hooks) { g_hooks = std::move(hooks); }

// The names are spliced into SQL as table names and index name parts, so they must stay plain
// identifiers. A table listed here gets the sync columns, an id for every row and three indexes at
// the next upgrade. It needs an integer id column, which backfill_sync_ids selects and updates by.
const std::vector<std::string>& synchronised_tables() {
    static const std::vector<std::string> tables = {
        "birds",    "pairs",       "clutches",        "clutch_eggs",       "expenses",
        "revenues", "collections", "health_products", "health_treatments", "health_treatment_birds"};
    return tables;
}

namespace {

// A stored version as a whole number; no value for NULL; throws for anything else.
std::optional<std::int64_t> whole_number(const SQLite::Column& c, VersionOf what) {
    // Always throws; the optional return type only lets the cases below write it as a return. The
    // sentence depends on whether a backup or the live database is being read.
    const auto refuse = [what]() -> std::optional<std::int64_t> {
        throw DomainError(what == VersionOf::backup
                              ? "Backup inválido: a versão do esquema em app_meta não é um número."
                              : "A base de dados tem uma versão do esquema que não é um número e não pode ser aberta.");
    };
    switch (c.getType()) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return c.getInt64();
        case SQLITE_FLOAT: {
            const double d = c.getDouble();
            // The first test catches NaN, which is unequal to itself. The range comes before the
            // cast, because converting a double outside the int64 range is undefined; within 9e15
            // a double still holds every whole number exactly. So 3.0 passes as 3 and 3.5 is
            // refused.
            if (d != d || d < -9e15 || d > 9e15 || d != static_cast<double>(static_cast<std::int64_t>(d)))
                return refuse();
            return static_cast<std::int64_t>(d);
        }
        case SQLITE_TEXT: {
            const std::string t = c.getString();
            const auto b = t.find_first_not_of(" \t");
            const auto e = t.find_last_not_of(" \t");
            // Blank text is refused, and so is anything over 18 characters once trimmed: 18 digits
            // always fit in 64 bits, so stoll below cannot overflow. For " 12 " b is 1 and e is 2,
            // which gives length 2 and the value 12.
            if (b == std::string::npos || e - b + 1 > 18) return refuse();
            const std::string digits = t.substr(b, e - b + 1);
            // Digits only, so a sign or a decimal point is refused: "-1" and "3.0" both throw as
            // text, although the same values stored as numbers are accepted.
            if (digits.find_first_not_of("0123456789") != std::string::npos) return refuse();
            return std::stoll(digits);
        }
        // What remains is a blob, which is refused whatever its bytes are.
        default:
            return refuse();
    }
}

}  // namespace

// Reads the stored schema version from the app_meta row with the highest id and refuses one above
// this build's. No value means there is no app_meta table, no row in it, or a NULL version;
// callers must not take that for an error. For a build at schema 3, a stored 4 throws, while 3 or
// 2 is returned. It only reads, so it can run on a file that must not be changed.
std::optional<std::int64_t> checked_schema_version(sql::Connection& conn, VersionOf what) {
    if (!sql::table_exists(conn, "app_meta")) return std::nullopt;
    SQLite::Statement st(conn, "SELECT db_schema_version FROM app_meta ORDER BY id DESC LIMIT 1");
    if (!st.executeStep()) return std::nullopt;
    const auto version = whole_number(st.getColumn(0), what);
    if (version && *version > version::DB_SCHEMA_VERSION) {
        const std::string n = std::to_string(*version);
        throw DomainError(what == VersionOf::backup
                              ? "Este backup foi criado por uma versão mais recente do Tavrelin (esquema " + n +
                                    ") e não pode ser reposto nesta versão. Atualiza o Tavrelin e tenta de novo."
                              : "A base de dados foi criada por uma versão mais recente do Tavrelin (esquema " + n +
                                    ") e não pode ser aberta nesta versão. Atualiza o Tavrelin e tenta de novo.");
    }
    return version;
}

// Maps each table to the columns a complete database has, taken from a real upgrade of an empty
// in-memory database, so it follows the DDL above without a second list to maintain. It is built
// at the first call and kept; if building it throws, the next call tries again.
const std::map<std::string, std::vector<std::string>>& required_columns() {
    static const std::map<std::string, std::vector<std::string>> columns = [] {
        sql::Connection conn(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // create_or_upgrade expects an open transaction and leaves the commit to its caller.
        conn.exec("BEGIN IMMEDIATE");
        create_or_upgrade(conn);
        conn.exec("COMMIT");
        std::map<std::string, std::vector<std::string>> out;
        // Leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT creates.
        SQLite::Statement st(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (st.executeStep()) {
            const std::string table = st.getColumn(0).getString();
            out[table] = sql::table_columns(conn, table);
        }
        auto& collections = out["collections"];
        // A fresh collections table has species, but no upgrade step adds it to an older one. A
        // sound upgraded database may therefore lack it, and it cannot be required.
        collections.erase(std::remove(collections.begin(), collections.end(), "species"), collections.end());
        return out;
    }();
    return columns;
}

namespace {

// SQLite's own counter, which changes whenever a table, column or index is added; it is unrelated
// to the version in app_meta. -1 stands for no answer.
std::int64_t schema_cookie(sql::Connection& conn) {
    SQLite::Statement st(conn, "PRAGMA schema_version");
    return st.executeStep() ? st.getColumn(0).getInt64() : -1;
}

// True when the stamp row already names this build's schema and program version.
bool stamp_is_current(sql::Connection& conn) {
    // Reads the lowest id, the same row the stamp at the end of create_or_upgrade updates. A NULL
    // in either column counts as not current, and so does a new program version with an unchanged
    // schema; both lead to a fresh stamp.
    SQLite::Statement st(conn,
                         "SELECT db_schema_version, app_version FROM app_meta WHERE id = (SELECT MIN(id) FROM app_meta)");
    if (!st.executeStep()) return false;
    const auto version = st.getColumn(0);
    const auto app = st.getColumn(1);
    return !version.isNull() && version.getInt64() == version::DB_SCHEMA_VERSION && !app.isNull() &&
           app.getString() == version::APP_VERSION;
}

}  // namespace

// The caller opens the transaction and commits it, as DatabaseManager::initialize does; an
// exception leaving here must roll everything back, so a file is never left half upgraded.
// Failures while building the sync and integrity indexes are logged and passed over, since those
// indexes only speed up reads; any other failure ends the upgrade.
void create_or_upgrade(sql::Connection& conn) {
    // A file of a newer version is never upgraded: that would lower its stamp.
    (void)checked_schema_version(conn, VersionOf::database);
    // Whether the steps below change anything: an upgrade with nothing to do writes nothing,
    // so an unchanged file stays the file the start-up checks found sound.
    const std::int64_t changes_before = sqlite3_total_changes64(conn.getHandle());
    // Both measures are needed: the change count sees inserted and updated rows but not CREATE or
    // ALTER, and the schema counter sees those but not rows.
    const std::int64_t cookie_before = schema_cookie(conn);
    // 1. Base tables.
    for (const auto& t : BASE_TABLES) create_missing_table(conn, t);
    // 2. Older columns of birds, pairs, clutches.
    for (const auto& c : BASE_UPGRADE) add_missing_column(conn, c.table, c.column, c.definition);
    // 3. Base indexes.
    for (const auto& i : BASE_INDEXES) conn.exec(i.ddl);
    // 4. Breeder data.
    for (const auto& c : BREEDER_UPGRADE) add_missing_column(conn, c.table, c.column, c.definition);
    // The table's CHECK allows only id 1. When that row exists the insert is ignored and counts as
    // no change, so a repeated upgrade still writes nothing.
    conn.exec("INSERT OR IGNORE INTO breeder_info (id, updated_at) VALUES (1, datetime('now'))");
    // 5. Health tables.
    for (const auto& t : HEALTH_TABLES) create_missing_table(conn, t);
    for (const auto& i : HEALTH_INDEXES) conn.exec(i.ddl);
    for (const auto& c : HEALTH_UPGRADE) add_missing_column(conn, c.table, c.column, c.definition);
    // 6. Sync columns, ids and indexes.
    for (const auto& table : synchronised_tables()) {
        if (!sql::table_exists(conn, table)) continue;
        for (const auto& c : SYNC_UPGRADE) add_missing_column(conn, table, c.column, c.definition);
        // Must follow the columns, as it reads sync_id and writes updated_at and sync_status. It
        // stands outside the try: a row left without an id ends the upgrade, while a missing index
        // does not.
        backfill_sync_ids(conn, table);
        try {
            if (g_hooks.before_sync_indexes) g_hooks.before_sync_indexes(conn, table);
            // For birds this makes idx_birds_sync_id. On later runs the three statements find
            // their indexes and leave the schema counter alone.
            conn.exec("CREATE INDEX IF NOT EXISTS idx_" + table + "_sync_id ON " + table + "(sync_id)");
            conn.exec("CREATE INDEX IF NOT EXISTS idx_" + table + "_sync_status ON " + table + "(sync_status)");
            conn.exec("CREATE INDEX IF NOT EXISTS idx_" + table + "_updated_at ON " + table + "(updated_at)");
        } catch (const std::exception& e) {
            log()->error("Falha ao criar índices de sync em {}. {}", table, e.what());
            // Going on is right only while the transaction is still open; otherwise the later
            // steps would each commit on their own, on top of work already undone.
            require_transaction_alive(conn);
        }
    }
    // 7. Indexes the integrity of the lists relies on.
    try {
        if (g_hooks.before_integrity_indexes) g_hooks.before_integrity_indexes(conn);
        // The first failure skips the rest of the list, but the indexes already built stay.
        for (const char* ddl : INTEGRITY_INDEXES) conn.exec(ddl);
    } catch (const std::exception& e) {
        log()->error("Falha ao criar índices de integridade. {}", e.what());
        require_transaction_alive(conn);
    }
    // Not guarded like the two groups before it: a failure here ends the upgrade.
    for (const char* ddl : LOOKUP_INDEXES) conn.exec(ddl);
    // 8. Rows without a species go to the first live species.
    std::optional<std::int64_t> first_species;
    {
        SQLite::Statement st(conn, "SELECT id FROM collections WHERE " + sql::live() + " ORDER BY id LIMIT 1");
        if (st.executeStep()) first_species = st.getColumn(0).getInt64();
    }
    // With no live species the rows keep their NULL, and a later upgrade tries again once one
    // exists.
    if (first_species) {
        for (const char* table : {"birds", "pairs", "clutches"}) {
            // Rows that already name a species are not touched. Expenses and revenues need no such
            // step because their collection_id is NOT NULL; health_treatments may hold NULL and is
            // left as it is.
            SQLite::Statement st(conn, std::string("UPDATE ") + table +
                                           " SET collection_id = ? WHERE collection_id IS NULL");
            st.bind(1, static_cast<std::int64_t>(*first_species));
            st.exec();
        }
    }
    // 9. Version stamp.
    const bool has_meta = [&] {
        SQLite::Statement st(conn, "SELECT 1 FROM app_meta LIMIT 1");
        return st.executeStep();
    }();
    if (!has_meta) {
        // A new database, or one whose app_meta is empty, gets its first stamp.
        SQLite::Statement st(conn, "INSERT INTO app_meta (db_schema_version, app_version) VALUES (?, ?)");
        st.bind(1, version::DB_SCHEMA_VERSION);
        st.bind(2, version::APP_VERSION);
        st.exec();
    } else if (sqlite3_total_changes64(conn.getHandle()) != changes_before || schema_cookie(conn) != cookie_before ||
               !stamp_is_current(conn)) {
        // Reached when a step changed rows or schema, or when the stamp is out of date. Otherwise
        // nothing is written, the file keeps its change counter and modification time, and
        // initialize can skip the checks it has already passed. Stamping last means the version
        // never names a schema that the steps above did not finish.
        SQLite::Statement st(conn,
                             "UPDATE app_meta SET db_schema_version = ?, app_version = ?, updated_at = datetime('now') "
                             "WHERE id = (SELECT MIN(id) FROM app_meta)");
        st.bind(1, version::DB_SCHEMA_VERSION);
        st.bind(2, version::APP_VERSION);
        st.exec();
    }
}

}  // namespace tavrelin::schema
