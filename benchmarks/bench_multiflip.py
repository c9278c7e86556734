"""Mixing per CPU second: tarvo's chains against graph-tool's multiflip sampler.

On each graph (those of bench_first_fit.py), side by side in one run and seed
by seed: tarvo.fit with a fixed schedule (`--samples` per chain, its
defaults otherwise), and graph-tool's `minimize_blockmodel_dl` followed, for
each of two chains, by `--burn-sweeps` sweeps of `multiflip_mcmc_sweep` and
`--samples` samples of `--sweeps` sweeps each, at beta 1 (a degree-corrected
block model; whole weights become that many parallel edges, as tarvo's
counts reading sees them). Each row: CPU seconds of the whole run (search
included) and of the sampling alone (tarvo: the seconds its move kinds took),
the bulk ESS over both chains of the description length and of the number of
groups, and the ESS per CPU second of the whole run (the seconds of
tarvo's moves are read from clocks that run while a thread waits for a
core, so they are not used as CPU time). The two samplers describe
the graph by different models, so this compares how fast each decorrelates
its own chains, not their description lengths.

graph-tool is not a dependency of tarvo: install Debian's python3-graph-tool
for this benchmark; its part runs in `--graph-tool-python` (default
/usr/bin/python3) in a child process with one thread.

Run by hand (not a test):
    python benchmarks/bench_multiflip.py [--graphs les_miserables football]
        [--seeds 1 2] [--samples 1000]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from bench_first_fit import GRAPHS, graph_named
from common import print_header, print_row, run_in_build

GRAPH_TOOL_CHILD = r"""
import json, sys, time
import numpy as np
import graph_tool.all as gt

job = json.load(open(sys.argv[1]))
gt.seed_rng(job["seed"])
np.random.seed(job["seed"])
cpu = time.process_time()
g = gt.Graph(directed=False)
g.add_vertex(job["num_nodes"])
g.add_edge_list(job["edges"])
state = gt.minimize_blockmodel_dl(g)
traces = []
sampling = 0.0
for chain in range(2):
    chain_state = state.copy()
    started = time.process_time()
    chain_state.multiflip_mcmc_sweep(beta=1.0, niter=job["burn_sweeps"])
    entropy, groups = [], []
    for _ in range(job["samples"]):
        chain_state.multiflip_mcmc_sweep(beta=1.0, niter=job["sweeps"])
        entropy.append(chain_state.entropy())
        groups.append(int(chain_state.get_nonempty_B()))
    sampling += time.process_time() - started
    traces.append({"dl": entropy, "b": groups})
print(json.dumps({"cpu": time.process_time() - cpu, "sampling": sampling, "traces": traces}))
"""


def edge_list(name):
    """(number of nodes, unit edges): each whole weight as that many edges."""
    import networkx as nx
    import pandas as pd

    graph, keywords = graph_named(name)
    weighted = keywords.get("weight", "weight") is not None
    if isinstance(graph, nx.Graph):
        nodes = {node: k for k, node in enumerate(graph.nodes)}
        triples = [
            (nodes[u], nodes[v], data.get("weight", 1) if weighted else 1)
            for u, v, data in graph.edges(data=True)
        ]
    elif isinstance(graph, pd.DataFrame):
        labels = pd.unique(pd.concat([graph["source"], graph["target"]]))
        nodes = {label: k for k, label in enumerate(labels)}
        weights = graph["weight"] if "weight" in graph else [1] * len(graph)
        triples = [
            (nodes[u], nodes[v], w)
            for u, v, w in zip(graph["source"], graph["target"], weights, strict=True)
        ]
    else:
        nodes = {node: node for pair in graph for node in pair}
        triples = [(u, v, 1) for u, v in graph]
    edges = [(u, v) for u, v, w in triples for _ in range(int(round(w)))]
    return len(nodes), edges


def ess_row(traces, cpu, sampling):
    import tarvo

    dl = np.array([trace["dl"] for trace in traces], dtype=float)
    b = np.array([trace["b"] for trace in traces], dtype=float)
    dl_ess, b_ess = float(tarvo.ess_bulk(dl)), float(tarvo.ess_bulk(b))
    return {
        "cpu": cpu,
        "sampling": sampling,
        "dl_ess": dl_ess,
        "b_ess": b_ess,
        "dl_per_s": dl_ess / cpu,
        "b_per_s": b_ess / cpu,
        "mean_b": float(b.mean()),
    }


def tarvo_child(name, seed, samples):
    import tarvo

    graph, keywords = graph_named(name)
    cpu = time.process_time()
    result = tarvo.fit(graph, seed=seed, samples_per_chain=samples, **keywords)
    cpu = time.process_time() - cpu
    table = result.samples
    traces = [
        {
            "dl": table.loc[table["chain_id"] == chain, "description_length"].tolist(),
            "b": table.loc[table["chain_id"] == chain, "num_groups"].tolist(),
        }
        for chain in sorted(table["chain_id"].unique())
    ]
    sampling = float(result.move_statistics["seconds"].sum())
    print(json.dumps({"cpu": cpu, "sampling": sampling, "traces": traces}))


def graph_tool_run(name, seed, args):
    num_nodes, edges = edge_list(name)
    job = {
        "seed": seed,
        "num_nodes": num_nodes,
        "edges": edges,
        "burn_sweeps": args.burn_sweeps,
        "sweeps": args.sweeps,
        "samples": args.samples,
    }
    with tempfile.TemporaryDirectory() as folder:
        job_path = Path(folder) / "job.json"
        job_path.write_text(json.dumps(job))
        script = Path(folder) / "child.py"
        script.write_text(GRAPH_TOOL_CHILD)
        environment = {**os.environ, "OMP_NUM_THREADS": "1", "PYTHONPATH": ""}
        done = subprocess.run(
            [args.graph_tool_python, str(script), str(job_path)],
            env=environment,
            capture_output=True,
            text=True,
            check=True,
        )
    return json.loads(done.stdout.splitlines()[-1])


COLUMNS = [
    ("graph", "{!s:>17}"),
    ("seed", "{:>4d}"),
    ("sampler", "{!s:>10}"),
    ("cpu", "{:>6.1f}"),
    ("sampling", "{:>8.1f}"),
    ("mean_b", "{:>6.1f}"),
    ("dl_ess", "{:>6.0f}"),
    ("b_ess", "{:>6.0f}"),
    ("dl_per_s", "{:>8.1f}"),
    ("b_per_s", "{:>7.1f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", nargs="+", choices=GRAPHS, default=GRAPHS)
    parser.add_argument("--seeds", nargs="+", type=int, default=[1, 2])
    parser.add_argument("--samples", type=int, default=1000, help="samples per chain")
    parser.add_argument("--sweeps", type=int, default=10, help="graph-tool sweeps per sample")
    parser.add_argument("--burn-sweeps", type=int, default=200, help="graph-tool burn-in")
    parser.add_argument("--graph-tool-python", default="/usr/bin/python3")
    parser.add_argument("--child", choices=GRAPHS, help=argparse.SUPPRESS)
    parser.add_argument("--seed", type=int, default=1, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        tarvo_child(args.child, args.seed, args.samples)
        return
    print(f"{args.samples} samples per chain, 2 chains; ESS: bulk, over both chains")
    print_header(COLUMNS)
    for name in args.graphs:
        for seed in args.seeds:
            ours = run_in_build(
                __file__, ["--child", name, "--seed", seed, "--samples", args.samples]
            )
            theirs = graph_tool_run(name, seed, args)
            for sampler, run in [("tarvo", ours), ("graph-tool", theirs)]:
                row = ess_row(run["traces"], run["cpu"], run["sampling"])
                print_row(COLUMNS, {"graph": name, "seed": seed, "sampler": sampler, **row})


if __name__ == "__main__":
    sys.exit(main())
