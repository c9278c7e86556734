"""Sampling until the chains converge: the rule that sets each round of a fit."""

from __future__ import annotations

import math
import time
from dataclasses import dataclass, field
from typing import Any

import numpy as np
import pandas as pd

from . import diagnostics
from ._models import PARAMETERS
from .convergence import ESS_TARGET, RHAT_LIMIT, quantity_name, separated_chains

__all__ = ["UntilConverged", "stored_samples_cap"]

#: The quantities whose convergence a fit waits for, where they move.
WATCHED = ("description_length", "num_groups", *PARAMETERS)
# A round adds between half and all of the sweeps sampled so far: enough to
# move the diagnostics, and at most double what they were judged on.
SMALLEST_GROWTH, LARGEST_GROWTH = 0.5, 1.0
# Sweeps planned beyond what the effective sample sizes so far suggest.
MARGIN = 1.2
# Chains whose samples barely overlap are apart only beyond this R-hat:
# chains of one mode that mix slowly show 1.05 to 1.2 after a first round.
APART_RHAT = 1.5
# The partitions stored per chain (numbers of nodes x samples x chains) stay
# below about this many labels.
STORED_LABELS = 10**8
LARGEST_STORED_SAMPLES = 1000


def stored_samples_cap(num_nodes: int, num_chains: int, first_round: int) -> int:
    """The most samples a chain keeps before its stored samples are halved:
    1,000, fewer where the partitions of all chains would hold more than 10^8
    labels, and never fewer than the first round."""
    by_memory = STORED_LABELS // max(1, num_nodes * num_chains)
    return max(first_round, min(LARGEST_STORED_SAMPLES, by_memory))


@dataclass
class RoundRecord:
    """What one round ended with: the samples each chain stored and the
    sweeps between them, the seconds since the fit began, what kept the
    samples from the targets, and the smallest effective sample size and the
    largest R-hat of the quantities that move (NaN when none does)."""

    samples_per_chain: int
    sweeps: int
    seconds: float
    problems: list[str]
    ess: float
    rhat: float


@dataclass
class UntilConverged:
    """Decides, after each round of sampling, whether the chains go on.

    Called by the native fit with the columns of every chain's stored samples
    (arrays shaped chains x samples) once every chain has recorded a round,
    it returns None when every quantity that moves has a rank-normalised
    split R-hat of at most `RHAT_LIMIT` and bulk and tail effective sample
    sizes of at least `ESS_TARGET`, when the chains sit in modes that more
    rounds would not join (`apart`), or when the time left before `deadline`
    cannot hold a useful round; otherwise (more samples, sweeps between
    them, whether to halve the stored samples first). A round adds the
    sweeps the effective sample sizes so far suggest are missing, between
    half and all of those sampled so far and within the time left; when a
    chain would store more than `cap` samples (at least the first round's),
    its stored samples are halved and the sweeps between samples doubled,
    so that the samples stay evenly spaced and bounded.
    """

    sweeps: int
    cap: int
    deadline: float
    started: float = field(default_factory=time.monotonic)
    burn_sweeps: int = 0
    on_round: Any = None
    rounds: list[RoundRecord] = field(default_factory=list)
    converged: bool = False
    out_of_time: bool = False
    # The chains sit in modes that more rounds would not join (`apart`).
    apart: bool = False
    # Sweeps each chain sampled so far, the samples it drew and when the last
    # round ended.
    sampled_sweeps: int = 0
    samples_drawn: int = 0
    _last_call: float | None = None
    # Samples each chain held when the round now ending began.
    _stored_before_round: int = 0

    def __call__(self, columns: dict[str, np.ndarray]) -> tuple[int, int, bool] | None:
        now = time.monotonic()
        stored = columns["description_length"].shape[1]
        new_samples = stored - self._stored_before_round
        self.samples_drawn += new_samples
        round_sweeps = new_samples * self.sweeps
        self.sampled_sweeps += round_sweeps
        verdict = judge(columns)
        problems = verdict.problems
        self.rounds.append(
            RoundRecord(
                stored, self.sweeps, now - self.started, problems, verdict.ess, verdict.rhat
            )
        )
        self.converged = not problems
        self.apart = not self.converged and apart(columns, verdict)
        plan = None
        if not (self.converged or self.apart):
            plan = self._plan(now, stored, round_sweeps, verdict.shortfall)
        self.out_of_time = not (self.converged or self.apart) and plan is None
        if self.on_round is not None:
            self.on_round(self, now)
        return plan

    def _plan(self, now, stored, round_sweeps, shortfall) -> tuple[int, int, bool] | None:
        # Seconds per sweep of a chain: from the last round, or for the first
        # from everything since the fit began (searches and burn-in included,
        # so an overestimate).
        if self._last_call is None:
            per_sweep = (now - self.started) / max(1, self.burn_sweeps + round_sweeps)
        else:
            per_sweep = (now - self._last_call) / max(1, round_sweeps)
        self._last_call = now
        wanted = self.sampled_sweeps * min(
            max(shortfall * MARGIN - 1.0, SMALLEST_GROWTH), LARGEST_GROWTH
        )
        affordable = (self.deadline - now) / per_sweep if per_sweep > 0 else math.inf
        more_sweeps = min(wanted, affordable)
        # A round shorter than a tenth of what was sampled would hardly move
        # the diagnostics: the time is spent.
        if more_sweeps < max(self.sweeps, 0.1 * self.sampled_sweeps):
            return None
        sweeps, halve = self.sweeps, False
        more = int(more_sweeps // sweeps)
        if stored + more > self.cap:
            # A round adds at most what was sampled, so after one halving at
            # doubled sweeps the chains store no more than before.
            stored //= 2
            sweeps *= 2
            halve = True
            more = min(int(more_sweeps // sweeps), self.cap - stored)
        if more < 1:
            return None
        self.sweeps = sweeps
        self._stored_before_round = stored
        return more, sweeps, halve

    def summary(self) -> dict[str, Any]:
        """The rounds in numbers, as a fit's settings keep them."""
        return {
            "rounds": len(self.rounds),
            "samples_drawn_per_chain": self.samples_drawn,
            "sweeps_sampled_per_chain": self.sampled_sweeps,
            "converged": self.converged,
            "chains_apart": self.apart,
            "seconds": round(self.rounds[-1].seconds, 3) if self.rounds else 0.0,
        }


def apart(columns: dict[str, np.ndarray], verdict) -> bool:
    """Whether the chains sit in different modes that more rounds would not
    join: their numbers of groups or central description lengths barely
    overlap (`separated_chains`), with an R-hat beyond `APART_RHAT`. More
    sweeps within the chains do not cross such a gap soon (a 10,000-node
    planted graph's chains at 30 and 29 groups, 1,500 nats apart, kept an
    R-hat of 6.8 for 9,000 sweeps): the rounds end and the warning says so."""
    if not verdict.rhat > APART_RHAT:
        return False
    lengths, groups = columns["description_length"], columns["num_groups"]
    table = pd.DataFrame(
        {
            "chain_id": np.repeat(np.arange(lengths.shape[0]), lengths.shape[1]),
            "description_length": lengths.ravel(),
            "num_groups": groups.ravel(),
        }
    )
    return separated_chains(table) is not None


@dataclass
class Verdict:
    """What keeps samples from the targets, in words; the factor by which the
    sweeps sampled so far fall short of the target effective sample size (1
    when none does); the smallest effective sample size (bulk or tail) and
    the largest R-hat of the quantities that move."""

    problems: list[str]
    shortfall: float
    ess: float
    rhat: float


def judge(columns: dict[str, np.ndarray]) -> Verdict:
    """The samples of every chain (arrays shaped chains x samples, by column)
    against the targets."""
    problems: list[str] = []
    shortfall, smallest_ess, largest_rhat = 1.0, math.nan, math.nan
    for quantity in WATCHED:
        draws = columns.get(quantity)
        if draws is None or draws.shape[1] < 4 or np.ptp(draws) == 0:
            continue  # absent, too short to judge, or it never moves
        name = quantity_name(quantity)
        rhat = diagnostics.rhat(draws)
        largest_rhat = np.fmax(largest_rhat, rhat)
        if math.isinf(rhat):
            problems.append(f"the {name} stays fixed within each chain but differs between them")
            shortfall = max(shortfall, 2.0)
            continue
        ess = min(diagnostics.ess_bulk(draws), diagnostics.ess_tail(draws))
        smallest_ess = np.fmin(smallest_ess, ess)
        if not ess >= ESS_TARGET:
            problems.append(f"ESS of the {name} {ess:.0f} (target {ESS_TARGET:g})")
            shortfall = max(shortfall, ESS_TARGET / ess if ess > 0 else 2.0)
        if not rhat <= RHAT_LIMIT:
            problems.append(f"R-hat of the {name} {rhat:.3f} (target {RHAT_LIMIT})")
            shortfall = max(shortfall, 1.5)
    return Verdict(problems, shortfall, float(smallest_ess), float(largest_rhat))
