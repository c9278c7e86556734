"""The tarvo command line, end to end in child processes.

All commands are started together by one fixture (each child spends most of
its time importing), and the tests then look at what each one did."""

import inspect
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pandas as pd
import pandas.testing
import pytest

import tarvo
import tarvo.cli

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
PICTURES = ["coincidence.png", "trace.png", "graph.png"]
TABLES = ["partitions.csv", "samples.csv", "summary.json"]
# The saved result that tarvo.load reads.
SAVED = [
    "result.json",
    "nodes.json",
    "sample_records.csv",
    "sample_partitions.npy",
    "training_degrees.npy",
    "block_groups.npy",
    "node_counts.npy",
    "edge_count_cells.npy",
    "edge_count_values.npy",
    "edge_count_lengths.npy",
    "start_records.csv",
    "start_partitions.npy",
    "move_records.csv",
    "weight_prior.npy",
    "weight_sums.npy",
]
QUICK = ["--sweeps", "2", "--burn-sweeps", "5", "--samples-per-chain", "4", "--seed", "3"]
SETTINGS = {
    "sweeps": 2,
    "burn_sweeps": 5,
    "samples_per_chain": 4,
    "seed": 3,
    "num_chains": 2,
    "store_posterior_predictive_data": True,
}

# Two weighted triangles joined by an edge; "007" must stay text.
EDGES = [
    ("007", "b", 3),
    ("b", "c", 2),
    ("c", "007", 4),
    ("d", "e", 1),
    ("e", "f", 5),
    ("f", "d", 2),
    ("c", "d", 1),
]
NODES = ["007", "b", "c", "d", "e", "f"]

INPUTS = {
    "edges.csv": "source,target,weight\n" + "".join(f"{u},{v},{w}\n" for u, v, w in EDGES),
    "edges.tsv": "from\tto\tcount\tnote\n" + "".join(f"{u}\t{v}\t{w}\tx\n" for u, v, w in EDGES),
    # Weights optional per line (1 where absent), # and % comments anywhere.
    "edges.txt": "# a comment\n% another comment\n\n"
    + "".join(f"{u}  {v}\n" if w == 1 else f"{u}  {v}\t{w} % weight\n" for u, v, w in EDGES),
    "negative.csv": "source,target,weight\na,b,-1\n",
    "wordy.txt": "a b heavy\n",
    "four_columns.txt": "a b 1 2\n",
    "real.csv": "source,target,weight\n" + "".join(f"{u},{v},{w / 10}\n" for u, v, w in EDGES),
    "gap.csv": "source,target,weight\na,b,1\nb,c,\n",
    "broken.csv": 'source,target\na,b\n"x\n',
}


def tarvo_command():
    """The installed entry point."""
    found = shutil.which("tarvo")
    if found is None:
        pytest.skip("the tarvo entry point is not on PATH")
    return [found]


PYTHON = [sys.executable, "-m", "tarvo"]


def commands(folder: Path) -> dict:
    """Name -> argument list, all run from `folder`."""
    return {
        "csv": PYTHON + ["fit", "edges.csv", "--out", "csv", *QUICK],
        "tsv": PYTHON
        + [
            "fit",
            "edges.tsv",
            "--source-column",
            "from",
            "--target-column",
            "to",
            "--weight-column",
            "count",
            "--out",
            "tsv",
            "--no-plots",
            "--no-progress",
            "--no-merge-split",
            *QUICK,
        ],
        "whitespace": tarvo_command()
        + [
            "fit",
            "edges.txt",
            "--out",
            "txt",
            "--no-plots",
            "--model",
            "Planted_Partition",
            *QUICK,
        ],
        "demo": PYTHON + ["demo", "--out", "demo", "--no-progress", *QUICK],
        "missing file": PYTHON + ["fit", "nowhere.csv"],
        "unknown model": PYTHON + ["fit", "edges.csv", "--model", "tarvoo"],
        "negative weight": PYTHON
        + ["fit", "negative.csv", "--no-progress", "--weight-model", "counts"],
        "word as weight": PYTHON + ["fit", "wordy.txt", "--no-progress"],
        "four columns": PYTHON + ["fit", "four_columns.txt", "--no-progress"],
        "missing column": PYTHON + ["fit", "edges.csv", "--source-column", "origin"],
        "bad schedule": PYTHON + ["fit", "edges.csv", "--sweeps", "0", "--no-progress"],
        "missing weight column": PYTHON + ["fit", "edges.csv", "--weight-column", "count"],
        "real weights": PYTHON + ["fit", "real.csv", "--no-progress", "--weight-model", "counts"],
        "real weights scaled": PYTHON
        + [
            "fit",
            "real.csv",
            "--weight-scale",
            "10",
            "--round-weights",
            "--out",
            "real",
            "--no-plots",
            "--no-progress",
            *QUICK,
        ],
        "version": PYTHON + ["--version"],
        "help": PYTHON + ["--help"],
        "empty weight": PYTHON + ["fit", "gap.csv", "--no-progress"],
        "broken csv": PYTHON + ["fit", "broken.csv", "--no-progress"],
        "non-empty output": PYTHON + ["fit", "edges.csv", "--out", "taken", *QUICK],
        "overwrite": PYTHON
        + ["fit", "edges.csv", "--out", "replaced", "--overwrite", "--no-plots", *QUICK],
        "pairs": PYTHON
        + ["fit", "edges.csv", "--out", "pairs", "--coincidence-pairs", "0.5", "--no-plots"]
        + QUICK,
    }


# Output folders that exist before the commands run.
OLD_FOLDERS = {"taken": ["old.txt"], "replaced": ["graph.png", "stale.txt"]}


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("cli")
    for name, text in INPUTS.items():
        (folder / name).write_text(text)
    for name, files in OLD_FOLDERS.items():
        (folder / name).mkdir()
        for file in files:
            (folder / name / file).write_text("old")
    started = {
        name: subprocess.Popen(
            args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
        )
        for name, args in commands(folder).items()
    }
    finished = {}
    for name, process in started.items():
        out, err = process.communicate(timeout=120)
        finished[name] = subprocess.CompletedProcess(process.args, process.returncode, out, err)
    return folder, finished


def expected_fit(frame, **options):
    return tarvo.fit(frame, **SETTINGS, **options)


def check_outputs(out: Path, result, pictures: bool):
    written = sorted(path.name for path in out.iterdir())
    assert written == sorted(TABLES + SAVED + (PICTURES if pictures else []))
    assert tarvo.load(out) == result

    partitions = pd.read_csv(out / "partitions.csv", dtype={"node": str})
    assert list(partitions.columns) == [
        "node",
        "mdl_group",
        "consensus_group",
        "point_estimate_group",
    ]
    assert partitions["node"].tolist() == [str(node) for node in result.nodes]
    assert partitions["mdl_group"].tolist() == list(result.mdl_partition.values())
    assert partitions["consensus_group"].tolist() == list(result.consensus_partition.values())
    estimate = result.point_estimate()
    assert partitions["point_estimate_group"].tolist() == list(estimate.partition.values())

    samples = pd.read_csv(out / "samples.csv")
    assert len(samples) == 2 * 4
    leading = len(result.samples.columns)
    assert [f"group:{node}" for node in result.nodes] == list(samples.columns[leading:])
    pandas.testing.assert_frame_equal(
        samples.iloc[:, :leading], result.samples, check_exact=False, rtol=1e-12
    )

    report = json.loads((out / "summary.json").read_text())
    assert {"settings", "summary", "diagnostics"} <= set(report)
    assert report["partial"] is False
    assert report["settings"]["sweeps"] == 2 and report["settings"]["seed"] == 3
    assert report["num_nodes"] == len(result.nodes)
    assert report["summary"]["num_samples"] == 8
    assert report["mdl_value"] == pytest.approx(result.mdl_value, rel=1e-12)
    assert report["mdl_is_start"] is result.mdl_is_start
    assert report["point_estimate_num_groups"] == estimate.num_groups
    assert report["point_estimate_expected_vi"] == pytest.approx(estimate.expected_loss)
    assert set(report["diagnostics"]) == {"description_length", "num_groups"}
    assert set(report["diagnostics"]["num_groups"]) == {"rhat", "ess_bulk", "ess_tail"}

    for name in PICTURES if pictures else []:
        data = (out / name).read_bytes()
        assert data.startswith(PNG_MAGIC) and len(data) > 5000


FRAME = pd.DataFrame(EDGES, columns=["source", "target", "weight"])

FITS = {
    "csv": ("csv", FRAME, {}, True),
    "tsv": ("tsv", FRAME, {"merge_split": False}, False),
    "whitespace": ("txt", FRAME, {"model": "Planted_Partition"}, False),
}


@pytest.mark.parametrize(
    "run, out, frame, options, pictures",
    [(name, *case) for name, case in FITS.items()],
    ids=FITS.keys(),
)
def test_fit_writes_results(runs, run, out, frame, options, pictures):
    folder, done = runs
    process = done[run]
    assert process.returncode == 0, process.stderr
    assert "Traceback" not in process.stderr
    assert f"Results written to {folder / out}" in process.stdout
    # The command line fits what tarvo.fit fits, weights included.
    check_outputs(folder / out, expected_fit(frame, **options), pictures)


def test_progress_is_shown_unless_switched_off(runs):
    _, done = runs
    assert "Sampling" in done["csv"].stderr
    assert "Sampling" not in done["tsv"].stderr


def test_demo_writes_everything_and_says_where(runs):
    folder, done = runs
    process = done["demo"]
    assert process.returncode == 0, process.stderr
    assert "Les Miserables" in process.stderr
    out = folder / "demo"
    assert f"Results written to {out}" in process.stdout
    for name in TABLES + PICTURES:
        assert f"  {name}" in process.stdout
    data = pd.read_csv(Path(tarvo.__file__).parent / "data" / "les_miserables.csv")
    check_outputs(out, expected_fit(data), pictures=True)
    assert len(pd.read_csv(out / "partitions.csv")) == 77


@pytest.mark.parametrize(
    "run, message",
    [
        ("missing file", "no such edge list file: nowhere.csv"),
        ("negative weight", "weight -1"),
        ("word as weight", "wordy.txt, line 1: the weight 'heavy' is not a number"),
        ("non-empty output", "output folder taken exists and is not empty.*--overwrite"),
        ("four columns", r"four_columns.txt, line 1: expected 'source target \[weight\]', found 4"),
        ("missing column", "no column 'origin'.*--source-column"),
        ("bad schedule", "sweeps must be an integer in"),
        ("missing weight column", "no weight column 'count'.*--weight-column"),
        # Named by the command's flags, not by tarvo.fit's keywords.
        ("real weights", "weight 0.3: .*--weight-scale.*--round-weights"),
        ("empty weight", "gap.csv, row 2 after the header: the weight is empty"),
        ("broken csv", "broken.csv cannot be read as CSV: .*EOF inside string"),
    ],
)
def test_user_mistakes_print_one_line(runs, run, message):
    process = runs[1][run]
    assert process.returncode == 1
    assert process.stdout == ""
    lines = process.stderr.splitlines()
    assert len(lines) == 1, process.stderr
    assert lines[0].startswith("tarvo: error: ")
    assert re.search(message, lines[0])
    assert not re.search(r"\b(weight_scale|round_weights|num_chains)\b", lines[0])


def test_unknown_model_is_a_usage_error(runs):
    process = runs[1]["unknown model"]
    assert process.returncode == 2
    assert process.stderr.startswith("usage: tarvo fit")
    assert "tarvo fit: error: argument --model: unknown model 'tarvoo'" in process.stderr
    assert "Traceback" not in process.stderr


def test_version(runs):
    process = runs[1]["version"]
    assert process.returncode == 0
    assert process.stdout == f"tarvo {tarvo.__version__}\n"


def test_summary_reports_convergence(runs):
    result = expected_fit(FRAME)
    table = result.diagnostics()
    rhat = table.loc["description_length", "rhat"]
    assert f"Convergence: description length R-hat {rhat:.3f}" in runs[1]["csv"].stdout
    # The command's own words: its flags, and no source line of its code.
    warning = [line for line in runs[1]["csv"].stderr.splitlines() if "warning" in line]
    assert len(warning) == 1
    assert warning[0].startswith("tarvo: warning: the chains may not have converged")
    assert "--samples-per-chain" in warning[0] and "--num-chains" in warning[0]
    assert "cli.py" not in runs[1]["csv"].stderr


def test_real_weights_scaled_and_rounded(runs):
    folder, done = runs
    assert done["real weights scaled"].returncode == 0, done["real weights scaled"].stderr
    check_outputs(folder / "real", expected_fit(FRAME), pictures=False)


def test_existing_output_is_kept_unless_overwrite_replaces_it_whole(runs):
    folder, done = runs
    assert sorted(path.name for path in (folder / "taken").iterdir()) == ["old.txt"]
    process = done["overwrite"]
    assert process.returncode == 0, process.stderr
    # Nothing of the old folder survives, not even a picture this run did not draw.
    check_outputs(folder / "replaced", expected_fit(FRAME), pictures=False)
    assert not list(folder.glob(".*"))  # no temporary folders left behind


def test_coincidence_pairs_are_written_on_request(runs):
    folder, done = runs
    assert done["pairs"].returncode == 0, done["pairs"].stderr
    written = pd.read_csv(
        folder / "pairs" / "coincidence_pairs.csv", dtype={"source": str, "target": str}
    )
    expected = expected_fit(FRAME).coincidence_pairs(0.5)
    expected[["source", "target"]] = expected[["source", "target"]].astype(str)
    pandas.testing.assert_frame_equal(written, expected, check_dtype=False)
    assert "  coincidence_pairs.csv" in done["pairs"].stdout


def test_help_lists_every_option(runs):
    process = runs[1]["help"]
    assert process.returncode == 0
    fit_flags = re.findall(
        r"--[a-z-]+",
        tarvo.cli._parser()._subparsers._group_actions[0].choices["fit"].format_usage(),
    )
    assert fit_flags and all(flag in process.stdout for flag in fit_flags)


def test_demo_again_replaces_its_own_results_and_writes_into_an_empty_current_folder(
    tmp_path, monkeypatch
):
    options = ["--no-plots", "--no-progress", *QUICK]
    monkeypatch.chdir(tmp_path)
    assert tarvo.cli.main(["demo", *options]) == 0
    assert tarvo.cli.main(["demo", *options, "--seed", "4"]) == 0
    assert tarvo.load(tmp_path / "tarvo-demo").seed == 4
    # A folder holding something else is still refused.
    (tmp_path / "tarvo-demo" / "notes.txt").write_text("mine")
    assert tarvo.cli.main(["demo", *options]) == 1
    here = tmp_path / "here"
    here.mkdir()
    monkeypatch.chdir(here)
    assert tarvo.cli.main(["demo", "--out", ".", *options]) == 0
    assert tarvo.load(here).summary["num_samples"] == 8
    assert not [path for path in tmp_path.iterdir() if path.name.startswith(".")]
    # Not empty now: the current folder cannot be replaced.
    assert tarvo.cli.main(["demo", "--out", ".", "--overwrite", *options]) == 1


@pytest.mark.parametrize("command", ["fit", "demo"])
def test_schedule_defaults_are_those_of_tarvo_fit(command):
    args = tarvo.cli._parser().parse_args([command] + (["edges.csv"] if command == "fit" else []))
    defaults = inspect.signature(tarvo.fit).parameters
    for name in ("sweeps", "burn_sweeps", "num_chains", "samples_per_chain", "thinning"):
        assert getattr(args, name) == defaults[name].default


@pytest.mark.parametrize(
    ("message", "expected"),
    [
        (
            "read them with weight_model='exponential' or 'normal'",
            "read them with --weight-model 'exponential' or 'normal'",
        ),
        ("or pass weight_scale=0.01", "or pass --weight-scale 0.01"),
        ("or round_weights=True", "or --round-weights"),
        ("raise samples_per_chain or num_chains", "raise --samples-per-chain or --num-chains"),
        ("see result.diagnostics()", 'see the "diagnostics" of summary.json'),
    ],
)
def test_messages_name_the_command_line_flags(message, expected):
    assert tarvo.cli.as_flags(message) == expected
