#include "models/revenue.h"

namespace tavrelin {

Revenue Revenue::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Revenue Revenue::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    using model_detail::assign;
    Revenue r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "collection_id", r.collection_id);
    assign(idx, st, "revenue_date", r.revenue_date);
    assign(idx, st, "category", r.category);
    assign(idx, st, "description", r.description);
    assign(idx, st, "amount", r.amount);
    assign(idx, st, "related_bird_id", r.related_bird_id);
    assign(idx, st, "source_type", r.source_type);
    assign(idx, st, "source_id", r.source_id);
    assign(idx, st, "notes", r.notes);
    model_detail::assign_stamps_and_sync(idx, st, r);
    return r;
}

}  // namespace tavrelin
