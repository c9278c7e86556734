"""model="auto" and weight_model="auto": the candidate with the shortest description."""

from __future__ import annotations

import math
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
from ._threads import resolve_threads
from ._weight_models import weight_model_candidates

__all__ = ["SearchProgress", "Selection", "select_model"]

#: The columns of a model-choice table.
CHOICE_COLUMNS = ["model", "weight_model", "description_length", "num_groups"]
#: On graphs of up to 1,000 nodes the candidates race, in rounds: each round
#: searches the candidates still in the race with its number of restarts
#: (and the Bethe-Hessian starts, where it takes them) and keeps those within
#: its margin (a share of the round's shortest description length) of the
#: shortest; the full search goes on only under those left. On larger graphs
#: a search makes one restart, so a round would save only the starts.
#:
#: RACES lists, for graphs of up to a number of nodes, the rounds as
#: (restarts, margin, with the starts, with regrouping rounds). Measured on
#: karate and Les Miserables with and without weights, football and six
#: planted graphs of 60 to 150 nodes with unit, count, strength and
#: real-valued weights (eight seeds each), and on seven planted graphs of 200
#: to 1,000 nodes (four seeds each); every race chose what full searches of
#: every candidate chose.
#: - Up to 150 nodes, regrouping rounds and restarts change a search's result
#:   most. The first round, one restart without the starts, is a cheap first
#:   look: a candidate may end it far above its full search (20% for one
#:   candidate on football, up to 10% for candidates within 5% of the winner),
#:   mostly because the starts find groups that merges from single nodes
#:   miss, so its margin is wide. The second round searches what is left with
#:   four restarts and the starts: no candidate within 5% of the winner ended
#:   it more than 0.4% above its full search. CPU per default search against
#:   the first round alone (six seeds): karate 1.74 -> 0.76 s, weighted karate
#:   2.57 -> 1.21 s, Les Miserables 1.55 -> 1.25 s.
#:   The first round's search skips the regrouping rounds too: they cost
#:   three quarters of a search of a small graph, and the merges alone rank
#:   the candidates as well. On the five real graphs and six planted ones of
#:   60 to 150 nodes (eight seeds each), every default search chose the same
#:   candidate and ended at the same description length as with them, and
#:   the chosen candidate ended the first round at most 0.93% above the
#:   round's shortest. CPU per default search (eight seeds): weighted Les
#:   Miserables 1.05 -> 0.61 s, football 0.65 -> 0.43 s, planted graphs of
#:   80 to 150 nodes 25 to 44% less.
#: - From 151 to 1,000 nodes a full search makes two to six restarts, and no
#:   candidate within 5% of the winner ended one restart with the starts above
#:   its full search. CPU per default search against full searches of every
#:   candidate (four seeds): strength weights, 200 nodes 6.45 -> 2.20 s and
#:   500 nodes 8.94 -> 6.15 s; real-valued weights, 250 nodes 4.48 -> 2.42 s
#:   and 1,000 nodes 2.50 -> 1.61 s; unit weights, 300 nodes 1.83 -> 1.11 s.
#:   This round too skips the regrouping rounds (graphs beyond 500 nodes have
#:   none): on ten graphs of 151 to 500 nodes (the disassortative one of 400
#:   nodes and planted ones with unit, count, strength and real-valued
#:   weights; three seeds each) every default search chose the same
#:   candidate and ended at the same description length, the chosen one led
#:   the round each time, and the CPU per search fell 2 to 6 times (the
#:   disassortative graph 22.7 -> 6.9 s, 315 planted nodes with count weights
#:   17.5 -> 4.1 s), except on two graphs with real-valued weights, where it
#:   stayed about the same.
RACES = (
    (150, ((1, 0.03, False, False), (4, 0.02, True, True))),
    (1_000, ((1, 0.02, True, False),)),
)
#: From this many nodes on, the candidates that read the weights alike share
#: their first SHARED_LEVELS levels of merges: those levels are found once,
#: under the first of them, and every candidate's search begins there, refining
#: it under its own model. The levels from single nodes to pairs and to fours
#: cost about 80% of a search of a large graph, and their merges follow the
#: edges under any model. On 10^5 nodes (10^6 edges, 100 planted groups) the
#: six models' searches took 698 s of CPU with levels of their own and 154 s
#: sharing them. On three graphs of 3 * 10^4 nodes the chosen candidate
#: ended as short or shorter; of all 24 candidates, 2 ended longer (by less
#: than 0.01%) and 5 shorter (by up to 10,420 nats).
#: The sharing begins where the race ends. On planted graphs of 2,000, 5,000
#: and 10,000 nodes with Poisson counts, unit, strength and real-valued
#: weights, and a faint one of 5,000 nodes (two seeds each), sharing from
#: 1,001 instead of 20,000 nodes chose the same candidate every time and
#: ended at the same description length, but twice 1,390 and 1,437 nats
#: shorter (29 groups found, 30 planted). CPU: 279 -> 165 s for all 13
#: graphs of a seed, 2 to 3 times less on most; the faint graph's 10 to 25%
#: more.
SHARED_LEVEL_NODE_LIMIT = RACES[-1][0] + 1
SHARED_LEVELS = 2


@dataclass(frozen=True)
class Selection:
    """The chosen model and weight model, the search that chose them, and one
    row per candidate, shortest description first (None when nothing was left
    to choose). `restarts_found` is what the restarts of the chosen model's
    search found when they began from one group per node (None otherwise):
    a fit with the same seed starts its first chain there without running
    them again. `starts` are the spectral starts the searches began from
    too (None when nothing was searched)."""

    model: str
    weight_model: str
    found: dict | None
    rows: list[dict[str, Any]] | None
    restarts_found: dict | None = None
    starts: list[list[int]] | None = None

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
    (the searches release the interpreter), and each search shares what is
    left of `threads` (None: every available core) among its restarts; the
    choice is the same for any number of threads. A lone candidate is
    searched only with `search_alone` (else `found` is None), on the calling
    thread. Every full search also starts from the partitions of
    `bethe_hessian_starts`, computed once for all candidates. On small
    graphs the candidates race first (RACES); the rows of those left behind
    give the description length of their last search. On large
    ones the candidates that read the weights alike begin from shared first
    levels (SHARED_LEVEL_NODE_LIMIT).
    """
    threads = resolve_threads(threads)
    pairs = candidates(model, weight_model, [w for _, _, w in edges])
    if len(pairs) == 1 and not search_alone:
        return Selection(pairs[0][0], pairs[0][1], None, None)
    cancelled = threading.Event()
    shown = {
        pair: SearchProgress(f"model {pair[0]}, weights as {pair[1]}") if show_progress else None
        for pair in pairs
    }

    def progress_of(pair: tuple[str, str]):
        def report(num_groups: int, best: float) -> None:
            if cancelled.is_set():
                raise _Cancelled
            if shown[pair] is not None:
                shown[pair](num_groups, best)

        return report

    if len(pairs) == 1:
        starts = bethe_hessian_starts(num_nodes, edges, seed=seed, num_groups=num_groups)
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
            threads=threads,
        )
        return Selection(
            chosen_model, chosen_reading, alone, None, alone.get("restarts_found"), starts
        )

    # The first levels each reading's candidates begin from (none: from one
    # group per node).
    first_levels: dict[str, list[int]] = {}

    def search_each(
        chosen: list[int], earlier: list[dict] | None = None, **options: Any
    ) -> list[dict]:
        """The searches under pairs[k] for each k in `chosen`, side by side,
        each taking up the restarts of earlier[k] when given."""
        workers = max(1, min(len(chosen), threads))

        def search(k: int) -> dict:
            return _tarvo.minimize_backend(
                num_nodes,
                edges,
                model=pairs[k][0],
                weight_model=pairs[k][1],
                degree_correction=degree_correction,
                seed=seed,
                num_groups=num_groups,
                progress=progress_of(pairs[k]),
                threads=max(1, threads // workers),
                first_level=first_levels.get(pairs[k][1], []),
                earlier=None if earlier is None else earlier[k].get("restarts_found"),
                **options,
            )

        with ThreadPoolExecutor(max_workers=workers) as pool:
            futures = [pool.submit(search, k) for k in chosen]
            try:
                wait(futures, return_when=FIRST_EXCEPTION)
                return [future.result() for future in futures]
            except BaseException:
                cancelled.set()
                for future in futures:
                    future.cancel()
                raise

    everyone = list(range(len(pairs)))
    if num_nodes >= SHARED_LEVEL_NODE_LIMIT:
        # The Bethe-Hessian starts are computed beside the shared levels,
        # which leave a core idle when all candidates read the weights alike;
        # an interrupted search does not wait for them.
        beside = ThreadPoolExecutor(max_workers=1)
        try:
            computing = beside.submit(
                bethe_hessian_starts, num_nodes, edges, seed=seed, num_groups=num_groups
            )
            # The first candidate of each reading that others share.
            readings = [w for _, w in pairs]
            sharing = [k for k, w in enumerate(readings) if readings.index(w) == k]
            sharing = [k for k in sharing if readings.count(readings[k]) > 1]
            for k, level in zip(sharing, search_each(sharing, levels=SHARED_LEVELS)):
                first_levels[pairs[k][1]] = level["partition"]
            starts = computing.result()
        finally:
            beside.shutdown(wait=False, cancel_futures=True)
    else:
        starts = bethe_hessian_starts(num_nodes, edges, seed=seed, num_groups=num_groups)
    rounds = next((rounds for limit, rounds in RACES if num_nodes <= limit), None)
    if rounds is not None:
        # The rounds of the race, then the full search under the candidates
        # left; a round with one candidate left is skipped. Each candidate
        # keeps the result of the last search it had, and each search takes
        # up the restarts of the one before it rather than running them
        # again (the same result, as the first restarts do not depend on
        # how many follow).
        found: list[dict] = [{} for _ in everyone]
        racing = everyone
        for restarts, margin, with_starts, regrouped in rounds:
            if len(racing) == 1:
                break
            options = {
                "restarts": restarts,
                **({"starts": starts} if with_starts else {}),
                **({} if regrouped else {"regroup_rounds": 0}),
            }
            for k, result in zip(racing, search_each(racing, found, **options)):
                found[k] = result
            shortest = min(found[k]["description_length"] for k in racing)
            racing = [
                k
                for k in racing
                if found[k]["description_length"] <= shortest + margin * abs(shortest)
            ]
        for k, result in zip(racing, search_each(racing, found, starts=starts)):
            found[k] = result
    else:
        found = search_each(everyone, starts=starts)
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
    single_nodes = not first_levels.get(pairs[best][1])
    return Selection(
        pairs[best][0],
        pairs[best][1],
        found[best],
        [rows[k] for k in order],
        found[best].get("restarts_found") if single_nodes else None,
        starts,
    )
