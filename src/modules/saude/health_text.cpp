/*
 * Gives a column's display text, testing a trimmed copy for blankness but returning the stored
 * spacing.
 */
#include "modules/saude/health_text.h"

#include "shared/text/text.h"

namespace tavrelin::modules {

QString text_or_dash(const Row& row, const char* key) {
    const auto t = row.text(key);
    return t && !text::trim(*t).empty() ? QString::fromStdString(*t) : QStringLiteral("—");
}

}  // namespace tavrelin::modules
