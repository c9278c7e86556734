"""Shared by the benchmarks: the planted-partition test graph, the table
printing, and running a measurement under another build of tarvo."""

import json
import os
import subprocess
import sys

import numpy as np

AVERAGE_DEGREE = 10.0
WITHIN_FRACTION = 0.9  # share of edge draws that stay inside a planted group


def planted_partition(
    num_nodes, num_groups, rng, average_degree=AVERAGE_DEGREE, within_fraction=WITHIN_FRACTION
):
    """(pairs, planted labels) of a unit-weight simple graph: equal planted
    groups, average degree about `average_degree`, a share `within_fraction`
    of the edge draws inside a group; pairs are (u, v) with u < v, each at
    most once."""
    planted = np.arange(num_nodes) % num_groups
    rng.shuffle(planted)
    members = [np.flatnonzero(planted == r) for r in range(num_groups)]

    draws = int(round(num_nodes * average_degree / 2))
    sources = rng.integers(0, num_nodes, size=draws)
    targets = rng.integers(0, num_nodes, size=draws)  # between-group draws keep these
    inside = rng.random(draws) < within_fraction
    for r, group in enumerate(members):
        chosen = inside & (planted[sources] == r)
        targets[chosen] = rng.choice(group, size=int(chosen.sum()))

    # Unit weights: drop self-loops and merge repeated pairs into one edge.
    keep = sources != targets
    low = np.minimum(sources[keep], targets[keep])
    high = np.maximum(sources[keep], targets[keep])
    pairs = np.unique(np.stack([low, high], axis=1), axis=0)
    return [tuple(pair) for pair in pairs.tolist()], planted


def neighbour_maps(num_nodes, num_groups, rng, average_degree=AVERAGE_DEGREE):
    """(neighbour maps, planted labels, number of edges) of a planted-partition graph."""
    pairs, planted = planted_partition(num_nodes, num_groups, rng, average_degree)
    neighbors = [{} for _ in range(num_nodes)]
    for i, j in pairs:
        neighbors[i][j] = 1.0
        neighbors[j][i] = 1.0
    return neighbors, planted, len(pairs)


def graph_size(text):
    """argparse type for NODES:GROUPS."""
    nodes, _, groups = text.partition(":")
    return int(nodes), int(groups)


def print_header(columns):
    """Column names right-aligned to the width of their formats."""
    print("  ".join(f"{name:>{len(fmt.format(0))}}" for name, fmt in columns))


def print_row(columns, row):
    print("  ".join(fmt.format(row[name]) for name, fmt in columns), flush=True)


def run_in_build(script, arguments, package_folder=None):
    """Runs `script` with `arguments` in a child process that imports tarvo and
    _tarvo from `package_folder` (another build's site-packages, or a copy of
    them; None: the installed build) and returns the JSON object its last
    line of output holds."""
    environment = dict(os.environ)
    if package_folder is not None:
        environment["PYTHONPATH"] = os.pathsep.join(
            [str(package_folder), environment.get("PYTHONPATH", "")]
        )
    done = subprocess.run(
        [sys.executable, str(script), *map(str, arguments)],
        env=environment,
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(done.stdout.splitlines()[-1])


def status_kb(field):
    """A field of /proc/self/status in kB (VmRSS, VmHWM, ...): Linux only."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def fit_from_planted(pairs, planted, samples, seed, **options):
    """A quick fit whose two chains start from the planted partition (one sweep
    between samples, no burn-in, `samples` samples over both), for benchmarks
    of what comes after sampling; `options` go to tarvo.fit."""
    import tarvo

    return tarvo.fit(
        pairs,
        nodes=range(len(planted)),
        initial_partition=planted.tolist(),
        sweeps=1,
        burn_sweeps=0,
        num_chains=2,
        samples_per_chain=samples // 2,
        seed=seed,
        **options,
    )
