// yarp: routes the packets of the outbound tree, packs each into an archive and hands it
// to the mailer.
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "router/yarp_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return yarp::run_yarp(args, platform::system_clock(), std::cout, std::cerr,
                          platform::stdout_is_tty());
}
