/*
 * Builds the whole settings page once, in the constructor, as a scrolling column of titled
 * sections, and afterwards changes only texts, the badge's colours and the rename button's enabled
 * state. Clicks leave through the callbacks held in `actions_`, and what there is to show comes
 * back through the three setters, which call no action themselves. Every widget hangs from a Qt
 * parent inside the page, so the kept pointers live as long as the page, and the setters use them
 * without a check.
 */
#include "modules/settings/settings_view.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

namespace {

// Serves both as the inner margin of a section and as the gap between sections, so a change moves
// both.
constexpr int SECTION_PADDING = 14;
// Both placeholders are used by the constructor and by set_log_content, so a page not yet filled
// reads the same as one given empty strings.
const char* const NO_LOG_NAME = "(sem logs)";
const char* const NO_LOG_TEXT = "Sem logs para mostrar.";

// The name goes through fromLatin1, so it must stay free of characters beyond Latin-1, while the
// caption is a QString and may hold any text. The box is only parented here; the caller still has
// to add it to the page layout.
QGroupBox* section(QWidget* parent, const QString& caption, const char* name) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Installs the layout on the box itself. Call it once per box, since Qt refuses a second layout on
// the same widget; sections made of one row nest that row inside the layout returned here.
QVBoxLayout* section_layout(QGroupBox* box) {
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(SECTION_PADDING, SECTION_PADDING, SECTION_PADDING, SECTION_PADDING);
    l->setSpacing(8);
    return l;
}

// The width is a ceiling, not a fixed size: with 920 the text breaks at 920 pixels on a wide
// window and earlier on a narrower one.
QLabel* wrapped_label(QWidget* parent, const QString& text, int wrap_width) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    return label;
}

// setStyleSheet replaces the label's whole sheet, so both variants must repeat the padding or the
// badge would change size with its state. Neither names a font, which leaves the one set in the
// constructor in force.
void paint_badge(QLabel* badge, bool connected) {
    badge->setStyleSheet(connected ? QStringLiteral("background: #eaf4ea; color: #235423; padding: 5px 10px;")
                                   : QStringLiteral("background: #efe7d8; color: #2f2415; padding: 5px 10px;"));
}

}  // namespace

SettingsView::SettingsView(ui::ModuleHost* host, AppContext& context) : PageView(host, context) {
    setObjectName(QStringLiteral("SettingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("SettingsScroll"));
    // Lets the content follow the viewport's size. The wrapped labels need this to reflow, because
    // the horizontal bar is off, and the log section needs it to grow into spare height.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);

    auto* content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("SettingsContent"));
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(SECTION_PADDING);

    // Takes a pointer to a member of Actions, not the callback itself, so the callback is looked
    // up at each click and one assigned after construction still runs. An unset one throws
    // std::bad_function_call inside run_guarded. With `this` as the connection's context, the
    // connection ends with the view.
    auto button = [this](QWidget* parent, const QString& text, const char* name, std::function<void()> Actions::*action,
                         const char* style) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        // Keeps Enter from pressing the button if the page is ever placed in a dialog.
        b->setAutoDefault(false);
        styles::set_style_class(b, style);
        connect(b, &QPushButton::clicked, this, [this, action] { ui::run_guarded([&] { (actions_.*action)(); }); });
        return b;
    };

    auto* heading = new QVBoxLayout();
    heading->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Definições, backups e ferramentas"), content);
    title->setObjectName(QStringLiteral("SettingsTitle"));
    styles::set_style_class(title, styles::TITLE_LABEL);
    heading->addWidget(title);
    auto* subtitle = wrapped_label(
        content, QStringLiteral("Nesta build já podes criar e repor backup com validação, consultar logs."), 920);
    styles::set_style_class(subtitle, styles::SUBTITLE_LABEL);
    heading->addWidget(subtitle);
    page->addLayout(heading);

    // Current species.
    auto* species_box = section(content, QStringLiteral("Espécie atual"), "SettingsSpeciesSection");
    auto* species_row = new QHBoxLayout();
    section_layout(species_box)->addLayout(species_row);
    species_label_ = new QLabel(QStringLiteral("Geral"), species_box);
    species_label_->setObjectName(QStringLiteral("SettingsSpeciesName"));
    species_label_->setFont(styles::theme_font(11, true));
    species_row->addWidget(species_label_);
    species_row->addStretch(1);
    rename_button_ = button(species_box, QStringLiteral("Mudar nome da aba atual"), "SettingsRename",
                            &Actions::rename_collection, styles::SECONDARY_BUTTON);
    // Stays off until set_current_collection_name passes a name, as there is nothing to rename
    // under the general label.
    rename_button_->setEnabled(false);
    species_row->addWidget(rename_button_);
    page->addWidget(species_box);

    // Cloud.
    auto* cloud_box = section(content, QStringLiteral("Tavrelin Cloud opcional"), "SettingsCloudSection");
    auto* cloud = section_layout(cloud_box);
    cloud_badge_ = new QLabel(QStringLiteral("Modo local/offline"), cloud_box);
    cloud_badge_->setObjectName(QStringLiteral("SettingsCloudBadge"));
    cloud_badge_->setFont(styles::theme_font(10, true));
    // Maximum keeps the badge no wider than its text; otherwise its coloured background would
    // stretch across the card.
    cloud_badge_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    paint_badge(cloud_badge_, false);
    cloud->addWidget(cloud_badge_);
    cloud_detail_ = wrapped_label(
        cloud_box,
        QStringLiteral("A Cloud é opcional. Liga a Tavrelin Cloud apenas se quiseres usar sincronização e acesso web."),
        820);
    cloud_detail_->setObjectName(QStringLiteral("SettingsCloudDetail"));
    // Lets the user copy the text. It replaces the label's default flags, so a link in the detail
    // would not be clickable.
    cloud_detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cloud->addWidget(cloud_detail_);
    auto* cloud_buttons = new QHBoxLayout();
    // The three cloud buttons stay enabled whatever set_cloud_info reports, so each action can be
    // called both connected and not.
    cloud_buttons->addWidget(button(cloud_box, QStringLiteral("☁️ Ligar à Tavrelin Cloud"), "SettingsCloudConnect",
                                    &Actions::cloud_connect, styles::PRIMARY_BUTTON));
    cloud_buttons->addWidget(button(cloud_box, QStringLiteral("🔄 Sincronizar agora"), "SettingsCloudSync",
                                    &Actions::cloud_sync_now, styles::SECONDARY_BUTTON));
    cloud_buttons->addWidget(button(cloud_box, QStringLiteral("Desligar Cloud neste PC"), "SettingsCloudDisconnect",
                                    &Actions::cloud_disconnect, styles::DANGER_BUTTON));
    cloud_buttons->addStretch(1);
    cloud->addLayout(cloud_buttons);
    page->addWidget(cloud_box);

    // Backups.
    auto* backup_box = section(content, QStringLiteral("Backups"), "SettingsBackupSection");
    auto* backups = section_layout(backup_box);
    backups->addWidget(new QLabel(
        QStringLiteral("Ao repor um backup, a base atual é guardada automaticamente antes da substituição."), backup_box));
    auto* backup_buttons = new QHBoxLayout();
    backup_buttons->addWidget(button(backup_box, QStringLiteral("💾 Criar backup agora"), "SettingsBackup",
                                     &Actions::backup, styles::PRIMARY_BUTTON));
    backup_buttons->addWidget(button(backup_box, QStringLiteral("♻️ Repor backup"), "SettingsRestore",
                                     &Actions::restore_backup, styles::SECONDARY_BUTTON));
    backup_buttons->addStretch(1);
    backups->addLayout(backup_buttons);
    page->addWidget(backup_box);

    // CSV exports.
    auto* export_box = section(content, QStringLiteral("Exportar CSV"), "SettingsExportSection");
    auto* export_buttons = new QHBoxLayout();
    section_layout(export_box)->addLayout(export_buttons);
    export_buttons->addWidget(button(export_box, QStringLiteral("🦜 Exportar aves"), "SettingsExportBirds",
                                     &Actions::export_birds, styles::SECONDARY_BUTTON));
    export_buttons->addWidget(button(export_box, QStringLiteral("🥚 Exportar posturas"), "SettingsExportClutches",
                                     &Actions::export_clutches, styles::SECONDARY_BUTTON));
    export_buttons->addWidget(button(export_box, QStringLiteral("💶 Exportar finanças do ano atual"),
                                     "SettingsExportFinances", &Actions::export_finances,
                                     styles::SECONDARY_BUTTON));
    export_buttons->addStretch(1);
    page->addWidget(export_box);

    // Logs, taking the remaining height.
    auto* logs_box = section(content, QStringLiteral("Logs"), "SettingsLogsSection");
    auto* logs = section_layout(logs_box);
    auto* log_row = new QHBoxLayout();
    log_row->addWidget(button(logs_box, QStringLiteral("🔄 Atualizar logs"), "SettingsRefreshLogs",
                              &Actions::refresh_logs, styles::SECONDARY_BUTTON));
    log_row->addWidget(button(logs_box, QStringLiteral("📂 Abrir pasta dos logs"), "SettingsOpenLogs",
                              &Actions::open_logs_folder, styles::SECONDARY_BUTTON));
    log_row->addSpacing(12);
    log_row->addWidget(new QLabel(QStringLiteral("Log atual:"), logs_box));
    log_name_ = new QLabel(QString::fromUtf8(NO_LOG_NAME), logs_box);
    log_name_->setObjectName(QStringLiteral("SettingsLogName"));
    log_row->addWidget(log_name_);
    log_row->addStretch(1);
    logs->addLayout(log_row);
    log_text_ = new QPlainTextEdit(logs_box);
    log_text_->setObjectName(QStringLiteral("SettingsLogText"));
    log_text_->setReadOnly(true);
    // One log line stays one row; long ones are reached by scrolling sideways.
    log_text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Consolas"), 9);
    mono.setStyleHint(QFont::Monospace);
    // Replaces the family list: Consolas first, then the system's fixed-width font where Consolas
    // is not installed.
    mono.setFamilies({QStringLiteral("Consolas"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    log_text_->setFont(mono);
    log_text_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #fffdf9; color: #2f2415; padding: 10px; }"));
    // Room for 18 lines, the 10 pixels of padding above and below, and 4 more: a line spacing of
    // 15 gives 270 + 20 + 4 = 294. It must follow setFont, whose metrics it reads.
    log_text_->setMinimumHeight(log_text_->fontMetrics().lineSpacing() * 18 + 2 * 10 + 4);
    log_text_->setPlainText(QString::fromUtf8(NO_LOG_TEXT));
    logs->addWidget(log_text_, 1);
    // Both stretch factors are needed: this one gives the section the page's spare height, the one
    // above passes it on to the text.
    page->addWidget(logs_box, 1);

    // The scroll area takes ownership of the content here, after its layout is in place, as Qt
    // requires for it to show.
    scroll_->setWidget(content);
    ui::bind_mousewheel(scroll_, {scroll_, content});
    // The log scrolls by itself both ways (Shift+wheel sideways).
    ui::bind_mousewheel(log_text_, {log_text_}, log_text_);
}

// No name shows "Geral" and disables renaming. An empty string still counts as a name: the label
// goes blank and the button stays enabled.
void SettingsView::set_current_collection_name(const std::optional<QString>& name) {
    current_collection_name_ = name;
    species_label_->setText(name ? *name : QStringLiteral("Geral"));
    rename_button_->setEnabled(name.has_value());
}

// An empty headline falls back to a standard text for the state, so (true, "", "") shows "Cloud
// ligada". The detail has no fallback, and an empty one clears the old text.
void SettingsView::set_cloud_info(bool connected, const QString& headline, const QString& detail) {
    cloud_connected_ = connected;
    QString shown = headline;
    if (shown.isEmpty()) shown = connected ? QStringLiteral("Cloud ligada") : QStringLiteral("Modo local/offline");
    cloud_badge_->setText(shown);
    cloud_detail_->setText(detail);
    paint_badge(cloud_badge_, connected);
}

// Each argument falls back on its own, so an empty name with real content shows the placeholder
// name above the real text. The previous log is replaced, not appended to.
void SettingsView::set_log_content(const QString& log_name, const QString& content) {
    log_name_->setText(log_name.isEmpty() ? QString::fromUtf8(NO_LOG_NAME) : log_name);
    log_text_->setReadOnly(false);
    log_text_->setPlainText(content.isEmpty() ? QString::fromUtf8(NO_LOG_TEXT) : content);
    log_text_->setReadOnly(true);
    // setPlainText leaves the cursor at the start, so the view is taken to the end of the log.
    // This has to come after the text is set, because the bar's maximum depends on it.
    log_text_->moveCursor(QTextCursor::End);
    log_text_->verticalScrollBar()->setValue(log_text_->verticalScrollBar()->maximum());
}

}  // namespace tavrelin::modules
