"""Time and memory of the results stage: the consensus partition and the
sparse coincidence pairs, which build no N x N array.

For each requested size, fits a planted-partition graph (unit weights, fixed
seed) with every chain started from the planted partition, so that the fit
stays short and the samples differ by the moves of a few sweeps, then times
`consensus_partition()` and `coincidence_pairs(0.5)` on its samples. Peak memory
is the growth of the process's resident peak during each call (the peak is
reset first through /proc/self/clear_refs, so this needs Linux). Prints one row
per size: nodes, samples, fit seconds, consensus seconds and peak MB, pairs
seconds, peak MB and pair count.

Run by hand (not a test):
    python benchmarks/bench_consensus.py [--sizes 100000:100] [--samples 40]
"""

import argparse
import functools
import time

import numpy as np
from common import (
    fit_from_planted,
    graph_size,
    planted_partition,
    print_header,
    print_row,
    status_kb,
)

COLUMNS = [
    ("nodes", "{:>8d}"),
    ("samples", "{:>7d}"),
    ("fit_s", "{:>7.1f}"),
    ("consensus_s", "{:>11.3f}"),
    ("consensus_MB", "{:>12.1f}"),
    ("pairs_s", "{:>7.2f}"),
    ("pairs_MB", "{:>8.1f}"),
    ("pairs", "{:>10d}"),
]


def timed_peak(call):
    """(result, seconds, growth of the resident peak in MB) of call()."""
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the resident peak restarts from the current size
    before = status_kb("VmRSS")
    start = time.perf_counter()
    value = call()
    seconds = time.perf_counter() - start
    return value, seconds, (status_kb("VmHWM") - before) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=graph_size, nargs="+", default=[(100_000, 100)])
    parser.add_argument("--samples", type=int, default=40, help="samples over two chains")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    print_header(COLUMNS)
    for num_nodes, num_groups in args.sizes:
        pairs, planted = planted_partition(num_nodes, num_groups, np.random.default_rng(args.seed))
        start = time.perf_counter()
        result = fit_from_planted(pairs, planted, args.samples, args.seed)
        fit_seconds = time.perf_counter() - start
        native = result.native
        _, consensus_s, consensus_mb = timed_peak(native.consensus_partition)
        found, pairs_s, pairs_mb = timed_peak(functools.partial(native.coincidence_pairs, 0.5))
        row = {
            "nodes": num_nodes,
            "samples": result.summary["num_samples"],
            "fit_s": fit_seconds,
            "consensus_s": consensus_s,
            "consensus_MB": consensus_mb,
            "pairs_s": pairs_s,
            "pairs_MB": pairs_mb,
            "pairs": len(found[0]),
        }
        print_row(COLUMNS, row)


if __name__ == "__main__":
    main()
