"""The default number of sweeps between samples, from the size of the graph."""

from __future__ import annotations

__all__ = ["SAMPLING_WORK", "MOST_SWEEPS_BETWEEN_SAMPLES", "default_sweeps"]

#: What a default fit spends on sampling, per chain, in node and edge visits: a
#: sweep visits every node and, through them, every edge about twice, so its
#: cost grows as nodes + edges. A default fit at 10,000 nodes and 50,000 edges
#: then takes 6 sweeps between samples, about twice the description length's
#: autocorrelation time there.
SAMPLING_WORK = 1e8

#: Sweeps between samples on small graphs, where the sampling work is cheap:
#: enough that the samples of an easy graph are close to independent (the
#: description length decorrelates over about 3 sweeps there), so that 300
#: samples per chain let R-hat and ESS judge the fit reliably. R-hat of two
#: chains of independent draws exceeds 1.01 in about 6% of fits with 200 draws
#: each, 1.3% with 300 and 0.5% with 400.
MOST_SWEEPS_BETWEEN_SAMPLES = 10


def default_sweeps(num_nodes: int, num_edges: int, samples_per_chain: int) -> int:
    """Sweeps between samples so that sampling costs about `SAMPLING_WORK`.

    `tarvo.fit` takes this many when its `sweeps` is not given.

    Parameters
    ----------
    num_nodes, num_edges : int
        The size of the graph (distinct edges).
    samples_per_chain : int
        The samples each chain records.

    Returns
    -------
    int
        Between 1 and `MOST_SWEEPS_BETWEEN_SAMPLES`.

    Examples
    --------
    >>> default_sweeps(1_000, 5_000, 300)
    10
    >>> default_sweeps(10_000, 50_000, 300)
    6
    >>> default_sweeps(100_000, 1_000_000, 300)
    1
    """
    work_per_sweep = max(num_nodes + num_edges, 1)
    sweeps = round(SAMPLING_WORK / (work_per_sweep * max(samples_per_chain, 1)))
    return min(max(sweeps, 1), MOST_SWEEPS_BETWEEN_SAMPLES)
