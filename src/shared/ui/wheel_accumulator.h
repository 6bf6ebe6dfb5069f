#pragma once

namespace tavrelin::ui {

// Turns raw wheel amounts (120 per notch, less from a touchpad) into line steps. Positive amounts
// (wheel turned away from the user) give negative steps, i.e. scroll up.
class WheelAccumulator {
public:
    static constexpr int NOTCH = 120;
    static constexpr int SMALL_STEP = 40;

    // The steps for one event's amount; the part not turned into steps is kept for the next.
    int add(int amount);
    int pending() const { return pending_; }

private:
    int pending_ = 0;
};

}  // namespace tavrelin::ui
