"""model="auto" and weight_model="auto": the candidate with the shortest description."""

from __future__ import annotations

import math
import os
import sys
import threading
import time
from concurrent.futures import FIRST_EXCEPTION, ThreadPoolExecutor, wait
from dataclasses import dataclass
from typing import Any

import pandas as pd

import _tarvo

from ._bethe_hessian_starts import bethe_hessian_starts
from ._models import DISTINCT_MODELS
from ._weight_models import weight_model_candidates

__all__ = ["SearchProgress", "Selection", "select_model"]

#: The columns of a model-choice table.
CHOICE_COLUMNS = ["model", "weight_model", "description_length", "num_groups"]


@dataclass(frozen=True)
class Selection:
    """The chosen model and weight model, the search that chose them, and one
    row per candidate, shortest description first (None when nothing was left
    to choose)."""

    model: str
    weight_model: str
    found: dict | None
    rows: list[dict[str, Any]] | None

    @property
    def table(self) -> pd.DataFrame | None:
        return choice_table(self.rows)


def choice_table(rows: list[dict[str, Any]] | None) -> pd.DataFrame | None:
    """The candidates as a DataFrame with the columns of CHOICE_COLUMNS."""
    return None if rows is None else pd.DataFrame(rows, columns=CHOICE_COLUMNS)


class _Cancelled(Exception):
    pass


class SearchProgress:
    """Writes a search's level to stderr when it changes, after `label` when
    given, with the shortest description length found so far (restarts and
    levels report their own, which may be longer)."""

    def __init__(self, label: str = "") -> None:
        self._label = f" ({label})" if label else ""
        self._start = time.monotonic()
        self._last: tuple[int, float] | None = None
        self._best = math.inf

    def __call__(self, num_groups: int, best: float) -> None:
        best = self._best = min(self._best, best)
        if (num_groups, best) == self._last:
            return
        self._last = (num_groups, best)
        elapsed = time.monotonic() - self._start
        print(
            f"search: {num_groups} groups, best description length {best:.2f} "
            f"nats [{elapsed:.0f} s]{self._label}",
            file=sys.stderr,
            flush=True,
        )


def candidates(model: str, weight_model: str, weights: list[float]) -> list[tuple[str, str]]:
    """Every (model, weight model) pair to compare, in a fixed order."""
    models = list(DISTINCT_MODELS) if model == "auto" else [model]
    readings = weight_model_candidates(weights) if weight_model == "auto" else [weight_model]
    return [(m, w) for w in readings for m in models]


def select_model(
    num_nodes: int,
    edges: list[tuple[int, int, float]],
    *,
    model: str,
    weight_model: str,
    degree_correction: bool,
    seed: int,
    num_groups: int = 0,
    threads: int | None = None,
    show_progress: bool = False,
    search_alone: bool = False,
) -> Selection:
    """Searches under every candidate and keeps the shortest description.

    The description lengths of the six models, and of the readings that
    `weight_model_candidates` pairs, describe the same data, so the shortest
    one is the model the data speak for. Candidates run in parallel threads
    (the searches release the interpreter); the choice is the same for any
    number of threads. A lone candidate is searched only with
    `search_alone` (else `found` is None), on the calling thread. Every
    search also starts from the partitions of `bethe_hessian_starts`,
    computed once for all candidates.
    """
    pairs = candidates(model, weight_model, [w for _, _, w in edges])
    if len(pairs) == 1 and not search_alone:
        return Selection(pairs[0][0], pairs[0][1], None, None)
    starts = bethe_hessian_starts(num_nodes, edges, seed=seed, num_groups=num_groups)
    cancelled = threading.Event()

    def progress_of(pair: tuple[str, str]):
        shown = SearchProgress(f"model {pair[0]}, weights as {pair[1]}") if show_progress else None

        def report(num_groups: int, best: float) -> None:
            if cancelled.is_set():
                raise _Cancelled
            if shown is not None:
                shown(num_groups, best)

        return report

    def search(pair: tuple[str, str]) -> dict:
        return _tarvo.minimize_backend(
            num_nodes,
            edges,
            model=pair[0],
            weight_model=pair[1],
            degree_correction=degree_correction,
            seed=seed,
            num_groups=num_groups,
            progress=progress_of(pair),
            starts=starts,
        )

    if len(pairs) == 1:
        ((chosen_model, chosen_reading),) = pairs
        alone = _tarvo.minimize_backend(
            num_nodes,
            edges,
            model=chosen_model,
            weight_model=chosen_reading,
            degree_correction=degree_correction,
            seed=seed,
            num_groups=num_groups,
            progress=SearchProgress() if show_progress else None,
            starts=starts,
        )
        return Selection(chosen_model, chosen_reading, alone, None)
    workers = max(1, min(len(pairs), threads or os.cpu_count() or 1))
    with ThreadPoolExecutor(max_workers=workers) as pool:
        futures = [pool.submit(search, pair) for pair in pairs]
        try:
            wait(futures, return_when=FIRST_EXCEPTION)
            found = [future.result() for future in futures]
        except BaseException:
            cancelled.set()
            for future in futures:
                future.cancel()
            raise
    rows: list[dict[str, Any]] = [
        {
            "model": m,
            "weight_model": w,
            "description_length": float(result["description_length"]),
            "num_groups": int(result["num_groups"]),
        }
        for (m, w), result in zip(pairs, found)
    ]
    order = sorted(range(len(rows)), key=lambda k: (rows[k]["description_length"], k))
    best = order[0]
    return Selection(pairs[best][0], pairs[best][1], found[best], [rows[k] for k in order])
