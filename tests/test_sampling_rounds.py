"""Fits that sample until converged: the rule that sets each round, the
schedule it leaves in the result, the time budget and its warning, and the
stored samples kept bounded."""

import math
import types
import warnings

import networkx as nx
import numpy as np
import pandas as pd
import pytest
from test_convergence import autoregressive_chains

import tarvo
from tarvo import _fit
from tarvo._sampling_rounds import UntilConverged, judge, stored_samples_cap
from tarvo.convergence import ESS_TARGET, RHAT_LIMIT, warn_short_of_targets


def columns(draws):
    """Sample columns as the native fit hands them over: the watched ones,
    the description length and number of groups moving, the rest fixed."""
    chains, length = draws.shape
    return {
        "description_length": draws,
        "num_groups": np.round(draws * 2.0),
        "density_in": np.full((chains, length), 0.3),
        "degree_correction": np.zeros((chains, length)),
    }


def rule(**changes):
    settings = {"sweeps": 4, "cap": 1000, "deadline": math.inf, "started": 0.0}
    return UntilConverged(**{**settings, **changes})


@pytest.mark.parametrize(
    "draws, plan",
    [
        (np.random.default_rng(1).normal(size=(2, 600)), None),
        (autoregressive_chains(np.random.default_rng(2), 2, 300, 0.9), "more"),
        (autoregressive_chains(np.random.default_rng(3), 2, 300, 0.0, shift=0.5), "more"),
    ],
    ids=["independent draws", "correlated draws", "chains slightly apart"],
)
def test_the_rule_stops_at_the_targets_and_asks_for_more_below_them(draws, plan):
    deciding = rule()
    decided = deciding(columns(draws))
    if plan is None:
        assert decided is None and deciding.converged
        return
    more, sweeps, halve = decided
    assert not deciding.converged and not deciding.out_of_time
    # Between half and all of what was sampled, at the same spacing.
    assert draws.shape[1] // 2 <= more <= draws.shape[1] and (sweeps, halve) == (4, False)
    assert deciding.rounds[-1].problems


def test_a_quantity_that_never_moves_is_no_problem_and_one_fixed_apart_is():
    still = np.random.default_rng(4).normal(size=(2, 600))
    verdict = judge({**columns(still), "variation_in": np.full((2, 600), 0.5)})
    assert verdict.problems == [] and verdict.ess >= ESS_TARGET and verdict.rhat <= RHAT_LIMIT
    apart = np.vstack([np.full(600, 2.0), np.full(600, 3.0)])
    verdict = judge({**columns(still), "num_groups": apart})
    assert verdict.problems == [
        "the number of groups stays fixed within each chain but differs between them"
    ]


def test_stored_samples_are_halved_with_doubled_sweeps_at_the_cap():
    correlated = autoregressive_chains(np.random.default_rng(5), 2, 300, 0.95)
    deciding = rule(cap=400)
    more, sweeps, halve = deciding(columns(correlated))
    assert halve and sweeps == 8 and 150 < 150 + more <= 400
    # The next round counts its own samples: 150 kept plus `more` new ones.
    deciding(columns(autoregressive_chains(np.random.default_rng(6), 2, 150 + more, 0.95)))
    assert deciding.samples_drawn == 300 + more
    assert deciding.sampled_sweeps == 300 * 4 + more * 8


def test_the_rule_ends_when_no_useful_round_fits_in_the_time_left():
    correlated = autoregressive_chains(np.random.default_rng(7), 2, 300, 0.95)
    deciding = rule(deadline=0.0)
    assert deciding(columns(correlated)) is None
    assert deciding.out_of_time and not deciding.converged


@pytest.mark.parametrize(
    "nodes, chains, cap",
    [(34, 2, 1000), (10**4, 2, 1000), (10**5, 2, 500), (10**6, 2, 300), (10**6, 8, 300)],
)
def test_the_stored_samples_cap_bounds_the_partitions_kept(nodes, chains, cap):
    assert stored_samples_cap(nodes, chains, 300) == cap


def test_a_default_fit_samples_until_the_targets_are_met():
    with warnings.catch_warnings():
        warnings.simplefilter("error", tarvo.ConvergenceWarning)
        result = tarvo.fit(nx.karate_club_graph(), seed=2)
    sampling = result.settings["sampling"]
    assert sampling["converged"] and sampling["rounds"] >= 1
    assert result.settings["samples_per_chain"] == len(result.samples) // 2
    table = result.diagnostics()
    assert (table["rhat"] <= RHAT_LIMIT).all()
    assert (table[["ess_bulk", "ess_tail"]] >= ESS_TARGET).all().all()


def test_a_fit_out_of_time_warns_with_what_is_missing_and_how_far_it_got(monkeypatch):
    # No more stored samples than the first round's: the second round halves them.
    monkeypatch.setattr(_fit, "stored_samples_cap", lambda nodes, chains, first: first)
    with pytest.warns(tarvo.ConvergenceWarning) as caught:
        result = tarvo.fit(nx.les_miserables_graph(), seed=1, max_time=4.0)
    (message,) = [str(w.message) for w in caught]
    assert "did not reach the convergence targets" in message
    assert "within max_time=4 s" in message and "samples per chain" in message
    sampling = result.settings["sampling"]
    assert not sampling["converged"] and sampling["max_time"] == 4.0
    stored = result.settings["samples_per_chain"]
    assert stored <= _fit.FIRST_ROUND and len(result.samples) == 2 * stored
    if sampling["rounds"] > 1:
        assert result.settings["sweeps"] > tarvo.default_sweeps(77, 254, _fit.FIRST_ROUND)
        assert sampling["samples_drawn_per_chain"] > stored


def test_an_explicit_schedule_is_kept_exactly():
    result = tarvo.fit(nx.karate_club_graph(), seed=1, samples_per_chain=30, sweeps=2)
    assert "sampling" not in result.settings
    assert (result.settings["samples_per_chain"], result.settings["sweeps"]) == (30, 2)
    assert len(result.samples) == 60


@pytest.mark.parametrize("max_time", [0, -1.0, math.nan, "soon", True])
def test_max_time_must_be_a_positive_number(max_time):
    with pytest.raises(ValueError, match="max_time must be a positive number"):
        tarvo.fit(nx.karate_club_graph(), max_time=max_time)


def test_the_command_line_passes_max_time_and_refuses_a_bad_one(tmp_path, monkeypatch, capsys):
    from tarvo import cli

    edges = tmp_path / "edges.csv"
    edges.write_text("source,target\na,b\nb,c\n")
    with pytest.raises(SystemExit) as stopped:
        cli.main(["fit", str(edges), "--max-time", "0"])
    assert stopped.value.code == 2
    assert "expected a positive number of seconds, got '0'" in capsys.readouterr().err

    given = {}

    def fit(graph, **options):
        given.update(options)
        raise KeyboardInterrupt

    monkeypatch.setattr(cli, "fit", fit)
    cli.main(["fit", str(edges), "--max-time", "12.5", "--out", str(tmp_path / "out")])
    assert given["max_time"] == 12.5 and given["samples_per_chain"] is None


def test_chains_far_apart_end_the_rounds():
    """Chains fixed in two modes (numbers of groups 30 and 29, description
    lengths far apart): more rounds would not join them."""
    rng = np.random.default_rng(8)
    lengths = np.vstack([rng.normal(1000.0, 5.0, 300), rng.normal(1500.0, 5.0, 300)])
    groups = np.vstack([rng.integers(30, 32, 300), rng.integers(28, 30, 300)]).astype(float)
    deciding = rule()
    assert deciding({"description_length": lengths, "num_groups": groups}) is None
    assert deciding.apart and not deciding.converged and not deciding.out_of_time
    assert deciding.summary()["chains_apart"]
    # Chains of one mode that mix slowly go on.
    slow = autoregressive_chains(np.random.default_rng(9), 2, 300, 0.97)
    deciding = rule()
    assert deciding(columns(slow)) is not None and not deciding.apart


def test_the_warning_of_chains_apart_says_where_their_searches_ended():
    samples = pd.DataFrame(
        {
            "chain_id": [0] * 5 + [1] * 5,
            "num_groups": [30] * 5 + [29] * 5,
            "description_length": [290950.0 + k for k in range(5)]
            + [292450.0 + k for k in range(5)],
        }
    )
    sampling = {"rounds": 1, "seconds": 45.2, "samples_drawn_per_chain": 5, "chains_apart": True}
    result = types.SimpleNamespace(
        settings={"samples_per_chain": 5, "sweeps": 6, "sampling": {**sampling, "max_time": 180}},
        samples=samples,
        native=types.SimpleNamespace(start_description_lengths=np.array([290945.9, 292445.9])),
    )
    with pytest.warns(tarvo.ConvergenceWarning) as caught:
        warn_short_of_targets(result, ["R-hat of the number of groups 6.3 (target 1.01)"])
    message = str(caught[0].message)
    assert "the rounds ended early, as the chains sit apart: R-hat of the number" in message
    assert "chain 0 holds 30 groups" in message and "chain 1 holds 29 groups" in message
    assert "start searches that ended apart (chain 1 1,500.0 nats longer than chain 0)" in message
