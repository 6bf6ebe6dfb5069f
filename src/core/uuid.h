#pragma once

#include <string>

namespace tavrelin {

// A random version-4 UUID in canonical lower-case text form.
std::string new_uuid_v4();

}  // namespace tavrelin
