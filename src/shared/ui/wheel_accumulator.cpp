#include "shared/ui/wheel_accumulator.h"

namespace tavrelin::ui {

int WheelAccumulator::add(int amount) {
    if (amount == 0) return 0;
    pending_ += amount;
    const int n = pending_ / NOTCH;  // truncates towards zero
    if (n != 0) {
        pending_ -= n * NOTCH;
        return -n;
    }
    // A touchpad's small amounts: one step once a third of a notch has gathered.
    if (pending_ >= SMALL_STEP || pending_ <= -SMALL_STEP) {
        const int step = pending_ > 0 ? -1 : 1;
        pending_ = 0;
        return step;
    }
    return 0;
}

}  // namespace tavrelin::ui
