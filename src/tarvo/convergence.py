"""When a fit's chains have not converged: the thresholds and the warning."""

from __future__ import annotations

import math
import warnings

import pandas as pd

__all__ = [
    "ConvergenceWarning",
    "RHAT_LIMIT",
    "ESS_BULK_MINIMUM",
    "convergence_problems",
    "convergence_summary",
]

#: Largest rank-normalised split R-hat taken as converged.
RHAT_LIMIT = 1.01
#: Smallest bulk effective sample size, over all chains together, taken as enough.
ESS_BULK_MINIMUM = 100.0

# Decimals shown: R-hat is judged in hundredths, an effective sample size in units.
RHAT_DECIMALS = 3
ESS_DECIMALS = 0


_QUANTITY_NAMES = {"description_length": "description length", "num_groups": "number of groups"}


class ConvergenceWarning(UserWarning):
    """The chains of a fit disagree or hold too few effectively independent samples.

    Raised as a warning by `tarvo.fit` when the rank-normalised split R-hat of
    the description length or of the number of groups exceeds `RHAT_LIMIT`, or
    when their bulk effective sample size is below `ESS_BULK_MINIMUM`.
    Silence it with ``warnings.simplefilter("ignore", tarvo.ConvergenceWarning)``.
    """


def convergence_problems(diagnostics: pd.DataFrame) -> list[str]:
    """What keeps a fit's diagnostics from counting as converged.

    Parameters
    ----------
    diagnostics : pandas.DataFrame
        The table of `FitResult.diagnostics`: one row per quantity, with the
        columns ``rhat`` and ``ess_bulk``.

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
        name = _QUANTITY_NAMES.get(str(quantity), str(quantity))
        rhat, ess = row["rhat"], row["ess_bulk"]
        if math.isinf(rhat):
            problems.append(f"the {name} stays fixed within each chain but differs between chains")
            continue
        if rhat > RHAT_LIMIT:
            shown = _beyond(rhat, RHAT_LIMIT, RHAT_DECIMALS)
            problems.append(f"R-hat of the {name} is {shown} (above {RHAT_LIMIT})")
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


def warn_unless_converged(result, *, stacklevel: int = 3) -> None:
    """Warn with `ConvergenceWarning` when the chains of `result` have not converged.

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
    else:
        problems = convergence_problems(result.diagnostics())
    if problems:
        warnings.warn(
            "the chains may not have converged: "
            + "; ".join(problems)
            + ". Run more sweeps (pass sweeps=, burn_sweeps= or samples_per_chain=) or more "
            "chains (num_chains=), and check result.diagnostics()",
            ConvergenceWarning,
            stacklevel=stacklevel,
        )
