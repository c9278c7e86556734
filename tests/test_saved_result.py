"""Results that last: native and front-end results pickle, save to a folder of
open files and load back to equal results (posterior predictive included);
pooled one-chain fits equal the multi-chain fit; states that are inconsistent
or from a later format are refused with clear errors."""

import json
import pickle

import numpy as np
import pandas as pd
import pytest

import _tarvo
import tarvo
from tarvo import _saved_result

# Two weighted 4-cliques joined by one edge, with labels of every kind a saved
# result keeps.
LABELS = ["ann", 7, 2.5, ("pair", 1), None, True, "eve", ("x", ("y", 2))]
INDEXED_EDGES = (
    [(u, v, 2) for u in range(4) for v in range(u + 1, 4)]
    + [(u, v, 1 + (u * v) % 3) for u in range(4, 8) for v in range(u + 1, 8)]
    + [(3, 4, 1), (0, 0, 2)]
)
EDGES = [(LABELS[u], LABELS[v], w) for u, v, w in INDEXED_EDGES]
HELD_OUT = [("ann", 7, 1), (2.5, "eve", 2)]
INDEXED_HELD_OUT = [(0, 1, 1.0), (2, 6, 2.0)]
SCHEDULE = {"sweeps": 2, "burn_sweeps": 5, "samples_per_chain": 3, "num_chains": 3, "seed": 5}


def native_fit(store=True, **options):
    return _tarvo.fit_backend(
        len(LABELS),
        INDEXED_EDGES,
        store_posterior_predictive_data=store,
        **{**SCHEDULE, **options},
    )


@pytest.fixture(scope="module", params=[True, False], ids=["with counts", "without counts"])
def result(request):
    return tarvo.fit(EDGES, store_posterior_predictive_data=request.param, **SCHEDULE)


def same_state(a, b):
    return tarvo.FitResult(a, LABELS, {}) == tarvo.FitResult(b, LABELS, {})


def predictive(result):
    """Held-out scores with the default and a given scale, where the samples
    kept their counts (refused otherwise)."""
    if not result.settings["store_posterior_predictive_data"]:
        with pytest.raises(ValueError, match="kept no block counts"):
            result.log_posterior_predictive(HELD_OUT, f=0.5)
        return []
    return [result.log_posterior_predictive(HELD_OUT, f=f) for f in (None, 0.5)]


# ---------------------------------------------------------------- pickle


def test_native_result_pickles_to_an_equal_result():
    native = native_fit()
    copy = pickle.loads(pickle.dumps(native))
    assert type(copy) is _tarvo.FitResult and same_state(copy, native)
    assert copy.log_posterior_predictive(INDEXED_HELD_OUT) == native.log_posterior_predictive(
        INDEXED_HELD_OUT
    )
    pd.testing.assert_frame_equal(copy.samples_df(), native.samples_df())


def test_front_end_result_pickles_to_an_equal_result(result):
    assert len(result.samples) == 9  # builds the cached table, which is not pickled
    copy = pickle.loads(pickle.dumps(result))
    assert copy == result and "_sample_table" not in vars(copy)
    assert predictive(copy) == predictive(result)
    assert copy.consensus_partition == result.consensus_partition


# ---------------------------------------------------------------- save and load


def test_save_and_load_round_trip(result, tmp_path):
    path = result.save(tmp_path / "saved")
    loaded = tarvo.load(path)
    assert loaded == result and loaded.nodes == LABELS
    assert predictive(loaded) == predictive(result)
    pd.testing.assert_frame_equal(loaded.samples, result.samples)
    assert not list(tmp_path.glob(".*")), "temporary files left behind"


def test_saved_files_are_plain_tables_and_arrays(tmp_path):
    result = tarvo.fit(EDGES, store_posterior_predictive_data=True, **SCHEDULE)
    folder = result.save(tmp_path / "saved")
    manifest = json.loads((folder / "result.json").read_text())
    assert manifest["format"] == "tarvo-result" and manifest["format_version"] == 2
    assert manifest["tarvo_version"] == tarvo.__version__ and manifest["partial"] is False
    assert manifest["settings"] == result.settings
    records = pd.read_csv(folder / "sample_records.csv")
    assert list(records.columns) == ["sample_id"] + [name for name, _, _ in _tarvo.SAMPLE_COLUMNS]
    shown = result.samples.columns
    pd.testing.assert_frame_equal(records[shown], result.samples, check_dtype=False)
    partitions = np.load(folder / "sample_partitions.npy")
    assert partitions.shape == (9, len(LABELS))
    assert np.array_equal(partitions, result.partitions.to_numpy())
    groups = np.load(folder / "block_groups.npy")
    assert np.array_equal(groups, records["num_groups"])
    # Each sample's edge counts in sparse form: the non-zero cells of the
    # upper triangle.
    lengths = np.load(folder / "edge_count_lengths.npy")
    dense = result.native.state()["edge_counts"]
    tables = np.split(dense, np.cumsum(groups**2)[:-1])
    assert lengths.tolist() == [
        int((np.triu(t.reshape(b, b)) != 0).sum()) for t, b in zip(tables, groups)
    ]
    assert len(np.load(folder / "edge_count_cells.npy")) == lengths.sum()
    assert not (folder / "edge_counts.npy").exists()


@pytest.mark.parametrize("weight_model", ["counts", "geometric"])
def test_a_folder_of_full_edge_counts_loads_to_the_same_result(tmp_path, weight_model):
    """Folders of format version 1 keep every sample's edge counts (and
    weight sums) in full."""
    result = tarvo.fit(
        EDGES,
        store_posterior_predictive_data=True,
        model="tarvo",
        weight_model=weight_model,
        **SCHEDULE,
    )
    folder = result.save(tmp_path / "saved")
    manifest = json.loads((folder / "result.json").read_text())
    for key in ("edge_count_cells", "edge_count_values", "edge_count_lengths"):
        (folder / manifest["files"].pop(key)).unlink()
    state = result.native.state()
    np.save(folder / "edge_counts.npy", state["edge_counts"])
    np.save(folder / "weight_sums.npy", state["weight_sums"])
    manifest["files"]["edge_counts"] = "edge_counts.npy"
    manifest["format_version"] = 1
    (folder / "result.json").write_text(json.dumps(manifest))
    for loaded in (tarvo.load(folder), tarvo.load(result.save(tmp_path / "sparse"))):
        assert loaded == result
        assert predictive(loaded) == predictive(result)
        pairs = [("ann", "eve"), (7, 2.5), (("pair", 1), True)]
        np.testing.assert_array_equal(loaded.edge_scores(pairs), result.edge_scores(pairs))


def test_save_refuses_an_existing_folder_unless_told_to_overwrite(tmp_path):
    first = tarvo.fit(EDGES, **SCHEDULE)
    second = tarvo.fit(EDGES, **{**SCHEDULE, "seed": 6})
    first.save(tmp_path / "saved")
    # Named as the call's keyword, not as the command line's flag.
    with pytest.raises(FileExistsError, match="not empty.*pass overwrite=True"):
        second.save(tmp_path / "saved")
    assert tarvo.load(tmp_path / "saved") == first
    second.save(tmp_path / "saved", overwrite=True)
    assert tarvo.load(tmp_path / "saved") == second
    assert sorted(p.name for p in tmp_path.iterdir()) == ["saved"]


def test_a_failed_save_leaves_the_target_as_it_was(tmp_path, monkeypatch):
    result = tarvo.fit(EDGES, **SCHEDULE)

    def fail_midway(path):
        path.write_text("half")
        raise OSError("disk full")

    monkeypatch.setattr(_saved_result, "_npy_writer", lambda array: fail_midway)
    # Exported, and an OSError like the failure it reports.
    with pytest.raises(tarvo.IncompleteOutput, match="disk full") as failure:
        result.save(tmp_path / "saved")
    assert isinstance(failure.value, OSError)
    assert not (tmp_path / "saved").exists()
    # What was written before the failure is kept aside, never half a file.
    assert failure.value.partial == tmp_path / "saved.incomplete"
    assert "result.json" not in failure.value.written
    assert not [p for p in failure.value.partial.iterdir() if p.name.startswith(".")]


def test_labels_that_json_cannot_hold_are_refused_before_writing(tmp_path):
    result = tarvo.fit([(frozenset({1}), "b", 1), ("b", "c", 1)], **SCHEDULE)
    with pytest.raises(ValueError, match="frozenset.*pickle the result instead"):
        result.save(tmp_path / "saved")
    assert list(tmp_path.iterdir()) == []


def one_chain_of(result, chain):
    """Chain `chain` of `result`'s fit, run natively as chain 0 of seed + chain."""
    seed = result.settings["seed"] + chain
    settings = {**result.settings, "num_chains": 1, "seed": seed}
    return _tarvo.fit_backend(len(result.nodes), INDEXED_EDGES, **settings)


def starts_of(result):
    native = result.native
    return (
        native.start_partitions.tolist(),
        native.start_description_lengths.tolist(),
        native.start_chain_ids.tolist(),
    )


# Every way a result is copied: (copy of a result into a folder path, whether
# the copy times nothing anew).
COPIES = {
    "pickle": (lambda result, path: pickle.loads(pickle.dumps(result)), True),
    "save and load": (lambda result, path: tarvo.load(result.save(path)), True),
    "state": (
        lambda result, path: tarvo.FitResult(
            _tarvo.FitResult.from_state(result.native.state()), result.nodes, result.settings
        ),
        True,
    ),
    "pooled one-chain fits": (
        lambda result, path: tarvo.FitResult(
            _tarvo.pool_results([one_chain_of(result, c) for c in range(3)]),
            result.nodes,
            result.settings,
        ),
        False,
    ),
}


@pytest.mark.parametrize("copy", [copy for copy, _ in COPIES.values()], ids=list(COPIES))
def test_the_starts_and_the_mdl_state_survive_every_copy(tmp_path, copy):
    result = tarvo.fit(EDGES, store_posterior_predictive_data=True, **SCHEDULE)
    again = copy(result, tmp_path / "saved")
    assert again == result
    assert len(starts_of(result)[0]) == SCHEDULE["num_chains"]
    assert starts_of(again) == starts_of(result)
    assert again.mdl_value == result.mdl_value and again.mdl_is_start == result.mdl_is_start
    assert again.mdl_partition == result.mdl_partition


@pytest.mark.parametrize(("copy", "same_seconds"), list(COPIES.values()), ids=list(COPIES))
def test_the_move_statistics_survive_every_copy(tmp_path, copy, same_seconds):
    result = tarvo.fit(EDGES, **SCHEDULE)
    moves = result.move_statistics
    # Chain by chain, the four kinds a default fit's sweeps draw from.
    kinds = ["parameter_move", "single_site_move", "merge_split_move", "guided_node_move"]
    assert moves["chain_id"].tolist() == [c for c in range(3) for _ in kinds]
    assert moves["move"].tolist() == kinds * 3
    sweeps = SCHEDULE["burn_sweeps"] + SCHEDULE["samples_per_chain"] * SCHEDULE["sweeps"]
    assert (moves.groupby("chain_id")["proposed"].sum() == sweeps * len(LABELS)).all()
    assert ((0 <= moves["accepted"]) & (moves["accepted"] <= moves["proposed"])).all()
    assert moves["acceptance_rate"].tolist() == (moves["accepted"] / moves["proposed"]).tolist()
    assert (moves["seconds"] >= 0).all()
    again = copy(result, tmp_path / "saved").move_statistics
    if same_seconds:
        pd.testing.assert_frame_equal(again, moves)
    else:
        timeless = ["chain_id", "move", "proposed", "accepted", "acceptance_rate"]
        pd.testing.assert_frame_equal(again[timeless], moves[timeless])


def test_a_folder_or_state_without_move_statistics_loads_without_them(tmp_path):
    """Results saved before chains kept their move statistics have no such file."""
    result = tarvo.fit(EDGES, **SCHEDULE)
    folder = result.save(tmp_path / "saved")
    manifest = json.loads((folder / "result.json").read_text())
    (folder / manifest["files"].pop("move_records")).unlink()
    (folder / "result.json").write_text(json.dumps(manifest))
    state = {k: v for k, v in result.native.state().items() if k != "move_columns"}
    for old in (
        tarvo.load(folder),
        tarvo.FitResult(_tarvo.FitResult.from_state(state), LABELS, {}),
    ):
        moves = old.move_statistics
        assert moves.empty
        assert list(moves.columns) == list(result.move_statistics.columns)
        assert old.native.samples_df().equals(result.native.samples_df())


def test_a_folder_or_state_without_starts_loads_with_the_mdl_over_samples(tmp_path):
    """Results saved before chains kept their starts have no start files."""
    result = tarvo.fit(EDGES, **SCHEDULE)
    folder = result.save(tmp_path / "saved")
    manifest = json.loads((folder / "result.json").read_text())
    for key in ("start_records", "start_partitions"):
        (folder / manifest["files"].pop(key)).unlink()
    (folder / "result.json").write_text(json.dumps(manifest))
    state = {k: v for k, v in result.native.state().items() if not k.startswith("start_")}
    for old in (tarvo.load(folder).native, _tarvo.FitResult.from_state(state)):
        assert old.start_partitions.shape == (0, len(LABELS))
        assert old.lowest_description_length == old.mdl_value == result.native.mdl_value
        assert old.lowest_partition == result.native.mdl_partition and not old.lowest_is_start
        assert old.samples_df().equals(result.native.samples_df())


def test_partial_mark_survives_pickle_and_save(tmp_path):
    result = tarvo.fit(EDGES, **SCHEDULE)
    partial = tarvo.FitResult(result.native, result.nodes, result.settings, partial=True)
    assert partial != result and "partial" in repr(partial)
    assert pickle.loads(pickle.dumps(partial)).partial
    assert tarvo.load(partial.save(tmp_path / "saved")).partial


@pytest.mark.parametrize(
    "change, message",
    [
        ({"format_version": 3}, "format version 3; this tarvo .* reads versions up to 2"),
        ({"state_version": 2}, "format version 2 by a newer tarvo"),
        ({"format": "something-else"}, "does not describe a saved tarvo result"),
    ],
    ids=["newer folder format", "newer state format", "another format"],
)
def test_later_or_foreign_formats_are_refused(tmp_path, change, message):
    folder = tarvo.fit(EDGES, **SCHEDULE).save(tmp_path / "saved")
    manifest = json.loads((folder / "result.json").read_text())
    (folder / "result.json").write_text(json.dumps({**manifest, **change}))
    with pytest.raises(ValueError, match=message):
        tarvo.load(folder)


def edit_array(filename, change):
    def tamper(folder):
        array = np.load(folder / filename)
        np.save(folder / filename, change(array))

    return tamper


def edit_json(filename, change):
    def tamper(folder):
        path = folder / filename
        path.write_text(json.dumps(change(json.loads(path.read_text()))))

    return tamper


def edit_records(column, value):
    def tamper(folder):
        records = pd.read_csv(folder / "sample_records.csv")
        records.loc[0, column] = value
        records.to_csv(folder / "sample_records.csv", index=False)

    return tamper


def with_entry(array, index, value):
    array = array.copy()
    array[index] = value
    return array


def one_node_moved(counts):
    """Group 0 counted one node short and group 1 one over: the total holds,
    whatever the sizes of the two groups."""
    return with_entry(with_entry(counts, 0, counts[0] - 1), 1, counts[1] + 1)


@pytest.mark.parametrize(
    "tamper, message",
    [
        (
            edit_array("sample_partitions.npy", lambda p: p.astype(np.int64) + 2**32),
            r"sample_partitions.npy .*holds 4294967296, which does not fit a 32-bit integer",
        ),
        (
            edit_json("result.json", lambda m: {**m, "num_nodes": -8}),
            r"result.json .*holds -8, a negative num_nodes",
        ),
        (
            edit_array("node_counts.npy", lambda c: with_entry(c, 0, -c[0])),
            r"node_counts.npy .*counts -\d+ nodes in group 0",
        ),
        (
            edit_array("node_counts.npy", one_node_moved),
            r"node_counts.npy .*to which its partition gives",
        ),
        (
            edit_array("edge_count_values.npy", lambda c: with_entry(c, 1, -1)),
            r"edge_count_values.npy .*non-negative and symmetric",
        ),
        (
            edit_array("edge_count_values.npy", lambda c: with_entry(c, 0, c[0] + 2)),
            r"edge_count_values.npy .*edge ends in group 0, whose training degrees sum to",
        ),
        (
            edit_array("training_degrees.npy", lambda d: with_entry(d, 2, -1.0)),
            r"training_degrees.npy .*holds -1, which is not a non-negative",
        ),
        (
            edit_records("density_in", -0.5),
            r"sample 0 in sample_records.csv .*density_in -0.5, which must be a non-negative",
        ),
        (
            edit_records("concentration_out", float("nan")),
            r"sample_records.csv .*concentration_out nan",
        ),
        (
            edit_records("num_groups", len(LABELS)),
            "keeps counts of a number of groups other than its num_groups",
        ),
        (
            edit_json("nodes.json", lambda n: [n[0], *n[:-1]]),
            "nodes.json lists the node 'ann' twice",
        ),
    ],
    ids=[
        "labels that wrap",
        "negative node count of the graph",
        "negative node count of a group",
        "node counts of other groups",
        "negative edge count",
        "edge counts that are not the degrees",
        "negative degree",
        "negative density",
        "concentration not a number",
        "contradictory group counts",
        "duplicate node labels",
    ],
)
def test_load_refuses_a_tampered_folder_naming_the_file_and_value(tmp_path, tamper, message):
    fitted = tarvo.fit(EDGES, store_posterior_predictive_data=True, **SCHEDULE)
    folder = fitted.save(tmp_path / "saved")
    assert tarvo.load(folder) == fitted
    tamper(folder)
    with pytest.raises(ValueError, match=message):
        tarvo.load(folder)


def test_load_of_a_folder_without_a_result_says_so(tmp_path):
    with pytest.raises(FileNotFoundError, match="no saved tarvo result"):
        tarvo.load(tmp_path)


# ---------------------------------------------------------------- the native state


def corrupt(state, key, value):
    """A copy of `state` with one entry (or column, as "columns.name",
    "start_columns.name" or "move_columns.name") replaced, or removed when
    `value` is None."""
    state = dict(state)
    table = state
    if "." in key:
        key_of_table, key = key.split(".")
        table = state[key_of_table] = dict(state[key_of_table])
    if value is None:
        del table[key]
    else:
        table[key] = value
    return state


def test_state_lists_every_column_of_the_record():
    state = native_fit().state()
    assert list(state["columns"]) == [name for name, _, _ in _tarvo.SAMPLE_COLUMNS]
    for name, kind, _ in _tarvo.SAMPLE_COLUMNS:
        assert state["columns"][name].dtype == (np.int32 if kind == "int" else np.float64)
    assert state["partitions"].shape == (9, len(LABELS))
    assert state["training_degrees"].shape == (len(LABELS),)


@pytest.mark.parametrize(
    "key, value, error, message",
    [
        ("num_nodes", -1, ValueError, "negative num_nodes"),
        ("num_nodes", "8", TypeError, "not an integer"),
        ("partitions", np.zeros((9, 7), np.int32), ValueError, "one column per node"),
        ("partitions", np.full((9, 8), 99, np.int32), ValueError, r"outside \[0, num_groups\)"),
        ("partitions", np.zeros((9, 8)), ValueError, "integer array"),
        ("partitions", [0], ValueError, "2-dimensional"),
        ("partitions", object(), ValueError, "integer array"),
        ("columns.num_groups", None, ValueError, "no column 'num_groups'"),
        ("columns.num_groups", np.full(9, 100, np.int32), ValueError, "num_groups outside"),
        ("columns.chain_id", np.full(9, -1, np.int32), ValueError, "negative chain_id"),
        ("columns.H_b", np.zeros(8), ValueError, "one value per sample"),
        ("block_groups", np.ones(9, np.int32), ValueError, "other than its num_groups"),
        ("node_counts", np.zeros(3, np.int32), ValueError, "shorter than"),
        ("edge_counts", np.zeros(10**4, np.int32), ValueError, "longer than"),
        ("training_degrees", np.zeros(3), ValueError, "one value per node"),
        ("format_version", 0, ValueError, "format version 0"),
        ("format_version", 2**40, ValueError, "out of range"),
        ("start_partitions", None, ValueError, "come together or not at all"),
        ("start_columns", None, ValueError, "come together or not at all"),
        ("start_columns", [1], TypeError, "'start_columns' is not a dictionary"),
        ("start_partitions", np.zeros((3, 7), np.int32), ValueError, "one column per node"),
        ("start_partitions", np.full((3, 8), 99, np.int32), ValueError, r"start 0 .* outside"),
        ("start_columns.H_b", np.zeros(2), ValueError, "one value per start"),
        ("start_columns.chain_id", None, ValueError, "no column 'chain_id' in 'start_columns'"),
        ("start_columns.chain_id", np.full(3, -1, np.int32), ValueError, "negative chain_id"),
        ("move_columns", [1], TypeError, "'move_columns' is not a dictionary"),
        ("move_columns.move", None, ValueError, "no column 'move' in 'move_columns'"),
        ("move_columns.move", "single_site_move", ValueError, "a sequence of names"),
        ("move_columns.move", [1] * 6, ValueError, "row 0 of 'move_columns' names no move"),
        ("move_columns.seconds", np.zeros(5), ValueError, "one value per row"),
        ("move_columns.chain_id", np.full(6, -1, np.int32), ValueError, "negative chain_id"),
        ("move_columns.accepted", np.full(6, 10**9), ValueError, r"outside \[0, proposed\]"),
    ],
)
def test_inconsistent_states_are_refused(key, value, error, message):
    state = native_fit().state()
    with pytest.raises(error, match=message):
        _tarvo.FitResult.from_state(corrupt(state, key, value))


# ---------------------------------------------------------------- pooling


def test_one_chain_fits_pool_to_the_multi_chain_fit():
    seed = SCHEDULE["seed"]
    parts = [native_fit(num_chains=1, seed=seed + c) for c in range(3)]
    pooled = _tarvo.pool_results(parts)
    assert same_state(pooled, native_fit())
    assert pooled.samples_df()["chain_id"].tolist() == [0] * 3 + [1] * 3 + [2] * 3
    # Pooling copies: the parts are unchanged.
    assert set(parts[2].samples_df()["chain_id"]) == {0}


def test_pooling_renumbers_the_chains_of_each_part_after_the_last():
    two, one = native_fit(num_chains=2), native_fit(num_chains=1, seed=SCHEDULE["seed"] + 2)
    assert same_state(_tarvo.pool_results([two, one]), native_fit())


@pytest.mark.parametrize(
    "parts, message",
    [
        (lambda: [], "at least one result"),
        (
            lambda: [native_fit(), _tarvo.fit_backend(3, [(0, 1, 1.0)])],
            "different graphs: result 1 has 3 nodes",
        ),
        (
            lambda: [native_fit(), _tarvo.fit_backend(8, [(0, 1, 1.0)])],
            "training degrees of result 1 differ",
        ),
    ],
    ids=["none", "other node count", "other degrees"],
)
def test_pooling_refuses_results_of_different_graphs(parts, message):
    with pytest.raises(ValueError, match=message):
        _tarvo.pool_results(parts())
