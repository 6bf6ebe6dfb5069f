#pragma once

#include <string>

#include "models/types.h"

namespace tavrelin {

struct Bird {
    Id id;
    Text uuid;
    Id collection_id;
    Text name = "";
    Text ring_number = "";
    Text species = "";
    Text mutation_visual = "";
    Text mutation_genetic = "";
    Text sex = "U";
    Text birth_date = "";
    Text status = "active";
    Text origin = "";
    Real purchase_price;
    Text purchase_date = "";
    Real sale_price;
    Text sale_date = "";
    Text notes = "";
    Text cage_no = "";
    Text cites_name = "";
    Text averbamento_ano = "";
    Text photo_original = "";
    Text photo_thumb = "";
    Text created_at = "";
    Text updated_at = "";
    Text sync_id;
    Text user_id;
    Text deleted_at;
    Text last_synced_at;
    Text sync_status;

    static Bird from_statement(const SQLite::Statement& st);
    // For loops over many rows: the column index is built once per statement.
    static Bird from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx);
};

// The columns of a bird that the birds page's tables and indicators show, for lists
// of a whole species: a NULL text reads as empty, a NULL price as no value.
struct BirdListRow {
    std::int64_t id = 0;
    std::string name;
    std::string ring_number;
    std::string species;
    std::string mutation_visual;
    std::string sex;
    std::string birth_date;
    std::string cage_no;
    std::string origin;
    std::string status;
    Real purchase_price;
    Real sale_price;
    // What the bird's birth record and parents' row would show (an egg of a live clutch of a
    // live pair carries the ring; the parent link names a father or a mother), once marked from
    // the links of every bird; false until then.
    bool has_birth_record = false;
    bool has_parents = false;
};

}  // namespace tavrelin
