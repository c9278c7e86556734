"""The tarvo command line: `tarvo fit EDGES` and `tarvo demo`."""

from __future__ import annotations

import argparse
import inspect
import math
import re
import shutil
import sys
import warnings
from collections.abc import Sequence
from importlib import resources
from pathlib import Path

import pandas as pd

from . import __version__
from ._explain import explanation
from ._fit import fit
from ._models import MODELS, model_name
from ._output_folder import (
    INCOMPLETE_SUFFIX,
    IncompleteOutput,
    check_output_folder,
    write_file,
    write_folder,
)
from ._rejections import rejection
from ._saved_result import json_text, write_result_files
from ._stopping import stop_once
from ._weight_models import WEIGHT_MODELS, weight_model_name
from .convergence import convergence_summary

__all__ = ["main"]

_DEMO_DATA = "les_miserables.csv"

#: Above this many nodes the pictures that grow with N x N are drawn only when
#: asked for: the coincidence matrix, and the graph (its spring layout).
LARGE_GRAPH = 2000
_LARGE_PICTURES = ("coincidence.png", "graph.png")

# The schedule options, whose defaults are those of tarvo.fit, with what a
# default of None means.
_SCHEDULE_OPTIONS = {
    "sweeps": ("sweeps between samples", "from the size of the graph"),
    "burn_sweeps": ("burn-in sweeps", None),
    "num_chains": ("parallel chains", None),
    "samples_per_chain": ("samples per chain", "until converged, within --max-time"),
    "thinning": ("thinning", None),
}
_FIT_DEFAULTS = inspect.signature(fit).parameters


def main(argv: list[str] | None = None) -> int:
    """Run the command line: ``tarvo fit EDGES``, ``tarvo demo``, ``tarvo --version``.

    Parameters
    ----------
    argv : list of str, optional
        The arguments after the program name; by default those of the process,
        which then ends with this call: once a signal has stopped it, later
        signals are ignored until it has ended.

    Returns
    -------
    int
        The exit status: 0 on success, 1 for bad input, 130 after Ctrl-C, 143
        after SIGTERM. Either signal, however often it arrives, stops the fit
        once and the samples collected so far are written.
    """
    parser = _parser()
    args = parser.parse_args(argv)
    with stop_once(terminate=True, linger=argv is None) as stopping:
        try:
            return args.run(args)
        except KeyboardInterrupt:
            print("tarvo: interrupted", file=sys.stderr)
            return stopping.exit_status
        except IncompleteOutput as error:
            interrupted = isinstance(error.cause, KeyboardInterrupt)
            print(f"tarvo: {'interrupted' if interrupted else 'error'}: {error}", file=sys.stderr)
            return stopping.exit_status if interrupted else 1
        except MemoryError:
            print("tarvo: error: out of memory", file=sys.stderr)
            return 1
        except (ValueError, TypeError, OSError, RuntimeError, pd.errors.ParserError) as error:
            print(f"tarvo: error: {as_flags(str(error))}", file=sys.stderr)
            return 1


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tarvo",
        description="Find the group structure of a weighted network by Bayesian "
        "stochastic-block-model inference.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    fit_command = commands.add_parser(
        "fit",
        help="fit an edge list and write partitions, summary, samples and pictures",
        description="Fit an edge list. CSV (.csv) and TSV (.tsv) files have a header row; "
        "other files are whitespace-separated 'source target [weight]' lines (weight 1 "
        "where absent), with # or %% starting a comment.",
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
    # tarvo --help shows every option, not only the commands.
    parser.epilog = (
        "tarvo demo takes the options of tarvo fit except EDGES and the column options, "
        "with --out tarvo-demo.\n\n" + fit_command.format_help()
    )
    return parser


def _add_fit_options(command: argparse.ArgumentParser) -> None:
    command.add_argument(
        "--model",
        default="auto",
        type=_model_name,
        help=f"one of: {', '.join(MODELS)}, or auto: the one of shortest description "
        "length (default: auto)",
    )
    command.add_argument(
        "--weight-model",
        default="auto",
        type=_weight_model_name,
        help=f"how weights enter: {', '.join(WEIGHT_MODELS)}, or auto: the reading of "
        "shortest description length (default: auto)",
    )
    command.add_argument(
        "--no-degree-correction",
        dest="degree_correction",
        action="store_false",
        help="start without degree correction",
    )
    command.add_argument(
        "--no-merge-split",
        dest="merge_split",
        action="store_false",
        help="sweep with single-node moves only (no merge-split moves)",
    )
    command.add_argument(
        "--no-guided-moves",
        dest="guided_moves",
        action="store_false",
        help="draw every node move's target group uniformly (no moves guided by neighbours)",
    )
    command.add_argument(
        "--init",
        choices=["search", "random"],
        default="search",
        help="start each chain from a description-length search (search, the default) "
        "or from a random partition (random)",
    )
    for option, (meaning, unset) in _SCHEDULE_OPTIONS.items():
        default = _FIT_DEFAULTS[option].default
        command.add_argument(
            "--" + option.replace("_", "-"),
            type=int,
            default=default,
            help=f"{meaning} ({unset if default is None else default})",
        )
    command.add_argument(
        "--max-time",
        type=_seconds,
        default=_FIT_DEFAULTS["max_time"].default,
        metavar="SECONDS",
        help="seconds the fit may take when it samples until converged "
        f"({_FIT_DEFAULTS['max_time'].default:g}); not used with --samples-per-chain",
    )
    command.add_argument("--seed", type=int, default=0, help="seed; chain c uses seed + c (0)")
    command.add_argument(
        "--weight-scale",
        type=float,
        default=1.0,
        help="multiply every weight by this factor before counting (1)",
    )
    command.add_argument(
        "--round-weights",
        action="store_true",
        help="round (scaled) weights to the nearest whole number instead of rejecting "
        "weights that are not whole",
    )
    command.add_argument(
        "--no-progress",
        dest="show_progress",
        action="store_false",
        help="do not draw progress lines",
    )
    command.add_argument(
        "--no-plots", dest="plots", action="store_false", help="do not write the PNG pictures"
    )
    command.add_argument(
        "--all-plots",
        action="store_true",
        help=f"draw the coincidence and graph pictures also for graphs of more than "
        f"{LARGE_GRAPH:,} nodes (the coincidence picture needs an N x N array)",
    )
    command.add_argument(
        "--coincidence-pairs",
        type=_share,
        metavar="SHARE",
        help="also write coincidence_pairs.csv: every pair of nodes that at least SHARE "
        "(in (0, 1]) of the samples put in one group, with that share; a sparse "
        "co-membership table for graphs too large for the matrix",
    )
    command.add_argument(
        "--overwrite",
        action="store_true",
        help="replace the contents of an existing, non-empty output folder",
    )


def _model_name(name: str) -> str:
    try:
        return model_name(name, allow_auto=True)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _weight_model_name(name: str) -> str:
    try:
        return weight_model_name(name)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _seconds(text: str) -> float:
    try:
        seconds = float(text)
    except ValueError:
        seconds = math.nan
    if not (seconds > 0 and math.isfinite(seconds)):
        raise argparse.ArgumentTypeError(f"expected a positive number of seconds, got {text!r}")
    return seconds


def _share(text: str) -> float:
    try:
        share = float(text)
    except ValueError:
        share = math.nan
    if not 0 < share <= 1:
        raise argparse.ArgumentTypeError(f"expected a share in (0, 1], got {text!r}")
    return share


def _run_fit(args) -> int:
    check_output_folder(args.out, overwrite=args.overwrite, option="--overwrite")
    edges = read_edge_list(
        args.edges, source=args.source_column, target=args.target_column, weight=args.weight_column
    )
    return _fit_and_write(edges, args, name=args.edges.name)


def _run_demo(args) -> int:
    if not args.overwrite and _holds_earlier_results(args.out):
        # Running the demo again replaces what the last run wrote.
        args.overwrite = True
    check_output_folder(args.out, overwrite=args.overwrite, option="--overwrite")
    with resources.as_file(resources.files("tarvo") / "data" / _DEMO_DATA) as path:
        edges = pd.read_csv(path)
    print(
        "Fitting the Les Miserables co-appearance network (77 characters, 254 weighted edges)",
        file=sys.stderr,
    )
    return _fit_and_write(edges, args, name="Les Miserables")


def _holds_earlier_results(out: Path) -> bool:
    """Whether `out` is a folder of results this command wrote: its summary
    and saved result, beside nothing but tables, arrays and pictures."""
    if not ((out / "summary.json").is_file() and (out / "result.json").is_file()):
        return False
    return all(
        path.is_file() and path.suffix in (".json", ".csv", ".npy", ".png")
        for path in out.iterdir()
    )


def read_edge_list(
    path: Path, *, source: str = "source", target: str = "target", weight: str = "weight"
) -> pd.DataFrame:
    """Read an edge list file into a DataFrame of edges.

    Parameters
    ----------
    path : pathlib.Path
        A CSV (.csv) or TSV (.tsv) file with a header row, or any other file of
        whitespace-separated ``source target [weight]`` lines (# or % start a
        comment).
    source, target, weight : str, optional
        The column names of a CSV or TSV file. A weight column named other than
        "weight" must exist.

    Returns
    -------
    pandas.DataFrame
        Columns ``source``, ``target`` and, where given, ``weight``. Node labels
        stay text, so labels such as 007 keep their form.

    Raises
    ------
    FileNotFoundError
        When there is no such file.
    ValueError
        When a named column is missing or a line has too few or many fields.
    """
    if not path.is_file():
        raise FileNotFoundError(f"no such edge list file: {path}")
    suffix = path.suffix.lower()
    if suffix in (".csv", ".tsv"):
        try:
            frame = pd.read_csv(
                path, sep="," if suffix == ".csv" else "\t", dtype={source: str, target: str}
            )
        except (pd.errors.ParserError, pd.errors.EmptyDataError, UnicodeDecodeError) as error:
            kind = suffix[1:].upper()
            raise ValueError(f"{path} cannot be read as {kind}: {error}") from None
        missing = [c for c in (source, target) if c not in frame.columns]
        if missing:
            raise ValueError(
                f"{path} has no column {missing[0]!r} "
                f"(columns: {', '.join(map(str, frame.columns))}); "
                "name the columns with --source-column and --target-column"
            )
        if weight != "weight" and weight not in frame.columns:
            raise ValueError(
                rejection(
                    f"{path} has no weight column {weight!r} "
                    f"(columns: {', '.join(map(str, frame.columns))})",
                    "name it with --weight-column, or leave the option out for an unweighted fit",
                )
            )
        columns = {source: "source", target: "target"}
        if weight in frame.columns:
            columns[weight] = "weight"
        edges = frame[list(columns)].rename(columns=columns)
        for column in columns.values():
            empty = edges[column].isna().to_numpy().nonzero()[0]
            if len(empty):
                raise ValueError(
                    f"{path}, row {empty[0] + 1} after the header: the {column} is empty"
                    + (" (give every edge a weight, or none)" if column == "weight" else "")
                )
        return edges
    return _read_whitespace_edges(path)


def _read_whitespace_edges(path: Path) -> pd.DataFrame:
    """'source target [weight]' lines; a field starting with # or % starts a
    comment, which runs to the end of the line."""
    rows = []
    with path.open(encoding="utf-8") as lines:
        for number, line in enumerate(lines, start=1):
            fields = []
            for field in line.split():
                if field.startswith(("#", "%")):
                    break
                fields.append(field)
            if not fields:
                continue
            if len(fields) not in (2, 3):
                raise ValueError(
                    f"{path}, line {number}: expected 'source target [weight]', "
                    f"found {len(fields)} fields: {line.strip()!r}"
                )
            weight = fields[2] if len(fields) == 3 else "1"
            try:
                rows.append((fields[0], fields[1], float(weight)))
            except ValueError:
                raise ValueError(
                    f"{path}, line {number}: the weight {weight!r} is not a number"
                ) from None
    return pd.DataFrame(rows, columns=["source", "target", "weight"])


def _keep_samples(result, out: Path, args, why: str) -> None:
    """Writes the saved result of a run that was stopped (no tables or
    pictures) into `out`, and says so."""
    write_folder(
        out,
        lambda folder: write_partial_results(result, folder),
        overwrite=args.overwrite,
        option="--overwrite",
    )
    num_samples = result.summary["num_samples"]
    kept = (
        f"the {num_samples} samples collected so far are written to {out.resolve()}, "
        "marked partial in summary.json"
        if result.partial
        else f"all {num_samples} samples are written to {out.resolve()} "
        "(tarvo.load reads them; no tables or pictures)"
    )
    print(f"tarvo: {why}; {kept}", file=sys.stderr)


def _fit_and_write(edges: pd.DataFrame, args, name: str) -> int:
    out: Path = args.out
    try:
        result = _fit(edges, args)
    except (KeyboardInterrupt, RuntimeError) as stopped:
        # Ctrl-C or SIGTERM, or a chain that failed: either carries the
        # samples collected before (all of them when sampling had ended).
        partial = getattr(stopped, "partial_result", None)
        if partial is not None and partial.summary["num_samples"] > 0:
            why = "interrupted" if isinstance(stopped, KeyboardInterrupt) else "a chain failed"
            _keep_samples(partial, out, args, why)
        raise
    skipped = []
    if args.plots and not args.all_plots and len(result.nodes) > LARGE_GRAPH:
        skipped = list(_LARGE_PICTURES)

    def write(folder: Path) -> None:
        write_results(
            result,
            folder,
            graph=edges,
            plots=args.plots,
            skip=skipped,
            coincidence_pairs=args.coincidence_pairs,
        )

    try:
        written = write_folder(out, write, overwrite=args.overwrite, option="--overwrite")
    except IncompleteOutput as error:
        if not isinstance(error.cause, KeyboardInterrupt):
            raise
        # Stopped while the tables and pictures were made: the folder of what
        # was written also gets the whole fit as a saved result, and `out`
        # stays as it was.
        kept = error.partial
        if kept is None:
            kept = out.with_name(out.name + INCOMPLETE_SUFFIX)
            shutil.rmtree(kept, ignore_errors=True)
            kept.mkdir()
        write_result_files(result, kept)
        written = sorted(path.name for path in kept.iterdir())
        raise IncompleteOutput(error.cause, error.target, kept, written) from error.cause

    summary = result.summary
    # summary.json keeps both: mdl_value, and the samples' best_description_length.
    where = (
        f" (a chain's start; best sample {summary['best_description_length']:.2f})"
        if result.mdl_is_start
        else ""
    )
    print(
        f"{name}: {len(result.nodes)} nodes; best description length {result.mdl_value:.2f} "
        f"nats{where} with {len(result.mdl_groups)} groups; point estimate "
        f"{result.point_estimate().num_groups} groups; consensus {len(result.consensus_groups)} "
        f"groups; mean {summary['mean_num_groups']:.2f} groups "
        f"over {summary['num_samples']} samples"
    )
    print(f"Convergence: {convergence_summary(result)}")
    print(explanation(result, edges, command_line=True))
    print(f"Results written to {out.resolve()}:")
    for path in written:
        print(f"  {path.name}")
    if skipped:
        print(
            f"Not drawn for a graph of more than {LARGE_GRAPH:,} nodes: {', '.join(skipped)} "
            "(--all-plots draws them; --coincidence-pairs writes co-membership sparsely)"
        )
    return 0


# The keywords of tarvo.fit that messages name, as this command's flags (a
# keyword's "=" becomes the space before the flag's value).
_FLAGS = {
    "round_weights=True": "--round-weights",
    "weight_scale=": "--weight-scale ",
    "weight_model=": "--weight-model ",
    "model=": "--model ",
    "seed=": "--seed ",
    "max_time=": "--max-time ",
    "result.diagnostics()": 'the "diagnostics" of summary.json',
    **{f"{option}=": "--" + option.replace("_", "-") + " " for option in _SCHEDULE_OPTIONS},
    **{option: "--" + option.replace("_", "-") for option in _SCHEDULE_OPTIONS if "_" in option},
}
_FLAG_PATTERN = re.compile(
    "|".join(
        r"\b" + re.escape(keyword) + (r"\b" if keyword[-1].isalnum() else "")
        for keyword in sorted(_FLAGS, key=len, reverse=True)
    )
)


def as_flags(message: str) -> str:
    """`message` with the keywords of tarvo.fit it names given as this
    command's flags (``weight_scale=`` becomes ``--weight-scale``)."""
    return _FLAG_PATTERN.sub(lambda match: _FLAGS[match.group(0)], message)


def _fit(edges: pd.DataFrame, args):
    # The library's warnings name its keywords and the caller's line; here
    # they are the command's own.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = _fit_quietly(edges, args)
    for warning in caught:
        print(f"tarvo: warning: {as_flags(str(warning.message))}", file=sys.stderr)
    return result


def _fit_quietly(edges: pd.DataFrame, args):
    return fit(
        edges,
        model=args.model,
        weight_model=args.weight_model,
        degree_correction=args.degree_correction,
        **{option: getattr(args, option) for option in _SCHEDULE_OPTIONS},
        max_time=args.max_time,
        seed=args.seed,
        show_progress=args.show_progress,
        store_posterior_predictive_data=True,
        weight_scale=args.weight_scale,
        round_weights=args.round_weights,
        merge_split=args.merge_split,
        guided_moves=args.guided_moves,
        init=args.init,
    )


def write_results(
    result,
    folder: Path,
    *,
    graph=None,
    plots: bool = True,
    skip: Sequence[str] = (),
    coincidence_pairs: float | None = None,
) -> list[Path]:
    """Write a fit's tables and pictures into a folder.

    The MDL partition and the samples come first, then the saved result that
    `tarvo.load` reads (result.json and its files), so that they are kept
    whatever fails later. No N x N array is built unless the coincidence
    picture is drawn.

    Parameters
    ----------
    result : tarvo.FitResult
        The fit to write.
    folder : pathlib.Path
        An existing folder.
    graph : graph, optional
        The fitted graph, to draw its edges in the graph picture.
    plots : bool, optional
        Also write the pictures coincidence.png, trace.png and graph.png.
    skip : sequence of str, optional
        Names of pictures not to draw.
    coincidence_pairs : float, optional
        With a share, also write coincidence_pairs.csv: the pairs of nodes
        together in at least that share of the samples.

    Returns
    -------
    list of pathlib.Path
        The files written.
    """
    written = []
    partitions = pd.DataFrame(
        {
            "node": result.nodes,
            "mdl_group": list(result.mdl_partition.values()),
        }
    )
    written.append(write_file(folder / "partitions.csv", _csv(partitions)))
    samples = pd.concat([result.samples, result.partitions.add_prefix("group:")], axis=1)
    written.append(write_file(folder / "samples.csv", _csv(samples)))
    written += write_result_files(result, folder)
    partitions["consensus_group"] = list(result.consensus_partition.values())
    estimate = result.point_estimate()
    partitions["point_estimate_group"] = list(estimate.partition.values())
    write_file(folder / "partitions.csv", _csv(partitions))

    report = {
        "partial": False,
        "settings": result.settings,
        "model_choice": None
        if result.model_choice is None
        else result.model_choice.to_dict(orient="records"),
        "num_nodes": len(result.nodes),
        "mdl_value": result.mdl_value,
        "mdl_num_groups": len(result.mdl_groups),
        "mdl_is_start": result.mdl_is_start,
        "consensus_num_groups": len(result.consensus_groups),
        "point_estimate_num_groups": estimate.num_groups,
        "point_estimate_expected_vi": estimate.expected_loss,
        "summary": result.summary,
        "diagnostics": result.diagnostics().to_dict(orient="index"),
    }
    text = json_text(report)
    written.append(write_file(folder / "summary.json", lambda path: path.write_text(text)))

    if coincidence_pairs is not None:
        pairs = result.coincidence_pairs(coincidence_pairs)
        written.append(write_file(folder / "coincidence_pairs.csv", _csv(pairs)))

    if plots:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        for filename, draw in (
            ("coincidence.png", lambda path: result.plot_coincidence(path=path)),
            ("trace.png", lambda path: result.plot_trace(path=path)),
            ("graph.png", lambda path: result.plot_graph(graph, path=path)),
        ):
            if filename in skip:
                continue
            written.append(write_file(folder / filename, draw))
            plt.close("all")
    return written


def write_partial_results(result, folder: Path) -> list[Path]:
    """Writes what an interrupted fit collected into `folder`: the saved result
    and summary.json ("partial": true unless every sample had been drawn), but
    no partitions, table of samples or pictures, so that nothing passes for
    the answer of a finished run."""
    written = write_result_files(result, folder)
    report = {
        "partial": result.partial,
        "settings": result.settings,
        "num_nodes": len(result.nodes),
        "summary": result.summary,
    }
    text = json_text(report)
    written.append(write_file(folder / "summary.json", lambda path: path.write_text(text)))
    return written


def _csv(frame: pd.DataFrame):
    return lambda path: frame.to_csv(path, index=False)
