#pragma once

#include <QString>

#include "shared/ui/page.h"

class QLabel;

namespace tavrelin::ui {

// A page whose content is not there yet: its title and one line saying so.
class PlaceholderPageView : public PageView {
    Q_OBJECT
public:
    PlaceholderPageView(ModuleHost* host, AppContext& context, const QString& title);

    QLabel* title_label() const { return title_; }

private:
    QLabel* title_;
};

}  // namespace tavrelin::ui
