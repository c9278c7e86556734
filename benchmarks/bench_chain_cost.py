"""What a chain's step costs at many groups and at one or two, build against build.

Four measurements, each in a child process that imports `tarvo` and `_tarvo`
from one build (`LABEL=DIR`: a folder from `pip install --no-deps --target
DIR <checkout>`; `installed`: the installed build), the builds taking turns
round after round so that a noisy machine slows them alike:
- sweep at 10,000 groups: one `_tarvo.MCMC` on a 10,000-node planted graph
  held at its 10,000 planted groups (every node alone), CPU seconds per sweep;
- sweep at 30 groups: the same at 30 planted groups;
- fit, random graph: the default `tarvo.fit` of a 1,500-node graph without
  groups (one group is right), CPU seconds of the whole call;
- fit, planted graph: the default `tarvo.fit` of a 1,000-node graph with 10
  planted groups.
The chains take the options the package's fit gives them where a build has
them (`tarvo._fit.NATIVE_CHAIN_OPTIONS`), so each build is measured as
`tarvo.fit` runs it. Each row: the median CPU seconds over the rounds, the
speed-up of each build over the first and the mean number of groups (fits) or
the final description length (sweeps).

Run by hand (not a test):
    python benchmarks/bench_chain_cost.py --builds old=/tmp/lib-old new=installed
        [--rounds 3] [--sweeps 3] [--warm-sweeps 1]
        [--cases sweep_10000 sweep_30 fit_random fit_planted]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import warnings

import numpy as np
from common import neighbour_maps, planted_partition, print_header, print_row

CASES = {
    "sweep_10000": ("sweep at 10,000 groups", 10000, 10000),
    "sweep_30": ("sweep at 30 groups", 10000, 30),
    "fit_random": ("fit, random graph", 1500, 1),
    "fit_planted": ("fit, planted graph", 1000, 10),
}


def native_options():
    try:
        from tarvo._fit import NATIVE_CHAIN_OPTIONS
    except ImportError:
        return {}
    return dict(NATIVE_CHAIN_OPTIONS)


def measure_sweeps(num_nodes, num_groups, sweeps, warm_sweeps, seed):
    import _tarvo

    rng = np.random.default_rng(seed)
    neighbors, planted, _ = neighbour_maps(num_nodes, num_groups, rng)
    options = {key: value for key, value in native_options().items() if key == "sparse_block_sums"}
    chain = _tarvo.MCMC(
        neighbors,
        planted.tolist(),
        num_groups,
        seed=seed,
        variation_in=0.5,
        variation_out=0.5,
        degree_correction=0.5,
        **options,
    )
    for _ in range(warm_sweeps):
        chain.MCMC_sweep(1.0)  # untimed: fill the kept shares
    before = time.process_time()
    for _ in range(sweeps):
        chain.MCMC_sweep(1.0)
    return {"cpu": (time.process_time() - before) / sweeps, "result": chain.H_A_b}


def measure_fit(num_nodes, num_groups, seed):
    import tarvo

    rng = np.random.default_rng(seed)
    pairs, _ = planted_partition(num_nodes, num_groups, rng)
    edges = [(int(u), int(v)) for u, v in pairs]
    before = time.process_time()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result = tarvo.fit(edges)
    cpu = time.process_time() - before
    return {"cpu": cpu, "result": float(result.samples["num_groups"].mean())}


def child(case, sweeps, warm_sweeps, seed):
    _, num_nodes, num_groups = CASES[case]
    if case.startswith("sweep"):
        row = measure_sweeps(num_nodes, num_groups, sweeps, warm_sweeps, seed)
    else:
        row = measure_fit(num_nodes, num_groups, seed)
    print(json.dumps(row))


def run_child(folder, case, args):
    environment = dict(os.environ)
    if folder != "installed":
        environment["PYTHONPATH"] = folder
    command = [sys.executable, __file__, "--child", case]
    command += ["--sweeps", str(args.sweeps), "--warm-sweeps", str(args.warm_sweeps)]
    command += ["--seed", str(args.seed)]
    done = subprocess.run(command, env=environment, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.splitlines()[-1])


COLUMNS = [
    ("case", "{!s:>24}"),
    ("build", "{!s:>10}"),
    ("CPU s", "{:>9.3f}"),
    ("speed-up", "{:>8.1f}"),
    ("groups / H_A_b", "{:>14.2f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds", nargs="+", metavar="LABEL=DIR", default=["new=installed"])
    parser.add_argument("--cases", nargs="+", choices=list(CASES), default=list(CASES))
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds")
    parser.add_argument("--sweeps", type=int, default=3, help="timed sweeps per sweep case")
    parser.add_argument(
        "--warm-sweeps", type=int, default=1, help="untimed sweeps before the timed ones"
    )
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--child", choices=list(CASES), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        child(args.child, args.sweeps, args.warm_sweeps, args.seed)
        return
    builds = [text.partition("=")[::2] for text in args.builds]
    print(
        f"median CPU seconds of {args.rounds} alternating rounds; sweep cases: "
        f"{args.sweeps} timed sweeps after {args.warm_sweeps} untimed, seconds per sweep"
    )
    print_header(COLUMNS)
    for case in args.cases:
        cpu = {label: [] for label, _ in builds}
        results = {}
        for _ in range(args.rounds):
            for label, folder in builds:
                row = run_child(folder, case, args)
                cpu[label].append(row["cpu"])
                results[label] = row["result"]
        reference = statistics.median(cpu[builds[0][0]])
        for label, _ in builds:
            median = statistics.median(cpu[label])
            print_row(
                COLUMNS,
                {
                    "case": CASES[case][0],
                    "build": label,
                    "CPU s": median,
                    "speed-up": reference / median,
                    "groups / H_A_b": results[label],
                },
            )


if __name__ == "__main__":
    main()
