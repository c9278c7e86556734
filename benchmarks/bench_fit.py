"""Speed of complete fits (_tarvo.fit_backend) with one and with several chains.

Builds, for each requested size, a planted-partition graph (equal planted
groups, most edges inside a group, unit weights, fixed seed) and times one
`_tarvo.fit_backend` call per chain count. By default every chain starts from
the planted partition, so all chains do comparable work and the comparison
between chain counts measures the parallel run; `--start own` lets each chain
draw its own random start instead (the fit's default), where chains with
different seeds can wander into very different numbers of groups, and hence
sweep costs, so the slowest chain sets the wall time. Prints one table row per size and
chain count: wall time, sweeps per second over all chains, the wall time
relative to one chain, and the fit's mean number of groups and best
description length.

Every chain runs burn_sweeps + samples * (sweeps + thinning - 1) sweeps; the
chains run on threads of their own, so with enough cores the wall time of two
chains stays close to that of one.

Run by hand (not a test):
    python benchmarks/bench_fit.py [--sizes 1000:10 10000:30] [--chains 1 2] [--start own]
"""

import argparse
import time

import numpy as np
from common import (
    AVERAGE_DEGREE,
    WITHIN_FRACTION,
    graph_size,
    planted_partition,
    print_header,
    print_row,
)

import _tarvo


def edge_list(num_nodes, num_groups, rng):
    """(edges, planted labels) of a planted-partition graph; edges as (u, v, 1.0)."""
    pairs, planted = planted_partition(num_nodes, num_groups, rng)
    return [(i, j, 1.0) for i, j in pairs], planted.tolist()


def sweeps_per_chain(args):
    return args.burn_sweeps + args.samples * (args.sweeps + args.thinning - 1)


def run(num_nodes, edges, initial_partition, num_chains, args):
    start = time.perf_counter()
    result = _tarvo.fit_backend(
        num_nodes,
        edges,
        model=args.model,
        sweeps=args.sweeps,
        burn_sweeps=args.burn_sweeps,
        num_chains=num_chains,
        samples_per_chain=args.samples,
        thinning=args.thinning,
        seed=args.seed,
        initial_partition=initial_partition,
    )
    seconds = time.perf_counter() - start
    summary = result.summary
    return {
        "chains": num_chains,
        "sweeps/chain": sweeps_per_chain(args),
        "seconds": seconds,
        "sweeps/s": sweeps_per_chain(args) * num_chains / seconds,
        "mean B": summary["mean_num_groups"],
        "best DL": summary["best_description_length"],
    }


COLUMNS = [
    ("nodes", "{:>7d}"),
    ("groups", "{:>6d}"),
    ("edges", "{:>7d}"),
    ("chains", "{:>6d}"),
    ("sweeps/chain", "{:>12d}"),
    ("seconds", "{:>8.2f}"),
    ("sweeps/s", "{:>9.2f}"),
    ("vs 1 chain", "{:>10.2f}"),
    ("mean B", "{:>7.1f}"),
    ("best DL", "{:>10.1f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--sizes",
        type=graph_size,
        nargs="+",
        default=[(1000, 10), (10000, 30)],
        metavar="NODES:GROUPS",
        help="graph sizes and planted groups (default 1000:10 10000:30)",
    )
    parser.add_argument(
        "--chains", type=int, nargs="+", default=[1, 2], help="chain counts to time (default 1 2)"
    )
    parser.add_argument(
        "--burn-sweeps", type=int, default=50, help="burn-in sweeps per chain (default 50)"
    )
    parser.add_argument(
        "--sweeps", type=int, default=10, help="sweeps before each sample (default 10)"
    )
    parser.add_argument("--samples", type=int, default=5, help="samples per chain (default 5)")
    parser.add_argument("--thinning", type=int, default=1, help="thinning (default 1)")
    parser.add_argument("--model", default="tarvo", help="model name (default tarvo)")
    parser.add_argument(
        "--start",
        choices=["planted", "own"],
        default="planted",
        help="every chain starts from the planted partition, or each draws its own random "
        "start (default planted)",
    )
    parser.add_argument("--seed", type=int, default=1, help="graph and fit seed (default 1)")
    args = parser.parse_args()

    print(
        f"planted partition: average degree ~{AVERAGE_DEGREE:g}, "
        f"{WITHIN_FRACTION:.0%} of edge draws within a group, unit weights, seed {args.seed}"
    )
    print(
        f"fit: model {args.model}, burn_sweeps={args.burn_sweeps}, sweeps={args.sweeps}, "
        f"samples_per_chain={args.samples}, thinning={args.thinning}, fit seed {args.seed}; "
        f"start: {'the planted partition' if args.start == 'planted' else 'each chain its own'}"
    )
    print_header(COLUMNS)
    for num_nodes, num_groups in args.sizes:
        edges, planted = edge_list(num_nodes, num_groups, np.random.default_rng(args.seed))
        initial_partition = planted if args.start == "planted" else []
        one_chain = None
        for num_chains in args.chains:
            row = run(num_nodes, edges, initial_partition, num_chains, args)
            if num_chains == 1:
                one_chain = row["seconds"]
            row.update(nodes=num_nodes, groups=num_groups, edges=len(edges))
            row["vs 1 chain"] = row["seconds"] / one_chain if one_chain else float("nan")
            print_row(COLUMNS, row)


if __name__ == "__main__":
    main()
