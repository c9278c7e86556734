"""Stopping once, however many interrupts arrive.

A fit stopped by Ctrl-C winds its chains down (up to a sweep) and then hands
the samples recorded so far to the KeyboardInterrupt it raises; the command
line then writes them. A second Ctrl-C during that time would raise a new
KeyboardInterrupt in the middle of the hand-over, and the samples would be
lost. Inside `stop_once()` the first interrupt raises KeyboardInterrupt as
usual and later ones are only counted, so whatever handles the first one can
finish.
"""

from __future__ import annotations

import signal
import sys
import threading
from types import FrameType


class stop_once:  # noqa: N801 - used as a context manager, like a function
    """Within the block, the first SIGINT (and, with ``terminate=True``, the
    first SIGTERM) raises KeyboardInterrupt; later ones are counted in
    `ignored`. `received` is the number of the first signal, or None.

    Only the main thread can handle signals, and a handler that someone else
    installed is theirs: the block then changes nothing. Blocks nest; only the
    outermost one takes the signals.

    With ``linger=True`` (a process that ends with the block), a block that
    was stopped by a signal keeps ignoring further ones after it ends, so that
    a late one cannot turn the exit status into death by signal.
    """

    def __init__(self, *, terminate: bool = False, linger: bool = False):
        self.received: int | None = None
        self._linger = linger
        self.ignored = 0
        self._signals = [signal.SIGINT] + ([signal.SIGTERM] if terminate else [])
        self._previous: dict[int, object] = {}

    def __enter__(self) -> stop_once:
        if threading.current_thread() is not threading.main_thread():
            return self
        for number in self._signals:
            current = signal.getsignal(number)
            ours = (
                current is signal.default_int_handler
                if number == signal.SIGINT
                else current == signal.SIG_DFL
            )
            if ours:
                self._previous[number] = current
                signal.signal(number, self._handle)
        return self

    def __exit__(self, *exc_info) -> None:
        lingering = self._linger and self.received is not None
        for number, handler in self._previous.items():
            # SIG_IGN, unlike a Python handler, outlasts the interpreter's own
            # shutdown, which puts back the default action (death by signal).
            signal.signal(number, signal.SIG_IGN if lingering else handler)
        self._previous.clear()

    def _handle(self, number: int, frame: FrameType | None) -> None:
        if self.received is None:
            self.received = number
            raise KeyboardInterrupt
        self.ignored += 1
        if self.ignored == 1:
            print(
                "tarvo: still stopping; the samples collected so far are being kept",
                file=sys.stderr,
                flush=True,
            )

    @property
    def exit_status(self) -> int:
        """The shell's status for a process ended by the first signal: 128 + its number."""
        return 128 + (self.received or signal.SIGINT)
