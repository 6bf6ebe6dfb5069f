#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "models/pair.h"
#include "services/clutch_service.h"

// The clutch editor belongs to the clutches page; the pairs page and the pair record reach it
// through the bus (pages never include one another), with this request as the argument of
// `clutch_editor_requested`.
namespace tavrelin::modules {

// What the editor starts from: the values of the clutch edited (its id given), or of a new one.
struct ClutchEditorInitial {
    std::optional<std::int64_t> id;
    ClutchData data;
};

struct ClutchEditorResult {
    // The editor closed the clutch and stored it itself (`id`, with the chicks that made).
    bool closed = false;
    std::int64_t id = 0;
    std::vector<std::string> created_chicks;
    // Otherwise what the caller stores.
    ClutchData data;
};

struct ClutchEditorRequest final : EventRequest {
    QPointer<QWidget> parent;
    QString title;
    std::vector<Pair> pairs;  // the pairs offered
    ClutchEditorInitial initial;
    // Set by the handler.
    bool handled = false;
    std::optional<ClutchEditorResult> result;  // no value: cancelled
};

// Asks for the editor and waits until it closes; no value when cancelled or when no page runs it.
std::optional<ClutchEditorResult> request_clutch_editor(EventBus& bus, QWidget* parent, const QString& title,
                                                        std::vector<Pair> pairs, ClutchEditorInitial initial);

// The initial values of a stored clutch, as every editor of one starts.
ClutchEditorInitial editor_initial_for(const Clutch& clutch);

// After a save that made chicks: the status ending " | {n} ave(s) criada(s) automaticamente."
// (empty for none) and the box text "Foram criadas estas aves", an empty line, one per line.
QString chicks_status_ending(const std::vector<std::string>& chicks);
QString chicks_list_text(const std::vector<std::string>& chicks);

}  // namespace tavrelin::modules
