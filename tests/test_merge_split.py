"""Merge-split moves cross between numbers of groups in one step.

On a graph of four planted groups, a chain that starts with all of them in one
group, or with each of them cut in two, must move every node of a part at
once to reach the planted partition: one node at a time is uphill all the
way. Single-node moves alone stay away within the sweeps given; with
merge-split moves the chain splits the joined groups and merges the halves.
"""

import pytest
from test_trajectories import neighbor_maps, planted_edges

import _tarvo

NUM_NODES = 120
NUM_GROUPS = 4
EDGES = planted_edges(NUM_NODES, NUM_GROUPS, 0.5, 0.003, 1, 0, seed=5)
PLANTED = [i % NUM_GROUPS for i in range(NUM_NODES)]
STARTS = {
    "one_group": [0] * NUM_NODES,
    "planted_groups_halved": [2 * group + (i // NUM_GROUPS) % 2 for i, group in enumerate(PLANTED)],
}
SWEEPS = 40


def canonical(labels):
    first_seen = {}
    return tuple(first_seen.setdefault(label, len(first_seen)) for label in labels)


def first_sweep_at_planted(start, merge_split, seed):
    """The first sweep after which the chain holds the planted partition, or None."""
    chain = _tarvo.MCMC(
        neighbor_maps(NUM_NODES, EDGES),
        start,
        max(start) + 1,
        degree_correction=0.5,
        seed=seed,
        merge_split=merge_split,
    )
    for sweep in range(1, SWEEPS + 1):
        chain.MCMC_sweep(1.0)
        if canonical(chain.partition) == canonical(PLANTED):
            return sweep
    return None


@pytest.mark.parametrize("start", STARTS)
@pytest.mark.parametrize("seed", [0, 1])
def test_merge_split_moves_reach_the_planted_groups_single_node_moves_do_not(start, seed):
    assert first_sweep_at_planted(STARTS[start], merge_split=False, seed=seed) is None
    assert first_sweep_at_planted(STARTS[start], merge_split=True, seed=seed) is not None


def planted_chain(**options):
    return _tarvo.MCMC(
        neighbor_maps(NUM_NODES, EDGES), PLANTED, NUM_GROUPS, degree_correction=0.5, **options
    )


# At beta 1 the planted groups are a deep optimum: no split of them is
# accepted. At beta 0 only the partition prior counts, and splits often are.
@pytest.mark.parametrize(("beta", "thinning"), [(1.0, 0.1), (0.0, 1.0)], ids=["none", "many"])
def test_split_thinning_falls_only_where_no_split_is_accepted(beta, thinning):
    chain = planted_chain(merge_split=True)
    chain.tune_split_thinning()  # no splits proposed yet: nothing to judge
    assert chain.split_thinning == 1.0
    while chain.merge_split_splits_proposed < 300:
        chain.MCMC_sweep(beta)
    chain.tune_split_thinning()
    assert chain.split_thinning == thinning


def test_fits_tune_split_thinning_after_burn_in():
    # Started at the planted groups, whose 80 burn-in sweeps propose about
    # 600 merges and splits, most of them splits, and accept none, the tuned
    # chains thin their splits from then on, so their samples part from the
    # untuned ones. On the 5-node graph of the stationary-distribution test,
    # burn-in proposes about a thousand merges and splits and accepts more
    # than a tenth: nothing to thin.
    def samples(edges, start, tune, burn_sweeps):
        result = _tarvo.fit_backend(
            len(start),
            edges,
            initial_partition=start,
            merge_split=True,
            burn_sweeps=burn_sweeps,
            sweeps=5,
            samples_per_chain=4,
            tune_split_thinning=tune,
        )
        return result.samples_df().drop(columns="time", errors="ignore")

    planted = [(u, v, float(w)) for u, v, w in EDGES]
    assert not samples(planted, PLANTED, True, 80).equals(samples(planted, PLANTED, False, 80))
    small = [(0, 1, 2.0), (0, 2, 1.0), (1, 2, 2.0), (2, 3, 1.0), (3, 4, 2.0), (1, 4, 1.0)]
    assert samples(small, [0] * 5, True, 500).equals(samples(small, [0] * 5, False, 500))


@pytest.mark.parametrize("value", [0.0, -0.5, 1.5, float("nan")])
def test_split_thinning_outside_the_unit_interval_is_rejected(value):
    with pytest.raises(ValueError, match=r"^split_thinning must be in \(0, 1\], got "):
        planted_chain(merge_split=True, split_thinning=value)


@pytest.mark.parametrize("value", [-0.5, 1.5, float("nan"), float("inf")])
def test_anchor_two_step_share_outside_the_unit_interval_is_rejected(value):
    message = r"^anchor_two_step_share must be in \[0, 1\], got "
    with pytest.raises(ValueError, match=message):
        planted_chain(merge_split=True, anchor_two_step_share=value)
    with pytest.raises(ValueError, match=message):
        _tarvo.fit_backend(3, [(0, 1, 1.0), (1, 2, 1.0)], anchor_two_step_share=value)
