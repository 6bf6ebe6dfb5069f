/*
 * Wires the record services and the export service over one temporary database with two
 * collections, the first of them selected. The templates and home folders lie in the same
 * temporary folder, so exports stay away from the user's files. Test rows are inserted with plain
 * SQL, past the services and their events. Opening an exported file is replaced by a callback that
 * records the path.
 */
#include "support/export_world.h"

#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/pair_repository.h"
#include "repositories/expense_repository.h"
#include "repositories/revenue_repository.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "support/export_support.h"

namespace tavrelin::testing {

namespace fs = std::filesystem;

// The export service asks for the context through a callback, so it sees the services that are put
// into ctx only in the body below.
ExportWorld::ExportWorld()
    : ctx(std::make_shared<DatabaseManager>(t.db), std::make_shared<EventBus>()),
      templates_dir(t.dir.path() / "install" / "assets" / "templates"),
      home_dir(t.dir.path() / "home"),
      service([this] { return &ctx; },
              ExportService::Settings{templates_dir, home_dir, [this](const fs::path& p) {
                                          // open_succeeds is read at each call, so a test can make
                                          // the next opening fail.
                                          opened.push_back(p);
                                          return open_succeeds;
                                      }}) {
    canarios = insert("INSERT INTO collections (name, species) VALUES ('Canários', 'Serinus canaria')");
    periquitos = insert("INSERT INTO collections (name, species) VALUES ('Periquitos', 'Melopsittacus')");
    ctx.current_collection_id = canarios;
    auto getter = ctx.current_collection_getter();
    // These two come before the bird service, which gets plain pointers to them. The shared
    // pointers in ctx keep them alive.
    ctx.expense_service = std::make_shared<ExpenseService>(ExpenseRepository(t.db), *ctx.event_bus, getter);
    ctx.revenue_service = std::make_shared<RevenueService>(RevenueRepository(t.db), *ctx.event_bus, getter);
    ctx.bird_service = std::make_shared<BirdService>(BirdRepository(t.db), *ctx.event_bus, getter,
                                                     ctx.expense_service.get(), ctx.revenue_service.get());
    ctx.clutch_service = std::make_shared<ClutchService>(ClutchRepository(t.db), PairRepository(t.db),
                                                         BirdRepository(t.db), *ctx.event_bus, getter);
    // copy_file does not create folders, so they must exist first. Tests work on a copy and leave
    // the committed template alone.
    fs::create_directories(templates_dir);
    fs::create_directories(home_dir);
    fs::copy_file(default_declaration_template(), templates_dir / ExportService::DEFAULT_TEMPLATE_NAME);
}

std::int64_t ExportWorld::insert(const std::string& sql_text, const std::vector<Value>& values) const {
    auto conn = t.db.connect();
    SQLite::Statement st(conn, sql_text);
    // SQLite counts parameters from 1, so values[0] is bound at 1. A parameter left without a
    // value is stored as NULL.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // Binding a position without a value writes NULL, which is how an empty Value
                // reaches the database.
                if constexpr (std::is_same_v<V, std::monostate>) st.bind(at);
                else if constexpr (std::is_same_v<V, std::int64_t>) st.bind(at, static_cast<std::int64_t>(v));
                else st.bind(at, v);
            },
            values[i]);
    }
    st.exec();
    // SQLite keeps the last row id per connection, so it must be read from the one that did the
    // insert.
    return conn.getLastInsertRowid();
}

// The name is made from the ring: "A-1" gives "Ave A-1". Empty arguments are stored as empty text,
// not NULL.
std::int64_t ExportWorld::add_bird(std::int64_t collection_id, const std::string& ring, const std::string& species,
                                   const std::string& cites_name, const std::string& birth_date,
                                   const std::string& sex, const std::string& averbamento_ano) const {
    return insert(
        "INSERT INTO birds (collection_id, name, ring_number, species, cites_name, birth_date, sex, averbamento_ano,"
        " status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Ativa')",
        {Value(collection_id), Value("Ave " + ring), Value(ring), Value(species), Value(cites_name),
         Value(birth_date), Value(sex), Value(averbamento_ano)});
}

void ExportWorld::set_parents(std::int64_t bird, std::optional<std::int64_t> father,
                              std::optional<std::int64_t> mother) const {
    // Filled in place: GCC 12 at -O3 takes the conditional temporaries for uninitialised.
    std::vector<Value> values{Value(bird), Value(), Value()};
    // A parent that is not given keeps its empty Value and is stored as NULL.
    if (father) values[1] = *father;
    if (mother) values[2] = *mother;
    insert("INSERT INTO bird_parents (bird_id, father_bird_id, mother_bird_id) VALUES (?, ?, ?)", values);
}

}  // namespace tavrelin::testing
