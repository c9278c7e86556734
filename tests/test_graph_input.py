"""Graph inputs of tarvo.fit: every kind gives the fit of the equivalent edge
list, every input mistake a clear error; split_edges."""

import collections
import math

import networkx as nx
import numpy as np
import pandas as pd
import pandas.testing
import pytest
import scipy.sparse

import tarvo

# Two weighted 5-cliques joined by one edge, with a self-loop on node 1; edges
# in row-major upper-triangle order (the order a matrix is read in).
N = 10
EDGES = sorted(
    [(u, v, 2) for u in range(5) for v in range(u + 1, 5)]
    + [(u, v, 1 + (u + v) % 3) for u in range(5, N) for v in range(u + 1, N)]
    + [(0, 5, 1), (1, 1, 3)]
)
PAIRS = [(u, v) for u, v, _ in EDGES]
SCHEDULE = {"sweeps": 2, "burn_sweeps": 5, "samples_per_chain": 4, "seed": 3}


def fit(graph, **options):
    return tarvo.fit(graph, **SCHEDULE, **options)


def dense():
    matrix = np.zeros((N, N), dtype=np.int64)
    for u, v, w in EDGES:
        matrix[u, v] = matrix[v, u] = w
    return matrix


def networkx_graph(weight="weight"):
    graph = nx.Graph()
    for u, v, w in EDGES:
        graph.add_edge(u, v, **({weight: w} if weight else {}))
    return graph


def name(i):
    return f"n{i}"


@pytest.fixture(scope="module")
def references():
    return {"weighted": fit(EDGES), "unweighted": fit(PAIRS)}


def assert_same_fit(result, reference, label=lambda node: node):
    assert result.nodes == [label(node) for node in reference.nodes]
    for attribute in ("mdl_partition", "consensus_partition"):
        expected = {label(node): group for node, group in getattr(reference, attribute).items()}
        assert getattr(result, attribute) == expected
    pandas.testing.assert_frame_equal(result.samples, reference.samples)
    np.testing.assert_array_equal(result.partitions.to_numpy(), reference.partitions.to_numpy())


def test_weights_change_the_fit(references):
    # So that agreeing with the right reference below means something.
    assert not references["weighted"].samples.equals(references["unweighted"].samples)


FRAME = pd.DataFrame(EDGES, columns=["source", "target", "weight"])

INPUTS = {
    "networkx weighted": (lambda: networkx_graph(), {}, "weighted"),
    "networkx without weights": (lambda: networkx_graph(weight=None), {}, "unweighted"),
    "networkx named weight": (
        lambda: networkx_graph("strength"),
        {"weight": "strength"},
        "weighted",
    ),
    "networkx weights ignored": (lambda: networkx_graph(), {"weight": None}, "unweighted"),
    "scipy csr_array": (lambda: scipy.sparse.csr_array(dense()), {}, "weighted"),
    "scipy coo_matrix": (lambda: scipy.sparse.coo_matrix(dense()), {}, "weighted"),
    "dense int": (dense, {}, "weighted"),
    "dense float": (lambda: dense().astype(float), {}, "weighted"),
    "dense bool": (lambda: dense() > 0, {}, "unweighted"),
    "DataFrame weighted": (lambda: FRAME, {}, "weighted"),
    "DataFrame without weight": (lambda: FRAME[["source", "target"]], {}, "unweighted"),
    "DataFrame custom columns": (
        lambda: FRAME.set_axis(["from", "to", "count"], axis=1),
        {"source": "from", "target": "to", "weight": "count"},
        "weighted",
    ),
    "triples reversed and shuffled": (
        lambda: [(v, u, w) for u, v, w in reversed(EDGES)],
        {"nodes": range(N)},
        "weighted",
    ),
    "generator of triples": (lambda: (edge for edge in EDGES), {}, "weighted"),
}


@pytest.mark.parametrize("make, options, reference", INPUTS.values(), ids=INPUTS.keys())
def test_input_kinds_fit_like_the_edge_list(references, make, options, reference):
    assert_same_fit(fit(make(), **options), references[reference])


@pytest.mark.parametrize(
    "edges, reference",
    [
        ([(name(u), name(v), w) for u, v, w in EDGES], "weighted"),
        ([(name(u), name(v)) for u, v in PAIRS], "unweighted"),
        ([[name(u), name(v), np.int64(w)] for u, v, w in EDGES], "weighted"),
    ],
    ids=["triples", "pairs", "lists with numpy weights"],
)
def test_labelled_edges_fit_like_the_indexed_edge_list(references, edges, reference):
    assert_same_fit(fit(edges), references[reference], label=name)


def test_nodes_set_the_order_and_add_isolated_nodes():
    order = ["z", "lonely", "y", "x"]
    result = fit([("x", "y"), ("y", "z")], nodes=order)
    assert result.nodes == order
    assert list(result.mdl_partition) == order
    assert sorted(node for group in result.consensus_groups for node in group) == sorted(order)
    assert list(result.coincidence.index) == order
    assert result.coincidence.loc["lonely", "lonely"] == 1.0


def test_networkx_isolated_nodes_are_fitted():
    graph = networkx_graph()
    graph.add_node("alone")
    result = fit(graph)
    assert result.nodes == list(range(N)) + ["alone"]
    assert "alone" in result.mdl_partition


def test_nodes_order_leaves_the_fit_unchanged_when_it_is_the_graph_order(references):
    assert_same_fit(fit(EDGES, nodes=range(N)), references["weighted"])


# ------------------------------------------------------------------ mistakes


def directed():
    return nx.DiGraph([(0, 1)])


def asymmetric():
    return np.array([[0, 1], [0, 0]])


def weighted_networkx(w):
    graph = nx.Graph()
    graph.add_edge("a", "b", weight=w)
    return graph


MISTAKES = {
    "directed networkx graph": (directed, {}, ValueError, "directed.*to_undirected"),
    # Under the counts reading weights must be whole numbers; other readings
    # take real weights.
    "negative weight": (
        lambda: [(0, 1, -1)],
        {"weight_model": "counts"},
        ValueError,
        "non-negative",
    ),
    "fractional weight": (
        lambda: [(0, 1, 1.5)],
        {"weight_model": "counts"},
        ValueError,
        "whole numbers",
    ),
    "NaN weight": (lambda: [(0, 1, math.nan)], {}, ValueError, "finite"),
    "infinite weight": (lambda: [(0, 1, math.inf)], {}, ValueError, "finite"),
    "text weight": (lambda: [(0, 1, "heavy")], {}, TypeError, "not a number"),
    "negative networkx weight": (
        lambda: weighted_networkx(-2),
        {"weight_model": "counts"},
        ValueError,
        "non-negative",
    ),
    "fractional DataFrame weight": (
        lambda: pd.DataFrame({"source": [0], "target": [1], "weight": [0.5]}),
        {"weight_model": "counts"},
        ValueError,
        "whole numbers",
    ),
    "infinite dense entry": (
        lambda: np.array([[0, np.inf], [np.inf, 0]]),
        {},
        ValueError,
        "finite",
    ),
    "negative dense entry": (
        lambda: -np.ones((2, 2)),
        {"weight_model": "counts"},
        ValueError,
        "non-negative",
    ),
    "NaN dense entry": (lambda: np.array([[0, np.nan], [np.nan, 0]]), {}, ValueError, "symmetric"),
    "asymmetric dense": (asymmetric, {}, ValueError, "not symmetric.*A \\+ A.T"),
    "asymmetric sparse": (
        lambda: scipy.sparse.csr_array(asymmetric()),
        {},
        ValueError,
        "not symmetric",
    ),
    "non-square dense": (lambda: np.ones((2, 3)), {}, ValueError, "square.*\\(2, 3\\)"),
    "non-square sparse": (
        lambda: scipy.sparse.csr_array(np.ones((3, 2))),
        {},
        ValueError,
        "square",
    ),
    "three-dimensional array": (lambda: np.ones((2, 2, 2)), {}, ValueError, "2-dimensional"),
    "text matrix": (lambda: np.array([["a", "b"], ["b", "a"]]), {}, TypeError, "numeric"),
    "DataFrame without target": (
        lambda: pd.DataFrame({"source": [0], "to": [1]}),
        {},
        ValueError,
        "'target'.*target=",
    ),
    "DataFrame with wrongly named columns": (
        lambda: pd.DataFrame({"u": [0], "v": [1]}),
        {"source": "u", "target": "w"},
        ValueError,
        "no column 'w'",
    ),
    "DataFrame with a repeated column": (
        lambda: pd.DataFrame([[0, 1, 2]], columns=["source", "target", "target"]),
        {},
        ValueError,
        "more than one column named 'target'.*rename or drop",
    ),
    "DataFrame with a repeated weight column": (
        lambda: pd.DataFrame([[0, 1, 2, 3]], columns=["source", "target", "weight", "weight"]),
        {},
        ValueError,
        "more than one column named 'weight'",
    ),
    "edge with one item": (lambda: [(0,)], {}, ValueError, "1 items"),
    "edge with four items": (lambda: [(0, 1, 1, 1)], {}, ValueError, "4 items"),
    "edge as text": (lambda: ["ab"], {}, TypeError, "tuple"),
    "edge as a number": (lambda: [1, 2], {}, TypeError, "tuple"),
    "text as graph": (lambda: "a b", {}, TypeError, "networkx graph.*got str"),
    "dict as graph": (lambda: {0: [1]}, {}, TypeError, "got dict"),
    "number as graph": (lambda: 5, {}, TypeError, "got int"),
    "unhashable label": (lambda: [([0], 1)], {}, TypeError, "hashable"),
    "edge outside nodes": (lambda: [(0, 1)], {"nodes": [0]}, ValueError, "not in `nodes`"),
    "repeated node": (lambda: [(0, 1)], {"nodes": [0, 1, 0]}, ValueError, "more than once"),
    "no nodes": (list, {}, ValueError, "no nodes"),
}


@pytest.mark.parametrize("make, options, error, message", MISTAKES.values(), ids=MISTAKES.keys())
def test_input_mistakes(make, options, error, message):
    with pytest.raises(error, match=message):
        fit(make(), **options)


@pytest.mark.parametrize("missing", [None, math.nan])
def test_missing_endpoint_in_an_edge_table(missing):
    frame = pd.DataFrame({"source": ["a", "b"], "target": ["b", missing]})
    with pytest.raises(ValueError, match="row 1 of the edge table .*missing endpoints"):
        fit(frame)


# ------------------------------------------------------------------ split_edges

# No self-loops: a held-out self-loop must have an even weight.
MANY = [
    (f"v{u}", f"v{(u * 7 + k) % 40}", 1 + k)
    for u in range(40)
    for k in (1, 2, 3)
    if (u * 7 + k) % 40 != u
]


def as_multiset(edges):
    return collections.Counter((u, v, float(w)) for u, v, w in edges)


@pytest.mark.parametrize("fraction", [0.0, 0.25, 1.0])
def test_split_is_disjoint_complete_and_sized(fraction):
    train, test = tarvo.split_edges(MANY, fraction, seed=1)
    assert len(test) == round(fraction * len(MANY))
    assert as_multiset(train) + as_multiset(test) == as_multiset(MANY)


def test_split_is_reproducible_by_seed():
    first = tarvo.split_edges(MANY, 0.3, seed=5)
    assert tarvo.split_edges(MANY, 0.3, seed=5) == first
    assert tarvo.split_edges(MANY, 0.3, seed=6)[1] != first[1]


def test_split_of_a_networkx_graph_keeps_every_node_in_train():
    graph = nx.Graph()
    graph.add_weighted_edges_from(MANY)
    graph.add_node("isolated")
    edges_before = set(graph.edges)
    train, test = tarvo.split_edges(graph, 0.5, seed=2)
    assert set(graph.edges) == edges_before  # the input is left alone
    assert isinstance(train, nx.Graph)
    assert list(train.nodes) == list(graph.nodes)
    assert train.number_of_edges() + len(test) == graph.number_of_edges()
    for u, v, w in test:
        assert not train.has_edge(u, v)
        assert graph[u][v]["weight"] == w
    for u, v, w in train.edges(data="weight"):
        assert graph[u][v]["weight"] == w
    # The pieces plug into a fit and its held-out score.
    result = fit(train, store_posterior_predictive_data=True)
    assert math.isfinite(result.log_posterior_predictive(test))


def test_split_reads_any_input_kind():
    frame = pd.DataFrame(MANY, columns=["a", "b", "n"])
    assert tarvo.split_edges(frame, 0.3, seed=5, source="a", target="b", weight="n") == (
        tarvo.split_edges(MANY, 0.3, seed=5)
    )


@pytest.mark.parametrize("fraction", [-0.1, 1.5, math.nan])
def test_split_fraction_out_of_range(fraction):
    with pytest.raises(ValueError, match="test_fraction"):
        tarvo.split_edges(MANY, fraction)
