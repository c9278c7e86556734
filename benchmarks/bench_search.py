"""Does the description-length search find planted groups, and how fast?

For each planted-partition graph (unit weights, or Poisson edge counts: every
repeated draw of a pair adds one to its weight) this runs tarvo.minimize and,
with --fit, tarvo.fit with its defaults, and prints the time, the number of
groups found, the normalised mutual information with the planted groups and
the gap between the description length found and that of the planted
partition at the same parameters (negative: the partition found is shorter).

    python benchmarks/bench_search.py
    python benchmarks/bench_search.py --sizes 100000:100 --weights unit
    python benchmarks/bench_search.py --sizes 10000:30 --fit
    python benchmarks/bench_search.py --sizes 100000:100 --degree 20 --weights unit
    python benchmarks/bench_search.py --real
    python benchmarks/bench_search.py --compare main=/tmp/main-lib new=/tmp/new-lib
    python benchmarks/bench_search.py --compare main=/tmp/main-lib new=/tmp/new-lib --small

With --real it runs on small real graphs instead (karate and Les Miserables,
with and without their weights, and American college football, in
benchmarks/data) and prints the description length that
tarvo.minimize and tarvo.fit reach with their defaults next to the best one
seen over many long runs: tarvo.minimize from many seeds, and tarvo.fit from
random starts with long schedules.

With --compare LABEL=DIR ... it compares builds installed side by side (`pip
install --no-deps --target DIR .` of each revision), each search in a child
process that imports tarvo from one DIR, the builds taking turns graph by
graph: the planted rows of --sizes and --weights, then graphs whose groups
merges from single nodes miss (400 nodes in 4 disassortative groups, edge
probability 0.01 inside a group and 0.08 between; 10,000 nodes in 10 faint
groups, 45% of the edge draws inside a group), the disassortative one also
under the default model and reading. Each row gives wall and CPU seconds,
groups, NMI, and the description length found next to that of the planted
partition at the parameters found. With --small the rows are instead Les
Miserables and karate with and without weights, football, 300 planted nodes
in 6 groups with count weights and 10,000 planted nodes in 30 groups with
unit weights, each under one model (tarvo, weights as counts) and under the
defaults; the real graphs have no planted groups (NMI and the planted
description length are left empty).
"""

import argparse
import inspect
import json
import os
import subprocess
import sys
import time
import warnings
from pathlib import Path

import networkx as nx
import numpy as np
import pandas as pd
from common import (
    AVERAGE_DEGREE,
    WITHIN_FRACTION,
    graph_size,
    planted_partition,
    print_header,
    print_row,
)

import _tarvo
import tarvo

COLUMNS = [
    ("nodes", "{:>7d}"),
    ("planted", "{:>7d}"),
    ("edges", "{:>8d}"),
    ("weights", "{!s:>7}"),
    ("method", "{!s:>8}"),
    ("seconds", "{:>8.1f}"),
    ("groups", "{:>6d}"),
    ("nmi", "{:>6.4f}"),
    ("gap_nats", "{:>10.1f}"),
]


REAL_COLUMNS = [
    ("graph", "{!s:>16}"),
    ("nodes", "{:>5d}"),
    ("search_nats", "{:>11.2f}"),
    ("search_groups", "{:>13d}"),
    ("search_s", "{:>8.2f}"),
    ("fit_mdl_nats", "{:>12.2f}"),
    ("fit_s", "{:>6.1f}"),
    ("best_seen_nats", "{:>14.2f}"),
]
# The planted graphs are searched under one model, weights as counts, so that
# the gap to the planted partition compares like with like (and rows compare
# with earlier builds); bench_weights.py compares the models and readings.
ONE_MODEL = {"model": "tarvo", "weight_model": "counts"}
# The small real graphs of --compare --small, with their weights.
SMALL_REAL_GRAPHS = ["lesmis weighted", "lesmis", "football", "karate weighted", "karate"]
# The long runs behind the best description length seen on a real graph.
SEARCH_SEEDS = 50
LONG_FIT = {"init": "random", "burn_sweeps": 2000, "samples_per_chain": 200, "num_chains": 2}


def real_graphs():
    """(name, graph, weight attribute) of the small real graphs at hand offline."""
    karate = nx.karate_club_graph()
    les_miserables = pd.read_csv(Path(tarvo.__file__).parent / "data" / "les_miserables.csv")
    football = pd.read_csv(Path(__file__).parent / "data" / "football.csv")
    yield "karate weighted", karate, "weight"
    yield "karate", karate, None
    yield "lesmis weighted", les_miserables, "weight"
    yield "lesmis", les_miserables, None
    yield "football", football, None


def run_real(long_fits):
    """The --real table: defaults against the best of many long runs."""
    # Chains on these small graphs move between several modes, so fits often
    # warn that they disagree; the table is about the lowest state reached.
    warnings.simplefilter("ignore", tarvo.ConvergenceWarning)
    print_header(REAL_COLUMNS)
    for name, graph, weight in real_graphs():
        start = time.perf_counter()
        found = tarvo.minimize(graph, weight=weight)
        search_seconds = time.perf_counter() - start
        start = time.perf_counter()
        fitted = tarvo.fit(graph, weight=weight)
        fit_seconds = time.perf_counter() - start
        seen = [found.description_length, fitted.mdl_value]
        seen += [
            tarvo.minimize(graph, weight=weight, seed=seed).description_length
            for seed in range(1, SEARCH_SEEDS + 1)
        ]
        seen += [
            tarvo.fit(graph, weight=weight, seed=seed, **LONG_FIT).mdl_value
            for seed in range(long_fits)
        ]
        print_row(
            REAL_COLUMNS,
            {
                "graph": name,
                "nodes": len(found.partition),
                "search_nats": found.description_length,
                "search_groups": found.num_groups,
                "search_s": search_seconds,
                "fit_mdl_nats": fitted.mdl_value,
                "fit_s": fit_seconds,
                "best_seen_nats": min(seen),
            },
        )


def planted_counts(num_nodes, num_groups, rng, average_degree=AVERAGE_DEGREE):
    """(edges (u, v, count), planted labels): the draws of common's planted
    partition graph, with a repeated pair counted instead of merged."""
    planted = np.arange(num_nodes) % num_groups
    rng.shuffle(planted)
    members = [np.flatnonzero(planted == r) for r in range(num_groups)]
    draws = int(round(num_nodes * average_degree / 2))
    sources = rng.integers(0, num_nodes, size=draws)
    targets = rng.integers(0, num_nodes, size=draws)
    inside = rng.random(draws) < WITHIN_FRACTION
    for r, group in enumerate(members):
        chosen = inside & (planted[sources] == r)
        targets[chosen] = rng.choice(group, size=int(chosen.sum()))
    keep = sources != targets
    pairs = np.stack([np.minimum(sources, targets)[keep], np.maximum(sources, targets)[keep]], 1)
    unique, counts = np.unique(pairs, axis=0, return_counts=True)
    return [(int(u), int(v), float(c)) for (u, v), c in zip(unique, counts)], planted


def nmi(a, b):
    """Normalised mutual information (arithmetic mean of the entropies)."""
    _, a = np.unique(a, return_inverse=True)
    _, b = np.unique(b, return_inverse=True)
    joint = np.zeros((a.max() + 1, b.max() + 1))
    np.add.at(joint, (a, b), 1.0)
    joint /= joint.sum()
    pa, pb = joint.sum(1), joint.sum(0)
    nonzero = joint > 0
    mutual = (joint[nonzero] * np.log(joint[nonzero] / np.outer(pa, pb)[nonzero])).sum()
    entropy = -(pa * np.log(pa)).sum() - (pb * np.log(pb)).sum()
    return 1.0 if entropy == 0 else 2.0 * mutual / entropy


def description_length_at(edges, num_nodes, labels, parameters, weight_model="counts"):
    """H_A_b of a chain built at `labels` with the given parameters."""
    neighbors = [{} for _ in range(num_nodes)]
    for u, v, w in edges:
        neighbors[u][v] = neighbors[u].get(v, 0.0) + w
        neighbors[v][u] = neighbors[v].get(u, 0.0) + w
    _, contiguous = np.unique(labels, return_inverse=True)
    chain = _tarvo.MCMC(
        neighbors,
        contiguous.tolist(),
        int(contiguous.max()) + 1,
        variation_in=parameters["variation_in"],
        variation_out=parameters["variation_out"],
        degree_correction=parameters["degree_correction"],
        density_in=parameters["density_in"],
        density_out=parameters["density_out"],
        # Builds from before the weight models read counts alone.
        **({} if weight_model == "counts" else {"weight_model": weight_model}),
    )
    return chain.H_A_b


COMPARE_COLUMNS = [
    ("graph", "{!s:>20}"),
    ("call", "{!s:>8}"),
    ("build", "{!s:>8}"),
    ("seconds", "{:>8.2f}"),
    ("cpu_s", "{:>7.3f}"),
    ("groups", "{:>6d}"),
    ("nmi", "{:>6.4f}"),
    ("found_nats", "{:>11.2f}"),
    ("planted_nats", "{:>12.1f}"),
]
# Faint groups: 45% of the edge draws inside a group (10% would fall there by
# chance among 10 groups), close to where spectral methods stop seeing them.
FAINT_WITHIN_FRACTION = 0.45


def compared_graph(name, seed, degree):
    """(edges, planted labels) of a graph named as in the --compare rows."""
    rng = np.random.default_rng(seed)
    if name == "disassortative":
        planted = np.arange(400) % 4
        rng.shuffle(planted)
        u, v = np.triu_indices(400, 1)
        keep = rng.random(u.size) < np.where(planted[u] == planted[v], 0.01, 0.08)
        return [(int(a), int(b), 1.0) for a, b in zip(u[keep], v[keep])], planted
    if name == "faint":
        pairs, planted = planted_partition(
            10000, 10, rng, degree, within_fraction=FAINT_WITHIN_FRACTION
        )
        return [(u, v, 1.0) for u, v in pairs], planted
    kind, num_nodes, num_groups = name.split(":")
    edges, planted = planted_counts(int(num_nodes), int(num_groups), rng, degree)
    if kind == "unit":
        edges = [(u, v, 1.0) for u, v, _ in edges]
    return edges, planted


def measure_in_child(name, call, seed, degree):
    """One search in this process, printed as JSON."""
    options = ONE_MODEL if call == "one" else {}
    # Builds from before the weight models take the model alone.
    accepted = inspect.signature(tarvo.minimize).parameters
    options = {key: value for key, value in options.items() if key in accepted}
    real = {graph_name: (graph, weight) for graph_name, graph, weight in real_graphs()}
    if name in real:  # no planted groups to compare with
        graph, weight = real[name]
        wall, cpu = time.perf_counter(), time.process_time()
        found = tarvo.minimize(graph, weight=weight, seed=seed, **options)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        row = {"seconds": wall, "cpu_s": cpu, "groups": found.num_groups, "nmi": float("nan")}
        row |= {"found_nats": found.description_length, "planted_nats": float("nan")}
        print(json.dumps(row))
        return
    edges, planted = compared_graph(name, seed, degree)
    nodes = list(range(len(planted)))
    wall, cpu = time.perf_counter(), time.process_time()
    found = tarvo.minimize(edges, nodes=nodes, seed=seed, **options)
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    labels = [found.partition[i] for i in nodes]
    at_planted = description_length_at(
        edges, len(nodes), planted, found.parameters, getattr(found, "weight_model", "counts")
    )
    row = {"seconds": wall, "cpu_s": cpu, "groups": found.num_groups}
    row |= {"nmi": nmi(labels, planted), "found_nats": found.description_length}
    print(json.dumps(row | {"planted_nats": at_planted}))


def compare(args):
    """The --compare table: the same searches under each build, side by side."""
    builds = [text.partition("=")[::2] for text in args.compare]
    kinds = ["unit", "poisson"] if args.weights == "both" else [args.weights]
    if args.small:
        names = [*SMALL_REAL_GRAPHS, "poisson:300:6", "unit:10000:30"]
        rows = [(name, call) for name in names for call in ("one", "defaults")]
    else:
        rows = [(f"{kind}:{n}:{g}", "one") for n, g in args.sizes for kind in kinds]
        rows += [("disassortative", "one"), ("disassortative", "defaults"), ("faint", "one")]
    print_header(COMPARE_COLUMNS)
    for name, call in rows:
        for label, directory in builds:
            command = [sys.executable, __file__, "--child", name, call]
            command += ["--seed", str(args.seed), "--degree", str(args.degree)]
            env = dict(os.environ, PYTHONPATH=directory)
            output = subprocess.run(command, env=env, check=True, capture_output=True, text=True)
            row = json.loads(output.stdout.splitlines()[-1])
            print_row(COMPARE_COLUMNS, row | {"graph": name, "call": call, "build": label})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--sizes", type=graph_size, nargs="+", default=[(1000, 10), (10000, 30), (10000, 100)]
    )
    parser.add_argument("--weights", choices=["unit", "poisson", "both"], default="both")
    parser.add_argument("--fit", action="store_true", help="also run tarvo.fit with its defaults")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--degree", type=float, default=AVERAGE_DEGREE, help="mean degree")
    parser.add_argument("--real", action="store_true", help="small real graphs instead")
    parser.add_argument(
        "--long-fits", type=int, default=10, help="with --real: random-start fits behind the best"
    )
    parser.add_argument(
        "--compare", nargs="+", metavar="LABEL=DIR", help="compare builds installed in DIRs"
    )
    parser.add_argument(
        "--small",
        action="store_true",
        help="with --compare: the small real graphs and 10,000 planted nodes instead",
    )
    parser.add_argument("--child", nargs=2, metavar=("GRAPH", "CALL"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        measure_in_child(*args.child, args.seed, args.degree)
        return
    if args.compare:
        compare(args)
        return
    if args.real:
        run_real(args.long_fits)
        return

    print_header(COLUMNS)
    kinds = ["unit", "poisson"] if args.weights == "both" else [args.weights]
    for num_nodes, num_groups in args.sizes:
        for kind in kinds:
            rng = np.random.default_rng(args.seed)
            edges, planted = planted_counts(num_nodes, num_groups, rng, args.degree)
            if kind == "unit":
                edges = [(u, v, 1.0) for u, v, _ in edges]
            nodes = list(range(num_nodes))
            methods = ["minimize", "fit"] if args.fit else ["minimize"]
            for method in methods:
                start = time.perf_counter()
                if method == "minimize":
                    found = tarvo.minimize(edges, nodes=nodes, seed=args.seed, **ONE_MODEL)
                    seconds = time.perf_counter() - start
                    partition = found.partition
                    length, parameters = found.description_length, found.parameters
                else:
                    fitted = tarvo.fit(edges, nodes=nodes, seed=args.seed, **ONE_MODEL)
                    seconds = time.perf_counter() - start
                    partition = fitted.mdl_partition  # a new dict on every read
                    length, parameters = fitted.mdl_value, fitted.mdl_parameters
                labels = [partition[i] for i in nodes]
                at_planted = description_length_at(edges, num_nodes, planted, parameters)
                print_row(
                    COLUMNS,
                    {
                        "nodes": num_nodes,
                        "planted": num_groups,
                        "edges": len(edges),
                        "weights": kind,
                        "method": method,
                        "seconds": seconds,
                        "groups": len(set(labels)),
                        "nmi": nmi(labels, planted),
                        "gap_nats": length - at_planted,
                    },
                )


if __name__ == "__main__":
    main()
