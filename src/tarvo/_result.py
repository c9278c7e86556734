"""The result of tarvo.fit, in the user's node labels."""

from __future__ import annotations

import contextlib
import dataclasses
import functools
import math
import numbers
from collections.abc import Mapping
from pathlib import Path
from typing import Any

import numpy as np
import pandas as pd

import _tarvo

from . import diagnostics, plotting
from ._graph_input import index_edges
from ._model_selection import choice_table
from ._point_estimate import PointEstimate, check_loss
from ._rejections import rejection
from ._seeds import resolve_seed
from .convergence import convergence_summary

__all__ = ["FitResult"]

# The attributes a result builds on first use from its native result.
_BUILT_ON_FIRST_USE = ("_sample_table", "_consensus_labels", "_point_estimates")

#: The most pairs `FitResult.coincidence_pairs` returns unless told otherwise:
#: about 0.5 GB at the peak of building the answer.
DEFAULT_MAX_PAIRS = 10_000_000

# The columns of the native table of samples before its node columns.
_SAMPLE_COLUMNS = ["sample_id"] + [name for name, _, shown in _tarvo.SAMPLE_COLUMNS if shown]


def _state_without_timings(native: _tarvo.FitResult) -> dict[str, Any]:
    """The native state without the seconds the moves took, which two runs of
    one seeded fit do not share."""
    state = native.state()
    moves = state.get("move_columns")
    if moves is not None:
        state["move_columns"] = {
            name: column for name, column in moves.items() if name != "seconds"
        }
    return state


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


def _method_from(function):
    """A method that calls `function` with the result as its first argument."""

    @functools.wraps(function)
    def method(self, *args, **kwargs):
        return function(self, *args, **kwargs)

    return method


def _canonical_groups(labels: list[int]) -> list[int]:
    """Group labels renumbered 0, 1, ... in the order the nodes first use them."""
    numbering: dict[int, int] = {}
    return [numbering.setdefault(label, len(numbering)) for label in labels]


# The native scores' error when the default f, the held-out weight over the
# training weight, has no training weight to divide by.
_NO_TRAINING_WEIGHT = "training graph has no edges; cannot compute default f"


@contextlib.contextmanager
def _training_weight_needed(remedy: str):
    """Turns the native error of a fitted graph without edges into a
    ValueError that says what to do (`remedy`)."""
    try:
        yield
    except RuntimeError as error:
        if str(error) != _NO_TRAINING_WEIGHT:
            raise
        raise ValueError(
            f"the fitted graph has no edges, so held-out weight has no training weight to be "
            f"scaled to: {remedy}"
        ) from None


def _pair_table(pairs) -> np.ndarray:
    """Pairs of node labels as an object array of shape (P, 2), one label per
    cell even when labels are tuples (which numpy would otherwise unpack)."""
    if isinstance(pairs, np.ndarray):
        table = pairs
    else:
        rows = list(pairs)
        table = np.empty((len(rows), 2), dtype=object)
        for k, row in enumerate(rows):
            if not isinstance(row, (tuple, list, np.ndarray)) or len(row) != 2:
                raise ValueError(f"pairs must be (u, v) pairs of nodes, got {row!r}")
            table[k, 0], table[k, 1] = row
    if table.ndim != 2 or table.shape[1] != 2:
        raise ValueError(f"pairs must be (u, v) pairs of nodes, got shape {table.shape}")
    return table


class FitResult:
    """Samples of partitions and parameters from a fit, with their summaries.

    Partitions are given in the graph's node labels, with groups numbered 0, 1,
    ... in the order in which the nodes (in graph order) first meet them.
    Description lengths are in nats; lower is better.

    Besides the samples, a result keeps each chain's starting state (before
    its first sweep), which the minimum-description-length state may be (see
    `mdl_value`).

    A result pickles, and saves to a folder of open files with save(); a result
    of a fit stopped by Ctrl-C is marked partial. A fit stopped before its
    chains kept any sample gives a result that holds none: every query that
    averages over the samples (the consensus, co-membership, node
    uncertainty, held-out scores, edge scores and their pictures) then raises
    ValueError rather than answer as if certain, while `summary`, `samples`
    and the minimum-description-length state (a chain's start) still answer.
    """

    def __init__(
        self,
        native: _tarvo.FitResult,
        nodes: list,
        settings: dict[str, Any],
        *,
        partial: bool = False,
        model_choice: list[dict[str, Any]] | None = None,
    ):
        self._native = native
        self._nodes = list(nodes)
        self._settings = dict(settings)
        self._partial = partial
        # The candidates of an automatic choice, as rows (CHOICE_COLUMNS).
        self._model_choice = None if model_choice is None else [dict(r) for r in model_choice]

    @functools.cached_property
    def _sample_table(self) -> pd.DataFrame:
        # Built on first use: one row per sample, one column per node.
        return self._native.samples_df()

    @functools.cached_property
    def _consensus_labels(self) -> list[int]:
        # Found on first use (it compares every pair of samples), in canonical groups.
        return _canonical_groups(self._native.consensus_partition())

    @functools.cached_property
    def _point_estimates(self) -> dict[tuple[str, int, int, float], PointEstimate]:
        # Searched on first use, one per loss, seed and limit on the groups.
        return {}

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
    def seed(self) -> int:
        """The seed of chain 0 (chain c used ``seed + c``): the one given, or
        the one drawn when the fit was given None or a Generator."""
        return self._settings.get("seed", 0)

    @property
    def model(self) -> str:
        """The model the chains sampled (the chosen one under ``model="auto"``)."""
        return self._settings.get("model", "tarvo")

    @property
    def weight_model(self) -> str:
        """How the weights entered the model (the chosen reading under ``"auto"``)."""
        return self._settings.get("weight_model", "counts")

    @property
    def model_choice(self) -> pd.DataFrame | None:
        """With an automatic choice among several candidates, one row per
        candidate (``model``, ``weight_model``, ``description_length`` of its
        search, ``num_groups``), shortest description first; None otherwise."""
        return choice_table(getattr(self, "_model_choice", None))

    @property
    def partial(self) -> bool:
        """True when the fit was stopped before every chain had all its samples."""
        return self._partial

    # --- Keeping ---------------------------------------------------------------
    def save(self, path, *, overwrite: bool = False) -> Path:
        """Write the result into a folder of plain files, atomically.

        The files are CSV, NPY and JSON that pandas and numpy read; `tarvo.load`
        reads them back to an equal result.

        Parameters
        ----------
        path : str or os.PathLike
            The folder to write.
        overwrite : bool, optional
            Replace a folder that exists and is not empty (refused otherwise).

        Returns
        -------
        pathlib.Path
            The folder written.

        Raises
        ------
        tarvo.IncompleteOutput
            When writing fails; `path` is left as it was and the files
            written before are kept beside it.
        KeyboardInterrupt
            On Ctrl-C, likewise, with the IncompleteOutput as its cause.
        """
        from ._saved_result import save_result

        return save_result(self, path, overwrite=overwrite)

    def __getstate__(self) -> dict[str, Any]:
        # What is built on first use is built again after unpickling.
        return {k: v for k, v in vars(self).items() if k not in _BUILT_ON_FIRST_USE}

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, FitResult):
            return NotImplemented
        return (
            self._nodes == other._nodes
            and self._settings == other._settings
            and self._partial == other._partial
            and _states_equal(
                _state_without_timings(self._native), _state_without_timings(other._native)
            )
        )

    __hash__ = None  # type: ignore[assignment]  # equal by value, and mutable caches

    # --- Partitions --------------------------------------------------------
    @property
    def mdl_value(self) -> float:
        """Smallest description length the fit found (nats), over the samples
        and the chains' starts.

        A chain that starts from a description-length search (``init="search"``)
        may begin lower than the posterior's bulk it then samples, so the
        minimum-description-length state can be a chain's start rather than a
        sample; `mdl_is_start` tells which. A sample wins a tie with a start.
        ``summary["best_description_length"]`` is the lowest over the samples
        alone. NaN when the result holds neither.
        """
        return self._native.lowest_description_length

    @property
    def mdl_partition(self) -> dict:
        """Node -> group of the minimum-description-length state (a sample or a
        chain's start; see `mdl_value`)."""
        return self._as_mapping(self._native.lowest_partition)

    @property
    def mdl_groups(self) -> list[list]:
        """Groups of the minimum-description-length state (a sample or a
        chain's start; see `mdl_value`), as lists of nodes."""
        return self._as_groups(self._native.lowest_partition)

    @property
    def mdl_parameters(self) -> dict[str, float]:
        """``density_in``, ``density_out``, ``variation_in``, ``variation_out``
        and ``degree_correction`` of the minimum-description-length state (a
        sample or a chain's start; see `mdl_value`); empty when the result holds
        neither."""
        return dict(self._native.lowest_parameters)

    @property
    def mdl_is_start(self) -> bool:
        """True when the minimum-description-length state is a chain's start
        rather than a sample (see `mdl_value`)."""
        return self._native.lowest_is_start

    @property
    def consensus_partition(self) -> dict:
        """Node -> group of the sampled partition that best agrees with all samples."""
        return self._as_mapping(self._consensus_labels)

    @property
    def consensus_groups(self) -> list[list]:
        """Groups of the consensus partition, as lists of nodes."""
        return self._as_groups(self._consensus_labels)

    def point_estimate(
        self,
        loss: str = "vi",
        *,
        seed: int | np.random.Generator | None = 0,
        max_groups: int | None = None,
        singleton_share: float = 0.5,
    ) -> PointEstimate:
        """The partition of least expected loss against the samples, over all partitions.

        The consensus partition is the sample with the least Binder loss
        against the others; when the posterior is broad that is often its most
        split sample. The point estimate under the variation of information
        (Wade & Ghahramani 2018) does not split to hedge, and is searched over
        every partition, sampled or not, by the randomised greedy search of
        SALSO (Dahl, Johnson & Müller 2022): from the minimum-description-length
        state, all nodes in one group, four samples spread evenly over the
        chains and four random sequential allocations, sweeps move each node to
        the group (or new group) that lowers the expected loss most and merge
        groups while that lowers it; the best end point wins. Where the
        samples place a node in different groups, the least-loss partition
        over all partitions can hold it alone, more split than any sample: on
        Les Misérables it held 14 single characters where the samples hold a
        median of 8. So a node forms a group of its own only where it is alone
        in at least `singleton_share` of the samples (it opens no new group
        and leaves no such node alone), and the estimate holds at most as many
        groups as nine in ten samples do. The estimate's
        ``unconstrained_loss`` gives the expected loss the search reaches from
        it without the rule on single nodes, so that what the rule costs can
        be seen. A sweep takes
        time of the order of the number of samples times the number of nodes
        times the number of groups, and memory about 16 bytes per sample and
        node; no N x N array is built. Found once per loss and seed and kept.
        Ctrl-C stops it.

        Parameters
        ----------
        loss : {"vi", "binder"}, optional
            The variation of information (the default) or Binder's loss with
            equal costs (which, like the consensus, tends to split).
        seed : int, numpy.random.Generator or None, optional
            Seeds the order of the moves and the random starts; the same seed
            gives the same answer. None draws one from fresh entropy and a
            generator draws one from itself; the estimate's ``seed`` says
            which.
        max_groups : int, optional
            At most this many groups. By default the 90th percentile of the
            samples' numbers of groups (rounded down); the number of nodes
            sets no limit. Starts with more groups are merged down, two
            groups at a time, where that adds least to the expected loss.
        singleton_share : float, optional
            A node forms a group of its own only if it is alone in at least
            this share of the samples (the default: half). 0 lets any node
            stand alone: the least-loss partition over all partitions.

        Returns
        -------
        PointEstimate
            ``partition`` (node -> group, numbered like `mdl_partition`),
            ``groups``, ``num_groups`` and ``expected_loss`` (see
            `expected_loss`).

        Raises
        ------
        ValueError
            When `loss` is neither ``"vi"`` nor ``"binder"``, a whole-number
            `seed` lies outside [0, 2**32), `max_groups` is below 1,
            `singleton_share` lies outside [0, 1], or the result holds no
            samples.
        TypeError
            When `seed` is neither a whole number, None nor a generator, or
            `max_groups` is not a whole number.
        """
        check_loss(loss)
        if seed is None or isinstance(seed, (np.random.Generator, np.random.RandomState)):
            seed = resolve_seed(seed) % 2**32
        elif isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
            raise TypeError(
                f"seed must be a whole number, None or a numpy.random.Generator, got {seed!r}"
            )
        if not 0 <= seed < 2**32:
            raise ValueError(f"seed must lie in [0, 2**32), got {seed!r}")
        if max_groups is None:
            counts = self.samples["num_groups"]
            max_groups = int(np.percentile(counts, 90)) if len(counts) else 1
        elif isinstance(max_groups, bool) or not isinstance(max_groups, numbers.Integral):
            raise TypeError(f"max_groups must be a whole number, got {max_groups!r}")
        elif max_groups < 1:
            raise ValueError(f"max_groups must be at least 1, got {max_groups}")
        max_groups = min(int(max_groups), max(len(self.nodes), 1))
        if isinstance(singleton_share, bool) or not isinstance(singleton_share, numbers.Real):
            raise TypeError(f"singleton_share must be a number, got {singleton_share!r}")
        if not 0.0 <= singleton_share <= 1.0:
            raise ValueError(f"singleton_share must lie in [0, 1], got {singleton_share!r}")
        key = (loss, int(seed), max_groups, float(singleton_share))
        if key not in self._point_estimates:
            labels, value, unconstrained = self._native.point_estimate(
                loss, seed=int(seed), max_groups=max_groups, singleton_share=float(singleton_share)
            )
            self._point_estimates[key] = PointEstimate(
                loss,
                self._as_mapping(labels),
                self._as_groups(labels),
                value,
                int(seed),
                unconstrained,
            )
        found = self._point_estimates[key]
        # A copy, so that changing the answer leaves the kept one as found.
        return dataclasses.replace(
            found, partition=dict(found.partition), groups=[list(g) for g in found.groups]
        )

    def expected_loss(self, partition, loss: str = "vi") -> float:
        """The mean loss of a partition against the samples.

        Parameters
        ----------
        partition : dict or sequence
            Node -> group for every node (any hashable groups), such as
            `mdl_partition` or a `PointEstimate`'s ``partition``; or one group
            per node in the order of `nodes`.
        loss : {"vi", "binder"}, optional
            ``"vi"``: the variation of information, in bits (0 when every sample
            is the partition; at most log2 of the number of nodes).
            ``"binder"``: the share of pairs of nodes that the partition and a
            sample treat differently (one joins, the other splits them).

        Returns
        -------
        float

        Raises
        ------
        ValueError
            When `loss` is unknown, `partition` misses a node or has the wrong
            length, or the result holds no samples.
        """
        check_loss(loss)
        if isinstance(partition, Mapping):
            missing = [node for node in self._nodes if node not in partition]
            if missing:
                raise ValueError(f"the partition gives no group to {missing[:5]!r}")
            groups = [partition[node] for node in self._nodes]
        else:
            groups = list(partition)
            if len(groups) != len(self._nodes):
                raise ValueError(
                    f"the partition has {len(groups)} groups for {len(self._nodes)} nodes"
                )
        numbering: dict = {}
        labels = [numbering.setdefault(group, len(numbering)) for group in groups]
        return self._native.expected_loss(labels, loss)

    # --- Co-membership -----------------------------------------------------
    def coincidence_matrix(self) -> np.ndarray:
        """The share of samples that put two nodes in one group.

        Returns
        -------
        numpy.ndarray
            N x N, in the order of `nodes`.
        """
        return self._native.coincidence_matrix()

    def coincidence_pairs(
        self, min_share: float = 0.5, *, max_pairs: int = DEFAULT_MAX_PAIRS
    ) -> pd.DataFrame:
        """The coincidence matrix in sparse form, for graphs too large for it.

        Time grows with the number of pairs that meet, not with N x N, and
        memory with the number of pairs returned, which `max_pairs` bounds:
        the answer takes about 50 bytes per pair at its peak, so the default
        of ten million pairs about 0.5 GB. Ctrl-C stops it.

        Parameters
        ----------
        min_share : float, optional
            Keep the pairs that at least this share (in (0, 1]) of the samples
            put in one group.
        max_pairs : int, optional
            The most pairs to return: more raise ValueError as soon as they
            are found, before the memory grows further. Raise it, or
            `min_share`, to go on.

        Returns
        -------
        pandas.DataFrame
            One row (``source``, ``target``, ``share``) per such pair of nodes,
            each pair once, in node order.

        Raises
        ------
        TypeError, ValueError
            When `min_share` is not a number in (0, 1] or `max_pairs` not a
            non-negative whole number; ValueError when the result holds no
            samples or more than `max_pairs` pairs qualify.
        """
        if isinstance(min_share, bool) or not isinstance(min_share, numbers.Real):
            raise TypeError(f"min_share must be a number in (0, 1], got {min_share!r}")
        if isinstance(max_pairs, bool) or not isinstance(max_pairs, numbers.Integral):
            raise TypeError(f"max_pairs must be a whole number, got {max_pairs!r}")
        if max_pairs < 0:
            raise ValueError(f"max_pairs must not be negative, got {max_pairs!r}")
        first, second, share = self._native.coincidence_pairs(float(min_share), int(max_pairs))
        labels = self._node_index().to_numpy()
        return pd.DataFrame({"source": labels[first], "target": labels[second], "share": share})

    @property
    def coincidence(self) -> pd.DataFrame:
        """The coincidence matrix labelled by node on both axes."""
        nodes = self._node_index()
        return pd.DataFrame(self.coincidence_matrix(), index=nodes, columns=nodes)

    def node_uncertainty(self) -> pd.DataFrame:
        """How surely each node belongs to its consensus group.

        Each sampled partition is matched to the consensus partition, group to
        group, so as to share the most nodes (the assignment problem, solved by
        `scipy.optimize.linear_sum_assignment`); a node counts as in its
        consensus group in a sample when its sampled group is matched to it.

        Time grows with the number of pairs of nodes that some sample puts
        together (see `coincidence_pairs`), not with N x N, and memory with N
        times the number of samples, whatever the number of pairs; the
        columns of the point estimate add the cost of `point_estimate` the
        first time. Ctrl-C stops it.

        Returns
        -------
        pandas.DataFrame
            Indexed by node, with the columns ``consensus_group``,
            ``probability`` (the share of samples that put the node in its
            consensus group) and ``entropy`` (the mean binary entropy, in bits,
            of the node's co-membership with every other node: 0 when every
            pair is always or never together, 1 at its most uncertain), then
            ``point_estimate_group`` (the node's group in `point_estimate`)
            and ``point_estimate_probability`` (the share of samples that put
            the node in it, read from `node_marginals`).

        Raises
        ------
        ValueError
            When the result holds no samples.
        """
        self._native.require_samples("node uncertainty")
        consensus = np.array(self._consensus_labels)
        in_group = self._aligned_groups(consensus) == consensus
        estimate = np.array(list(self.point_estimate().partition.values()), dtype=np.int64)
        marginals = self.node_marginals().to_numpy()
        return pd.DataFrame(
            {
                "consensus_group": consensus,
                "probability": in_group.mean(axis=0),
                "entropy": self._native.co_membership_entropy(),
                "point_estimate_group": estimate,
                "point_estimate_probability": marginals[np.arange(len(estimate)), estimate],
            },
            index=self._node_index(name="node"),
        )

    def node_marginals(self, loss: str = "vi") -> pd.DataFrame:
        """Each node's probability of each group of the point estimate.

        Every sample's groups are matched to the groups of
        `point_estimate` (`loss`), one to one, so as to share the most nodes
        (the assignment problem, solved by `scipy.optimize.linear_sum_assignment`);
        a node counts, in each sample, for the point-estimate group its sampled
        group is matched to, or for ``"other"`` when a sample has more groups
        than the estimate and its group is left unmatched.

        Parameters
        ----------
        loss : {"vi", "binder"}, optional
            Which point estimate to align to (see `point_estimate`).

        Returns
        -------
        pandas.DataFrame
            Indexed by node, with one column per group of the point estimate
            (0, 1, ..., as in its ``partition``) and a last column ``"other"``;
            each row sums to 1. ``attrs`` holds ``loss`` and the estimate's
            ``expected_loss``.

        Raises
        ------
        ValueError
            When `loss` is unknown or the result holds no samples.
        """
        estimate = self.point_estimate(loss)
        reference = np.array(list(estimate.partition.values()), dtype=np.int64)
        aligned = self._aligned_groups(reference)
        num_nodes, width = len(reference), estimate.num_groups + 1
        # Unmatched sampled groups count in the last column.
        cells = np.where(aligned < 0, width - 1, aligned) + width * np.arange(num_nodes)
        counts = np.bincount(cells.ravel(), minlength=num_nodes * width)
        table = pd.DataFrame(
            counts.reshape(num_nodes, width) / len(aligned),
            index=self._node_index(name="node"),
            columns=pd.Index([*range(estimate.num_groups), "other"], dtype=object, name="group"),
        )
        table.attrs.update(loss=loss, expected_loss=estimate.expected_loss)
        return table

    # --- Samples -----------------------------------------------------------
    @property
    def samples(self) -> pd.DataFrame:
        """One row per sample: chain, description length, number of groups,
        parameters and description-length terms."""
        table = self._sample_table[_SAMPLE_COLUMNS].copy()
        if self.weight_model != "counts":
            # The weights' covariate term, part of H_A_G_b.
            table.insert(
                table.columns.get_loc("H_A_G_b"),
                "H_W_b",
                self._native.state()["columns"]["H_W_b"],
            )
        return table

    @property
    def move_statistics(self) -> pd.DataFrame:
        """What each kind of move did in each chain.

        One row per chain and move kind that joined the chain's sweeps
        (``parameter_move`` and ``single_site_move`` always, then
        ``merge_split_move`` and ``guided_node_move`` when the fit asked for
        them), chain by chain: ``chain_id``, ``move``, ``proposed`` (the
        proposals of the kind the sweeps drew, burn-in included),
        ``accepted`` (those that changed the state), ``acceptance_rate``
        (accepted / proposed; NaN without proposals) and ``seconds`` (the time
        spent in them). Empty for results saved before chains kept these
        statistics. Two runs of one seeded fit agree on everything but the
        seconds, which results leave out when compared with ``==``.
        """
        columns = self._native.move_statistics
        table = pd.DataFrame(
            {
                "chain_id": columns["chain_id"],
                "move": pd.Series(columns["move"], dtype=object),
                "proposed": columns["proposed"],
                "accepted": columns["accepted"],
            }
        )
        proposed = table["proposed"].where(table["proposed"] > 0)
        table["acceptance_rate"] = table["accepted"] / proposed
        table["seconds"] = columns["seconds"]
        return table

    @property
    def partitions(self) -> pd.DataFrame:
        """One row per sample, one column per node: the sampled group labels
        (as the sampler holds them)."""
        node_columns = self._sample_table.columns[len(_SAMPLE_COLUMNS) :]
        frame = self._sample_table[node_columns].copy()
        frame.columns = self._node_index()
        return frame

    @property
    def summary(self) -> dict[str, float]:
        """Number of samples, mean and variance of the number of groups, mean
        and best description length, over the samples (a chain's start can lie
        lower; see `mdl_value`)."""
        return self._native.summary

    def diagnostics(self) -> pd.DataFrame:
        """Convergence diagnostics across chains.

        Returns
        -------
        pandas.DataFrame
            Rows ``description_length`` and ``num_groups``; columns ``rhat``,
            ``ess_bulk`` and ``ess_tail`` (see `tarvo.rhat`, `tarvo.ess_bulk`,
            `tarvo.ess_tail`). NaN with fewer than 4 samples per chain or when
            a quantity never changes.
        """
        rows = {}
        for column in ("description_length", "num_groups"):
            draws = self._draws(column)
            rows[column] = {
                "rhat": diagnostics.rhat(draws),
                "ess_bulk": diagnostics.ess_bulk(draws),
                "ess_tail": diagnostics.ess_tail(draws),
            }
        return pd.DataFrame.from_dict(rows, orient="index")

    def to_arviz(self):
        """The samples as an ``arviz.InferenceData``, for ArviZ's diagnostics and plots.

        ArviZ's rank-normalised R-hat and bulk effective sample size
        (``arviz.rhat``, ``arviz.ess``) equal those of `diagnostics`, which
        follow the same paper (Vehtari et al. 2021); so does the tail effective
        sample size when every chain holds an even number of draws. With an
        odd number, ArviZ takes the 5% and 95% quantiles over all draws and
        tarvo over the split chains, which leave out each chain's middle draw.

        Returns
        -------
        arviz.InferenceData
            A ``posterior`` group with dimensions ``chain`` (the chain ids) and
            ``draw``, holding ``description_length``, its terms (``H_b``,
            ``H_M``, ``H_k``, ``H_A_G_k_M_b``, ``H_W_b`` under a covariate
            weight model, ``H_A_G_b``), ``num_groups`` and the parameters
            (``density_in``, ``density_out``, ``variation_in``,
            ``variation_out``, ``degree_correction``). Chains of unequal length
            (a stopped fit) are cut to the shortest, as in `diagnostics`.

        Raises
        ------
        ImportError
            When ArviZ is not installed (``pip install tarvo-sbm[arviz]``).
        ValueError
            When the result holds no samples.
        """
        from ._inference_data import inference_data

        self._native.require_samples("draws for ArviZ")
        return inference_data(self)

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
        """Log posterior predictive probability of held-out edges.

        Parameters
        ----------
        test_edges : graph or iterable of edges
            The held-out edges in node labels (anything `tarvo.fit` reads).
            A held-out self-loop needs an even weight.
        f : float, optional
            Scales the expected test weight; by default the ratio of test to
            training weight, which needs a fit made with
            ``store_posterior_predictive_data=True``.
        weight, source, target : str, optional
            How to read `test_edges`, as for `tarvo.fit`.

        Returns
        -------
        float
            The log of the probability averaged over the samples; higher
            predicts better.

        Raises
        ------
        TypeError
            When `f` is not a number.
        ValueError
            When the result holds no samples, an edge names a node the fit did
            not see, a held-out self-loop has an odd weight, `f` is not
            positive and finite, the fit kept no block counts
            (``store_posterior_predictive_data=False``), or `f` is left to its
            default on a fitted graph without edges.
        """
        self._native.require_samples("held-out score")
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
        edges = index_edges(
            test_edges,
            index,
            weight=weight,
            source=source,
            target=target,
            weight_model=self.weight_model,
        )
        for u, v, w in edges:
            if self.weight_model == "counts" and u == v and round(w) % 2:
                raise ValueError(
                    f"held-out self-loop ({self._nodes[u]!r}, {self._nodes[u]!r}) "
                    f"has weight {w:g}: "
                    "a held-out self-loop is scored as a double factorial of its weight, which "
                    "must be even; leave self-loops out of the test edges or give even weights"
                )
        with _training_weight_needed("pass f (the held-out weight per unit of training weight)"):
            return self._native.log_posterior_predictive(edges, f)

    def edge_scores(self, pairs) -> np.ndarray:
        """Log posterior predictive of one unit of weight between each candidate pair.

        For link prediction: the score of pair (u, v) is the log of the
        probability, averaged over the samples, that a new graph holding exactly
        one unit of weight puts it between u and v (the held-out score of the
        single edge (u, v, 1), as `log_posterior_predictive` computes it).
        Higher scores mark likelier links; rank candidate non-edges by it. The
        scores are computed for all pairs and samples at once in native code.

        Parameters
        ----------
        pairs : iterable of (node, node) or array of shape (P, 2)
            Pairs of distinct nodes of the fitted graph, in node labels.

        Returns
        -------
        numpy.ndarray
            One float per pair, in the order given.

        Raises
        ------
        ValueError
            When the result holds no samples, a pair names a node the fit did
            not see or names one node twice, the fit was made without
            store_posterior_predictive_data, or the fitted graph has no edges.

        Examples
        --------
        >>> import itertools
        >>> candidates = [
        ...     pair for pair in itertools.combinations(graph, 2) if not graph.has_edge(*pair)
        ... ]
        >>> scores = result.edge_scores(candidates)
        >>> likeliest = [candidates[i] for i in np.argsort(scores)[::-1][:10]]
        """
        self._native.require_samples("edge scores")
        table = _pair_table(pairs)
        if len(table) == 0:
            return np.empty(0)
        if not self._settings.get("store_posterior_predictive_data", True):
            raise ValueError(
                rejection(
                    "edge_scores needs the block counts of every sample",
                    "fit with store_posterior_predictive_data=True",
                )
            )
        positions = self._node_index()
        ends = [positions.get_indexer(table[:, side]) for side in (0, 1)]
        for side, found in enumerate(ends):
            if (found < 0).any():
                unknown = table[found < 0, side][:5].tolist()
                raise ValueError(f"pairs name nodes that were not in the fitted graph: {unknown!r}")
        if (ends[0] == ends[1]).any():
            first = table[ends[0] == ends[1]][0].tolist()
            raise ValueError(
                f"pair {tuple(first)!r} names one node twice; edge_scores ranks links "
                "between distinct nodes"
            )
        with _training_weight_needed("edge_scores needs a fitted graph with edges"):
            return np.asarray(self._native.edge_scores(ends[0], ends[1]), dtype=float)

    def explain(self, graph=None) -> str:
        """The result in a few lines of plain words.

        Which model and reading of the weights the description length chose
        and by how much; the point estimate's groups against the numbers of
        groups the samples hold; with `graph`, what sets the groups apart
        (the share of edge weight within groups against what edges spread at
        random over the same degrees would give, the groups' mean degrees,
        and, where the chosen description corrects no degrees and the groups
        differ by degree, that it separates hubs from periphery and where to
        see the alternative); and whether the chains met the convergence
        targets.

        Parameters
        ----------
        graph : graph or iterable of edges, optional
            The fitted graph (anything `tarvo.fit` reads), with the weights
            as it gives them.

        Returns
        -------
        str
            Lines separated by newlines, for `print`.
        """
        from ._explain import explanation

        return explanation(self, graph)

    # --- Pictures --------------------------------------------------------------
    # Each picture method is the function of tarvo.plotting with the result
    # as its first argument, and carries that function's docstring.
    plot_coincidence = _method_from(plotting.plot_coincidence)
    plot_trace = _method_from(plotting.plot_trace)
    plot_graph = _method_from(plotting.plot_graph)
    plot_blocks = _method_from(plotting.plot_blocks)

    def __repr__(self) -> str:
        s = self.summary
        chains = self._settings.get("num_chains", "?")
        per_chain = self._settings.get("samples_per_chain", "?")
        kind = "partial FitResult" if self._partial else "FitResult"
        if s["num_samples"] == 0:
            return f"<tarvo.{kind}: {len(self._nodes)} nodes, no samples>"
        estimate = self.point_estimate()
        return (
            f"<tarvo.{kind}: {len(self._nodes)} nodes, model {self.model!r}, "
            f"{'' if self.weight_model == 'counts' else f'weights as {self.weight_model}, '}"
            f"{chains} chains x {per_chain} samples; "
            f"MDL {self.mdl_value:.1f} nats with {len(self.mdl_groups)} groups"
            f"{' (a chain start)' if self.mdl_is_start else ''}, "
            f"expected VI {self.expected_loss(self.mdl_partition):.3g} bits; "
            f"point estimate {estimate.num_groups} groups, "
            f"expected VI {estimate.expected_loss:.3g} bits; "
            f"consensus {len(self.consensus_groups)} groups; "
            f"mean groups {s['mean_num_groups']:.2f}; {convergence_summary(self)}>"
        )

    # --- Helpers ---------------------------------------------------------------

    def _node_index(self, name: str | None = None) -> pd.Index:
        # One label per node even when labels are tuples, which pandas would
        # otherwise read as the levels of a MultiIndex.
        return pd.Index(self._nodes, dtype=object, tupleize_cols=False, name=name)

    def _as_mapping(self, labels: list[int]) -> dict:
        return dict(zip(self._nodes, _canonical_groups(labels)))

    def _as_groups(self, labels: list[int]) -> list[list]:
        groups: list[list] = []
        for node, group in zip(self._nodes, _canonical_groups(labels)):
            if group == len(groups):
                groups.append([])
            groups[group].append(node)
        return groups

    def _aligned_groups(self, reference: np.ndarray) -> np.ndarray:
        """Every sample's groups, (S, N), renamed to the groups 0, 1, ... of
        `reference` they share the most nodes with (matched one to one), -1
        for a sampled group left unmatched."""
        from scipy.optimize import linear_sum_assignment

        num_reference = int(reference.max()) + 1
        sampled = self._sample_table.iloc[:, len(_SAMPLE_COLUMNS) :].to_numpy(dtype=np.int64)
        aligned = np.empty(sampled.shape, dtype=np.int64)
        for row, labels in enumerate(sampled):
            num_labels = int(labels.max()) + 1
            cells = labels * num_reference + reference
            overlap = np.bincount(cells, minlength=num_labels * num_reference)
            overlap = overlap.reshape(num_labels, num_reference)
            matched_labels, matched_groups = linear_sum_assignment(overlap, maximize=True)
            matched = np.full(num_labels, -1)
            matched[matched_labels] = matched_groups
            aligned[row] = matched[labels]
        return aligned

    def _draws(self, column: str) -> np.ndarray:
        """Draws shaped (chains, samples per chain)."""
        by_chain = self._sample_table.groupby("chain_id", sort=True)[column]
        chains = [values.to_numpy(dtype=float) for _, values in by_chain]
        length = min((len(c) for c in chains), default=0)
        return np.array([c[:length] for c in chains]).reshape(len(chains), length)
