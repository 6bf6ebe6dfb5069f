#pragma once

namespace tavrelin::launcher {

// The last-resort handler: an error nothing else catches is logged as "Exceção não tratada" and
// shown in a box "Erro inesperado" before the program ends.
void install_exception_hooks();

// Routes the window toolkit's own messages into the log.
void install_toolkit_log_handler();

}  // namespace tavrelin::launcher
