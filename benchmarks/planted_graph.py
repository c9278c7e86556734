"""Planted-partition test graphs shared by the benchmarks."""

import numpy as np

AVERAGE_DEGREE = 10.0
WITHIN_FRACTION = 0.9  # share of edge draws that stay inside a planted group


def planted_partition(num_nodes, num_groups, rng):
    """(pairs, planted labels) of a unit-weight simple graph: equal planted
    groups, average degree about 10, most edges inside a group; pairs are
    (u, v) with u < v, each at most once."""
    planted = np.arange(num_nodes) % num_groups
    rng.shuffle(planted)
    members = [np.flatnonzero(planted == r) for r in range(num_groups)]

    draws = int(round(num_nodes * AVERAGE_DEGREE / 2))
    sources = rng.integers(0, num_nodes, size=draws)
    targets = rng.integers(0, num_nodes, size=draws)  # between-group draws keep these
    inside = rng.random(draws) < WITHIN_FRACTION
    for r, group in enumerate(members):
        chosen = inside & (planted[sources] == r)
        targets[chosen] = rng.choice(group, size=int(chosen.sum()))

    # Unit weights: drop self-loops and merge repeated pairs into one edge.
    keep = sources != targets
    low = np.minimum(sources[keep], targets[keep])
    high = np.maximum(sources[keep], targets[keep])
    pairs = np.unique(np.stack([low, high], axis=1), axis=0)
    return [tuple(pair) for pair in pairs.tolist()], planted
