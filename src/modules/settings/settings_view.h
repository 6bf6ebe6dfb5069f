#pragma once

#include <optional>

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

// The settings page; the shell tells it the current species' name.
class SettingsView : public ui::PlaceholderPageView, public ui::SpeciesNameView {
    Q_OBJECT
public:
    SettingsView(ui::ModuleHost* host, AppContext& context);

    void set_current_collection_name(const std::optional<QString>& name) override;
    const std::optional<QString>& current_collection_name() const { return current_collection_name_; }

private:
    std::optional<QString> current_collection_name_;
};

}  // namespace tavrelin::modules
