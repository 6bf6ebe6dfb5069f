#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace tavrelin::ui {

class StatusDot;

// The status line at the foot of the main window: a green dot and one line of text.
class StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* master = nullptr);

    // Replaces the whole text; the dot keeps its colour.
    void set_text(const QString& text);
    QString text() const;

    StatusDot* dot() const { return dot_; }
    QLabel* label() const { return label_; }

private:
    StatusDot* dot_;
    QLabel* label_;
};

}  // namespace tavrelin::ui
