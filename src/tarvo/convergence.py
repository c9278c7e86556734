"""When a fit's chains have not converged: the thresholds and the warning."""

from __future__ import annotations

import math
import warnings
from statistics import NormalDist

import numpy as np
import pandas as pd

from .diagnostics import ess_bulk

__all__ = [
    "ConvergenceWarning",
    "RHAT_LIMIT",
    "RHAT_CHANCE",
    "ESS_BULK_MINIMUM",
    "ESS_TARGET",
    "convergence_problems",
    "convergence_summary",
    "rhat_limit",
    "separated_chains",
    "warn_short_of_targets",
]

#: Largest rank-normalised split R-hat taken as converged, where the chains
#: hold enough effectively independent samples (see `rhat_limit`).
RHAT_LIMIT = 1.01
#: How often chains that sample one distribution may exceed `rhat_limit` by chance.
RHAT_CHANCE = 0.01
#: Smallest bulk effective sample size, over all chains together, taken as enough.
ESS_BULK_MINIMUM = 100.0

# Decimals shown: R-hat is judged in hundredths, an effective sample size in units.
RHAT_DECIMALS = 3
ESS_DECIMALS = 0

# Two chains sit in different modes when the distributions of their numbers of
# groups share less than this probability (the overlap coefficient: the sum
# over counts of the smaller of the two chains' shares), or when the central
# 80% of their description lengths do not meet.
MODE_OVERLAP = 0.2


#: Effective sample size, bulk and tail over all chains together, that a fit
#: sampling until converged waits for (as ArviZ's guidance suggests).
ESS_TARGET = 400.0

_QUANTITY_NAMES = {
    "description_length": "description length",
    "num_groups": "number of groups",
    "density_in": "density within groups",
    "density_out": "density between groups",
    "variation_in": "variation within groups",
    "variation_out": "variation between groups",
    "degree_correction": "degree correction",
}


def quantity_name(column: str) -> str:
    """The name in words of a column of the samples table."""
    return _QUANTITY_NAMES.get(column, column)


class ConvergenceWarning(UserWarning):
    """The chains of a fit disagree or hold too few effectively independent samples.

    Raised as a warning by `tarvo.fit` when the rank-normalised split R-hat of
    the description length or of the number of groups exceeds `rhat_limit`,
    when the chains sit in different modes (`separated_chains`), or when their
    bulk effective sample size is below `ESS_BULK_MINIMUM`.
    Silence it with ``warnings.simplefilter("ignore", tarvo.ConvergenceWarning)``.
    """


def rhat_limit(draws) -> float:
    """The largest R-hat of `draws` taken as converged.

    Chains that sample one distribution show an R-hat above 1 by chance, the
    more so the fewer effectively independent samples they hold: with two
    chains of a few hundred correlated samples, R-hat exceeds 1.01 in most
    fits. The limit is `RHAT_LIMIT`, raised to what such chains exceed only
    with probability `RHAT_CHANCE`. With m split chains holding n effectively
    independent samples in all, R-hat^2 - 1 is about (X - 1) m / n, where
    X ~ chi^2(m - 1) / (m - 1) is the variance of the m chain means over
    what the within-chain variance predicts (Vats and Knudson 2021 tie R-hat
    to the effective sample size this way). n is the sum of each chain's own
    bulk effective sample size, which chains that disagree do not lower.

    Parameters
    ----------
    draws : array_like
        Shape (chains, draws), as for `tarvo.rhat`.

    Returns
    -------
    float
        At least `RHAT_LIMIT`; `RHAT_LIMIT` when the effective sample sizes
        are undefined (too few draws, or a chain that never changes).
    """
    draws = np.asarray(draws, dtype=float)
    within = sum(ess_bulk(chain[np.newaxis]) for chain in draws)
    split_chains = 2 * draws.shape[0]
    if not within > 0.0 or split_chains < 2:
        return RHAT_LIMIT
    chance_variance = _chi_square_quantile_per_dof(1.0 - RHAT_CHANCE, split_chains - 1)
    return max(RHAT_LIMIT, math.sqrt(1.0 + (chance_variance - 1.0) * split_chains / within))


def _chi_square_quantile_per_dof(probability: float, dof: int) -> float:
    """The `probability` quantile of chi^2(dof) / dof by the Wilson-Hilferty
    cube (within 0.3% of the exact one from 3 degrees of freedom on), which
    spares importing scipy.stats with every fit."""
    spread = 2.0 / (9.0 * dof)
    return (1.0 - spread + NormalDist().inv_cdf(probability) * math.sqrt(spread)) ** 3


def convergence_problems(
    diagnostics: pd.DataFrame, rhat_limits: dict[str, float] | None = None
) -> list[str]:
    """What keeps a fit's diagnostics from counting as converged.

    Parameters
    ----------
    diagnostics : pandas.DataFrame
        The table of `FitResult.diagnostics`: one row per quantity, with the
        columns ``rhat`` and ``ess_bulk``.
    rhat_limits : dict, optional
        The R-hat limit of each quantity (`rhat_limit` of its draws);
        `RHAT_LIMIT` for a quantity it does not name.

    Returns
    -------
    list of str
        One phrase per problem; empty when the chains look converged. A quantity
        that never changes (NaN diagnostics with enough samples) is no problem;
        one that stays fixed within each chain at values that differ between
        chains (an infinite R-hat) is.
    """
    problems = []
    for quantity, row in diagnostics.iterrows():
        name = quantity_name(str(quantity))
        rhat, ess = row["rhat"], row["ess_bulk"]
        limit = (rhat_limits or {}).get(str(quantity), RHAT_LIMIT)
        if math.isinf(rhat):
            problems.append(f"the {name} stays fixed within each chain but differs between chains")
            continue
        if rhat > limit:
            shown_limit = _figure(limit, RHAT_DECIMALS) if limit > RHAT_LIMIT else f"{limit}"
            shown = _beyond(rhat, float(shown_limit), RHAT_DECIMALS)
            problems.append(f"R-hat of the {name} is {shown} (above {shown_limit})")
        if ess < ESS_BULK_MINIMUM:
            shown = _beyond(ess, ESS_BULK_MINIMUM, ESS_DECIMALS)
            problems.append(f"bulk ESS of the {name} is {shown} (below {ESS_BULK_MINIMUM:g})")
    return problems


def convergence_summary(result) -> str:
    """R-hat and bulk ESS of the description length and of the number of groups, in words.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit to describe.

    Returns
    -------
    str
        For example ``"description length R-hat 1.002, bulk ESS 512; number of groups R-hat 1.010,
        bulk ESS 388"``; "constant across all samples" for a quantity that
        never changes, and "n/a" where a diagnostic is undefined otherwise.
    """
    table = result.diagnostics()
    samples = result.samples
    parts = []
    for quantity in ("description_length", "num_groups"):
        row, name = table.loc[quantity], _QUANTITY_NAMES[quantity]
        if len(samples) > 1 and samples[quantity].nunique() == 1:
            parts.append(f"{name} constant across all samples")
        elif math.isinf(row["rhat"]):
            parts.append(f"{name} fixed within each chain, differing between chains")
        else:
            parts.append(
                f"{name} R-hat {_figure(row['rhat'], RHAT_DECIMALS)}, "
                f"bulk ESS {_figure(row['ess_bulk'], ESS_DECIMALS)}"
            )
    return "; ".join(parts)


def _figure(value: float, decimals: int) -> str:
    return "n/a" if math.isnan(value) else f"{value:.{decimals}f}"


def _beyond(value: float, limit: float, decimals: int) -> str:
    """`value` with at least `decimals` decimals, and more where fewer would
    round it onto `limit` (an R-hat of 1.0104 is "1.0104", not "1.010")."""
    shown = _figure(value, decimals)
    while float(shown) == limit and decimals < 8:
        decimals += 1
        shown = _figure(value, decimals)
    return shown


def separated_chains(samples: pd.DataFrame) -> str | None:
    """Which chains sit in different modes, in words; None when none do.

    Parameters
    ----------
    samples : pandas.DataFrame
        The table of `FitResult.samples`: ``chain_id``, ``num_groups`` and
        ``description_length`` per sample.

    Returns
    -------
    str or None
        For example ``"chain 0 holds 2 to 3 groups at a median description
        length of 402.1 nats, chain 1 holds 6 to 8 groups at 431.7 nats"``,
        when two chains' numbers of groups overlap in less than `MODE_OVERLAP`
        of their probability or the central 80% of their description lengths
        are disjoint.
    """
    chains = [table for _, table in samples.groupby("chain_id", sort=True)]
    shares = [table["num_groups"].value_counts(normalize=True) for table in chains]
    bands = [table["description_length"].quantile([0.1, 0.9]).to_numpy() for table in chains]
    separated = False
    for a in range(len(chains)):
        for b in range(a + 1, len(chains)):
            overlap = shares[a].combine(shares[b], min, fill_value=0.0).sum()
            disjoint = bands[a][1] < bands[b][0] or bands[b][1] < bands[a][0]
            separated = separated or overlap < MODE_OVERLAP or disjoint
    if not separated:
        return None
    return ", ".join(
        f"chain {table['chain_id'].iloc[0]} holds {_span(table['num_groups'])} groups at "
        f"{'a median description length of ' if k == 0 else ''}"
        f"{table['description_length'].median():.1f} nats"
        for k, table in enumerate(chains)
    )


def _span(counts: pd.Series) -> str:
    low, high = int(counts.min()), int(counts.max())
    return str(low) if low == high else f"{low} to {high}"


# What to do when nothing more particular can be said.
_MORE_OF_EVERYTHING = (
    ". Run more sweeps (pass sweeps=, burn_sweeps= or samples_per_chain=) or more "
    "chains (num_chains=), and check result.diagnostics()"
)


def warn_unless_converged(result, *, stacklevel: int = 3) -> None:
    """Warn with `ConvergenceWarning` when the chains of `result` have not converged.

    The warning says which of three things it saw: too few samples per chain
    to judge; chains that sit in different modes (`separated_chains`), which
    only more chains and longer runs settle; or chains that agree but hold too
    few effectively independent samples, which longer runs settle.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit to judge.
    stacklevel : int, optional
        Passed to `warnings.warn`, so that the warning names the caller's line.
    """
    samples_per_chain = result.settings.get("samples_per_chain", 0)
    if samples_per_chain < 4:
        problems = [f"{samples_per_chain} samples per chain are too few to judge (at least 4)"]
        advice = _MORE_OF_EVERYTHING
    else:
        table = result.diagnostics()
        limits = {quantity: rhat_limit(result._draws(quantity)) for quantity in table.index}
        problems = convergence_problems(table, limits)
        modes = separated_chains(result.samples)
        if modes is not None and not problems:
            problems = ["the chains' samples barely overlap"]
        if not problems:
            return
        disagree = modes is not None or any(
            table.loc[quantity, "rhat"] > limit for quantity, limit in limits.items()
        )
        if modes is not None:
            advice = (
                f". The chains sit in different modes ({modes}): each has found its own "
                "region of partitions, and more sweeps within the chains will not soon join "
                "them; run more chains (num_chains=) for longer (burn_sweeps=, sweeps= or "
                "samples_per_chain=) and "
                "compare their partitions, and check result.diagnostics()"
            )
        elif not disagree:
            advice = (
                ". The chains agree, but their samples are too few or too alike to count as "
                "that many independent draws; run more sweeps (samples_per_chain=, or sweeps= "
                "between samples) or more chains (num_chains=), and check result.diagnostics()"
            )
        else:
            advice = _MORE_OF_EVERYTHING
    warnings.warn(
        "the chains may not have converged: " + "; ".join(problems) + advice,
        ConvergenceWarning,
        stacklevel=stacklevel,
    )


def warn_short_of_targets(result, problems: list[str], *, stacklevel: int = 3) -> None:
    """Warn with `ConvergenceWarning` that a fit ran out of time before converging.

    The warning says what was missing after the last round of a fit that
    sampled until converged, and how far the chains got.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit, whose ``settings["sampling"]`` describes its rounds.
    problems : list of str
        What kept the last round from the targets, in words.
    stacklevel : int, optional
        Passed to `warnings.warn`, so that the warning names the caller's line.
    """
    settings = result.settings
    sampling = settings.get("sampling", {})
    max_time = sampling.get("max_time")
    rounds = sampling.get("rounds", 0)
    reach = (
        f"after {rounds} round{'s' if rounds != 1 else ''} and "
        f"{sampling.get('seconds', 0.0):.0f} s, {sampling.get('samples_drawn_per_chain', 0)} "
        f"samples per chain ({settings.get('samples_per_chain', 0)} kept, "
        f"{settings.get('sweeps', 0)} sweeps apart)"
    )
    modes = separated_chains(result.samples)
    if modes is not None:
        advice = (
            f". The chains sit in different modes ({modes}){_starts_apart(result)}: more "
            "time within the chains will not soon join them; compare their partitions, and "
            "run more chains (num_chains=)"
        )
    else:
        advice = ". Give the chains more time (max_time=), and check result.diagnostics()"
    if sampling.get("chains_apart"):
        within = "; the rounds ended early, as the chains sit apart"
    elif max_time is None:
        within = " in the time given"
    else:
        within = f" within max_time={max_time:g} s"
    warnings.warn(
        f"the chains did not reach the convergence targets (R-hat <= {RHAT_LIMIT}, bulk and "
        f"tail ESS >= {ESS_TARGET:g}){within}: " + "; ".join(problems) + f" ({reach})" + advice,
        ConvergenceWarning,
        stacklevel=stacklevel,
    )


def _starts_apart(result) -> str:
    """Where the chains' start searches ended, in words, when they ended far
    apart (by more than 0.1% of the shorter description); empty otherwise."""
    lengths = np.asarray(result.native.start_description_lengths, dtype=float)
    if lengths.size < 2 or not np.all(np.isfinite(lengths)):
        return ""
    best = lengths.min()
    if lengths.max() - best <= 0.001 * abs(best):
        return ""
    worse = ", ".join(
        f"chain {c} {length - best:,.1f} nats longer"
        for c, length in enumerate(lengths)
        if length > best
    )
    return f", from start searches that ended apart ({worse} than chain {int(lengths.argmin())})"
