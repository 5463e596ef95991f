#include "app/run.h"

#include <iostream>

namespace vantri {

int run_server(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::cout << "1.0.2" << std::endl;
    return 0;
}

}  // namespace vantri
