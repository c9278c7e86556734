"""The point estimate beside the MDL and consensus partitions, and the cost of
its search.

First table: default fits (seed 1) of Zachary's karate club (weights read and
ignored), Les Misérables and a 1,000-node planted graph with weights 1 to 5;
per graph the number of samples, the groups of the MDL partition, the
consensus and the point estimate (VI) beside the median and 90th percentile of
the samples' group counts, the expected VI (bits) of each partition, and the
seconds of the point estimate's search and of the consensus.

Second table: planted-partition graphs of the given sizes (unit weights),
fitted from the planted partition with one sweep per sample (as
bench_consensus.py) and then from random starts, so that the samples are
broad; seconds and peak memory of the search.

Run by hand (not a test):
    python benchmarks/bench_point_estimate.py [--sizes 1000:10 10000:30] [--samples 200]
"""

import argparse
import random
import time
import warnings
from pathlib import Path

import networkx as nx
import numpy as np
import pandas as pd
from bench_consensus import timed_peak
from common import graph_size, planted_partition, print_header, print_row

import tarvo

SUMMARY_COLUMNS = [
    ("graph", "{!s:>22}"),
    ("samples", "{:>7d}"),
    ("mdl", "{:>4d}"),
    ("consensus", "{:>9d}"),
    ("estimate", "{:>8d}"),
    ("median", "{:>6.0f}"),
    ("p90", "{:>4.0f}"),
    ("vi_mdl", "{:>6.3f}"),
    ("vi_consensus", "{:>12.3f}"),
    ("vi_estimate", "{:>11.3f}"),
    ("estimate_s", "{:>10.2f}"),
    ("consensus_s", "{:>11.2f}"),
]

SCALE_COLUMNS = [
    ("nodes", "{:>8d}"),
    ("start", "{!s:>8}"),
    ("samples", "{:>7d}"),
    ("mean_groups", "{:>11.1f}"),
    ("estimate", "{:>8d}"),
    ("vi_estimate", "{:>11.3f}"),
    ("estimate_s", "{:>10.2f}"),
    ("estimate_MB", "{:>11.1f}"),
]


def planted_weighted(num_nodes=1000, num_groups=10, degree=12, seed=2):
    """Node u in group u % num_groups, 80% of edge draws inside, weights 1 to 5."""
    rng = random.Random(seed)
    edges = {}
    while len(edges) < num_nodes * degree // 2:
        u = rng.randrange(num_nodes)
        inside = rng.random() < 0.8
        v = (
            rng.randrange(u % num_groups, num_nodes, num_groups)
            if inside
            else rng.randrange(num_nodes)
        )
        if u != v:
            edges[min(u, v), max(u, v)] = rng.randint(1, 5)
    return [(u, v, w) for (u, v), w in sorted(edges.items())]


GRAPHS = {
    "karate, weight=None": (nx.karate_club_graph, None),
    "karate, weighted": (nx.karate_club_graph, "weight"),
    "les miserables": (
        lambda: pd.read_csv(Path(tarvo.__file__).parent / "data" / "les_miserables.csv"),
        "weight",
    ),
    "planted 1000, weighted": (planted_weighted, "weight"),
}


def summaries(seed):
    print_header(SUMMARY_COLUMNS)
    for name, (graph, weight) in GRAPHS.items():
        result = tarvo.fit(graph(), weight=weight, seed=seed)
        start = time.perf_counter()
        estimate = result.point_estimate()
        estimate_s = time.perf_counter() - start
        start = time.perf_counter()
        consensus = result.consensus_partition
        consensus_s = time.perf_counter() - start
        counts = result.samples["num_groups"]
        print_row(
            SUMMARY_COLUMNS,
            {
                "graph": name,
                "samples": len(counts),
                "mdl": len(result.mdl_groups),
                "consensus": len(set(consensus.values())),
                "estimate": estimate.num_groups,
                "median": np.median(counts),
                "p90": np.percentile(counts, 90),
                "vi_mdl": result.expected_loss(result.mdl_partition),
                "vi_consensus": result.expected_loss(consensus),
                "vi_estimate": estimate.expected_loss,
                "estimate_s": estimate_s,
                "consensus_s": consensus_s,
            },
        )


def scale(sizes, samples, seed):
    print_header(SCALE_COLUMNS)
    for num_nodes, num_groups in sizes:
        pairs, planted = planted_partition(num_nodes, num_groups, np.random.default_rng(seed))
        for start in ("planted", "random"):
            result = tarvo.fit(
                pairs,
                nodes=range(num_nodes),
                init=planted.tolist() if start == "planted" else "random",
                sweeps=1,
                burn_sweeps=0 if start == "planted" else 5,
                num_chains=2,
                samples_per_chain=samples // 2,
                seed=seed,
            )
            estimate, seconds, megabytes = timed_peak(result.point_estimate)
            print_row(
                SCALE_COLUMNS,
                {
                    "nodes": num_nodes,
                    "start": start,
                    "samples": result.summary["num_samples"],
                    "mean_groups": result.summary["mean_num_groups"],
                    "estimate": estimate.num_groups,
                    "vi_estimate": estimate.expected_loss,
                    "estimate_s": seconds,
                    "estimate_MB": megabytes,
                },
            )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=graph_size, nargs="+", default=[(1000, 10), (10_000, 30)])
    parser.add_argument("--samples", type=int, default=200, help="samples over two chains")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--skip-summaries", action="store_true")
    args = parser.parse_args()
    # Short fits: their convergence is not what is measured here.
    warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
    if not args.skip_summaries:
        summaries(args.seed)
        print()
    scale(args.sizes, args.samples, args.seed)


if __name__ == "__main__":
    main()
