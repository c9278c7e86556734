/*
 * Drains the C++ streams first, because they may write into C stdio buffers.
 */
#include "numerics/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tarvo {

void exit_with_error() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace tarvo
