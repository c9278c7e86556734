"""Held-out edges for comparing models on the same graph."""

from __future__ import annotations

from typing import Any

import numpy as np

from ._graph_input import to_indexed_graph

__all__ = ["split_edges"]


def split_edges(graph: Any, test_fraction: float = 0.1, *, seed: int = 0, **graph_options):
    """Split the edges of a graph reproducibly into training and test edges.

    Parameters
    ----------
    graph : graph
        Anything `tarvo.fit` reads.
    test_fraction : float, optional
        The share of the edges to hold out, in [0, 1].
    seed : int, optional
        Seeds the choice of test edges.
    **graph_options
        How to read the graph, as for `tarvo.fit`: ``weight``, ``source``,
        ``target``, ``nodes``, ``weight_scale``, ``round_weights`` and
        ``weight_model`` (which weights are accepted; "counts" by default).

    Returns
    -------
    train : networkx graph or list of tuple
        For a networkx graph, a copy of it without the test edges (so every
        node stays in the fit); otherwise a list of (u, v, weight) tuples in
        node labels. Pass ``nodes=...`` to `tarvo.fit` then, so that nodes
        seen only in test edges are fitted.
    test : list of tuple
        The held-out (u, v, weight) tuples in node labels.

    Raises
    ------
    ValueError
        When `test_fraction` lies outside [0, 1].
    """
    if not 0.0 <= test_fraction <= 1.0:
        raise ValueError(f"test_fraction must lie in [0, 1], got {test_fraction}")
    indexed = to_indexed_graph(graph, **graph_options)
    edges = [(indexed.nodes[u], indexed.nodes[v], w) for u, v, w in indexed.edges]
    rng = np.random.default_rng(seed)
    is_test = np.zeros(len(edges), dtype=bool)
    is_test[rng.permutation(len(edges))[: round(test_fraction * len(edges))]] = True
    test = [edge for edge, held_out in zip(edges, is_test) if held_out]
    if type(graph).__module__.startswith("networkx") and hasattr(graph, "remove_edges_from"):
        train = graph.copy()
        train.remove_edges_from([(u, v) for u, v, _ in test])
        return train, test
    train = [edge for edge, held_out in zip(edges, is_test) if not held_out]
    return train, test
