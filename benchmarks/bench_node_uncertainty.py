"""Time and peak memory of `FitResult.node_uncertainty()`, optionally side by
side with another build of tarvo (say, the previous one).

For each requested size, fits a planted-partition graph (unit weights, fixed
seed) with every chain started from the planted partition, as
bench_consensus.py does, and keeps the sampled partitions. Each build then
reads those partitions into a result in a fresh child process and times
`node_uncertainty()`; peak memory is the growth of the child's resident peak
during the call (reset first through /proc/self/clear_refs, so this needs
Linux). Prints one row per size and build: nodes, groups, samples, meetings
(pairs of nodes in one group, summed over the samples: the work of the call),
the build, seconds and peak MB.

Run by hand (not a test):
    python benchmarks/bench_node_uncertainty.py [--sizes 200000:100] [--samples 40]
        [--previous FOLDER]
where FOLDER holds another build's `tarvo` package and `_tarvo` module (its
site-packages, or a copy of them), which the child imports instead.
"""

import argparse
import json
import tempfile
import time
from pathlib import Path

import numpy as np
from common import (
    fit_from_planted,
    graph_size,
    planted_partition,
    print_header,
    print_row,
    run_in_build,
    status_kb,
)

COLUMNS = [
    ("nodes", "{:>8d}"),
    ("groups", "{:>6d}"),
    ("samples", "{:>7d}"),
    ("meetings", "{:>12d}"),
    ("build", "{:>8}"),
    ("seconds", "{:>8.1f}"),
    ("peak_MB", "{:>9.1f}"),
]


def measure(partitions_path):
    """In the child: node_uncertainty() of a result holding the saved
    partitions, as (seconds, growth of the resident peak in MB)."""
    import _tarvo
    import tarvo

    partitions = np.load(partitions_path)
    num_samples, num_nodes = partitions.shape
    columns = {
        name: np.zeros(num_samples, np.int32 if kind == "int" else np.float64)
        for name, kind, _ in _tarvo.SAMPLE_COLUMNS
    }
    columns["num_groups"][:] = partitions.max(axis=1) + 1
    native = _tarvo.FitResult.from_state(
        {
            "format_version": 1,
            "num_nodes": num_nodes,
            "training_degrees": np.zeros(0),
            "columns": columns,
            "partitions": partitions,
            "block_groups": np.zeros(num_samples, np.int32),
            "node_counts": np.zeros(0, np.int32),
            "edge_counts": np.zeros(0, np.int32),
        }
    )
    result = tarvo.FitResult(native, list(range(num_nodes)), {})
    del partitions
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the resident peak restarts from the current size
    before = status_kb("VmRSS")
    start = time.perf_counter()
    result.node_uncertainty()
    seconds = time.perf_counter() - start
    return seconds, (status_kb("VmHWM") - before) / 1024


def meetings(partitions):
    """Pairs of nodes in one group, summed over the samples."""
    return sum(
        int((np.bincount(row).astype(np.int64) ** 2).sum() - len(row)) // 2 for row in partitions
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=graph_size, nargs="+", default=[(200_000, 100)])
    parser.add_argument("--samples", type=int, default=40, help="samples over two chains")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--previous", type=Path, help="folder of another build's packages")
    parser.add_argument("--measure", type=Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure is not None:
        seconds, peak = measure(args.measure)
        print(json.dumps({"seconds": seconds, "peak_MB": peak}))
        return

    print_header(COLUMNS)
    builds = {"this": None} if args.previous is None else {"previous": args.previous, "this": None}
    with tempfile.TemporaryDirectory() as scratch:
        for num_nodes, num_groups in args.sizes:
            pairs, planted = planted_partition(
                num_nodes, num_groups, np.random.default_rng(args.seed)
            )
            result = fit_from_planted(
                pairs, planted, args.samples, args.seed, model="tarvo", weight_model="counts"
            )
            partitions = result.native.state()["partitions"]
            path = Path(scratch) / f"partitions_{num_nodes}.npy"
            np.save(path, partitions)
            for build, folder in builds.items():
                row = {
                    "nodes": num_nodes,
                    "groups": num_groups,
                    "samples": len(partitions),
                    "meetings": meetings(partitions),
                    "build": build,
                    **run_in_build(__file__, ["--measure", path], folder),
                }
                print_row(COLUMNS, row)


if __name__ == "__main__":
    main()
