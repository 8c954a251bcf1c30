/*
 * Raises the limit on open files, then hands run_qir the arguments, phases, screen, clock and
 * streams; its result is the exit code.
 */
#include <iostream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/text_screen.h"
#include "tosser/startup/qir_phases.h"

int main(int argc, char** argv) {
    platform::raise_open_file_limit();
    return qir::run_qir(argc, argv, qir::qir_phases(), platform::TextScreen::for_stdout,
                        platform::system_clock(), std::cout, std::cerr,
                         platform::stdout_is_tty());
}
