/*
 * Builds the application's look from the palette and installs it in Qt. apply_theme sets the
 * style, font, palette and style sheet for the whole process, and the installed sheet text doubles
 * as the sign that this has been done. set_style_class stores a name in a widget property, and the
 * property selectors in theme_style_sheet match on that name. apply_table_style sets on the view
 * itself what concerns rows and selection.
 */
#include "assets/styles/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include "assets/styles/palette.h"

namespace tavrelin::styles {

namespace {

// Shortens the lookups in the sheet below; a misspelt name throws std::out_of_range when the sheet
// is built.
QString c(std::string_view name) { return PALETTE.hex(name); }

// Fills the colour roles that widgets use where no style sheet rule sets a colour.
QPalette theme_palette() {
    QPalette p;
    const QColor bg = PALETTE.color("bg");
    const QColor text = PALETTE.color("text");
    const QColor muted = PALETTE.color("muted");
    // The three groups differ only in WindowText, Text and ButtonText, which turn muted when
    // disabled; the other roles get the same colour in each group.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, bg);
        p.setColor(group, QPalette::WindowText, disabled ? muted : text);
        p.setColor(group, QPalette::Base, QColor("#ffffff"));
        p.setColor(group, QPalette::AlternateBase, PALETTE.color("surface"));
        p.setColor(group, QPalette::Text, disabled ? muted : text);
        p.setColor(group, QPalette::Button, PALETTE.color("secondary"));
        p.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        p.setColor(group, QPalette::Highlight, PALETTE.color("primary"));
        p.setColor(group, QPalette::HighlightedText, QColor("#ffffff"));
        p.setColor(group, QPalette::ToolTipBase, PALETTE.color("card"));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, muted);
    }
    return p;
}

}  // namespace

QFont theme_font(int point_size, bool bold) {
    QFont f;
    // Qt tries the families in order and looks further down the list for a glyph the earlier ones
    // lack, so the emoji font comes last and serves symbols only.
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Noto Color Emoji")});
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

QString theme_style_sheet() {
    // Order matters where two rules are equally specific: the generic hover comes before the
    // named buttons, the generic disabled colour after them (so Danger and Secondary inherit it).
    QString s;
    s += QStringLiteral("QMainWindow, QDialog { background-color: %1; }\n").arg(c("bg"));
    // The quoted name must equal the matching constant in theme.h letter for letter; a selector
    // that differs matches no widget and gives no error.
    s += QStringLiteral("QWidget[styleClass=\"TFrame\"] { background-color: %1; }\n").arg(c("bg"));
    s += QStringLiteral("QLabel { background-color: transparent; color: %1; }\n").arg(c("text"));
    // Passing both colours to one arg call replaces %1 and %2 in a single pass, so the inserted
    // text is not searched for markers again.
    s += QStringLiteral("QLabel[styleClass=\"Title.TLabel\"] { background-color: %1; color: %2; "
                        "font-size: 18pt; font-weight: bold; }\n")
             .arg(c("bg"), c("text"));
    s += QStringLiteral("QLabel[styleClass=\"Subtitle.TLabel\"] { background-color: %1; color: %2; "
                        "font-size: 10pt; }\n")
             .arg(c("bg"), c("muted"));
    s += QStringLiteral("QLabel[styleClass=\"CardTitle.TLabel\"] { background-color: %1; color: %2; "
                        "font-size: 11pt; font-weight: bold; }\n")
             .arg(c("card"), c("text"));
    s += QStringLiteral("QLabel[styleClass=\"Muted.TLabel\"] { background-color: %1; color: %2; }\n")
             .arg(c("bg"), c("muted"));

    // The base for every push button. There is no rule for Secondary.TButton, so a button of that
    // class gets exactly this look.
    s += QStringLiteral("QPushButton { padding: 8px 12px; background-color: %1; color: %2; border: 0px; "
                        "outline: 0px; }\n")
             .arg(c("secondary"), c("text"));
    s += QStringLiteral("QPushButton:hover, QPushButton:pressed { background-color: %1; }\n")
             .arg(c("secondary_hover"));
    // The property selector makes this more specific than the plain QPushButton rule, so it wins.
    // The hover rule after it changes only the background, and the white text stays.
    s += QStringLiteral("QPushButton[styleClass=\"Primary.TButton\"] { background-color: %1; color: #ffffff; }\n")
             .arg(c("primary"));
    s += QStringLiteral("QPushButton[styleClass=\"Primary.TButton\"]:hover, "
                        "QPushButton[styleClass=\"Primary.TButton\"]:pressed { background-color: %1; }\n")
             .arg(c("primary_hover"));
    s += QStringLiteral("QPushButton[styleClass=\"Danger.TButton\"] { background-color: %1; color: #ffffff; }\n")
             .arg(c("danger"));
    s += QStringLiteral("QPushButton[styleClass=\"Danger.TButton\"]:hover, "
                        "QPushButton[styleClass=\"Danger.TButton\"]:pressed { background-color: %1; }\n")
             .arg(c("danger_hover"));
    s += QStringLiteral("QPushButton:disabled { color: %1; }\n").arg(c("muted"));
    // Names both the class and the state, so it outranks the class rule and the general disabled
    // rule: a disabled Primary button gets this light text, not the muted one.
    s += QStringLiteral("QPushButton[styleClass=\"Primary.TButton\"]:disabled { color: #f8f3ec; }\n");

    s += QStringLiteral("QGroupBox { background-color: %1; border: 1px solid %2; font-weight: bold; "
                        "margin-top: 14px; padding: 10px 8px 8px 8px; }\n")
             .arg(c("card"), c("border_soft"));
    // The title is placed in the box's margin, so the 14px margin-top above is the room it has;
    // change the two together.
    s += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; "
                        "padding: 0px 4px; background-color: %1; color: %2; }\n")
             .arg(c("card"), c("text"));

    // %2 stands twice and arg fills both places, so the outer border and the grid lines share one
    // colour.
    s += QStringLiteral("QTableView, QTreeView, QListView { background-color: #ffffff; color: %1; "
                        "border: 1px solid %2; gridline-color: %2; selection-background-color: %3; "
                        "selection-color: #ffffff; }\n")
             .arg(c("text"), c("border_soft"), c("primary"));
    s += QStringLiteral("QHeaderView::section { background-color: %1; color: %2; font-weight: bold; "
                        "border: 0px; border-right: 1px solid %3; padding: 4px 6px; }\n")
             .arg(c("secondary"), c("text"), c("border_soft"));
    s += QStringLiteral("QHeaderView::section:hover { background-color: %1; }\n").arg(c("secondary_hover"));

    s += QStringLiteral("QTabWidget::pane { border: 0px; background-color: %1; }\n").arg(c("bg"));
    s += QStringLiteral("QTabBar { background-color: %1; border: 0px; font-size: 10pt; font-weight: bold; }\n")
             .arg(c("bg"));
    s += QStringLiteral("QTabBar::tab { padding: 8px 14px; background-color: %1; color: %2; border: 0px; "
                        "margin-right: 2px; }\n")
             .arg(c("secondary"), c("text"));
    s += QStringLiteral("QTabBar::tab:selected { background-color: %1; }\n").arg(c("card"));
    // Without !selected this later rule would also recolour the selected tab under the pointer.
    s += QStringLiteral("QTabBar::tab:hover:!selected { background-color: %1; }\n").arg(c("secondary_hover"));

    s += QStringLiteral("QLineEdit { padding: 6px; }\n");
    s += QStringLiteral("QComboBox { padding: 6px; }\n");
    return s;
}

void apply_theme(QWidget* root) {
    // The cast gives null when there is no application object yet or it is not a QApplication; the
    // theme is then not installed and root stays as it was.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Installed once, before the windows exist: every widget is then styled at its first polish,
    // and a later call only gives its root the background.
    const QString sheet = theme_style_sheet();
    // Comparing the text means that the whole theme is installed again if other code has replaced
    // the application's sheet in the meantime.
    if (app->styleSheet() != sheet) {
        // The flat built-in look; when the platform has no Fusion the current style stays.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
        // Font and palette follow the style, since a new style can bring its own standard palette,
        // and the sheet goes in last, when all it builds on is set.
        QApplication::setFont(theme_font(10));
        QApplication::setPalette(theme_palette());
        app->setStyleSheet(sheet);
    }
    // The Window colour alone is not enough: a child widget paints it only with autoFillBackground
    // on.
    if (root) {
        QPalette p = root->palette();
        p.setColor(QPalette::Window, PALETTE.color("bg"));
        root->setPalette(p);
        root->setAutoFillBackground(true);
    }
}

// Does nothing for a null widget. An unset property reads as an empty string, so an empty name on
// a widget without a class returns at the comparison.
void set_style_class(QWidget* widget, const char* style_class_name) {
    if (!widget) return;
    const QString name = QString::fromUtf8(style_class_name);
    // The same class again (a page shown anew) needs no new polish.
    if (widget->property(STYLE_CLASS_PROPERTY).toString() == name) return;
    widget->setProperty(STYLE_CLASS_PROPERTY, name);
    // A widget not polished yet reads the property at its first polish. Polished early under the
    // style sheet, it would keep the font it has now and drop one set later at the next polish.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
    // A property selector is only re-read on a new polish.
    widget->style()->unpolish(widget);
    // Polishing must come after unpolish, which takes off what the old class applied; update then
    // schedules the repaint.
    widget->style()->polish(widget);
    widget->update();
}

// A null widget and a widget without a class both give an empty string.
QString style_class(const QWidget* widget) {
    return widget ? widget->property(STYLE_CLASS_PROPERTY).toString() : QString();
}

void apply_table_style(QAbstractItemView* view) {
    if (!view) return;
    // Applies to any item view; the settings below are for tables and trees only, so a plain list
    // gets just this one.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (auto* table = qobject_cast<QTableView*>(view)) {
        // The vertical header governs a table's row heights even while hidden, so it is set up
        // first and then hidden. Fixed mode keeps the user from resizing rows.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(TABLE_ROW_HEIGHT);
        table->verticalHeader()->setMinimumSectionSize(TABLE_ROW_HEIGHT);
        table->verticalHeader()->hide();
        table->setShowGrid(false);
    } else if (auto* tree = qobject_cast<QTreeView*>(view)) {
        // Lets the tree measure one row and use that height for all, which holds only while the
        // items really are equally high.
        tree->setUniformRowHeights(true);
        // Removes the expand controls of top-level items; deeper levels keep theirs.
        tree->setRootIsDecorated(false);
    }
}

}  // namespace tavrelin::styles
