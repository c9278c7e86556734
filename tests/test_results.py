"""FitResult: summaries, sample table, coincidence matrix, posterior predictive,
log_posterior_predictive_at_point, and the chains' starts with the lowest
state over samples and starts."""

import math

import networkx as nx
import numpy as np
import pandas.api.types
import pytest
from test_trajectories import neighbor_maps

import _tarvo
import tarvo

# Four triangles joined in a row: a small graph with a planted partition.
N = 12
TRIANGLES = [(a + i, a + j, 1.0) for a in range(0, N, 3) for i, j in [(0, 1), (1, 2), (0, 2)]]
EDGES = TRIANGLES + [(2, 3, 1.0), (5, 6, 1.0), (8, 9, 1.0)]
TEST_EDGES = [(0, 1, 1.0), (2, 7, 2.0)]
CHAINS, PER_CHAIN = 2, 4
S = CHAINS * PER_CHAIN

SUMMARY_KEYS = [
    "num_samples",
    "mean_num_groups",
    "var_num_groups",
    "mean_description_length",
    "best_description_length",
]
SCALAR_COLUMNS = [
    "sample_id",
    "chain_id",
    "description_length",
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
]
NODE_COLUMNS = [f"node_{i}_group" for i in range(N)]


def fit(store):
    return _tarvo.fit_backend(
        N,
        EDGES,
        sweeps=5,
        burn_sweeps=5,
        num_chains=CHAINS,
        samples_per_chain=PER_CHAIN,
        seed=3,
        store_posterior_predictive_data=store,
    )


@pytest.fixture(scope="module")
def result():
    """A fit that kept its posterior-predictive data."""
    return fit(store=True)


@pytest.fixture(scope="module")
def bare_result():
    """The same fit without posterior-predictive data."""
    return fit(store=False)


@pytest.fixture(scope="module")
def samples(result):
    return result.samples_df()


@pytest.fixture(scope="module")
def labels(samples):
    """The sampled partitions as an S x N integer array."""
    return samples[NODE_COLUMNS].to_numpy()


# ---------------------------------------------------------------- the class surface


def test_no_public_constructor():
    with pytest.raises(TypeError):
        _tarvo.FitResult()


@pytest.mark.parametrize(
    "name",
    [
        "mdl_value",
        "mdl_partition",
        "summary",
        "start_partitions",
        "start_description_lengths",
        "start_chain_ids",
        "move_statistics",
        "lowest_description_length",
        "lowest_partition",
        "lowest_is_start",
    ],
)
def test_read_only_properties(result, name):
    assert isinstance(vars(_tarvo.FitResult)[name], property)
    with pytest.raises(AttributeError):
        setattr(result, name, None)


def test_mdl_is_the_first_best_sample(result, samples, labels):
    best = samples["description_length"].idxmin()
    assert result.mdl_value == samples["description_length"].min()
    assert result.mdl_partition == labels[best].tolist()
    assert all(type(label) is int for label in result.mdl_partition)


# ---------------------------------------------------------------- the chains' starts

KINDS_OF_START = {
    "searched": {"search_start": True},
    "random": {},
    "given": {"initial_partition": [7, 7, 7, -1, -1, -1, 3, 3, 3, 3, 3, 3]},
}


@pytest.fixture(scope="module", params=list(KINDS_OF_START))
def started(request):
    """(kind of start, a three-chain fit started that way)."""
    return request.param, _tarvo.fit_backend(
        N,
        EDGES,
        num_chains=3,
        samples_per_chain=2,
        sweeps=1,
        seed=7,
        **KINDS_OF_START[request.param],
    )


def test_each_chain_keeps_its_start_before_the_first_sweep(started):
    kind, result = started
    partitions = result.start_partitions
    assert partitions.dtype == np.int32 and partitions.shape == (3, N)
    assert result.start_chain_ids.tolist() == [0, 1, 2]
    columns = result.state()["start_columns"]
    assert np.array_equal(columns["description_length"], result.start_description_lengths)
    for c, partition in enumerate(partitions):
        # The record is the state of a chain built there: its description length
        # is that chain's H_A_b.
        chain = _tarvo.MCMC(
            neighbor_maps(N, EDGES),
            partition.tolist(),
            int(columns["num_groups"][c]),
            **{k: float(columns[k][c]) for k in ("variation_in", "variation_out")},
            degree_correction=float(columns["degree_correction"][c]),
            density_in=float(columns["density_in"][c]),
            density_out=float(columns["density_out"][c]),
        )
        assert result.start_description_lengths[c] == pytest.approx(chain.H_A_b, rel=1e-12)
        if kind == "searched":
            found = _tarvo.minimize_backend(N, EDGES, seed=7 + c)
            assert partition.tolist() == found["partition"]
            assert result.start_description_lengths[c] == pytest.approx(
                found["description_length"], rel=1e-12
            )
        elif kind == "random":
            assert sorted(np.bincount(partition)) == [4, 4, 4]  # floor(sqrt(12)) groups
        else:
            assert partition.tolist() == [0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2]


def test_lowest_state_is_over_samples_and_starts_and_the_native_mdl_over_samples(started):
    _, result = started
    samples = result.samples_df()
    assert result.mdl_value == samples["description_length"].min()
    starts = result.start_description_lengths
    start_wins = starts.min() < result.mdl_value  # a sample wins a tie
    assert result.lowest_is_start == start_wins
    assert result.lowest_description_length == min(result.mdl_value, starts.min())
    expected = result.start_partitions[starts.argmin()].tolist() if start_wins else None
    assert result.lowest_partition == (expected or result.mdl_partition)
    lowest = (
        pandas.DataFrame(result.state()["start_columns"]).iloc[starts.argmin()]
        if start_wins
        else samples.loc[samples["description_length"].idxmin()]
    )
    assert result.lowest_parameters == {name: lowest[name] for name in SCALAR_COLUMNS[4:9]}


def test_a_fit_reports_an_mdl_no_higher_than_its_searched_start():
    """Unweighted karate: the search finds one group at 230.78 nats, and the
    chain then samples above it; the fit's MDL state is that start."""
    graph = nx.karate_club_graph()
    schedule = {"sweeps": 2, "burn_sweeps": 20, "samples_per_chain": 20, "num_chains": 1}
    found = tarvo.minimize(graph, weight=None, seed=0)
    fitted = tarvo.fit(graph, weight=None, seed=0, **schedule)
    # Equal up to the order in which the two sum the same terms.
    assert fitted.mdl_value == pytest.approx(found.description_length, rel=1e-12)
    assert fitted.summary["best_description_length"] > found.description_length + 0.1
    assert fitted.mdl_is_start and "(a chain start)" in repr(fitted)
    assert fitted.mdl_partition == found.partition
    assert fitted.mdl_parameters == pytest.approx(found.parameters, rel=1e-12)
    assert len(fitted.mdl_groups) == found.num_groups


def test_summary(result, samples):
    summary = result.summary
    assert list(summary) == SUMMARY_KEYS
    assert summary["num_samples"] == S and type(summary["num_samples"]) is int
    groups = samples["num_groups"]
    assert summary["mean_num_groups"] == pytest.approx(groups.mean(), rel=1e-12)
    assert summary["var_num_groups"] == pytest.approx(groups.var(ddof=0), rel=1e-9, abs=1e-12)
    lengths = samples["description_length"]
    assert summary["mean_description_length"] == pytest.approx(lengths.mean(), rel=1e-12)
    assert summary["best_description_length"] == lengths.min() == result.mdl_value


def test_samples_table_layout(samples):
    assert list(samples.columns) == SCALAR_COLUMNS + NODE_COLUMNS
    assert list(samples.columns[-3:]) == ["node_9_group", "node_10_group", "node_11_group"]
    assert len(samples) == S
    assert samples["sample_id"].tolist() == list(range(S))
    assert samples["chain_id"].tolist() == [c for c in range(CHAINS) for _ in range(PER_CHAIN)]
    integer = ["sample_id", "chain_id", "num_groups"] + NODE_COLUMNS
    for column in samples.columns:
        check = pandas.api.types.is_integer_dtype
        if column not in integer:
            check = pandas.api.types.is_float_dtype
        assert check(samples[column]), column
    assert (
        samples["num_groups"] == [len(set(row)) for row in samples[NODE_COLUMNS].to_numpy()]
    ).all()


def test_coincidence_matrix(result, labels):
    matrix = result.coincidence_matrix()
    assert matrix.dtype == np.float64 and matrix.shape == (N, N)
    assert matrix.flags.c_contiguous and matrix.flags.writeable and matrix.flags.owndata
    assert np.all(np.diag(matrix) == 1.0)
    assert np.array_equal(matrix, matrix.T)
    assert matrix.min() >= 0.0 and matrix.max() <= 1.0
    together = (labels[:, :, None] == labels[:, None, :]).mean(axis=0)
    np.testing.assert_allclose(matrix, together, rtol=1e-12, atol=1e-15)


def test_coincidence_matrix_is_a_fresh_array(result):
    first = result.coincidence_matrix()
    kept = first.copy()
    first[:] = -1.0
    np.testing.assert_array_equal(result.coincidence_matrix(), kept)


def test_consensus_is_the_sampled_partition_with_least_binder_cost(result, labels):
    consensus = result.consensus_partition()
    assert all(type(label) is int for label in consensus)
    assert consensus in labels.tolist()
    coincidence = result.coincidence_matrix()
    upper = np.triu(np.ones((N, N), dtype=bool), k=1)

    def cost(partition):
        joined = np.equal.outer(partition, partition) & upper
        return float((1.0 - 2.0 * coincidence)[joined].sum())

    assert cost(np.array(consensus)) == pytest.approx(min(map(cost, labels)), abs=1e-9)


# ---------------------------------------------------------------- posterior predictive


def test_default_f_is_test_weight_over_training_weight(result):
    score = result.log_posterior_predictive(TEST_EDGES)
    assert math.isfinite(score)
    assert result.log_posterior_predictive(TEST_EDGES, None) == score
    assert result.log_posterior_predictive(TEST_EDGES, f=None) == score
    ratio = sum(w for _, _, w in TEST_EDGES) / sum(w for _, _, w in EDGES)
    assert result.log_posterior_predictive(TEST_EDGES, f=ratio) == pytest.approx(score, rel=1e-12)


def test_f_by_keyword(result):
    halved = result.log_posterior_predictive(test_edges=TEST_EDGES, f=0.5)
    assert halved == result.log_posterior_predictive(TEST_EDGES, 0.5)
    assert halved != result.log_posterior_predictive(TEST_EDGES)


@pytest.mark.parametrize(
    "edges",
    [[(0, N, 1.0)], [(N, 0, 1.0)], [(-1, 0, 1.0)], [(0, 1, 1.0), (0, -1, 1.0)]],
    ids=["v=N", "u=N", "u<0", "second-edge"],
)
@pytest.mark.parametrize("f", [None, 0.5])
def test_out_of_range_test_edge(result, edges, f):
    with pytest.raises(RuntimeError, match="^test edge contains out-of-range node index$"):
        result.log_posterior_predictive(edges, f)


def test_without_stored_data_no_score_can_be_given(bare_result):
    with pytest.raises(RuntimeError, match="store_posterior_predictive_data=True"):
        bare_result.log_posterior_predictive(TEST_EDGES)
    # With f, every sample lacks its block counts: an error naming the remedy, not NaN.
    with pytest.raises(ValueError, match="kept no block counts.*store_posterior_predictive_data"):
        bare_result.log_posterior_predictive(TEST_EDGES, f=0.5)


@pytest.mark.parametrize("which", ["result", "bare_result"])
@pytest.mark.parametrize("f", [None, 0.5])
def test_no_test_edges_score_zero(request, which, f):
    assert request.getfixturevalue(which).log_posterior_predictive([], f) == 0.0


def test_test_self_loop_needs_even_weight(result):
    assert math.isfinite(result.log_posterior_predictive([(4, 4, 2.0)]))
    with pytest.raises(RuntimeError, match="^log_factorial2 called with odd integer: 3$"):
        result.log_posterior_predictive([(4, 4, 3.0)])


@pytest.mark.parametrize("weight", [float("nan"), float("inf")])
def test_non_finite_test_weight(result, weight):
    with pytest.raises(ValueError, match="not finite"):
        result.log_posterior_predictive([(0, 1, 1.0), (0, 2, weight)], f=1.0)


@pytest.mark.parametrize(
    ("edges", "f"),
    [([(0, 1)], None), ([(0, 1, "x")], None), (TEST_EDGES, "x")],
    ids=["pair", "str-weight", "str-f"],
)
def test_arguments_that_do_not_convert(result, edges, f):
    with pytest.raises(TypeError):
        result.log_posterior_predictive(edges, f)


# ---------------------------------------------------------------- one point

# Two nodes in one group, one training and one test edge between them.
POINT = dict(
    num_nodes=2,
    train_edges=[(0, 1, 1.0)],
    test_edges=[(0, 1, 1.0)],
    partition=[0, 0],
    density_in=0.5,
    density_out=0.5,
    concentration_in=1.0,
    concentration_out=1.0,
    degree_correction_concentration=1.0,
    f=1.0,
)


def at_point(**changes):
    return _tarvo.log_posterior_predictive_at_point(**{**POINT, **changes})


@pytest.mark.parametrize(
    ("concentration", "expected"),
    [
        # Block term 3 ln(2/3) (negative binomial: 1 at mean 1, size 2), degree
        # term ln 0.4 (Dirichlet-multinomial), microcanonical term 0.
        (1.0, -2.132686056198648),
        # A very large concentration splits the test degree uniformly: ln(2!/2^2).
        (1e9, 3 * math.log(2 / 3) - math.log(2)),
    ],
    ids=["worked-example", "uniform-split"],
)
def test_worked_example(concentration, expected):
    assert at_point(degree_correction_concentration=concentration) == pytest.approx(
        expected, rel=1e-12
    )


def test_all_ten_arguments_are_positional_and_required():
    assert _tarvo.log_posterior_predictive_at_point(*POINT.values()) == at_point()
    with pytest.raises(TypeError):
        _tarvo.log_posterior_predictive_at_point(*list(POINT.values())[:9])


@pytest.mark.parametrize(
    ("changes", "message"),
    [
        (dict(num_nodes=-1), "num_nodes must be non-negative"),
        (dict(train_edges=[(0, 2, 1.0)]), r"training edge \(0, 2, 1\) has a node outside \[0, 2\)"),
        (dict(train_edges=[(-1, 0, 1.0)]), r"training edge \(-1, 0, 1\)"),
        (dict(partition=[0]), "partition has 1 labels, fewer than the 2 nodes"),
        (dict(partition=[0, -1]), "partition label -1 of node 1"),
        (dict(partition=[0, 2]), r"partition label 2 of node 1 is outside \[0, 2\)"),
        (dict(partition=[1, 1]), "partition label 0 is carried by none of the first 2 nodes"),
        (dict(partition=[0, 0, 1]), "partition label 1 is carried by none of the first 2 nodes"),
        (dict(train_edges=[(0, 1, float("nan"))]), "not finite"),
        (dict(train_edges=[(0, 1, 2.0**31)]), "too large to count in 32-bit integers"),
    ],
    ids=[
        "negative-nodes",
        "edge-beyond-N",
        "negative-node",
        "short-partition",
        "negative-label",
        "label-too-large",
        "unused-label",
        "label-only-beyond-N",
        "nan-weight",
        "heavy-weight",
    ],
)
def test_point_input_errors(changes, message):
    with pytest.raises(ValueError, match=message):
        at_point(**changes)


def test_point_out_of_range_test_edge():
    with pytest.raises(RuntimeError, match="^test edge contains out-of-range node index$"):
        at_point(test_edges=[(0, 2, 1.0)])
