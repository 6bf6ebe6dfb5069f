#pragma once

#include <libpq-fe.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A throw-away PostgreSQL server for the backend's migration, and requests
// made to it as the backend's REST layer makes them.
namespace tavrelin::testing::pg {

using Json = nlohmann::ordered_json;

// initdb and a server in a temporary folder, listening only on a Unix socket
// there. Run as the `postgres` system user when the tests run as root (the
// server refuses root).
class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False with `error()` saying why.
    bool start();
    void stop();
    const std::string& error() const { return error_; }
    std::string conninfo(const std::string& database) const;

private:
    std::string dir_, bin_, error_;
    bool running_ = false;
};

struct Reply {
    bool ok = false;
    std::string code;           // SQLSTATE, or the REST layer's own code (PGRST204)
    std::string message;        // the server's primary message
    Json rows = Json::array();  // GET, POST and PATCH: the rows, as the REST layer returns them
};

// One connection; each request is one transaction under the caller's role:
// `authenticated` with the user's claims, or `anon` without a user.
class Rest {
public:
    explicit Rest(const std::string& conninfo);
    ~Rest();
    Rest(const Rest&) = delete;
    Rest& operator=(const Rest&) = delete;
    bool connected() const;
    std::string connection_error() const;

    // `query` as sent, without "?" (percent-encoded). POST merges duplicates on
    // the primary key, as the program's Prefer header asks.
    Reply request(const std::string& method, const std::string& table, const std::string& query, const Json& body,
                  const std::optional<std::string>& user);
    // As the database owner (no row security), with text parameters.
    Reply sql(const std::string& statement, const std::vector<std::string>& params = {});
    // Several statements as the database owner, as psql -1 runs a file
    // (or, without one transaction, as psql runs a command).
    Reply script(const std::string& text, bool one_transaction = true);

private:
    Reply run(const std::string& statement, const std::vector<std::string>& params, const std::string& role,
              const std::string& claims);
    const std::vector<std::string>& columns(const std::string& table);
    PGconn* conn_ = nullptr;
    std::map<std::string, std::vector<std::string>> columns_;
};

}  // namespace tavrelin::testing::pg
