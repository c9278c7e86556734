"""The result of tarvo.fit, in the user's node labels."""

from __future__ import annotations

import functools
import math
import numbers
from pathlib import Path
from typing import Any

import numpy as np
import pandas as pd

import _tarvo

from . import diagnostics
from ._graph_input import index_edges

__all__ = ["FitResult"]

# The columns of the native table of samples before its node columns.
_SAMPLE_COLUMNS = ["sample_id"] + [name for name, _, shown in _tarvo.SAMPLE_COLUMNS if shown]


def _states_equal(a, b) -> bool:
    """Native result states equal entry by entry (NaN equal to NaN)."""
    if isinstance(a, dict):
        return (
            isinstance(b, dict)
            and a.keys() == b.keys()
            and all(_states_equal(a[k], b[k]) for k in a)
        )
    if isinstance(a, np.ndarray):
        return (
            isinstance(b, np.ndarray)
            and a.dtype == b.dtype
            and np.array_equal(a, b, equal_nan=a.dtype.kind == "f")
        )
    return a == b


def _canonical_groups(labels: list[int]) -> list[int]:
    """Group labels renumbered 0, 1, ... in the order the nodes first use them."""
    numbering: dict[int, int] = {}
    return [numbering.setdefault(label, len(numbering)) for label in labels]


class FitResult:
    """Samples of partitions and parameters from a fit, with their summaries.

    Partitions are given in the graph's node labels, with groups numbered 0, 1,
    ... in the order in which the nodes (in graph order) first meet them.
    Description lengths are in nats; lower is better.

    A result pickles, and saves to a folder of open files with save(); a result
    of a fit stopped by Ctrl-C is marked partial.
    """

    def __init__(
        self,
        native: _tarvo.FitResult,
        nodes: list,
        settings: dict[str, Any],
        *,
        partial: bool = False,
    ):
        self._native = native
        self._nodes = list(nodes)
        self._settings = dict(settings)
        self._partial = partial

    @functools.cached_property
    def _sample_table(self) -> pd.DataFrame:
        # Built on first use: one row per sample, one column per node.
        return self._native.samples_df()

    # --- What was fitted ---------------------------------------------------
    @property
    def native(self) -> _tarvo.FitResult:
        """The underlying native result (node indices instead of labels)."""
        return self._native

    @property
    def nodes(self) -> list:
        """Node labels; position i is the node the native result calls i."""
        return list(self._nodes)

    @property
    def settings(self) -> dict[str, Any]:
        """The fit's model and schedule."""
        return dict(self._settings)

    @property
    def partial(self) -> bool:
        """True when the fit was stopped before every chain had all its samples."""
        return self._partial

    # --- Keeping ---------------------------------------------------------------
    def save(self, path, *, overwrite: bool = False) -> Path:
        """Writes the result into the folder `path` as plain files (CSV, NPY
        and JSON; see tarvo.load), atomically. A folder that exists and is not
        empty is replaced only with overwrite=True. Returns the path."""
        from ._saved_result import save_result

        return save_result(self, path, overwrite=overwrite)

    def __getstate__(self) -> dict[str, Any]:
        # The sample table is rebuilt on first use after unpickling.
        return {k: v for k, v in vars(self).items() if k != "_sample_table"}

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, FitResult):
            return NotImplemented
        return (
            self._nodes == other._nodes
            and self._settings == other._settings
            and self._partial == other._partial
            and _states_equal(self._native.state(), other._native.state())
        )

    __hash__ = None  # type: ignore[assignment]  # equal by value, and mutable caches

    # --- Partitions --------------------------------------------------------
    @property
    def mdl_value(self) -> float:
        """Smallest description length of any sample (nats)."""
        return self._native.mdl_value

    @property
    def mdl_partition(self) -> dict:
        """Node -> group of the minimum-description-length sample."""
        return self._as_mapping(self._native.mdl_partition)

    @property
    def mdl_groups(self) -> list[list]:
        """Groups of the minimum-description-length sample, as lists of nodes."""
        return self._as_groups(self._native.mdl_partition)

    @property
    def consensus_partition(self) -> dict:
        """Node -> group of the sampled partition that best agrees with all samples."""
        return self._as_mapping(self._native.consensus_partition())

    @property
    def consensus_groups(self) -> list[list]:
        """Groups of the consensus partition, as lists of nodes."""
        return self._as_groups(self._native.consensus_partition())

    # --- Co-membership -----------------------------------------------------
    def coincidence_matrix(self) -> np.ndarray:
        """N x N array: the fraction of samples that put two nodes in one group."""
        return self._native.coincidence_matrix()

    def coincidence_pairs(self, min_share: float = 0.5) -> pd.DataFrame:
        """The coincidence matrix in sparse form, for graphs too large for the
        N x N array: one row (source, target, share) per pair of nodes that at
        least `min_share` (in (0, 1]) of the samples put in one group, each pair
        once, in node order. Time grows with the number of such meetings."""
        if isinstance(min_share, bool) or not isinstance(min_share, numbers.Real):
            raise TypeError(f"min_share must be a number in (0, 1], got {min_share!r}")
        first, second, share = self._native.coincidence_pairs(float(min_share))
        labels = np.empty(len(self._nodes), dtype=object)
        labels[:] = self._nodes
        return pd.DataFrame({"source": labels[first], "target": labels[second], "share": share})

    @property
    def coincidence(self) -> pd.DataFrame:
        """The coincidence matrix labelled by node on both axes."""
        return pd.DataFrame(self.coincidence_matrix(), index=self._nodes, columns=self._nodes)

    # --- Samples -----------------------------------------------------------
    @property
    def samples(self) -> pd.DataFrame:
        """One row per sample: chain, description length, number of groups,
        parameters and description-length terms."""
        return self._sample_table[_SAMPLE_COLUMNS].copy()

    @property
    def partitions(self) -> pd.DataFrame:
        """One row per sample, one column per node: the sampled group labels
        (as the sampler holds them)."""
        node_columns = self._sample_table.columns[len(_SAMPLE_COLUMNS) :]
        frame = self._sample_table[node_columns].copy()
        frame.columns = pd.Index(self._nodes, dtype=object)
        return frame

    @property
    def summary(self) -> dict[str, float]:
        """Number of samples, mean and variance of the number of groups, mean
        and best description length."""
        return self._native.summary

    def diagnostics(self) -> pd.DataFrame:
        """R-hat and bulk and tail effective sample sizes, across chains, of the
        description length and of the number of groups (NaN with fewer than 4
        samples per chain or when a quantity never changes)."""
        rows = {}
        for column in ("description_length", "num_groups"):
            draws = self._draws(column)
            rows[column] = {
                "rhat": diagnostics.rhat(draws),
                "ess_bulk": diagnostics.ess_bulk(draws),
                "ess_tail": diagnostics.ess_tail(draws),
            }
        return pd.DataFrame.from_dict(rows, orient="index")

    # --- Prediction ----------------------------------------------------------
    def log_posterior_predictive(
        self,
        test_edges,
        f: float | None = None,
        *,
        weight: str | None = "weight",
        source: str = "source",
        target: str = "target",
    ) -> float:
        """Log posterior predictive probability of held-out edges (in node labels),
        averaged over the samples. f scales the expected test weight; without it
        the fit must have been made with store_posterior_predictive_data=True."""
        if f is not None:
            if isinstance(f, bool) or not isinstance(f, numbers.Real):
                raise TypeError(f"f must be a number or None, got {f!r}")
            if not (math.isfinite(f) and f > 0):
                raise ValueError(
                    f"f scales the expected held-out weight and must be a positive finite "
                    f"number, got {f!r}"
                )
        if not self._settings.get("store_posterior_predictive_data", True):
            raise ValueError(
                "this fit kept no block counts, so held-out edges cannot be scored against it "
                "(with or without f): fit again with store_posterior_predictive_data=True"
            )
        index = {label: i for i, label in enumerate(self._nodes)}
        edges = index_edges(test_edges, index, weight=weight, source=source, target=target)
        for u, v, w in edges:
            if u == v and round(w) % 2:
                raise ValueError(
                    f"held-out self-loop ({self._nodes[u]!r}, {self._nodes[u]!r}) "
                    f"has weight {w:g}: "
                    "a held-out self-loop is scored as a double factorial of its weight, which "
                    "must be even; leave self-loops out of the test edges or give even weights"
                )
        return self._native.log_posterior_predictive(edges, f)

    # --- Pictures --------------------------------------------------------------
    def plot_coincidence(self, **kwargs):
        """Coincidence matrix ordered by consensus group; see tarvo.plot_coincidence."""
        from .plotting import plot_coincidence

        return plot_coincidence(self, **kwargs)

    def plot_trace(self, **kwargs):
        """Description length of every chain; see tarvo.plot_trace."""
        from .plotting import plot_trace

        return plot_trace(self, **kwargs)

    def plot_graph(self, graph=None, **kwargs):
        """The graph with nodes coloured by group; see tarvo.plot_graph."""
        from .plotting import plot_graph

        return plot_graph(self, graph, **kwargs)

    def __repr__(self) -> str:
        s = self.summary
        chains = self._settings.get("num_chains", "?")
        per_chain = self._settings.get("samples_per_chain", "?")
        kind = "partial FitResult" if self._partial else "FitResult"
        if s["num_samples"] == 0:
            return f"<tarvo.{kind}: {len(self._nodes)} nodes, no samples>"
        return (
            f"<tarvo.{kind}: {len(self._nodes)} nodes, model {self._settings.get('model')!r}, "
            f"{chains} chains x {per_chain} samples; "
            f"MDL {self.mdl_value:.1f} nats with {len(self.mdl_groups)} groups; "
            f"consensus {len(self.consensus_groups)} groups; "
            f"mean groups {s['mean_num_groups']:.2f}>"
        )

    # --- Helpers ---------------------------------------------------------------
    def _as_mapping(self, labels: list[int]) -> dict:
        return dict(zip(self._nodes, _canonical_groups(labels)))

    def _as_groups(self, labels: list[int]) -> list[list]:
        groups: list[list] = []
        for node, group in zip(self._nodes, _canonical_groups(labels)):
            if group == len(groups):
                groups.append([])
            groups[group].append(node)
        return groups

    def _draws(self, column: str) -> np.ndarray:
        """Draws shaped (chains, samples per chain)."""
        by_chain = self._sample_table.groupby("chain_id", sort=True)[column]
        chains = [values.to_numpy(dtype=float) for _, values in by_chain]
        length = min((len(c) for c in chains), default=0)
        return np.array([c[:length] for c in chains]).reshape(len(chains), length)
