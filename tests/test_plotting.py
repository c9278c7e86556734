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
    "blocks": lambda r, **kw: tarvo.plot_blocks(r, GRAPH, **kw),
    "blocks of edge list, mdl": lambda r, **kw: tarvo.plot_blocks(r, EDGES, partition="mdl", **kw),
    "blocks method": lambda r, **kw: r.plot_blocks(GRAPH, **kw),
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


def labels_of(result, partition):
    """Node -> group of the partition named; the point estimate by default."""
    if partition is None:
        return result.point_estimate().partition
    return getattr(result, f"{partition}_partition")


@pytest.mark.parametrize(
    "options, groups",
    [
        ({}, lambda r: r.point_estimate().groups),
        ({"partition": "consensus"}, lambda r: r.consensus_groups),
        ({"partition": "mdl"}, lambda r: r.mdl_groups),
    ],
    ids=["point estimate by default", "consensus", "mdl"],
)
def test_coincidence_is_ordered_by_group(result, options, groups):
    ax = tarvo.plot_coincidence(result, **options)
    order = [node for group in groups(result) for node in group]
    expected = result.coincidence.loc[order, order].to_numpy()
    np.testing.assert_array_equal(ax.images[0].get_array(), expected)
    assert [label.get_text() for label in ax.get_xticklabels()] == order
    assert f"({len(groups(result))} groups" in ax.get_title()


def test_trace_has_one_line_per_chain(result):
    ax = tarvo.plot_trace(result)
    samples = result.samples
    assert len(ax.lines) == 3
    for chain, line in enumerate(ax.lines):
        expected = samples.loc[samples["chain_id"] == chain, "description_length"].to_numpy()
        np.testing.assert_array_equal(line.get_ydata(), expected)


@pytest.mark.parametrize("partition", [None, "consensus", "mdl"])
def test_graph_colours_nodes_by_group(result, partition):
    options = {} if partition is None else {"partition": partition}
    ax = tarvo.plot_graph(result, GRAPH, **options)
    groups = labels_of(result, partition)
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


@pytest.mark.parametrize("partition", [None, "consensus", "mdl"])
def test_blocks_sum_the_weights_between_groups(result, partition):
    options = {} if partition is None else {"partition": partition}
    ax = tarvo.plot_blocks(result, GRAPH, **options)
    groups = labels_of(result, partition)
    count = len(set(groups.values()))
    expected = np.zeros((count, count))
    for u, v, w in EDGES:
        expected[groups[u], groups[v]] += w
        if groups[u] != groups[v]:
            expected[groups[v], groups[u]] += w
    np.testing.assert_array_equal(ax.images[0].get_array(), expected)
    assert expected.sum() > 0
    assert len(ax.texts) == count * count  # few groups: every cell carries its number


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda r: tarvo.plot_blocks(r, GRAPH, partition="best"), "consensus.*mdl"),
        (lambda r: tarvo.plot_blocks(r, [("a0", "zed", 1)]), "'zed'.*not in the fitted graph"),
    ],
    ids=["unknown partition", "unknown node"],
)
def test_blocks_mistakes(result, call, message):
    with pytest.raises(ValueError, match=message):
        call(result)


class ManyGroups:
    """A stand-in result: `count` groups of two nodes each."""

    def __init__(self, count):
        self.nodes = list(range(2 * count))
        self.consensus_partition = {node: node // 2 for node in self.nodes}
        self.mdl_partition = self.consensus_partition


@pytest.mark.parametrize("count", [3, 20, 21, 75])
def test_graph_gives_every_group_its_own_colour(count):
    ax = tarvo.plot_graph(ManyGroups(count), partition="consensus")
    ax.figure.canvas.draw()  # colours are mapped when drawn
    (points,) = ax.collections
    colours = {tuple(np.round(c, 6)) for c in points.get_facecolors()}
    assert len(colours) == count
    legend = ax.get_legend()
    if count <= 20:
        assert [text.get_text() for text in legend.get_texts()][-1] == f"group {count - 1} (2)"
    else:
        assert legend is None  # too many groups to list beside the picture
