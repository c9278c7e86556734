"""Convergence diagnostics: rank-normalised split R-hat and bulk/tail ESS."""

import math

import numpy as np
import pandas as pd
import pytest
from scipy.signal import lfilter

import tarvo

CHAINS, DRAWS = 4, 500
DIAGNOSTICS = [tarvo.rhat, tarvo.ess_bulk, tarvo.ess_tail]


def iid(seed=0, shape=(CHAINS, DRAWS)):
    return np.random.default_rng(seed).normal(size=shape)


def ar1(phi, seed=0, shape=(CHAINS, 2000)):
    """Stationary AR(1) chains x_t = phi x_{t-1} + e_t."""
    noise = np.random.default_rng(seed).normal(size=shape)
    noise[:, 0] /= math.sqrt(1 - phi**2)
    return lfilter([1.0], [1.0, -phi], noise, axis=1)


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_chains_that_agree(seed):
    draws = iid(seed)
    assert 0.99 < tarvo.rhat(draws) < 1.01
    total = draws.size
    assert 0.5 * total < tarvo.ess_bulk(draws) < 1.5 * total
    assert 0.5 * total < tarvo.ess_tail(draws) < 1.5 * total


@pytest.mark.parametrize(
    "disagree",
    [
        lambda x: x + np.arange(CHAINS)[:, None],  # different means
        lambda x: x * np.array([1, 1, 1, 5.0])[:, None],  # same mean, different spread
        lambda x: x + np.linspace(0, 3, x.shape[1]),  # every chain drifts alike
    ],
    ids=["shifted means", "one chain wider", "drift within chains"],
)
def test_chains_that_disagree(disagree):
    assert tarvo.rhat(disagree(iid())) > 1.1


def test_autocorrelated_chains_have_few_effective_draws():
    phi = 0.9
    draws = ar1(phi)
    expected = draws.size * (1 - phi) / (1 + phi)  # about 421 of 8000
    assert expected / 1.5 < tarvo.ess_bulk(draws) < expected * 1.5
    assert tarvo.ess_tail(draws) < 0.25 * draws.size
    assert tarvo.rhat(draws) < 1.05


def test_rank_based_values_ignore_monotone_transforms():
    draws = iid()
    assert tarvo.ess_bulk(np.exp(draws)) == pytest.approx(tarvo.ess_bulk(draws), rel=1e-12)
    assert tarvo.ess_tail(3 * draws + 1) == pytest.approx(tarvo.ess_tail(draws), rel=1e-12)
    assert tarvo.rhat(3 * draws + 1) == pytest.approx(tarvo.rhat(draws), rel=1e-12)


def test_chain_order_does_not_matter():
    draws = iid() + np.arange(CHAINS)[:, None]
    shuffled = draws[::-1]
    for diagnostic in DIAGNOSTICS:
        assert diagnostic(shuffled) == pytest.approx(diagnostic(draws), rel=1e-12)


@pytest.mark.parametrize(
    "draws",
    [
        iid(shape=(4, 3)),
        iid(shape=(4, 1)),
        np.full((4, 50), 2.5),
        np.where(np.arange(50) == 7, np.inf, iid(shape=(4, 50))),
    ],
    ids=["3 draws per chain", "1 draw per chain", "constant", "infinite draw"],
)
@pytest.mark.parametrize("diagnostic", DIAGNOSTICS)
def test_unsupported_draws_give_nan(diagnostic, draws):
    assert math.isnan(diagnostic(draws))


def test_chains_fixed_at_different_values_have_infinite_rhat():
    frozen = np.repeat([[3.0], [3.0], [4.0], [3.0]], 40, axis=1)
    assert tarvo.rhat(frozen) == math.inf
    # One chain that jumped once and stayed: its halves disagree.
    jumped = np.concatenate([np.full((1, 20), 1.0), np.full((1, 20), 2.0)], axis=1)
    assert tarvo.rhat(jumped) == math.inf


@pytest.mark.parametrize("shape", [(4, 4), (1, 100)], ids=["4 draws per chain", "one chain"])
@pytest.mark.parametrize("diagnostic", DIAGNOSTICS)
def test_smallest_supported_draws_give_numbers(diagnostic, shape):
    assert math.isfinite(diagnostic(iid(shape=shape)))


@pytest.mark.parametrize("diagnostic", DIAGNOSTICS)
def test_draws_must_be_chains_by_draws(diagnostic):
    with pytest.raises(ValueError, match="chains, draws per chain"):
        diagnostic(np.zeros(10))


# ------------------------------------------------------------ from a fit

EDGES = (
    [(u, v) for u in range(6) for v in range(u + 1, 6)]
    + [(u, v) for u in range(6, 12) for v in range(u + 1, 12)]
    + [(0, 6)]
)


@pytest.mark.parametrize("per_chain", [8, 3])
def test_result_diagnostics(per_chain):
    result = tarvo.fit(
        EDGES, sweeps=1, burn_sweeps=2, num_chains=3, samples_per_chain=per_chain, seed=2
    )
    table = result.diagnostics()
    assert isinstance(table, pd.DataFrame)
    assert list(table.index) == ["description_length", "num_groups"]
    assert list(table.columns) == ["rhat", "ess_bulk", "ess_tail"]
    samples = result.samples
    for quantity in table.index:
        draws = np.array(
            [samples.loc[samples["chain_id"] == chain, quantity].to_numpy() for chain in range(3)]
        )
        assert draws.shape == (3, per_chain)
        expected = [tarvo.rhat(draws), tarvo.ess_bulk(draws), tarvo.ess_tail(draws)]
        np.testing.assert_allclose(table.loc[quantity].to_numpy(), expected, rtol=1e-12)
    if per_chain < 4:
        assert table.isna().all().all()
    else:
        assert math.isfinite(table.loc["description_length", "rhat"])
