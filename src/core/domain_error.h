#pragma once

#include <stdexcept>
#include <string>

namespace tavrelin {

// A broken rule. Carries a complete Portuguese sentence that is shown to the
// user unchanged and is not logged.
class DomainError : public std::runtime_error {
public:
    explicit DomainError(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace tavrelin
