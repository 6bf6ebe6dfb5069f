#include "models/bird.h"

namespace tavrelin {

Bird Bird::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    Bird b;
    assign(st, "id", b.id);
    assign(st, "uuid", b.uuid);
    assign(st, "collection_id", b.collection_id);
    assign(st, "name", b.name);
    assign(st, "ring_number", b.ring_number);
    assign(st, "species", b.species);
    assign(st, "mutation_visual", b.mutation_visual);
    assign(st, "mutation_genetic", b.mutation_genetic);
    assign(st, "sex", b.sex);
    assign(st, "birth_date", b.birth_date);
    assign(st, "status", b.status);
    assign(st, "origin", b.origin);
    assign(st, "purchase_price", b.purchase_price);
    assign(st, "purchase_date", b.purchase_date);
    assign(st, "sale_price", b.sale_price);
    assign(st, "sale_date", b.sale_date);
    assign(st, "notes", b.notes);
    assign(st, "cage_no", b.cage_no);
    assign(st, "cites_name", b.cites_name);
    assign(st, "averbamento_ano", b.averbamento_ano);
    assign(st, "photo_original", b.photo_original);
    assign(st, "photo_thumb", b.photo_thumb);
    assign(st, "created_at", b.created_at);
    assign(st, "updated_at", b.updated_at);
    assign(st, "sync_id", b.sync_id);
    assign(st, "user_id", b.user_id);
    assign(st, "deleted_at", b.deleted_at);
    assign(st, "last_synced_at", b.last_synced_at);
    assign(st, "sync_status", b.sync_status);
    return b;
}

}  // namespace tavrelin
