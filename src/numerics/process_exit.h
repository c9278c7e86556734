#pragma once

namespace tarvo {

// Ends the process with exit status 1 after an internal inconsistency or an
// out-of-domain parameter, once the caller has written its "Error:" message.
//
// Other chain threads may still be running, so the process leaves through
// _Exit (no static destructors run under their feet) after flushing both the
// C and the C++ standard streams.
[[noreturn]] void exit_with_error();

}  // namespace tarvo
