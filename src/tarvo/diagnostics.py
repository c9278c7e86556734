"""Convergence diagnostics across chains.

Rank-normalised split R-hat and effective sample sizes (bulk and tail) as
proposed by Vehtari, Gelman, Simpson, Carpenter and Bürkner (2021),
"Rank-normalization, folding, and localization: an improved R-hat for
assessing convergence of MCMC", Bayesian Analysis 16(2). The effective sample
size uses Geyer's initial monotone sequence on the autocorrelations.
"""

from __future__ import annotations

from statistics import NormalDist

import numpy as np

__all__ = ["rhat", "ess_bulk", "ess_tail"]

# The parameter every diagnostic takes, written once into each docstring.
_DRAWS = """\
    Parameters
    ----------
    draws : array_like
        Shaped (chains, draws per chain).
"""


def _diagnostic(function):
    """Completes the docstring of a diagnostic with its parameter."""
    if function.__doc__:  # absent under python -OO
        function.__doc__ = function.__doc__.replace("    {draws}\n", _DRAWS)
    return function


@_diagnostic
def rhat(draws) -> float:
    """Rank-normalised split R-hat of draws from several chains.

    {draws}

    Returns
    -------
    float
        The larger of the bulk and the folded R-hat. Values close to 1 (below
        about 1.01) suggest the chains agree; infinite when each half chain
        keeps one value but they differ; NaN when there are fewer than 4 draws
        per chain or the draws are all equal.

    Raises
    ------
    ValueError
        When `draws` is not two-dimensional.
    """
    split = _split_chains(draws)
    if split is None:
        return float("nan")
    if np.all(np.ptp(split, axis=1) == 0):
        # Every half chain stands still, and not all at one value.
        return float("inf")
    bulk = _basic_rhat(_rank_normalise(split))
    folded = _basic_rhat(_rank_normalise(np.abs(split - np.median(split))))
    return float(max(bulk, folded))


@_diagnostic
def ess_bulk(draws) -> float:
    """Bulk effective sample size: that of the rank-normalised split chains.

    {draws}

    Returns
    -------
    float
        The effective number of independent draws over all chains together;
        NaN as for `rhat`.
    """
    split = _split_chains(draws)
    if split is None:
        return float("nan")
    return _ess(_rank_normalise(split))


@_diagnostic
def ess_tail(draws) -> float:
    """Tail effective sample size of draws from several chains.

    {draws}

    Returns
    -------
    float
        The smaller effective sample size of the indicators of the 5% and the
        95% quantile of the split chains; NaN as for `rhat`.
    """
    split = _split_chains(draws)
    if split is None:
        return float("nan")
    lower, upper = np.quantile(split, [0.05, 0.95])
    return min(_ess((split <= lower).astype(float)), _ess((split <= upper).astype(float)))


def _split_chains(draws) -> np.ndarray | None:
    """Each chain cut into its two halves (the middle draw of an odd count is
    dropped); None when the draws cannot support the diagnostics."""
    x = np.asarray(draws, dtype=float)
    if x.ndim != 2:
        raise ValueError(f"draws must be shaped (chains, draws per chain), got shape {x.shape}")
    half = x.shape[1] // 2
    if half < 2 or not np.all(np.isfinite(x)) or np.ptp(x) == 0:
        return None
    return np.concatenate([x[:, :half], x[:, -half:]], axis=0)


def _rank_normalise(x: np.ndarray) -> np.ndarray:
    """Normal scores of the pooled ranks (average ranks for ties), with the
    Blom offset 3/8."""
    flat = x.ravel()
    order = np.argsort(flat, kind="mergesort")
    ranks = np.empty(flat.size)
    ranks[order] = np.arange(1, flat.size + 1)
    # Average the ranks of tied values.
    values, inverse = np.unique(flat, return_inverse=True)
    if values.size < flat.size:
        sums = np.bincount(inverse, weights=ranks)
        counts = np.bincount(inverse)
        ranks = (sums / counts)[inverse]
    quantiles = (ranks - 0.375) / (flat.size + 0.25)
    inv_cdf = NormalDist().inv_cdf
    return np.array([inv_cdf(q) for q in quantiles]).reshape(x.shape)


def _basic_rhat(x: np.ndarray) -> float:
    n = x.shape[1]
    within = np.mean(np.var(x, axis=1, ddof=1))
    between = n * np.var(np.mean(x, axis=1), ddof=1)
    if within == 0:
        return float("nan")
    pooled = (n - 1) / n * within + between / n
    return float(np.sqrt(pooled / within))


def _autocovariance(x: np.ndarray) -> np.ndarray:
    """Biased autocovariance of every chain at every lag, by FFT."""
    n = x.shape[1]
    centred = x - x.mean(axis=1, keepdims=True)
    size = 2 ** int(np.ceil(np.log2(2 * n)))
    spectrum = np.fft.rfft(centred, n=size, axis=1)
    return np.fft.irfft(spectrum * np.conjugate(spectrum), n=size, axis=1)[:, :n] / n


def _ess(x: np.ndarray) -> float:
    chains, n = x.shape
    acov = _autocovariance(x)
    chain_var = acov[:, 0] * n / (n - 1)
    mean_var = chain_var.mean()
    var_plus = mean_var * (n - 1) / n
    if chains > 1:
        var_plus += np.var(x.mean(axis=1), ddof=1)
    if var_plus == 0:
        return float("nan")

    def rho(lag: int) -> float:
        return 1.0 - (mean_var - acov[:, lag].mean()) / var_plus

    # Geyer's initial positive sequence over pairs of lags...
    rho_hat = np.zeros(n)
    rho_hat[0] = 1.0
    even, odd = 1.0, rho(1)
    rho_hat[1] = odd
    t = 1
    while t < n - 3 and even + odd > 0:
        even, odd = rho(t + 1), rho(t + 2)
        if even + odd >= 0:
            rho_hat[t + 1], rho_hat[t + 2] = even, odd
        t += 2
    last = t - 2
    if even > 0:
        rho_hat[last + 1] = even
    # ...made monotone.
    t = 1
    while t <= last - 2:
        if rho_hat[t + 1] + rho_hat[t + 2] > rho_hat[t - 1] + rho_hat[t]:
            rho_hat[t + 1] = rho_hat[t + 2] = (rho_hat[t - 1] + rho_hat[t]) / 2
        t += 2
    total = chains * n
    tau = -1.0 + 2.0 * rho_hat[: last + 1].sum() + rho_hat[last + 1]
    tau = max(tau, 1.0 / np.log10(total))
    return float(total / tau)
