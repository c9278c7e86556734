"""Mixing with and without merge-split moves.

Two cases, each run by 4 chains (seeds 0-3) with single-node moves only, with
merge-split moves added, and with merge-split moves whose splits of groups
above --sequential-split-size nodes are built by sequential allocation (as
tarvo.fit builds those of groups above max(200, N / 8); 0 leaves that row
out):
- planted: a planted-partition graph started from random labels over
  sqrt(N) groups; the reference is the description length of the planted
  partition;
- structureless: a random graph without groups started from random labels over
  50 groups; the reference is the description length of one group.
Each row gives the sweeps and the CPU seconds each chain needed to reach the
reference (H_A_b at or below it; "-" when not within the sweeps run), the
median final number of groups and H_A_b, the merge-split acceptance counts
summed over the chains, the split R-hat of H_A_b over the 4 chains (second
half of each trace) and the CPU seconds per sweep. CPU time (of this process)
rather than wall time, so that other work on the machine does not count.

Run by hand (not a test):
    python benchmarks/bench_merge_split.py [--nodes 1000] [--groups 10] [--sweeps 300]
        [--cases planted structureless] [--sequential-split-size 200]
"""

import argparse
import math
import time

import numpy as np
from common import AVERAGE_DEGREE, neighbour_maps, print_header, print_row

import _tarvo
from tarvo.diagnostics import rhat

DEGREE_CORRECTION = 0.5
VARIATION = 0.5
CHAINS = 4
STRUCTURELESS_START_GROUPS = 50


def random_labels(num_nodes, num_groups, rng):
    labels = np.arange(num_nodes) % num_groups  # every label used
    rng.shuffle(labels)
    return labels.tolist()


def description_length(neighbors, partition):
    settings = dict(
        variation_in=VARIATION, variation_out=VARIATION, degree_correction=DEGREE_CORRECTION
    )
    return _tarvo.MCMC(neighbors, partition, max(partition) + 1, **settings).H_A_b


def run_chain(neighbors, start, sweeps, moves, seed, reference):
    chain = _tarvo.MCMC(
        neighbors,
        start,
        max(start) + 1,
        variation_in=VARIATION,
        variation_out=VARIATION,
        degree_correction=DEGREE_CORRECTION,
        seed=seed,
        **moves,
    )
    trace = []
    reached = None
    began = time.process_time()
    for sweep in range(1, sweeps + 1):
        chain.MCMC_sweep(1.0)
        trace.append(chain.H_A_b)
        if reached is None and chain.H_A_b <= reference:
            reached = (sweep, time.process_time() - began)
    seconds = time.process_time() - began
    return chain, trace, reached, seconds


def accepted_of_proposed(chains, kind):
    """'accepted/proposed' merge-split merges or splits, summed over the chains."""
    accepted = sum(getattr(c, f"merge_split_{kind}_accepted") for c in chains)
    proposed = sum(getattr(c, f"merge_split_{kind}_proposed") for c in chains)
    return f"{accepted}/{proposed}"


def run_case(name, neighbors, starts, reference, sweeps, label, moves):
    chains, traces, reached, seconds = [], [], [], 0.0
    for seed, start in enumerate(starts):
        chain, trace, when, spent = run_chain(neighbors, start, sweeps, moves, seed, reference)
        chains.append(chain)
        traces.append(trace)
        reached.append(when)
        seconds += spent
    second_half = np.array(traces)[:, sweeps // 2 :]
    return {
        "case": name,
        "moves": label,
        "start B": max(starts[0]) + 1,
        "reference": reference,
        "sweeps to reference": " ".join("-" if r is None else str(r[0]) for r in reached),
        "CPU s to reference": " ".join("-" if r is None else f"{r[1]:.1f}" for r in reached),
        "final B": int(np.median([chain.num_groups for chain in chains])),
        "final H_A_b": float(np.median([trace[-1] for trace in traces])),
        "merges acc/prop": accepted_of_proposed(chains, "merges"),
        "splits acc/prop": accepted_of_proposed(chains, "splits"),
        "R-hat": rhat(second_half),
        "CPU s/sweep": seconds / (sweeps * len(starts)),
    }


COLUMNS = [
    ("case", "{:>13}"),
    ("moves", "{:>14}"),
    ("start B", "{:>7d}"),
    ("reference", "{:>10.1f}"),
    ("sweeps to reference", "{:>19}"),
    ("CPU s to reference", "{:>22}"),
    ("final B", "{:>7d}"),
    ("final H_A_b", "{:>11.1f}"),
    ("merges acc/prop", "{:>15}"),
    ("splits acc/prop", "{:>15}"),
    ("R-hat", "{:>6.2f}"),
    ("CPU s/sweep", "{:>11.3f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=1000, help="nodes of both graphs (1000)")
    parser.add_argument("--groups", type=int, default=10, help="planted groups (10)")
    parser.add_argument("--sweeps", type=int, default=300, help="sweeps per chain (300)")
    parser.add_argument("--seed", type=int, default=1, help="graph and start seed (1)")
    parser.add_argument(
        "--cases",
        nargs="+",
        choices=["planted", "structureless"],
        default=["planted", "structureless"],
        help="which cases to run (both)",
    )
    parser.add_argument(
        "--sequential-split-size",
        type=int,
        default=200,
        help="groups above this size split by sequential allocation in the third row (200)",
    )
    args = parser.parse_args()
    variants = [("single", {}), ("merge-split", {"merge_split": True})]
    if args.sequential_split_size > 0:
        sequential = {"merge_split": True, "sequential_split_size": args.sequential_split_size}
        variants.append((f"sequential>{args.sequential_split_size}", sequential))

    rng = np.random.default_rng(args.seed)
    planted_graph, planted, planted_edges = neighbour_maps(args.nodes, args.groups, rng)
    random_graph, _, random_edges = neighbour_maps(args.nodes, 1, rng)
    sqrt_groups = max(1, math.isqrt(args.nodes))
    cases = [
        (
            "planted",
            planted_graph,
            [random_labels(args.nodes, sqrt_groups, rng) for _ in range(CHAINS)],
            description_length(planted_graph, planted.tolist()),
        ),
        (
            "structureless",
            random_graph,
            [random_labels(args.nodes, STRUCTURELESS_START_GROUPS, rng) for _ in range(CHAINS)],
            description_length(random_graph, [0] * args.nodes),
        ),
    ]
    print(
        f"graphs: {args.nodes} nodes, average degree ~{AVERAGE_DEGREE:g}, unit weights; "
        f"planted: {args.groups} groups, {planted_edges} edges; structureless: "
        f"{random_edges} edges; seed {args.seed}"
    )
    print(
        f"chains: {CHAINS} per row (seeds 0-{CHAINS - 1}), {args.sweeps} sweeps, beta=1, "
        f"degree_correction={DEGREE_CORRECTION}, variations {VARIATION}, all sampled"
    )
    print_header(COLUMNS)
    for name, neighbors, starts, reference in cases:
        if name not in args.cases:
            continue
        for label, moves in variants:
            row = run_case(name, neighbors, starts, reference, args.sweeps, label, moves)
            print_row(COLUMNS, row)


if __name__ == "__main__":
    main()
