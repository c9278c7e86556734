"""Speed of one Markov chain on planted-partition graphs.

Builds, for each requested size, a graph whose nodes fall into equal planted
groups with most edges inside a group, starts one `_tarvo.MCMC` chain on it and
times a few sweeps. Prints one table row per size: sweeps per second and
proposals per second (a sweep makes one proposal per node), the description
length H_A_b at the start and the end with the final number of groups, and, for
reference, H_A_b of the planted partition under the same settings.

With `--compare LABEL=DIR ...` it instead compares builds of `_tarvo` installed
side by side (e.g. `pip install --no-deps --target DIR .` of each revision):
each measurement runs in a child process that imports `_tarvo` from one DIR,
the builds take turns round after round (the machine is noisy), and a row per
size and build gives the median CPU microseconds per proposal, the log-gamma
calls per proposal (counted in a separate run through a preloaded counting
shim) and the speed-up over the first build. `--memory` reports the resident
bytes of one chain per node and per edge, and the peak resident memory of a
2-chain fit.

Run by hand (not a test):
    python benchmarks/bench_chain.py [--sweeps 100] [--sizes 1000:10 10000:30]
    python benchmarks/bench_chain.py --compare main=/tmp/main-lib new=/tmp/new-lib \
        --start planted --sizes 10000:30 10000:100 10000:300 --sweeps 5 --rounds 3
    python benchmarks/bench_chain.py --memory --sizes 100000:100
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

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


def starting_partition(num_nodes, num_groups, start, rng, planted):
    if start == "planted":
        return planted.tolist()
    if start == "one":
        return [0] * num_nodes
    labels = np.arange(num_nodes) % num_groups  # every label used
    rng.shuffle(labels)
    return labels.tolist()


def run(num_nodes, num_groups, sweeps, start, seed):
    rng = np.random.default_rng(seed)
    neighbors, planted, num_edges = neighbour_maps(num_nodes, num_groups, rng)
    partition = starting_partition(num_nodes, num_groups, start, rng, planted)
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


# Counts lgamma_r calls of the process it is preloaded into.
LGAMMA_COUNTER_C = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
static unsigned long long calls;
double lgamma_r(double x, int* sign) {
    static double (*real)(double, int*);
    if (!real) real = (double (*)(double, int*))dlsym(RTLD_NEXT, "lgamma_r");
    ++calls;
    return real(x, sign);
}
unsigned long long lgamma_calls(void) { return calls; }
"""


def build_lgamma_counter(directory):
    source = Path(directory) / "lgamma_counter.c"
    library = Path(directory) / "lgamma_counter.so"
    source.write_text(LGAMMA_COUNTER_C)
    subprocess.run(
        ["cc", "-O2", "-shared", "-fPIC", str(source), "-o", str(library), "-ldl"], check=True
    )
    return library


def measure_in_child(num_nodes, num_groups, sweeps, start, seed):
    """One chain in this process: CPU seconds and lgamma calls of `sweeps` sweeps."""
    import ctypes

    counter = os.environ.get("TARVO_BENCH_COUNTER")
    calls = ctypes.CDLL(counter).lgamma_calls if counter else lambda: 0
    rng = np.random.default_rng(seed)
    neighbors, planted, _ = neighbour_maps(num_nodes, num_groups, rng)
    partition = starting_partition(num_nodes, num_groups, start, rng, planted)
    chain = _tarvo.MCMC(
        neighbors,
        partition,
        num_groups,
        seed=seed,
        variation_in=VARIATION,
        variation_out=VARIATION,
        degree_correction=DEGREE_CORRECTION,
    )
    calls_before = calls()
    cpu_before = time.process_time()
    for _ in range(sweeps):
        chain.MCMC_sweep(1.0)
    cpu = time.process_time() - cpu_before
    print(json.dumps({"cpu": cpu, "lgamma": calls() - calls_before, "H_A_b": chain.H_A_b}))


def child_run(directory, size, args, counter=None):
    env = dict(os.environ, PYTHONPATH=str(directory))
    if counter is not None:
        env["LD_PRELOAD"] = str(counter)
        env["TARVO_BENCH_COUNTER"] = str(counter)
    command = [sys.executable, __file__, "--child", f"{size[0]}:{size[1]}"]
    command += ["--sweeps", str(args.sweeps), "--start", args.start, "--seed", str(args.seed)]
    output = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(output.splitlines()[-1])


COMPARE_COLUMNS = [
    ("nodes", "{:>7d}"),
    ("groups", "{:>6d}"),
    ("build", "{!s:>10}"),
    ("us/proposal", "{:>11.2f}"),
    ("lgamma/proposal", "{:>15.2f}"),
    ("speed-up", "{:>8.2f}"),
    ("same H_A_b", "{!s:>10}"),
]


def compare(args):
    builds = [text.partition("=")[::2] for text in args.compare]
    with tempfile.TemporaryDirectory() as directory:
        counter = build_lgamma_counter(directory)
        print(
            f"CPU time per proposal, median of {args.rounds} alternating rounds of "
            f"{args.sweeps} sweeps; start: {args.start}"
        )
        print_header(COMPARE_COLUMNS)
        for size in args.sizes:
            proposals = args.sweeps * size[0]
            cpu = {label: [] for label, _ in builds}
            for _ in range(args.rounds):
                for label, path in builds:
                    cpu[label].append(child_run(path, size, args)["cpu"])
            counted = {label: child_run(path, size, args, counter) for label, path in builds}
            reference = statistics.median(cpu[builds[0][0]])
            for label, _ in builds:
                median = statistics.median(cpu[label])
                same = counted[label]["H_A_b"] == counted[builds[0][0]]["H_A_b"]
                row = {
                    "nodes": size[0],
                    "groups": size[1],
                    "build": label,
                    "us/proposal": 1e6 * median / proposals,
                    "lgamma/proposal": counted[label]["lgamma"] / proposals,
                    "speed-up": reference / median,
                    "same H_A_b": "yes" if same else "NO",
                }
                print_row(COMPARE_COLUMNS, row)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def memory(args):
    """Resident bytes of one chain per node and per edge, and the peak of a 2-chain fit."""
    import tarvo

    for num_nodes, num_groups in args.sizes:
        rng = np.random.default_rng(args.seed)
        neighbors, planted, num_edges = neighbour_maps(
            num_nodes, num_groups, rng, args.average_degree
        )
        before = resident_bytes()
        chain = _tarvo.MCMC(neighbors, planted.tolist(), num_groups, seed=args.seed)
        chain_bytes = resident_bytes() - before
        del chain
        print(
            f"one chain, {num_nodes} nodes, {num_edges} edges, {num_groups} planted groups: "
            f"{chain_bytes / 2**20:.1f} MiB = {chain_bytes / num_nodes:.0f} bytes per node "
            f"= {chain_bytes / num_edges:.0f} bytes per edge"
        )
        edges = [(i, j, w) for i, row in enumerate(neighbors) for j, w in row.items() if i < j]
        del neighbors
        start = time.perf_counter()
        tarvo.fit(
            edges,
            num_chains=2,
            burn_sweeps=2,
            samples_per_chain=2,
            sweeps=1,
            initial_partition=planted.tolist(),
        )
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        print(
            f"2-chain fit of the same graph ({time.perf_counter() - start:.0f} s): "
            f"peak resident memory of the process {peak / 2**20:.0f} MiB"
        )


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
        choices=["random", "one", "planted"],
        default="random",
        help="starting partition: random labels over the planted number of groups, "
        "every node in one group, or the planted partition (default random)",
    )
    parser.add_argument("--seed", type=int, default=1, help="graph, partition and chain seed")
    parser.add_argument(
        "--compare", nargs="+", metavar="LABEL=DIR", help="compare builds installed in DIRs"
    )
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds (--compare)")
    parser.add_argument("--memory", action="store_true", help="report memory instead of speed")
    parser.add_argument(
        "--average-degree",
        type=float,
        default=AVERAGE_DEGREE,
        help="average degree of the graphs of --memory (default 10; 20 gives E = 10 N)",
    )
    parser.add_argument("--child", type=graph_size, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        measure_in_child(*args.child, args.sweeps, args.start, args.seed)
        return
    if args.compare:
        compare(args)
        return
    if args.memory:
        memory(args)
        return

    start_text = {
        "random": "random labels over the planted number of groups",
        "one": "all nodes in one group",
        "planted": "the planted partition",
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
