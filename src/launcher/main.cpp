/*
 * Creates the application object before the translations and the start-up sequence that use it,
 * and returns the sequence's exit code.
 */
#include "config/config.h"
#include "launcher/startup_sequence.h"
#include "launcher/tavrelin_application.h"
#include "shared/ui/toolkit_language.h"

int main(int argc, char** argv) {
    tavrelin::launcher::TavrelinApplication app(argc, argv);
    tavrelin::ui::install_portuguese_translations(app);
    tavrelin::launcher::StartupSequence startup(tavrelin::config::runtime_paths());
    return startup.run();
}
