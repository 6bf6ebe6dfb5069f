/*
 * Converts the palette's text entries to Qt types; an unknown name throws here as in operator[].
 */
#include "assets/styles/palette.h"

namespace tavrelin::styles {

QString Palette::hex(std::string_view name) const {
    const std::string_view h = (*this)[name];
    return QString::fromLatin1(h.data(), static_cast<qsizetype>(h.size()));
}

QColor Palette::color(std::string_view name) const { return QColor(hex(name)); }

}  // namespace tavrelin::styles
