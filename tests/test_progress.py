"""Progress of a fit on sys.stderr: plain periodic lines without carriage
returns where stderr is no terminal, tqdm bars with elapsed time and an
estimate where it is, and the display left where it stood on Ctrl-C."""

import io
import signal
import subprocess
import sys
import textwrap
import time
import types

import pytest

import _tarvo
from tarvo import _progress
from tarvo._progress import FitProgress

EDGES = [(u, v, 2) for u in range(4) for v in range(u + 1, 4)] + [(3, 4, 1), (4, 5, 1)]


class Terminal(io.StringIO):
    def isatty(self):
        return True


# Counters as the fit reports them: warm-up of 10 sweeps, then 4 samples.
CALLS = [(0, 10, 0, 4), (5, 10, 0, 4), (10, 10, 1, 4), (10, 10, 3, 4), (10, 10, 4, 4)]


def show(progress, calls=CALLS):
    for call in calls:
        progress(*call)


def test_plain_lines_without_carriage_returns():
    stream = io.StringIO()
    progress = FitProgress(stream, interval=0.0)
    show(progress)
    progress.close(completed=True)
    text = stream.getvalue()
    assert "\r" not in text
    lines = text.splitlines()
    # The clock starts with the first step: the start searches before it
    # count in neither the elapsed time nor the estimate.
    assert lines[0] == "Warmup: 0/10 sweeps (0%)"
    assert lines[1] == "Warmup: 5/10 sweeps (50%), 0.0 s elapsed"  # no estimate from an instant
    assert lines[2].startswith("Warmup: 10/10 sweeps (100%)")
    assert lines[3].startswith("Sampling: 1/4 samples (25%)")
    assert lines[-1].startswith("Sampling: 4/4 samples (100%)")
    assert len(lines) == 6


def test_plain_estimates_count_from_the_first_step(monkeypatch):
    clock = iter([0.0, 30.0, 32.0, 34.0])  # a 30 s start search, then 2 s per sweep
    monkeypatch.setattr(_progress.time, "monotonic", lambda: next(clock))
    stream = io.StringIO()
    progress = FitProgress(stream, interval=0.0)
    show(progress, [(0, 10, 0, 4), (1, 10, 0, 4), (2, 10, 0, 4), (3, 10, 0, 4)])
    assert stream.getvalue().splitlines()[2:] == [
        "Warmup: 2/10 sweeps (20%), 2.0 s elapsed, about 16 s left",
        "Warmup: 3/10 sweeps (30%), 4.0 s elapsed, about 14 s left",
    ]


def test_plain_lines_are_periodic():
    stream = io.StringIO()
    progress = FitProgress(stream, interval=3600.0)
    show(progress, [(0, 10, 0, 4)] + [(done, 10, 0, 4) for done in range(1, 11)])
    # The first and the last line of the phase; nothing in between within the hour.
    assert [line.split(",")[0] for line in stream.getvalue().splitlines()] == [
        "Warmup: 0/10 sweeps (0%)",
        "Warmup: 10/10 sweeps (100%)",
        "Sampling: 0/4 samples (0%)",
    ]


def test_terminal_bars_show_elapsed_time_and_estimate():
    stream = Terminal()
    progress = FitProgress(stream)
    show(progress, CALLS[:2])
    time.sleep(0.05)
    show(progress, CALLS[2:])
    progress.close(completed=True)
    text = stream.getvalue()
    assert "\r" in text
    final = [piece for piece in text.split("\r") if piece.strip()]
    assert any("Warmup" in piece and "10/10" in piece for piece in final)
    last = final[-1]
    assert "Sampling" in last and "4/4" in last and "100%" in last
    assert "00:00<00:00" in last  # elapsed < remaining


def test_interrupted_bars_stay_where_they_were():
    stream = Terminal()
    progress = FitProgress(stream)
    show(progress, CALLS[:2])
    progress.close(completed=False)
    text = stream.getvalue()
    assert "5/10" in text and "10/10" not in text and "Sampling" not in text

    plain = io.StringIO()
    progress = FitProgress(plain, interval=0.0)
    show(progress, CALLS[:2])
    progress.close(completed=False)
    assert plain.getvalue().splitlines()[-2:] == [
        plain.getvalue().splitlines()[-2],
        "fit interrupted",
    ]
    assert "10/10" not in plain.getvalue()


def test_bars_close_with_their_phase_and_say_when_interrupted():
    stream = Terminal()
    progress = FitProgress(stream)
    # Warm-up completes; sampling stands at 3 of 4 when Ctrl-C comes, a count
    # the bar had not drawn yet.
    show(progress, CALLS[:3])
    warmup_done = stream.getvalue()
    progress(10, 10, 3, 4)
    progress.close(completed=False)
    assert "Warmup" in warmup_done and "10/10" in warmup_done  # closed before sampling ended
    last = [piece for piece in stream.getvalue().split("\r") if piece.strip()][-1]
    assert "Sampling (interrupted)" in last and "3/4" in last


def test_notebooks_without_widgets_get_plain_lines(monkeypatch):
    kernel = type("ZMQInteractiveShell", (), {})()
    monkeypatch.setitem(sys.modules, "IPython", types.SimpleNamespace(get_ipython=lambda: kernel))
    monkeypatch.setattr(_progress, "_has_widgets", lambda: False)
    stream = io.StringIO()
    progress = FitProgress(stream, interval=0.0)
    show(progress)
    progress.close(completed=True)
    assert "\r" not in stream.getvalue() and "\x1b" not in stream.getvalue()
    assert stream.getvalue().splitlines()[-1].startswith("Sampling: 4/4 samples (100%)")


def test_notebook_kernels_are_recognised(monkeypatch):
    assert not _progress._in_notebook()
    kernel = type("ZMQInteractiveShell", (), {})()
    monkeypatch.setitem(sys.modules, "IPython", types.SimpleNamespace(get_ipython=lambda: kernel))
    assert _progress._in_notebook()


def test_native_progress_callable():
    calls = []
    _tarvo.fit_backend(
        6, EDGES, sweeps=1, burn_sweeps=3, samples_per_chain=2, progress=lambda *c: calls.append(c)
    )
    assert calls[-1] == (6, 6, 4, 4)
    with pytest.raises(TypeError, match="progress must be None or a callable"):
        _tarvo.fit_backend(6, EDGES, progress=3)

    def failing(*counters):
        raise LookupError("from the callable")

    with pytest.raises(LookupError, match="from the callable"):
        _tarvo.fit_backend(6, EDGES, sweeps=100000, progress=failing)


FIT = textwrap.dedent(
    """
    import random, sys, tarvo
    if sys.argv[1] == "small":
        tarvo.fit({edges!r}, sweeps=1, burn_sweeps=3, samples_per_chain=4, show_progress=True)
    else:
        rng = random.Random(0)
        big = [(u, rng.randrange(3000), 1) for u in range(3000) for _ in range(3)]
        print("started", flush=True)
        try:
            tarvo.fit(
                big, model="tarvo", weight_model="counts", sweeps=100000, burn_sweeps=0,
                samples_per_chain=20, show_progress=True,
            )
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    """
).format(edges=EDGES)


def test_a_fit_logs_plain_lines_when_stderr_is_a_file():
    done = subprocess.run(
        [sys.executable, "-c", FIT, "small"], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    assert "\r" not in done.stderr
    assert "Warmup: 6/6 sweeps (100%)" in done.stderr
    assert "Sampling: 8/8 samples (100%)" in done.stderr


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
def test_ctrl_c_leaves_the_progress_where_it_was():
    child = subprocess.Popen(
        [sys.executable, "-c", FIT, "big"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(1.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert out == "interrupted\n", err
    assert "Sampling: 0/40 samples (0%)" in err
    assert "40/40" not in err
    assert err.rstrip().endswith("fit interrupted")


def test_rounds_raise_the_total_and_show_how_close_the_chains_are():
    """A fit sampling until converged: the sampling total grows with each
    round, and each round's end says where the diagnostics stand."""
    rounds = types.SimpleNamespace(
        rounds=[types.SimpleNamespace(ess=212.4, rhat=1.0312)],
        deadline=float("inf"),
        converged=False,
        out_of_time=False,
        apart=False,
    )
    plain = io.StringIO()
    progress = FitProgress(plain, interval=0.0, rounds=True)
    show(progress, [(10, 10, 4, 4)])
    progress.round_done(rounds, now=0.0)
    show(progress, [(10, 10, 6, 8), (10, 10, 8, 8)])
    progress.close(completed=True)
    lines = plain.getvalue().splitlines()
    assert "Round 1: ESS 212/400, R-hat 1.031 (not yet converged)" in lines
    assert lines[-1].startswith("Sampling: 8/8 samples (100%)")

    terminal = Terminal()
    progress = FitProgress(terminal, rounds=True)
    show(progress, [(10, 10, 4, 4)])
    rounds.deadline = 100.0
    progress.round_done(rounds, now=40.0)
    show(progress, [(10, 10, 6, 8)])
    drawn = terminal.getvalue()
    assert "ESS 212/400, R-hat 1.031, 60 s left" in drawn
    assert "/8 " in drawn  # the bar stayed open for the next round
