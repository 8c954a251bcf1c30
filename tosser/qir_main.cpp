#include <iostream>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "tosser/qir_phases.h"

int main(int argc, char** argv) {
    platform::TextScreen screen = platform::TextScreen::for_stdout();
    return qir::run_qir(argc, argv, qir::qir_phases(), screen, platform::system_clock(),
                        std::cout, std::cerr);
}
