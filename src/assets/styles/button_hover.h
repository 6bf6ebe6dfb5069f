#pragma once

#include <QColor>
#include <QObject>
#include <optional>

class QAbstractButton;

namespace tavrelin::styles {

// Recolours a plain button while the pointer is over it. Each call adds one more filter, beside
// whatever handlers the button already has.
class ButtonHoverFilter : public QObject {
    Q_OBJECT
public:
    ButtonHoverFilter(QAbstractButton* button, QColor normal_bg, QColor hover_bg, std::optional<QColor> normal_fg,
                      std::optional<QColor> hover_fg);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recolour(QAbstractButton* button, const QColor& bg, const std::optional<QColor>& fg) const;

    QColor normal_bg_;
    QColor hover_bg_;
    std::optional<QColor> normal_fg_;
    std::optional<QColor> hover_fg_;
};

// Gives a plain (unthemed) button a hover colour and returns the same button.
QAbstractButton* apply_button_hover(QAbstractButton* button, const QColor& normal_bg, const QColor& hover_bg,
                                    std::optional<QColor> normal_fg = std::nullopt,
                                    std::optional<QColor> hover_fg = std::nullopt);

}  // namespace tavrelin::styles
