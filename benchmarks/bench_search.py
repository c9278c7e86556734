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
"""

import argparse
import time

import numpy as np
from common import AVERAGE_DEGREE, WITHIN_FRACTION, graph_size, print_header, print_row

import _tarvo
import tarvo

PARAMETERS = ("density_in", "density_out", "variation_in", "variation_out", "degree_correction")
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


def planted_counts(num_nodes, num_groups, rng):
    """(edges (u, v, count), planted labels): the draws of common's planted
    partition graph, with a repeated pair counted instead of merged."""
    planted = np.arange(num_nodes) % num_groups
    rng.shuffle(planted)
    members = [np.flatnonzero(planted == r) for r in range(num_groups)]
    draws = int(round(num_nodes * AVERAGE_DEGREE / 2))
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


def description_length_at(edges, num_nodes, labels, parameters):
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
    )
    return chain.H_A_b


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--sizes", type=graph_size, nargs="+", default=[(1000, 10), (10000, 30), (10000, 100)]
    )
    parser.add_argument("--weights", choices=["unit", "poisson", "both"], default="both")
    parser.add_argument("--fit", action="store_true", help="also run tarvo.fit with its defaults")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    print_header(COLUMNS)
    kinds = ["unit", "poisson"] if args.weights == "both" else [args.weights]
    for num_nodes, num_groups in args.sizes:
        for kind in kinds:
            rng = np.random.default_rng(args.seed)
            edges, planted = planted_counts(num_nodes, num_groups, rng)
            if kind == "unit":
                edges = [(u, v, 1.0) for u, v, _ in edges]
            nodes = list(range(num_nodes))
            methods = ["minimize", "fit"] if args.fit else ["minimize"]
            for method in methods:
                start = time.perf_counter()
                if method == "minimize":
                    found = tarvo.minimize(edges, nodes=nodes, seed=args.seed)
                    labels = [found.partition[i] for i in nodes]
                    length, parameters = found.description_length, found.parameters
                else:
                    fitted = tarvo.fit(edges, nodes=nodes, seed=args.seed)
                    labels = [fitted.mdl_partition[i] for i in nodes]
                    best = fitted.samples.loc[fitted.samples.description_length.idxmin()]
                    length = fitted.mdl_value
                    parameters = {name: float(best[name]) for name in PARAMETERS}
                seconds = time.perf_counter() - start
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
