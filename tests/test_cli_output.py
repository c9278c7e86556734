"""What the command line leaves on disk: complete folders or none, what it
keeps when writing fails part-way, large graphs without N x N arrays, and the
whitespace edge-list reader."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pandas as pd
import pandas.testing
import pytest

import tarvo
from tarvo import cli

QUICK = ["--sweeps", "2", "--burn-sweeps", "3", "--samples-per-chain", "2", "--no-progress"]
# The saved result that tarvo.load reads, written right after the samples.
SAVED = [
    "block_groups.npy",
    "edge_count_cells.npy",
    "edge_count_lengths.npy",
    "edge_count_values.npy",
    "move_records.csv",
    "node_counts.npy",
    "nodes.json",
    "result.json",
    "sample_partitions.npy",
    "sample_records.csv",
    "start_partitions.npy",
    "start_records.csv",
    "training_degrees.npy",
    "weight_prior.npy",
    "weight_sums.npy",
]


@pytest.fixture()
def edges(tmp_path) -> Path:
    path = tmp_path / "edges.csv"
    rows = [(u, v) for u in range(4) for v in range(u + 1, 4)]
    rows += [(u, v) for u in range(4, 8) for v in range(u + 1, 8)] + [(3, 4)]
    path.write_text("source,target\n" + "".join(f"n{u},n{v}\n" for u, v in rows))
    return path


def fail(error):
    def raising(*args, **kwargs):
        raise error

    return raising


@pytest.mark.parametrize(
    ("attribute", "error", "code", "kept"),
    [
        # The consensus runs out of memory: the MDL partition and the samples are kept.
        (
            "consensus_partition",
            MemoryError("std::bad_alloc"),
            1,
            sorted(["partitions.csv", "samples.csv", *SAVED]),
        ),
        ("diagnostics", RuntimeError("boom"), 1, sorted(["partitions.csv", "samples.csv", *SAVED])),
        (
            "plot_trace",
            KeyboardInterrupt(),
            130,
            sorted(["coincidence.png", "partitions.csv", "samples.csv", "summary.json", *SAVED]),
        ),
        ("mdl_partition", OSError("disk full"), 1, []),
    ],
    ids=["memory", "runtime error", "Ctrl-C", "nothing written"],
)
def test_failure_part_way_leaves_the_old_folder_and_keeps_what_was_written(
    edges, tmp_path, monkeypatch, capsys, attribute, error, code, kept
):
    out = tmp_path / "out"
    out.mkdir()
    (out / "old.txt").write_text("old")
    monkeypatch.setattr(tarvo.FitResult, attribute, property(fail(error)))
    if attribute.startswith(("plot", "diagnostics")):
        monkeypatch.setattr(tarvo.FitResult, attribute, fail(error))

    assert cli.main(["fit", str(edges), "--out", str(out), "--overwrite", *QUICK]) == code

    assert [path.name for path in out.iterdir()] == ["old.txt"]
    partial = tmp_path / "out.incomplete"
    assert sorted(path.name for path in partial.iterdir()) == kept if kept else not partial.exists()
    if "partitions.csv" in kept:
        written = pd.read_csv(partial / "partitions.csv")
        assert list(written.columns[:2]) == ["node", "mdl_group"] and len(written) == 8
        assert len(pd.read_csv(partial / "samples.csv")) == 4
        assert tarvo.load(partial).summary["num_samples"] == 4
    # One line for the failure (beside the warning a fit this short gets).
    err = [
        line
        for line in capsys.readouterr().err.splitlines()
        if not line.startswith("tarvo: warning: ")
    ]
    assert len(err) == 1 and err[0].startswith("tarvo: ")
    assert type(error).__name__ in err[0] and f"{out} was left as it was" in err[0]
    if kept:
        assert f"({', '.join(kept)}) are in {partial}" in err[0]
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".")]  # no temporary folder


@pytest.mark.parametrize("all_plots", [False, True])
def test_large_graph_pictures_only_on_request(edges, tmp_path, monkeypatch, capsys, all_plots):
    monkeypatch.setattr(cli, "LARGE_GRAPH", 7)
    if not all_plots:
        monkeypatch.setattr(tarvo.FitResult, "coincidence_matrix", fail(AssertionError("N x N")))
    out = tmp_path / "out"
    options = ["--all-plots"] if all_plots else []
    assert cli.main(["fit", str(edges), "--out", str(out), *QUICK, *options]) == 0
    plain = tmp_path / "plain"
    plain.mkdir()
    assert out.stat().st_mode == plain.stat().st_mode  # not the temporary folder's private mode
    pictures = sorted(path.name for path in out.glob("*.png"))
    drawn = ["coincidence.png", "graph.png", "trace.png"] if all_plots else ["trace.png"]
    assert pictures == drawn
    assert ("Not drawn for a graph of more than 7 nodes" in capsys.readouterr().out) != all_plots


def test_fit_of_a_graph_too_large_for_its_matrix_under_a_memory_limit(tmp_path):
    # The child may map 500 MB: enough for the whole run (importing tarvo
    # alone maps about 330 MB, and the threads of the search, of the chains
    # and of BLAS reserve more), too little for its 5,000 x 5,000 coincidence
    # matrix on top (200 MB), as the power check shows.
    nodes = 5_000
    path = tmp_path / "ring.txt"
    path.write_text(
        "".join(f"{i} {(i + 1) % nodes}\n{i} {(i + 7) % nodes} 2\n" for i in range(nodes))
    )
    out = tmp_path / "out"
    code = textwrap.dedent(
        f"""
        import resource
        from tarvo import cli
        limit = 500 * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        code = cli.main(["fit", {str(path)!r}, "--out", {str(out)!r}, "--sweeps", "1",
                         "--burn-sweeps", "0", "--samples-per-chain", "2", "--no-progress"])
        try:
            bytearray(8 * {nodes} ** 2)
        except MemoryError:
            print("no room for the matrix")
        print("exit", code)
        """
    )
    # The model's candidates are searched on threads and the chains run on
    # threads, and glibc reserves 64 MB of address space for each thread's
    # malloc arena: one arena keeps the limit about memory, not reservations.
    child = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        timeout=120,
        env={**os.environ, "MALLOC_ARENA_MAX": "1"},
    )
    assert child.stdout.splitlines()[-2:] == ["no room for the matrix", "exit 0"], child.stderr
    written = sorted(path.name for path in out.iterdir())
    assert written == sorted(["partitions.csv", "samples.csv", "summary.json", "trace.png", *SAVED])
    assert len(pd.read_csv(out / "partitions.csv")) == nodes


@pytest.mark.parametrize(
    ("text", "rows"),
    [
        ("a b 3\nb c\n", [("a", "b", 3.0), ("b", "c", 1.0)]),
        ("% header\n# note\n\n  a\tb  # trailing\nc d 2 %w\n", [("a", "b", 1.0), ("c", "d", 2.0)]),
        ("007 a#b 1\n", [("007", "a#b", 1.0)]),
        ("# only comments\n", []),
    ],
    ids=["weights optional", "comments", "labels kept as text", "empty"],
)
def test_whitespace_reader(tmp_path, text, rows):
    path = tmp_path / "edges.txt"
    path.write_text(text)
    expected = pd.DataFrame(rows, columns=["source", "target", "weight"])
    pandas.testing.assert_frame_equal(cli.read_edge_list(path), expected, check_dtype=False)


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("a b\n\n# c\nlonely\n", r"line 4: expected 'source target \[weight\]', found 1 fields"),
        ("a b 1\nc d 1 2\n", r"line 2: expected .* found 4 fields: 'c d 1 2'"),
        ("a b\nc d heavy\n", r"line 2: the weight 'heavy' is not a number"),
    ],
)
def test_whitespace_reader_names_the_malformed_line(tmp_path, text, message):
    path = tmp_path / "edges.txt"
    path.write_text(text)
    with pytest.raises(ValueError, match=f"edges.txt, {message}"):
        cli.read_edge_list(path)
