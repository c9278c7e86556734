"""FitResult.point_estimate, expected_loss and node_marginals: the partition of
least expected loss against the samples, checked against every partition of a
small graph and against the MDL and consensus partitions of real ones."""

import functools
import math
import pickle
import random
from pathlib import Path

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import tarvo

# Two triangles joined by one edge, and a seventh node hanging off the join.
EDGES = [
    ("a", "b", 2),
    ("b", "c", 1),
    ("a", "c", 1),
    ("d", "e", 1),
    ("e", "f", 2),
    ("c", "d", 1),
    ("c", "g", 1),
]
NODES = ["a", "b", "c", "d", "e", "f", "g"]


@pytest.fixture(scope="module")
def small():
    return tarvo.fit(EDGES, sweeps=1, burn_sweeps=2, samples_per_chain=20, num_chains=2, seed=4)


def set_partitions(n):
    """Every partition of range(n) as a restricted growth string."""
    if n == 0:
        yield []
        return
    for rest in set_partitions(n - 1):
        for label in range(max(rest, default=-1) + 2):
            yield rest + [label]


def vi_bits(a, b):
    """Variation of information in bits: 2 H(a, b) - H(a) - H(b)."""

    def entropy(labels):
        counts = np.unique(labels, axis=0, return_counts=True)[1] / len(labels)
        return -(counts * np.log2(counts)).sum()

    pairs = np.column_stack([a, b])
    return 2 * entropy(pairs) - entropy(np.asarray(a)) - entropy(np.asarray(b))


def binder_share(a, b):
    """The share of pairs of nodes that one partition joins and the other splits."""
    a, b = np.asarray(a), np.asarray(b)
    upper = np.triu_indices(len(a), 1)
    differ = (a[:, None] == a[None, :]) != (b[:, None] == b[None, :])
    return differ[upper].mean()


LOSS_FUNCTIONS = {"vi": vi_bits, "binder": binder_share}


@pytest.fixture(scope="module")
def every_partition(small):
    """loss -> the expected loss of every partition of the 7 nodes against the samples."""
    samples = small.partitions.loc[:, NODES].to_numpy()

    @functools.cache
    def losses(loss):
        return {
            tuple(c): np.mean([LOSS_FUNCTIONS[loss](c, s) for s in samples])
            for c in set_partitions(7)
        }

    return losses


def alone_share(samples, node):
    """The share of the samples (rows of labels) that hold column `node` alone."""
    return np.mean([(row == row[node]).sum() == 1 for row in samples])


def keeps_singleton_rule(labels, samples, share):
    """Whether every node alone in `labels` is alone in at least `share` of the samples."""
    labels = np.asarray(labels)
    return all(
        alone_share(samples, i) >= share
        for i in range(len(labels))
        if (labels == labels[i]).sum() == 1
    )


@pytest.mark.parametrize("loss", LOSS_FUNCTIONS)
@pytest.mark.parametrize("max_groups", [None, 1, 2, 3, 7])
@pytest.mark.parametrize("singleton_share", [0.0, 0.5])
def test_the_search_finds_the_least_expected_loss_of_all_877_partitions(
    small, every_partition, loss, max_groups, singleton_share
):
    """Among the partitions with at most max_groups groups (by default as many
    as nine in ten samples hold, 7 being no limit) whose single nodes are
    alone in at least singleton_share of the samples (by default half, 0
    for any)."""
    samples = small.partitions.loc[:, NODES].to_numpy()
    assert len({tuple(row) for row in samples}) > 3, "the samples should disagree"
    brute = every_partition(loss)
    assert len(brute) == 877
    limit = max_groups or int(np.percentile(small.samples["num_groups"], 90))
    allowed = {
        c: value
        for c, value in brute.items()
        if max(c) < limit and keeps_singleton_rule(c, samples, singleton_share)
    }
    least = min(allowed.values())
    estimate = small.point_estimate(loss, max_groups=max_groups, singleton_share=singleton_share)
    labels = tuple(estimate.partition[node] for node in NODES)
    assert estimate.expected_loss == pytest.approx(least, abs=1e-12)
    assert labels in allowed and brute[labels] == pytest.approx(least, abs=1e-12)
    assert estimate.num_groups == len(estimate.groups) == max(labels) + 1 <= limit
    least_of_all = min(value for c, value in brute.items() if max(c) < limit)
    assert least_of_all - 1e-12 <= estimate.unconstrained_loss <= estimate.expected_loss
    for c in random.Random(1).sample(sorted(brute), 20):
        assert small.expected_loss(list(c), loss) == pytest.approx(brute[c], abs=1e-12)


def planted_weighted(num_nodes=1000, num_groups=10, degree=12, seed=2):
    """Node u in group u % num_groups, 80% of edge draws inside, weights 1 to 5."""
    rng = random.Random(seed)
    edges = {}
    while len(edges) < num_nodes * degree // 2:
        u = rng.randrange(num_nodes)
        v = (
            rng.randrange(u % num_groups, num_nodes, num_groups)
            if rng.random() < 0.8
            else rng.randrange(num_nodes)
        )
        if u != v:
            edges[min(u, v), max(u, v)] = rng.randint(1, 5)
    return [(u, v, w) for (u, v), w in sorted(edges.items())]


GRAPHS = {
    "karate weighted": (nx.karate_club_graph, "weight", dict(samples_per_chain=100)),
    "karate unweighted": (nx.karate_club_graph, None, dict(samples_per_chain=100)),
    "les miserables": (
        lambda: pd.read_csv(Path(tarvo.__file__).parent / "data" / "les_miserables.csv"),
        "weight",
        dict(samples_per_chain=100),
    ),
    "planted 1000 weighted": (planted_weighted, "weight", dict(samples_per_chain=25)),
}


@pytest.mark.parametrize("name", GRAPHS)
def test_on_real_graphs_no_more_groups_than_most_samples_and_no_worse_vi(name):
    graph, weight, schedule = GRAPHS[name]
    result = tarvo.fit(graph(), weight=weight, num_chains=2, seed=1, **schedule)
    estimate = result.point_estimate()
    counts = result.samples["num_groups"]
    assert estimate.num_groups <= np.percentile(counts, 90)
    assert estimate.expected_loss <= result.expected_loss(result.consensus_partition)
    assert estimate.expected_loss <= result.expected_loss(result.mdl_partition)
    assert estimate.expected_loss == pytest.approx(result.expected_loss(estimate.partition))
    # A node alone in the estimate is alone in at least half of the samples.
    labels = result.partitions.to_numpy()
    for group in estimate.groups:
        if len(group) == 1:
            assert alone_share(labels, result.nodes.index(group[0])) >= 0.5


def test_same_seed_same_estimate_kept_per_loss_and_seed(small, monkeypatch):
    first = small.point_estimate()
    again = tarvo.FitResult(small.native, small.nodes, small.settings).point_estimate(seed=0)
    assert (first.partition, first.expected_loss) == (again.partition, again.expected_loss)
    first.partition["a"] = 99  # the caller's copy
    calls = []
    native_search = type(small.native).point_estimate
    monkeypatch.setattr(
        type(small.native),
        "point_estimate",
        lambda native, *args, **kwargs: (
            calls.append(args) or native_search(native, *args, **kwargs)
        ),
    )
    assert small.point_estimate() == again and calls == []
    small.point_estimate("binder", seed=5)
    small.point_estimate(seed=3)
    assert len(calls) == 2
    restored = pickle.loads(pickle.dumps(small))
    assert restored == small and "_point_estimates" not in vars(restored)
    assert restored.point_estimate() == again


@pytest.mark.parametrize(
    "seed", [None, np.random.default_rng(4), np.uint32(7)], ids=["fresh", "generator", "numpy"]
)
def test_a_drawn_seed_is_reported_and_repeats_the_estimate(small, seed):
    found = small.point_estimate(seed=seed)
    assert 0 <= found.seed < 2**32
    assert small.point_estimate(seed=found.seed) == found


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda r: r.point_estimate("mean"), ValueError, "loss must be one of"),
        (lambda r: r.point_estimate(seed=-1), ValueError, "seed"),
        (lambda r: r.point_estimate(seed=1.5), TypeError, "seed"),
        (lambda r: r.point_estimate(max_groups=0), ValueError, "max_groups must be at least 1"),
        (lambda r: r.point_estimate(max_groups=2.0), TypeError, "max_groups"),
        (lambda r: r.expected_loss({"a": 0}), ValueError, "no group to"),
        (lambda r: r.expected_loss([0, 1]), ValueError, "2 groups for 7 nodes"),
        (lambda r: r.expected_loss([0] * 7, loss="l2"), ValueError, "loss must be one of"),
        (lambda r: r.node_marginals("vii"), ValueError, "loss must be one of"),
    ],
    ids=[
        "unknown loss",
        "negative seed",
        "real seed",
        "no groups",
        "real max_groups",
        "missing node",
        "short list",
        "bad loss",
        "marginals of an unknown loss",
    ],
)
def test_mistakes(small, call, error, message):
    with pytest.raises(error, match=message):
        call(small)


def test_expected_loss_reads_any_group_labels_and_is_zero_only_for_certainty(small):
    labels = [small.mdl_partition[node] for node in small.nodes]
    renamed = {node: f"group {label}" for node, label in small.mdl_partition.items()}
    assert small.expected_loss(renamed) == small.expected_loss(labels)
    assert small.expected_loss(small.mdl_partition) == small.expected_loss(labels)
    assert 0 < small.expected_loss(labels) <= math.log2(len(NODES))
    certain = tarvo.fit(
        EDGES,
        initial_partition=[0] * 7,
        num_groups_fixed=True,
        sweeps=1,
        burn_sweeps=1,
        samples_per_chain=3,
    )
    estimate = certain.point_estimate()
    assert estimate.num_groups == 1 and estimate.expected_loss == 0.0
    assert "1 groups" in repr(estimate) and "bits" in repr(estimate)


def test_node_marginals_count_each_samples_matched_group(small):
    from scipy.optimize import linear_sum_assignment

    estimate = small.point_estimate()
    table = small.node_marginals()
    reference = np.array([estimate.partition[node] for node in NODES])
    expected = np.zeros((len(NODES), estimate.num_groups + 1))
    for labels in small.partitions.loc[:, NODES].to_numpy():
        overlap = np.zeros((labels.max() + 1, estimate.num_groups))
        np.add.at(overlap, (labels, reference), 1)
        rows, cols = linear_sum_assignment(overlap, maximize=True)
        matched = dict(zip(rows, cols))
        for node, label in enumerate(labels):
            expected[node, matched.get(label, estimate.num_groups)] += 1
    expected /= len(small.partitions)
    assert list(table.index) == NODES and table.index.name == "node"
    assert list(table.columns) == [*range(estimate.num_groups), "other"]
    np.testing.assert_allclose(table.sum(axis=1), 1.0)
    np.testing.assert_allclose(table.to_numpy(), expected)
    assert table.attrs == {"loss": "vi", "expected_loss": estimate.expected_loss}
    uncertainty = small.node_uncertainty()
    assert list(uncertainty.columns) == [
        "consensus_group",
        "probability",
        "entropy",
        "point_estimate_group",
        "point_estimate_probability",
    ]
    assert uncertainty["point_estimate_group"].tolist() == reference.tolist()
    np.testing.assert_allclose(
        uncertainty["point_estimate_probability"],
        table.to_numpy()[np.arange(len(NODES)), reference],
    )


def test_repr_shows_the_point_estimate_beside_the_mdl_partition(small):
    text = repr(small)
    estimate = small.point_estimate()
    assert f"point estimate {estimate.num_groups} groups" in text
    assert f"expected VI {estimate.expected_loss:.3g} bits" in text
    assert f"expected VI {small.expected_loss(small.mdl_partition):.3g} bits" in text
