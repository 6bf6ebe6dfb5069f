#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QSizeF>
#include <QTransform>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "modules/aves/pedigree_model.h"

class QListWidget;
class QLabel;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::modules {

// A known bird's box for the keyboard and screen readers: laid over the drawn box, it takes the
// focus (Tab, arrow keys), is read as its bird, and Return, Enter or Space opens that bird.
class PedigreeBoxButton : public QAbstractButton {
    Q_OBJECT
public:
    PedigreeBoxButton(QWidget* parent, PedigreeSlot slot, const Bird& bird);

    PedigreeSlot slot() const { return slot_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PedigreeSlot slot_;
};

// The drawing of the seven boxes, laid out once in a fixed area; a click on a known bird's box
// hands its id to `on_open`.
class PedigreeCanvas : public QWidget {
    Q_OBJECT
public:
    PedigreeCanvas(QWidget* parent, Pedigree pedigree, std::function<void(std::int64_t)> on_open);

    QSizeF area() const { return area_; }
    const Pedigree& pedigree() const { return pedigree_; }
    // Where the area sits in the widget: centred, and shrunk (never enlarged) when the widget
    // is smaller than it, so every box stays in sight.
    QTransform placement() const;
    // The known birds' boxes, in the order of the slots (nullptr for an unknown one).
    PedigreeBoxButton* box(PedigreeSlot slot) const { return boxes_[static_cast<std::size_t>(slot)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_boxes();

    Pedigree pedigree_;
    std::function<void(std::int64_t)> on_open_;
    QSizeF area_;
    std::array<PedigreeBoxButton*, PEDIGREE_SLOTS> boxes_{};
};

// The pedigree window of one bird: three generations and the warnings about them. It reads
// everything once; a click on a known bird runs the open action with its id, then closes.
class GenealogyDialog : public QDialog {
    Q_OBJECT
public:
    GenealogyDialog(QWidget* parent, AppContext& context, std::int64_t bird_id,
                    std::function<void(std::int64_t)> open_action = {});

    PedigreeCanvas* canvas() const { return canvas_; }
    QListWidget* warnings() const { return warnings_; }
    QLabel* current_label() const { return current_; }
    // What a click on the slot's box does.
    void click_slot(PedigreeSlot slot);

private:
    void open_bird(std::int64_t bird_id);

    std::function<void(std::int64_t)> open_action_;
    PedigreeCanvas* canvas_ = nullptr;
    QListWidget* warnings_ = nullptr;
    QLabel* current_ = nullptr;
};

}  // namespace tavrelin::modules
