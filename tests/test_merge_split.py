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
