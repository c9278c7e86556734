"""Pictures of a fit with matplotlib. Each function draws on the given axes (or
a new figure), saves the figure when a path is given, and returns the axes."""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np

__all__ = ["plot_coincidence", "plot_trace", "plot_graph"]

_MAX_TICK_LABELS = 80


def plot_coincidence(result, *, ax=None, path: str | Path | None = None, cmap: str = "Blues"):
    """The coincidence matrix with nodes ordered by consensus group, group
    boundaries drawn and node labels on the axes for small graphs."""
    plt = _pyplot()
    ax = _axes(ax, plt, size=(7, 6))
    groups = result.consensus_groups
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
    ax.set_title(f"Coincidence matrix ({len(groups)} consensus groups)")
    _save(ax, path)
    return ax


def plot_trace(result, *, ax=None, path: str | Path | None = None):
    """Description length of every recorded sample, one line per chain."""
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


def plot_graph(
    result,
    graph=None,
    *,
    ax=None,
    path: str | Path | None = None,
    partition: str = "consensus",
    layout: dict | None = None,
    seed: int = 0,
):
    """The graph with nodes coloured by group of the consensus (or "mdl")
    partition. Uses networkx's spring layout where networkx is installed
    (pass `graph` to draw its edges, or a ready `layout` of node -> (x, y));
    without networkx the groups are placed on a circle of circles."""
    if partition not in ("consensus", "mdl"):
        raise ValueError('partition must be "consensus" or "mdl"')
    plt = _pyplot()
    ax = _axes(ax, plt, size=(7, 7))
    groups = result.consensus_partition if partition == "consensus" else result.mdl_partition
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
    cmap = plt.get_cmap("tab20" if max(colours, default=0) >= 10 else "tab10")
    ax.scatter(
        xy[:, 0], xy[:, 1], c=colours, cmap=cmap, s=60, edgecolors="black", linewidths=0.5, zorder=2
    )
    if len(nodes) <= _MAX_TICK_LABELS:
        for node, (x, y) in zip(nodes, xy):
            ax.annotate(str(node), (x, y), fontsize=6, xytext=(3, 3), textcoords="offset points")
    ax.set_axis_off()
    ax.set_title(f"{partition} partition: {len(set(colours))} groups")
    _save(ax, path)
    return ax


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

    indexed = to_indexed_graph(graph)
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
