/*
 * Builds the welcome card: a heading, three option rows and a closing note, stacked in one column.
 * Each row is described by an OptionRow and turned into widgets by add_option, which returns the
 * row's button for the screen to keep. The screen does no work of its own: a click runs the
 * callback given to the constructor, and a row whose callback is empty gets a disabled button. The
 * widgets are parented below the screen, so deleting it removes them all and leaves the kept
 * button pointers invalid.
 */
#include "shell/first_run_screen.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "shared/ui/shell_widgets.h"

namespace tavrelin::ui {

using styles::PALETTE;

namespace {

// Names several families because the icons are text characters and no single font is present on
// each platform; Qt tries the families in the order given.
QFont symbol_font(int size) {
    QFont f = styles::theme_font(size, true);
    f.setFamilies({QStringLiteral("Segoe UI Symbol"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Noto Color Emoji")});
    return f;
}

// A wrap_width of 0 leaves the text on one line; a positive one turns on wrapping and is also the
// label's maximum width in pixels. The transparent background lets the colour of the panel behind
// show through.
QLabel* text_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour,
                   int wrap_width = 0) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: transparent; }").arg(colour));
    if (wrap_width > 0) {
        label->setWordWrap(true);
        label->setMaximumWidth(wrap_width);
    }
    return label;
}

QLabel* symbol_box(QWidget* parent, const QString& symbol, int size, const QString& fg, const QString& bg,
                   int width_chars) {
    auto* box = new QLabel(symbol, parent);
    box->setFont(symbol_font(size));
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; padding: 4px; }").arg(fg, bg));
    // Measured after setFont; before it, the metrics would be those of the default font.
    const QFontMetrics metrics(box->font());
    const int side = std::max(metrics.height() + 8, metrics.horizontalAdvance(QLatin1Char('0')) * width_chars);
    box->setFixedSize(side, metrics.height() + 12);
    return box;
}

// Filled by position in the constructor below, so a new or moved field has to be matched in all
// three initialisers. An empty badge draws no badge, and an empty action makes the option
// unavailable.
struct OptionRow {
    QString icon;
    QString icon_fg;
    QString icon_bg;
    QString title;
    QString badge;
    QString description;
    QString button_text;
    QString button_kind;
    QString button_name;
    std::function<void()> action;
};

QPushButton* add_option(QWidget* parent, QVBoxLayout* column, const OptionRow& row) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(row.button_name + QStringLiteral("Row"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this one object because QLabel is itself a QFrame: a plain QFrame rule
    // would put the border around every label in the row as well. The object name must therefore
    // be set first and be unique to the row.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; }")
                             .arg(panel->objectName(), PALETTE.hex("surface"), PALETTE.hex("border_soft")));
    auto* line = new QHBoxLayout(panel);
    line->setContentsMargins(18, 16, 18, 16);
    line->setSpacing(14);

    line->addWidget(symbol_box(panel, row.icon, 20, row.icon_fg, row.icon_bg, 3), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(text_label(panel, row.title, styles::theme_font(12, true), PALETTE.hex("text")));
    if (!row.badge.isEmpty()) {
        auto* badge = text_label(panel, row.badge, styles::theme_font(8, true), PALETTE.hex("muted"));
        // Replaces the whole style sheet set by text_label, so the text colour has to be given
        // again along with the background.
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; padding: 2px 6px; }")
                                 .arg(PALETTE.hex("muted"), PALETTE.hex("secondary")));
        heading->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, which keeps the title and badge together at the left.
    heading->addStretch(1);
    texts->addLayout(heading);
    texts->addWidget(text_label(panel, row.description, styles::theme_font(9), PALETTE.hex("muted"), 500));
    line->addLayout(texts, 1);

    // Decides between a live and a disabled button; the same flag goes to make_button and to the
    // block below.
    const bool available = static_cast<bool>(row.action);
    auto* button =
        make_button(panel, row.button_text, row.action, row.button_kind, std::nullopt, 14, 10, 20, available);
    button->setObjectName(row.button_name);
    if (!available) {
        button->setEnabled(false);
        button->setCursor(Qt::ArrowCursor);
        // Repainted by hand so that the disabled button looks inactive beside the others, whatever
        // its button_kind.
        paint_shell_button(button, PALETTE.color("secondary"), PALETTE.color("border"));
    }
    line->addWidget(button, 0, Qt::AlignVCenter);

    column->addWidget(panel);
    return button;
}

}  // namespace

// Takes the callbacks by value and moves each into its row. The cloud callback may be left out, in
// which case that row still appears, with its button disabled.
FirstRunScreen::FirstRunScreen(QWidget* parent, std::function<void()> on_start_blank,
                               std::function<void()> on_restore_backup, std::function<void()> on_login_cloud)
    : QFrame(parent) {
    setObjectName(QStringLiteral("FirstRunScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    styles::set_style_class(this, styles::FRAME_STYLE);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* centre = new QHBoxLayout;
    outer->addLayout(centre);
    // Spare height goes below the card, so it stays at the top of a tall window.
    outer->addStretch(1);

    QFrame* card = make_card(this, PALETTE.hex("card"), PALETTE.hex("border"), 34, 30);
    card->setObjectName(QStringLiteral("FirstRunCard"));
    card->setMaximumWidth(900);
    centre->addStretch(1);
    // Stretch factors 1, 8 and 1 offer the card about eight tenths of the width, until its maximum
    // of 900 leaves the rest to the margins.
    centre->addWidget(card, 8);
    centre->addStretch(1);
    // An unchecked cast: it relies on make_card giving the card a QVBoxLayout, and must change if
    // that layout does.
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(symbol_box(card, QStringLiteral("✦"), 18, QStringLiteral("#ffffff"), PALETTE.hex("primary"), 2),
                    0, Qt::AlignTop);
    auto* head_texts = new QVBoxLayout;
    head_texts->setSpacing(4);
    auto* title = text_label(card, QStringLiteral("Bem-vindo ao Tavrelin"), styles::theme_font(20, true),
                             PALETTE.hex("text"));
    title->setObjectName(QStringLiteral("FirstRunTitle"));
    head_texts->addWidget(title);
    head_texts->addWidget(text_label(card,
                                     QStringLiteral("Escolhe a melhor forma de começar. O objetivo é entrar logo com a "
                                                    "base certa, sem criar espécies temporárias quando vais repor um "
                                                    "backup ou entrar pela Cloud."),
                                     styles::theme_font(10), PALETTE.hex("muted"), 700));
    head->addLayout(head_texts, 1);
    column->addLayout(head);
    column->addSpacing(6);

    // The rows appear in the order of these calls. This is the one with a badge; the other two
    // pass an empty QString there.
    blank_button_ = add_option(
        card, column,
        {QStringLiteral("★"), PALETTE.hex("primary"), QStringLiteral("#f3e3c8"), QStringLiteral("Começar do zero"),
         QStringLiteral("RECOMENDADO"),
         QStringLiteral("Cria a primeira espécie e começa uma base local nova. Ideal para uma instalação nova ou para "
                        "quem vai começar de raiz."),
         QStringLiteral("Começar do zero"), QStringLiteral("primary"), QStringLiteral("FirstRunBlankButton"),
         std::move(on_start_blank)});
    restore_button_ = add_option(
        card, column,
        {QStringLiteral("↺"), QStringLiteral("#4f7d3a"), QStringLiteral("#e9efe7"), QStringLiteral("Repor backup"),
         QString(),
         QStringLiteral("Escolhe um backup ZIP do Tavrelin e entra logo com os teus dados repostos, sem teres de "
                        "criar nada manualmente."),
         QStringLiteral("Repor backup"), QStringLiteral("secondary"), QStringLiteral("FirstRunRestoreButton"),
         std::move(on_restore_backup)});
    cloud_button_ = add_option(
        card, column,
        {QStringLiteral("☁"), QStringLiteral("#3c6ea8"), QStringLiteral("#e5edf7"),
         QStringLiteral("Entrar na Tavrelin Cloud"), QString(),
         QStringLiteral("Faz login e importa as espécies, aves, casais e posturas guardadas na Cloud. Podes começar "
                        "online e continuar a trabalhar localmente."),
         QStringLiteral("Entrar na Cloud"), QStringLiteral("secondary"), QStringLiteral("FirstRunCloudButton"),
         std::move(on_login_cloud)});

    auto* note = new QFrame(card);
    note->setObjectName(QStringLiteral("FirstRunNote"));
    note->setAttribute(Qt::WA_StyledBackground, true);
    // Limited to the note by its object name, for the same reason as the option rows: its labels
    // are QFrames too.
    note->setStyleSheet(QStringLiteral("QFrame#FirstRunNote { background-color: #f4ede0; border: 1px solid %1; }")
                            .arg(PALETTE.hex("border_soft")));
    auto* note_line = new QHBoxLayout(note);
    note_line->setContentsMargins(14, 12, 14, 12);
    note_line->setSpacing(12);
    auto* info = text_label(note, QStringLiteral("ℹ"), symbol_font(18), PALETTE.hex("primary"));
    note_line->addWidget(info, 0, Qt::AlignTop);
    auto* note_texts = new QVBoxLayout;
    note_texts->setSpacing(2);
    note_texts->addWidget(
        text_label(note, QStringLiteral("Cloud opcional"), styles::theme_font(10, true), PALETTE.hex("text")));
    note_texts->addWidget(text_label(note,
                                     QStringLiteral("O Tavrelin Desktop abre e trabalha offline normalmente quando não "
                                                    "houver ligação. Podes começar localmente e ligar à Cloud mais "
                                                    "tarde, sem compromisso."),
                                     styles::theme_font(9), PALETTE.hex("muted"), 680));
    note_line->addLayout(note_texts, 1);
    column->addWidget(note);
}

}  // namespace tavrelin::ui
