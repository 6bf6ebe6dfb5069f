#pragma once

#include <QFrame>
#include <functional>

class QPushButton;

namespace tavrelin::ui {

// The welcome card shown in the module host while no species exists: the ways to start.
// An option without an action shows its button disabled.
class FirstRunScreen : public QFrame {
    Q_OBJECT
public:
    FirstRunScreen(QWidget* parent, std::function<void()> on_start_blank, std::function<void()> on_restore_backup,
                   std::function<void()> on_login_cloud = {});

    QPushButton* blank_button() const { return blank_button_; }
    QPushButton* restore_button() const { return restore_button_; }
    QPushButton* cloud_button() const { return cloud_button_; }

private:
    QPushButton* blank_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QPushButton* cloud_button_ = nullptr;
};

}  // namespace tavrelin::ui
