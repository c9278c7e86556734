"""tarvo.fit: the one call most users make."""

from __future__ import annotations

import math
import numbers
import time
from collections.abc import Hashable, Iterable, Mapping, Sequence
from typing import Any

import numpy as np

import _tarvo

from ._bethe_hessian_starts import bethe_hessian_starts
from ._chains_elsewhere import fit_chains_on, no_samples
from ._graph_input import index_partition, to_indexed_graph, warn_if_no_edges
from ._model_selection import select_model
from ._models import MODELS, model_name
from ._progress import FitProgress
from ._result import FitResult
from ._sampling_rounds import UntilConverged, stored_samples_cap
from ._schedule import default_sweeps
from ._seeds import resolve_seed
from ._stopping import stop_once
from ._weight_models import weight_model_name
from .convergence import warn_short_of_targets, warn_unless_converged

__all__ = ["fit", "MODELS"]

# Options of the native chains as the front end sets them: block terms summed
# over the pairs of groups with edges and a histogram of group sizes, so that
# a sweep at thousands of groups costs about what one at a few does. The
# merge-split proposals keep their fixed rate: tuned to their acceptance
# during warm-up they spare a graph of one group splits that are never
# accepted (a default fit of 1,500 random nodes took 6 times less CPU), but
# on Zachary's karate club, where rarely accepted splits are what carries the
# chains between modes, the bulk ESS fell from about 290 to 20. Split
# proposals are thinned instead, to a tenth, in chains that accepted none of
# at least 300 during burn-in: a split whose acceptance ratio is below a
# tenth flows as often as before, and the splits of groups that stay cost a
# tenth. Measured in default fits (CPU s, bulk ESS of the description
# length; untuned -> tuned, two seeds): 1,000-node planted graphs 9.6-9.8 ->
# 6.1 s (ESS 577-596 -> 537-647), the same with real-valued weights 16.5-19.5
# -> 12.4-12.6 s (ESS 590-605 -> 555-645), 1,500 random nodes 19-20.5 ->
# 12-16 s (ESS 5-8 -> 6-12); karate, Les Misérables and football accept
# splits and are not thinned. Chains that accept about 1% of their splits
# cross between numbers of groups by them: thinning those (on 80% of the
# karate club's edges under planted_partition) cut the bulk ESS of the
# number of groups from 210-390 to 20-230.
# Four in five merge-split anchor pairs drawn along an edge walk one edge
# further, so that nodes sharing neighbours without an edge between them (a
# hub's leaves) anchor the splits and merges that move them together: on Les
# Misérables a default fit took 13-15 s of CPU instead of 35-39. Guided node
# moves are scaled by the share of edges inside groups over burn-in: on 400
# nodes in 4 disassortative groups, where a neighbour's group is rarely a
# node's own, they had taken two thirds of the chains' time.
NATIVE_CHAIN_OPTIONS: dict[str, Any] = {
    "sparse_block_sums": True,
    "adapt_merge_split_rate": False,
    "tune_split_thinning": True,
    "tune_guided_moves": True,
    "anchor_two_step_share": 0.8,
}

#: Samples per chain of the first round of a fit that samples until converged.
FIRST_ROUND = 300
#: Seconds a fit that samples until converged may take by default.
DEFAULT_MAX_TIME = 180.0

#: The smallest group whose merge-split proposals are thinned (see
#: `merge_split_size_limit`).
SMALLEST_THINNED_GROUP = 200


def merge_split_size_limit(num_nodes: int) -> int:
    """Groups above this size have their merge-split proposals thinned and
    their splits built by sequential allocation.

    A proposal whose group (the one split, or the two merged, together) holds
    m nodes above the limit L goes on with probability L / m, which its
    acceptance ratio carries, so the chains sample the same posterior. A split
    revisits every member of its group about three times: at one group a
    proposal cost about three sweeps of the graph, and on a 1,500-node random
    graph (one group is right) they took 95% of a default fit. With L at
    least an eighth of the graph, the proposals of a sweep cost at most about
    one sweep more. On that graph two default fits with L = 100 had an R-hat
    of the description length of 1.04 and 1.06 (bulk ESS 22 and 29); with
    L = 200 the ESS was 554 and 594 (675 unthinned) at a fifth of the CPU.
    Graphs in which no group, nor any two together, hold more than 200 nodes
    are not affected.

    The splits of those groups are also built by sequential allocation
    (`sequential_split_size`): each node is visited once instead of about
    three times, and a merge whose reverse split cannot be accepted stops
    scoring it early. On the random graph, where a chain at two groups
    scored the reverse split of each merge across all 1,500 nodes, two
    default fits took 28.0 and 28.7 s of CPU with the Gibbs sweeps, their
    chains in different numbers of groups (R-hat of the description length
    1.46 and 1.47, bulk ESS 4), and 10.7 s with sequential splits (R-hat 1.00
    and 1.01, bulk ESS 485 and 214). Below that size the sweeps stay: with
    sequential splits of every group, one of three fits of 80% of the karate
    club's edges under planted_partition stayed split between modes (R-hat
    1.60 against 1.01).
    """
    return max(SMALLEST_THINNED_GROUP, num_nodes // 8)


def fit(
    graph: Any,
    *,
    model: str = "auto",
    weight_model: str = "auto",
    degree_correction: bool = True,
    sweeps: int | None = None,
    burn_sweeps: int = 200,
    num_chains: int = 2,
    samples_per_chain: int | None = None,
    max_time: float | None = DEFAULT_MAX_TIME,
    thinning: int = 1,
    seed: int | np.random.Generator | None = 0,
    show_progress: bool = False,
    init: str | Mapping | Sequence = "search",
    initial_partition: Mapping | Sequence | None = None,
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = False,
    merge_split: bool = True,
    guided_moves: bool = True,
    adapt_parameter_steps: bool = True,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
    nodes: Iterable[Hashable] | None = None,
    weight_scale: float = 1.0,
    round_weights: bool = False,
    client: Any = None,
    timeout: float | None = None,
) -> FitResult:
    """Infer the group structure of an undirected, weighted graph.

    Parameters
    ----------
    graph : graph
        A networkx graph (weights from the edge attribute `weight`, 1 where
        absent), a scipy sparse matrix or square numpy array (symmetric; the
        upper triangle and diagonal are read), a pandas DataFrame of edges
        (columns `source`, `target` and, if present, `weight`), or an iterable
        of (u, v) or (u, v, weight) tuples with any hashable node labels.
        Weights are finite numbers; what they may be depends on `weight_model`.
    model : str, optional
        One of `tarvo.MODELS`, in any letter case, or "auto" (the default):
        `tarvo.minimize` searches under each of the six distinct models and
        the chains sample the one whose description length is shortest
        (`FitResult.model_choice` shows the candidates).
    weight_model : str, optional
        How the weights enter (`tarvo.WEIGHT_MODELS`): "counts" reads a
        weight w as w parallel edges; "geometric" (whole numbers >= 1),
        "exponential" (positive reals) and "normal" (any reals) read the
        weights as covariates of the simple graph, one distribution per pair
        of groups. "auto" (the default) chooses among the readings that
        describe the same data by description length, together with `model`.
    degree_correction : bool, optional
        Start each chain with degree correction (0.5) or without (0).
    sweeps, burn_sweeps, num_chains, samples_per_chain, thinning : int, optional
        The schedule. Each of `num_chains` chains runs in its own thread:
        `burn_sweeps` sweeps of burn-in, then samples, each recorded after
        `sweeps` sweeps and followed by ``thinning - 1`` more. By default
        `sweeps` shrinks as the graph grows, from 10 up to about 35,000 nodes
        and edges together to 1 beyond about 220,000, so that a round of 300
        samples costs about the same everywhere (`tarvo.default_sweeps`).
        Without `samples_per_chain` (the default) the chains sample until
        they converge: a first round of 300 samples per chain, then rounds
        sized by what is missing, until the description length, the number
        of groups and every parameter that moves have an R-hat of at most
        1.01 and bulk and tail effective sample sizes of at least 400
        (`tarvo.convergence.ESS_TARGET`), or until `max_time` runs out. Each
        chain keeps at most 1,000 samples (fewer on graphs so large that
        their partitions would fill memory): beyond that, every second
        stored sample is dropped and the sweeps between samples doubled, so
        that the samples stay evenly spaced. `result.settings["sampling"]`
        tells how many rounds ran and whether the targets were met. With
        `samples_per_chain` the schedule is fixed: that many samples.
    max_time : float or None, optional
        Seconds the fit may take, from the call on (the model choice, the
        start searches and the burn-in count), when it samples until
        converged: no round is begun that would end beyond it, and a fit that
        stops short of the targets warns with what is missing. None: no
        limit. Not used with `samples_per_chain` or a `client`.
    seed : int, None or numpy.random.Generator, optional
        Chain c is seeded with ``seed + c``; a fixed seed reproduces the fit.
        None draws a seed from fresh entropy and a Generator draws one from
        itself; either way the integer used is ``result.seed``.
    show_progress : bool, optional
        Show progress on `sys.stderr`: tqdm bars with the elapsed time and an
        estimate of the time left in a terminal or notebook, plain periodic
        lines otherwise (as in a log file).
    init : {"search", "random"}, mapping or sequence, optional
        Where each chain starts. "search" (the default): chain c starts from
        the partition and parameters that the search of `tarvo.minimize`
        finds under the chosen model with seed ``seed + c``, from single nodes
        and from the spectral starts. "random": a random partition into
        about sqrt(N) groups.
        A mapping node -> group, or one group per node in the graph's node
        order: that partition.
    initial_partition : mapping or sequence, optional
        The same as giving a mapping or a sequence as `init`.
    num_groups_fixed : bool, optional
        Keep the number of groups of the start.
    merge_split : bool, optional
        Add merge-split moves to the sweeps, so that chains can merge two
        groups or split one in a single step (not with `num_groups_fixed`).
        Those of groups of more than max(200, N / 8) nodes are thinned (made
        with probability limit / size, which their acceptance ratio carries)
        and build their splits by sequential allocation (each node visited
        once), so that a split of a graph's one group does not cost several
        sweeps.
        Chains that accepted none of at least 300 splits during burn-in make
        a tenth of them while sampling, carried likewise. Most proposals
        draw their two nodes along an edge or a path of two edges, so that
        nodes with shared neighbours (a hub's leaves) are split off and
        merged together too.
    guided_moves : bool, optional
        Add node moves whose target is the group of one of the node's
        neighbours: up to three in four node moves, the rest drawing a group
        uniformly. A node between two groups then changes sides within a few
        sweeps instead of once in about B visits, so once the groups are found
        the description length decorrelates several times faster, at less
        cost per sweep. Their number is scaled by the share of edges inside
        groups during burn-in, so that chains whose groups link mostly to one
        another (disassortative structure), where a neighbour's group is a
        poor target, spend little on them. False keeps the uniform targets
        only.
    adapt_parameter_steps : bool, optional
        Tune the step of each parameter's random-walk move during burn-in,
        towards an acceptance rate of 0.44; samples are drawn with the steps
        fixed. A sparse between-group density then decorrelates within a
        sweep instead of over tens of sweeps. False keeps the fixed steps.
    store_posterior_predictive_data : bool, optional
        Keep block counts per sample, which `FitResult.log_posterior_predictive`
        (without `f`) and `FitResult.edge_scores` need.
    weight : str or None, optional
        The edge attribute or column holding the weights. None fits the
        unweighted graph; a name other than "weight" must be carried by some
        edge.
    source, target : str, optional
        The endpoint columns of a DataFrame of edges.
    nodes : iterable, optional
        The node labels in the order to use (adds isolated nodes).
    weight_scale : float, optional
        Multiplies every weight before it is counted, e.g. 10 for weights
        given to one decimal.
    round_weights : bool, optional
        Round the (scaled) weights to the nearest whole number, halves up.
        Without it, weights that are not whole numbers are rejected.
    client : dask.distributed.Client or executor, optional
        Run each chain there as one task, chain c as chain 0 with seed
        ``seed + c``, and pool the chains in order into the result the same fit
        gives on this machine, with a fixed schedule (300 samples per chain
        unless `samples_per_chain` says otherwise): the rounds of a fit that
        samples until converged need every chain's samples between rounds.
        Any executor with ``submit()`` whose futures have
        ``result()`` and ``cancel()`` (such as those of `concurrent.futures`)
        will do. Progress is shown only for chains run on this machine.
    timeout : float, optional
        With a client, the seconds to wait for all chains.

    Returns
    -------
    FitResult
        The samples of partitions and parameters, with their summaries.

    Raises
    ------
    ValueError, TypeError
        For input that cannot be fitted, before any work starts.
    tarvo.ChainFailedError
        With a client, when a chain raises or its worker dies (nothing is
        pooled then).
    TimeoutError
        With a client, when the chains take longer than `timeout`.
    KeyboardInterrupt
        When Ctrl-C (or SIGTERM, when the caller has no handler of its own
        for it) stops the fit; the samples collected so far are on its
        ``partial_result`` attribute, a FitResult marked partial, or the
        finished fit when every sample had been drawn. Further signals while
        the chains wind down are ignored, so that the samples are not lost.
    RuntimeError
        When a chain's own bookkeeping went wrong (a fault of tarvo's: please
        report it); the samples recorded before are on ``partial_result``.

    Warns
    -----
    ConvergenceWarning
        When the chains may not have converged (see `tarvo.ConvergenceWarning`).
    """
    started = time.monotonic()
    model = model_name(model, allow_auto=True)
    weight_model = weight_model_name(weight_model)
    seed = resolve_seed(seed)
    if max_time is not None and not (_is_number(max_time) and max_time > 0):
        raise ValueError(f"max_time must be a positive number of seconds or None, got {max_time!r}")
    until_converged = samples_per_chain is None and client is None
    if samples_per_chain is None:
        samples_per_chain = FIRST_ROUND
    indexed = to_indexed_graph(
        graph,
        weight=weight,
        source=source,
        target=target,
        nodes=nodes,
        weight_scale=weight_scale,
        round_weights=round_weights,
        weight_model=weight_model,
    )
    if not indexed.nodes:
        raise ValueError("the graph has no nodes")
    warn_if_no_edges(indexed)
    if sweeps is None:
        samples_per_chain = _check_int("samples_per_chain", samples_per_chain, minimum=1)
        sweeps = default_sweeps(len(indexed.nodes), len(indexed.edges), samples_per_chain)
    search_start = False
    if initial_partition is not None:
        if not (isinstance(init, str) and init == "search"):
            raise ValueError("give the start either as init or as initial_partition, not both")
        start = index_partition(initial_partition, indexed.nodes)
    elif isinstance(init, str):
        if init not in ("search", "random"):
            raise ValueError(
                f"init must be 'search', 'random', a mapping or a sequence, got {init!r}"
            )
        search_start = init == "search"
        start = []
    else:
        start = index_partition(init, indexed.nodes)
    # Groups above this size have their merge-split proposals thinned and
    # their splits built by sequential allocation.
    large_group = merge_split_size_limit(len(indexed.nodes))
    settings = {
        "model": model,
        "degree_correction": degree_correction,
        "sweeps": sweeps,
        "burn_sweeps": burn_sweeps,
        "num_chains": num_chains,
        "samples_per_chain": samples_per_chain,
        "thinning": thinning,
        "seed": seed,
        "num_groups_fixed": num_groups_fixed,
        "store_posterior_predictive_data": store_posterior_predictive_data,
        "merge_split": merge_split,
        "guided_moves": guided_moves,
        "adapt_parameter_steps": adapt_parameter_steps,
        "search_start": search_start,
        "merge_split_size_limit": large_group,
        "sequential_split_size": large_group,
        **NATIVE_CHAIN_OPTIONS,
    }
    _check_schedule(settings)
    rounds = None
    if until_converged:
        rounds = UntilConverged(
            sweeps=settings["sweeps"],
            cap=stored_samples_cap(len(indexed.nodes), settings["num_chains"], FIRST_ROUND),
            deadline=math.inf if max_time is None else started + float(max_time),
            started=started,
            burn_sweeps=settings["burn_sweeps"],
        )
    # A second Ctrl-C while the chains wind down must not lose the samples.
    with stop_once(terminate=True):
        return _fit_indexed(
            indexed, start, settings, weight_model, show_progress, client, timeout, rounds, max_time
        )


def _fit_indexed(
    indexed, start, settings, weight_model, show_progress, client, timeout, rounds, max_time
):
    """Chooses the model unless it is named, then runs the chains: `fit` once its
    input is checked and indexed; `rounds` (an `UntilConverged`) when the
    chains sample until converged."""
    try:
        selection = select_model(
            len(indexed.nodes),
            indexed.edges,
            model=settings["model"],
            weight_model=weight_model,
            degree_correction=settings["degree_correction"],
            seed=settings["seed"],
            show_progress=show_progress,
        )
        search_starts = _spectral_starts(indexed, selection, settings)
    except KeyboardInterrupt as interrupt:
        # Stopped while choosing the model or the starts: nothing was sampled
        # yet, and the reading of the weights is the one asked for.
        settings["weight_model"] = weight_model
        interrupt.partial_result = FitResult(
            no_samples(len(indexed.nodes)), indexed.nodes, settings, partial=True
        )
        raise
    settings["model"] = selection.model
    settings["weight_model"] = selection.weight_model
    progress = FitProgress(rounds=rounds is not None) if show_progress and client is None else None
    if rounds is not None and progress is not None:
        rounds.on_round = progress.round_done
    try:
        if client is None:
            native = _tarvo.fit_backend(
                len(indexed.nodes),
                indexed.edges,
                initial_partition=start,
                progress=progress,
                # The model choice searched the chosen model with the fit's
                # seed: chain 0's start search takes up its restarts. Every
                # chain's search also begins from the spectral starts, as
                # tarvo.minimize's does.
                earlier_search=selection.restarts_found if settings["search_start"] else None,
                search_starts=search_starts,
                next_round=rounds,
                **settings,
            )
        else:
            native = fit_chains_on(
                client,
                len(indexed.nodes),
                indexed.edges,
                start,
                settings,
                timeout=timeout,
                search_starts=search_starts,
            )
    except (KeyboardInterrupt, RuntimeError) as stopped:
        # Ctrl-C, or a chain whose state became inconsistent (RuntimeError):
        # either carries the samples recorded before.
        if progress is not None:
            progress.close(completed=False)
        _record_rounds(settings, rounds, max_time)
        samples_so_far = getattr(stopped, "partial_result", None)
        if isinstance(samples_so_far, _tarvo.FitResult):
            stopped.partial_result = FitResult(
                samples_so_far,
                indexed.nodes,
                settings,
                partial=True,
                model_choice=selection.rows,
            )
        raise
    except BaseException:
        if progress is not None:
            progress.close(completed=False)
        raise
    result = None
    try:
        if progress is not None:
            progress.close(completed=True)
        _record_rounds(settings, rounds, max_time)
        result = FitResult(native, indexed.nodes, settings, model_choice=selection.rows)
        if rounds is None:
            warn_unless_converged(result, stacklevel=4)  # the caller of fit
        elif rounds.rounds and not rounds.converged:
            warn_short_of_targets(result, rounds.rounds[-1].problems, stacklevel=4)
    except KeyboardInterrupt as interrupt:
        # Stopped once every sample was drawn (while the convergence check
        # built the table of samples, say): the finished fit goes with it.
        if result is None:
            result = FitResult(native, indexed.nodes, settings, model_choice=selection.rows)
        interrupt.partial_result = result
        raise
    return result


def _spectral_starts(indexed, selection, settings: dict[str, Any]) -> list[list[int]]:
    """The Bethe-Hessian starts of the chains' start searches: those the
    model choice searched from, else computed as tarvo.minimize would."""
    if not settings["search_start"]:
        return []
    if selection.starts is not None:
        return selection.starts
    return bethe_hessian_starts(len(indexed.nodes), indexed.edges, seed=settings["seed"])


def _record_rounds(settings: dict[str, Any], rounds, max_time) -> None:
    """Keeps in `settings` the schedule the rounds ended with: the samples
    each chain stored, the sweeps between them and the rounds in numbers."""
    if rounds is None or not rounds.rounds:
        return
    last = rounds.rounds[-1]
    settings["samples_per_chain"] = last.samples_per_chain
    settings["sweeps"] = last.sweeps
    settings["sampling"] = {**rounds.summary(), "max_time": max_time}


def _check_schedule(settings: dict[str, Any]) -> None:
    """Checks the counts of the schedule and makes them plain ints."""
    for name in ("sweeps", "num_chains", "samples_per_chain", "thinning"):
        settings[name] = _check_int(name, settings[name], minimum=1)
    settings["burn_sweeps"] = _check_int("burn_sweeps", settings["burn_sweeps"], minimum=0)
    # The progress counters total each count over all chains in 32 bits.
    for name in ("burn_sweeps", "samples_per_chain"):
        total = settings[name] * settings["num_chains"]
        if total >= 2**31:
            raise ValueError(
                f"{name} x num_chains must stay below 2**31, got "
                f"{settings[name]} x {settings['num_chains']} = {total}"
            )


def _is_number(value: Any) -> bool:
    return isinstance(value, numbers.Real) and not isinstance(value, bool) and math.isfinite(value)


def _check_int(name: str, value: Any, minimum: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, got {value!r}")
    if not minimum <= value < 2**31:
        raise ValueError(f"{name} must be an integer in [{minimum}, 2**31), got {value}")
    return int(value)
