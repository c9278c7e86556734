"""tarvo.minimize and search-started fits: the description length it reports
is the chain's own, it finds clear planted groups, it honours num_groups and
seeds, and it rejects bad options before any work."""

import math
import random
from pathlib import Path

import networkx as nx
import numpy as np
import pandas
import pandas.testing
import pytest
from test_trajectories import neighbor_maps
from test_weight_models import nmi, planted_edges

import _tarvo
import tarvo
from tarvo import _model_selection
from tarvo._fit import NATIVE_CHAIN_OPTIONS


def planted_graph(groups=4, size=25, k_in=8, k_out=1, seed=3):
    """A planted-partition multigraph as (u, v, w) edges, with its groups."""
    rng = random.Random(seed)
    n = groups * size
    truth = [i // size for i in range(n)]
    counts = {}
    for _ in range(n * k_in // 2):
        g = rng.randrange(groups)
        u, v = rng.sample(range(g * size, (g + 1) * size), 2)
        counts[min(u, v), max(u, v)] = counts.get((min(u, v), max(u, v)), 0) + 1
    for _ in range(n * k_out // 2):
        u, v = rng.randrange(n), rng.randrange(n)
        if truth[u] != truth[v]:
            counts[min(u, v), max(u, v)] = counts.get((min(u, v), max(u, v)), 0) + 1
    for u in range(n):  # a ring inside each group: no node without edges
        v = u + 1 if (u + 1) % size else u + 1 - size
        counts[min(u, v), max(u, v)] = counts.get((min(u, v), max(u, v)), 0) + 1
    counts[(0, 0)] = 2  # a self-loop
    return truth, [(u, v, w) for (u, v), w in counts.items()]


TRUTH, EDGES = planted_graph()
N = len(TRUTH)
# Node labels are the indices, in index order (one node may have no edges).
NODES = list(range(N))


def same_groups(a, b):
    """True when two labelings put the same nodes together."""
    return len(set(zip(a, b))) == len(set(a)) == len(set(b))


@pytest.mark.parametrize("model", ["tarvo", "planted_partition", "traditional_SBM", "hybrid_tarvo"])
@pytest.mark.parametrize("degree_correction", [True, False])
def test_description_length_is_the_chains_own(model, degree_correction):
    found = _tarvo.minimize_backend(N, EDGES, model=model, degree_correction=degree_correction)
    chain = _tarvo.MCMC(
        neighbor_maps(N, EDGES),
        found["partition"],
        found["num_groups"],
        **{k: found[k] for k in ("variation_in", "variation_out", "degree_correction")},
        density_in=found["density_in"],
        density_out=found["density_out"],
    )
    assert chain.num_groups == found["num_groups"]
    assert found["description_length"] == pytest.approx(chain.H_A_b, rel=1e-10)


@pytest.mark.parametrize("model", ["tarvo", "planted_partition"])
def test_finds_clear_planted_groups(model):
    found = tarvo.minimize(EDGES, model=model, seed=2, nodes=NODES)
    labels = [found.partition[i] for i in range(N)]
    assert found.num_groups == 4
    assert same_groups(labels, TRUTH)
    # No worse than the planted partition at the same parameters.
    at_truth = _tarvo.MCMC(
        neighbor_maps(N, EDGES),
        TRUTH,
        4,
        **{k: found.parameters[k] for k in ("variation_in", "variation_out", "degree_correction")},
        density_in=found.parameters["density_in"],
        density_out=found.parameters["density_out"],
    )
    assert found.description_length <= at_truth.H_A_b + 1e-9


# The lowest description lengths seen on small real graphs, over fifty search
# seeds and long random-start fits: a local minimum of single-node moves
# (weighted karate: 401.11 nats with a hub inside a group) must not stop the
# default search above them.
@pytest.mark.parametrize(
    ("name", "weight", "best_seen"),
    [("karate", "weight", 394.79), ("les_miserables", "weight", 1047.50)],
)
def test_reaches_the_best_seen_on_small_real_graphs(name, weight, best_seen):
    if name == "karate":
        graph = nx.karate_club_graph()
    else:
        graph = pandas.read_csv(Path(tarvo.__file__).parent / "data" / "les_miserables.csv")
    found = tarvo.minimize(graph, weight=weight, seed=0)
    assert found.description_length < best_seen + 0.005


def test_searches_that_fit_the_degree_correction_also_begin_without_it():
    # Les Miserables without weights is described shortest under
    # traditional_GDCSBM with almost no degree correction (700.81 nats, a
    # group of 37 peripheral nodes apart from the hubs); restarts that all
    # began from a degree correction of 0.5 ended at 705.8-713.5 nats for
    # three of these four seeds.
    graph = nx.les_miserables_graph()
    for seed in range(4):
        found = tarvo.minimize(
            graph, weight=None, model="traditional_GDCSBM", weight_model="counts", seed=seed
        )
        assert found.description_length < 700.82, seed


# Groups that merges from single nodes miss: disassortative ones (edges mostly
# between groups) and faint assortative ones near the limit of detectability,
# as (nodes, groups, edge probability inside a group, between groups, seed).
HIDDEN_GROUPS = {
    "disassortative": (600, 3, 0.003, 0.03, 1),
    "faint": (600, 4, 0.04, 0.0089, 1),
}


@pytest.mark.parametrize(
    ("graph", "strengths", "options"),
    [
        ("disassortative", False, {}),
        ("disassortative", False, {"model": "tarvo"}),
        ("disassortative", True, {}),
        ("disassortative", True, {"num_groups": 3}),
        ("faint", False, {}),
        ("faint", False, {"model": "tarvo"}),
    ],
    ids=[
        "disassortative",
        "disassortative-tarvo",
        "disassortative-strengths",
        "disassortative-strengths-3-groups",
        "faint",
        "faint-tarvo",
    ],
)
def test_finds_groups_that_merges_from_single_nodes_miss(graph, strengths, options):
    num_nodes, num_groups, p_in, p_out, seed = HIDDEN_GROUPS[graph]
    pairs, planted = planted_edges(num_nodes, num_groups, p_in, p_out, seed=seed)
    if strengths:  # weights uniform in {1, 2, 3}, under the default readings
        weights = np.random.default_rng(2).integers(1, 4, size=len(pairs)).tolist()
        edges = [(u, v, float(w)) for (u, v), w in zip(pairs, weights)]
        found = tarvo.minimize(edges, seed=1, nodes=range(num_nodes), **options)
    else:
        edges = [(u, v, 1.0) for u, v in pairs]
        found = tarvo.minimize(pairs, weight=None, seed=1, nodes=range(num_nodes), **options)
    labels = [found.partition[i] for i in range(num_nodes)]
    assert nmi(labels, planted) >= 0.6
    # No longer than the planted partition at the same parameters, read the same way.
    at_planted = _tarvo.MCMC(
        neighbor_maps(num_nodes, edges),
        planted.tolist(),
        num_groups,
        **{k: found.parameters[k] for k in ("variation_in", "variation_out", "degree_correction")},
        density_in=found.parameters["density_in"],
        density_out=found.parameters["density_out"],
        weight_model=found.weight_model,
    )
    assert found.description_length <= at_planted.H_A_b + 1e-9


def test_disassortative_groups_whose_eigenvalues_sit_above_zero():
    """200 nodes in 4 disassortative groups, weights in {1, 2, 3}: of the
    Bethe-Hessian's three eigenvalues of the groups only one falls below zero,
    so a start with one group more than that count held 3 groups (NMI 0.79)."""
    pairs, planted = planted_edges(200, 4, 0.01, 0.15, seed=22)
    weights = np.random.default_rng(2).integers(1, 4, size=len(pairs)).tolist()
    edges = [(u, v, float(w)) for (u, v), w in zip(pairs, weights)]
    found = tarvo.minimize(
        edges, seed=1, nodes=range(200), model="traditional_GDCSBM", weight_model="geometric"
    )
    assert found.num_groups == 4
    assert nmi([found.partition[i] for i in range(200)], planted) >= 0.9


@pytest.mark.parametrize("num_groups", [1, 2, 7])
def test_num_groups_fixes_the_number_of_groups(num_groups):
    found = tarvo.minimize(EDGES, num_groups=num_groups, seed=1, nodes=NODES)
    assert found.num_groups == num_groups == len(found.groups)
    assert sorted(node for group in found.groups for node in group) == list(range(N))


def test_deterministic_for_a_seed_and_independent_of_edge_order():
    first = tarvo.minimize(EDGES, seed=5, nodes=NODES)
    shuffled = list(EDGES)
    random.Random(1).shuffle(shuffled)
    again = tarvo.minimize([(v, u, w) for u, v, w in shuffled], seed=5, nodes=NODES)
    assert first == again


def test_shared_first_levels():
    # levels stops after that many levels of merges, each held at half the
    # groups, from one group per node or from first_level.
    for first_level, levels, groups in [([], 1, 50), ([], 2, 25), ([], 3, 13), (TRUTH, 1, 2)]:
        level = _tarvo.minimize_backend(N, EDGES, levels=levels, first_level=first_level)
        assert level["num_groups"] == len(set(level["partition"])) == groups
    pairs = _tarvo.minimize_backend(N, EDGES, levels=1)["partition"]
    found = _tarvo.minimize_backend(N, EDGES, first_level=pairs)
    assert same_groups(found["partition"], TRUTH)


def test_large_graphs_share_first_levels_between_candidates(monkeypatch):
    # On graphs above the limit, one search per reading of the weights finds
    # the shared levels, and every candidate of that reading begins there.
    calls = []
    search = _tarvo.minimize_backend

    def recorded(*args, **options):
        calls.append(options)
        return search(*args, **options)

    monkeypatch.setattr(_model_selection, "SHARED_LEVEL_NODE_LIMIT", N)
    monkeypatch.setattr(_tarvo, "minimize_backend", recorded)
    found = tarvo.minimize(EDGES, nodes=NODES, seed=2)  # whole-number weights: two readings
    shared = [options for options in calls if options.get("levels")]
    readings = sorted(options["weight_model"] for options in shared)
    assert readings == ["counts", "geometric"]
    levels = {options["weight_model"]: options for options in shared}
    candidates = [options for options in calls if not options.get("levels")]
    searched = {(options["model"], options["weight_model"]) for options in candidates}
    assert len(searched) == len(found.model_choice) == 12
    for options in candidates:
        assert (
            options["first_level"]
            == search(N, EDGES, **{**levels[options["weight_model"]], "progress": None})[
                "partition"
            ]
        )
    assert same_groups([found.partition[i] for i in NODES], TRUTH)
    monkeypatch.setattr(_tarvo, "minimize_backend", search)
    assert tarvo.minimize(EDGES, nodes=NODES, seed=2, threads=1) == found


# The karate club, where several candidates pass the first round of the race
# on graphs of up to 150 nodes (within 3% of the shortest) and the second
# decides which are searched in full, and a graph of 200 nodes, raced in one
# round with the spectral starts.
RACED_GRAPHS = {
    "karate-weighted": (nx.karate_club_graph(), "weight"),
    "karate": (nx.karate_club_graph(), None),
    "planted-200": (planted_edges(200, 4, 0.2, 0.01, seed=5)[0], None),
}


@pytest.mark.parametrize("name", list(RACED_GRAPHS))
def test_the_race_chooses_what_full_searches_choose(monkeypatch, name):
    graph, weight = RACED_GRAPHS[name]
    raced = tarvo.minimize(graph, weight=weight, seed=0, threads=1)
    monkeypatch.setattr(_model_selection, "RACES", ())
    searched_in_full = tarvo.minimize(graph, weight=weight, seed=0, threads=1)
    assert raced == searched_in_full  # partition, parameters and description length
    assert (raced.model, raced.weight_model) == (
        searched_in_full.model,
        searched_in_full.weight_model,
    )
    # A candidate left behind shows the description length of its last
    # search, which is no shorter than the winner's.
    shortest = raced.model_choice["description_length"]
    assert shortest.iloc[0] == raced.description_length
    assert (shortest.iloc[1:] > shortest.iloc[0]).all()


def test_a_search_takes_up_the_restarts_of_an_earlier_one():
    # Les Miserables: its twelve restarts end in different partitions, the
    # shortest from restart 1 among the first four and from restart 8 among
    # all twelve. A search that takes up an earlier call's restarts ends
    # where one that runs them all does, bit for bit, with the same
    # restarts' result, whether the winner is among those taken up or not.
    graph = nx.convert_node_labels_to_integers(nx.les_miserables_graph())
    edges = [(u, v, 1.0) for u, v in graph.edges]
    n = graph.number_of_nodes()
    start = [i % 3 for i in range(n)]
    cases = [  # (restarts taken up, restarts of the search, its options)
        (1, 4, {"starts": [start]}),
        (2, 4, {}),
        (4, 0, {"starts": [start]}),
        (4, 0, {"num_groups": 5}),
        (4, 2, {}),  # more restarts than the search makes: ignored
    ]
    for taken_up, restarts, options in cases:
        earlier = _tarvo.minimize_backend(n, edges, seed=0, restarts=taken_up, **options)
        alone = _tarvo.minimize_backend(n, edges, seed=0, restarts=restarts, **options)
        continued = _tarvo.minimize_backend(
            n, edges, seed=0, restarts=restarts, earlier=earlier["restarts_found"], **options
        )
        assert continued == alone, (taken_up, restarts, options)
    # Restarts without regrouping rounds are not those of a search with them.
    quick = _tarvo.minimize_backend(n, edges, seed=0, restarts=1, regroup_rounds=0)
    assert quick["restarts_found"]["regroup_rounds"] == 0
    full = _tarvo.minimize_backend(n, edges, seed=0, restarts=1)
    assert full["restarts_found"]["regroup_rounds"] > 0
    assert full["description_length"] < quick["description_length"]
    assert (
        _tarvo.minimize_backend(n, edges, seed=0, restarts=1, earlier=quick["restarts_found"])
        == full
    )
    assert alone["restarts_found"]["restarts"] == 2
    assert "restarts_found" not in _tarvo.minimize_backend(n, edges, levels=1)


def test_regroup_rounds_cap_the_rounds_after_each_search():
    # The rounds a cap allows are the first ones of a search with more, so a
    # search ends no shorter with fewer of them; on Les Miserables the rounds
    # shorten the description.
    graph = nx.convert_node_labels_to_integers(nx.les_miserables_graph())
    edges = [(u, v, 1.0) for u, v in graph.edges]
    n = graph.number_of_nodes()

    def search(**options):
        return _tarvo.minimize_backend(n, edges, seed=0, restarts=2, **options)

    lengths = [search(regroup_rounds=rounds)["description_length"] for rounds in (0, 2, 40)]
    assert lengths[0] >= lengths[1] >= lengths[2]
    assert lengths[0] > lengths[2] + 1.0
    assert search(regroup_rounds=-1) == search()


@pytest.mark.parametrize(
    ("spoil", "error", "message"),
    [
        (lambda valid: [1, 2], TypeError, "must be None or the"),
        (lambda valid: {"restarts": 1}, ValueError, "lacks a key"),
        (lambda valid: {**valid, "restarts": "one"}, TypeError, "a value of the wrong type"),
        (lambda valid: {**valid, "restarts": 0}, ValueError, "must be at least 1"),
        (lambda valid: {**valid, "regroup_rounds": -1}, ValueError, "must be at least 0"),
        (lambda valid: {**valid, "partition": [0] * (N - 1)}, ValueError, "a label in"),
        (lambda valid: {**valid, "partition": [N] * N, "num_groups": 1}, ValueError, "a label"),
        (lambda valid: {**valid, "num_groups": 3}, ValueError, "num_groups distinct labels"),
        (lambda valid: {**valid, "description_length": math.nan}, ValueError, "a finite"),
    ],
    ids=["list", "keys", "type", "zero", "rounds", "length", "label", "groups", "nan"],
)
def test_native_search_and_fit_refuse_bad_earlier_restarts(spoil, error, message):
    valid = _tarvo.minimize_backend(N, EDGES, restarts=1)["restarts_found"]
    with pytest.raises(error, match=message):
        _tarvo.minimize_backend(N, EDGES, earlier=spoil(valid))
    with pytest.raises(error, match=message):
        _tarvo.fit_backend(N, EDGES, search_start=True, earlier_search=spoil(valid))


@pytest.mark.parametrize(
    "options", [{"model": "tarvo", "weight_model": "counts"}, {}], ids=["one-model", "defaults"]
)
def test_same_result_for_any_number_of_threads(options):
    # Karate: eight restarts under one model, twelve candidates by default.
    graph = nx.karate_club_graph()
    one = tarvo.minimize(graph, seed=3, threads=1, **options)
    two = tarvo.minimize(graph, seed=3, threads=2, **options)
    assert one == two  # partition, parameters and description length, bit for bit
    # More threads than any search could start, beyond a C int too.
    assert tarvo.minimize(graph, seed=3, threads=10**12, **options) == one
    if options:
        assert one.model_choice is None
    else:
        pandas.testing.assert_frame_equal(one.model_choice, two.model_choice)


def test_labels_and_result_shape():
    graph = nx.relabel_nodes(nx.karate_club_graph(), lambda i: f"member {i}")
    found = tarvo.minimize(graph, weight=None, seed=0)
    assert set(found.partition) == set(graph)
    assert set(found.partition.values()) == set(range(found.num_groups))
    assert set(found.parameters) == {
        "density_in",
        "density_out",
        "variation_in",
        "variation_out",
        "degree_correction",
    }
    assert "groups" in repr(found)


def test_progress_reports_levels_and_ends_with_the_answer(capsys):
    found = tarvo.minimize(planted_graph(groups=5, size=200, seed=9)[1], show_progress=True)
    lines = capsys.readouterr().err.splitlines()
    assert all(line.startswith("search:") for line in lines) and len(lines) > 1
    assert lines[-1] == (
        f"search: found {found.num_groups} groups, description length "
        f"{found.description_length:.2f} nats (model {found.model}, weights as "
        f"{found.weight_model})"
    )
    # The best so far never grows, per candidate searched.
    bests = {}
    for line in lines[:-1]:
        best = float(line.split("description length ")[1].split(" nats")[0])
        label = line.split("]")[-1]
        assert best <= bests.get(label, math.inf)
        bests[label] = best


@pytest.mark.parametrize(
    ("options", "error", "message"),
    [
        ({"num_groups": 0}, ValueError, "num_groups must be an integer in \\[1, 100\\]"),
        ({"num_groups": N + 1}, ValueError, "num_groups"),
        ({"num_groups": True}, ValueError, "num_groups"),
        ({"num_groups": 2.0}, ValueError, "num_groups"),
        ({"model": "nope"}, ValueError, "unknown model 'nope'"),
        ({"model": 3}, TypeError, "model must be a string"),
        ({"seed": 2**31}, ValueError, "seed"),
        ({"threads": 0}, ValueError, "threads must be a positive integer or None, got 0"),
        ({"threads": 2.0}, TypeError, "threads must be a positive integer or None"),
        ({"threads": True}, TypeError, "threads"),
    ],
)
def test_option_mistakes(options, error, message):
    with pytest.raises(error, match=message):
        tarvo.minimize(EDGES, nodes=NODES, **options)


@pytest.mark.parametrize(
    ("options", "message"),
    [
        ({"levels": -1}, "levels must be at least 0"),
        ({"regroup_rounds": -2}, "regroup_rounds must be at least 0, or -1"),
        ({"first_level": [0] * (N - 1)}, "first_level must give each node a label"),
        ({"first_level": [0] * (N - 1) + [N]}, "first_level must give each node a label"),
        ({"first_level": [-1] * N}, "first_level must give each node a label"),
    ],
)
def test_native_search_option_mistakes(options, message):
    with pytest.raises(ValueError, match=message):
        _tarvo.minimize_backend(N, EDGES, **options)


def test_native_search_rejects_bad_graphs():
    with pytest.raises(ValueError, match="num_nodes must be positive"):
        _tarvo.minimize_backend(0, [])
    with pytest.raises(ValueError, match="out-of-range"):
        _tarvo.minimize_backend(2, [(0, 2, 1.0)])
    with pytest.raises(ValueError, match="whole number"):
        _tarvo.minimize_backend(2, [(0, 1, 0.5)])
    # Unlike fit_backend, which reads it as 1, the search refuses a weight
    # that is not finite.
    for weight in (math.nan, math.inf):
        with pytest.raises(
            ValueError, match=r"edge 1 \(0, 2, .*\) has a weight that is not finite"
        ):
            _tarvo.minimize_backend(3, [(0, 1, 1.0), (0, 2, weight)])


# --- Fits that start from a search ------------------------------------------------

SCHEDULE = {"sweeps": 1, "burn_sweeps": 2, "samples_per_chain": 2}


def test_chain_c_of_a_search_started_fit_is_chain_0_of_seed_plus_c():
    both = tarvo.fit(EDGES, seed=10, num_chains=2, **SCHEDULE).samples
    second = tarvo.fit(EDGES, seed=11, num_chains=1, **SCHEDULE).samples
    pandas.testing.assert_frame_equal(
        both[both.chain_id == 1].drop(columns=["sample_id", "chain_id"]).reset_index(drop=True),
        second.drop(columns=["sample_id", "chain_id"]),
    )


@pytest.mark.parametrize(
    ("graph", "weight"),
    [(EDGES, "weight"), (nx.karate_club_graph(), None)],
    ids=["planted", "karate"],
)
def test_the_first_chain_takes_up_the_model_choices_search(monkeypatch, graph, weight):
    # The model choice searched the chosen model with the fit's seed: chain 0
    # takes up that search's restarts instead of running them again, and
    # samples what it would have sampled.
    backend = _tarvo.fit_backend
    given = []

    def recorded(*args, **options):
        given.append(options["earlier_search"])
        return backend(*args, **options)

    def without(*args, **options):
        return backend(*args, **{**options, "earlier_search": None})

    monkeypatch.setattr(_tarvo, "fit_backend", recorded)
    taken_up = tarvo.fit(graph, weight=weight, seed=2, **SCHEDULE)
    assert given[-1]["restarts"] > 1
    assert given[-1]["description_length"] >= taken_up.model_choice.description_length.iloc[0]
    monkeypatch.setattr(_tarvo, "fit_backend", without)
    searched = tarvo.fit(graph, weight=weight, seed=2, **SCHEDULE)
    pandas.testing.assert_frame_equal(taken_up.samples, searched.samples)
    # Nothing to take up when the model is named (no search chose it), nor
    # when the search began from shared first levels.
    monkeypatch.setattr(_tarvo, "fit_backend", recorded)
    tarvo.fit(graph, weight=weight, seed=2, model="tarvo", weight_model="counts", **SCHEDULE)
    monkeypatch.setattr(_model_selection, "SHARED_LEVEL_NODE_LIMIT", 10)
    tarvo.fit(graph, weight=weight, seed=2, **SCHEDULE)
    assert given[-2:] == [None, None]


def test_search_start_begins_at_the_searched_partition():
    fitted = tarvo.fit(EDGES, seed=4, num_chains=1, **SCHEDULE)
    # From the planted groups the chain stays near them; from a random start
    # it drifts towards many small groups.
    assert fitted.samples.num_groups.max() <= 6
    assert (
        tarvo.fit(EDGES, seed=4, num_chains=1, init="random", **SCHEDULE).samples.num_groups.min()
        > 6
    )


@pytest.mark.parametrize(
    ("init", "native"),
    [("random", {}), ([0, 1] * (N // 2), {"initial_partition": [0, 1] * (N // 2)})],
    ids=["random", "given"],
)
def test_other_starts_are_the_native_ones(init, native):
    result = tarvo.fit(EDGES, seed=3, init=init, nodes=NODES, **SCHEDULE)
    expected = _tarvo.fit_backend(
        N,
        EDGES,
        model=result.model,
        weight_model=result.weight_model,
        seed=3,
        merge_split=True,
        guided_moves=True,
        adapt_parameter_steps=True,
        **NATIVE_CHAIN_OPTIONS,
        **SCHEDULE,
        **native,
    )
    expected = expected.samples_df()
    pandas.testing.assert_frame_equal(result.samples, expected[result.samples.columns])


@pytest.mark.parametrize(
    ("options", "message"),
    [
        ({"init": "best"}, "init must be 'search', 'random'"),
        (
            {"init": "random", "initial_partition": [0] * N},
            "either as init or as initial_partition",
        ),
    ],
)
def test_init_mistakes(options, message):
    with pytest.raises(ValueError, match=message):
        tarvo.fit(EDGES, **options)


def test_every_chain_of_a_fit_starts_where_the_search_would():
    """The chains' start searches also begin from the spectral starts: on
    disassortative groups, which searches from single nodes alone miss (they
    end at one group), every chain starts at the groups, chain 0 exactly
    where tarvo.minimize with the fit's seed ends."""
    num_nodes, _, p_in, p_out, seed = HIDDEN_GROUPS["disassortative"]
    pairs, planted = planted_edges(num_nodes, 3, p_in, p_out, seed=seed)
    options = dict(weight=None, nodes=range(num_nodes), model="tarvo", weight_model="counts")
    result = tarvo.fit(pairs, seed=1, burn_sweeps=0, samples_per_chain=4, sweeps=1, **options)
    searched = tarvo.minimize(pairs, seed=1, **options)
    lengths = result.native.start_description_lengths
    assert lengths[0] == pytest.approx(searched.description_length, rel=1e-12)
    for start in result.native.start_partitions:
        assert nmi(start.tolist(), planted) >= 0.6
