#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "models/bird.h"
#include "models/pair.h"
#include "modules/casais/pair_termination_dialog.h"

class QWidget;

namespace tavrelin {
struct AppContext;
}

// What the pairs page and the pair record do alike.
namespace tavrelin::modules {

// "{name} [{ring}]": the fallback word without a bird, "s/anilha" without a ring.
QString termination_bird_label(const std::optional<Bird>& bird, const QString& fallback);

// Refuses (its box shown, none back) while the pair has an open clutch; otherwise reads the two
// birds and asks for their new cages. None when refused or cancelled.
std::optional<PairTermination> ask_termination(QWidget* parent, const AppContext& context, const Pair& pair);

// The question of a reactivation whose birds are in other active pairs.
QString conflicts_question(const std::vector<Pair>& conflicts);

// born ÷ eggs × 100 to one decimal (half to even, as the figures are printed), 0 without eggs.
double success_rate(int born, int eggs);
QString one_decimal(double value);

// The birds a pair form offers for one sex: the species' active stock, with the pair's own bird
// added when it is no longer there (sold, dead), so an ended pair can still be edited.
std::vector<Bird> pair_form_birds(const AppContext& context, const std::string& sex,
                                  std::optional<std::int64_t> own_bird_id = std::nullopt);

}  // namespace tavrelin::modules
