"""Link-prediction scores: FitResult.edge_scores for every pair against one
log_posterior_predictive call per pair. Prints a table."""

import argparse
import itertools
import time
import warnings

import numpy as np
from common import graph_size, planted_partition, print_header, print_row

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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sizes", type=graph_size, nargs="+", default=[(115, 12), (500, 10)])
    parser.add_argument("--samples", type=int, default=20, help="samples per chain (2 chains)")
    parser.add_argument("--timed-pairs", type=int, default=50, help="pairs scored one by one")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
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
