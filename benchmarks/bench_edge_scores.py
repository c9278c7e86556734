"""Link-prediction scores: FitResult.edge_scores for every pair against one
log_posterior_predictive call per pair, then on a fit with many groups,
optionally side by side with another build. Prints two tables.

Run by hand (not a test):
    python benchmarks/bench_edge_scores.py [--sizes 115:12 500:10]
        [--many 1000:400] [--previous FOLDER]
where FOLDER holds another build's `tarvo` package and `_tarvo` module (its
site-packages, or a copy of them), which a child process imports instead.
"""

import argparse
import itertools
import json
import tempfile
import time
import warnings
from pathlib import Path

import numpy as np
from common import (
    fit_from_planted,
    graph_size,
    planted_partition,
    print_header,
    print_row,
    run_in_build,
)

import tarvo

COLUMNS = [
    ("nodes", "{:>6d}"),
    ("groups", "{:>6d}"),
    ("samples", "{:>7d}"),
    ("pairs", "{:>8d}"),
    ("all_pairs_s", "{:>11.3f}"),
    ("per_pair_ms", "{:>11.3f}"),
    ("one_by_one_s", "{:>12.1f}"),
    ("max_abs_diff", "{:>12.2e}"),
]


MANY_COLUMNS = [
    ("nodes", "{:>6d}"),
    ("groups", "{:>6d}"),
    ("samples", "{:>7d}"),
    ("pairs", "{:>6d}"),
    ("build", "{:>8}"),
    ("seconds", "{:>8.2f}"),
]


def measure(folder, pairs_path):
    """In the child: seconds of edge_scores over the saved pairs, on the saved fit."""
    import tarvo

    result = tarvo.load(folder)
    pairs = [tuple(pair) for pair in json.loads(Path(pairs_path).read_text())]
    start = time.perf_counter()
    scores = result.edge_scores(pairs)
    return {"seconds": time.perf_counter() - start, "first_score": float(scores[0])}


def many_groups(args):
    """A fit held at many groups (chains started from the planted partition,
    the number of groups fixed), scored by each build in a child process."""

    nodes, groups = args.many
    rng = np.random.default_rng(args.seed)
    edges, planted = planted_partition(nodes, groups, rng)
    result = fit_from_planted(
        edges,
        planted,
        args.many_samples,
        args.seed,
        model="tarvo",
        weight_model="counts",
        num_groups_fixed=True,
        store_posterior_predictive_data=True,
    )
    pairs = [tuple(map(int, rng.choice(nodes, 2, replace=False))) for _ in range(args.pairs)]
    builds = {"this": None} if args.previous is None else {"previous": args.previous, "this": None}
    print_header(MANY_COLUMNS)
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch) / "fit"
        result.save(folder)
        pairs_path = Path(scratch) / "pairs.json"
        pairs_path.write_text(json.dumps(pairs))
        for build, package in builds.items():
            measured = run_in_build(__file__, ["--measure", folder, pairs_path], package)
            print_row(
                MANY_COLUMNS,
                {
                    "nodes": nodes,
                    "groups": groups,
                    "samples": len(result.samples),
                    "pairs": len(pairs),
                    "build": build,
                    "seconds": measured["seconds"],
                },
            )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=graph_size, nargs="*", default=[(115, 12), (500, 10)])
    parser.add_argument("--samples", type=int, default=20, help="samples per chain (2 chains)")
    parser.add_argument("--timed-pairs", type=int, default=50, help="pairs scored one by one")
    parser.add_argument("--many", type=graph_size, default=(1000, 400), help="NODES:GROUPS")
    parser.add_argument("--many-samples", type=int, default=600, help="over two chains")
    parser.add_argument("--pairs", type=int, default=1822, help="pairs scored on that fit")
    parser.add_argument("--previous", type=Path, help="folder of another build's packages")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--measure", type=Path, nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure is not None:
        print(json.dumps(measure(*args.measure)))
        return
    if args.sizes:
        all_pairs(args)
    many_groups(args)


def all_pairs(args):
    print_header(COLUMNS)
    for nodes, groups in args.sizes:
        edges, _ = planted_partition(nodes, groups, np.random.default_rng(args.seed))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
            result = tarvo.fit(
                edges,
                nodes=range(nodes),
                samples_per_chain=args.samples,
                seed=args.seed,
                store_posterior_predictive_data=True,
            )
        pairs = list(itertools.combinations(range(nodes), 2))
        start = time.perf_counter()
        scores = result.edge_scores(pairs)
        all_pairs = time.perf_counter() - start
        timed = pairs[:: max(1, len(pairs) // args.timed_pairs)][: args.timed_pairs]
        start = time.perf_counter()
        single = [result.log_posterior_predictive([(u, v, 1)]) for u, v in timed]
        per_pair = (time.perf_counter() - start) / len(timed)
        index = {pair: i for i, pair in enumerate(pairs)}
        difference = max(abs(scores[index[p]] - s) for p, s in zip(timed, single))
        print_row(
            COLUMNS,
            {
                "nodes": nodes,
                "groups": groups,
                "samples": 2 * args.samples,
                "pairs": len(pairs),
                "all_pairs_s": all_pairs,
                "per_pair_ms": 1000 * per_pair,
                "one_by_one_s": per_pair * len(pairs),
                "max_abs_diff": difference,
            },
        )


if __name__ == "__main__":
    main()
