"""Pictures of a fit with matplotlib. Each function draws on the given axes (or
a new figure), saves the figure when a path is given, and returns the axes."""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np

__all__ = ["plot_coincidence", "plot_trace", "plot_graph", "plot_blocks"]

_MAX_TICK_LABELS = 80
# A legend entry per group while the legend stays readable beside the picture.
_MAX_LEGEND_GROUPS = 20
_MAX_ANNOTATED_BLOCKS = 15

# The parameters every picture takes, written once into each docstring.
_DRAWING_OPTIONS = """\
    ax : matplotlib.axes.Axes, optional
        Axes to draw on; by default a new figure.
    path : str or pathlib.Path, optional
        Where to save the figure.
"""


def _picture(function):
    """Completes the docstring of a picture with the parameters all pictures take."""
    if function.__doc__:  # absent under python -OO
        function.__doc__ = function.__doc__.replace("    {drawing_options}\n", _DRAWING_OPTIONS)
    return function


@_picture
def plot_coincidence(
    result,
    *,
    ax=None,
    path: str | Path | None = None,
    cmap: str = "Blues",
    partition: str = "point_estimate",
):
    """The coincidence matrix, nodes ordered by group.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit to picture.
    {drawing_options}
    cmap : str, optional
        A matplotlib colour map for the shares.
    partition : {"point_estimate", "consensus", "mdl"}, optional
        The partition whose groups order the nodes and are outlined: the
        point estimate under the variation of information
        (`FitResult.point_estimate`, the default), the consensus or the
        minimum-description-length state's.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on, with group boundaries drawn and node labels on the
        axes for graphs of up to 80 nodes.
    """
    plt = _pyplot()
    ax = _axes(ax, plt, size=(7, 6))
    groups = _groups(result, partition)
    order = [node for group in groups for node in group]
    position = {node: i for i, node in enumerate(result.nodes)}
    index = [position[node] for node in order]
    matrix = result.coincidence_matrix()[np.ix_(index, index)]

    image = ax.imshow(matrix, cmap=cmap, vmin=0.0, vmax=1.0, interpolation="nearest")
    ax.figure.colorbar(image, ax=ax, fraction=0.046, pad=0.04, label="share of samples together")
    edge = -0.5
    for group in groups[:-1]:
        edge += len(group)
        ax.axhline(edge, color="crimson", linewidth=0.8)
        ax.axvline(edge, color="crimson", linewidth=0.8)
    if len(order) <= _MAX_TICK_LABELS:
        ticks = np.arange(len(order))
        labels = [str(node) for node in order]
        font = max(4, min(9, 600 // max(len(order), 1)))
        ax.set_xticks(ticks, labels, rotation=90, fontsize=font)
        ax.set_yticks(ticks, labels, fontsize=font)
    else:
        ax.set_xticks([])
        ax.set_yticks([])
    ax.set_title(f"Coincidence matrix ({len(groups)} groups, {_PARTITION_NAMES[partition]})")
    _save(ax, path)
    return ax


@_picture
def plot_trace(result, *, ax=None, path: str | Path | None = None):
    """Description length of every recorded sample, one line per chain.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit to picture.
    {drawing_options}

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on.
    """
    result.native.require_samples("trace of description lengths")
    plt = _pyplot()
    ax = _axes(ax, plt, size=(7, 4))
    table = result.samples
    for chain, rows in table.groupby("chain_id", sort=True):
        ax.plot(
            np.arange(len(rows)),
            rows["description_length"].to_numpy(),
            marker=".",
            label=f"chain {chain}",
        )
    ax.set_xlabel("sample")
    ax.set_ylabel("description length (nats)")
    ax.set_title("Description length by chain")
    ax.legend(loc="best", fontsize="small")
    _save(ax, path)
    return ax


@_picture
def plot_graph(
    result,
    graph=None,
    *,
    ax=None,
    path: str | Path | None = None,
    partition: str = "point_estimate",
    layout: dict | None = None,
    seed: int = 0,
):
    """The graph with its nodes coloured by group.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit whose partition colours the nodes.
    graph : graph or iterable of edges, optional
        The fitted graph (anything `tarvo.fit` reads), to draw its edges.
    {drawing_options}
    partition : {"point_estimate", "consensus", "mdl"}, optional
        Which partition of the fit to use: the point estimate under the
        variation of information (`FitResult.point_estimate`, the default),
        which does not split to hedge where the samples disagree, the
        consensus, or the minimum-description-length state's.
    layout : dict, optional
        Node -> (x, y); by default networkx's spring layout.
    seed : int, optional
        Seeds the spring layout.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on. Every group has its own colour however many groups
        there are; up to 20 groups are listed in a legend with their sizes.

    Raises
    ------
    ValueError
        When `partition` is not "point_estimate", "consensus" or "mdl", or `layout` misses
        a node.
    """
    groups = _partition(result, partition)
    plt = _pyplot()
    ax = _axes(ax, plt, size=(7, 7))
    nodes = result.nodes
    edges = _graph_edges(graph)
    if layout is None:
        layout = _layout(nodes, edges, groups, seed)
    missing = [node for node in nodes if node not in layout]
    if missing:
        raise ValueError(f"layout has no position for {len(missing)} node(s), e.g. {missing[:3]!r}")

    if edges:
        heaviest = max(w for _, _, w in edges) or 1.0
        for u, v, w in edges:
            (x0, y0), (x1, y1) = layout[u], layout[v]
            ax.plot(
                [x0, x1],
                [y0, y1],
                color="0.6",
                alpha=0.25 + 0.5 * w / heaviest,
                linewidth=0.5 + 1.5 * w / heaviest,
                zorder=1,
            )
    xy = np.array([layout[node] for node in nodes], dtype=float)
    colours = [groups[node] for node in nodes]
    count = max(colours, default=0) + 1
    cmap = group_colours(count)
    ax.scatter(
        xy[:, 0],
        xy[:, 1],
        c=colours,
        cmap=cmap,
        vmin=-0.5,
        vmax=count - 0.5,
        s=60,
        edgecolors="black",
        linewidths=0.5,
        zorder=2,
    )
    if count <= _MAX_LEGEND_GROUPS:
        handles = [
            plt.Line2D([], [], marker="o", linestyle="", color=cmap(group), markeredgecolor="black")
            for group in range(count)
        ]
        sizes = np.bincount(colours, minlength=count)
        ax.legend(
            handles,
            [f"group {group} ({sizes[group]})" for group in range(count)],
            loc="upper left",
            bbox_to_anchor=(1.0, 1.0),
            fontsize="small",
            frameon=False,
        )

    if len(nodes) <= _MAX_TICK_LABELS:
        for node, (x, y) in zip(nodes, xy):
            ax.annotate(str(node), (x, y), fontsize=6, xytext=(3, 3), textcoords="offset points")
    ax.set_axis_off()
    ax.set_title(f"{partition.replace('_', ' ')} partition: {len(set(colours))} groups")
    _save(ax, path)
    return ax


@_picture
def plot_blocks(
    result,
    graph,
    *,
    partition: str = "point_estimate",
    ax=None,
    path: str | Path | None = None,
    cmap: str = "Greys",
):
    """The summed edge weight between every pair of groups, as a matrix picture.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit whose partition groups the nodes.
    graph : graph or iterable of edges
        The fitted graph (anything `tarvo.fit` reads), whose edges are summed.
    partition : {"point_estimate", "consensus", "mdl"}, optional
        Which partition of the fit to use: the point estimate under the
        variation of information (`FitResult.point_estimate`, the default),
        which does not split to hedge where the samples disagree, the
        consensus, or the minimum-description-length state's.
    {drawing_options}
    cmap : str, optional
        A matplotlib colour map for the weights.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on. Cell (r, s) shows the weight between groups r and s
        (each edge inside a group counted once, on the diagonal); with few
        groups the cells carry their numbers.

    Raises
    ------
    ValueError
        When `partition` is not "point_estimate", "consensus" or "mdl", or an edge names a
        node the fit did not see.
    """
    groups = _partition(result, partition)
    edges = _graph_edges(graph)
    count = max(groups.values(), default=-1) + 1
    weights = np.zeros((count, count))
    for u, v, w in edges:
        if u not in groups or v not in groups:
            raise ValueError(f"edge ({u!r}, {v!r}) names a node that was not in the fitted graph")
        r, s = groups[u], groups[v]
        weights[r, s] += w
        if r != s:
            weights[s, r] += w
    plt = _pyplot()
    ax = _axes(ax, plt, size=(6, 5))
    image = ax.imshow(weights, cmap=cmap, interpolation="nearest")
    ax.figure.colorbar(image, ax=ax, fraction=0.046, pad=0.04, label="edge weight")
    if count <= _MAX_ANNOTATED_BLOCKS:
        middle = (weights.max() + weights.min()) / 2
        for r in range(count):
            for s in range(count):
                ax.text(
                    s,
                    r,
                    f"{weights[r, s]:g}",
                    ha="center",
                    va="center",
                    fontsize="small",
                    color="white" if weights[r, s] > middle else "black",
                )
    ax.set_xlabel("group")
    ax.set_ylabel("group")
    ax.set_title(f"Edge weight between {partition.replace('_', ' ')} groups ({count} groups)")
    _save(ax, path)
    return ax


def group_colours(count: int):
    """A colour map with one distinct colour for each of `count` groups.

    Parameters
    ----------
    count : int
        The number of groups.

    Returns
    -------
    matplotlib.colors.ListedColormap
        The 20 colours of "tab20" first, then those of "tab20b" and "tab20c",
        then hues spread by the golden ratio, so that neighbouring group numbers
        differ clearly however many groups there are.
    """
    from matplotlib import colormaps
    from matplotlib.colors import ListedColormap, hsv_to_rgb

    palette = [
        colour for name in ("tab20", "tab20b", "tab20c") for colour in colormaps[name].colors
    ]
    golden = (math.sqrt(5) - 1) / 2
    extra = max(count - len(palette), 0)
    palette += [
        tuple(hsv_to_rgb(((k * golden) % 1.0, 0.65 + 0.35 * (k % 2), 0.95 - 0.3 * (k % 3) / 2)))
        for k in range(extra)
    ]
    return ListedColormap(palette[: max(count, 1)], name=f"tarvo_{count}_groups")


_PARTITION_NAMES = {
    "point_estimate": "point estimate",
    "consensus": "consensus",
    "mdl": "minimum description length",
}


def _partition(result, partition: str) -> dict:
    if partition not in _PARTITION_NAMES:
        raise ValueError('partition must be "point_estimate", "consensus" or "mdl"')
    if partition == "point_estimate":
        return result.point_estimate().partition
    return result.consensus_partition if partition == "consensus" else result.mdl_partition


def _groups(result, partition: str) -> list[list]:
    """The groups of one of the fit's partitions, as lists of nodes in graph order."""
    labels = _partition(result, partition)
    groups: dict = {}
    for node in result.nodes:
        groups.setdefault(labels[node], []).append(node)
    return [groups[label] for label in sorted(groups)]


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("plotting needs matplotlib: pip install matplotlib") from None
    return plt


def _axes(ax, plt, size):
    if ax is not None:
        return ax
    _, ax = plt.subplots(figsize=size, layout="constrained")
    return ax


def _save(ax, path) -> None:
    if path is not None:
        ax.figure.savefig(path, dpi=150)


def _graph_edges(graph) -> list:
    """(u, v, w) in node labels from a networkx graph or an edge iterable."""
    if graph is None:
        return []
    from ._graph_input import to_indexed_graph

    # Any finite weight draws, whatever reading the fit chose.
    indexed = to_indexed_graph(graph, weight_model="auto")
    return [(indexed.nodes[u], indexed.nodes[v], w) for u, v, w in indexed.edges]


def _layout(nodes, edges, groups, seed) -> dict:
    try:
        import networkx as nx
    except ImportError:
        return _circle_of_circles(nodes, groups)
    g = nx.Graph()
    g.add_nodes_from(nodes)
    g.add_weighted_edges_from(edges)
    return nx.spring_layout(g, seed=seed)


def _circle_of_circles(nodes, groups) -> dict:
    members: dict = {}
    for node in nodes:
        members.setdefault(groups[node], []).append(node)
    layout = {}
    count = len(members)
    for k, group_nodes in enumerate(members.values()):
        cx, cy = math.cos(2 * math.pi * k / count), math.sin(2 * math.pi * k / count)
        radius = 0.3 * math.sqrt(len(group_nodes) / len(nodes)) if count > 1 else 1.0
        for j, node in enumerate(group_nodes):
            angle = 2 * math.pi * j / len(group_nodes)
            layout[node] = (
                cx * (count > 1) + radius * math.cos(angle),
                cy * (count > 1) + radius * math.sin(angle),
            )
    return layout
