/*
 * Draws 16 bytes from libsodium's random generator, fixes the six version and variant bits, and
 * spells them as 36 characters.
 */
#include "core/uuid.h"

#include <array>
#include <cstdint>
#include <sodium.h>
#include <stdexcept>

namespace tavrelin {

std::string new_uuid_v4() {
    // Runs once; a failure is kept, so later calls throw too. sodium_init returns 1 when already
    // initialised, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
    std::array<std::uint8_t, 16> b{};
    randombytes_buf(b.data(), b.size());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // Keeps the low six bits, so 0xFF becomes 0xBF.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Gives groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace tavrelin
