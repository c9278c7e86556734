"""Every query of a FitResult, over one table: on node labels that are tuples
(networkx.grid_2d_graph names its nodes so) and on a result that holds no
samples, as a fit stopped before sampling leaves."""

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt
import networkx as nx
import numpy as np
import pandas as pd
import pytest

import _tarvo
import tarvo

GRID = nx.grid_2d_graph(3, 4)
NODES = list(GRID.nodes)
TEST_EDGES = list(GRID.edges)[:4]
CANDIDATES = list(nx.non_edges(GRID))[:6]


@pytest.fixture(scope="module")
def grid_result():
    return tarvo.fit(
        GRID,
        model="tarvo",
        weight_model="counts",
        sweeps=1,
        burn_sweeps=2,
        samples_per_chain=4,
        num_chains=2,
        seed=3,
        store_posterior_predictive_data=True,
    )


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def without_samples(result):
    """`result` as a fit stopped before its chains kept a sample leaves it:
    the chains' starts, no samples, marked partial."""
    state = result.native.state()
    state["columns"] = {name: values[:0] for name, values in state["columns"].items()}
    for key in ("partitions", "block_groups", "node_counts", "edge_counts", "weight_sums"):
        state[key] = state[key][:0]
    native = _tarvo.FitResult.from_state(state)
    return tarvo.FitResult(native, result.nodes, result.settings, partial=True)


def every_label(answer):
    return list(answer)


def flat(index):
    """The labels of a pandas axis that holds one label per node (tuples as
    labels, not as the levels of a MultiIndex)."""
    assert index.nlevels == 1, index
    return list(index)


def index_and_columns(frame):
    assert flat(frame.columns) == NODES
    return flat(frame.index)


def pair_ends(frame):
    return list(frame["source"]) + list(frame["target"])


def none_named(answer):
    return []


# name: (query, the node labels its answer names, whether it names every node
# in graph order, whether it needs samples).
QUERIES = {
    "consensus_partition": (lambda r: r.consensus_partition, every_label, True, True),
    "consensus_groups": (lambda r: sum(r.consensus_groups, []), every_label, False, True),
    "mdl_partition": (lambda r: r.mdl_partition, every_label, True, False),
    "mdl_groups": (lambda r: sum(r.mdl_groups, []), every_label, False, False),
    "partitions": (lambda r: r.partitions, lambda frame: flat(frame.columns), True, False),
    "coincidence": (lambda r: r.coincidence, index_and_columns, True, True),
    "coincidence_matrix": (lambda r: r.coincidence_matrix(), none_named, False, True),
    "coincidence_pairs": (lambda r: r.coincidence_pairs(0.25), pair_ends, False, True),
    "node_uncertainty": (lambda r: r.node_uncertainty(), lambda t: flat(t.index), True, True),
    "point_estimate": (lambda r: r.point_estimate().partition, every_label, True, True),
    "point_estimate_groups": (
        lambda r: sum(r.point_estimate().groups, []),
        every_label,
        False,
        True,
    ),
    "expected_loss": (lambda r: r.expected_loss(r.mdl_partition), none_named, False, True),
    "node_marginals": (lambda r: r.node_marginals(), lambda t: flat(t.index), True, True),
    "to_arviz": (lambda r: r.to_arviz(), none_named, False, True),
    "move_statistics": (lambda r: r.move_statistics, none_named, False, False),
    "log_posterior_predictive": (
        lambda r: r.log_posterior_predictive(TEST_EDGES),
        none_named,
        False,
        True,
    ),
    "log_posterior_predictive_f": (
        lambda r: r.log_posterior_predictive(TEST_EDGES, f=0.1),
        none_named,
        False,
        True,
    ),
    "edge_scores": (lambda r: r.edge_scores(CANDIDATES), none_named, False, True),
    "edge_scores_none": (lambda r: r.edge_scores([]), none_named, False, True),
    "plot_coincidence": (lambda r: r.plot_coincidence(), none_named, False, True),
    "plot_trace": (lambda r: r.plot_trace(), none_named, False, True),
    "plot_graph": (lambda r: r.plot_graph(GRID), none_named, False, True),
    "plot_blocks": (lambda r: r.plot_blocks(GRID), none_named, False, True),
    "plot_graph_mdl": (lambda r: r.plot_graph(GRID, partition="mdl"), none_named, False, False),
    "plot_graph_point_estimate": (
        lambda r: r.plot_graph(GRID, partition="point_estimate"),
        none_named,
        False,
        True,
    ),
}


@pytest.mark.parametrize("name", QUERIES)
def test_tuple_labels_work_in_every_query(grid_result, name):
    query, labels_of, names_every_node, _ = QUERIES[name]
    answer = query(grid_result)
    named = labels_of(answer)
    assert all(isinstance(label, tuple) and label in GRID for label in named), named
    if names_every_node:
        assert named == NODES
    if isinstance(answer, (float, np.ndarray)):
        assert np.all(np.isfinite(answer))


def test_edge_scores_read_pairs_of_tuples_in_any_form(grid_result):
    expected = grid_result.edge_scores(CANDIDATES)
    assert len(expected) == len(CANDIDATES)
    as_array = np.empty((len(CANDIDATES), 2), dtype=object)
    for row, pair in enumerate(CANDIDATES):
        as_array[row, 0], as_array[row, 1] = pair
    np.testing.assert_array_equal(grid_result.edge_scores(as_array), expected)
    np.testing.assert_array_equal(grid_result.edge_scores(iter(CANDIDATES)), expected)
    with pytest.raises(ValueError, match=r"\(9, 9\)"):
        grid_result.edge_scores([((0, 0), (9, 9))])
    with pytest.raises(ValueError, match="one node twice"):
        grid_result.edge_scores([((0, 0), (0, 0))])


def test_tuple_labels_survive_save_and_load(grid_result, tmp_path):
    loaded = tarvo.load(grid_result.save(tmp_path / "grid"))
    assert loaded == grid_result and loaded.nodes == NODES
    for name, (query, *_) in QUERIES.items():
        if not name.startswith("plot_"):
            again, first = query(loaded), query(grid_result)
            if isinstance(first, pd.DataFrame):
                pd.testing.assert_frame_equal(again, first)
            else:
                np.testing.assert_array_equal(np.asarray(again), np.asarray(first))


@pytest.mark.parametrize("name", QUERIES)
def test_a_result_without_samples_refuses_what_needs_them(grid_result, name):
    query, _, _, needs_samples = QUERIES[name]
    empty = without_samples(grid_result)
    assert empty.summary["num_samples"] == 0 and empty.partial
    if needs_samples:
        with pytest.raises(ValueError, match="holds no samples"):
            query(empty)
    else:
        query(empty)  # a chain's start or an empty table answers
