"""Progress of a fit on sys.stderr: tqdm bars in terminals and notebooks, plain
periodic lines in log files."""

from __future__ import annotations

import sys
import time
from typing import TextIO

__all__ = ["FitProgress"]

# Seconds between two plain lines of one phase.
PLAIN_LINE_INTERVAL = 10.0

_PHASES = (("Warmup", "sweeps"), ("Sampling", "samples"))


class FitProgress:
    """Shows the progress of a fit's chains while the native sampler runs.

    The fit calls the instance about every 100 ms with the chains' counters.
    In a notebook or when the stream is a terminal, two tqdm bars (warm-up
    sweeps and samples, over all chains) show the elapsed time and an
    estimate of the time left; otherwise, as in a log file, a plain line is
    written at the start and end of each phase and every `interval` seconds
    in between, without carriage returns.

    Parameters
    ----------
    stream : file-like, optional
        Where to write; `sys.stderr` at the time of the call by default.
    interval : float, optional
        Seconds between plain lines.
    """

    def __init__(self, stream: TextIO | None = None, interval: float = PLAIN_LINE_INTERVAL):
        self._stream = sys.stderr if stream is None else stream
        self._interval = interval
        self._bars: list = []
        self._plain = not (_in_notebook() or _is_terminal(self._stream))
        self._started = [None, None]
        self._last_line = [float("-inf"), float("-inf")]
        self._shown = [-1, -1]

    def __call__(self, warmup_done: int, warmup_total: int, sampling_done: int, sampling_total):
        """Show the counters: warm-up sweeps and samples done, out of their totals."""
        counts = ((warmup_done, warmup_total), (sampling_done, sampling_total))
        for phase, (done, total) in enumerate(counts):
            # A phase is shown once the one before it is complete, so that
            # its elapsed time and estimate count from its own start.
            if total > 0:
                self._show(phase, min(done, total), total)
                if done < total:
                    break

    def close(self, completed: bool) -> None:
        """End the display: with the totals reached when `completed`, else where it stood."""
        for bar in self._bars:
            if bar is None:
                continue
            if completed:
                bar.update(bar.total - bar.n)
            bar.close()
        if self._plain and not completed:
            self._stream.write("fit interrupted\n")
            self._stream.flush()

    def _show(self, phase: int, done: int, total: int) -> None:
        if self._started[phase] is None:
            self._started[phase] = time.monotonic()
        if self._plain:
            self._write_line(phase, done, total)
            return
        while len(self._bars) <= phase:
            self._bars.append(None)
        if self._bars[phase] is None:
            from tqdm.auto import tqdm

            name, unit = _PHASES[phase]
            self._bars[phase] = tqdm(
                total=total,
                desc=f"{name:<8}",
                unit=unit[:-1],
                file=self._stream,
                leave=True,
                dynamic_ncols=True,
            )
        bar = self._bars[phase]
        if done > bar.n:
            bar.update(done - bar.n)

    def _write_line(self, phase: int, done: int, total: int) -> None:
        now = time.monotonic()
        first, last = self._shown[phase] < 0, done >= total
        due = now - self._last_line[phase] >= self._interval
        if done == self._shown[phase] or not (first or last or due):
            return
        name, unit = _PHASES[phase]
        elapsed = now - self._started[phase]
        line = f"{name}: {done}/{total} {unit} ({100 * done // total}%), {elapsed:.1f} s elapsed"
        if 0 < done < total:
            line += f", about {elapsed * (total - done) / done:.0f} s left"
        self._stream.write(line + "\n")
        self._stream.flush()
        self._last_line[phase], self._shown[phase] = now, done


def _is_terminal(stream) -> bool:
    try:
        return bool(stream.isatty())
    except (AttributeError, ValueError):
        return False


def _in_notebook() -> bool:
    """Whether the code runs in a Jupyter kernel, whose stderr is no terminal
    but shows tqdm's widgets."""
    shell = sys.modules.get("IPython")
    if shell is None:
        return False
    ipython = shell.get_ipython()
    return ipython is not None and type(ipython).__name__ == "ZMQInteractiveShell"
