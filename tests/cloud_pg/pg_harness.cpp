/*
 * Runs a private, short-lived PostgreSQL server in a temporary folder and answers REST-style table
 * requests against it by translating them to SQL. Server::start() has to succeed before conninfo()
 * leads anywhere, and a Rest holds one connection made from that string. A request's query string
 * becomes SQL text plus a list of bound values, which the filter builder and the write payload
 * both append to. The statement then runs in a single transaction under the caller's role and
 * claims, and comes back as a Reply with JSON rows or an error code. Bad filters, names and
 * methods throw instead.
 */
#include "cloud_pg/pg_harness.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/query_string.h"

namespace tavrelin::testing::pg {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so error messages can append a log that may
// not exist yet.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the command with its output in `log`; its exit status, -1 when it could not start.
int run_command(std::vector<std::string> argv, bool as_postgres, const fs::path& log) {
    // The "--" stops runuser from taking the program's options as its own: {"initdb", "-D", "x"}
    // becomes runuser -u postgres -- initdb -D x.
    if (as_postgres) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Append mode lets several commands share one log. If the open fails, output stays on the
        // inherited streams.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // The pointers refer into argv's own strings, so argv must not change before execvp; the
        // array has to end in a null.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        const std::string why = "cannot run " + argv[0] + ": " + std::strerror(errno) + "\n";
        // Reached only when execvp fails, so such a command reports 127. _exit skips the exit
        // handlers and stdio buffers the child copied from the parent.
        if (write(2, why.data(), why.size()) < 0) _exit(127);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment variable wins without a check. Otherwise the greatest path in text order that
// holds an initdb is taken, so .../16 beats .../15; the result is empty when there is none.
std::string find_bindir() {
    if (const char* dir = std::getenv("TAVRELIN_PG_BINDIR")) return dir;
    std::string best;
    if (fs::is_directory("/usr/lib/postgresql"))
        for (const auto& e : fs::directory_iterator("/usr/lib/postgresql"))
            if (fs::exists(e.path() / "bin" / "initdb") && e.path().string() > best) best = e.path().string();
    return best.empty() ? "" : best + "/bin";
}


// Quoting keeps case and allows reserved words such as order. Names go into the SQL text, where
// parameters cannot stand, so the character check is what stops a name from closing its own
// quotes.
std::string ident(const std::string& name) {
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw std::invalid_argument("not a column name: " + name);
    return "\"" + name + "\"";
}

// The filters of a query in SQL, the values as parameters.
struct Where {
    std::string table;
    // Owned by the caller and shared with it. A value's position is its $ number, so entries may
    // only be appended.
    std::vector<std::string>& params;

    // Only the first dot splits: column price with "lt.1.5" on table item gives "item"."price" <
    // $1 and the value 1.5.
    std::string condition(const std::string& column, const std::string& op_value) {
        const auto dot = op_value.find('.');
        if (dot == std::string::npos) throw std::invalid_argument("filter without operator: " + op_value);
        const std::string op = op_value.substr(0, dot);
        std::string value = op_value.substr(dot + 1);
        // The table prefix is needed in a PATCH, where the payload has columns of the same names
        // and a bare name would be ambiguous.
        const std::string col = ident(table) + "." + ident(column);
        // NULL, TRUE and FALSE after IS are keywords and cannot be bound, so just these fixed
        // words are copied into the text.
        if (op == "is") {
            if (value == "null") return col + " IS NULL";
            if (value == "true" || value == "false") return col + " IS " + value;
            throw std::invalid_argument("is." + value);
        }
        static const std::map<std::string, std::string> ops = {{"eq", "="},   {"neq", "<>"}, {"lt", "<"},
                                                               {"lte", "<="}, {"gt", ">"},   {"gte", ">="}};
        const auto it = ops.find(op);
        if (it == ops.end()) throw std::invalid_argument("operator " + op);
        // Pushed before the number is taken, because parameters count from 1 and the new size is
        // this value's number.
        params.push_back(value);
        return col + " " + it->second + " $" + std::to_string(params.size());
    }

    // "(a.op.v,and(b.op.v,c.op.v))" from `pos`, just after the opening parenthesis.
    std::string logic(const std::string& s, std::size_t& pos, const std::string& joiner) {
        // Nested groups recurse on the same `pos`, and each call leaves it just past its own
        // closing parenthesis. On table t with the AND joiner, "(a.eq.1,or(b.gt.2,c.is.null))"
        // gives ("t"."a" = $1 AND ("t"."b" > $2 OR "t"."c" IS NULL)).
        std::vector<std::string> parts;
        while (pos < s.size() && s[pos] != ')') {
            if (s.compare(pos, 4, "and(") == 0 || s.compare(pos, 3, "or(") == 0) {
                const bool is_and = s[pos] == 'a';
                pos += is_and ? 4 : 3;
                parts.push_back(logic(s, pos, is_and ? " AND " : " OR "));
            } else {
                // The first two dots end the column and the operator; later dots, as in 1.5,
                // belong to the value.
                const auto d1 = s.find('.', pos);
                const std::string column = s.substr(pos, d1 - pos);
                const auto d2 = s.find('.', d1 + 1);
                const std::string op = s.substr(d1 + 1, d2 - d1 - 1);
                pos = d2 + 1;
                std::string value;
                // Quotes let a value hold commas and parentheses, and a backslash takes the next
                // character literally: "x,\"y\"" is read as x,"y".
                if (pos < s.size() && s[pos] == '"') {
                    for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
                        if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
                        value.push_back(s[pos]);
                    }
                    ++pos;
                } else {
                    while (pos < s.size() && s[pos] != ',' && s[pos] != ')') value.push_back(s[pos++]);
                }
                // Rejoining is lossless because the operator holds no dot, so condition() splits
                // at the same place.
                parts.push_back(condition(column, op + "." + value));
            }
            if (pos < s.size() && s[pos] == ',') ++pos;
        }
        ++pos;
        // The parentheses keep an OR group whole when the caller joins it to other conditions with
        // AND, which binds tighter.
        std::string out = "(";
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? joiner : "") + parts[i];
        return out + ")";
    }
};

}  // namespace

// ---- server -----------------------------------------------------------------

Server::~Server() { stop(); }

// On failure the reason is in error_, and a folder already made stays in dir_ until stop() removes
// it.
bool Server::start() {
    bin_ = find_bindir();
    if (bin_.empty()) {
        error_ = "PostgreSQL not found under /usr/lib/postgresql (scripts/setup.sh installs Debian's postgresql)";
        return false;
    }
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tavrelin-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "cannot make a temporary folder";
        return false;
    }
    dir_ = tmpl;
    // initdb and the server refuse to run as root, so root hands the folder to the postgres user
    // and runs the commands through runuser.
    const bool root = geteuid() == 0;
    if (root) {
        const passwd* pw = getpwnam("postgres");
        if (!pw) {
            error_ = "running as root and there is no `postgres` system user to run the server as";
            return false;
        }
        if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            error_ = "cannot give " + dir_ + " to the postgres user";
            return false;
        }
    }
    chmod(dir_.c_str(), 0700);
    const fs::path log = fs::path(dir_) / "setup.log";
    if (root) {
        // runuser's child writes the log as postgres.
        std::ofstream(log).flush();
        chmod(log.c_str(), 0666);
    }
    // With trust, whoever reaches the socket can log in without a password, so the folder's 0700
    // mode is what limits access. -N skips syncing to disk.
    if (run_command({bin_ + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8",
                     "--locale=C.UTF-8", "-N"},
                    root, log) != 0) {
        error_ = "initdb failed: " + read_text(log);
        return false;
    }
    // The empty listen_addresses turns TCP off and -k puts the socket in dir_, where conninfo()
    // points. -w waits, up to 30 seconds, until the server is ready. fsync=off gives up crash
    // durability, which discarded data does not need.
    if (run_command({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-t", "30", "-o",
                     "-c listen_addresses= -k " + dir_ +
                         " -c fsync=off -c TimeZone=UTC -c shared_buffers=16MB -c max_connections=20",
                     "start"},
                    root, log) != 0) {
        error_ = "the server did not start: " + read_text(log) + read_text(fs::path(dir_) / "server.log");
        return false;
    }
    running_ = true;
    return true;
}

// Clearing running_ and dir_ makes a second call do nothing, as when the destructor follows an
// explicit stop().
void Server::stop() {
    if (running_) {
        // Immediate mode skips the final checkpoint, since the data is deleted next; -w keeps the
        // folder in place until the server has ended.
        run_command({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, geteuid() == 0,
                    fs::path(dir_) / "setup.log");
        running_ = false;
    }
    if (!dir_.empty()) {
        // The error_code form does not throw on a failed removal, which matters because the
        // destructor comes through here.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

// libpq takes a host that starts with a slash as a socket folder.
std::string Server::conninfo(const std::string& database) const {
    return "host=" + dir_ + " user=postgres dbname=" + database;
}

// ---- REST -------------------------------------------------------------------

Rest::Rest(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {}

Rest::~Rest() {
    if (conn_) PQfinish(conn_);
}

// PQconnectdb normally returns an object even when connecting fails, so the pointer alone proves
// nothing.
bool Rest::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

std::string Rest::connection_error() const { return conn_ ? PQerrorMessage(conn_) : "no connection"; }

// With an empty role the statement runs as the connecting user and no claims are set.
Reply Rest::run(const std::string& statement, const std::vector<std::string>& params, const std::string& role,
                const std::string& claims) {
    Reply out;
    // Failures are recorded in `out` and successes leave them alone, so the statement's error
    // survives the ROLLBACK that follows.
    const auto exec = [&](const std::string& s, const std::vector<std::string>& p) {
        std::vector<const char*> values;
        for (const auto& v : p) values.push_back(v.c_str());
        PGresult* r = PQexecParams(conn_, s.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        const auto st = PQresultStatus(r);
        const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        if (!ok) {
            // Errors raised in the client, such as a lost connection, carry no SQLSTATE.
            const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const char* msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
            out.code = code ? code : "?????";
            out.message = msg ? msg : PQerrorMessage(conn_);
        } else if (st == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQnfields(r) == 1 && !PQgetisnull(r, 0, 0)) {
            // Only a single cell holding a JSON array becomes rows. The claims echoed by
            // set_config are an object, so they are not mistaken for a result.
            const Json parsed = Json::parse(PQgetvalue(r, 0, 0), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_array()) out.rows = parsed;
        }
        PQclear(r);
        return ok;
    };
    exec("BEGIN", {});
    bool ok = true;
    if (!role.empty()) {
        // Both settings end with the transaction, so the next call on this connection starts from
        // the session's own role. SET takes no parameters, hence the role in the text.
        ok = exec("SET LOCAL ROLE " + role, {}) &&
             exec("SELECT set_config('request.jwt.claims', $1, true)", {claims});
    }
    ok = ok && exec(statement, params);
    out.ok = ok;
    exec(ok ? "COMMIT" : "ROLLBACK", {});
    if (!ok) out.rows = Json::array();
    return out;
}

Reply Rest::sql(const std::string& statement, const std::vector<std::string>& params) {
    return run(statement, params, "", "");
}

// PQexec accepts several statements in one text, unlike PQexecParams, and returns the last result
// or the error that stopped it. The newline before ;COMMIT; keeps a trailing -- comment from
// swallowing it.
Reply Rest::script(const std::string& text, bool one_transaction) {
    Reply out;
    PGresult* r = PQexec(conn_, (one_transaction ? "BEGIN;\n" + text + "\n;COMMIT;" : text).c_str());
    out.ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!out.ok) {
        const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        out.code = code ? code : "?????";
        out.message = PQerrorMessage(conn_);
    }
    PQclear(r);
    // After an error inside BEGIN the session refuses further statements until it is rolled back.
    if (!out.ok && one_transaction) PQclear(PQexec(conn_, "ROLLBACK"));
    return out;
}

// Looked up once per table and kept, so columns added after the first lookup are not seen by this
// object.
const std::vector<std::string>& Rest::columns(const std::string& table) {
    auto it = columns_.find(table);
    if (it != columns_.end()) return it->second;
    std::vector<std::string> cols;
    PGresult* r = PQexecParams(conn_,
                               "SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' "
                               "AND table_name = $1",
                               1, nullptr, std::vector<const char*>{table.c_str()}.data(), nullptr, nullptr, 0);
    for (int i = 0; i < PQntuples(r); ++i) cols.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    return columns_[table] = cols;
}

Reply Rest::request(const std::string& method, const std::string& table, const std::string& query,
                    const Json& body, const std::optional<std::string>& user) {
    // A given user id becomes the `sub` claim; without one the request is anonymous.
    const std::string role = user ? "authenticated" : "anon";
    const std::string claims =
        user ? Json{{"sub", *user}, {"role", "authenticated"}}.dump() : Json{{"role", "anon"}}.dump();
    std::vector<std::string> params;
    Where where{table, params};
    std::vector<std::string> conditions;
    std::string select = "*", order, limit, offset;
    for (const auto& [key, value] : query_params(query)) {
        if (key == "select") {
            select = value;
        } else if (key == "order") {
            std::stringstream items(value);
            std::string item;
            while (std::getline(items, item, ',')) {
                const auto dot = item.find('.');
                // Ascending unless the suffix is exactly desc: "day.desc,id" gives "day" DESC,
                // "id" ASC.
                order += (order.empty() ? "" : ", ") + ident(item.substr(0, dot)) +
                         (dot != std::string::npos && item.substr(dot + 1) == "desc" ? " DESC" : " ASC");
            }
        } else if (key == "limit") {
            // The trip through a number means only digits and a sign reach the SQL; text that does
            // not start with a number throws.
            limit = std::to_string(std::stoll(value));
        } else if (key == "offset") {
            offset = std::to_string(std::stoll(value));
        } else if (key == "or" || key == "and") {
            std::size_t pos = 1;  // after "("
            conditions.push_back(where.logic(value, pos, key == "or" ? " OR " : " AND "));
        } else {
            conditions.push_back(where.condition(key, value));
        }
    }
    std::string where_sql;
    for (std::size_t i = 0; i < conditions.size(); ++i) where_sql += (i ? " AND " : " WHERE ") + conditions[i];
    const std::string t = "public." + ident(table);
    // json_agg over no rows is null, so coalesce makes an empty result arrive as []. Either way it
    // is the single cell run() reads.
    const std::string aggregate = "SELECT coalesce(json_agg(_postgrest_t), '[]')::text FROM ";

    if (method == "GET") {
        std::string cols = "*";
        if (select != "*") {
            cols.clear();
            std::stringstream items(select);
            std::string item;
            while (std::getline(items, item, ','))
                cols += (cols.empty() ? "" : ", ") + ident(table) + "." + ident(item);
        }
        // Order, limit and offset sit inside the subquery to act on table rows; outside they would
        // act on the one aggregated row.
        std::string s = aggregate + "(SELECT " + cols + " FROM " + t + where_sql;
        if (!order.empty()) s += " ORDER BY " + order;
        if (!limit.empty()) s += " LIMIT " + limit;
        if (!offset.empty()) s += " OFFSET " + offset;
        return run(s + ") _postgrest_t", params, role, claims);
    }
    // Without filters this covers the whole table, as far as the role may delete.
    if (method == "DELETE") return run("DELETE FROM " + t + where_sql, params, role, claims);

    // A write: its keys must be columns of the table, as the REST layer's schema cache checks.
    const Json rows = body.is_array() ? body : Json::array({body});
    std::vector<std::string> keys;
    // The first row alone decides the columns written. A later row lacking one of these keys
    // supplies null for it, and its extra keys are ignored.
    for (const auto& [k, v] : rows.at(0).items()) {
        const auto& known = columns(table);
        if (std::find(known.begin(), known.end(), k) == known.end()) {
            Reply r;
            r.code = "PGRST204";
            r.message = "Could not find the '" + k + "' column of '" + table + "' in the schema cache";
            return r;
        }
        keys.push_back(ident(k));
    }
    // The whole body is one parameter after the filter values: with two bound filters it is $3.
    params.push_back(rows.dump());
    // The table's row type makes the server convert each JSON value to its column's type.
    const std::string payload =
        "json_populate_recordset(null::" + t + ", $" + std::to_string(params.size()) + "::json)";
    std::string list, sets, excluded;
    for (const auto& k : keys) {
        list += (list.empty() ? "" : ", ") + k;
        sets += (sets.empty() ? "" : ", ") + k + " = _." + k;
        excluded += (excluded.empty() ? "" : ", ") + k + " = EXCLUDED." + k;
    }
    std::string write;
    if (method == "POST") {
        // A row whose id exists is updated in the sent columns and keeps the others. This needs a
        // unique index on id.
        write = "INSERT INTO " + t + " (" + list + ") SELECT " + list + " FROM " + payload +
                " _ ON CONFLICT (\"id\") " + "DO UPDATE SET " + excluded + " RETURNING " + t + ".*";
    } else if (method == "PATCH") {
        // Nothing joins the payload to the table but the filters, so a one-row body is applied to
        // each row they match.
        write = "UPDATE " + t + " SET " + sets + " FROM (SELECT * FROM " + payload + ") _" + where_sql +
                " RETURNING " + t + ".*";
    } else {
        throw std::invalid_argument("method " + method);
    }
    // PostgreSQL allows a data-changing WITH only at the top level, so the write comes first and
    // the aggregate reads its RETURNING rows.
    return run("WITH pgrst_source AS (" + write + ") " + aggregate + "pgrst_source _postgrest_t", params, role,
               claims);
}

}  // namespace tavrelin::testing::pg
