"""Chains run as tasks of a Dask cluster or of any concurrent.futures-style
executor, and pooled into one result.

Chain c of a fit with seed s is chain 0 of the fit with seed s + c, so each
chain runs as a one-chain fit wherever the executor puts it, and the pooled
result equals the fit that runs every chain on one machine.
"""

from __future__ import annotations

import time
from dataclasses import dataclass
from typing import Any

import numpy as np

import _tarvo

__all__ = ["ChainFailedError", "fit_chains_on"]


class ChainFailedError(RuntimeError):
    """A chain run by an executor raised, or its worker died."""

    def __init__(self, chain: int, seed: int, cause: BaseException):
        super().__init__(
            f"chain {chain} (seed {seed}) failed on the executor: "
            f"{type(cause).__name__}: {cause}; no result was pooled"
        )
        self.chain = chain


@dataclass(frozen=True)
class _Graph:
    """What every chain reads: shipped once to each worker of a Dask cluster
    (scattered to all, so that a worker that dies takes no only copy with it)."""

    num_nodes: int
    edges: list
    initial_partition: list
    search_starts: list


def _run_one_chain(graph: _Graph, settings: dict[str, Any]) -> _tarvo.FitResult:
    return _tarvo.fit_backend(
        graph.num_nodes,
        graph.edges,
        initial_partition=graph.initial_partition,
        search_starts=graph.search_starts,
        show_progress=False,
        **settings,
    )


def chain_seed(seed: int, chain: int) -> int:
    """seed + chain with 32-bit wrap-around, as the native fit seeds its chains."""
    return (seed + chain + 2**31) % 2**32 - 2**31


def fit_chains_on(
    executor,
    num_nodes: int,
    edges: list,
    initial_partition: list,
    settings: dict[str, Any],
    timeout: float | None = None,
    search_starts: list | None = None,
) -> _tarvo.FitResult:
    """Runs settings["num_chains"] chains as tasks of `executor` and pools them
    in chain order, each chain's start search also from `search_starts`. A
    dask.distributed Client gets the graph scattered once to every worker;
    another executor needs only submit(fn, *args) returning futures with
    result(timeout) and cancel().

    Raises ChainFailedError naming the first failing chain (in chain order),
    TimeoutError when the chains take longer than `timeout` seconds in all,
    and on KeyboardInterrupt cancels the tasks and attaches the chains finished
    so far, pooled from chain 0 on, as `partial_result` (a result without
    samples when chain 0 has not finished)."""
    deadline = None if timeout is None else time.monotonic() + timeout
    graph: Any = _Graph(num_nodes, edges, initial_partition, search_starts or [])
    if hasattr(executor, "scatter"):
        options = {} if timeout is None else {"timeout": timeout}
        graph = executor.scatter(graph, broadcast=True, hash=False, **options)
    num_chains = settings["num_chains"]
    futures = []
    for chain in range(num_chains):
        chain_settings = {
            **settings,
            "num_chains": 1,
            "seed": chain_seed(settings["seed"], chain),
        }
        futures.append(executor.submit(_run_one_chain, graph, chain_settings))
    finished: list[_tarvo.FitResult] = []
    try:
        for chain, future in enumerate(futures):
            remaining = None if deadline is None else max(0.0, deadline - time.monotonic())
            try:
                finished.append(future.result(timeout=remaining))
            except (KeyboardInterrupt, SystemExit):
                raise
            except BaseException as error:
                if _is_timeout(error):
                    raise TimeoutError(
                        f"the {num_chains} chains did not finish within {timeout} s "
                        f"(chain {chain} was still running); no result was pooled"
                    ) from error
                raise ChainFailedError(chain, chain_seed(settings["seed"], chain), error) from error
    except KeyboardInterrupt as interrupt:
        interrupt.partial_result = (
            _tarvo.pool_results(finished) if finished else no_samples(num_nodes)
        )
        raise
    finally:
        for future in futures:
            future.cancel()
    return _tarvo.pool_results(finished)


def no_samples(num_nodes: int) -> _tarvo.FitResult:
    """A native result of `num_nodes` nodes without samples."""
    int32 = np.int32
    return _tarvo.FitResult.from_state(
        {
            "format_version": _tarvo.RESULT_STATE_VERSION,
            "num_nodes": num_nodes,
            "training_degrees": np.zeros(0),
            "columns": {
                name: np.zeros(0, int32 if kind == "int" else float)
                for name, kind, _ in _tarvo.SAMPLE_COLUMNS
            },
            "partitions": np.zeros((0, num_nodes), int32),
            "block_groups": np.zeros(0, int32),
            "node_counts": np.zeros(0, int32),
            "edge_counts": np.zeros(0, int32),
        }
    )


def _is_timeout(error: BaseException) -> bool:
    # concurrent.futures and Dask both raise a TimeoutError (the builtin one
    # from Python 3.11 on; concurrent.futures' own before).
    import concurrent.futures

    return isinstance(error, (TimeoutError, concurrent.futures.TimeoutError))
