"""tarvo.ConvergenceWarning: when fits warn, what the warning says, and the
R-hat and ESS in repr(result)."""

import math
import warnings

import numpy as np
import pandas as pd
import pytest
from scipy.signal import lfilter
from test_minimize import planted_graph

import tarvo
from tarvo._schedule import MOST_SWEEPS_BETWEEN_SAMPLES
from tarvo.convergence import (
    ESS_BULK_MINIMUM,
    RHAT_LIMIT,
    convergence_problems,
    rhat_limit,
    separated_chains,
    warn_unless_converged,
)

NAN = math.nan
EDGES = [(u, v, 2) for u in range(4) for v in range(u + 1, 4)] + [(3, 4, 1), (4, 5, 1)]


def diagnostics(dl_rhat, dl_ess, groups_rhat, groups_ess):
    return pd.DataFrame(
        {"rhat": [dl_rhat, groups_rhat], "ess_bulk": [dl_ess, groups_ess]},
        index=["description_length", "num_groups"],
    )


@pytest.mark.parametrize(
    "table, expected",
    [
        (diagnostics(1.0, 400.0, 1.0, 400.0), []),
        (diagnostics(RHAT_LIMIT, ESS_BULK_MINIMUM, 1.0, 400.0), []),
        (diagnostics(1.002, 400.0, NAN, NAN), []),  # the number of groups never changed
        (
            diagnostics(1.0, 400.0, math.inf, 3.3),
            ["the number of groups stays fixed within each chain but differs between chains"],
        ),
        (diagnostics(1.02, 400.0, 1.0, 400.0), ["R-hat of the description length is 1.020 "]),
        (diagnostics(1.0, 400.0, 1.5, 400.0), ["R-hat of the number of groups is 1.500 "]),
        (diagnostics(1.0, 99.0, 1.0, 400.0), ["bulk ESS of the description length is 99 "]),
        (
            diagnostics(1.2, 5.3, 1.0, 12.0),
            [
                "R-hat of the description length is 1.200 ",
                "bulk ESS of the description length is 5 ",
                "bulk ESS of the number of groups is 12 ",
            ],
        ),
        # Just beyond a limit, a number is never shown as the limit itself.
        (
            diagnostics(1.01004, 99.6, 1.0, 400.0),
            [
                "R-hat of the description length is 1.01004 (above 1.01)",
                "bulk ESS of the description length is 99.6 (below 100)",
            ],
        ),
    ],
    ids=[
        "converged",
        "at the limits",
        "constant groups",
        "groups fixed per chain",
        "description length R-hat",
        "groups R-hat",
        "too few effective samples",
        "all at once",
        "just beyond",
    ],
)
def test_problems_name_each_failed_threshold(table, expected):
    problems = convergence_problems(table)
    assert len(problems) == len(expected)
    for problem, start in zip(problems, expected):
        assert problem.startswith(start)


def chains(*num_groups, lengths=None):
    """A table of samples: chain c holds the numbers of groups num_groups[c],
    at description lengths 100 + num_groups unless `lengths` gives them."""
    rows = []
    for chain, counts in enumerate(num_groups):
        for k, count in enumerate(counts):
            length = 100.0 + count if lengths is None else lengths[chain][k]
            rows.append({"chain_id": chain, "num_groups": count, "description_length": length})
    return pd.DataFrame(rows)


MIXED = chains([2, 3, 3, 4, 2, 3], [3, 2, 4, 3, 3, 2])
APART = chains([2, 3, 3, 2, 2, 3], [7, 8, 8, 7, 8, 7])


class Fake:
    """A result with given diagnostics, schedule and samples, whose draws hold
    so many independent samples that the R-hat limit is RHAT_LIMIT."""

    def __init__(self, table, samples_per_chain=50, samples=MIXED):
        self.settings = {"samples_per_chain": samples_per_chain}
        self._table = table
        self.samples = samples

    def diagnostics(self):
        return self._table

    def _draws(self, quantity):
        return np.random.default_rng(0).normal(size=(2, 5000))


@pytest.mark.parametrize(
    "result, warns",
    [
        (Fake(diagnostics(1.0, 400.0, NAN, NAN)), False),
        (Fake(diagnostics(1.0, 400.0, 1.0, 400.0), samples_per_chain=3), True),
        (Fake(diagnostics(1.55, 5.3, 1.0, 400.0)), True),
    ],
    ids=["converged", "too few samples to judge", "chains disagree"],
)
def test_warns_unless_converged(result, warns):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warn_unless_converged(result)
    assert len(caught) == warns
    if warns:
        assert caught[0].category is tarvo.ConvergenceWarning


@pytest.mark.parametrize(
    "result, says",
    [
        (Fake(diagnostics(1.0, 400.0, 1.0, 400.0), samples_per_chain=3), "too few to judge"),
        (
            Fake(diagnostics(1.3, 400.0, 1.6, 40.0), samples=APART),
            "The chains sit in different modes (chain 0 holds 2 to 3 groups at a median "
            "description length of 102.5 nats, chain 1 holds 7 to 8 groups at 107.5 nats)",
        ),
        (
            Fake(
                diagnostics(1.3, 400.0, 1.0, 400.0),
                samples=chains([3] * 6, [3] * 6, lengths=[[1, 2, 3, 1, 2, 3], [7, 8, 9, 9, 8, 7]]),
            ),
            "The chains sit in different modes",
        ),
        (
            Fake(diagnostics(1.0, 40.0, 1.0, 60.0)),
            "The chains agree, but their samples are too few",
        ),
        (Fake(diagnostics(1.3, 400.0, 1.0, 400.0)), "Run more sweeps"),
    ],
    ids=["too few to judge", "groups apart", "lengths apart", "too few draws", "disagree"],
)
def test_the_warning_says_what_it_saw_and_what_to_do(result, says):
    with pytest.warns(tarvo.ConvergenceWarning) as caught:
        warn_unless_converged(result)
    (warning,) = caught
    message = str(warning.message)
    assert says in message
    assert "more sweeps" in message and "more chains" in message
    assert ("different modes" in message) == (result.samples is not MIXED)


def test_chains_in_different_modes_warn_even_when_their_r_hats_pass():
    with pytest.warns(tarvo.ConvergenceWarning, match="sit in different modes"):
        warn_unless_converged(Fake(diagnostics(1.0, 400.0, 1.0, 400.0), samples=APART))


def autoregressive_chains(rng, num_chains, length, correlation, shift=0.0):
    """Chains of a stationary AR(1) process with unit variance; the last one
    shifted by `shift`."""
    noise = rng.normal(size=(num_chains, length)) * math.sqrt(1.0 - correlation**2)
    noise[:, 0] = rng.normal(size=num_chains)
    draws = lfilter([1.0], [1.0, -correlation], noise, axis=1)
    draws[-1] += shift
    return draws


@pytest.mark.parametrize(
    "draws, raised",
    [
        (np.random.default_rng(1).normal(size=(2, 5000)), False),
        (autoregressive_chains(np.random.default_rng(1), 2, 300, 0.8), True),
        (np.ones((2, 300)), False),  # undefined effective sample sizes
        (np.ones((2, 3)), False),
    ],
    ids=["many independent draws", "few correlated draws", "constant", "too short"],
)
def test_the_r_hat_limit_rises_only_for_chains_of_few_effective_samples(draws, raised):
    assert (rhat_limit(draws) > RHAT_LIMIT) == raised
    assert rhat_limit(draws) < 1.2


def test_the_r_hat_limit_spares_agreeing_chains_and_catches_disagreeing_ones():
    """Two chains of 300 correlated draws of one distribution: the fixed
    limit of 1.01 fires in most fits, the limit fires in a few; shifted apart
    by half a standard deviation more than their means' spread (about 0.14),
    the limit catches them."""
    rng = np.random.default_rng(7)
    fixed = raised = caught = 0
    trials = 200
    for _ in range(trials):
        agreeing = autoregressive_chains(rng, 2, 300, 0.8)
        fixed += tarvo.rhat(agreeing) > RHAT_LIMIT
        raised += tarvo.rhat(agreeing) > rhat_limit(agreeing)
        apart = autoregressive_chains(rng, 2, 300, 0.5, shift=0.8)
        caught += tarvo.rhat(apart) > rhat_limit(apart)
    assert fixed > 0.6 * trials  # the fixed limit alone fires on agreeing chains
    assert raised < 0.06 * trials
    assert caught > 0.9 * trials


@pytest.mark.parametrize(
    "samples, separated",
    [
        (MIXED, False),
        (APART, True),
        (chains([2, 2, 3, 3], [3, 3, 2, 2], [2, 3, 2, 3]), False),
        (chains([2] * 6, [3, 3, 3, 3, 3, 2]), True),  # the counts share 1/6
        (chains([5] * 4, [5] * 4, lengths=[[1, 2, 3, 4], [3, 4, 5, 6]]), False),
    ],
    ids=["mixed", "apart", "three chains", "barely overlapping", "lengths meeting"],
)
def test_separated_chains(samples, separated):
    assert (separated_chains(samples) is not None) == separated


def test_a_short_fit_warns_and_says_what_to_do():
    with pytest.warns(tarvo.ConvergenceWarning) as caught:
        tarvo.fit(EDGES, sweeps=1, burn_sweeps=2, samples_per_chain=6, seed=1)
    (warning,) = caught
    message = str(warning.message)
    assert "may not have converged" in message
    assert "more sweeps" in message and "more chains" in message
    assert warning.filename == __file__  # points at the caller's line


def test_repr_shows_rhat_and_ess():
    result = tarvo.fit(EDGES, sweeps=1, burn_sweeps=2, samples_per_chain=6, seed=1)
    table = result.diagnostics()
    text = repr(result)
    rhat = table.loc["description_length", "rhat"]
    ess = table.loc["description_length", "ess_bulk"]
    assert f"description length R-hat {rhat:.3f}, bulk ESS {ess:.0f}" in text
    assert "number of groups R-hat" in text


def test_a_quantity_that_never_changes_reads_constant_not_nan():
    result = tarvo.fit(
        EDGES,
        initial_partition=[k % 2 for k in range(6)],
        num_groups_fixed=True,
        sweeps=1,
        burn_sweeps=5,
        samples_per_chain=20,
        seed=3,
    )
    assert result.samples["num_groups"].nunique() == 1
    text = repr(result)
    assert "number of groups constant across all samples" in text and "nan" not in text


# --- The default schedule ----------------------------------------------------


@pytest.mark.parametrize(
    ("nodes", "edges", "samples_per_chain", "expected"),
    [
        (0, 0, 300, 10),
        (1_000, 5_000, 300, 10),
        (10_000, 50_000, 300, 6),
        (10_000, 50_000, 20, 10),
        (100_000, 1_000_000, 300, 1),
    ],
    ids=["empty", "thousand nodes", "ten thousand", "few samples", "hundred thousand"],
)
def test_default_sweeps_shrink_as_the_graph_grows(nodes, edges, samples_per_chain, expected):
    assert tarvo.default_sweeps(nodes, edges, samples_per_chain) == expected


def test_a_fit_without_sweeps_takes_the_default_for_its_graph():
    result = tarvo.fit(EDGES, burn_sweeps=2, samples_per_chain=4, seed=1)
    assert result.settings["sweeps"] == tarvo.default_sweeps(6, len(EDGES), 4)
    with pytest.raises(TypeError, match="samples_per_chain must be an integer"):
        tarvo.fit(EDGES, samples_per_chain=2.5)


def test_a_default_fit_of_clear_planted_groups_does_not_warn():
    """The default schedule of the tarvo model's chains, read as counts. (The
    automatic choice prefers traditional_GDCSBM here, whose chains need a
    longer schedule.)"""
    truth, edges = planted_graph(groups=4, size=40, k_in=14, seed=5)
    with warnings.catch_warnings():
        warnings.simplefilter("error", tarvo.ConvergenceWarning)
        result = tarvo.fit(edges, seed=0, model="tarvo", weight_model="counts")
    assert result.settings["sweeps"] == MOST_SWEEPS_BETWEEN_SAMPLES
    assert len(result.mdl_groups) == 4
