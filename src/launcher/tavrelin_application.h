#pragma once

#include <QApplication>

namespace tavrelin::launcher {

// The application object: an error escaping any event handler goes to the window's callback
// error handler instead of ending the event loop.
class TavrelinApplication : public QApplication {
public:
    TavrelinApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tavrelin::launcher
