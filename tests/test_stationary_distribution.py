"""The chain samples its target: visited partitions against the exact posterior.

On a 5-node weighted graph every set partition is enumerated. With the
variations fixed at 0 (Poisson block counts), the degree correction fixed and
assortative=False, only the partition and one density move. The degree
correction is fixed above 0: a Poisson model with one density and no degree
correction gives every partition the same likelihood. The density's
random walk on the exponential CDF scale gives it an implicit Exp(1) prior, and
the Poisson terms depend on the density only through p * N^2 / 2 and
p^(number of edges), the same for every partition; so the density integrates
out to a constant and the exact posterior over partitions up to relabelling at
inverse temperature beta is

    pi(X) ~ B! exp(-H_b(X) - beta * H_A_G_b(X; p))    at any fixed p.

The test compares the chain's visited frequencies with pi (chi-square and
total variation), with and without merge-split and guided node moves, with
the density's step and the share of guided moves tuned during warm-up and
with the block terms summed over the block graph and the size histogram, and
checks that the same frequencies clearly reject a wrong target (one without
the partition prior).
"""

import math
from collections import Counter

import pytest
from scipy import stats

import _tarvo

# Weighted 5-node graph: a triangle and a pair joined by a light edge, so the
# posterior spreads over partitions with one, two and three groups.
EDGES = [(0, 1, 2), (0, 2, 1), (1, 2, 2), (2, 3, 1), (3, 4, 2), (1, 4, 1)]
NUM_NODES = 5
SWEEPS_BETWEEN_SAMPLES = 4
SAMPLES = 12_000


def neighbor_maps():
    neighbors = [{} for _ in range(NUM_NODES)]
    for u, v, w in EDGES:
        neighbors[u][v] = float(w)
        neighbors[v][u] = float(w)
    return neighbors


def set_partitions(n):
    """Every partition of range(n), as label tuples numbered by first appearance."""
    partitions = [(0,)]
    for _ in range(1, n):
        partitions = [
            labels + (label,) for labels in partitions for label in range(max(labels) + 2)
        ]
    return partitions


def canonical(labels):
    first_seen = {}
    return tuple(first_seen.setdefault(label, len(first_seen)) for label in labels)


def chain(partition, seed=0, density=-1.0, **options):
    """The 5-node chain at `partition`; `options` go to _tarvo.MCMC (moves, sums, thinning)."""
    return _tarvo.MCMC(
        neighbor_maps(),
        list(partition),
        max(partition) + 1,
        assortative=False,
        variation_in=0.0,
        variation_in_fixed=True,
        variation_out=0.0,
        variation_out_fixed=True,
        degree_correction=0.5,
        degree_correction_fixed=True,
        seed=seed,
        density_in=density,
        density_out=density,
        **options,
    )


def normalised(log_weights):
    top = max(log_weights.values())
    weights = {x: math.exp(value - top) for x, value in log_weights.items()}
    total = sum(weights.values())
    return {x: weight / total for x, weight in weights.items()}


def exact_posterior(beta, with_partition_prior=True):
    """pi(X) over all set partitions; the wrong target drops B! exp(-H_b)."""
    log_weights = {}
    for partition in set_partitions(NUM_NODES):
        state = chain(partition, density=1.0)
        log_weight = -beta * state.H_A_G_b
        if with_partition_prior:
            log_weight += math.lgamma(state.num_groups + 1) - state.H_b
        log_weights[partition] = log_weight
    return normalised(log_weights)


def visited_frequencies(beta, seed, tuning_sweeps=0, **options):
    """Partitions visited after `tuning_sweeps` warm-up sweeps that tune the
    parameter steps, the merge-split rate and the share of guided moves (all
    fixed while counting)."""
    state = chain([0] * NUM_NODES, seed=seed, **options)
    for _ in range(tuning_sweeps):
        state.MCMC_sweep(beta)
        state.adapt_parameter_steps()
        state.adapt_merge_split_rate()
        state.tune_guided_moves()
    counts = Counter()
    for _ in range(SAMPLES):
        for _ in range(SWEEPS_BETWEEN_SAMPLES):
            state.MCMC_sweep(beta)
        counts[canonical(state.partition)] += 1
    return state, counts


def chi_square_p_value(counts, target):
    partitions = sorted(target)
    observed = [counts.get(x, 0) for x in partitions]
    expected = [SAMPLES * target[x] for x in partitions]
    return stats.chisquare(observed, expected).pvalue


def total_variation(counts, target):
    return 0.5 * sum(abs(counts.get(x, 0) / SAMPLES - p) for x, p in target.items())


def test_enumeration_covers_every_set_partition():
    partitions = set_partitions(NUM_NODES)
    assert len(partitions) == 52  # Bell number B_5
    assert len(set(partitions)) == 52
    assert all(canonical(x) == x for x in partitions)


MERGE_SPLIT = {"merge_split": True}
GUIDED = {"guided_moves": True}
SPARSE = {"sparse_block_sums": True}
# Every split by sequential allocation (every group holds more than one node).
SEQUENTIAL = {"sequential_split_size": 1}


@pytest.mark.parametrize(
    ("beta", "seed", "tuning_sweeps", "options"),
    [
        (1.0, 1, 0, {}),
        (1.0, 2, 0, MERGE_SPLIT),
        (0.5, 3, 0, MERGE_SPLIT),
        (1.0, 4, 200, {}),
        (1.0, 5, 0, GUIDED),
        (0.5, 6, 0, MERGE_SPLIT | GUIDED),
        (1.0, 7, 200, MERGE_SPLIT | GUIDED | SPARSE),
        (0.5, 8, 0, SPARSE),
        # Splits of groups of 3 to 5 nodes thinned to 2/3 to 2/5.
        (1.0, 9, 0, MERGE_SPLIT | {"merge_split_size_limit": 2}),
        # Every split goes on with probability 0.3; near-neutral ones flow less.
        (1.0, 10, 0, MERGE_SPLIT | {"split_thinning": 0.3}),
        # Both: groups of 3 to 5 nodes at min(0.5, 2/m), beta 0.5.
        (0.5, 11, 0, MERGE_SPLIT | GUIDED | {"merge_split_size_limit": 2, "split_thinning": 0.5}),
        # Splits by sequential allocation, of every group and (with the rest a
        # fit sets) of groups of 4 and 5 nodes only.
        (1.0, 12, 0, MERGE_SPLIT | SEQUENTIAL),
        # Half the anchors drawn along an edge walk one edge further.
        (1.0, 14, 0, MERGE_SPLIT | {"anchor_two_step_share": 0.5}),
        (
            0.5,
            13,
            200,
            MERGE_SPLIT
            | GUIDED
            | SPARSE
            | {
                "merge_split_size_limit": 2,
                "split_thinning": 0.5,
                "sequential_split_size": 3,
                "anchor_two_step_share": 0.5,
            },
        ),
    ],
    ids=[
        "single_site",
        "merge_split",
        "merge_split_beta_0.5",
        "tuned_parameter_steps",
        "guided",
        "guided_merge_split_beta_0.5",
        "sparse_guided_merge_split_tuned",
        "sparse_single_site_beta_0.5",
        "merge_split_size_limit",
        "split_thinning",
        "split_thinning_and_size_limit_beta_0.5",
        "sequential_splits",
        "two_step_anchors",
        "sequential_splits_of_large_groups_with_fit_options_beta_0.5",
    ],
)
def test_visited_partitions_follow_the_posterior(beta, seed, tuning_sweeps, options):
    target = exact_posterior(beta)
    assert min(SAMPLES * p for p in target.values()) > 5  # every cell fit for chi-square
    state, counts = visited_frequencies(beta, seed, tuning_sweeps, **options)
    sparse_block_sums = options.get("sparse_block_sums", False)
    merge_split = options.get("merge_split", False)
    guided_moves = options.get("guided_moves", False)
    assert state.sparse_block_sums == sparse_block_sums
    assert state.split_thinning == options.get("split_thinning", 1.0)
    assert state.sequential_split_size == options.get("sequential_split_size", 0)
    assert state.anchor_two_step_share == options.get("anchor_two_step_share", 0.0)
    if tuning_sweeps:
        assert state.parameter_steps["density_in"] != 0.05
        assert state.guided_share < 1.0
    assert set(counts) <= set(target)

    assert total_variation(counts, target) < 0.05
    assert chi_square_p_value(counts, target) > 1e-4

    # Power: the same frequencies clearly reject the target without the
    # partition prior.
    wrong = exact_posterior(beta, with_partition_prior=False)
    assert total_variation(counts, wrong) > 0.15
    assert chi_square_p_value(counts, wrong) < 1e-12

    proposed = state.merge_split_merges_proposed + state.merge_split_splits_proposed
    accepted = state.merge_split_merges_accepted + state.merge_split_splits_accepted
    if merge_split:
        assert state.merge_split_splits_accepted > 100
        assert state.merge_split_merges_accepted > 100
        assert accepted < proposed
    else:
        assert proposed == 0
        assert state.time_merge_split_proposals == 0.0
    if guided_moves:
        assert state.guided_moves_accepted > 1000
        assert state.guided_moves_accepted < state.guided_moves_proposed
    else:
        assert state.guided_moves_proposed == 0
