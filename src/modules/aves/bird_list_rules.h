#pragma once

#include <QColor>
#include <QString>
#include <initializer_list>
#include <string_view>

#include "models/bird.h"

namespace tavrelin::modules {

// One row of the birds page: the bird's listed columns and the two links its indicators look at,
// read together. The whole record is read by id only when an action needs it.
using BirdListRow = tavrelin::BirdListRow;

// The row colour tags, most urgent first.
enum class BirdRowTag { Danger, Warning, Info, Ok };

bool lacks_sex(const tavrelin::BirdListRow& bird);   // "Sem sexo": empty or "U"
bool lacks_ring(const tavrelin::BirdListRow& bird);  // "Sem anilha": blank ring

// The indicators joined by " • ", or "Completa" when there is none.
QString bird_indicators(const BirdListRow& row);
BirdRowTag bird_row_tag(const BirdListRow& row);
QColor bird_row_background(BirdRowTag tag);

// "Macho", "Fêmea", "—" for "U", any other code as it is.
QString sex_label(std::string_view sex);

// Whether a status (compared in lower case) has any of the words.
bool status_has_any(std::string_view status, std::initializer_list<std::string_view> words);
// Active stock: none of "vend", "sold", "falec", "morr", "dead", "transfer".
bool is_active_stock(const Text& status);

// A price with two decimals and a point.
QString money_text(double value);

}  // namespace tavrelin::modules
