/*
 * Fills a bird from the statement's current row. The one-argument form builds a column index for
 * that single row and passes it to the other, which reads the fields in a fixed sequence.
 */
#include "models/bird.h"

namespace tavrelin {

Bird Bird::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Bird Bird::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    model_detail::RowReader row(idx, st);
    Bird b;
    // Keep these reads unconditional: the reader counts its calls and the index remembers a
    // position for each count, so a skipped read would push the later ones back to lookup by name.
    row.read("id", b.id);
    row.read("uuid", b.uuid);
    row.read("collection_id", b.collection_id);
    row.read("name", b.name);
    row.read("ring_number", b.ring_number);
    row.read("species", b.species);
    row.read("mutation_visual", b.mutation_visual);
    row.read("mutation_genetic", b.mutation_genetic);
    row.read("sex", b.sex);
    row.read("birth_date", b.birth_date);
    row.read("status", b.status);
    row.read("origin", b.origin);
    row.read("purchase_price", b.purchase_price);
    row.read("purchase_date", b.purchase_date);
    row.read("sale_price", b.sale_price);
    row.read("sale_date", b.sale_date);
    row.read("notes", b.notes);
    row.read("cage_no", b.cage_no);
    row.read("cites_name", b.cites_name);
    row.read("averbamento_ano", b.averbamento_ano);
    row.read("photo_original", b.photo_original);
    row.read("photo_thumb", b.photo_thumb);
    model_detail::read_stamps_and_sync(row, b);
    return b;
}

}  // namespace tavrelin
