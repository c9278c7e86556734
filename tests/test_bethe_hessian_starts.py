"""The Bethe-Hessian start partitions of the search: groups its eigenvectors
see, as many as asked, nothing where its eigenvalues say nothing, and the same starts
for a seed whatever the order of the edges."""

import random

import numpy as np
import pytest
import scipy.sparse.linalg as sparse_linalg
from test_weight_models import nmi, planted_edges

from tarvo import _bethe_hessian_starts
from tarvo._bethe_hessian_starts import bethe_hessian_starts


def edges_of(pairs):
    return [(u, v, 1.0) for u, v in pairs]


# (nodes, groups, p_in, p_out, seed, least NMI of the start): the
# Bethe-Hessian at r sees the first, at -r the others. Of the last graph's
# three disassortative eigenvalues only one falls below zero (two sit at 0.5
# and 1.0, the bulk starts at 3.6); its start is rougher, and the search
# refines it to the planted groups (test_minimize).
PLANTED = {
    "assortative": (300, 3, 0.1, 0.01, 5, 0.9),
    "disassortative": (300, 3, 0.005, 0.08, 5, 0.9),
    "disassortative, two eigenvalues above zero": (200, 4, 0.01, 0.15, 22, 0.75),
}


@pytest.mark.parametrize("capped", [False, True], ids=["runs to convergence", "capped runs"])
@pytest.mark.parametrize("kind", sorted(PLANTED))
def test_starts_find_planted_groups(kind, capped, monkeypatch):
    # Capped as on large graphs: the groups' eigenvalues, apart from the
    # bulk, converge within a few restarts (the last graph's two above zero
    # within three).
    if capped:
        monkeypatch.setattr(_bethe_hessian_starts, "LANCZOS_NODE_LIMIT", 0)
    num_nodes, num_groups, p_in, p_out, seed, least_nmi = PLANTED[kind]
    pairs, planted = planted_edges(num_nodes, num_groups, p_in, p_out, seed=seed)
    starts = bethe_hessian_starts(num_nodes, edges_of(pairs), seed=0)
    counts = [len(set(start)) for start in starts]
    assert num_groups in counts and len(counts) <= 3
    assert all(sorted(set(start)) == list(range(len(set(start)))) for start in starts)
    assert nmi(starts[counts.index(num_groups)], planted) >= least_nmi


@pytest.mark.parametrize(
    ("pairs", "num_nodes", "num_groups", "expected_counts"),
    [
        (planted_edges(300, 3, 0.1, 0.01, seed=5)[0], 300, 5, [5]),
        (planted_edges(300, 3, 0.1, 0.01, seed=5)[0], 300, 1, []),
        ([(i, i + 1) for i in range(99)], 100, 0, []),  # a path: excess degree below 1
        ([], 10, 0, []),
        ([(0, 1), (1, 2)], 3, 0, []),
    ],
    ids=["num_groups", "one_group", "path", "no_edges", "tiny"],
)
def test_group_counts_asked_and_refused(pairs, num_nodes, num_groups, expected_counts):
    starts = bethe_hessian_starts(num_nodes, edges_of(pairs), seed=0, num_groups=num_groups)
    assert [len(set(start)) for start in starts] == expected_counts
    assert all(len(start) == num_nodes for start in starts)


def test_no_converged_eigenpair_gives_no_starts(monkeypatch):
    """A capped run that converged nothing says nothing about groups."""

    def unconverged(operator, k, **options):
        raise sparse_linalg.ArpackNoConvergence(
            "no convergence", np.empty(0), np.empty((operator.shape[0], 0))
        )

    monkeypatch.setattr(sparse_linalg, "eigsh", unconverged)
    pairs, _ = planted_edges(300, 3, 0.1, 0.01, seed=5)
    assert bethe_hessian_starts(300, edges_of(pairs), seed=0) == []


@pytest.mark.parametrize("num_nodes", [300, 1000])  # dense and sparse eigensolvers
def test_deterministic_for_a_seed_and_independent_of_edge_order(num_nodes):
    pairs, _ = planted_edges(num_nodes, 4, 3000 / num_nodes**2 * 8, 3000 / num_nodes**2, seed=2)
    first = bethe_hessian_starts(num_nodes, edges_of(pairs), seed=3)
    shuffled = list(pairs)
    random.Random(1).shuffle(shuffled)
    again = bethe_hessian_starts(
        num_nodes, [(v, u, 2.0) for u, v in shuffled] + [(0, 0, 1.0)], seed=3
    )
    assert first and first == again
    # Any seed a fit takes, negative ones included.
    assert bethe_hessian_starts(num_nodes, edges_of(pairs), seed=-(2**31))
