/*
 * Shows a bird's family tree in a modal dialog, with the drawn tree on one side and a summary with
 * warnings on the other. The dialog loads the pedigree once and gives the same data to the canvas
 * and to the warning list, so the two agree. The canvas paints in a fixed area and maps it to the
 * widget with placement(), which painting, mouse clicks and the overlaid focus buttons share. A
 * click on the canvas, a button or click_slot ends in open_bird, which runs the open action and
 * closes the dialog.
 */
#include "modules/aves/pedigree_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "services/bird_service.h"
#include "shared/text/text.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/window_keys.h"
#include "shared/ui/window_state_watcher.h"

namespace tavrelin::modules {

namespace {

constexpr std::size_t slot_index(PedigreeSlot s) { return static_cast<std::size_t>(s); }

// The visual mutation, or the species when that is blank. When both are blank the result is empty
// and the canvas leaves the line out.
QString third_line(const Bird& b) {
    const std::string mutation = text::trim(b.mutation_visual);
    return QString::fromStdString(mutation.empty() ? text::trim(b.species) : mutation);
}

// Any value other than exactly "M" or "F", a missing one included, shows as "?", the same rule
// pedigree_label follows.
QString sex_symbol(const Bird& b) {
    const std::string sex = b.sex.value_or("");
    return sex == "M" ? QStringLiteral("♂") : sex == "F" ? QStringLiteral("♀") : QStringLiteral("?");
}

QString slot_role(PedigreeSlot s) {
    switch (s) {
        case PedigreeSlot::Root: return QStringLiteral("Ave atual");
        case PedigreeSlot::Father: return QStringLiteral("Pai");
        case PedigreeSlot::FathersFather: return QStringLiteral("Avô paterno");
        case PedigreeSlot::FathersMother: return QStringLiteral("Avó paterna");
        case PedigreeSlot::Mother: return QStringLiteral("Mãe");
        case PedigreeSlot::MothersFather: return QStringLiteral("Avô materno");
        case PedigreeSlot::MothersMother: return QStringLiteral("Avó materna");
    }
    return {};
}

}  // namespace

PedigreeBoxButton::PedigreeBoxButton(QWidget* parent, PedigreeSlot slot, const Bird& bird)
    : QAbstractButton(parent), slot_(slot) {
    // The number is the slot's position in the enum, so Root is PedigreeBox_0 and MothersMother is
    // PedigreeBox_6. Reordering the enum renames the boxes.
    setObjectName(QStringLiteral("PedigreeBox_%1").arg(static_cast<int>(slot)));
    // A name, not the button's text: a "&" in a bird's name would become a shortcut.
    setAccessibleName(pedigree_label(bird));
    setAccessibleDescription(slot_role(slot));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PedigreeBoxButton::paintEvent(QPaintEvent*) {
    // The canvas draws the box; this shows only where the focus is.
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 2, Qt::DashLine));
    // Inset by one pixel so that the 2-pixel pen stays inside the widget. place_boxes makes the
    // widget 3 pixels larger than the drawn box on each side, which leaves this frame around the
    // box's border instead of on top of it.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void PedigreeBoxButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        // Handled here so that Return opens the focused bird instead of travelling up to the
        // dialog. Space goes to QAbstractButton through the default case.
        case Qt::Key_Enter: click(); return;
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Up: {
            // The arrows walk the known boxes in the order of the tree, round and round.
            const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
            // children() lists the buttons in the order the canvas created them, which is slot
            // order. This button is among them, so the list is never empty and the modulo below
            // never divides by zero.
            std::vector<PedigreeBoxButton*> boxes;
            for (QObject* o : parent()->children())
                if (auto* b = qobject_cast<PedigreeBoxButton*>(o)) boxes.push_back(b);
            const auto at = std::find(boxes.begin(), boxes.end(), this) - boxes.begin();
            const auto n = static_cast<std::ptrdiff_t>(boxes.size());
            // Stepping back adds n - 1 instead of subtracting 1, which keeps the index from going
            // negative. With three boxes, back from 0 gives (0 + 2) % 3 = 2 and forward from 2
            // gives 3 % 3 = 0. A single box gives the focus to itself.
            boxes[static_cast<std::size_t>((at + (forward ? 1 : n - 1)) % n)]->setFocus(Qt::TabFocusReason);
            return;
        }
        default: QAbstractButton::keyPressEvent(event);
    }
}

PedigreeCanvas::PedigreeCanvas(QWidget* parent, Pedigree pedigree, std::function<void(std::int64_t)> on_open)
    : QWidget(parent), pedigree_(std::move(pedigree)), on_open_(std::move(on_open)) {
    setObjectName(QStringLiteral("PedigreeCanvas"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Laid out once as the window is built, at least 900 x 500.
    area_ = QSizeF(std::max(width(), 900), std::max(height(), 500));
    setMinimumSize(320, 240);
    // Creation order sets both the Tab order and the arrow-key order, so the loop follows the
    // slots. A slot without a bird, or with a bird that has no id, gets no button and keeps its
    // nullptr in boxes_.
    for (std::size_t i = 0; i < PEDIGREE_SLOTS; ++i) {
        const auto& bird = pedigree_.birds[i];
        if (!bird || !bird->id) continue;
        auto* b = new PedigreeBoxButton(this, static_cast<PedigreeSlot>(i), *bird);
        connect(b, &QAbstractButton::clicked, this, [this, id = *bird->id] {
            if (on_open_) on_open_(id);
        });
        boxes_[i] = b;
    }
    place_boxes();
}

// The area stays as it was; only its mapping to the widget changes, so the buttons must be placed
// again to stay over the drawn boxes.
void PedigreeCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_boxes();
}

void PedigreeCanvas::place_boxes() {
    const QTransform t = placement();
    for (PedigreeBoxButton* b : boxes_)
        if (b) b->setGeometry(t.mapRect(pedigree_rect(b->slot(), area_)).toAlignedRect().adjusted(-3, -3, 3, 3));
}

QTransform PedigreeCanvas::placement() const {
    const double s = std::min({1.0, width() / area_.width(), height() / area_.height()});
    // A point is scaled first and then shifted. With a 900 x 500 area, a 450 x 500 widget gives a
    // scale of 0.5 and a shift of (0, 125), while an 1100 x 600 widget keeps scale 1 and shifts by
    // (100, 50).
    return QTransform().translate((width() - area_.width() * s) / 2, (height() - area_.height() * s) / 2).scale(s, s);
}

void PedigreeCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are in the fixed area, not in widget pixels.
    painter.setTransform(placement());
    const auto centre = [&](PedigreeSlot s) { return pedigree_rect(s, area_).center(); };

    painter.setPen(QPen(QColor(0x88, 0x88, 0x88), 2));
    // The lines are drawn before the boxes because their ends lie inside them: 26 is less than
    // half the height of even the smallest box, 54 / 2 = 27. The filled boxes painted afterwards
    // cover those ends. A line needs both its child and its parent to be known.
    for (PedigreeSlot child : {PedigreeSlot::Father, PedigreeSlot::Mother, PedigreeSlot::Root}) {
        const auto parents = pedigree_parents(child);
        if (!parents || !pedigree_.at(child)) continue;
        for (PedigreeSlot parent : {parents->first, parents->second})
            if (pedigree_.at(parent))
                painter.drawLine(centre(parent) + QPointF(0, 26), centre(child) - QPointF(0, 26));
    }

    for (std::size_t i = 0; i < PEDIGREE_SLOTS; ++i) {
        const auto slot = static_cast<PedigreeSlot>(i);
        const QRectF box = pedigree_rect(slot, area_);
        const QPointF c = box.center();
        const auto& bird = pedigree_.at(slot);
        // An unknown ancestor still gets its place, as an empty dashed frame, so the shape of the
        // tree stays the same.
        if (!bird) {
            QPen dashed(QColor(0xcc, 0xcc, 0xcc), 1);
            dashed.setDashPattern({3, 3});
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            painter.setPen(QColor(0x77, 0x77, 0x77));
            painter.setFont(styles::theme_font(9));
            painter.drawText(box, Qt::AlignCenter, QStringLiteral("Desconhecido"));
            continue;
        }
        const bool root = slot == PedigreeSlot::Root;
        painter.setPen(QPen(root ? QColor(0x5b, 0x7d, 0xb1) : QColor(0x99, 0x99, 0x99), 2));
        painter.setBrush(root ? QColor(0xee, 0xf4, 0xff) : QColor(0xf7, 0xf7, 0xf7));
        painter.drawRect(box);
        painter.setPen(QColor(0x22, 0x22, 0x22));
        // Draws one line of text in a band 20 pixels high, centred dy below the middle of the box.
        // The font is set first because the elision measures with the painter's current font; a
        // grandparent's 150-pixel box leaves 146 pixels for the text.
        const auto line = [&](double dy, const QString& text, const QFont& font) {
            painter.setFont(font);
            const QRectF band(box.left() + 2, c.y() + dy - 10, box.width() - 4, 20);
            painter.drawText(band, Qt::AlignCenter, painter.fontMetrics().elidedText(text, Qt::ElideRight,
                                                                                      static_cast<int>(band.width())));
        };
        const std::string name = text::trim(bird->name);
        const std::string ring = text::trim(bird->ring_number);
        // The id is filled in first, then name and symbol together in one pass, so a "%3" in a
        // name is not taken for a marker.
        line(-12,
             QStringLiteral("#%1 • %2 %3")
                 .arg(bird->id.value_or(0))
                 .arg(name.empty() ? QStringLiteral("Sem nome") : QString::fromStdString(bird->name.value_or("")),
                      sex_symbol(*bird)),
             styles::theme_font(root ? 10 : 9, true));
        line(6, QStringLiteral("[%1]").arg(ring.empty() ? QStringLiteral("sem anilha") : QString::fromStdString(ring)),
             styles::theme_font(9));
        const QString third = third_line(*bird);
        if (!third.isEmpty()) line(22, third, styles::theme_font(8));
    }
}

void PedigreeCanvas::mousePressEvent(QMouseEvent* event) {
    // The click is in widget coordinates and the boxes are in area coordinates, so it goes back
    // through the inverse of placement(). With a 450 x 500 widget and a 900 x 500 area, a click at
    // (225, 270) becomes (450, 290), the centre of Root.
    const auto slot = pedigree_slot_at(placement().inverted().map(event->position()), area_);
    if (!slot) return;
    const auto& bird = pedigree_.at(*slot);
    if (bird && bird->id && on_open_) on_open_(*bird->id);
}

GenealogyDialog::GenealogyDialog(QWidget* parent, AppContext& context, std::int64_t bird_id,
                                 std::function<void(std::int64_t)> open_action)
    : QDialog(parent), open_action_(std::move(open_action)) {
    setObjectName(QStringLiteral("GenealogyDialog"));
    setWindowTitle(QStringLiteral("Árvore genealógica"));
    setModal(true);
    setMinimumSize(ui::GENEALOGY_DIALOG_KEY.min_width, ui::GENEALOGY_DIALOG_KEY.min_height);
    // bird_service must be set by now, as it is dereferenced without a check. This local copy
    // serves the whole constructor, and the canvas keeps its own.
    const Pedigree pedigree = load_pedigree(*context.bird_service, bird_id);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Árvore genealógica"), this);
    heading->setObjectName(QStringLiteral("GenealogyHeading"));
    heading->setFont(styles::theme_font(18, true));
    top->addWidget(heading);
    top->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    close->setObjectName(QStringLiteral("GenealogyClose"));
    // QDialog makes its push buttons auto-default, so without this Return pressed in another
    // widget, such as the warning list, could trigger this button.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, ui::guarded([this](auto&&...) { accept(); }));
    top->addWidget(close);
    root->addLayout(top);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(10);
    auto* tree_box = new QGroupBox(QStringLiteral("Estrutura familiar"), this);
    tree_box->setObjectName(QStringLiteral("GenealogyTreeBox"));
    auto* tree_layout = new QVBoxLayout(tree_box);
    tree_layout->setContentsMargins(12, 12, 12, 12);
    canvas_ = new PedigreeCanvas(tree_box, pedigree, [this](std::int64_t id) { open_bird(id); });
    tree_layout->addWidget(canvas_);
    columns->addWidget(tree_box, 4);

    auto* side = new QGroupBox(QStringLiteral("Resumo / avisos"), this);
    side->setObjectName(QStringLiteral("GenealogySummaryBox"));
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(12, 12, 12, 12);
    side_layout->setSpacing(0);
    const auto& me = pedigree.at(PedigreeSlot::Root);
    // The bird may not be found; the label then stays without a name and the tree shows its empty
    // frames.
    current_ = new QLabel(me ? QStringLiteral("Ave atual: ") + pedigree_label(*me) : QStringLiteral("Ave atual"), side);
    current_->setObjectName(QStringLiteral("GenealogyCurrent"));
    current_->setWordWrap(true);
    current_->setMaximumWidth(260);
    side_layout->addWidget(current_);
    side_layout->addSpacing(8);
    auto* hint = new QLabel(QStringLiteral("Clique nos blocos da árvore para abrir diretamente a ficha dessa ave."), side);
    hint->setObjectName(QStringLiteral("GenealogyHint"));
    hint->setWordWrap(true);
    hint->setMaximumWidth(260);
    hint->setStyleSheet(QStringLiteral("color: #555555;"));
    side_layout->addWidget(hint);
    side_layout->addSpacing(10);
    warnings_ = new QListWidget(side);
    warnings_->setObjectName(QStringLiteral("GenealogyWarnings"));
    warnings_->setWordWrap(true);
    const QStringList found = pedigree_warnings(pedigree);
    // The list is never empty: with no warnings it holds one line saying so, so its count is not
    // the number of warnings.
    warnings_->addItems(found.isEmpty() ? QStringList{QStringLiteral("Sem alertas de genealogia nesta árvore.")} : found);
    // Leaves room for about 14 lines of text in the list's own font.
    warnings_->setMinimumHeight(warnings_->fontMetrics().height() * 14);
    ui::bind_mousewheel(warnings_);
    side_layout->addWidget(warnings_, 1);
    columns->addWidget(side, 2);
    root->addLayout(columns, 1);

    ui::attach_window_state(this, ui::GENEALOGY_DIALOG_KEY);
}

// Follows the same rule as a mouse press on the canvas, without needing a position: a slot with no
// bird or no id does nothing and the dialog stays open.
void GenealogyDialog::click_slot(PedigreeSlot slot) {
    const auto& bird = canvas_->pedigree().at(slot);
    if (bird && bird->id) open_bird(*bird->id);
}

void GenealogyDialog::open_bird(std::int64_t bird_id) {
    // The window closes whatever the open action does.
    if (open_action_) ui::run_guarded([&] { open_action_(bird_id); });
    // With no open action set, a click on a known bird still closes the dialog.
    accept();
}

}  // namespace tavrelin::modules
