"""fit_backend: arguments and their errors, seeding, chains, progress output, threads."""

import json
import random
import re
import subprocess
import sys
import textwrap
import threading
import time

import pandas.testing
import pytest

import _tarvo

MODELS = (
    "tarvo, general_canonical, general_unified, simple_tarvo, general_tarvo, hybrid_tarvo, "
    "planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
    "microcanonical_SBM, microcanonical_DCSBM"
)
IDS = ["sample_id", "chain_id"]
# Short schedule for tests that only need some samples.
QUICK = dict(sweeps=3, burn_sweeps=3)


def planted(num_nodes, num_groups, degree, seed):
    """Unit-weight simple graph: node u in group u % num_groups, 90% of edge draws inside."""
    rng = random.Random(seed)
    members = [list(range(r, num_nodes, num_groups)) for r in range(num_groups)]
    edges = set()
    while len(edges) < num_nodes * degree // 2:
        u = rng.randrange(num_nodes)
        if rng.random() < 0.9:
            v = rng.choice(members[u % num_groups])
        else:
            v = rng.randrange(num_nodes)
        if u != v:
            edges.add((min(u, v), max(u, v)))
    return [(u, v, 1.0) for u, v in sorted(edges)]


N = 12
EDGES = planted(N, 3, 4, seed=1)


def fit_df(edges=EDGES, **kwargs):
    return _tarvo.fit_backend(N, edges, **kwargs).samples_df()


def wrapped(seed):
    """A seed brought into the 32-bit range with two's-complement wrap-around."""
    return (seed + 2**31) % 2**32 - 2**31


# ---------------------------------------------------------------- defaults and models


def test_defaults_give_one_sample_from_each_of_two_chains():
    result = _tarvo.fit_backend(N, EDGES)
    explicit = _tarvo.fit_backend(
        N,
        EDGES,
        model="tarvo",
        degree_correction=True,
        sweeps=100,
        burn_sweeps=100,
        num_chains=2,
        samples_per_chain=1,
        thinning=1,
        seed=0,
        show_progress=False,
        initial_partition=[],
        num_groups_fixed=False,
        store_posterior_predictive_data=False,
    )
    samples = result.samples_df()
    assert samples["chain_id"].tolist() == [0, 1]
    pandas.testing.assert_frame_equal(samples, explicit.samples_df(), check_exact=True)
    # Posterior-predictive data is not kept by default.
    with pytest.raises(RuntimeError, match="store_posterior_predictive_data"):
        result.log_posterior_predictive([(0, 1, 1.0)])


@pytest.mark.parametrize(
    ("model", "degree_correction", "settings"),
    [
        (b"planted_partition", True, (0.0, 0.0, 0.5)),
        (bytearray(b"Planted_Partition"), False, (0.0, 0.0, 0.0)),
        ("Simple_TARVO", True, (0.5, 0.5, 0.5)),
        ("hybrid_tarvo", False, (0.5, 0.0, 0.0)),
        ("traditional_SBM", True, (0.5, 0.5, 0.5)),
        ("MICROCANONICAL_DCSBM", False, (0.5, 0.5, 0.0)),
    ],
    ids=["bytes", "bytearray", "mixed-case", "hybrid-no-dc", "traditional", "upper-case"],
)
def test_model_names_ignore_case_and_select_fixed_settings(model, degree_correction, settings):
    samples = fit_df(model=model, degree_correction=degree_correction, **QUICK)
    lower = model.decode().lower() if isinstance(model, (bytes, bytearray)) else model.lower()
    same = fit_df(model=lower, degree_correction=degree_correction, **QUICK)
    pandas.testing.assert_frame_equal(samples, same, check_exact=True)
    fixed = samples[["variation_in", "variation_out", "degree_correction"]]
    assert set(map(tuple, fixed.itertuples(index=False))) == {settings}


@pytest.mark.parametrize("model", ["Foo", "tarvo ", ""])
def test_unknown_model_is_quoted_as_passed(model):
    with pytest.raises(ValueError) as caught:
        _tarvo.fit_backend(N, EDGES, model=model)
    assert str(caught.value) == f"unknown model '{model}'. Accepted: {MODELS}"


# ---------------------------------------------------------------- arguments and input errors


def test_edge_may_be_a_list():
    as_lists = [list(edge) for edge in EDGES]
    pandas.testing.assert_frame_equal(fit_df(as_lists, **QUICK), fit_df(**QUICK), check_exact=True)


@pytest.mark.parametrize(
    "edge",
    [(0, 1), (0, 1, 1.0, 1.0), (0.5, 1, 1.0), "abc"],
    ids=["pair", "four", "float-node", "str"],
)
def test_edge_that_is_not_a_triple_is_a_type_error(edge):
    with pytest.raises(TypeError):
        _tarvo.fit_backend(N, [(0, 1, 1.0), edge])


@pytest.mark.parametrize("schedule", [{}, dict(sweeps=0)], ids=["valid", "bad-schedule"])
def test_negative_num_nodes_is_checked_first(schedule):
    with pytest.raises(ValueError, match="^num_nodes must be non-negative$"):
        _tarvo.fit_backend(-1, [], **schedule)


@pytest.mark.parametrize(
    "schedule",
    [
        dict(sweeps=0),
        dict(sweeps=-5),
        dict(burn_sweeps=-1),
        dict(num_chains=0),
        dict(samples_per_chain=0),
        dict(thinning=0),
        # The progress totals (per-chain count times chains) must fit an int.
        dict(burn_sweeps=2**30, num_chains=2),
        dict(samples_per_chain=2**30, num_chains=4),
    ],
    ids=lambda schedule: ",".join(f"{key}={value}" for key, value in schedule.items()),
)
def test_invalid_schedule(schedule):
    # Also an unknown model: the schedule is checked before the model, and a
    # missed check cannot start a long run.
    # The message names the first offending setting.
    name = next(iter(schedule))
    with pytest.raises(ValueError, match=f"^invalid MCMC schedule parameters: {name} "):
        _tarvo.fit_backend(N, EDGES, model="no such model", **schedule)


@pytest.mark.parametrize("option", ["merge_split_size_limit", "sequential_split_size"])
@pytest.mark.parametrize(
    "start",
    [
        lambda option: _tarvo.fit_backend(N, EDGES, merge_split=True, **{option: -1}),
        lambda option: _tarvo.MCMC(
            [{1: 1.0}, {0: 1.0}], [0, 0], 1, merge_split=True, **{option: -1}
        ),
    ],
    ids=["fit_backend", "MCMC"],
)
def test_negative_merge_split_group_sizes_are_rejected(start, option):
    with pytest.raises(ValueError, match=rf"{option} must be at least 0 .* got -1$"):
        start(option)


def test_zero_burn_sweeps_is_accepted():
    assert len(fit_df(sweeps=2, burn_sweeps=0)) == 2


def test_no_nodes_is_rejected():
    with pytest.raises(ValueError, match="^num_nodes must be positive$"):
        _tarvo.fit_backend(0, [])


@pytest.mark.parametrize("edge", [(0, N, 1.0), (-1, 0, 1.0), (N, 0, 1.0), (0, -1, 1.0)])
def test_out_of_range_edge(edge):
    with pytest.raises(ValueError, match="^edge contains out-of-range node index$"):
        _tarvo.fit_backend(N, [(0, 1, 1.0), edge])


@pytest.mark.parametrize(
    ("weight", "message"),
    [
        (1.5, "edge 1 (0, 2, 1.5) has a weight that is not a non-negative whole number"),
        (-1.0, "edge 1 (0, 2, -1) has a weight that is not a non-negative whole number"),
        (2.0**30, "brings the total edge weight beyond the 32-bit counts"),
    ],
    ids=["fraction", "negative", "too-heavy"],
)
def test_weight_that_cannot_be_counted_names_the_edge(weight, message):
    with pytest.raises(ValueError, match=re.escape(message)) as caught:
        _tarvo.fit_backend(N, [(0, 1, 1.0), (0, 2, weight)])
    assert str(caught.value).startswith("edge 1 (0, 2, ")


@pytest.mark.parametrize("weight", [float("nan"), float("inf"), float("-inf")])
def test_non_finite_weight_counts_as_one(weight):
    changed = [(u, v, weight if index == 0 else w) for index, (u, v, w) in enumerate(EDGES)]
    pandas.testing.assert_frame_equal(fit_df(changed, **QUICK), fit_df(**QUICK), check_exact=True)


@pytest.mark.parametrize("length", [3, N + 1])
def test_initial_partition_of_wrong_length(length):
    with pytest.raises(ValueError, match=rf"\b{length}\b.*\b{N}\b"):
        _tarvo.fit_backend(N, EDGES, initial_partition=[0] * length)


def test_initial_partition_with_fixed_number_of_groups():
    start = [node % 3 for node in range(N)]
    samples = fit_df(initial_partition=start, num_groups_fixed=True, samples_per_chain=3, **QUICK)
    assert samples["num_groups"].tolist() == [3] * 6
    assert set(samples.filter(like="node_").to_numpy().ravel()) <= {0, 1, 2}


# ---------------------------------------------------------------- seeds and chains


def test_identical_seeds_give_identical_fits():
    settings = dict(seed=7, samples_per_chain=2, **QUICK)
    first = fit_df(**settings)
    pandas.testing.assert_frame_equal(first, fit_df(**settings), check_exact=True)
    assert not first.equals(fit_df(**{**settings, "seed": 8}))


@pytest.mark.parametrize(("seed", "chain"), [(5, 1), (5, 2), (-3, 2), (2**31 - 1, 1)], ids=str)
def test_chain_c_of_seed_s_repeats_chain_0_of_seed_s_plus_c(seed, chain):
    per_chain = 2
    chains = chain + 1
    together = fit_df(seed=seed, num_chains=chains, samples_per_chain=per_chain, **QUICK)
    assert together["sample_id"].tolist() == list(range(chains * per_chain))
    assert together["chain_id"].tolist() == [c for c in range(chains) for _ in range(per_chain)]

    alone = fit_df(seed=wrapped(seed + chain), num_chains=1, samples_per_chain=per_chain, **QUICK)
    rows = together.iloc[chain * per_chain : (chain + 1) * per_chain].reset_index(drop=True)
    pandas.testing.assert_frame_equal(
        rows.drop(columns=IDS), alone.drop(columns=IDS), check_exact=True
    )


def test_other_python_threads_run_during_a_fit():
    edges = planted(300, 4, 8, seed=2)
    stamps = []
    stop = threading.Event()

    def count():
        ticks = 0
        while not stop.is_set():
            ticks += 1
            if ticks % 1000 == 0:
                stamps.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    try:
        start = time.perf_counter()
        _tarvo.fit_backend(300, edges, sweeps=10, burn_sweeps=10, num_chains=1)
        end = time.perf_counter()
    finally:
        stop.set()
        counter.join()
    # Were the interpreter lock held for the whole native run, the counter
    # could only tick at the very start and end of it.
    quarter = (end - start) / 4
    assert sum(start + quarter < stamp < end - quarter for stamp in stamps) >= 10


# ---------------------------------------------------------------- progress on standard error

PROGRESS_CHILD = textwrap.dedent(
    """
    import json, sys
    import _tarvo
    num_nodes, edges, settings = json.loads(sys.argv[1])
    _tarvo.fit_backend(num_nodes, [tuple(e) for e in edges], show_progress=True, **settings)
    """
)
LINE = re.compile(r"(Warmup:|Sampling:) *(\d+) / *(\d+) \[ *(\d+)%\]")


def progress_output(num_nodes, edges, **settings):
    """The standard error of a child process that runs one fit with progress shown."""
    child = subprocess.run(
        [sys.executable, "-c", PROGRESS_CHILD, json.dumps([num_nodes, edges, settings])],
        capture_output=True,
        timeout=120,
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout == b""
    return child.stderr.decode("ascii")


def phases(output):
    """Splits progress output into its phases, each a (label, total, counts) triple.

    Every line starts with a carriage return and every phase ends with a
    newline; every line must be drawn exactly as the layout prescribes.
    """
    assert output.endswith("\n")
    result = []
    for phase in output[:-1].split("\n"):
        assert phase.startswith("\r")
        lines = phase[1:].split("\r")
        label, total = LINE.fullmatch(lines[0]).group(1, 3)
        counts = []
        for line in lines:
            count = int(LINE.fullmatch(line).group(2))
            percent = int(count * 100.0 / int(total))
            assert line == f"{label:<11}{count:>6} / {total:>6} [{percent:>3}%]"
            counts.append(count)
        result.append((label, int(total), counts))
    return result


def test_progress_lines_for_warmup_and_sampling():
    output = progress_output(N, EDGES, sweeps=2, burn_sweeps=20, num_chains=2, samples_per_chain=2)
    assert output.startswith("\rWarmup:         0 /     40 [  0%]")
    assert "\rWarmup:        40 /     40 [100%]\n\rSampling:       0 /      4 [  0%]" in output
    assert output.endswith("\rSampling:       4 /      4 [100%]\n")
    assert [(label, total) for label, total, _ in phases(output)] == [
        ("Warmup:", 40),
        ("Sampling:", 4),
    ]
    for _, total, counts in phases(output):
        assert counts[0] == 0 and counts[-1] == total
        assert counts == sorted(counts)


def test_progress_without_burn_in_has_no_warmup_line():
    # Several tenths of a second per sample, so the 100 ms poll sees 1 and 2 of 3.
    edges = planted(200, 4, 8, seed=3)
    output = progress_output(
        200, edges, sweeps=400, burn_sweeps=0, num_chains=1, samples_per_chain=3
    )
    assert "Warmup:" not in output
    assert output.startswith("\rSampling:       0 /      3 [  0%]")
    assert output.endswith("\rSampling:       3 /      3 [100%]\n")
    [(label, total, _)] = phases(output)
    assert (label, total) == ("Sampling:", 3)
    assert "\rSampling:       1 /      3 [ 33%]" in output
    assert "\rSampling:       2 /      3 [ 66%]" in output


def test_no_progress_output_unless_asked(capfd):
    _tarvo.fit_backend(N, EDGES, **QUICK)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    ("model", "shown"),
    [(b"tarvo\xff", "tarvo\\xff"), (b"\xc3(", "\\xc3("), ("café", "café")],
    ids=["trailing byte", "broken sequence", "UTF-8"],
)
def test_unknown_model_name_in_any_bytes_gives_a_readable_message(model, shown):
    with pytest.raises(ValueError, match=f"^unknown model '{re.escape(shown)}'. Accepted: tarvo"):
        _tarvo.fit_backend(N, EDGES, model=model)
