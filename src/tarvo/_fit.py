"""tarvo.fit: the one call most users make."""

from __future__ import annotations

from collections.abc import Hashable, Iterable, Mapping, Sequence
from typing import Any

import _tarvo

from ._chains_elsewhere import fit_chains_on
from ._graph_input import index_partition, to_indexed_graph
from ._result import FitResult

__all__ = ["fit", "MODELS"]

#: The model names fit accepts (in any letter case), with what each means.
MODELS = {
    "tarvo": "negative-binomial block counts; within- and between-group variations sampled",
    "general_canonical": "same settings as tarvo",
    "general_unified": "same settings as tarvo",
    "general_tarvo": "same settings as tarvo",
    "simple_tarvo": "negative-binomial block counts with both variations fixed at 0.5",
    "hybrid_tarvo": "negative-binomial within groups (variation 0.5), Poisson between groups",
    "planted_partition": "Poisson block counts (both variations 0): the classic planted partition",
    "traditional_SBM": "one density for all pairs, variations fixed at 0.5",
    "traditional_DCSBM": "same settings as traditional_SBM",
    "traditional_GDCSBM": "as traditional_SBM, with the degree-correction strength sampled",
    "microcanonical_SBM": "same settings as traditional_SBM",
    "microcanonical_DCSBM": "same settings as traditional_SBM",
}


def fit(
    graph: Any,
    *,
    model: str = "tarvo",
    degree_correction: bool = True,
    sweeps: int = 10,
    burn_sweeps: int = 100,
    num_chains: int = 2,
    samples_per_chain: int = 20,
    thinning: int = 1,
    seed: int = 0,
    show_progress: bool = False,
    initial_partition: Mapping | Sequence | None = None,
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = False,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
    nodes: Iterable[Hashable] | None = None,
    client: Any = None,
    timeout: float | None = None,
) -> FitResult:
    """Infer the group structure of an undirected, weighted graph.

    graph: a networkx graph (weights from the edge attribute `weight`, 1 where
        absent), a scipy sparse matrix or square numpy array (symmetric; the
        upper triangle and diagonal are read), a pandas DataFrame of edges
        (columns `source`, `target` and, if present, `weight`), or an iterable
        of (u, v) or (u, v, weight) tuples with any hashable node labels.
        Weights count edges: finite, non-negative whole numbers.
    model: one of tarvo.MODELS (any letter case).
    degree_correction: start with degree correction (0.5) or without (0).
    sweeps, burn_sweeps, num_chains, samples_per_chain, thinning: the schedule.
        Each of num_chains chains runs in its own thread: burn_sweeps sweeps of
        burn-in, then samples_per_chain samples, each recorded after `sweeps`
        sweeps and followed by thinning - 1 more.
    seed: chain c is seeded with seed + c; a fixed seed reproduces the fit.
    show_progress: draw progress lines on standard error.
    initial_partition: a mapping node -> group or one group per node in the
        graph's node order; by default each chain draws a random start.
    num_groups_fixed: keep the number of groups of the start.
    store_posterior_predictive_data: keep block counts per sample, so that
        log_posterior_predictive can derive its scale.
    nodes: the node labels in the order to use (adds isolated nodes).
    client: a dask.distributed Client (or any executor with submit() whose
        futures have result() and cancel(), such as concurrent.futures'): each
        chain runs there as one task, chain c as chain 0 with seed + c, and the
        chains are pooled in order into the result the same fit gives on this
        machine. A chain that raises, or whose worker dies, makes the fit raise
        tarvo.ChainFailedError naming the chain.
    timeout: with a client, the seconds to wait for all chains (TimeoutError).
        Progress lines are drawn only for chains run on this machine.

    Returns a FitResult. Ctrl-C stops the fit with KeyboardInterrupt; the
    samples collected so far are on its `partial_result` attribute, a FitResult
    marked partial.
    """
    indexed = to_indexed_graph(graph, weight=weight, source=source, target=target, nodes=nodes)
    if not indexed.nodes:
        raise ValueError("the graph has no nodes")
    if not isinstance(model, str):
        raise TypeError(f"model must be a string, got {type(model).__name__}")
    if model.lower() not in {name.lower() for name in MODELS}:
        raise ValueError(f"unknown model {model!r}; choose one of: {', '.join(MODELS)}")
    start = [] if initial_partition is None else index_partition(initial_partition, indexed.nodes)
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
    }
    _check_schedule(settings)
    try:
        if client is None:
            native = _tarvo.fit_backend(
                len(indexed.nodes),
                indexed.edges,
                show_progress=show_progress,
                initial_partition=start,
                **settings,
            )
        else:
            native = fit_chains_on(
                client, len(indexed.nodes), indexed.edges, start, settings, timeout=timeout
            )
    except KeyboardInterrupt as interrupt:
        samples_so_far = getattr(interrupt, "partial_result", None)
        if isinstance(samples_so_far, _tarvo.FitResult):
            interrupt.partial_result = FitResult(
                samples_so_far, indexed.nodes, settings, partial=True
            )
        raise
    return FitResult(native, indexed.nodes, settings)


def _check_schedule(settings: dict[str, Any]) -> None:
    for name in ("sweeps", "num_chains", "samples_per_chain", "thinning"):
        _check_int(name, settings[name], minimum=1)
    _check_int("burn_sweeps", settings["burn_sweeps"], minimum=0)
    _check_int("seed", settings["seed"], minimum=-(2**31))
    # The progress counters total each count over all chains in 32 bits.
    for name in ("burn_sweeps", "samples_per_chain"):
        total = settings[name] * settings["num_chains"]
        if total >= 2**31:
            raise ValueError(
                f"{name} x num_chains must stay below 2**31, got "
                f"{settings[name]} x {settings['num_chains']} = {total}"
            )


def _check_int(name: str, value: Any, minimum: int) -> None:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an integer, got {value!r}")
    if not minimum <= value < 2**31:
        raise ValueError(f"{name} must be an integer in [{minimum}, 2**31), got {value}")
