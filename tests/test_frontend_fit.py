"""tarvo.fit and tarvo.FitResult: options passed through, results in node
labels, initial partitions, option errors, held-out scores."""

import math

import networkx as nx
import numpy as np
import pandas as pd
import pandas.testing
import pytest

import _tarvo
import tarvo
from tarvo._bethe_hessian_starts import bethe_hessian_starts

# Two weighted 4-cliques joined by one edge, with a self-loop, in node labels
# of mixed types.
LABELS = ["ann", "bob", ("pair", 1), 7, "eve", "fay", 2.5, frozenset({"x"})]
INDEX = {label: i for i, label in enumerate(LABELS)}
INDEXED_EDGES = (
    [(u, v, 2) for u in range(4) for v in range(u + 1, 4)]
    + [(u, v, 1 + (u * v) % 3) for u in range(4, 8) for v in range(u + 1, 8)]
    + [(3, 4, 1), (0, 0, 2)]
)
EDGES = [(LABELS[u], LABELS[v], w) for u, v, w in INDEXED_EDGES]
SCHEDULE = {"sweeps": 2, "burn_sweeps": 5, "samples_per_chain": 4}


@pytest.fixture(scope="module")
def result():
    return tarvo.fit(EDGES, seed=4, store_posterior_predictive_data=True, **SCHEDULE)


@pytest.mark.parametrize(
    "options",
    [
        {},
        {"model": "planted_partition", "degree_correction": False, "seed": 7},
        {"model": "simple_tarvo", "num_chains": 3, "thinning": 2, "seed": -5},
        {"model": "hybrid_tarvo", "num_groups_fixed": True, "initial_partition": [0, 1] * 4},
        {"merge_split": False, "seed": 3},
        {"adapt_parameter_steps": False, "seed": 2},
        {"guided_moves": False, "seed": 1},
    ],
    ids=[
        "defaults",
        "planted without degree correction",
        "three chains thinned",
        "fixed start",
        "single-node moves only",
        "fixed parameter steps",
        "uniform move targets only",
    ],
)
def test_fit_passes_its_options_to_the_native_fit(options):
    result = tarvo.fit(EDGES, **SCHEDULE, **options)
    # Without a start of their own, the front end's chains start from a search;
    # merge-split moves, guided node moves, tuned parameter steps and
    # merge-split rates and the sparse block sums are on by default in the
    # front end, off natively. The front end chooses the model and the
    # reading of the weights unless told, and samples the chosen pair.
    chosen = {"model": result.model, "weight_model": result.weight_model}
    assert result.model == options.get("model", result.model)
    native_options = {
        "merge_split": True,
        "guided_moves": True,
        "adapt_parameter_steps": True,
        "search_start": "initial_partition" not in options,
        "sparse_block_sums": True,
        "adapt_merge_split_rate": False,
        "merge_split_size_limit": 200,
        "sequential_split_size": 200,
        "tune_split_thinning": True,
        "tune_guided_moves": True,
        "anchor_two_step_share": 0.8,
        **options,
        **chosen,
    }
    # Every chain's start search also begins from the spectral starts.
    starts = bethe_hessian_starts(len(LABELS), INDEXED_EDGES, seed=options.get("seed", 0))
    native = _tarvo.fit_backend(
        len(LABELS),
        INDEXED_EDGES,
        **SCHEDULE,
        **native_options,
        search_starts=starts if native_options["search_start"] else [],
    )
    native = native.samples_df()
    shared = [name for name in result.samples.columns if name in native.columns]
    pandas.testing.assert_frame_equal(result.samples[shared], native[shared])
    assert result.settings == {
        **chosen,
        "degree_correction": True,
        "num_chains": 2,
        "thinning": 1,
        "seed": 0,
        "num_groups_fixed": False,
        "store_posterior_predictive_data": False,
        "merge_split": True,
        "guided_moves": True,
        "adapt_parameter_steps": True,
        "search_start": "initial_partition" not in options,
        "sparse_block_sums": True,
        "adapt_merge_split_rate": False,
        "merge_split_size_limit": 200,
        "sequential_split_size": 200,
        "tune_split_thinning": True,
        "tune_guided_moves": True,
        "anchor_two_step_share": 0.8,
        **SCHEDULE,
        **{k: v for k, v in options.items() if k != "initial_partition"},
    }
    assert result.model_choice is not None  # the weights are whole numbers, not all 1


def test_model_names_ignore_letter_case():
    lower = tarvo.fit(EDGES, model="planted_partition", **SCHEDULE)
    mixed = tarvo.fit(EDGES, model="Planted_PARTITION", **SCHEDULE)
    pandas.testing.assert_frame_equal(lower.samples, mixed.samples)


def test_every_listed_model_fits():
    for model in tarvo.MODELS:
        assert (
            tarvo.fit(
                EDGES, model=model, sweeps=1, burn_sweeps=1, num_chains=1, samples_per_chain=1
            ).summary["num_samples"]
            == 1
        )


# ------------------------------------------------------------ labelled results


def canonical(groups):
    numbering = {}
    return [numbering.setdefault(g, len(numbering)) for g in groups]


def test_partitions_are_mappings_over_the_node_labels(result):
    assert result.nodes == LABELS
    native = result.native
    for mapping, labels in [
        (result.mdl_partition, native.mdl_partition),
        (result.consensus_partition, native.consensus_partition()),
    ]:
        assert list(mapping) == LABELS
        # Groups numbered 0, 1, ... by first use, and the same grouping as natively.
        assert list(mapping.values()) == canonical(labels)


@pytest.mark.parametrize("kind", ["mdl", "consensus"])
def test_group_lists_cover_every_node_once(result, kind):
    groups = getattr(result, f"{kind}_groups")
    mapping = getattr(result, f"{kind}_partition")
    assert sorted(repr(node) for group in groups for node in group) == sorted(map(repr, LABELS))
    assert groups == [[n for n in LABELS if mapping[n] == g] for g in range(len(groups))]


def test_coincidence_is_labelled(result):
    frame = result.coincidence
    assert list(frame.index) == LABELS and list(frame.columns) == LABELS
    np.testing.assert_array_equal(frame.to_numpy(), result.coincidence_matrix())
    np.testing.assert_array_equal(result.coincidence_matrix(), result.native.coincidence_matrix())
    assert frame.loc["ann", "ann"] == 1.0


@pytest.mark.parametrize("min_share", [1e-9, 0.5, 1.0])
def test_coincidence_pairs_are_the_matrix_entries_at_or_above_the_share(result, min_share):
    pairs = result.coincidence_pairs(min_share)
    count = result.summary["num_samples"]
    together = np.rint(result.coincidence_matrix() * count)
    expected = [
        (LABELS[i], LABELS[j], together[i, j] / count)
        for i in range(len(LABELS))
        for j in range(i + 1, len(LABELS))
        if together[i, j] / count >= min_share
    ]
    assert list(pairs.columns) == ["source", "target", "share"]
    assert list(pairs.itertuples(index=False, name=None)) == expected


@pytest.mark.parametrize(
    ("min_share", "error"),
    [(0.0, ValueError), (1.5, ValueError), (math.nan, ValueError), ("half", TypeError)],
)
def test_coincidence_pairs_refuse_a_share_outside_the_unit_interval(result, min_share, error):
    with pytest.raises(error, match="min_share must be a number in \\(0, 1\\]"):
        result.coincidence_pairs(min_share)


def test_coincidence_pairs_stop_past_max_pairs(result):
    every = result.coincidence_pairs(1e-9)
    assert len(every) > 1
    pandas.testing.assert_frame_equal(result.coincidence_pairs(1e-9, max_pairs=len(every)), every)
    with pytest.raises(ValueError, match=f"more than {len(every) - 1} pairs .*max_pairs"):
        result.coincidence_pairs(1e-9, max_pairs=len(every) - 1)


@pytest.mark.parametrize(
    ("max_pairs", "error", "message"),
    [
        (-1, ValueError, "must not be negative"),
        (2.5, TypeError, "must be a whole number"),
        (True, TypeError, "must be a whole number"),
        (None, TypeError, "must be a whole number"),
    ],
)
def test_coincidence_pairs_refuse_a_bound_that_is_no_count(result, max_pairs, error, message):
    with pytest.raises(error, match=f"max_pairs {message}"):
        result.coincidence_pairs(0.5, max_pairs=max_pairs)


def test_summaries_build_no_node_by_node_matrix(result, monkeypatch):
    def refuse(self):
        raise AssertionError("built the N x N coincidence matrix")

    monkeypatch.setattr(tarvo.FitResult, "coincidence_matrix", refuse)
    assert "consensus" in repr(result)
    assert result.summary["num_samples"] == 8
    assert result.consensus_groups and result.coincidence_pairs(0.5) is not None


def test_sample_tables(result):
    native = result.native.samples_df()
    pandas.testing.assert_frame_equal(result.samples, native.iloc[:, :14])
    partitions = result.partitions
    assert list(partitions.columns) == LABELS
    np.testing.assert_array_equal(partitions.to_numpy(), native.iloc[:, 14:].to_numpy())
    assert len(partitions) == result.summary["num_samples"] == 8


def test_repr_is_short_and_informative(result):
    text = repr(result)
    weights = "" if result.weight_model == "counts" else f"weights as {result.weight_model}, "
    assert text.startswith(
        f"<tarvo.FitResult: 8 nodes, model {result.model!r}, {weights}2 chains x 4 samples"
    )
    assert f"{len(result.mdl_groups)} groups" in text and "\n" not in text


TEST_EDGES = [("ann", "eve", 1), (7, 2.5, 3), (("pair", 1), "bob", 2), ("fay", "fay", 2)]


@pytest.mark.parametrize("f", [None, 0.4])
@pytest.mark.parametrize(
    "make, options",
    [
        (lambda: TEST_EDGES, {}),
        (lambda: (edge for edge in TEST_EDGES), {}),
        (
            lambda: pd.DataFrame(TEST_EDGES, columns=["s", "t", "n"]),
            {"source": "s", "target": "t", "weight": "n"},
        ),
    ],
    ids=["triples", "generator", "DataFrame"],
)
def test_log_posterior_predictive_in_labels(result, make, options, f):
    expected = result.native.log_posterior_predictive(
        [(INDEX[u], INDEX[v], float(w)) for u, v, w in TEST_EDGES], f
    )
    assert math.isfinite(expected)
    assert result.log_posterior_predictive(make(), f, **options) == expected


def test_log_posterior_predictive_with_a_networkx_graph():
    graph = nx.Graph()
    graph.add_weighted_edges_from(EDGES)
    result = tarvo.fit(graph, store_posterior_predictive_data=True, **SCHEDULE)
    test = nx.Graph()
    test.add_weighted_edges_from(TEST_EDGES)
    assert result.log_posterior_predictive(test) == result.log_posterior_predictive(TEST_EDGES)


@pytest.mark.parametrize("edges", [[("ann", "zed", 1)], [("zed", "ann")]])
def test_log_posterior_predictive_rejects_unknown_nodes(result, edges):
    with pytest.raises(ValueError, match="not in the fitted graph.*'zed'"):
        result.log_posterior_predictive(edges)


def test_log_posterior_predictive_rejects_bad_weights(result):
    with pytest.raises(ValueError, match="non-negative"):
        result.log_posterior_predictive([("ann", "bob", -1)])


def test_log_posterior_predictive_scores_only_even_self_loops(result):
    with pytest.raises(ValueError, match="self-loop \\('ann', 'ann'\\) has weight 3: .* even"):
        result.log_posterior_predictive([("ann", "ann", 3)])
    assert math.isfinite(result.log_posterior_predictive([("ann", "ann", 2)], f=1.0))


@pytest.mark.parametrize(
    ("f", "error", "message"),
    [
        (0.0, ValueError, "positive finite number, got 0.0"),
        (-1, ValueError, "positive finite number, got -1"),
        (math.nan, ValueError, "positive finite number, got nan"),
        (math.inf, ValueError, "positive finite number, got inf"),
        ("1", TypeError, "f must be a number or None"),
    ],
)
def test_log_posterior_predictive_refuses_a_scale_that_gives_no_score(result, f, error, message):
    with pytest.raises(error, match=message):
        result.log_posterior_predictive(TEST_EDGES, f)


@pytest.mark.parametrize("f", [None, 0.1])
@pytest.mark.parametrize("check", ["front end", "native"])
def test_log_posterior_predictive_without_stored_counts_names_the_remedy(f, check):
    bare = tarvo.fit(EDGES, seed=4, **SCHEDULE)
    call = bare.log_posterior_predictive
    if check == "native":
        call = bare.native.log_posterior_predictive
    message = "kept no block counts.*fit again with store_posterior_predictive_data=True"
    # Without f the native call keeps its RuntimeError; never a NaN, never "pass f".
    error = RuntimeError if check == "native" and f is None else ValueError
    with pytest.raises(error, match=message):
        call([(0, 1, 1.0)] if check == "native" else TEST_EDGES, f)


# ------------------------------------------------------------ initial partitions

HALVES = {label: ("left" if i < 4 else "right") for i, label in enumerate(LABELS)}
THIRDS = {label: i % 3 for i, label in enumerate(LABELS)}


@pytest.mark.parametrize("start", [HALVES, THIRDS], ids=["two groups", "three groups"])
def test_initial_partition_as_mapping_or_sequence(start):
    size = len(set(start.values()))
    by_mapping = tarvo.fit(EDGES, initial_partition=start, num_groups_fixed=True, **SCHEDULE)
    # The mapping need not follow the node order.
    shuffled = dict(reversed(list(start.items())))
    by_sequence = tarvo.fit(
        EDGES, initial_partition=[start[n] for n in LABELS], num_groups_fixed=True, **SCHEDULE
    )
    by_array = tarvo.fit(
        EDGES,
        initial_partition=np.array([start[n] for n in LABELS]),
        num_groups_fixed=True,
        **SCHEDULE,
    )
    for other in (
        by_sequence,
        by_array,
        tarvo.fit(EDGES, initial_partition=shuffled, num_groups_fixed=True, **SCHEDULE),
    ):
        pandas.testing.assert_frame_equal(other.samples, by_mapping.samples)
    assert (by_mapping.samples["num_groups"] == size).all()
    assert len(by_mapping.mdl_groups) == size
    assert len(set(by_mapping.mdl_partition.values())) == size


@pytest.mark.parametrize(
    "start, error, message",
    [
        ({**HALVES, "zed": "left"}, ValueError, "not in the graph.*'zed'"),
        ({k: v for k, v in HALVES.items() if k != "eve"}, ValueError, "no group for 1 node.*'eve'"),
        ([0, 1, 0], ValueError, "has 3 labels but the graph has 8 nodes"),
        ("01010101", TypeError, "mapping node -> group or a sequence"),
        (5, TypeError, "mapping node -> group or a sequence"),
        ([[0]] * 8, TypeError, "hashable"),
    ],
    ids=["unknown node", "missing node", "wrong length", "text", "number", "unhashable groups"],
)
def test_initial_partition_mistakes(start, error, message):
    with pytest.raises(error, match=message):
        tarvo.fit(EDGES, initial_partition=start, **SCHEDULE)


# ------------------------------------------------------------ option mistakes


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"model": "tarvoo"}, ValueError, "unknown model 'tarvoo'; choose one of: tarvo, "),
        ({"model": None}, TypeError, "model must be a string"),
        ({"sweeps": 0}, ValueError, "sweeps must be an integer in \\[1, "),
        ({"burn_sweeps": -1}, ValueError, "burn_sweeps must be an integer in \\[0, "),
        ({"num_chains": 1.5}, TypeError, "num_chains must be an integer, got 1.5"),
        ({"samples_per_chain": True}, TypeError, "samples_per_chain must be an integer"),
        ({"thinning": "2"}, TypeError, "thinning must be an integer"),
        ({"seed": 2**31}, ValueError, "seed must be an integer in"),
        ({"seed": 1.5}, TypeError, "seed must be an integer, None .* or a numpy.random.Generator"),
        ({"seed": "1"}, TypeError, "seed must be an integer"),
        ({"sweeps": 2**31}, ValueError, "sweeps must be an integer in"),
        # Each count is totalled over the chains by 32-bit progress counters.
        (
            {"burn_sweeps": 2**30, "num_chains": 2},
            ValueError,
            r"burn_sweeps x num_chains must stay below 2\*\*31, got 1073741824 x 2",
        ),
        (
            {"samples_per_chain": 2**29, "num_chains": 4},
            ValueError,
            r"samples_per_chain x num_chains must stay below 2\*\*31",
        ),
    ],
    ids=lambda value: str(value) if isinstance(value, dict) else None,
)
def test_option_mistakes(options, error, message):
    with pytest.raises(error, match=message):
        tarvo.fit(EDGES, **{**SCHEDULE, **options})


def test_seed_none_or_a_generator_is_drawn_and_reported_so_the_fit_repeats():
    for seed in (None, np.random.default_rng(3)):
        drawn = tarvo.fit(EDGES, seed=seed, **SCHEDULE)
        assert isinstance(drawn.seed, int) and -(2**31) <= drawn.seed < 2**31
        again = tarvo.fit(EDGES, seed=drawn.seed, **SCHEDULE)
        pandas.testing.assert_frame_equal(drawn.samples, again.samples)
    # A generator advances, so two fits from one generator differ; one made
    # alike gives the same seed.
    assert tarvo.fit(EDGES, seed=np.random.default_rng(3), **SCHEDULE).seed == (
        tarvo.fit(EDGES, seed=np.random.default_rng(3), **SCHEDULE).seed
    )
    found = tarvo.minimize(EDGES, seed=None)
    assert tarvo.minimize(EDGES, seed=found.seed) == found


@pytest.mark.parametrize(
    "graph", [nx.empty_graph(5), [(0, 0, 2), (1, 1, 1)]], ids=["none", "loops"]
)
def test_a_graph_without_edges_between_nodes_is_named(graph):
    for call in (lambda: tarvo.fit(graph, **SCHEDULE), lambda: tarvo.minimize(graph)):
        with pytest.warns(UserWarning, match="no edges between distinct nodes"):
            call()


def test_numpy_integers_are_integers():
    plain = tarvo.fit(EDGES, seed=5, sweeps=2, burn_sweeps=5, samples_per_chain=4)
    numpy_ints = tarvo.fit(
        EDGES,
        seed=np.int64(5),
        sweeps=np.int32(2),
        burn_sweeps=np.uint8(5),
        samples_per_chain=np.int64(4),
        num_chains=np.int16(2),
    )
    pandas.testing.assert_frame_equal(plain.samples, numpy_ints.samples)
    assert type(numpy_ints.settings["sweeps"]) is int and type(numpy_ints.seed) is int


def test_reproducible_by_seed():
    first = tarvo.fit(EDGES, seed=9, num_chains=3, **SCHEDULE)
    again = tarvo.fit(EDGES, seed=9, num_chains=3, **SCHEDULE)
    other = tarvo.fit(EDGES, seed=10, num_chains=3, **SCHEDULE)
    pandas.testing.assert_frame_equal(first.samples, again.samples)
    pandas.testing.assert_frame_equal(first.partitions, again.partitions)
    assert not first.samples.equals(other.samples)


# ------------------------------------------------------------ weights as counts

REAL = [("ann", "bob", 0.26), ("bob", "eve", 1.5), ("eve", "ann", 2.0), ("eve", "fay", 0.74)]


@pytest.mark.parametrize(
    "options, counts",
    [
        ({"round_weights": True}, [0, 2, 2, 1]),
        ({"weight_scale": 2.0, "round_weights": True}, [1, 3, 4, 1]),
        ({"weight_scale": 50.0}, [13, 75, 100, 37]),
    ],
    ids=["rounded", "scaled and rounded", "scaled to whole numbers"],
)
def test_real_weights_become_counts_only_when_asked(options, counts):
    converted = tarvo.fit(REAL, **options, **SCHEDULE)
    by_hand = tarvo.fit([(u, v, c) for (u, v, _), c in zip(REAL, counts)], **SCHEDULE)
    pandas.testing.assert_frame_equal(converted.samples, by_hand.samples)


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({}, ValueError, "weight 0.26: .*whole numbers; .*weight_scale=.*round_weights=True"),
        ({"weight_scale": 3.0}, ValueError, "weight 0.78"),
        ({"weight_scale": 0.0}, ValueError, "weight_scale is 0.0; .*finite and positive"),
        ({"weight_scale": math.inf}, ValueError, "weight_scale is inf"),
        ({"weight_scale": "2"}, TypeError, "weight_scale must be a number"),
        ({"round_weights": 1}, TypeError, "round_weights must be True or False"),
    ],
    ids=["not whole", "scaled, not whole", "zero scale", "infinite scale", "text", "not bool"],
)
def test_weight_conversion_mistakes(options, error, message):
    with pytest.raises(error, match=message):
        tarvo.fit(REAL, **options, weight_model="counts", **SCHEDULE)


def test_negative_weights_stay_rejected_when_rounding():
    with pytest.raises(ValueError, match="weight -1"):
        tarvo.fit(
            [("a", "b", -1.2), ("b", "c", 1)], round_weights=True, weight_model="counts", **SCHEDULE
        )


def weighted_graph(attribute):
    graph = nx.Graph()
    graph.add_edges_from((u, v, {attribute: w}) for u, v, w in EDGES)
    return graph


def edge_table(column):
    return pd.DataFrame(EDGES, columns=["source", "target", column])


@pytest.mark.parametrize("make", [weighted_graph, edge_table], ids=["networkx", "DataFrame"])
def test_a_weight_name_no_edge_carries_is_rejected(make):
    with pytest.raises(ValueError, match="'value'.*weight=None for an unweighted fit"):
        tarvo.fit(make("count"), weight="value", **SCHEDULE)
    named = tarvo.fit(make("count"), weight="count", **SCHEDULE)
    pandas.testing.assert_frame_equal(named.samples, tarvo.fit(EDGES, **SCHEDULE).samples)
    # weight=None and a missing conventional "weight" both mean unweighted.
    unweighted = tarvo.fit([(u, v) for u, v, _ in EDGES], **SCHEDULE)
    for graph, weight in ((make("count"), None), (make("count"), "weight")):
        fitted = tarvo.fit(graph, weight=weight, **SCHEDULE)
        pandas.testing.assert_frame_equal(fitted.samples, unweighted.samples)
