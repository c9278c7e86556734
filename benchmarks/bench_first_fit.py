"""The first fit a user makes, build against build: default `tarvo.fit` on real graphs.

Each fit runs in a child process that imports `tarvo` and `_tarvo` from one
build (`LABEL=DIR`: a folder from `pip install --no-deps --target DIR
<checkout>`; `installed`: the installed build), the builds taking turns graph
by graph and seed by seed, so that a noisy machine slows them alike. The
graphs: Zachary's karate club with its weights and without, Les Misérables
(the demo's weighted CSV), American college football (benchmarks/data) and
400 nodes in 4 disassortative groups (edge probability 0.01 inside a group,
0.08 between; seed 1). Each row: CPU and wall seconds of the whole call, the
model and reading chosen, R-hat and bulk ESS of the description length and of
the number of groups, whether a ConvergenceWarning fired, the rounds of
sampling (where the build samples until converged), and the point estimate's
groups and groups of one node.

Run by hand (not a test):
    python benchmarks/bench_first_fit.py --builds old=/tmp/lib-old new=installed
        [--graphs karate karate_unweighted les_miserables football disassortative]
        [--seeds 1 2]
"""

import argparse
import json
import time
import warnings
from pathlib import Path

import numpy as np
from common import print_header, print_row, run_in_build

GRAPHS = ["karate", "karate_unweighted", "les_miserables", "football", "disassortative"]
DATA = Path(__file__).parent / "data"


def graph_named(name):
    """(graph, keywords for tarvo.fit)."""
    from importlib import resources

    import networkx as nx
    import pandas as pd

    if name == "karate":
        return nx.karate_club_graph(), {}
    if name == "karate_unweighted":
        return nx.karate_club_graph(), {"weight": None}
    if name == "les_miserables":
        return pd.read_csv(resources.files("tarvo") / "data" / "les_miserables.csv"), {}
    if name == "football":
        return pd.read_csv(DATA / "football.csv"), {}
    rng = np.random.default_rng(1)
    planted = np.arange(400) % 4
    rng.shuffle(planted)
    u, v = np.triu_indices(400, 1)
    keep = rng.random(u.size) < np.where(planted[u] == planted[v], 0.01, 0.08)
    return [(int(a), int(b)) for a, b in zip(u[keep], v[keep])], {}


def child(name, seed):
    import tarvo

    graph, keywords = graph_named(name)
    cpu, wall = time.process_time(), time.perf_counter()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = tarvo.fit(graph, seed=seed, **keywords)
    cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
    table = result.diagnostics()
    estimate = result.point_estimate()
    print(
        json.dumps(
            {
                "cpu": cpu,
                "wall": wall,
                "chosen": f"{result.model}/{result.weight_model}",
                "dl_rhat": float(table.loc["description_length", "rhat"]),
                "dl_ess": float(table.loc["description_length", "ess_bulk"]),
                "b_rhat": float(table.loc["num_groups", "rhat"]),
                "b_ess": float(table.loc["num_groups", "ess_bulk"]),
                "warned": any(issubclass(w.category, tarvo.ConvergenceWarning) for w in caught),
                "rounds": result.settings.get("sampling", {}).get("rounds", 1),
                "groups": estimate.num_groups,
                "alone": sum(len(group) == 1 for group in estimate.groups),
            }
        )
    )


COLUMNS = [
    ("graph", "{!s:>17}"),
    ("seed", "{:>4d}"),
    ("build", "{!s:>8}"),
    ("cpu", "{:>6.1f}"),
    ("wall", "{:>6.1f}"),
    ("chosen", "{!s:>29}"),
    ("dl_rhat", "{:>7.3f}"),
    ("dl_ess", "{:>6.0f}"),
    ("b_rhat", "{:>6.3f}"),
    ("b_ess", "{:>6.0f}"),
    ("warned", "{!s:>6}"),
    ("rounds", "{:>6d}"),
    ("groups", "{:>6d}"),
    ("alone", "{:>5d}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds", nargs="+", metavar="LABEL=DIR", default=["new=installed"])
    parser.add_argument("--graphs", nargs="+", choices=GRAPHS, default=GRAPHS)
    parser.add_argument("--seeds", nargs="+", type=int, default=[1, 2])
    parser.add_argument("--child", choices=GRAPHS, help=argparse.SUPPRESS)
    parser.add_argument("--seed", type=int, default=1, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        child(args.child, args.seed)
        return
    builds = [text.partition("=")[::2] for text in args.builds]
    print("default tarvo.fit, seconds of the whole call; ESS: bulk, over both chains")
    print_header(COLUMNS)
    for name in args.graphs:
        for seed in args.seeds:
            for label, folder in builds:
                package = None if folder == "installed" else folder
                row = run_in_build(__file__, ["--child", name, "--seed", seed], package)
                print_row(COLUMNS, {"graph": name, "seed": seed, "build": label, **row})


if __name__ == "__main__":
    main()
