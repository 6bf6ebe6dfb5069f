/*
 * Joins a bird's name and ring into one text; the string and optional overloads only turn their
 * arguments into views and pass them on.
 */
#include "modules/bird_label.h"

#include "shared/text/text.h"

namespace tavrelin::modules {

QString bird_label(std::string_view name, std::string_view ring, RingMark mark) {
    // Trimming only decides whether a part is written; the part itself keeps its blanks.
    const bool has_name = !text::trim_view(name).empty();
    const bool has_ring = !text::trim_view(ring).empty();
    QString out = has_name ? QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) : QString();
    if (has_ring) {
        if (has_name) out += QLatin1Char(' ');
        const QString r = QString::fromUtf8(ring.data(), static_cast<qsizetype>(ring.size()));
        out += mark == RingMark::Round ? QStringLiteral("(") + r + QStringLiteral(")")
                                       : QStringLiteral("[") + r + QStringLiteral("]");
    }
    return out;
}

// Without this overload a std::string would convert equally well to a view and to an optional, and
// the call would be ambiguous.
QString bird_label(const std::string& name, const std::string& ring, RingMark mark) {
    return bird_label(std::string_view(name), std::string_view(ring), mark);
}

QString bird_label(const std::optional<std::string>& name, const std::optional<std::string>& ring, RingMark mark) {
    return bird_label(name ? std::string_view(*name) : std::string_view(), ring ? std::string_view(*ring) : std::string_view(),
                      mark);
}

}  // namespace tavrelin::modules
