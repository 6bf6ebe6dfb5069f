#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrelin::ui {

// A window's size and position in the platform's geometry text "WxH+X+Y" (1100x760+150+80;
// a negative position reads "+-10").
struct WindowGeometry {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool has_position = false;

    std::string to_text() const;
    // "WxH" or "WxH+X+Y"; no value for anything else or a size below 1.
    static std::optional<WindowGeometry> parse(std::string_view text);
};

}  // namespace tavrelin::ui
