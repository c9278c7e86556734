"""Speed of one Markov chain on planted-partition graphs.

Builds, for each requested size, a graph whose nodes fall into equal planted
groups with most edges inside a group, starts one `_tarvo.MCMC` chain on it and
times a few sweeps. Prints one table row per size: sweeps per second and
proposals per second (a sweep makes one proposal per node), the description
length H_A_b at the start and the end with the final number of groups, and, for
reference, H_A_b of the planted partition under the same settings.

Run by hand (not a test):
    python benchmarks/bench_chain.py [--sweeps 100] [--sizes 1000:10 10000:30]
"""

import argparse
import time

import numpy as np
from common import (
    AVERAGE_DEGREE,
    WITHIN_FRACTION,
    graph_size,
    neighbour_maps,
    print_header,
    print_row,
)

import _tarvo

DEGREE_CORRECTION = 0.5
VARIATION = 0.5


def starting_partition(num_nodes, num_groups, start, rng):
    if start == "one":
        return [0] * num_nodes
    labels = np.arange(num_nodes) % num_groups  # every label used
    rng.shuffle(labels)
    return labels.tolist()


def run(num_nodes, num_groups, sweeps, start, seed):
    rng = np.random.default_rng(seed)
    neighbors, planted, num_edges = neighbour_maps(num_nodes, num_groups, rng)
    partition = starting_partition(num_nodes, num_groups, start, rng)
    settings = dict(
        variation_in=VARIATION, variation_out=VARIATION, degree_correction=DEGREE_CORRECTION
    )
    # Reference only: the description length of the planted partition itself.
    planted_H = _tarvo.MCMC(neighbors, planted.tolist(), num_groups, **settings).H_A_b
    chain = _tarvo.MCMC(neighbors, partition, num_groups, seed=seed, **settings)
    start_H = chain.H_A_b
    start_time = time.perf_counter()
    for _ in range(sweeps):
        chain.MCMC_sweep(1.0)
    seconds = time.perf_counter() - start_time
    return {
        "nodes": num_nodes,
        "groups": num_groups,
        "edges": num_edges,
        "sweeps": sweeps,
        "seconds": seconds,
        "sweeps/s": sweeps / seconds,
        "proposals/s": sweeps * num_nodes / seconds,
        "start H_A_b": start_H,
        "final H_A_b": chain.H_A_b,
        "final B": chain.num_groups,
        "planted H_A_b": planted_H,
    }


COLUMNS = [
    ("nodes", "{:>7d}"),
    ("groups", "{:>6d}"),
    ("edges", "{:>7d}"),
    ("sweeps", "{:>6d}"),
    ("seconds", "{:>8.2f}"),
    ("sweeps/s", "{:>9.2f}"),
    ("proposals/s", "{:>12.0f}"),
    ("start H_A_b", "{:>12.1f}"),
    ("final H_A_b", "{:>12.1f}"),
    ("final B", "{:>7d}"),
    ("planted H_A_b", "{:>13.1f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sweeps", type=int, default=100, help="sweeps per chain (default 100)")
    parser.add_argument(
        "--sizes",
        type=graph_size,
        nargs="+",
        default=[(1000, 10), (10000, 30)],
        metavar="NODES:GROUPS",
        help="graph sizes and planted groups (default 1000:10 10000:30)",
    )
    parser.add_argument(
        "--start",
        choices=["random", "one"],
        default="random",
        help="starting partition: random labels over the planted number of groups, "
        "or every node in one group (default random)",
    )
    parser.add_argument("--seed", type=int, default=1, help="graph, partition and chain seed")
    args = parser.parse_args()

    start_text = {
        "random": "random labels over the planted number of groups",
        "one": "all nodes in one group",
    }[args.start]
    print(
        f"planted partition: average degree ~{AVERAGE_DEGREE:g}, "
        f"{WITHIN_FRACTION:.0%} of edge draws within a group, unit weights, seed {args.seed}"
    )
    print(
        f"chain: degree_correction={DEGREE_CORRECTION}, variation_in=variation_out={VARIATION}, "
        f"beta=1; start: {start_text}"
    )
    print_header(COLUMNS)
    for num_nodes, num_groups in args.sizes:
        row = run(num_nodes, num_groups, args.sweeps, args.start, args.seed)
        print_row(COLUMNS, row)


if __name__ == "__main__":
    main()
