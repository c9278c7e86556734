"""Progress of a fit on sys.stderr: tqdm bars in terminals and notebooks, plain
periodic lines in log files."""

from __future__ import annotations

import sys
import time
from typing import TextIO

__all__ = ["FitProgress"]

# Seconds between two plain lines of one phase.
PLAIN_LINE_INTERVAL = 10.0
# Seconds of steps a plain line's estimate of the time left needs.
MIN_ESTIMATE_SECONDS = 1.0

_PHASES = (("Warmup", "sweeps"), ("Sampling", "samples"))


class FitProgress:
    """Shows the progress of a fit's chains while the native sampler runs.

    The fit calls the instance about every 100 ms with the chains' counters.
    In a notebook with widgets or when the stream is a terminal, two tqdm
    bars (warm-up sweeps and samples, over all chains) show the elapsed time
    and an estimate of the time left; otherwise, as in a log file or a
    notebook without ipywidgets, a plain line is written at the start and
    end of each phase and every `interval` seconds in between, without
    carriage returns.

    A phase's clock and estimate start with its first completed step, so that
    the chains' start searches, which come before the first warm-up sweep,
    count in neither; each bar closes as its phase completes.

    A fit that samples until converged (`rounds`) raises the total of samples
    with each round; its sampling bar stays open until the fit ends, and
    after each round shows how close the chains are to the targets: the
    smallest effective sample size against its target, the largest R-hat and
    the seconds left in the time budget (`round_done`).

    Parameters
    ----------
    stream : file-like, optional
        Where to write; `sys.stderr` at the time of the call by default.
    interval : float, optional
        Seconds between plain lines.
    rounds : bool, optional
        Whether the fit samples in rounds until converged.
    """

    def __init__(
        self,
        stream: TextIO | None = None,
        interval: float = PLAIN_LINE_INTERVAL,
        *,
        rounds: bool = False,
    ):
        self._stream = sys.stderr if stream is None else stream
        self._interval = interval
        self._rounds = rounds
        self._bars: list = [None, None]
        in_notebook = _in_notebook()
        self._plain = not (
            (in_notebook and _has_widgets()) or (not in_notebook and _is_terminal(self._stream))
        )
        # Per phase: when and at which count its first step was seen.
        self._first: list[tuple[float, int] | None] = [None, None]
        self._last_line = [float("-inf"), float("-inf")]
        self._shown = [-1, -1]
        self._counts = [(0, 0), (0, 0)]

    def __call__(self, warmup_done: int, warmup_total: int, sampling_done: int, sampling_total):
        """Show the counters: warm-up sweeps and samples done, out of their totals."""
        counts = ((warmup_done, warmup_total), (sampling_done, sampling_total))
        for phase, (done, total) in enumerate(counts):
            # A phase is shown once the one before it is complete.
            if total > 0:
                self._counts[phase] = (min(done, total), total)
                self._show(phase, min(done, total), total)
                if done < total:
                    break

    def round_done(self, rule, now: float) -> None:
        """Show where the chains stand after a round of `rule` (an
        `UntilConverged`): as the sampling bar's postfix, or as a plain line."""
        from .convergence import ESS_TARGET

        last = rule.rounds[-1]
        status = f"ESS {last.ess:.0f}/{ESS_TARGET:g}, R-hat {last.rhat:.3f}"
        if rule.deadline != float("inf"):
            status += f", {max(0.0, rule.deadline - now):.0f} s left"
        if self._plain:
            verdict = "converged" if rule.converged else "not yet converged"
            if rule.out_of_time:
                verdict = "out of time"
            elif rule.apart:
                verdict = "chains apart"
            self._stream.write(f"Round {len(rule.rounds)}: {status} ({verdict})\n")
            self._stream.flush()
            return
        bar = self._bars[1]
        if bar is not None and not bar.disable:
            bar.set_postfix_str(status)

    def close(self, completed: bool) -> None:
        """End the display: with the totals reached when `completed`, else
        where it stood, marked as interrupted."""
        for phase, bar in enumerate(self._bars):
            if bar is None or bar.disable:  # never shown, or closed as its phase completed
                continue
            if completed:
                bar.update(bar.total - bar.n)
            else:
                done, _ = self._counts[phase]
                bar.update(done - bar.n)
                bar.set_description(f"{_PHASES[phase][0]} (interrupted)", refresh=False)
            bar.close()
        if self._plain and not completed:
            self._stream.write("fit interrupted\n")
            self._stream.flush()

    def _show(self, phase: int, done: int, total: int) -> None:
        now = time.monotonic()
        first_step = self._first[phase] is None and done > 0
        if first_step:
            self._first[phase] = (now, done)
        if self._plain:
            self._write_line(phase, done, total, now)
            return
        bar = self._bars[phase]
        if bar is not None and first_step and bar.n == 0:
            # The bar shown before the first step timed the start searches:
            # it gives way to one whose clock starts now.
            bar.leave = False
            bar.close()
            bar = None
        if bar is None:
            bar = self._bars[phase] = self._new_bar(phase, total, initial=done)
        if total != bar.total and not bar.disable:
            bar.total = total  # a new round of samples
            bar.refresh()
        if done > bar.n and not bar.disable:
            bar.update(done - bar.n)
        # Rounds may follow the samples of a round: their bar closes with the fit.
        if done >= total and not bar.disable and not (self._rounds and phase == 1):
            bar.close()

    def _new_bar(self, phase: int, total: int, initial: int):
        from tqdm.auto import tqdm

        name, unit = _PHASES[phase]
        return tqdm(
            total=total,
            initial=initial,
            desc=f"{name:<8}",
            unit=unit[:-1],
            file=self._stream,
            leave=True,
            dynamic_ncols=True,
        )

    def _write_line(self, phase: int, done: int, total: int, now: float) -> None:
        first, last = self._shown[phase] < 0, done >= total
        due = now - self._last_line[phase] >= self._interval
        if done == self._shown[phase] or not (first or last or due):
            return
        name, unit = _PHASES[phase]
        line = f"{name}: {done}/{total} {unit} ({100 * done // total}%)"
        if self._first[phase] is not None:
            since, done_then = self._first[phase]
            elapsed = now - since
            line += f", {elapsed:.1f} s elapsed"
            # An estimate from at least a second of steps after the first.
            if done < total and done > done_then and elapsed >= MIN_ESTIMATE_SECONDS:
                left = elapsed * (total - done) / (done - done_then)
                line += f", about {left:.0f} s left"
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


def _has_widgets() -> bool:
    """Whether ipywidgets, which tqdm's notebook bars need, can be imported;
    without it tqdm writes escape sequences a notebook shows as text."""
    from importlib.util import find_spec

    return find_spec("ipywidgets") is not None
