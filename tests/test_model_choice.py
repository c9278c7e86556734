"""tarvo.compare_models: one row per distinct model, best first, the held-out
score per edge averaged over reproducible splits, and every mistake."""

import math
import warnings

import numpy as np
import pytest

import tarvo
from tarvo._models import DISTINCT_MODELS

# Two 5-cliques joined by one edge, with a self-loop (always kept for training).
EDGES = (
    [(f"a{u}", f"a{v}", 2) for u in range(5) for v in range(u + 1, 5)]
    + [(f"b{u}", f"b{v}", 1) for u in range(5) for v in range(u + 1, 5)]
    + [("a0", "b0", 1), ("a1", "a1", 2)]
)
QUICK = {"sweeps": 1, "burn_sweeps": 3, "samples_per_chain": 2, "num_chains": 1}


@pytest.fixture(scope="module")
def table():
    return tarvo.compare_models(
        EDGES, models=["planted_partition", "TARVO", "tarvo"], splits=3, seed=2, **QUICK
    )


def test_one_row_per_model_best_first(table):
    assert sorted(table.index) == ["planted_partition", "tarvo"]
    assert list(table.columns) == [
        "log_predictive_per_edge",
        "standard_error",
        "mean_num_groups",
        "unsettled_fits",
    ]
    assert table["unsettled_fits"].between(0, 3).all()
    scores = table["log_predictive_per_edge"].to_numpy()
    assert np.all(np.diff(scores) <= 0)
    assert np.all(np.isfinite(table.to_numpy()))


def test_scores_are_held_out_scores_per_edge_over_the_splits(table):
    links = [edge for edge in EDGES if edge[0] != edge[1]]
    loops = [edge for edge in EDGES if edge[0] == edge[1]]
    nodes = list(dict.fromkeys(label for u, v, _ in EDGES for label in (u, v)))
    scores, groups = [], []
    for split in range(3):
        train, test = tarvo.split_edges(links, 0.1, seed=2 + split, nodes=nodes)
        assert len(test) == 2
        fitted = tarvo.fit(
            train + loops,
            model="tarvo",
            seed=2,
            nodes=nodes,
            store_posterior_predictive_data=True,
            **QUICK,
        )
        scores.append(fitted.log_posterior_predictive(test) / len(test))
        groups.append(fitted.summary["mean_num_groups"])
    row = table.loc["tarvo"]
    assert row["log_predictive_per_edge"] == pytest.approx(np.mean(scores), rel=1e-12)
    assert row["standard_error"] == pytest.approx(np.std(scores, ddof=1) / math.sqrt(3))
    assert row["mean_num_groups"] == pytest.approx(np.mean(groups))


@pytest.mark.parametrize(
    ("reading", "scale"), [("exponential", 0.37), ("normal", -0.37), ("auto", 0.37)]
)
def test_real_weights_are_compared_under_the_reading_asked_for(reading, scale):
    real = [(u, v, scale * w + 0.01 * k) for k, (u, v, w) in enumerate(EDGES) if u != v]
    table = tarvo.compare_models(
        real, models="tarvo", weight_model=reading, splits=2, seed=2, **QUICK
    )
    assert np.isfinite(table.loc["tarvo", "log_predictive_per_edge"])


def test_every_distinct_model_by_default_and_one_warning():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        table = tarvo.compare_models(EDGES, splits=1, **QUICK)
    assert sorted(table.index) == sorted(DISTINCT_MODELS)
    assert table["standard_error"].isna().all()  # one split: no spread to measure
    convergence = [w for w in caught if issubclass(w.category, tarvo.ConvergenceWarning)]
    assert len(convergence) == 1
    message = str(convergence[0].message)
    assert f"{len(DISTINCT_MODELS)} of {len(DISTINCT_MODELS)} fits" in message
    assert (table["unsettled_fits"] == 1).all()
    for model in DISTINCT_MODELS:
        assert f"{model} 1 of 1" in message


def test_one_model_may_be_named_by_a_string_and_the_seed_is_reported():
    table = tarvo.compare_models(EDGES, models="tarvo", splits=1, seed=np.int64(4), **QUICK)
    assert list(table.index) == ["tarvo"]
    assert table.attrs["seed"] == 4


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"models": ["tarvoo"]}, ValueError, "unknown model 'tarvoo'; choose one of"),
        ({"models": [3]}, TypeError, "model must be a string"),
        ({"models": []}, ValueError, "models is empty; name at least one model"),
        ({"splits": 0}, ValueError, "splits is 0; give a whole number"),
        ({"splits": 2.0}, ValueError, "splits is 2.0"),
        ({"test_fraction": 0.0}, ValueError, "test_fraction is 0.0; give a share"),
        ({"test_fraction": 1}, ValueError, "test_fraction is 1; give a share"),
        ({"test_fraction": 0.01}, ValueError, "leaves 0 test edges"),
    ],
    ids=lambda value: str(value) if isinstance(value, dict) else None,
)
def test_mistakes_are_rejected_before_fitting(options, error, message):
    with pytest.raises(error, match=message):
        tarvo.compare_models(EDGES, **{"splits": 2, **QUICK, **options})
