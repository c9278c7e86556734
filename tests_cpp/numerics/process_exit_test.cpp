#include "numerics/process_exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// The process leaves through _Exit, which by itself drops buffered output;
// exit_with_error flushes the streams first, so a message still sitting in a
// fully buffered stream reaches its file.
TEST(ExitWithErrorDeathTest, FlushesBufferedOutputAndExitsWithOne) {
    EXPECT_EXIT(
        {
            std::FILE* err = fdopen(dup(2), "w");
            static char buffer[256];
            std::setvbuf(err, buffer, _IOFBF, sizeof buffer);
            std::fputs("Error: still buffered.\n", err);
            tarvo::exit_with_error();
        },
        testing::ExitedWithCode(1), "Error: still buffered\\.");
}

}  // namespace
