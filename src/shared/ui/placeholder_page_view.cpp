/*
 * Builds a fixed page with a title above a single notice, both styled through the theme's classes
 * and owned by the view as child widgets.
 */
#include "shared/ui/placeholder_page_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "assets/styles/theme.h"

namespace tavrelin::ui {

PlaceholderPageView::PlaceholderPageView(ModuleHost* host, AppContext& context, const QString& title)
    : PageView(host, context), title_(new QLabel(title, this)) {
    title_->setObjectName(QStringLiteral("PageTitle"));
    styles::set_style_class(title_, styles::TITLE_LABEL);
    auto* note = new QLabel(QStringLiteral("Esta página ainda está em preparação."), this);
    note->setObjectName(QStringLiteral("PageSubtitle"));
    styles::set_style_class(note, styles::SUBTITLE_LABEL);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(6);
    column->addWidget(title_);
    column->addWidget(note);
    // The stretch takes the spare height and so keeps both labels at the top instead of spreading
    // them over the page.
    column->addStretch(1);
}

}  // namespace tavrelin::ui
