"""Memory and speed of one large fit: by default a 2-chain tarvo.fit of a
planted-partition graph of 10^6 nodes and about 10^7 unit-weight edges.

Builds the graph with numpy (100 equal planted groups, average degree 20, 90%
of edge draws inside a group, fixed seed), then runs two fits from the
caller's side, every chain from the planted partition (or, with `--start
random`, each from its own random start): a short one (`--sweeps`
sweeps per chain) and a longer one (`--more` further sweeps per chain). Every
fit includes the reading of the edge list, the neighbour maps and the result.
Prints one row per fit (sweeps per chain, wall seconds, peak resident memory
of the process so far, the part of that peak above the peak after building
the Python edge list, and that part in bytes per edge) and the time per sweep
from the difference of the two fits, which leaves out the fixed cost of
reading the graph.

Peak memory is the process's maximum resident set size (getrusage), so it
covers the Python edge list, tarvo's own copy in node indices, the native
neighbour maps of the driver and of every chain, and the samples.

With `--minimize` it runs `tarvo.minimize` on the same graph instead, under
`--model` (default "auto", the package's default) with the weights as counts:
one row with wall and CPU seconds, the peak memory and its part above the
graph's, the model chosen, the groups found, their NMI with the planted
groups and the description length found.

Run by hand (not a test); the default needs about 8 GB and, on 2 free cores,
some ten minutes:
    python benchmarks/bench_scale.py [--nodes 1000000] [--degree 20] [--chains 2]
    python benchmarks/bench_scale.py --nodes 100000    # N = 10^5, E = 10^6
    python benchmarks/bench_scale.py --minimize [--model tarvo]
"""

import argparse
import resource
import time

import numpy as np
from bench_search import nmi
from common import planted_partition, print_header, print_row

import tarvo


def peak_memory_gb():
    # ru_maxrss is in kilobytes on Linux.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 2**20


COLUMNS = [
    ("nodes", "{:>8d}"),
    ("edges", "{:>9d}"),
    ("chains", "{:>6d}"),
    ("sweeps/chain", "{:>12d}"),
    ("seconds", "{:>8.1f}"),
    ("peak GB", "{:>7.2f}"),
    ("fit GB", "{:>6.2f}"),
    ("bytes/edge", "{:>10.0f}"),
    ("mean B", "{:>7.1f}"),
]

SEARCH_COLUMNS = [
    ("nodes", "{:>8d}"),
    ("edges", "{:>9d}"),
    ("asked", "{!s:>18}"),
    ("chosen", "{!s:>18}"),
    ("seconds", "{:>8.1f}"),
    ("cpu_s", "{:>8.1f}"),
    ("peak GB", "{:>7.2f}"),
    ("search GB", "{:>9.2f}"),
    ("groups", "{:>6d}"),
    ("nmi", "{:>6.4f}"),
    ("nats", "{:>14.1f}"),
]


def run_minimize(args, pairs, planted, graph_peak):
    """One tarvo.minimize of the graph under --model, as a row of SEARCH_COLUMNS."""
    print_header(SEARCH_COLUMNS)
    nodes = range(args.nodes)
    start, cpu = time.perf_counter(), time.process_time()
    found = tarvo.minimize(
        pairs, nodes=nodes, seed=args.seed, model=args.model, weight_model="counts"
    )
    seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
    labels = [found.partition[i] for i in nodes]
    row = {
        "nodes": args.nodes,
        "edges": len(pairs),
        "asked": args.model,
        "chosen": found.model,
        "seconds": seconds,
        "cpu_s": cpu,
        "peak GB": peak_memory_gb(),
        "search GB": peak_memory_gb() - graph_peak,
        "groups": found.num_groups,
        "nmi": nmi(labels, planted),
        "nats": found.description_length,
    }
    print_row(SEARCH_COLUMNS, row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=1_000_000)
    parser.add_argument("--degree", type=float, default=20.0, help="average degree (20)")
    parser.add_argument("--groups", type=int, default=100, help="planted groups (100)")
    parser.add_argument("--chains", type=int, default=2)
    parser.add_argument("--sweeps", type=int, default=1, help="sweeps per chain, short fit (1)")
    parser.add_argument("--more", type=int, default=2, help="extra sweeps of the long fit (2)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument(
        "--start",
        choices=["planted", "random"],
        default="planted",
        help="every chain from the planted partition (default), or each from its own random "
        "start of sqrt(N) groups; a sweep costs about N x B, so the random start's sweeps "
        "are about ten times slower",
    )
    parser.add_argument("--minimize", action="store_true", help="run tarvo.minimize instead")
    parser.add_argument("--model", default="auto", help="the search's model (auto)")
    args = parser.parse_args()

    start = time.perf_counter()
    pairs, planted = planted_partition(
        args.nodes, args.groups, np.random.default_rng(args.seed), average_degree=args.degree
    )
    print(
        f"graph: {args.nodes} nodes, {len(pairs)} edges built in "
        f"{time.perf_counter() - start:.1f} s; peak {peak_memory_gb():.2f} GB so far"
    )
    graph_peak = peak_memory_gb()
    if args.minimize:
        run_minimize(args, pairs, planted, graph_peak)
        return
    print_header(COLUMNS)
    seconds = {}
    for sweeps in (args.sweeps, args.sweeps + args.more):
        start = time.perf_counter()
        result = tarvo.fit(
            pairs,
            num_chains=args.chains,
            burn_sweeps=0,
            sweeps=sweeps,
            samples_per_chain=1,
            seed=args.seed,
            nodes=range(args.nodes),
            initial_partition=planted.tolist() if args.start == "planted" else None,
        )
        seconds[sweeps] = time.perf_counter() - start
        row = {
            "nodes": args.nodes,
            "edges": len(pairs),
            "chains": args.chains,
            "sweeps/chain": sweeps,
            "seconds": seconds[sweeps],
            "peak GB": peak_memory_gb(),
            "fit GB": peak_memory_gb() - graph_peak,
            "bytes/edge": (peak_memory_gb() - graph_peak) * 2**30 / max(len(pairs), 1),
            "mean B": result.summary["mean_num_groups"],
        }
        print_row(COLUMNS, row)
        del result
    per_sweep = (seconds[args.sweeps + args.more] - seconds[args.sweeps]) / args.more
    print(f"time per sweep (all {args.chains} chains in parallel): {per_sweep:.1f} s")


if __name__ == "__main__":
    main()
