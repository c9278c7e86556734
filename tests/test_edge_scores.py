"""FitResult.edge_scores: the held-out score of one unit of weight per pair, in
node labels, for many pairs at once; and every mistake."""

import itertools

import numpy as np
import pytest

import tarvo

# Two weighted 4-cliques joined by one edge, with a self-loop.
LABELS = ["ann", "bob", ("pair", 1), 7, "eve", "fay", 2.5, "gus"]
EDGES = (
    [(LABELS[u], LABELS[v], 2) for u in range(4) for v in range(u + 1, 4)]
    + [(LABELS[u], LABELS[v], 1 + (u * v) % 3) for u in range(4, 8) for v in range(u + 1, 8)]
    + [("bob", "eve", 1), ("ann", "ann", 2)]
)
SCHEDULE = {"sweeps": 2, "burn_sweeps": 5, "samples_per_chain": 4, "num_chains": 2, "seed": 3}


@pytest.fixture(scope="module")
def result():
    return tarvo.fit(EDGES, store_posterior_predictive_data=True, **SCHEDULE)


def test_each_score_is_the_held_out_score_of_a_unit_edge(result):
    pairs = list(itertools.permutations(LABELS, 2))
    scores = result.edge_scores(pairs)
    assert scores.shape == (len(pairs),) and scores.dtype == np.float64
    expected = [result.log_posterior_predictive([(u, v, 1)]) for u, v in pairs]
    np.testing.assert_allclose(scores, expected, rtol=1e-10)
    # Symmetric, and no two pairs score alike merely for being pairs.
    np.testing.assert_allclose(scores, result.edge_scores([(v, u) for u, v in pairs]))
    assert len(np.unique(np.round(scores, 9))) > 1


def test_pairs_inside_a_clique_outscore_pairs_across(result):
    within = result.edge_scores([("ann", "bob"), ("eve", "fay")])
    across = result.edge_scores([("ann", "fay"), (7, 2.5)])
    assert within.min() > across.max()


def test_takes_arrays_and_empty_requests(result):
    table = np.array([["ann", "bob"], ["eve", 7]], dtype=object)
    np.testing.assert_array_equal(
        result.edge_scores(table), result.edge_scores([("ann", "bob"), ("eve", 7)])
    )
    assert result.edge_scores([]).shape == (0,)


@pytest.mark.parametrize(
    "pairs, message",
    [
        ([("ann", "zed")], "not in the fitted graph: \\['zed'\\]"),
        ([("ann", "bob"), ("eve", "eve")], "pair \\('eve', 'eve'\\) names one node twice"),
        ([("ann", "bob", "eve")], "must be \\(u, v\\) pairs"),
    ],
    ids=["unknown node", "one node twice", "three nodes"],
)
def test_mistakes(result, pairs, message):
    with pytest.raises(ValueError, match=message):
        result.edge_scores(pairs)


def test_needs_the_stored_counts():
    bare = tarvo.fit(EDGES, **SCHEDULE)
    with pytest.raises(ValueError, match="store_posterior_predictive_data=True"):
        bare.edge_scores([("ann", "bob")])


def test_a_fitted_graph_without_edges_asks_for_f():
    # Nodes only: the default f, held-out weight over training weight, has
    # nothing to divide by.
    with pytest.warns(UserWarning, match="no edges between distinct nodes"):
        empty = tarvo.fit([], nodes=range(4), store_posterior_predictive_data=True, **SCHEDULE)
    with pytest.raises(ValueError, match="no edges.*edge_scores needs a fitted graph with edges"):
        empty.edge_scores([(0, 1)])
    with pytest.raises(ValueError, match=r"no edges.*pass f \("):
        empty.log_posterior_predictive([(0, 1, 1)])
    assert np.isfinite(empty.log_posterior_predictive([(0, 1, 1)], f=1.0))
