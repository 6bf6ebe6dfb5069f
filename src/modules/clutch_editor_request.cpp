/*
 * Asks over the event bus for a page to open the clutch editor, and words the messages about birds
 * created along with a clutch. The request object is shared with the subscribers and carries the
 * answer back.
 */
#include "modules/clutch_editor_request.h"

#include <memory>

#include "core/events.h"
#include "core/logger.h"

namespace tavrelin::modules {

std::optional<ClutchEditorResult> request_clutch_editor(EventBus& bus, QWidget* parent, const QString& title,
                                                        std::vector<Pair> pairs, ClutchEditorInitial initial) {
    auto request = std::make_shared<ClutchEditorRequest>();
    request->parent = parent;
    request->title = title;
    request->pairs = std::move(pairs);
    request->initial = std::move(initial);
    // The answer is read straight after emit, so a subscriber must have set `handled` and `result`
    // by the time emit returns.
    bus.emit(events::CLUTCH_EDITOR_REQUESTED, std::shared_ptr<EventRequest>(request));
    if (!request->handled) logging::get("ui.clutches")->warn("Nenhuma página abriu o editor de posturas.");
    return request->result;
}

ClutchEditorInitial editor_initial_for(const Clutch& clutch) {
    return ClutchEditorInitial{clutch.id, ClutchData::from_clutch(clutch)};
}

QString chicks_status_ending(const std::vector<std::string>& chicks) {
    if (chicks.empty()) return {};
    return QStringLiteral(" | %1 ave(s) criada(s) automaticamente.").arg(chicks.size());
}

QString chicks_list_text(const std::vector<std::string>& chicks) {
    QString text = QStringLiteral("Foram criadas estas aves\n");
    // Each entry brings its own newline, so a blank line separates the heading from the first one.
    for (const std::string& c : chicks) text += QStringLiteral("\n") + QString::fromStdString(c);
    return text;
}

}  // namespace tavrelin::modules
