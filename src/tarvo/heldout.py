"""Held-out edges for comparing models on the same graph."""

from __future__ import annotations

from typing import Any

import numpy as np

from ._graph_input import to_indexed_graph

__all__ = ["split_edges"]


def split_edges(graph: Any, test_fraction: float = 0.1, *, seed: int = 0, **graph_options):
    """Splits the edges of a graph reproducibly into training and test edges.

    Accepts what tarvo.fit accepts (graph_options: weight, source, target,
    nodes). Returns (train, test): for a networkx graph, train is a copy of
    the graph without the test edges (so every node stays in the fit); for
    other inputs, both are lists of (u, v, weight) tuples in node labels — pass
    nodes=... to tarvo.fit so that nodes seen only in test edges are fitted.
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
