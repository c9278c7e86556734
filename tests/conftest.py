"""Shared set-up of the test session."""

import signal

# A shell that starts a command in the background without job control starts
# it with Ctrl-C (SIGINT) ignored, and every child inherits that: the children
# that the interrupt tests signal would then never see it. Ignoring is the
# one disposition a child inherits; a handler in this process is reset to
# the default in each child, where Python then raises KeyboardInterrupt.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
