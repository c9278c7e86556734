"""tarvo.minimize: the partition of smallest description length."""

from __future__ import annotations

import sys
from collections.abc import Hashable, Iterable
from dataclasses import dataclass, field
from typing import Any

import numpy as np
import pandas as pd

from ._graph_input import to_indexed_graph, warn_if_no_edges
from ._model_selection import select_model
from ._models import model_name
from ._seeds import resolve_seed
from ._threads import resolve_threads
from ._weight_models import weight_model_name

__all__ = ["minimize", "SearchResult"]

PARAMETERS = ("density_in", "density_out", "variation_in", "variation_out", "degree_correction")


@dataclass(frozen=True)
class SearchResult:
    """The partition and parameters of smallest description length found.

    Attributes
    ----------
    partition : dict
        Node -> group, groups numbered 0, 1, ... in the order the nodes first use them.
    num_groups : int
        Number of groups.
    description_length : float
        H_A_b in nats: the description length of the graph and the partition at
        these parameters (lower is better).
    parameters : dict
        ``density_in``, ``density_out``, ``variation_in``, ``variation_out`` and
        ``degree_correction``.
    model : str
        The model searched (the chosen one under ``model="auto"``).
    weight_model : str
        How the weights were read (the chosen reading under ``"auto"``).
    model_choice : pandas.DataFrame or None
        With an automatic choice among several candidates: one row per
        candidate (``model``, ``weight_model``, ``description_length``,
        ``num_groups``), shortest description first; None otherwise. On
        graphs of up to 1,000 nodes the candidates race, and one left behind
        early shows the quicker search that left it behind, which a full
        search under it (``model=``, ``weight_model=``) may shorten.
    seed : int
        The seed the search used (drawn when it was given as None or a
        Generator), with which it can be repeated.
    """

    partition: dict
    num_groups: int
    description_length: float
    parameters: dict = field(default_factory=dict)
    model: str = "tarvo"
    weight_model: str = "counts"
    model_choice: pd.DataFrame | None = field(default=None, compare=False)
    seed: int = field(default=0, compare=False)

    @property
    def groups(self) -> list[list]:
        """The groups as lists of nodes, in group order."""
        groups: list[list] = [[] for _ in range(self.num_groups)]
        for node, group in self.partition.items():
            groups[group].append(node)
        return groups

    def __repr__(self) -> str:
        return (
            f"<tarvo.SearchResult: {len(self.partition)} nodes, {self.num_groups} groups, "
            f"description length {self.description_length:.2f} nats, model {self.model!r}, "
            f"weights as {self.weight_model}>"
        )


def minimize(
    graph: Any,
    *,
    model: str = "auto",
    weight_model: str = "auto",
    degree_correction: bool = True,
    seed: int | np.random.Generator | None = 0,
    num_groups: int | None = None,
    show_progress: bool = False,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
    nodes: Iterable[Hashable] | None = None,
    threads: int | None = None,
) -> SearchResult:
    """Find the partition and parameters of smallest description length.

    An agglomerative multilevel search: from one group per node, groups are
    merged level by level (each merge scored by its change of description
    length), nodes are moved greedily between levels, the free parameters are
    set to their best values, and a golden-section search over the number of
    groups settles on the best level. On small graphs the search repeats from
    several derived seeds, and rounds that dissolve a group and a neighbouring
    one into single nodes and regroup them lead out of local minima that
    moves of single nodes cannot leave.

    Parameters
    ----------
    graph
        Any graph that :func:`tarvo.fit` takes.
    model : str
        One of ``tarvo.MODELS`` (any letter case), or "auto" (the default):
        search under each of the six distinct models and keep the one whose
        description length is shortest (see `model_choice`).
    weight_model : str
        How the weights enter the model (`tarvo.WEIGHT_MODELS`): "counts" (a
        weight w is w parallel edges), or as a covariate of the simple graph,
        "geometric" (whole numbers >= 1), "exponential" (positive reals) or
        "normal" (any reals). "auto" (the default) compares the readings that
        describe the same data, by description length: "counts" and
        "geometric" for whole numbers, "exponential" and "normal" for
        positive reals, "normal" alone for weights of either sign.
    degree_correction : bool
        Start with degree correction (0.5) or without (0).
    seed : int, None or numpy.random.Generator
        The search is deterministic for a seed. None draws a seed from fresh
        entropy and a Generator draws one from itself; either way the integer
        used is ``found.seed``.
    num_groups : int, optional
        Exactly this many groups; by default the best number is searched.
    show_progress : bool
        Report the level in hand and the best description length on stderr.
    weight, source, target, nodes
        As for :func:`tarvo.fit`.
    threads : int, optional
        Threads for the searches under the candidate models and for the
        restarts of each; None (the default) uses every core this process
        may run on. The result for a seed is the same for any number.

    Returns
    -------
    SearchResult

    Examples
    --------
    >>> import networkx as nx, tarvo
    >>> found = tarvo.minimize(nx.karate_club_graph(), weight=None, seed=1)
    >>> found.num_groups >= 1
    True
    """
    model = model_name(model, allow_auto=True)
    weight_model = weight_model_name(weight_model)
    seed = resolve_seed(seed)
    threads = resolve_threads(threads)
    indexed = to_indexed_graph(
        graph, weight=weight, source=source, target=target, nodes=nodes, weight_model=weight_model
    )
    if not indexed.nodes:
        raise ValueError("the graph has no nodes")
    warn_if_no_edges(indexed)
    if num_groups is not None and (
        isinstance(num_groups, bool)
        or not isinstance(num_groups, int)
        or not 1 <= num_groups <= len(indexed.nodes)
    ):
        raise ValueError(
            f"num_groups must be an integer in [1, {len(indexed.nodes)}] "
            f"(the number of nodes), got {num_groups!r}"
        )
    selection = select_model(
        len(indexed.nodes),
        indexed.edges,
        model=model,
        weight_model=weight_model,
        degree_correction=degree_correction,
        seed=seed,
        num_groups=num_groups or 0,
        threads=threads,
        show_progress=show_progress,
        search_alone=True,
    )
    found = selection.found
    result = SearchResult(
        partition=dict(zip(indexed.nodes, found["partition"])),
        num_groups=found["num_groups"],
        description_length=found["description_length"],
        parameters={name: found[name] for name in PARAMETERS},
        model=selection.model,
        weight_model=selection.weight_model,
        model_choice=selection.table,
        seed=seed,
    )
    if show_progress:
        # The last line is the answer returned.
        print(
            f"search: found {result.num_groups} groups, description length "
            f"{result.description_length:.2f} nats (model {result.model}, weights as "
            f"{result.weight_model})",
            file=sys.stderr,
            flush=True,
        )
    return result
