"""The tarvo command line: `tarvo fit EDGES` and `tarvo demo`."""

from __future__ import annotations

import argparse
import sys
from importlib import resources
from pathlib import Path

import pandas as pd

from ._atomic_files import atomic_file
from ._fit import MODELS, fit
from ._saved_result import json_text as _json_text
from ._saved_result import write_result_files

__all__ = ["main"]

_DEMO_DATA = "les_miserables.csv"


def main(argv: list[str] | None = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except KeyboardInterrupt:
        print("tarvo: interrupted", file=sys.stderr)
        return 130
    except (ValueError, TypeError, OSError, pd.errors.ParserError) as error:
        print(f"tarvo: error: {error}", file=sys.stderr)
        return 1


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tarvo",
        description="Find the group structure of a weighted network by Bayesian "
        "stochastic-block-model inference.",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    fit_command = commands.add_parser(
        "fit",
        help="fit an edge list and write partitions, summary, samples and pictures",
        description="Fit an edge list. CSV (.csv) and TSV (.tsv) files have a header row; "
        "other files are whitespace-separated 'source target [weight]' lines, "
        "with # or %% starting a comment.",
    )
    fit_command.add_argument("edges", type=Path, help="edge list file")
    fit_command.add_argument("--source-column", default="source", help="(CSV/TSV) default: source")
    fit_command.add_argument("--target-column", default="target", help="(CSV/TSV) default: target")
    fit_command.add_argument(
        "--weight-column",
        default="weight",
        help="(CSV/TSV) default: weight; without such a column every edge weighs 1",
    )
    fit_command.add_argument(
        "--out", type=Path, default=Path("tarvo-out"), help="output folder (default: tarvo-out)"
    )
    _add_fit_options(fit_command)
    fit_command.set_defaults(run=_run_fit)

    demo = commands.add_parser(
        "demo",
        help="fit the Les Miserables co-appearance network shipped with tarvo",
        description="Fit the weighted co-appearance network of the characters of Les "
        "Miserables (77 nodes, 254 edges) and write the results.",
    )
    demo.add_argument(
        "--out", type=Path, default=Path("tarvo-demo"), help="output folder (default: tarvo-demo)"
    )
    _add_fit_options(demo)
    demo.set_defaults(run=_run_demo)
    return parser


def _add_fit_options(command: argparse.ArgumentParser) -> None:
    command.add_argument(
        "--model",
        default="tarvo",
        type=_model_name,
        help=f"one of: {', '.join(MODELS)} (default: tarvo)",
    )
    command.add_argument(
        "--no-degree-correction",
        dest="degree_correction",
        action="store_false",
        help="start without degree correction",
    )
    command.add_argument("--sweeps", type=int, default=10, help="sweeps between samples (10)")
    command.add_argument("--burn-sweeps", type=int, default=100, help="burn-in sweeps (100)")
    command.add_argument("--num-chains", type=int, default=2, help="parallel chains (2)")
    command.add_argument("--samples-per-chain", type=int, default=20, help="samples per chain (20)")
    command.add_argument("--thinning", type=int, default=1, help="thinning (1)")
    command.add_argument("--seed", type=int, default=0, help="seed; chain c uses seed + c (0)")
    command.add_argument(
        "--no-progress",
        dest="show_progress",
        action="store_false",
        help="do not draw progress lines",
    )
    command.add_argument(
        "--no-plots", dest="plots", action="store_false", help="do not write the PNG pictures"
    )


def _model_name(name: str) -> str:
    if name.lower() not in {m.lower() for m in MODELS}:
        raise argparse.ArgumentTypeError(
            f"unknown model {name!r}; choose one of: {', '.join(MODELS)}"
        )
    return name


def _run_fit(args) -> int:
    edges = read_edge_list(
        args.edges, source=args.source_column, target=args.target_column, weight=args.weight_column
    )
    return _fit_and_write(edges, args, name=args.edges.name)


def _run_demo(args) -> int:
    with resources.as_file(resources.files("tarvo") / "data" / _DEMO_DATA) as path:
        edges = pd.read_csv(path)
    print(
        "Fitting the Les Miserables co-appearance network (77 characters, 254 weighted edges)",
        file=sys.stderr,
    )
    return _fit_and_write(edges, args, name="Les Miserables")


def read_edge_list(
    path: Path, *, source: str = "source", target: str = "target", weight: str = "weight"
) -> pd.DataFrame:
    """Reads an edge list file into a DataFrame with source, target and weight columns.
    Node labels stay text, so labels such as 007 keep their form."""
    if not path.is_file():
        raise FileNotFoundError(f"no such edge list file: {path}")
    suffix = path.suffix.lower()
    if suffix in (".csv", ".tsv"):
        frame = pd.read_csv(
            path, sep="," if suffix == ".csv" else "\t", dtype={source: str, target: str}
        )
        missing = [c for c in (source, target) if c not in frame.columns]
        if missing:
            raise ValueError(
                f"{path} has no column {missing[0]!r} "
                f"(columns: {', '.join(map(str, frame.columns))}); "
                "name the columns with --source-column and --target-column"
            )
        columns = {source: "source", target: "target"}
        if weight in frame.columns:
            columns[weight] = "weight"
        return frame[list(columns)].rename(columns=columns)
    frame = pd.read_csv(
        path,
        sep=r"\s+",
        header=None,
        comment="#",
        dtype=str,
        engine="python",
        skip_blank_lines=True,
    )
    frame = frame[~frame[0].str.startswith("%")]
    if frame.shape[1] not in (2, 3):
        raise ValueError(
            f"{path}: expected 2 or 3 columns (source target [weight]), found {frame.shape[1]}"
        )
    frame.columns = ["source", "target", "weight"][: frame.shape[1]]
    if "weight" in frame.columns:
        frame["weight"] = pd.to_numeric(frame["weight"], errors="raise")
    return frame


def _fit_and_write(edges: pd.DataFrame, args, name: str) -> int:
    out: Path = args.out
    try:
        result = _fit(edges, args)
    except KeyboardInterrupt as interrupt:
        partial = getattr(interrupt, "partial_result", None)
        if partial is not None and partial.summary["num_samples"] > 0:
            out.mkdir(parents=True, exist_ok=True)
            write_partial_results(partial, out)
            print(
                f"tarvo: interrupted; the {partial.summary['num_samples']} samples collected so "
                f"far are written to {out.resolve()}, marked partial in summary.json",
                file=sys.stderr,
            )
        raise
    out.mkdir(parents=True, exist_ok=True)
    written = write_results(result, out, graph=edges, plots=args.plots)

    summary = result.summary
    print(
        f"{name}: {len(result.nodes)} nodes; best description length {result.mdl_value:.2f} "
        f"nats with {len(result.mdl_groups)} groups; consensus {len(result.consensus_groups)} "
        f"groups; mean {summary['mean_num_groups']:.2f} groups "
        f"over {summary['num_samples']} samples"
    )
    print(f"Results written to {out.resolve()}:")
    for path in written:
        print(f"  {path.name}")
    return 0


def _fit(edges: pd.DataFrame, args):
    return fit(
        edges,
        model=args.model,
        degree_correction=args.degree_correction,
        sweeps=args.sweeps,
        burn_sweeps=args.burn_sweeps,
        num_chains=args.num_chains,
        samples_per_chain=args.samples_per_chain,
        thinning=args.thinning,
        seed=args.seed,
        show_progress=args.show_progress,
        store_posterior_predictive_data=True,
    )


# What only a finished run writes: a partial run removes them from its folder.
_FINISHED_RUN_FILES = ["partitions.csv", "samples.csv", "coincidence.png", "trace.png", "graph.png"]


def write_results(result, out: Path, *, graph=None, plots: bool = True) -> list[Path]:
    """Writes partitions.csv, summary.json, samples.csv, the saved result that
    tarvo.load reads (result.json and its files) and (with plots) the three
    pictures into `out`, each file atomically; returns the paths written."""
    written = write_result_files(result, out)
    mdl, consensus = result.mdl_partition, result.consensus_partition
    partitions = pd.DataFrame(
        {
            "node": result.nodes,
            "mdl_group": [mdl[node] for node in result.nodes],
            "consensus_group": [consensus[node] for node in result.nodes],
        }
    )
    written.append(atomic_file(out / "partitions.csv", lambda p: partitions.to_csv(p, index=False)))

    samples = pd.concat([result.samples, result.partitions.add_prefix("group:")], axis=1)
    written.append(atomic_file(out / "samples.csv", lambda p: samples.to_csv(p, index=False)))

    report = {
        "partial": False,
        "settings": result.settings,
        "num_nodes": len(result.nodes),
        "mdl_value": result.mdl_value,
        "mdl_num_groups": len(result.mdl_groups),
        "consensus_num_groups": len(result.consensus_groups),
        "summary": result.summary,
        "diagnostics": result.diagnostics().to_dict(orient="index"),
    }
    written.append(atomic_file(out / "summary.json", lambda p: p.write_text(_json_text(report))))

    if plots:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        for filename, draw in (
            ("coincidence.png", lambda path: result.plot_coincidence(path=path)),
            ("trace.png", lambda path: result.plot_trace(path=path)),
            ("graph.png", lambda path: result.plot_graph(graph, path=path)),
        ):
            written.append(atomic_file(out / filename, draw))
            plt.close("all")
    return written


def write_partial_results(result, out: Path) -> list[Path]:
    """Writes what an interrupted fit collected into `out`: the saved result
    (marked partial) and summary.json with "partial": true. No partitions,
    table of samples or pictures, and those of an earlier run in `out` are
    removed, so that nothing there passes for the answer of a finished run."""
    for filename in _FINISHED_RUN_FILES:
        (out / filename).unlink(missing_ok=True)
    written = write_result_files(result, out)
    report = {
        "partial": True,
        "settings": result.settings,
        "num_nodes": len(result.nodes),
        "summary": result.summary,
    }
    written.append(atomic_file(out / "summary.json", lambda p: p.write_text(_json_text(report))))
    return written
