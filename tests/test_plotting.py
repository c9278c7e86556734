"""Pictures of a fit: coincidence matrix, trace and graph."""

import matplotlib

matplotlib.use("Agg")

import matplotlib.axes
import matplotlib.pyplot as plt
import networkx as nx
import numpy as np
import pytest

import tarvo

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
EDGES = (
    [(f"a{u}", f"a{v}", 2) for u in range(5) for v in range(u + 1, 5)]
    + [(f"b{u}", f"b{v}", 1) for u in range(5) for v in range(u + 1, 5)]
    + [("a0", "b0", 1), ("a1", "a1", 2)]
)
GRAPH = nx.Graph()
GRAPH.add_weighted_edges_from(EDGES)


@pytest.fixture(scope="module")
def result():
    return tarvo.fit(GRAPH, sweeps=2, burn_sweeps=5, samples_per_chain=4, num_chains=3, seed=1)


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


PLOTS = {
    "coincidence": lambda r, **kw: tarvo.plot_coincidence(r, **kw),
    "trace": lambda r, **kw: tarvo.plot_trace(r, **kw),
    "graph without edges": lambda r, **kw: tarvo.plot_graph(r, **kw),
    "graph of networkx graph": lambda r, **kw: tarvo.plot_graph(r, GRAPH, **kw),
    "graph of edge list, mdl": lambda r, **kw: tarvo.plot_graph(r, EDGES, partition="mdl", **kw),
    "graph with a layout": lambda r, **kw: tarvo.plot_graph(
        r, GRAPH, layout=nx.circular_layout(GRAPH), **kw
    ),
    "coincidence method": lambda r, **kw: r.plot_coincidence(**kw),
    "trace method": lambda r, **kw: r.plot_trace(**kw),
    "graph method": lambda r, **kw: r.plot_graph(GRAPH, partition="mdl", **kw),
}


@pytest.mark.parametrize("plot", PLOTS.values(), ids=PLOTS.keys())
def test_plots_return_axes_and_write_png(result, plot, tmp_path):
    path = tmp_path / "picture.png"
    ax = plot(result, path=path)
    assert isinstance(ax, matplotlib.axes.Axes)
    data = path.read_bytes()
    assert data.startswith(PNG_MAGIC) and len(data) > 5000


@pytest.mark.parametrize("plot", PLOTS.values(), ids=PLOTS.keys())
def test_plots_draw_on_given_axes(result, plot, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    _, ax = plt.subplots()
    assert plot(result, ax=ax) is ax
    assert list(tmp_path.iterdir()) == []  # nothing saved without a path


def test_coincidence_is_ordered_by_consensus_group(result):
    ax = tarvo.plot_coincidence(result)
    order = [node for group in result.consensus_groups for node in group]
    expected = result.coincidence.loc[order, order].to_numpy()
    np.testing.assert_array_equal(ax.images[0].get_array(), expected)
    assert [label.get_text() for label in ax.get_xticklabels()] == order


def test_trace_has_one_line_per_chain(result):
    ax = tarvo.plot_trace(result)
    samples = result.samples
    assert len(ax.lines) == 3
    for chain, line in enumerate(ax.lines):
        expected = samples.loc[samples["chain_id"] == chain, "description_length"].to_numpy()
        np.testing.assert_array_equal(line.get_ydata(), expected)


@pytest.mark.parametrize("partition", ["consensus", "mdl"])
def test_graph_colours_nodes_by_group(result, partition):
    ax = tarvo.plot_graph(result, GRAPH, partition=partition)
    groups = getattr(result, f"{partition}_partition")
    (points,) = ax.collections
    assert len(points.get_offsets()) == len(result.nodes)
    np.testing.assert_array_equal(points.get_array(), [groups[n] for n in result.nodes])
    assert f"{len(set(groups.values()))} groups" in ax.get_title()


@pytest.mark.parametrize(
    "options, message",
    [({"partition": "best"}, "consensus.*mdl"), ({"layout": {"a0": (0, 0)}}, "no position")],
    ids=["unknown partition", "incomplete layout"],
)
def test_graph_mistakes(result, options, message):
    with pytest.raises(ValueError, match=message):
        tarvo.plot_graph(result, **options)
