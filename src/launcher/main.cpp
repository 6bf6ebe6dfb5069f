#include "config/config.h"
#include "launcher/startup_sequence.h"
#include "launcher/tavrelin_application.h"

int main(int argc, char** argv) {
    tavrelin::launcher::TavrelinApplication app(argc, argv);
    tavrelin::launcher::StartupSequence startup(tavrelin::config::runtime_paths());
    return startup.run();
}
