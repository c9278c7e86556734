"""Ctrl-C during a fit: KeyboardInterrupt within about a second, chain threads
joined, and the interpreter (and later fits) carry on. Signals go to child
processes only."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pandas.testing
import pytest

import tarvo

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")

# Generous for loaded CI machines; an interrupted fit stops within about a second.
PROMPT = 5.0

SMALL = [(0, 1, 2), (1, 2, 1), (2, 0, 3), (3, 4, 1), (4, 5, 2), (5, 3, 1), (2, 3, 1)]
SCHEDULE = {"sweeps": 2, "burn_sweeps": 5, "samples_per_chain": 4, "num_chains": 3, "seed": 11}

CHILD = textwrap.dedent(
    """
    import os, random, time, traceback
    import tarvo

    def threads():
        task = "/proc/self/task"
        return len(os.listdir(task)) if os.path.isdir(task) else -1

    small = {small!r}
    schedule = {schedule!r}
    before = tarvo.fit(small, **schedule).samples
    rng = random.Random(0)
    big = [(u, rng.randrange(3000), 1) for u in range(3000) for _ in range(3)]
    baseline = threads()
    print("started", flush=True)
    try:
        tarvo.fit(big, sweeps=100000, burn_sweeps=10, {options})
    except KeyboardInterrupt as error:
        # The last frame outside the handler that raised it.
        frames = traceback.extract_tb(error.__traceback__)
        where = [f.line for f in frames if not f.filename.endswith("_stopping.py")][-1]
        print("interrupted in", where, flush=True)
        print("kept a partial result:", error.partial_result.partial, flush=True)
    # A joined thread can take a moment to leave the process's task list.
    deadline = time.monotonic() + 2.0
    while threads() != baseline and time.monotonic() < deadline:
        time.sleep(0.01)
    print("threads", baseline, threads(), flush=True)
    after = tarvo.fit(small, **schedule).samples
    print("recovered, same fit:", after.equals(before), flush=True)
    """
)


def start(args, **options):
    """A child process, killed after a minute should it hang (so reads end)."""
    child = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)
    watchdog = threading.Timer(60, child.kill)
    watchdog.daemon = True
    watchdog.start()
    return child, watchdog


@pytest.mark.parametrize(
    "options, raised_in",
    [
        # The chains of one model: the native fit itself stops.
        ("model='tarvo', weight_model='counts'", "fit_backend"),
        # The default first searches every model in threads: whichever part
        # the interrupt meets stops, and every thread ends.
        ("", ""),
    ],
    ids=["one model", "model chosen"],
)
def test_ctrl_c_stops_a_fit_and_the_interpreter_carries_on(options, raised_in):
    code = CHILD.format(small=SMALL, schedule=SCHEDULE, options=options)
    child, watchdog = start([sys.executable, "-c", code], text=True)
    try:
        assert child.stdout.readline() == "started\n", child.stderr.read()
        time.sleep(1.0)  # well into the native fit
        child.send_signal(signal.SIGINT)
        signalled = time.monotonic()
        line = child.stdout.readline()
        elapsed = time.monotonic() - signalled
        # Read on through the same buffered file: communicate() would skip what
        # readline() has already buffered.
        out = child.stdout.read()
        err = child.stderr.read()
        child.wait()
        child.stdout.close()
        child.stderr.close()
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.communicate()
    # Raised by the native fit call itself, not before or after it.
    assert line.startswith("interrupted in") and raised_in in line, line + err
    assert elapsed < PROMPT
    kept, threads, recovered = out.splitlines()
    assert kept == "kept a partial result: True"
    _, baseline, now = threads.split()
    assert baseline == now  # every chain thread has ended
    assert recovered == "recovered, same fit: True"
    assert child.returncode == 0, err


def interrupt_command_line(folder, nodes, options, progress, delay=0.0, signals=(signal.SIGINT,)):
    """Runs `tarvo fit` on a ring-like graph of `nodes` nodes in `folder`, sends
    `signals` (Ctrl-C), 0.2 s apart, from `delay` seconds after the progress
    line shows `progress`, and returns the child, its standard error and the
    seconds it took to end after the first."""
    lines = [f"{u},{(u * 7919 + k) % nodes},1" for u in range(nodes) for k in (1, 2, 3)]
    (folder / "big.csv").write_text("source,target\n" + "\n".join(lines) + "\n")
    child, watchdog = start(
        [sys.executable, "-m", "tarvo", "fit", "big.csv", *options, "--out", "out"], cwd=folder
    )
    try:
        shown = b""
        while progress not in shown:
            chunk = os.read(child.stderr.fileno(), 4096)
            assert chunk, shown.decode()
            shown += chunk
        time.sleep(delay)
        signalled = time.monotonic()
        for k, number in enumerate(signals):
            time.sleep(0.2 if k else 0.0)
            if child.poll() is None:
                child.send_signal(number)
        _, err = child.communicate()
        elapsed = time.monotonic() - signalled
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.communicate()
    return child, err.decode(), elapsed


def test_ctrl_c_stops_the_command_line(tmp_path):
    # Stopped during the burn-in: no samples, so nothing is written.
    child, err, elapsed = interrupt_command_line(tmp_path, 3000, ["--sweeps", "100000"], b"Warmup")
    assert elapsed < PROMPT
    assert child.returncode == 130, err
    assert err.rstrip().endswith("tarvo: interrupted")
    assert "Traceback" not in err
    assert not (tmp_path / "out").exists()


def test_fits_are_reproducible_from_any_thread():
    main = tarvo.fit(SMALL, **SCHEDULE)
    found = {}
    worker = threading.Thread(target=lambda: found.update(result=tarvo.fit(SMALL, **SCHEDULE)))
    worker.start()
    worker.join()
    pandas.testing.assert_frame_equal(found["result"].samples, main.samples)
    pandas.testing.assert_frame_equal(found["result"].partitions, main.partitions)


PARTIAL_CHILD = textwrap.dedent(
    """
    import random
    import _tarvo, tarvo

    rng = random.Random(0)
    big = [(u, rng.randrange(2000), 1) for u in range(2000) for _ in range(3)]
    # A random start and a named model: sampling begins at once, without a
    # search first.
    schedule = dict(
        sweeps=1, burn_sweeps=1, samples_per_chain=10**6, seed=4, init="random",
        model="tarvo", weight_model="counts",
    )
    print("started", flush=True)
    try:
        tarvo.fit(big, **schedule)
    except KeyboardInterrupt as error:
        kept = error.partial_result
    samples = kept.samples
    per_chain = samples.groupby("chain_id").size()
    print(type(kept).__name__, kept.partial, len(per_chain), per_chain.min() > 0, flush=True)
    print("chains in blocks:", samples["chain_id"].is_monotonic_increasing, flush=True)
    print("starts:", kept.native.start_chain_ids.tolist(), flush=True)
    # Chain 1's samples are the first ones chain 0 of seed + 1 records.
    alone = {**schedule, "samples_per_chain": int(per_chain[1]), "num_chains": 1, "seed": 5}
    alone = tarvo.fit(big, **alone).samples
    ours = samples[samples.chain_id == 1].drop(columns=["sample_id", "chain_id"])
    theirs = alone.drop(columns=["sample_id", "chain_id"])
    print("same as the chain alone:", ours.reset_index(drop=True).equals(theirs), flush=True)
    """
)


# SIGTERM, which kills a process by default, stops a fit as Ctrl-C does.
@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM], ids=["Ctrl-C", "SIGTERM"])
def test_ctrl_c_keeps_the_samples_collected_so_far(number):
    child, watchdog = start([sys.executable, "-c", PARTIAL_CHILD], text=True)
    try:
        assert child.stdout.readline() == "started\n", child.stderr.read()
        time.sleep(1.5)  # well into sampling
        child.send_signal(number)
        out, err = child.communicate()
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert out.splitlines() == [
        "FitResult True 2 True",
        "chains in blocks: True",
        "starts: [0, 1]",
        "same as the chain alone: True",
    ], err


def test_ctrl_c_on_the_command_line_writes_the_samples_marked_partial(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "partitions.csv").write_text("node,mdl_group\n")  # an earlier run's
    schedule = ["--sweeps", "1", "--burn-sweeps", "1", "--samples-per-chain", "1000000"]
    schedule += ["--init", "random"]  # sampling begins at once, without a search first
    # Stopped while samples are being kept.
    child, err, _ = interrupt_command_line(
        tmp_path, 2000, [*schedule, "--overwrite"], b"Sampling", delay=0.5
    )
    assert child.returncode == 130, err
    assert "marked partial in summary.json" in err
    out = tmp_path / "out"
    report = json.loads((out / "summary.json").read_text())
    assert report["partial"] is True and report["summary"]["num_samples"] > 0
    # Nothing that a finished run writes as its answer, not even an earlier run's.
    assert not {"partitions.csv", "samples.csv", "graph.png"} & {p.name for p in out.iterdir()}
    kept = tarvo.load(out)
    assert kept.partial and kept.summary == report["summary"]


@pytest.mark.parametrize(
    "signals, status",
    [((signal.SIGINT, signal.SIGINT), 130), ((signal.SIGINT,) * 4, 130), ((signal.SIGTERM,), 143)],
    ids=["Ctrl-C twice", "Ctrl-C four times", "SIGTERM"],
)
def test_repeated_ctrl_c_or_sigterm_still_writes_the_samples(tmp_path, signals, status):
    # Sweeps of 6,000 nodes take long enough that the later signals arrive
    # while the chains wind down or the folder is written.
    schedule = ["--sweeps", "3", "--burn-sweeps", "0", "--samples-per-chain", "1000000"]
    schedule += ["--init", "random", "--model", "tarvo", "--weight-model", "counts"]
    child, err, _ = interrupt_command_line(
        tmp_path, 6000, schedule, b"Sampling", delay=1.0, signals=signals
    )
    assert child.returncode == status, err
    assert "marked partial in summary.json" in err, err
    assert "Traceback" not in err
    kept = tarvo.load(tmp_path / "out")
    assert kept.partial and kept.summary["num_samples"] > 0
    # No staging folder is left beside the results.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.csv", "out"]


TWICE_CHILD = textwrap.dedent(
    """
    import os, random, signal, threading, time
    import _tarvo, tarvo

    native = _tarvo.fit_backend

    def fit_backend(*args, **kwargs):
        try:
            return native(*args, **kwargs)
        except KeyboardInterrupt:
            # A second Ctrl-C while the samples are handed over.
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(0.2)
            raise

    _tarvo.fit_backend = fit_backend
    rng = random.Random(0)
    big = [(u, rng.randrange(2000), 1) for u in range(2000) for _ in range(3)]
    threading.Timer(1.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    try:
        tarvo.fit(big, sweeps=1, burn_sweeps=0, samples_per_chain=10**6, init="random",
                  model="tarvo", weight_model="counts")
    except KeyboardInterrupt as error:
        print("kept", error.partial_result.summary["num_samples"] > 0, flush=True)
    # Ctrl-C works as usual once the fit has ended.
    try:
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(1)
    except KeyboardInterrupt:
        print("later Ctrl-C raises", flush=True)
    """
)


def test_ctrl_c_twice_during_a_fit_keeps_the_partial_result():
    child = subprocess.run(
        [sys.executable, "-c", TWICE_CHILD], capture_output=True, text=True, timeout=60
    )
    assert child.stdout.splitlines() == ["kept True", "later Ctrl-C raises"], child.stderr
    assert "still stopping" in child.stderr


# The signal arrives once the last sample is drawn: while the fit builds its
# result, checks convergence, writes its tables and pictures or saves.
AFTER_SAMPLING_CHILD = textwrap.dedent(
    """
    import os, signal, sys, time
    import tarvo, tarvo._fit, tarvo.cli

    def signalled(function):
        def wrapper(*args, **kwargs):
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(2)  # the handler raises KeyboardInterrupt here
            return function(*args, **kwargs)
        return wrapper

    small = {small!r}
    schedule = {schedule!r}
    where = sys.argv[1]
    if where == "convergence check":
        tarvo._fit.warn_unless_converged = signalled(tarvo._fit.warn_unless_converged)
        try:
            tarvo.fit(small, **schedule)
        except KeyboardInterrupt as error:
            kept = error.partial_result
            print("kept", kept.partial, kept.summary["num_samples"], flush=True)
    elif where == "save":
        result = tarvo.fit(small, **schedule)
        tarvo._saved_result.write_result_files = signalled(tarvo._saved_result.write_result_files)
        try:
            result.save("saved")
        except OSError:
            print("caught as OSError", flush=True)
        except KeyboardInterrupt as error:
            print("raised KeyboardInterrupt", type(error.__cause__).__name__, flush=True)
        print("left", sorted(os.listdir(".")), flush=True)
    else:
        with open("small.csv", "w") as edges:
            edges.write("source,target,weight\\n")
            edges.writelines(f"{{u}},{{v}},{{w}}\\n" for u, v, w in small)
        tarvo.cli.write_results = signalled(tarvo.cli.write_results)
        flags = ["--sweeps", "2", "--burn-sweeps", "5", "--samples-per-chain", "4", "--no-plots"]
        status = tarvo.cli.main(["fit", "small.csv", *flags, "--out", "out"])
        print("status", status, sorted(os.listdir(".")), flush=True)
    """
)


@pytest.mark.parametrize(
    ("where", "expected"),
    [
        ("convergence check", ["kept False 12"]),
        ("save", ["raised KeyboardInterrupt IncompleteOutput", "left []"]),
        ("command line", ["status 130 ['out.incomplete', 'small.csv']"]),
    ],
    ids=["convergence check", "save", "command line"],
)
def test_ctrl_c_after_sampling_keeps_the_finished_fit(tmp_path, where, expected):
    code = AFTER_SAMPLING_CHILD.format(small=SMALL, schedule=SCHEDULE)
    child = subprocess.run(
        [sys.executable, "-c", code, where],
        capture_output=True,
        text=True,
        timeout=60,
        cwd=tmp_path,
    )
    assert child.stdout.splitlines() == expected, child.stderr
    assert "Traceback" not in child.stderr
    if where == "command line":
        # Beside what was written before the signal, the whole fit.
        assert "result.json" in child.stderr and "out was left as it was" in child.stderr
        kept = tarvo.load(tmp_path / "out.incomplete")
        assert not kept.partial and kept.summary["num_samples"] == 8


QUERY_CHILD = textwrap.dedent(
    """
    import traceback
    import numpy as np
    import _tarvo, tarvo

    # Many samples of two random groups over many nodes: every long query of
    # the result takes far longer than the test waits.
    num_nodes, num_samples = 20000, 600
    partitions = np.random.default_rng(0).integers(0, 2, (num_samples, num_nodes), np.int32)
    columns = {{
        name: np.zeros(num_samples, np.int32 if kind == "int" else np.float64)
        for name, kind, _ in _tarvo.SAMPLE_COLUMNS
    }}
    columns["num_groups"][:] = 2
    native = _tarvo.FitResult.from_state(dict(
        format_version=1, num_nodes=num_nodes, training_degrees=np.zeros(0), columns=columns,
        partitions=partitions, block_groups=np.zeros(num_samples, np.int32),
        node_counts=np.zeros(0, np.int32), edge_counts=np.zeros(0, np.int32),
    ))
    result = tarvo.FitResult(native, list(range(num_nodes)), {{}})
    print("started", flush=True)
    try:
        {query}
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """
)


@pytest.mark.parametrize(
    "query",
    [
        "result.node_uncertainty()",
        "result.coincidence_pairs(0.01, max_pairs=10**12)",
        "native.co_membership_entropy()",
        "native.consensus_partition()",
        "native.point_estimate()",
    ],
)
def test_ctrl_c_stops_a_long_query_of_a_result(query):
    child, watchdog = start([sys.executable, "-c", QUERY_CHILD.format(query=query)], text=True)
    try:
        assert child.stdout.readline() == "started\n", child.stderr.read()
        time.sleep(0.5)  # well into the query
        child.send_signal(signal.SIGINT)
        signalled = time.monotonic()
        line = child.stdout.readline()
        elapsed = time.monotonic() - signalled
        _, err = child.communicate()
    finally:
        watchdog.cancel()
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert line == "interrupted\n", err
    assert elapsed < PROMPT
    assert child.returncode == 0, err


@pytest.mark.parametrize("asked", ["auto", "geometric"])
def test_stopped_during_the_model_choice_the_result_names_the_reading_asked_for(monkeypatch, asked):
    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(tarvo._fit, "select_model", interrupted)
    with pytest.raises(KeyboardInterrupt) as stopped:
        tarvo.fit(SMALL, weight_model=asked, **SCHEDULE)
    kept = stopped.value.partial_result
    assert kept.partial and kept.summary["num_samples"] == 0
    assert kept.weight_model == asked
