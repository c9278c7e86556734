"""Results saved as a folder of open files, and read back.

A saved result is a folder holding:

- ``result.json``: the format name and version, the tarvo version that wrote
  it, the number of nodes and samples, whether the fit was cut short
  (``partial``), the fit's settings and the names of the other files;
- ``nodes.json``: the node labels in order (strings, numbers, booleans, null,
  and tuples of these written as JSON arrays);
- ``sample_records.csv``: one row per sample, ``sample_id`` and then every
  column of ``_tarvo.SAMPLE_COLUMNS`` (chain, description length and its
  terms, number of groups, parameters and concentrations);
- ``sample_partitions.npy``: int32 (samples x nodes), the group of every node
  in every sample, nodes in the order of ``nodes.json``;
- ``training_degrees.npy``: float64 (nodes,), the weighted training degrees
  (empty when unknown);
- ``block_groups.npy``, ``node_counts.npy``: int32; the number of groups
  whose counts each sample kept (0 when the fit did not store
  posterior-predictive data), then every kept node-count vector end to end,
  sample after sample;
- ``edge_count_cells.npy``, ``edge_count_values.npy``, ``edge_count_lengths.npy``:
  int32; each sample's symmetric B x B edge counts in sparse form: the cells
  r * B + s (r <= s) that are not zero, in increasing order, their counts,
  and the number of such cells of each sample (0 for a sample without
  counts). Folders of format version 1 hold instead ``edge_counts.npy``, every
  B x B matrix in full (row-major) end to end;
- ``start_records.csv`` and ``start_partitions.npy``: each chain's state
  before its first sweep, in the form of ``sample_records.csv`` (without
  ``sample_id``) and ``sample_partitions.npy``, one row per chain. Folders
  written before results kept the starts lack both and load as results
  without starts, whose minimum-description-length state is then a sample.
- ``move_records.csv``: what each move kind did in each chain, one row per
  chain and kind that joined its sweeps: ``chain_id``, ``move``, ``seconds``,
  ``proposed`` and ``accepted`` (see ``FitResult.move_statistics``). Folders
  written before results kept these statistics lack it and load without them.
- ``weight_prior.npy`` and ``weight_sums.npy``: float64; how the weights were
  read (weight model 0 counts, 1 geometric, 2 exponential, 3 normal, then the
  prior's offset, shape, rate, precision and scale; folders written before
  the scale hold the first five, with a scale of 1) and, under a covariate
  reading, the sum and sum of squares of the covariates (w - offset) / scale
  of every pair of groups of every sample that kept its counts, end to end:
  for the cells of
  ``edge_count_cells.npy`` (pairs without edges have none), or for every
  pair of groups in folders of format version 1. Folders written before
  weights could be covariates lack both and read their weights as counts.

pandas reads the CSV, numpy the NPY files and any JSON reader the rest.
"""

from __future__ import annotations

import json
import math
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy as np
import pandas as pd

import _tarvo

from ._output_folder import IncompleteOutput, write_file, write_folder

if TYPE_CHECKING:
    from ._result import FitResult

__all__ = ["MANIFEST", "json_safe", "json_text", "load", "save_result", "write_result_files"]

FORMAT_NAME = "tarvo-result"
#: The version of the folder layout; a reader refuses later versions. Version 2
#: keeps the edge counts and weight sums in sparse form; version 1 in full.
FORMAT_VERSION = 2
MANIFEST = "result.json"
NODES = "nodes.json"
SAMPLE_RECORDS = "sample_records.csv"
START_RECORDS = "start_records.csv"
# The chains' move statistics, which older folders lack.
MOVE_RECORDS = "move_records.csv"
MOVE_COLUMNS = {
    "chain_id": "int32",
    "move": "str",
    "seconds": "float64",
    "proposed": "int64",
    "accepted": "int64",
}
# The arrays of the native state, each in its own NPY file.
ARRAY_FILES = {
    "partitions": "sample_partitions.npy",
    "training_degrees": "training_degrees.npy",
    "block_groups": "block_groups.npy",
    "node_counts": "node_counts.npy",
}
# Every sample's edge counts in sparse form (see sparse_counts), and in full
# as folders of format version 1 hold them.
SPARSE_COUNT_FILES = {
    "edge_count_cells": "edge_count_cells.npy",
    "edge_count_values": "edge_count_values.npy",
    "edge_count_lengths": "edge_count_lengths.npy",
}
DENSE_COUNT_FILES = {"edge_counts": "edge_counts.npy"}
# The chains' starts, which older folders lack.
START_ARRAY_FILES = {"start_partitions": "start_partitions.npy"}
# How the weights were read and, under a covariate reading, each sample's
# weight sums per pair of groups (sum and sum of squares, end to end); older
# folders lack them (their weights were counts).
WEIGHT_ARRAY_FILES = {"weight_prior": "weight_prior.npy", "weight_sums": "weight_sums.npy"}


def save_result(result: FitResult, path, *, overwrite: bool = False) -> Path:
    """Writes `result` into the folder `path` (see the module docstring),
    which must be absent or empty unless `overwrite`; atomically: the folder
    appears complete or not at all (a failed save raises IncompleteOutput and
    leaves `path` as it was; Ctrl-C raises KeyboardInterrupt, which no
    `except OSError` catches, with the IncompleteOutput as its cause)."""
    for node in result.nodes:  # refused before anything is written
        _label_to_json(node)
    try:
        write_folder(
            Path(path), lambda folder: write_result_files(result, folder), overwrite=overwrite
        )
    except IncompleteOutput as error:
        if isinstance(error.cause, KeyboardInterrupt):
            raise KeyboardInterrupt(str(error)) from error
        raise
    return Path(path)


def write_result_files(result: FitResult, folder: Path) -> list[Path]:
    """Writes the files of a saved result into the existing `folder`, each
    atomically, the manifest last; returns the paths written."""
    from . import __version__

    nodes = [_label_to_json(node) for node in result.nodes]
    state = result.native.state()
    records = pd.DataFrame(state["columns"])
    records.insert(0, "sample_id", np.arange(len(records)))
    starts = pd.DataFrame(state["start_columns"])
    moves = pd.DataFrame(state["move_columns"], columns=list(MOVE_COLUMNS))
    written = [
        write_file(folder / NODES, lambda p: p.write_text(json_text(nodes))),
        write_file(folder / SAMPLE_RECORDS, lambda p: records.to_csv(p, index=False)),
        write_file(folder / START_RECORDS, lambda p: starts.to_csv(p, index=False)),
        write_file(folder / MOVE_RECORDS, lambda p: moves.to_csv(p, index=False)),
    ]
    arrays = {**state, **sparse_counts(state)}
    for key, filename in {
        **ARRAY_FILES,
        **SPARSE_COUNT_FILES,
        **START_ARRAY_FILES,
        **WEIGHT_ARRAY_FILES,
    }.items():
        written.append(write_file(folder / filename, _npy_writer(arrays[key])))
    manifest = {
        "format": FORMAT_NAME,
        "format_version": FORMAT_VERSION,
        "state_version": state["format_version"],
        "tarvo_version": __version__,
        "num_nodes": state["num_nodes"],
        "num_samples": len(records),
        "partial": result.partial,
        "settings": result.settings,
        "model_choice": result._model_choice,
        "files": {
            "nodes": NODES,
            "sample_records": SAMPLE_RECORDS,
            **ARRAY_FILES,
            **SPARSE_COUNT_FILES,
            "start_records": START_RECORDS,
            **START_ARRAY_FILES,
            "move_records": MOVE_RECORDS,
            **WEIGHT_ARRAY_FILES,
        },
    }
    written.append(write_file(folder / MANIFEST, lambda p: p.write_text(json_text(manifest))))
    return written


def load(path) -> FitResult:
    """Read a result saved by `FitResult.save` or written by ``tarvo fit --out``.

    Parameters
    ----------
    path : str or os.PathLike
        The folder of the saved result.

    Returns
    -------
    FitResult
        Equal to the result that was saved, held-out scores included.

    Raises
    ------
    FileNotFoundError
        When `path` holds no saved result.
    ValueError
        When it was written in a later, incompatible format or is inconsistent.
    """
    from . import __version__
    from ._result import FitResult

    folder = Path(path)
    manifest_path = folder / MANIFEST
    if not manifest_path.is_file():
        raise FileNotFoundError(
            f"{folder} holds no saved tarvo result (no {MANIFEST}); "
            "write one with FitResult.save or `tarvo fit --out`"
        )
    manifest = json.loads(manifest_path.read_text())
    if not isinstance(manifest, dict) or manifest.get("format") != FORMAT_NAME:
        raise ValueError(f"{manifest_path} does not describe a saved tarvo result")
    version = manifest.get("format_version")
    if not isinstance(version, int) or version > FORMAT_VERSION:
        raise ValueError(
            f"{folder} was written by tarvo {manifest.get('tarvo_version', '?')} in result "
            f"format version {version}; this tarvo ({__version__}) reads versions up to "
            f"{FORMAT_VERSION}: upgrade tarvo to read it"
        )
    nodes = [_label_from_json(node) for node in json.loads((folder / NODES).read_text())]
    seen: set = set()
    for node in nodes:
        if node in seen:
            raise ValueError(f"{folder / NODES} lists the node {node!r} twice")
        seen.add(node)
    state: dict[str, Any] = {
        "format_version": manifest.get("state_version"),
        "num_nodes": manifest.get("num_nodes"),
        "columns": _read_records(folder / SAMPLE_RECORDS),
    }
    for key, filename in ARRAY_FILES.items():
        state[key] = np.load(folder / filename, allow_pickle=False)
    sparse = "edge_count_cells" in manifest.get("files", {})
    counts = {
        key: np.load(folder / filename, allow_pickle=False)
        for key, filename in (SPARSE_COUNT_FILES if sparse else DENSE_COUNT_FILES).items()
    }
    if "start_records" in manifest.get("files", {}):
        state["start_columns"] = _read_records(folder / START_RECORDS)
        for key, filename in START_ARRAY_FILES.items():
            state[key] = np.load(folder / filename, allow_pickle=False)
    if "move_records" in manifest.get("files", {}):
        state["move_columns"] = _read_move_records(folder / MOVE_RECORDS)
    if "weight_prior" in manifest.get("files", {}):
        for key, filename in WEIGHT_ARRAY_FILES.items():
            state[key] = np.load(folder / filename, allow_pickle=False)
    try:
        state.update(dense_counts({**state, **counts}) if sparse else counts)
        native = _tarvo.FitResult.from_state(state)
    except (TypeError, ValueError) as error:
        files = {**_FILE_OF_ENTRY, **(_SPARSE_FILE_OF_ENTRY if sparse else {})}
        raise ValueError(f"{folder} holds no valid saved result: {_naming(error, files)}") from None
    if len(nodes) != state["num_nodes"]:
        raise ValueError(
            f"{folder / NODES} lists {len(nodes)} nodes but the result has {state['num_nodes']}"
        )
    return FitResult(
        native,
        nodes,
        manifest.get("settings", {}),
        partial=bool(manifest.get("partial")),
        model_choice=manifest.get("model_choice"),
    )


# The file that holds each entry of the native state, for messages.
_FILE_OF_ENTRY = {
    "num_nodes": MANIFEST,
    "format_version": MANIFEST,
    "columns": SAMPLE_RECORDS,
    "start_columns": START_RECORDS,
    "move_columns": MOVE_RECORDS,
    **ARRAY_FILES,
    **SPARSE_COUNT_FILES,
    **DENSE_COUNT_FILES,
    **START_ARRAY_FILES,
    **WEIGHT_ARRAY_FILES,
}


def sparse_counts(state: dict[str, Any]) -> dict[str, np.ndarray]:
    """The edge counts of a native state (and its weight sums under a
    covariate reading) in sparse form: per sample, the cells r * B + s with
    r <= s whose count is not zero, their counts and sums, and their number.
    The counts are symmetric, so the upper triangle holds them all, and a
    pair of groups without edges has no weight sums."""
    covariates = len(state["weight_sums"]) > 0
    cells, values, sums, lengths = [], [], [], []
    edge_next = sums_next = 0
    for b in state["block_groups"].tolist():
        table = state["edge_counts"][edge_next : edge_next + b * b].reshape(b, b)
        edge_next += b * b
        upper = np.triu(table) != 0
        kept = np.flatnonzero(upper).astype(np.int32)
        cells.append(kept)
        values.append(table.reshape(-1)[kept])
        lengths.append(len(kept))
        if covariates and b > 0:
            pairs = state["weight_sums"][sums_next : sums_next + 2 * b * b].reshape(b * b, 2)
            sums_next += 2 * b * b
            sums.append(pairs[kept].reshape(-1))
    sparse = {
        "edge_count_cells": np.concatenate([np.empty(0, np.int32), *cells]),
        "edge_count_values": np.concatenate([np.empty(0, np.int32), *values]),
        "edge_count_lengths": np.asarray(lengths, dtype=np.int32),
    }
    if covariates:
        sparse["weight_sums"] = np.concatenate([np.empty(0), *sums])
    return sparse


def dense_counts(state: dict[str, Any]) -> dict[str, np.ndarray]:
    """The inverse of sparse_counts: the full edge counts (and weight sums)
    of every sample, for the native state. Raises ValueError when the sparse
    arrays do not fit together or a cell lies outside its sample's table."""
    cells = _whole_array(state["edge_count_cells"], "edge_count_cells")
    values = _whole_array(state["edge_count_values"], "edge_count_values")
    lengths = _whole_array(state["edge_count_lengths"], "edge_count_lengths")
    groups = _whole_array(state["block_groups"], "block_groups")
    covariates = "weight_sums" in state and len(state["weight_sums"]) > 0
    sums = np.asarray(state.get("weight_sums", np.empty(0)), dtype=np.float64)
    if len(lengths) != len(groups) or (lengths < 0).any() or (groups < 0).any():
        raise ValueError("'edge_count_lengths' must hold one non-negative count per sample")
    if len(cells) != lengths.sum() or len(values) != len(cells):
        raise ValueError(
            "'edge_count_cells' and 'edge_count_values' must hold the cells that "
            "'edge_count_lengths' counts"
        )
    if covariates and len(sums) != 2 * len(cells):
        raise ValueError("'weight_sums' must hold two sums per cell of 'edge_count_cells'")
    tables, full_sums = [], []
    start = 0
    for b, length in zip(groups.tolist(), lengths.tolist()):
        kept = cells[start : start + length]
        rows, columns = np.divmod(kept, max(b, 1))
        if (kept < 0).any() or (kept >= b * b).any() or (rows > columns).any():
            raise ValueError(
                "'edge_count_cells' names a cell outside the upper triangle of "
                f"its sample's {b} x {b} table"
            )
        table = np.zeros((b, b), dtype=np.int32)
        table[rows, columns] = values[start : start + length]
        table[columns, rows] = values[start : start + length]
        tables.append(table.reshape(-1))
        if covariates and b > 0:
            pair_sums = np.zeros((b, b, 2))
            kept_sums = sums[2 * start : 2 * (start + length)].reshape(-1, 2)
            pair_sums[rows, columns] = kept_sums
            pair_sums[columns, rows] = kept_sums
            full_sums.append(pair_sums.reshape(-1))
        start += length
    dense = {"edge_counts": np.concatenate([np.empty(0, np.int32), *tables])}
    if "weight_sums" in state:
        dense["weight_sums"] = np.concatenate([np.empty(0), *full_sums])
    return dense


def _whole_array(array: np.ndarray, entry: str) -> np.ndarray:
    if array.ndim != 1 or array.dtype.kind not in "iu":
        raise ValueError(f"'{entry}' must be a 1-dimensional integer array")
    return array.astype(np.int64)


# Where a folder of sparse counts keeps the entries made from them.
_SPARSE_FILE_OF_ENTRY = {"edge_counts": SPARSE_COUNT_FILES["edge_count_values"]}


def _naming(error: Exception, files: dict[str, str]) -> str:
    """The native state's message with each entry it quotes named by its file."""
    message = str(error).removeprefix("not a valid tarvo result state: ")
    for entry, filename in files.items():
        message = message.replace(f"'{entry}'", f"{filename} ('{entry}')")
    return message


_COLUMNS = _tarvo.SAMPLE_COLUMNS
# pandas writes the shortest text that reads back to the same double; before
# pandas 3 its CSV reader rounds such text exactly only when asked to.
_EXACT_FLOATS = {"float_precision": "round_trip"} if int(pd.__version__.split(".")[0]) < 3 else {}


def _read_records(path: Path) -> dict[str, np.ndarray]:
    """The columns of a CSV of records, each as an array of its kind."""
    records = pd.read_csv(
        path,
        dtype={name: "int32" if kind == "int" else "float64" for name, kind, _ in _COLUMNS},
        **_EXACT_FLOATS,
    )
    missing = [name for name, _, _ in _COLUMNS if name not in records.columns]
    if missing:
        raise ValueError(f"{path} lacks the column {missing[0]!r}")
    return {name: records[name].to_numpy() for name, _, _ in _COLUMNS}


def _read_move_records(path: Path) -> dict[str, Any]:
    """The columns of a CSV of move statistics, in the form of the native state."""
    records = pd.read_csv(path, dtype=MOVE_COLUMNS, keep_default_na=False, **_EXACT_FLOATS)
    missing = [name for name in MOVE_COLUMNS if name not in records.columns]
    if missing:
        raise ValueError(f"{path} lacks the column {missing[0]!r}")
    columns: dict[str, Any] = {name: records[name].to_numpy() for name in MOVE_COLUMNS}
    columns["move"] = records["move"].tolist()
    return columns


def _npy_writer(array: np.ndarray):
    def write(path: Path) -> None:
        with open(path, "wb") as file:
            np.save(file, array, allow_pickle=False)

    return write


def json_text(value) -> str:
    """Indented JSON of `value` after json_safe, with a final newline."""
    return json.dumps(json_safe(value), indent=2, allow_nan=False) + "\n"


def json_safe(value):
    """NaN and infinity become null, which every JSON reader understands."""
    if isinstance(value, dict):
        return {str(k): json_safe(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [json_safe(v) for v in value]
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def _label_to_json(label):
    """A node label as a JSON value: tuples become arrays, numpy scalars plain
    numbers; any other kind of label cannot be written."""
    if isinstance(label, np.generic):
        label = label.item()
    if label is None or isinstance(label, (str, bool, int)):
        return label
    if isinstance(label, float) and math.isfinite(label):
        return label
    if isinstance(label, tuple):
        return [_label_to_json(part) for part in label]
    raise ValueError(
        f"node label {label!r} ({type(label).__name__}) cannot be saved: saved results hold "
        "strings, numbers, booleans, None and tuples of these; relabel the nodes or pickle "
        "the result instead"
    )


def _label_from_json(value):
    return tuple(_label_from_json(part) for part in value) if isinstance(value, list) else value
