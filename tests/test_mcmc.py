"""The Python class MCMC: construction, read-only state, sweeps, bad input."""

import math
import random
import subprocess
import sys
import textwrap
import threading
import zlib

import numpy.testing
import pytest

import _tarvo

# Data attributes in the order the class registers them.
ATTRIBUTES = [
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_A_b",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "partition",
    "time_H_k",
    "time_H_M",
    "time_H_A_G_k_M_b",
    "time_single_site_proposals",
    "time_merge_proposals",
    "time_split_proposals",
    "time_parameter_proposals",
    "merge_split",
    "time_merge_split_proposals",
    "merge_split_merges_proposed",
    "merge_split_merges_accepted",
    "merge_split_splits_proposed",
    "merge_split_splits_accepted",
    "merge_split_weight",
    "merge_split_size_limit",
    "split_thinning",
    "sequential_split_size",
    "anchor_two_step_share",
    "sparse_block_sums",
    "guided_moves",
    "guided_share",
    "time_guided_node_moves",
    "guided_moves_proposed",
    "guided_moves_accepted",
    "move_statistics",
    "parameter_steps",
    "H_W_b",
    "weight_model",
]
TIMERS = [name for name in ATTRIBUTES if name.startswith("time_")]
# Everything but the timers and the table that holds the seconds of every move
# kind: what a seeded chain must reproduce exactly.
STATE = [name for name in ATTRIBUTES if name not in [*TIMERS, "move_statistics"]]

PATH_NEIGHBORS = [{1: 1.0}, {0: 1.0, 2: 1.0}, {1: 1.0, 3: 1.0}, {2: 1.0}]
PATH_PARTITION = [0, 0, 1, 1]


@pytest.fixture
def path_graph():
    """Path 0-1-2-3 with unit weights: a fresh copy of its neighbour maps."""
    return [dict(entries) for entries in PATH_NEIGHBORS]


def with_edge(neighbors, i, j, weight):
    """A copy of `neighbors` with the edge i-j stored as `weight` at both ends."""
    copy = [dict(entries) for entries in neighbors]
    copy[i][j] = weight
    copy[j][i] = weight
    return copy


def random_neighbors(seed, num_nodes=24, edge_probability=0.2, max_weight=3):
    """Symmetric maps with whole weights in [1, max_weight]; self-loop weight w is stored as 2w.

    Nodes are linked with probability `edge_probability`; a quarter of them get a self-loop.
    """
    rng = random.Random(seed)
    neighbors = [{} for _ in range(num_nodes)]
    for i in range(num_nodes):
        if rng.random() < 0.25:
            neighbors[i][i] = 2.0 * rng.randint(1, max_weight)
        for j in range(i + 1, num_nodes):
            if rng.random() < edge_probability:
                weight = float(rng.randint(1, max_weight))
                neighbors[i][j] = weight
                neighbors[j][i] = weight
    return neighbors


def starting_partition(kind, num_nodes, seed):
    if kind == "one_group":
        return [0] * num_nodes
    if kind == "singletons":
        return list(range(num_nodes))
    labels = [node % 4 for node in range(num_nodes)]  # four groups, every label used
    random.Random(seed).shuffle(labels)
    return labels


def snapshot(chain, names=ATTRIBUTES):
    return {name: getattr(chain, name) for name in names}


def sweep_history(chain, sweeps=4, beta=1.0, pause=lambda: None):
    """Sweeps `chain` and returns its state after every sweep; beta=None sweeps at the default.

    `pause` runs before the first sweep and after every sweep.
    """
    history = []
    pause()
    for _ in range(sweeps):
        if beta is None:
            chain.MCMC_sweep()
        else:
            chain.MCMC_sweep(beta)
        history.append(snapshot(chain, STATE))
        pause()
    return history


FIXED_NEIGHBORS = random_neighbors(seed=7)
FIXED_PARTITION = starting_partition("random", len(FIXED_NEIGHBORS), seed=7)


def run_chain(seed, beta=1.0, pause=lambda: None, **options):
    """Builds a chain on one fixed random graph and returns its state after every sweep."""
    options.setdefault("degree_correction", 0.5)
    chain = _tarvo.MCMC(FIXED_NEIGHBORS, FIXED_PARTITION, 4, seed=seed, **options)
    return sweep_history(chain, beta=beta, pause=pause)


# --- Construction and worked values ----------------------------------------


def test_three_required_arguments_use_the_documented_defaults(path_graph):
    chain = _tarvo.MCMC(path_graph, PATH_PARTITION, 2)
    assert (chain.variation_in, chain.variation_out, chain.degree_correction) == (1.0, 1.0, 1.0)
    # Derived densities; assortative keeps a separate between-group density.
    assert (chain.density_in, chain.density_out) == (0.5, 0.25)
    assert math.isnan(chain.H_k)  # degree_correction 1 gives a concentration of 0


def test_defaults_match_every_argument_given_explicitly():
    # Only degree_correction is given: it must be below 1 for a sweep.
    implicit = run_chain(seed=0)
    names = (
        "num_groups_fixed",
        "assortative",
        "variation_in",
        "variation_in_fixed",
        "variation_out",
        "variation_out_fixed",
        "degree_correction",
        "degree_correction_fixed",
        "seed",
        "density_in",
        "density_out",
    )
    values = (False, True, 1.0, False, 1.0, False, 0.5, False, 0, -1.0, -1.0)
    positional = _tarvo.MCMC(FIXED_NEIGHBORS, FIXED_PARTITION, 4, *values)
    keyword = _tarvo.MCMC(
        neighbors=FIXED_NEIGHBORS,
        partition=FIXED_PARTITION,
        num_groups=4,
        **dict(zip(names, values, strict=True)),
    )
    assert sweep_history(positional) == implicit
    assert sweep_history(keyword) == implicit


@pytest.mark.parametrize(
    "override",
    [
        {"seed": 1},
        {"num_groups_fixed": True},
        {"variation_in_fixed": True},
        {"variation_out_fixed": True},
        {"degree_correction_fixed": True},
        {"assortative": False},
    ],
    ids=lambda override: next(iter(override)),
)
def test_each_non_default_setting_changes_the_run(override):
    options = {"seed": 0, **override}
    assert run_chain(**options) != run_chain(seed=0)


def poisson_H_M(density_in, density_out):
    """-log P of the path graph's group edge counts at variations 0 (Poisson).

    One edge inside each group and one between them.
    """
    mean_in = 2 * 2 * density_in * 0.5
    mean_out = 2 * density_out * 2
    return 2 * (mean_in - math.log(mean_in)) + (mean_out - math.log(mean_out))


@pytest.mark.parametrize(
    ("assortative", "density_in", "density_out"),
    [(True, 0.5, 0.25), (False, 0.375, 0.375)],
    ids=["assortative", "not-assortative"],
)
def test_path_graph_worked_values(path_graph, assortative, density_in, density_out):
    chain = _tarvo.MCMC(
        path_graph,
        PATH_PARTITION,
        5,
        assortative=assortative,
        variation_in=0.0,
        variation_out=0.0,
        degree_correction=0.0,
    )
    assert chain.num_groups == 2  # largest label + 1, whatever the argument said
    assert chain.partition == PATH_PARTITION
    assert (chain.density_in, chain.density_out) == (density_in, density_out)
    expected = {
        "H_b": math.log(72),
        "H_k": math.log(64 / 9),
        "H_M": poisson_H_M(density_in, density_out),
        "H_A_G_k_M_b": math.log(9 / 4),
    }
    assert snapshot(chain, expected) == pytest.approx(expected, rel=1e-12)
    assert chain.H_A_G_b == pytest.approx(chain.H_A_G_k_M_b + chain.H_k + chain.H_M, rel=1e-12)
    assert chain.H_A_b == pytest.approx(chain.H_A_G_b + chain.H_b, rel=1e-12)
    if assortative:
        assert chain.H_M == 3.0
    assert all(getattr(chain, timer) == 0.0 for timer in TIMERS)


# --- The Python surface ---------------------------------------------------------


def test_attributes_and_methods_are_registered_in_order():
    public = [name for name in vars(_tarvo.MCMC) if not name.startswith("_")]
    assert public == ATTRIBUTES + [
        "adapt_parameter_steps",
        "adapt_merge_split_rate",
        "tune_split_thinning",
        "tune_guided_moves",
        "MCMC_sweep",
        "check_state_bookkeeping",
    ]


@pytest.mark.parametrize("name", ATTRIBUTES)
def test_attribute_is_read_only(path_graph, name):
    chain = _tarvo.MCMC(path_graph, PATH_PARTITION, 2, degree_correction=0.5)
    before = snapshot(chain)
    with pytest.raises(AttributeError):
        setattr(chain, name, getattr(chain, name))
    assert snapshot(chain) == before


def test_partition_is_a_new_list_and_inputs_are_copied(path_graph):
    partition = list(PATH_PARTITION)
    chain = _tarvo.MCMC(path_graph, partition, 2, degree_correction=0.5)
    partition[0] = 1
    path_graph[0][1] = 5.0
    first = chain.partition
    assert first is not chain.partition
    first[0] = 3
    assert chain.partition == PATH_PARTITION
    chain.check_state_bookkeeping()  # recounts from the chain's own copies


@pytest.mark.parametrize(
    ("neighbors", "num_groups", "error"),
    [
        (PATH_NEIGHBORS, 2, None),
        (PATH_NEIGHBORS, 2.0, TypeError),
        ([{"1": 1.0}, {0: 1.0, 2: 1.0}, {1: 1.0, 3: 1.0}, {2: 1.0}], 2, TypeError),
    ],
    ids=["int-num-groups", "float-num-groups", "string-key"],
)
def test_argument_conversion(neighbors, num_groups, error):
    if error is None:
        assert _tarvo.MCMC(neighbors, PATH_PARTITION, num_groups=num_groups).num_groups == 2
    else:
        with pytest.raises(error):
            _tarvo.MCMC(neighbors, PATH_PARTITION, num_groups=num_groups)


# --- Sweeps -------------------------------------------------------------------------


@pytest.mark.parametrize("beta", [0.0, 1.0, 5.0])
@pytest.mark.parametrize("start", ["one_group", "singletons", "random"])
@pytest.mark.parametrize(
    "options",
    [{}, {"assortative": False}, {"num_groups_fixed": True}, {"merge_split": True}],
    ids=["default", "not-assortative", "groups-fixed", "merge-split"],
)
def test_sweeps_keep_the_bookkeeping_consistent(beta, start, options):
    seed = zlib.crc32(repr((beta, start, options)).encode()) % 10_000
    neighbors = random_neighbors(seed)
    partition = starting_partition(start, len(neighbors), seed)
    chain = _tarvo.MCMC(neighbors, partition, 1, degree_correction=0.5, seed=seed, **options)
    initial_groups = chain.num_groups
    for _ in range(10):
        chain.MCMC_sweep(beta)
        chain.check_state_bookkeeping()  # ends the process on a mismatch
        labels = chain.partition
        assert len(labels) == len(neighbors)
        assert set(labels) == set(range(chain.num_groups))  # contiguous, none empty
        if options.get("num_groups_fixed"):
            assert chain.num_groups == initial_groups
        if not options.get("assortative", True) and chain.num_groups > 1:
            assert chain.density_out == chain.density_in
        assert 0.0 <= chain.variation_in <= 1.0 and 0.0 <= chain.variation_out <= 1.0
        assert 0.0 <= chain.degree_correction <= 1.0
        assert math.isfinite(chain.H_A_b)
        assert chain.H_A_b == pytest.approx(chain.H_A_G_b + chain.H_b, rel=1e-9)


@pytest.mark.parametrize(("beta", "same_as_default"), [(1.0, True), (0.0, False), (5.0, False)])
def test_sweep_default_beta_is_one(beta, same_as_default):
    assert (run_chain(seed=5, beta=beta) == run_chain(seed=5, beta=None)) is same_as_default


# The timer of each optional move kind, by the keyword that enables it.
OPTIONAL_KIND_TIMERS = {
    "merge_split": "time_merge_split_proposals",
    "guided_moves": "time_guided_node_moves",
}


@pytest.mark.parametrize("enabled", [None, "merge_split", "guided_moves"])
def test_timers_grow_except_merge_and_split(enabled):
    options = {} if enabled is None else {enabled: True}
    chain = _tarvo.MCMC(
        random_neighbors(11), [0, 1] * 12, 2, degree_correction=0.5, seed=2, **options
    )
    previous = snapshot(chain, TIMERS)
    assert all(value == 0.0 for value in previous.values())
    for _ in range(5):
        chain.MCMC_sweep(1.0)
        current = snapshot(chain, TIMERS)
        assert all(current[name] >= previous[name] for name in TIMERS)
        previous = current
    assert previous.pop("time_merge_proposals") == 0.0
    assert previous.pop("time_split_proposals") == 0.0
    for keyword, timer in OPTIONAL_KIND_TIMERS.items():
        assert (previous.pop(timer) > 0.0) is (keyword == enabled)
    assert all(value > 0.0 for value in previous.values()), previous


MOVE_KINDS = ["parameter_move", "single_site_move", "merge_split_move", "guided_node_move"]


@pytest.mark.parametrize(
    ("options", "joined"),
    [
        ({}, {"parameter_move", "single_site_move"}),
        ({"merge_split": True}, {"parameter_move", "single_site_move", "merge_split_move"}),
        ({"merge_split": True, "num_groups_fixed": True}, {"parameter_move", "single_site_move"}),
        ({"guided_moves": True}, {"parameter_move", "single_site_move", "guided_node_move"}),
    ],
    ids=["every_chain", "merge_split", "merge_split_fixed_groups", "guided"],
)
def test_move_statistics_count_every_proposal(options, joined):
    neighbors = random_neighbors(11)
    chain = _tarvo.MCMC(neighbors, [0, 1] * 12, 2, degree_correction=0.5, seed=2, **options)
    sweeps = 6
    for _ in range(sweeps):
        chain.MCMC_sweep(1.0)
    table = chain.move_statistics
    assert list(table) == MOVE_KINDS
    assert sum(row["proposed"] for row in table.values()) == sweeps * len(neighbors)
    for name, row in table.items():
        assert set(row) == {"seconds", "proposed", "accepted"}
        assert 0 <= row["accepted"] <= row["proposed"], name
        assert (row["proposed"] > 0) is (name in joined), name
        if name not in joined:
            assert row == {"seconds": 0.0, "proposed": 0, "accepted": 0}
    # The older attributes read the same records.
    assert chain.time_parameter_proposals == table["parameter_move"]["seconds"]
    assert chain.time_single_site_proposals == table["single_site_move"]["seconds"]
    merge_split = table["merge_split_move"]
    assert chain.time_merge_split_proposals == merge_split["seconds"]
    assert merge_split["proposed"] == (
        chain.merge_split_merges_proposed + chain.merge_split_splits_proposed
    )
    assert merge_split["accepted"] == (
        chain.merge_split_merges_accepted + chain.merge_split_splits_accepted
    )
    guided = table["guided_node_move"]
    assert chain.time_guided_node_moves == guided["seconds"]
    assert chain.guided_moves_accepted == guided["accepted"]
    assert guided["accepted"] <= chain.guided_moves_proposed <= guided["proposed"]
    # Every read is a new table: changing one leaves the chain as it was.
    table["single_site_move"]["proposed"] = -1
    assert chain.move_statistics["single_site_move"]["proposed"] > 0


# Path 0-1-2-3 (self-loop at 3 in the last case): the share of its edges whose
# ends share a group.
@pytest.mark.parametrize(
    ("partition", "loop", "share"),
    [
        ([0, 0, 0, 0], False, 1.0),
        ([0, 0, 1, 1], False, 2 / 3),
        ([0, 1, 0, 1], False, 0.0),
        ([0, 1, 0, 1], True, 0.25),
    ],
    ids=["one_group", "two_blocks", "alternating", "alternating_with_a_loop"],
)
def test_guided_moves_are_scaled_by_the_share_of_edges_inside_groups(
    path_graph, partition, loop, share
):
    neighbors = with_edge(path_graph, 3, 3, 2.0) if loop else path_graph
    chain = _tarvo.MCMC(
        neighbors,
        partition,
        max(partition) + 1,
        degree_correction=0.5,
        guided_moves=True,
        num_groups_fixed=True,
        seed=3,
    )
    assert chain.guided_share == 1.0
    chain.tune_guided_moves()
    assert chain.guided_share == pytest.approx(share)
    for _ in range(200):
        chain.MCMC_sweep(1.0)
    table = chain.move_statistics
    # A sweep's weights: 12 * share for the guided moves, 4 for the
    # single-site moves, 2 per free parameter for the parameter moves.
    guided = table["guided_node_move"]["proposed"]
    assert (guided == 0) is (share == 0.0)
    if share == 1.0:
        assert guided > 2 * table["single_site_move"]["proposed"]


def test_edgeless_chains_keep_their_guided_moves():
    chain = _tarvo.MCMC([{}, {}, {}], [0, 0, 1], 2, guided_moves=True)
    chain.tune_guided_moves()
    assert chain.guided_share == 1.0


# --- Reproducibility --------------------------------------------------------------


def run_in_threads(seeds):
    """Runs one chain per seed, each built and swept on its own thread, in lockstep.

    Every chain is built before any is swept, and each sweep waits for the others.
    """
    results = {}
    barrier = threading.Barrier(len(seeds), timeout=60)

    def work(seed):
        results[seed] = run_chain(seed, pause=barrier.wait)

    threads = [threading.Thread(target=work, args=(seed,)) for seed in seeds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def test_seeded_chain_reproduces_across_runs_and_threads():
    first = run_chain(seed=42)
    assert run_chain(seed=42) == first
    assert run_in_threads([42]) == {42: first}
    assert run_chain(seed=43) != first


def test_concurrent_chains_match_one_at_a_time():
    seeds = [1, 2, 3, 4]
    assert run_in_threads(seeds) == {seed: run_chain(seed) for seed in seeds}


# --- Bad input ---------------------------------------------------------------------

BAD_GRAPHS = [
    pytest.param([], [], "partition is empty", id="empty-partition"),
    pytest.param(
        PATH_NEIGHBORS, [0, -1, 1, 1], "label -1 of node 1 is negative", id="negative-label"
    ),
    pytest.param(
        PATH_NEIGHBORS,
        [0, 0, 1, 4],
        r"label 4 of node 3 is not below the number of nodes \(4\)",
        id="label-too-large",
    ),
    pytest.param(
        PATH_NEIGHBORS[:3],
        PATH_PARTITION,
        "neighbors has 3 maps but partition has 4 labels",
        id="too-few-maps",
    ),
    pytest.param(
        PATH_NEIGHBORS + [{}],
        PATH_PARTITION,
        "neighbors has 5 maps but partition has 4 labels",
        id="too-many-maps",
    ),
    pytest.param(
        [{1: 1.0, -1: 1.0}] + PATH_NEIGHBORS[1:],
        PATH_PARTITION,
        r"neighbour -1 of node 0 is outside \[0, 4\)",
        id="negative-key",
    ),
    pytest.param(
        [{1: 1.0, 4: 1.0}] + PATH_NEIGHBORS[1:],
        PATH_PARTITION,
        r"neighbour 4 of node 0 is outside \[0, 4\)",
        id="key-too-large",
    ),
    pytest.param(
        [{1: 1.0, 3: 1.0}] + PATH_NEIGHBORS[1:],
        PATH_PARTITION,
        "not symmetric: node 0 lists node 3 but node 3 does not list node 0",
        id="missing-reverse",
    ),
    pytest.param(
        [{1: 1.0}, {0: 1.0, 2: 1.0}, {1: 2.0, 3: 1.0}, {2: 1.0}],
        PATH_PARTITION,
        "not symmetric: node 1 lists node 2 with weight 1 but node 2 lists node 1 with weight 2",
        id="different-weight",
    ),
    pytest.param(
        with_edge(PATH_NEIGHBORS, 0, 1, math.nan),
        PATH_PARTITION,
        "between nodes 0 and 1 is -?nan: weights must be finite",
        id="nan-weight",
    ),
    pytest.param(
        with_edge(PATH_NEIGHBORS, 0, 1, math.inf),
        PATH_PARTITION,
        "between nodes 0 and 1 is inf: weights must be finite",
        id="inf-weight",
    ),
    pytest.param(
        with_edge(PATH_NEIGHBORS, 2, 2, -math.inf),
        PATH_PARTITION,
        "between nodes 2 and 2 is -inf: weights must be finite",
        id="minus-inf-self-loop",
    ),
]


@pytest.mark.parametrize(("neighbors", "partition", "message"), BAD_GRAPHS)
def test_bad_graph_is_rejected(neighbors, partition, message):
    with pytest.raises(ValueError, match=message):
        _tarvo.MCMC(neighbors, partition, 2, degree_correction=0.5)


@pytest.mark.parametrize("name", ["variation_in", "variation_out", "degree_correction"])
@pytest.mark.parametrize(
    ("value", "shown"),
    [(-0.25, "-0.25"), (1.5, "1.5"), (math.nan, "-?nan")],
    ids=["below", "above", "nan"],
)
def test_parameter_outside_unit_interval_is_rejected(path_graph, name, value, shown):
    with pytest.raises(ValueError, match=rf"{name} must be a number in \[0, 1\], got {shown}"):
        _tarvo.MCMC(path_graph, PATH_PARTITION, 2, **{name: value})


@pytest.mark.parametrize("value", [0.0, 1.0])
@pytest.mark.parametrize("name", ["variation_in", "variation_out", "degree_correction"])
def test_unit_interval_ends_are_accepted(path_graph, name, value):
    assert getattr(_tarvo.MCMC(path_graph, PATH_PARTITION, 2, **{name: value}), name) == value


UNSWEEPABLE = [
    pytest.param(
        PATH_NEIGHBORS,
        PATH_PARTITION,
        {},
        r"not a number \(H_k = -?nan\): degree_correction = 1",
        id="default-degree-correction",
    ),
    pytest.param(
        [{1: 1.0}, {0: 1.0, 2: 1.0}, {1: 1.0}],
        [0, 2, 2],
        {"degree_correction": 0.5},
        "group 1 has no nodes",
        id="label-gap",
    ),
    pytest.param(
        with_edge(PATH_NEIGHBORS, 1, 2, 0.5),
        PATH_PARTITION,
        {"degree_correction": 0.5},
        "between nodes 1 and 2 is 0.5: a chain can only be swept over non-negative whole-number",
        id="fractional-weight",
    ),
    pytest.param(
        with_edge(PATH_NEIGHBORS, 1, 2, -1.0),
        PATH_PARTITION,
        {"degree_correction": 0.5},
        "between nodes 1 and 2 is -1: a chain can only be swept over non-negative whole-number",
        id="negative-weight",
    ),
]


@pytest.mark.parametrize(("neighbors", "partition", "options", "message"), UNSWEEPABLE)
def test_unsweepable_chain_builds_but_refuses_to_sweep(neighbors, partition, options, message):
    chain = _tarvo.MCMC(neighbors, partition, 2, **options)
    before = snapshot(chain)  # every term can be read
    for _ in range(2):  # refused again: a refused sweep leaves the chain unswept
        with pytest.raises(ValueError, match=message):
            chain.MCMC_sweep(1.0)
        numpy.testing.assert_equal(snapshot(chain), before)


@pytest.mark.parametrize("weight", [1.0, 3.0, 2.6])
def test_odd_self_loop_entry_is_refused_at_construction(path_graph, weight):
    with pytest.raises(ValueError, match="self-loop entry of node 0 is .*twice its weight"):
        _tarvo.MCMC(with_edge(path_graph, 0, 0, weight), PATH_PARTITION, 2, degree_correction=0.5)


@pytest.mark.parametrize(("neighbors", "partition", "options", "message"), UNSWEEPABLE)
def test_strict_check_refuses_what_the_sweep_refuses(neighbors, partition, options, message):
    chain = _tarvo.MCMC(neighbors, partition, 2, **options)
    before = snapshot(chain)
    for call in (chain.check_state_bookkeeping, lambda: chain.check_state_bookkeeping(True)):
        with pytest.raises(ValueError, match=message):
            call()
    numpy.testing.assert_equal(snapshot(chain), before)


# --- The strict check ending the process --------------------------------------------


def test_repair_mode_check_returns_on_an_unsweepable_chain(path_graph):
    chain = _tarvo.MCMC(path_graph, PATH_PARTITION, 2)
    chain.check_state_bookkeeping(False)
    chain.check_state_bookkeeping(throw_error=False)
    assert math.isnan(chain.H_k)


@pytest.mark.parametrize("call", ["check_state_bookkeeping()", "check_state_bookkeeping(True)"])
def test_strict_check_of_a_nan_term_raises_instead_of_ending_the_process(call):
    code = textwrap.dedent(
        f"""
        import _tarvo
        chain = _tarvo.MCMC({PATH_NEIGHBORS!r}, {PATH_PARTITION!r}, 2)
        try:
            chain.{call}
        except ValueError as error:
            print("ValueError:", error)
        """
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert "ValueError: the description length is not a number (H_k" in child.stdout
    assert "does not match" not in child.stderr


# --- Parameters at the ends of their ranges -------------------------------------------

HEAVY = 21047.0  # block counts so large that a concentration near 0 was lost against them


@pytest.mark.parametrize(
    "options",
    [
        pytest.param({"variation_in": 1.0, "degree_correction": 0.5}, id="flat-within"),
        pytest.param({"variation_out": 1.0, "degree_correction": 0.5}, id="flat-between"),
        pytest.param(
            {"variation_in": 1.0, "variation_out": 1.0, "degree_correction": 0.5}, id="flat-both"
        ),
        pytest.param({"degree_correction": 1.0 - 1e-9}, id="nearly-full-correction"),
    ],
)
def test_heavy_edges_at_extreme_variations_sweep_with_finite_terms(options):
    # A mismatch in the strict check ends the process, so the chain runs in a child.
    neighbors = [{1: HEAVY, 2: 1.0}, {0: HEAVY}, {0: 1.0, 3: HEAVY}, {2: HEAVY}]
    code = textwrap.dedent(
        f"""
        import _tarvo
        chain = _tarvo.MCMC({neighbors!r}, [0, 0, 1, 1], 2, seed=3, **{options!r})
        for _ in range(20):
            chain.MCMC_sweep(1.0)
        print(chain.H_M, chain.H_k, chain.H_A_b)
        """
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stdout + child.stderr
    assert all(math.isfinite(float(value)) for value in child.stdout.split())
