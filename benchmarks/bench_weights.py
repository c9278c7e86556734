"""Weights read as counts or as covariates, and the model chosen by description length.

On planted-partition graphs (common.planted_partition) whose weights are
- "unit": every edge weighs 1,
- "poisson": counts of repeated draws of a pair (weights that are counts),
- "strength": uniform in {1, 2, 3} whatever the groups (weights that are not),
- "real": the strengths times 0.37 plus noise in [0, 0.05),
this runs tarvo.minimize under each reading of the weights that suits them,
with the tarvo model, then with weight_model="auto" and with model="auto" as
well (the defaults), side by side in one run; with --fit also tarvo.fit with
its defaults and with the former single-model defaults (model "tarvo",
weights as counts). Each row: wall and CPU seconds, the model and reading used (chosen,
under "auto"), the groups found, the NMI with the planted groups and the
description length.

    python benchmarks/bench_weights.py
    python benchmarks/bench_weights.py --sizes 10000:30 --fit
"""

import argparse
import time
import warnings

import numpy as np
from bench_search import nmi, planted_counts
from common import AVERAGE_DEGREE, graph_size, print_header, print_row

import tarvo

COLUMNS = [
    ("nodes", "{:>6d}"),
    ("planted", "{:>7d}"),
    ("weights", "{!s:>8}"),
    ("call", "{!s:>8}"),
    ("asked", "{!s:>17}"),
    ("model", "{!s:>18}"),
    ("reading", "{!s:>11}"),
    ("seconds", "{:>7.1f}"),
    ("cpu_s", "{:>7.1f}"),
    ("groups", "{:>6d}"),
    ("nmi", "{:>6.4f}"),
    ("nats", "{:>11.1f}"),
]

READINGS = {
    "unit": ["counts", "geometric"],
    "poisson": ["counts", "geometric"],
    "strength": ["counts", "geometric"],
    "real": ["exponential", "normal"],
}


def weighted_graph(kind, num_nodes, num_groups, rng, degree):
    edges, planted = planted_counts(num_nodes, num_groups, rng, degree)
    if kind == "unit":
        edges = [(u, v, 1.0) for u, v, _ in edges]
    elif kind in ("strength", "real"):
        strengths = rng.integers(1, 4, size=len(edges)).astype(float)
        if kind == "real":
            strengths = 0.37 * strengths + rng.uniform(0.0, 0.05, size=len(edges))
        edges = [(u, v, float(w)) for (u, v, _), w in zip(edges, strengths)]
    return edges, planted


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=graph_size, nargs="+", default=[(1000, 10)])
    parser.add_argument(
        "--weights", nargs="+", choices=list(READINGS), default=list(READINGS), metavar="KIND"
    )
    parser.add_argument("--fit", action="store_true", help="also run tarvo.fit")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--degree", type=float, default=AVERAGE_DEGREE, help="mean degree")
    args = parser.parse_args()
    warnings.simplefilter("ignore", tarvo.ConvergenceWarning)

    print_header(COLUMNS)
    for num_nodes, num_groups in args.sizes:
        for kind in args.weights:
            rng = np.random.default_rng(args.seed)
            edges, planted = weighted_graph(kind, num_nodes, num_groups, rng, args.degree)
            nodes = list(range(num_nodes))
            asked = [("tarvo", reading) for reading in READINGS[kind]]
            asked += [("tarvo", "auto"), ("auto", "auto")]
            runs = [("minimize", model, reading) for model, reading in asked]
            if args.fit:
                runs += [("fit", "tarvo", READINGS[kind][0]), ("fit", "auto", "auto")]
            for call, model, reading in runs:
                options = dict(nodes=nodes, seed=args.seed, model=model, weight_model=reading)
                start, cpu = time.perf_counter(), time.process_time()
                if call == "minimize":
                    found = tarvo.minimize(edges, **options)
                    partition, length = found.partition, found.description_length
                else:
                    found = tarvo.fit(edges, **options)
                    partition, length = found.mdl_partition, found.mdl_value
                seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
                labels = [partition[i] for i in nodes]
                print_row(
                    COLUMNS,
                    {
                        "nodes": num_nodes,
                        "planted": num_groups,
                        "weights": kind,
                        "call": call,
                        "asked": f"{model}/{reading}",
                        "model": found.model,
                        "reading": found.weight_model,
                        "seconds": seconds,
                        "cpu_s": cpu,
                        "groups": len(set(labels)),
                        "nmi": nmi(labels, planted),
                        "nats": length,
                    },
                )


if __name__ == "__main__":
    main()
