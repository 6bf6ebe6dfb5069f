#pragma once

#include <QColor>
#include <QWidget>

namespace tavrelin::ui {

// The 16 × 16 coloured dot at the left of the status line.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);

    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_{QStringLiteral("#5f8f2f")};
    QColor outline_{QStringLiteral("#4d7525")};
};

}  // namespace tavrelin::ui
