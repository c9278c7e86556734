/*
 * Gives the two exported switches their storage and their starting values.
 */
#include "numerics/switches.h"

extern "C" {
__attribute__((visibility("default"))) bool verbose = false;
__attribute__((visibility("default"))) bool timing = true;
}
