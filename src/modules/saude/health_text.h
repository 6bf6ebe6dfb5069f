#pragma once

#include <QString>

#include "core/row.h"

namespace tavrelin::modules {

// A column's text for the health lists: the value, or "—" when it is missing or blank.
QString text_or_dash(const Row& row, const char* key);

}  // namespace tavrelin::modules
