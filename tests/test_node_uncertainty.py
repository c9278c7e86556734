"""FitResult.node_uncertainty: the share of samples that put each node in its
consensus group (after matching groups sample by sample) and the entropy of
its co-membership."""

import copy
import itertools
import math

import numpy as np
import pandas as pd
import pytest

import tarvo

# Two triangles joined by one edge: small enough to match groups by brute force.
EDGES = [("a", "b", 2), ("b", "c", 1), ("a", "c", 1), ("d", "e", 1), ("e", "f", 2), ("c", "d", 1)]
NODES = ["a", "b", "c", "d", "e", "f"]


@pytest.fixture(scope="module")
def result():
    # Without merge-split moves: this seed then gives samples with few tied matchings.
    return tarvo.fit(
        EDGES,
        sweeps=1,
        burn_sweeps=2,
        samples_per_chain=15,
        num_chains=2,
        seed=5,
        merge_split=False,
    )


def best_matchings(labels, consensus):
    """Every injective matching of sample groups to consensus groups with the
    largest overlap, as dicts sample label -> consensus group."""
    sample_groups = sorted(set(labels))
    groups = sorted(set(consensus))
    best, found = -1, []
    slots = groups + [None] * len(sample_groups)
    for image in set(itertools.permutations(slots, len(sample_groups))):
        matching = {g: c for g, c in zip(sample_groups, image) if c is not None}
        overlap = sum(matching.get(lab) == c for lab, c in zip(labels, consensus))
        if overlap > best:
            best, found = overlap, [matching]
        elif overlap == best:
            found.append(matching)
    return found


def test_probability_against_brute_force_matching(result):
    table = result.node_uncertainty()
    consensus = [result.consensus_partition[node] for node in NODES]
    low, high = np.zeros(len(NODES)), np.zeros(len(NODES))
    for labels in result.partitions.loc[:, NODES].to_numpy():
        outcomes = np.array(
            [
                [matching.get(lab) == c for lab, c in zip(labels, consensus)]
                for matching in best_matchings(list(labels), consensus)
            ]
        )
        # Equally good matchings may place a node differently: either counts.
        low += outcomes.min(axis=0)
        high += outcomes.max(axis=0)
    count = len(result.partitions)
    assert (high - low).sum() < count  # ties change few outcomes
    probability = table.loc[NODES, "probability"].to_numpy()
    assert np.all(low / count - 1e-12 <= probability)
    assert np.all(probability <= high / count + 1e-12)
    assert table["consensus_group"].tolist() == consensus


def test_entropy_of_co_membership(result):
    table = result.node_uncertainty()
    together = result.coincidence
    for node in NODES:
        others = [together.loc[node, other] for other in NODES if other != node]
        bits = [
            0.0 if p in (0.0, 1.0) else -(p * math.log2(p) + (1 - p) * math.log2(1 - p))
            for p in others
        ]
        assert table.loc[node, "entropy"] == pytest.approx(sum(bits) / len(bits), abs=1e-12)


def test_certain_nodes():
    # One fixed group: every sample agrees, so nothing is uncertain.
    certain = tarvo.fit(
        EDGES,
        initial_partition=[0] * 6,
        num_groups_fixed=True,
        sweeps=1,
        burn_sweeps=1,
        samples_per_chain=3,
    )
    table = certain.node_uncertainty()
    assert list(table.index) == NODES and table.index.name == "node"
    assert (table["probability"] == 1.0).all()
    np.testing.assert_allclose(table["entropy"], 0.0, atol=1e-12)
    assert (table["consensus_group"] == 0).all()


class _WithoutDenseMatrix:
    """A native result that refuses to build the N x N coincidence matrix."""

    def __init__(self, native):
        self._native = native

    def coincidence_matrix(self):
        raise AssertionError("node_uncertainty built the N x N coincidence matrix")

    def __getattr__(self, name):
        return getattr(self._native, name)


def test_needs_no_dense_coincidence_matrix(result):
    # On large graphs N x N does not fit in memory: the table comes from the
    # pairs that samples put together.
    sparse = copy.copy(result)
    sparse._native = _WithoutDenseMatrix(result.native)
    pd.testing.assert_frame_equal(sparse.node_uncertainty(), result.node_uncertainty())
