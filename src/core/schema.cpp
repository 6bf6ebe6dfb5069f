#include "core/schema.h"

namespace tavrelin::schema {

const std::vector<std::string>& synchronised_tables() {
    static const std::vector<std::string> tables = {
        "birds",    "pairs",           "clutches",          "clutch_eggs",       "expenses",
        "revenues", "collections",     "health_products",   "health_treatments", "health_treatment_birds"};
    return tables;
}

void create_or_upgrade(sql::Connection&) {}

}  // namespace tavrelin::schema
