#pragma once

#include "shared/ui/page.h"

namespace tavrelin::modules {

// The program's nine pages, one factory under each page key.
ui::PageCatalog default_page_catalog();

}  // namespace tavrelin::modules
