"""Turning the graphs users hand us into node labels and an indexed edge list."""

from __future__ import annotations

import math
import numbers
import warnings
from collections.abc import Hashable, Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
import pandas as pd

from ._rejections import rejection
from ._weight_models import check_weight

__all__ = ["IndexedGraph", "to_indexed_graph", "index_partition", "index_edges"]


@dataclass(frozen=True)
class IndexedGraph:
    """Node labels (index -> label) and edges as (index, index, weight) triples."""

    nodes: list
    edges: list[tuple[int, int, float]]

    @property
    def index(self) -> dict:
        return {label: i for i, label in enumerate(self.nodes)}


def to_indexed_graph(
    graph: Any,
    *,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
    nodes: Iterable[Hashable] | None = None,
    weight_scale: float = 1.0,
    round_weights: bool = False,
    weight_model: str = "counts",
) -> IndexedGraph:
    """Reads a networkx graph, a scipy sparse matrix, a square numpy array, a
    pandas DataFrame of edges or an iterable of (u, v) / (u, v, w) tuples.

    Nodes are numbered in the order of ``nodes`` when given (which also adds
    isolated nodes), else in the graph's own order: the networkx node order,
    the matrix rows, or first appearance in the edge list. Weights, multiplied
    by ``weight_scale`` and rounded to the nearest whole number (halves up)
    when ``round_weights`` is set, must be finite, non-negative whole numbers
    under ``weight_model="counts"``; other weight models check that the
    weights suit them ("auto": any finite number).
    An edge attribute or column named by ``weight`` must exist, except for the
    conventional name "weight", whose absence means every edge weighs 1.
    """
    _check_weight_conversion(weight_scale, round_weights)
    if _is_networkx_graph(graph):
        labels, triples = _from_networkx(graph, weight)
    elif _is_sparse_matrix(graph):
        labels, triples = _from_matrix(_sparse_upper_triangle(graph))
    elif isinstance(graph, np.ndarray):
        labels, triples = _from_matrix(_dense_upper_triangle(graph))
    elif isinstance(graph, pd.DataFrame):
        labels, triples = None, _from_dataframe(graph, source, target, weight)
    elif isinstance(graph, (str, bytes, bytearray, Mapping)) or not isinstance(graph, Iterable):
        raise TypeError(
            "graph must be a networkx graph, a scipy sparse matrix, a square numpy array, "
            "a pandas DataFrame of edges or an iterable of (u, v) or (u, v, weight) tuples; "
            f"got {type(graph).__name__}"
        )
    else:
        labels, triples = None, _from_iterable(graph)

    if nodes is not None:
        labels = _unique_labels(nodes)
    elif labels is None:
        labels = _labels_by_first_appearance(triples)
    index = {label: i for i, label in enumerate(labels)}
    edges = []
    for u, v, w in triples:
        _check_weight_is_number(u, v, w)
        w = _as_count(w, weight_scale, round_weights)
        if weight_model == "counts":
            _check_weight(u, v, w)
        else:
            check_weight(u, v, w, weight_model)
        try:
            edges.append((index[u], index[v], float(w)))
        except KeyError as missing:
            raise ValueError(
                f"edge ({u!r}, {v!r}) names node {missing.args[0]!r}, which is not in `nodes`"
            ) from None
    return IndexedGraph(labels, edges)


def warn_if_no_edges(indexed: IndexedGraph, stacklevel: int = 3) -> None:
    """Warns when no edge joins two distinct nodes: there is then no group
    structure to find, whatever partition a fit or search returns."""
    if not any(u != v for u, v, _ in indexed.edges):
        warnings.warn(
            f"the graph has no edges between distinct nodes ({len(indexed.nodes)} nodes): "
            "there is no group structure to find, and the groups returned only reflect "
            "the prior",
            UserWarning,
            stacklevel=stacklevel,
        )


def index_partition(partition: Mapping | Sequence, nodes: list) -> list[int]:
    """Group labels per node index, numbered 0, 1, ... by first appearance.

    ``partition`` maps every node to a group, or lists one group per node in
    the graph's node order.
    """
    if isinstance(partition, Mapping):
        known = set(nodes)
        unknown = [node for node in partition if node not in known]
        if unknown:
            raise ValueError(
                f"initial_partition names nodes that are not in the graph: {unknown[:5]!r}"
            )
        missing = [node for node in nodes if node not in partition]
        if missing:
            raise ValueError(
                f"initial_partition gives no group for {len(missing)} node(s), "
                f"e.g. {missing[:5]!r}; "
                "give a group for every node"
            )
        groups = [partition[node] for node in nodes]
    elif isinstance(partition, (str, bytes)) or not isinstance(partition, Sequence | np.ndarray):
        raise TypeError("initial_partition must be a mapping node -> group or a sequence of groups")
    else:
        groups = list(partition)
        if len(groups) != len(nodes):
            raise ValueError(
                f"initial_partition has {len(groups)} labels but the graph has {len(nodes)} "
                "nodes; give one group label per node"
            )
    numbering: dict = {}
    try:
        return [numbering.setdefault(group, len(numbering)) for group in groups]
    except TypeError:
        raise TypeError("group labels in initial_partition must be hashable") from None


def index_edges(
    edges: Any,
    index: Mapping,
    *,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
    weight_model: str = "counts",
) -> list[tuple[int, int, float]]:
    """Edges in node labels (any input that to_indexed_graph reads) as index triples."""
    graph = to_indexed_graph(
        edges, weight=weight, source=source, target=target, weight_model=weight_model
    )
    unknown = [label for label in graph.nodes if label not in index]
    if unknown:
        raise ValueError(f"edges name nodes that were not in the fitted graph: {unknown[:5]!r}")
    return [(index[graph.nodes[u]], index[graph.nodes[v]], w) for u, v, w in graph.edges]


_CONVENTIONAL_WEIGHT = "weight"


def _is_networkx_graph(graph: Any) -> bool:
    return type(graph).__module__.startswith("networkx") and hasattr(graph, "is_directed")


def _is_sparse_matrix(graph: Any) -> bool:
    try:
        import scipy.sparse
    except ImportError:
        return False
    return scipy.sparse.issparse(graph)


def _from_networkx(graph: Any, weight: str | None):
    if graph.is_directed():
        raise ValueError(
            "directed graphs are not supported: the model is undirected; "
            "pass graph.to_undirected() to fit both directions as one edge"
        )
    labels = list(graph.nodes())
    if weight not in (None, _CONVENTIONAL_WEIGHT) and graph.number_of_edges():
        if not any(weight in data for _, _, data in graph.edges(data=True)):
            raise ValueError(
                rejection(
                    f"no edge of the graph has the attribute weight={weight!r}",
                    "name an attribute the edges carry, or pass weight=None for an unweighted fit",
                )
            )
    triples = [
        (u, v, data.get(weight, 1) if weight is not None else 1)
        for u, v, data in graph.edges(data=True)
    ]
    return labels, triples


def _sparse_upper_triangle(matrix: Any):
    import scipy.sparse

    matrix = scipy.sparse.csr_array(matrix)
    _check_square(matrix.shape)
    if (matrix != matrix.T).nnz:
        raise ValueError(
            "the adjacency matrix is not symmetric: the model is undirected; "
            "symmetrise it (e.g. A + A.T) or pass only one direction as an edge list"
        )
    upper = scipy.sparse.triu(matrix).tocoo()
    return matrix.shape[0], zip(upper.row.tolist(), upper.col.tolist(), upper.data.tolist())


def _dense_upper_triangle(matrix: np.ndarray):
    if matrix.ndim != 2:
        raise ValueError(f"an adjacency matrix must be 2-dimensional, got {matrix.ndim} dimensions")
    _check_square(matrix.shape)
    if not np.issubdtype(matrix.dtype, np.number) and matrix.dtype != bool:
        raise TypeError(f"the adjacency matrix must be numeric, got dtype {matrix.dtype}")
    if not np.array_equal(matrix, matrix.T):
        raise ValueError(
            "the adjacency matrix is not symmetric (or holds NaN): the model is undirected; "
            "symmetrise it (e.g. A + A.T) or pass only one direction as an edge list"
        )
    rows, cols = np.nonzero(np.triu(matrix))
    return matrix.shape[0], zip(rows.tolist(), cols.tolist(), matrix[rows, cols].tolist())


def _from_matrix(shape_and_entries):
    size, entries = shape_and_entries
    return list(range(size)), list(entries)


def _check_square(shape) -> None:
    if shape[0] != shape[1]:
        raise ValueError(f"an adjacency matrix must be square, got shape {tuple(shape)}")


def _from_dataframe(frame: pd.DataFrame, source: str, target: str, weight: str | None):
    missing = [name for name in (source, target) if name not in frame.columns]
    if missing:
        raise ValueError(
            f"the edge table has no column {missing[0]!r} (columns: {list(frame.columns)!r}); "
            "name the endpoint columns with source= and target="
        )
    used = [source, target] + ([weight] if weight is not None and weight in frame.columns else [])
    repeated = sorted({str(name) for name in used if (frame.columns == name).sum() > 1})
    if repeated:
        raise ValueError(
            f"the edge table has more than one column named {repeated[0]!r} "
            f"(columns: {list(frame.columns)!r}); rename or drop the duplicates"
        )
    missing_rows = frame[[source, target]].isna().any(axis=1)
    if missing_rows.any():
        row = missing_rows.to_numpy().nonzero()[0][0]
        raise ValueError(
            f"row {row} of the edge table has no {source!r} or {target!r} node; "
            "drop or fill the rows with missing endpoints"
        )
    if weight not in (None, _CONVENTIONAL_WEIGHT) and weight not in frame.columns:
        raise ValueError(
            rejection(
                f"the edge table has no weight column {weight!r} "
                f"(columns: {list(frame.columns)!r})",
                "name the weight column with weight=, or pass weight=None for an unweighted fit",
            )
        )
    weights = frame[weight] if weight is not None and weight in frame.columns else None
    sources = frame[source].tolist()
    targets = frame[target].tolist()
    if weights is None:
        return [(u, v, 1) for u, v in zip(sources, targets)]
    return list(zip(sources, targets, weights.tolist()))


def _from_iterable(edges: Iterable):
    triples = []
    for edge in edges:
        if isinstance(edge, (str, bytes)) or not isinstance(edge, Sequence | np.ndarray):
            raise TypeError(f"each edge must be a (u, v) or (u, v, weight) tuple, got {edge!r}")
        if len(edge) == 2:
            triples.append((edge[0], edge[1], 1))
        elif len(edge) == 3:
            triples.append(tuple(edge))
        else:
            raise ValueError(
                "each edge must be a (u, v) or (u, v, weight) tuple, "
                f"got {len(edge)} items: {edge!r}"
            )
    return triples


def _labels_by_first_appearance(triples) -> list:
    seen: dict = {}
    for u, v, _ in triples:
        for label in (u, v):
            try:
                seen.setdefault(label, None)
            except TypeError:
                raise TypeError(f"node labels must be hashable, got {label!r}") from None
    return list(seen)


def _unique_labels(nodes: Iterable[Hashable]) -> list:
    labels = list(nodes)
    if len(set(labels)) != len(labels):
        raise ValueError("`nodes` lists some node more than once")
    return labels


def _check_weight_conversion(weight_scale, round_weights) -> None:
    if isinstance(weight_scale, bool) or not isinstance(weight_scale, numbers.Real):
        raise TypeError(f"weight_scale must be a number, got {weight_scale!r}")
    if not (math.isfinite(weight_scale) and weight_scale > 0):
        raise ValueError(
            rejection(
                f"weight_scale is {weight_scale!r}",
                "it multiplies every weight, so it must be finite and positive",
            )
        )
    if not isinstance(round_weights, bool):
        raise TypeError(f"round_weights must be True or False, got {round_weights!r}")


def _check_weight_is_number(u, v, w) -> None:
    if not isinstance(w, numbers.Real):
        raise TypeError(f"edge ({u!r}, {v!r}) has a weight that is not a number: {w!r}")


def _as_count(w, weight_scale: float, round_weights: bool):
    """The weight scaled and, when asked, rounded to the nearest whole number
    (halves up); left as given otherwise, so the whole-number check sees it."""
    if weight_scale != 1.0:
        w = w * weight_scale
    if round_weights and math.isfinite(w):
        w = math.floor(w + 0.5)
    return w


def _check_weight(u, v, w) -> None:
    if isinstance(w, bool):
        return
    if not math.isfinite(w) or w < 0 or w != math.floor(w):
        raise ValueError(
            rejection(
                f"edge ({u!r}, {v!r}) has weight {w!r}: weights count edges, so they must be "
                "finite, non-negative whole numbers",
                "read real-valued weights with weight_model='exponential' or 'normal' (or "
                "'auto'), or turn real-valued weights into counts explicitly with weight_scale= "
                "(multiplies every weight) and round_weights=True",
            )
        )
