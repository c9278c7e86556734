#pragma once

// Process-wide switches, exported from the module's shared object as one-byte
// data symbols under these plain names so that a host process can find them
// with dlsym. The library itself only reads them.
extern "C" {
// Diagnostic output on standard output; off unless a host turns it on.
__attribute__((visibility("default"))) extern bool verbose;
// Timing of the incremental description-length updates; on.
__attribute__((visibility("default"))) extern bool timing;
}
