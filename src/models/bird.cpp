#include "models/bird.h"

namespace tavrelin {

Bird Bird::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Bird Bird::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    using model_detail::assign;
    Bird b;
    assign(idx, st, "id", b.id);
    assign(idx, st, "uuid", b.uuid);
    assign(idx, st, "collection_id", b.collection_id);
    assign(idx, st, "name", b.name);
    assign(idx, st, "ring_number", b.ring_number);
    assign(idx, st, "species", b.species);
    assign(idx, st, "mutation_visual", b.mutation_visual);
    assign(idx, st, "mutation_genetic", b.mutation_genetic);
    assign(idx, st, "sex", b.sex);
    assign(idx, st, "birth_date", b.birth_date);
    assign(idx, st, "status", b.status);
    assign(idx, st, "origin", b.origin);
    assign(idx, st, "purchase_price", b.purchase_price);
    assign(idx, st, "purchase_date", b.purchase_date);
    assign(idx, st, "sale_price", b.sale_price);
    assign(idx, st, "sale_date", b.sale_date);
    assign(idx, st, "notes", b.notes);
    assign(idx, st, "cage_no", b.cage_no);
    assign(idx, st, "cites_name", b.cites_name);
    assign(idx, st, "averbamento_ano", b.averbamento_ano);
    assign(idx, st, "photo_original", b.photo_original);
    assign(idx, st, "photo_thumb", b.photo_thumb);
    model_detail::assign_stamps_and_sync(idx, st, b);
    return b;
}

}  // namespace tavrelin
