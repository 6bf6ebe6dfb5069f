/*
 * Gathers the shared steps of ending a pair, wording the question about conflicting pairs, working
 * out a success rate and listing the birds a form offers. The functions keep no state and read
 * through the services of the context they are given. ask_termination() builds its labels with
 * termination_bird_label(), and one_decimal() prints a figure such as success_rate() returns.
 */
#include "modules/casais/pair_actions.h"

#include <cmath>

#include "core/app_context.h"
#include "modules/service_call.h"
#include "services/bird_service.h"
#include "services/pair_service.h"
#include "modules/bird_label.h"
#include "shared/text/text.h"
#include "shared/ui/dialog_runner.h"

namespace tavrelin::modules {

QString termination_bird_label(const std::optional<Bird>& bird, const QString& fallback) {
    if (!bird) return fallback + QStringLiteral(" [s/anilha]");
    const std::string ring = text::trim(bird->ring_number);
    return bird_label(bird->name.value_or(""), ring.empty() ? std::string("s/anilha") : ring);
}

std::optional<PairTermination> ask_termination(QWidget* parent, const AppContext& context, const Pair& pair) {
    std::optional<Bird> male, female;
    // One guarded call covers the check and both reads, so a failure in any of them stops before
    // the dialog. The pair must be stored, as its id is dereferenced.
    if (!call_or_show_error(parent, [&] {
            context.pair_service->ensure_can_terminate(*pair.id);
            if (pair.male_bird_id) male = context.bird_service->get_bird(*pair.male_bird_id);
            if (pair.female_bird_id) female = context.bird_service->get_bird(*pair.female_bird_id);
        }))
        return std::nullopt;
    const auto cage = [](const std::optional<Bird>& b) {
        return b ? QString::fromStdString(b->cage_no.value_or("")) : QString();
    };
    PairTerminateDialog dialog(parent, termination_bird_label(male, QStringLiteral("Macho")),
                               termination_bird_label(female, QStringLiteral("Fêmea")), cage(male), cage(female));
    ui::run_dialog(dialog);
    return dialog.result();
}

QString conflicts_question(const std::vector<Pair>& conflicts) {
    QString text = QStringLiteral("Uma ou ambas as aves deste casal já estão noutro casal ativo:\n\n");
    // Both names go in through one two-argument arg(), so a name holding "%3" is not taken for a
    // place to fill.
    for (const Pair& p : conflicts)
        text += QStringLiteral("- #%1 (%2 × %3)\n")
                    .arg(p.id.value_or(0))
                    .arg(QString::fromStdString(p.male_name.value_or("")), QString::fromStdString(p.female_name.value_or("")));
    text += QStringLiteral("\nQueres terminar esse(s) outro(s) casal(is) e reativar este?");
    return text;
}

double success_rate(int born, int eggs) {
    if (eggs <= 0) return 0.0;
    // Tenths of a percent are rounded first: 1 of 16 is 62.5, which goes to the even 62 and gives
    // 6.2.
    return std::nearbyint(static_cast<double>(born) / eggs * 1000.0) / 10.0;
}

QString one_decimal(double value) { return QString::number(value, 'f', 1); }

std::vector<Bird> pair_form_birds(const AppContext& context, const std::string& sex,
                                  std::optional<std::int64_t> own_bird_id) {
    std::vector<Bird> birds = context.bird_service->list_birds_by_sex(sex);
    if (!own_bird_id) return birds;
    for (const Bird& b : birds)
        if (b.id == own_bird_id) return birds;
    // A bird the service does not find leaves the list as it is.
    if (auto own = context.bird_service->get_bird(*own_bird_id)) birds.insert(birds.begin(), *own);
    return birds;
}

}  // namespace tavrelin::modules
