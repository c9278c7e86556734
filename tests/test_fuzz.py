"""Property-based tests: random small weighted graphs with self-loops, random
partitions and parameters. Chains built on them keep consistent bookkeeping
and finite terms through sweeps; fits of them give results of the right
shapes. Example counts are bounded so that the file runs in seconds."""

import ast
import math
import subprocess
import sys

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from test_trajectories import neighbor_maps

import _tarvo

TERMS = ("H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b", "H_A_b")
FUZZ = settings(
    max_examples=100, deadline=None, suppress_health_check=[HealthCheck.too_slow], database=None
)

unit = st.one_of(st.sampled_from([0.0, 1.0]), st.floats(0.0, 1.0))


@st.composite
def graphs(draw, max_nodes=8, max_weight=40):
    """(number of nodes, edges as (u, v, w) with whole weights, self-loops included)."""
    n = draw(st.integers(1, max_nodes))
    weight = st.one_of(st.integers(1, max_weight), st.integers(1, 30_000))
    edge = st.tuples(st.integers(0, n - 1), st.integers(0, n - 1), weight)
    return n, draw(st.lists(edge, max_size=3 * n))


def contiguous(labels):
    numbering = {}
    return [numbering.setdefault(label, len(numbering)) for label in labels]


@st.composite
def chains(draw):
    n, edges = draw(graphs())
    partition = contiguous(draw(st.lists(st.integers(0, n - 1), min_size=n, max_size=n)))
    options = {
        "num_groups_fixed": draw(st.booleans()),
        "assortative": draw(st.booleans()),
        "variation_in": draw(unit),
        "variation_in_fixed": draw(st.booleans()),
        "variation_out": draw(unit),
        "variation_out_fixed": draw(st.booleans()),
        # 1 gives a degree-correction concentration of 0, which no sweep accepts.
        "degree_correction": draw(st.floats(0.0, 0.99)),
        "degree_correction_fixed": draw(st.booleans()),
        "seed": draw(st.integers(-(2**31), 2**31 - 1)),
    }
    return neighbor_maps(n, edges), partition, options


@FUZZ
@given(chains(), st.sampled_from([0.0, 1.0, 3.0]))
def test_sweeps_keep_bookkeeping_consistent_and_terms_finite(chain_input, beta):
    neighbors, partition, options = chain_input
    chain = _tarvo.MCMC(neighbors, partition, max(partition) + 1, **options)
    for _ in range(3):
        chain.MCMC_sweep(beta)
    chain.check_state_bookkeeping()
    for name in TERMS:
        assert math.isfinite(getattr(chain, name)), name
    assert sorted(set(chain.partition)) == list(range(chain.num_groups))


@settings(max_examples=25, deadline=None, database=None)
@given(
    graphs(max_nodes=10),
    st.sampled_from(["tarvo", "planted_partition", "traditional_GDCSBM", "hybrid_tarvo"]),
    st.integers(1, 3),
    st.integers(1, 3),
    st.booleans(),
)
def test_fit_backend_shapes(graph, model, num_chains, samples_per_chain, store):
    n, edges = graph
    result = _tarvo.fit_backend(
        n,
        [(u, v, float(w)) for u, v, w in edges],
        model=model,
        sweeps=1,
        burn_sweeps=2,
        num_chains=num_chains,
        samples_per_chain=samples_per_chain,
        store_posterior_predictive_data=store,
    )
    count = num_chains * samples_per_chain
    table = result.samples_df()
    assert table.shape == (count, 14 + n)
    labels = table.iloc[:, 14:].to_numpy()
    assert ((labels >= 0) & (labels < table["num_groups"].to_numpy()[:, None])).all()
    assert np.isfinite(table["description_length"]).all()
    assert len(result.consensus_partition()) == len(result.mdl_partition) == n
    assert result.coincidence_matrix().shape == (n, n)
    assert result.summary["num_samples"] == count


# Run in a child process: a regression here would end the process, not fail.
EXTREMES_CHILD = """
import itertools, math, random
import _tarvo, tarvo

LIMIT = 2**31 - 1  # the sum of |weight| + 1 over every map entry
rng = random.Random(5)
outcomes = {}
for case in range(240):
    n = rng.randint(2, 7)
    all_pairs = list(itertools.combinations(range(n), 2))
    pairs = rng.sample(all_pairs, rng.randint(1, len(all_pairs)))
    share = rng.choice([1e-9, 1e-3, 0.5, 0.999])  # of the largest total weight allowed
    weight = max(1, int(share * LIMIT / (2 * len(pairs))) - 1)
    neighbors = [{} for _ in range(n)]
    for u, v in pairs:
        neighbors[u][v] = neighbors[v][u] = float(weight)
    labels = [rng.randrange(2) for _ in range(n)]
    labels = [sorted(set(labels)).index(label) for label in labels]
    densities = [0.0, 1e-300, 1e-10, 0.5, 1e10, 1e300, -1.0]
    options = dict(
        assortative=rng.random() < 0.5,
        variation_in=rng.random(), variation_out=rng.random(), degree_correction=0.5,
        density_in=rng.choice(densities), density_out=rng.choice(densities), seed=case,
    )
    beta = rng.choice([1.0, 1.0, 0.0, 3.0, math.nan, -1.0, -math.inf, math.inf])
    try:
        chain = _tarvo.MCMC(neighbors, labels, max(labels) + 1, **options)
        for _ in range(3):
            chain.MCMC_sweep(beta)
        chain.check_state_bookkeeping()
        outcome = "swept"
    except ValueError:
        outcome = "refused"
    outcomes[outcome] = outcomes.get(outcome, 0) + 1
print(sorted(outcomes.items()))
big = [(0, 1, 10**8), (1, 2, 10**8), (2, 0, 10**8)]
result = tarvo.fit(big, model="tarvo", weight_model="counts", sweeps=2, burn_sweeps=5,
                   samples_per_chain=20, seed=1)
print("fit", result.summary["num_samples"])
"""


def test_no_weight_up_to_the_limit_nor_density_nor_beta_ends_the_process():
    child = subprocess.run(
        [sys.executable, "-c", EXTREMES_CHILD], capture_output=True, text=True, timeout=300
    )
    assert child.returncode == 0, child.stderr
    counts, fitted = child.stdout.splitlines()
    counts = dict(ast.literal_eval(counts))
    # Both outcomes occur: the grid reaches states that are refused and many
    # that are swept, weights near the limit included.
    assert counts.get("swept", 0) > 60 and counts.get("refused", 0) > 60, counts
    assert fitted == "fit 40"
