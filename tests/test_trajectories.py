"""Exact trajectories of seeded chains: the guard of every optimisation.

A seeded chain must reproduce its partitions, parameters and description-length
terms bit for bit. The recorded table (tests/data/trajectories.json) holds, for
a set of graphs, model settings and seeds, the exact bits of every term and
parameter and a hash of the partition after chosen sweeps, plus every sample of
a few complete fits. A change that reorders a floating-point sum or a random
draw shows up here.

To record the table again (only when a change is meant to alter trajectories):
    python tests/test_trajectories.py --record
"""

from __future__ import annotations

import hashlib
import json
import random
import sys
from pathlib import Path

import pytest

import _tarvo

TABLE = Path(__file__).resolve().parent / "data" / "trajectories.json"

CHAIN_VALUES = [
    "H_A_b",
    "H_b",
    "H_k",
    "H_M",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
]
# A sample records H_A_b as its description length.
SAMPLE_VALUES = ["description_length", *CHAIN_VALUES[1:]]
CHECKPOINTS = [1, 3, 10, 25]


def planted_edges(num_nodes, num_groups, p_in, p_out, max_weight, self_loops, seed):
    """Edges (u, v, w) of a planted-partition graph from a fixed Python generator."""
    rng = random.Random(seed)
    group = [i % num_groups for i in range(num_nodes)]
    edges = []
    for u in range(num_nodes):
        for v in range(u + 1, num_nodes):
            if rng.random() < (p_in if group[u] == group[v] else p_out):
                edges.append((u, v, float(rng.randint(1, max_weight))))
    for u in range(0, num_nodes, 7)[:self_loops]:
        edges.append((u, u, float(rng.randint(1, max_weight))))
    return edges


GRAPHS = {
    "weighted_loops": (60, planted_edges(60, 4, 0.3, 0.04, 3, 5, seed=11)),
    "unweighted": (80, planted_edges(80, 5, 0.2, 0.02, 1, 0, seed=12)),
    "tiny_loop": (
        6,
        [(0, 1, 2.0), (1, 2, 1.0), (2, 0, 1.0), (3, 4, 3.0), (4, 5, 1.0), (5, 5, 2.0)],
    ),
}


def neighbor_maps(num_nodes, edges):
    neighbors = [{} for _ in range(num_nodes)]
    for u, v, w in edges:
        if u == v:
            neighbors[u][u] = neighbors[u].get(u, 0.0) + 2.0 * w
        else:
            neighbors[u][v] = neighbors[u].get(v, 0.0) + w
            neighbors[v][u] = neighbors[v].get(u, 0.0) + w
    return neighbors


def start_partition(num_nodes, num_groups, seed):
    labels = [i % num_groups for i in range(num_nodes)]
    random.Random(seed).shuffle(labels)
    return labels


# name: (graph, start groups, chain keywords, seed, beta)
CHAINS = {
    "free_all": (
        "weighted_loops",
        7,
        {"variation_in": 0.5, "variation_out": 0.5, "degree_correction": 0.5},
        1,
        1.0,
    ),
    "free_all_seed2": (
        "weighted_loops",
        7,
        {"variation_in": 0.5, "variation_out": 0.5, "degree_correction": 0.5},
        2,
        1.0,
    ),
    "not_assortative_poisson": (
        "unweighted",
        9,
        {
            "assortative": False,
            "variation_in": 0.0,
            "variation_in_fixed": True,
            "variation_out": 0.0,
            "variation_out_fixed": True,
            "degree_correction": 0.0,
            "degree_correction_fixed": True,
        },
        3,
        1.0,
    ),
    "fixed_parameters": (
        "weighted_loops",
        5,
        {
            "variation_in": 0.3,
            "variation_in_fixed": True,
            "variation_out": 0.6,
            "variation_out_fixed": True,
            "degree_correction": 0.5,
            "degree_correction_fixed": True,
        },
        4,
        1.0,
    ),
    "num_groups_fixed": (
        "unweighted",
        5,
        {
            "num_groups_fixed": True,
            "variation_in": 0.5,
            "variation_out": 0.5,
            "degree_correction": 0.2,
        },
        5,
        1.0,
    ),
    "hot_given_densities": (
        "weighted_loops",
        3,
        {
            "variation_in": 0.8,
            "variation_out": 0.2,
            "degree_correction": 0.7,
            "density_in": 0.4,
            "density_out": 0.05,
        },
        6,
        0.5,
    ),
    "tiny_loop": (
        "tiny_loop",
        2,
        {"variation_in": 0.5, "variation_out": 0.5, "degree_correction": 0.5},
        7,
        1.0,
    ),
    "tiny_loop_not_assortative": (
        "tiny_loop",
        3,
        {"assortative": False, "variation_in": 0.4, "variation_out": 0.4, "degree_correction": 0.3},
        8,
        1.0,
    ),
}

# name: (graph, fit_backend keywords)
FITS = {
    "tarvo_random_start": ("weighted_loops", {"model": "tarvo", "seed": 21}),
    "planted_given_start": (
        "unweighted",
        {
            "model": "planted_partition",
            "degree_correction": False,
            "seed": 22,
            "initial_partition": start_partition(80, 4, 22),
        },
    ),
    "gdcsbm_fixed_groups": (
        "weighted_loops",
        {
            "model": "traditional_GDCSBM",
            "seed": 23,
            "num_groups_fixed": True,
            "initial_partition": start_partition(60, 6, 23),
        },
    ),
}
FIT_SCHEDULE = {"sweeps": 3, "burn_sweeps": 5, "num_chains": 2, "samples_per_chain": 3}


def partition_hash(labels):
    return hashlib.sha256(",".join(map(str, labels)).encode()).hexdigest()[:16]


def chain_trajectory(name):
    graph, groups, keywords, seed, beta = CHAINS[name]
    num_nodes, edges = GRAPHS[graph]
    start = start_partition(num_nodes, groups, seed)
    chain = _tarvo.MCMC(neighbor_maps(num_nodes, edges), start, groups, seed=seed, **keywords)
    points = []
    for sweep in range(1, CHECKPOINTS[-1] + 1):
        chain.MCMC_sweep(beta)
        if sweep in CHECKPOINTS:
            point = {
                "sweep": sweep,
                "num_groups": chain.num_groups,
                "partition": partition_hash(chain.partition),
            }
            point.update({key: float(getattr(chain, key)).hex() for key in CHAIN_VALUES})
            points.append(point)
    return points


def fit_trajectory(name):
    graph, keywords = FITS[name]
    num_nodes, edges = GRAPHS[graph]
    result = _tarvo.fit_backend(num_nodes, edges, **FIT_SCHEDULE, **keywords)
    table = result.samples_df()
    node_columns = [f"node_{i}_group" for i in range(num_nodes)]
    samples = []
    for _, row in table.iterrows():
        sample = {
            "chain_id": int(row["chain_id"]),
            "num_groups": int(row["num_groups"]),
            "partition": partition_hash([int(row[c]) for c in node_columns]),
        }
        sample.update({key: float(row[key]).hex() for key in SAMPLE_VALUES})
        samples.append(sample)
    return samples


def record():
    table = {
        "chains": {name: chain_trajectory(name) for name in CHAINS},
        "fits": {name: fit_trajectory(name) for name in FITS},
    }
    TABLE.parent.mkdir(exist_ok=True)
    TABLE.write_text(json.dumps(table, indent=1, sort_keys=True) + "\n")


@pytest.fixture(scope="module")
def recorded():
    return json.loads(TABLE.read_text())


@pytest.mark.parametrize("name", sorted(CHAINS))
def test_chain_trajectory_is_unchanged(recorded, name):
    assert chain_trajectory(name) == recorded["chains"][name]


@pytest.mark.parametrize("name", sorted(FITS))
def test_fit_samples_are_unchanged(recorded, name):
    assert fit_trajectory(name) == recorded["fits"][name]


def test_table_covers_moving_chains(recorded):
    # A table of chains that never move would guard nothing.
    for name, points in recorded["chains"].items():
        assert len({p["partition"] for p in points}) > 1 or name.startswith("tiny"), name


if __name__ == "__main__":
    if sys.argv[1:] == ["--record"]:
        record()
    else:
        sys.exit(__doc__)
