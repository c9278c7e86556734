"""Weights as covariates, and the model chosen by its description length."""

import math
import subprocess
import sys
import warnings

import numpy as np
import pytest

import _tarvo
import tarvo


def nmi(a, b):
    """Normalised mutual information of two labellings (arithmetic mean)."""
    _, a = np.unique(a, return_inverse=True)
    _, b = np.unique(b, return_inverse=True)
    joint = np.zeros((a.max() + 1, b.max() + 1))
    np.add.at(joint, (a, b), 1.0)
    joint /= joint.sum()
    pa, pb = joint.sum(1), joint.sum(0)
    nonzero = joint > 0
    mutual = (joint[nonzero] * np.log(joint[nonzero] / np.outer(pa, pb)[nonzero])).sum()
    entropy = -(pa * np.log(pa)).sum() - (pb * np.log(pb)).sum()
    return 1.0 if entropy == 0 else 2.0 * mutual / entropy


def planted_edges(num_nodes, num_groups, p_in, p_out, seed):
    """(edges (u, v) of a planted graph, planted labels)."""
    rng = np.random.default_rng(seed)
    planted = np.arange(num_nodes) % num_groups
    rng.shuffle(planted)
    u, v = np.triu_indices(num_nodes, 1)
    same = planted[u] == planted[v]
    keep = rng.random(u.size) < np.where(same, p_in, p_out)
    return list(zip(u[keep].tolist(), v[keep].tolist())), planted


@pytest.fixture(scope="module")
def strength_graph():
    """300 nodes in 5 groups, mean degree ~12, each weight uniform in {1, 2, 3}:
    weights that are strengths, not counts."""
    pairs, planted = planted_edges(300, 5, 0.15, 0.012, seed=3)
    rng = np.random.default_rng(4)
    weights = rng.integers(1, 4, size=len(pairs))
    return [(u, v, float(w)) for (u, v), w in zip(pairs, weights)], planted


def labels(partition, num_nodes):
    return [partition[i] for i in range(num_nodes)]


def test_strength_weights_read_as_geometric_find_the_planted_groups(strength_graph):
    edges, planted = strength_graph
    counts = tarvo.minimize(edges, seed=1, model="tarvo", weight_model="counts")
    chosen = tarvo.minimize(edges, seed=1, model="tarvo")  # weight_model="auto" by default
    assert chosen.weight_model == "geometric"
    assert nmi(labels(chosen.partition, 300), planted) >= 0.95
    # The counts reading shatters the same graph: its own optimum is longer.
    assert counts.num_groups > 2 * chosen.num_groups
    table = chosen.model_choice
    assert list(table.columns) == ["model", "weight_model", "description_length", "num_groups"]
    assert table["description_length"].is_monotonic_increasing
    assert table.iloc[0]["weight_model"] == "geometric"
    # The counts candidates leave the race after its quick first round, so
    # their row gives that round's search: no shorter than the full one.
    counts_row = table[table["weight_model"] == "counts"].iloc[0]
    assert counts_row["description_length"] >= counts.description_length - 1e-9
    assert counts_row["num_groups"] > 2 * chosen.num_groups


def test_fit_samples_the_chosen_reading(strength_graph):
    edges, planted = strength_graph
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
        result = tarvo.fit(
            edges, model="tarvo", seed=2, burn_sweeps=20, samples_per_chain=20, sweeps=2
        )
    assert result.weight_model == "geometric"
    assert result.model == "tarvo"
    assert nmi(labels(result.mdl_partition, 300), planted) >= 0.95
    samples = result.samples
    assert (samples["H_W_b"] > 0).all()
    assert np.allclose(
        samples["H_A_G_b"],
        samples["H_A_G_k_M_b"] + samples["H_k"] + samples["H_M"] + samples["H_W_b"],
    )
    assert "weights as geometric" in repr(result)
    assert result.model_choice.iloc[0]["weight_model"] == "geometric"


def test_poisson_counts_keep_the_counts_reading():
    """Weights that really are counts of parallel edges between planted groups."""
    rng = np.random.default_rng(7)
    planted = np.arange(200) % 4
    rng.shuffle(planted)
    u, v = np.triu_indices(200, 1)
    rates = np.where(planted[u] == planted[v], 0.25, 0.01)
    multiplicity = rng.poisson(rates)
    edges = [(a, b, float(m)) for a, b, m in zip(u, v, multiplicity) if m > 0]
    assert max(w for _, _, w in edges) > 1
    found = tarvo.minimize(edges, seed=1, weight_model="auto")
    assert found.weight_model == "counts"
    assert nmi(labels(found.partition, 200), planted) >= 0.95


def test_real_weights_fit_without_rounding(strength_graph):
    edges, planted = strength_graph
    rng = np.random.default_rng(5)
    real = [(u, v, 0.37 * w + rng.uniform(0, 0.05)) for u, v, w in edges]
    for weight_model in ("exponential", "auto"):
        found = tarvo.minimize(real, seed=1, weight_model=weight_model)
        assert found.weight_model in ("exponential", "normal")
        assert nmi(labels(found.partition, 300), planted) >= 0.95
    with pytest.raises(ValueError, match="weight_model='exponential' or 'normal'"):
        tarvo.minimize(real, seed=1, weight_model="counts")
    with pytest.raises(ValueError, match="normal"):
        tarvo.minimize([(0, 1, -1.0), (1, 2, 2.0)], weight_model="exponential")
    signed = tarvo.minimize([(0, 1, -1.0), (1, 2, 2.0), (2, 0, 0.5)], weight_model="auto")
    assert signed.weight_model == "normal"


def test_structureless_graph_is_one_group():
    pairs, _ = planted_edges(150, 1, 0.06, 0.06, seed=11)
    rng = np.random.default_rng(12)
    edges = [(u, v, float(rng.integers(1, 4))) for u, v in pairs]
    found = tarvo.minimize(edges, seed=1, weight_model="auto", model="auto")
    assert found.num_groups == 1


def test_disassortative_groups_choose_a_model_with_one_density():
    pairs, planted = planted_edges(120, 2, 0.01, 0.2, seed=21)
    found = tarvo.minimize(pairs, seed=1, model="auto")
    assert nmi(labels(found.partition, 120), planted) >= 0.95
    assert len(found.model_choice) == 6


def _neighbors(edges, num_nodes):
    maps = [{} for _ in range(num_nodes)]
    for u, v, w in edges:
        maps[u][v] = maps[u].get(v, 0.0) + w
        maps[v][u] = maps[v].get(u, 0.0) + w
    return maps


def test_counts_and_geometric_describe_the_same_data():
    """With every weight 1, the geometric reading is the counts reading plus the
    cost of saying that every pair's weights are 1: log(m + 1) per pair."""
    edges = [(0, 1, 1.0), (1, 2, 1.0), (0, 2, 1.0), (2, 3, 1.0), (3, 4, 1.0), (4, 5, 1.0)]
    partition = [0, 0, 0, 1, 1, 1]
    chains = {
        reading: _tarvo.MCMC(
            _neighbors(edges, 6),
            partition,
            2,
            degree_correction=0.5,
            variation_in=0.5,
            variation_out=0.5,
            density_in=0.5,
            density_out=0.1,
            weight_model=reading,
        )
        for reading in ("counts", "geometric")
    }
    # Pairs (0, 0): 3 edges, (0, 1): 1 edge, (1, 1): 2 edges.
    expected = math.log(4) + math.log(2) + math.log(3)
    assert chains["geometric"].H_W_b == pytest.approx(expected, rel=1e-12)
    assert chains["geometric"].H_A_b - chains["counts"].H_A_b == pytest.approx(expected, rel=1e-12)
    assert chains["counts"].H_W_b == 0.0
    assert chains["geometric"].weight_model == "geometric"

    # Heavy weights: auto keeps whichever reading is shorter, and says so.
    heavy = [(u, v, 3.0 if (u < 3) == (v < 3) else 1.0) for u, v, _ in edges]
    found = tarvo.minimize(heavy, seed=1, weight_model="auto")
    table = found.model_choice
    assert set(table["weight_model"]) == {"counts", "geometric"}
    assert found.description_length == table["description_length"].min()
    assert found.weight_model == table.iloc[0]["weight_model"]


@pytest.mark.parametrize(
    "options, error, match",
    [
        ({"weight_model": "poisson"}, ValueError, "unknown weight_model"),
        ({"weight_model": 3}, TypeError, "weight_model must be a string"),
        ({"weight_model": "geometric", "graph": [(0, 1, 1.5)]}, ValueError, "whole numbers"),
        ({"weight_model": "normal", "graph": [(0, 1, math.inf)]}, ValueError, "finite"),
    ],
)
def test_weight_model_mistakes(options, error, match):
    graph = options.pop("graph", [(0, 1, 1.0)])
    with pytest.raises(error, match=match):
        tarvo.minimize(graph, **options)
    with pytest.raises(error, match=match):
        tarvo.fit(graph, **options)


def test_mcmc_rejects_weights_that_do_not_suit_the_reading():
    with pytest.raises(ValueError, match="non-negative whole number"):
        _tarvo.MCMC([{1: 2.5}, {0: 2.5}], [0, 0], 1, weight_model="geometric")
    with pytest.raises(ValueError, match="unknown weight model"):
        _tarvo.MCMC([{1: 1.0}, {0: 1.0}], [0, 0], 1, weight_model="lognormal")


@pytest.fixture(scope="module")
def small_weighted_fit():
    """A geometric fit of 60 nodes in 3 groups, keeping what held-out scores need."""
    pairs, _ = planted_edges(60, 3, 0.3, 0.03, seed=8)
    rng = np.random.default_rng(9)
    edges = [(u, v, float(rng.integers(1, 4))) for u, v in pairs]
    train, test = edges[:-6], edges[-6:]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
        result = tarvo.fit(
            train,
            nodes=range(60),
            weight_model="geometric",
            seed=3,
            burn_sweeps=10,
            samples_per_chain=10,
            sweeps=2,
            store_posterior_predictive_data=True,
        )
    return result, test


def test_held_out_weights_are_a_distribution_over_weights(small_weighted_fit):
    """Summed over every weight, the score of a held-out edge with that weight
    is the score of its presence alone; link scores are presence scores."""
    result, test = small_weighted_fit
    u, v, _ = test[0]
    f = 0.05
    by_weight = [result.log_posterior_predictive([(u, v, w)], f=f) for w in range(1, 3000)]
    assert np.logaddexp.reduce(by_weight) == pytest.approx(
        presence_score(result, u, v, f), abs=1e-6
    )
    assert result.edge_scores([(u, v)])[0] == pytest.approx(presence_score(result, u, v, None))


def presence_score(result, u, v, f):
    """The held-out score of the edge's presence alone: the same fit read as
    counts scores a unit edge exactly so."""
    state = result.native.state()
    state["weight_prior"] = np.array([0.0, 0.0, 1.0, 1.0, 1.0])
    state["weight_sums"] = np.empty(0)
    native = _tarvo.FitResult.from_state(state)
    return native.log_posterior_predictive([(u, v, 1.0)], f)


def test_covariate_fits_round_trip_and_pool(small_weighted_fit, tmp_path):
    import pickle

    result, test = small_weighted_fit
    again = tarvo.load(result.save(tmp_path / "fit"))
    assert again == result
    assert again.weight_model == "geometric"
    assert again.log_posterior_predictive(test) == result.log_posterior_predictive(test)
    assert pickle.loads(pickle.dumps(result)) == result
    counts = _tarvo.FitResult.from_state(
        {**result.native.state(), "weight_prior": np.array([0.0, 0, 1, 1, 1]), "weight_sums": []}
    )
    with pytest.raises(ValueError, match="read the weights differently"):
        _tarvo.pool_results([result.native, counts])
    with pytest.raises(ValueError, match="reads as no edge"):
        result.log_posterior_predictive([(0, 1, 0.0)])


@pytest.fixture(scope="module")
def real_weight_graph():
    """90 nodes in 3 groups whose log-normal weights differ between the pairs
    of groups, as amounts of money or durations do."""
    pairs, planted = planted_edges(90, 3, 0.3, 0.05, seed=31)
    rng = np.random.default_rng(32)
    log_means = np.array([[0.0, 1.0, 2.0], [1.0, 0.5, 1.5], [2.0, 1.5, 0.2]])
    return [
        (u, v, float(rng.lognormal(log_means[planted[u], planted[v]], 0.3))) for u, v in pairs
    ], planted


@pytest.mark.parametrize("weight_model", ["exponential", "normal"])
def test_real_weights_read_the_same_in_any_unit(real_weight_graph, weight_model):
    """The continuous readings' priors take their scale from the graph: a unit
    from 1e-6 to 1e9 finds the same partition and samples the same chains,
    and shifts the description length by (number of edges) x log(unit)."""
    edges, planted = real_weight_graph

    def in_unit(unit):
        return [(u, v, w * unit) for u, v, w in edges]

    found = {
        unit: tarvo.minimize(in_unit(unit), seed=1, model="tarvo", weight_model=weight_model)
        for unit in (1e-6, 1.0, 1e3, 1e6, 1e9)
    }
    assert nmi(labels(found[1.0].partition, 90), planted) >= 0.95
    for unit, result in found.items():
        assert result.partition == found[1.0].partition, unit
        shift = len(edges) * math.log(unit)
        assert result.description_length - shift == pytest.approx(
            found[1.0].description_length, rel=1e-9
        )
    fits = {}
    for unit in (1.0, 1e6):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
            fits[unit] = tarvo.fit(
                in_unit(unit),
                model="tarvo",
                weight_model=weight_model,
                seed=2,
                burn_sweeps=10,
                samples_per_chain=15,
                sweeps=2,
            )
    assert fits[1e6].partitions.equals(fits[1.0].partitions)


def test_states_saved_before_the_covariates_were_scaled_load_as_they_were(real_weight_graph):
    """A state of five prior values holds sums of the weights less the mean,
    unscaled, and a prior rate in the weights' own units."""
    edges, _ = real_weight_graph
    train, test = edges[:-8], edges[-8:]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
        result = tarvo.fit(
            train,
            nodes=range(90),
            model="tarvo",
            weight_model="normal",
            seed=3,
            burn_sweeps=5,
            samples_per_chain=5,
            store_posterior_predictive_data=True,
        )
    state = result.native.state()
    code, offset, shape, rate, precision, scale = state["weight_prior"]
    assert scale > 1.0 and rate == 1.0
    sums = np.asarray(state["weight_sums"], dtype=float).reshape(-1, 2)
    older = {
        **state,
        "weight_prior": np.array([code, offset, shape, rate * scale**2, precision]),
        "weight_sums": (sums * [scale, scale**2]).ravel(),
    }
    native = _tarvo.FitResult.from_state(older)
    scores = [native.log_posterior_predictive([edge]) for edge in test]
    expected = [result.native.log_posterior_predictive([edge]) for edge in test]
    assert scores == pytest.approx(expected, rel=1e-9)


# Run in a child process: a regression here would end the process, not fail.
MAGNITUDES_CHILD = """
import warnings
import numpy as np
import tarvo

rng = np.random.default_rng(43)

def weights(spread, magnitude, size):
    if spread == "wide":
        return magnitude * rng.uniform(1.0, 3.0, size)
    if spread == "narrow":  # a tiny spread around a large mean
        return magnitude * (1.0 + 1e-9 * rng.uniform(0.0, 1.0, size))
    if spread == "heavy":
        return magnitude * rng.lognormal(0.0, 3.0, size)
    return magnitude * rng.normal(0.0, 1.0, size)  # "signed"

CASES = [
    (reading, spread, magnitude)
    for reading, spreads, magnitudes in [
        ("counts", ["wide"], [1.0, 1e3, 1e6]),
        ("geometric", ["wide", "narrow"], [1.0, 1e4, 1e9, 1e14]),
        ("exponential", ["wide", "narrow", "heavy"], [1e-6, 1.0, 1e4, 1e5, 1e9, 1e15]),
        ("normal", ["wide", "narrow", "heavy", "signed"], [1e-6, 1.0, 1e4, 1e5, 1e9, 1e15]),
        ("auto", ["wide", "heavy"], [1e4, 1e5, 1e9]),
    ]
    for spread in spreads
    for magnitude in magnitudes
]
warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
for case, (reading, spread, magnitude) in enumerate(CASES):
    n = int(rng.integers(12, 30))
    u, v = np.triu_indices(n, 1)
    keep = rng.random(u.size) < 0.25
    w = weights(spread, magnitude, int(keep.sum()))
    if reading in ("counts", "geometric"):
        w = np.floor(w)
    edges = list(zip(u[keep].tolist(), v[keep].tolist(), w.tolist()))
    result = tarvo.fit(
        edges, nodes=range(n), weight_model=reading, model="auto" if reading == "auto" else "tarvo",
        seed=case, burn_sweeps=20, samples_per_chain=10, sweeps=2,
    )
    lengths = result.samples["description_length"]
    assert len(lengths) == 20 and np.isfinite(lengths).all(), (reading, spread, magnitude)
print(len(CASES), "fits")
"""


def test_fits_of_real_weights_of_every_magnitude_and_spread_finish():
    child = subprocess.run(
        [sys.executable, "-c", MAGNITUDES_CHILD], capture_output=True, text=True, timeout=600
    )
    assert child.returncode == 0, child.stderr[-3000:]
    assert child.stdout.split()[1] == "fits"
