"""FitResult.explain: the result in plain words, for Python and the command line."""

import networkx as nx
import pytest
from test_minimize import planted_edges

import tarvo
from tarvo._explain import explanation


@pytest.fixture(scope="module")
def karate():
    graph = nx.karate_club_graph()
    return graph, tarvo.fit(graph, seed=1, samples_per_chain=60)


def test_karate_says_the_shortest_description_separates_hubs_from_periphery(karate):
    graph, result = karate
    lines = result.explain(graph).splitlines()
    assert [line.split(":")[0] for line in lines] == [
        "Model",
        "Groups",
        "Structure",
        "Degrees",
        "Chains",
    ]
    assert lines[0].startswith(f"Model: {result.model} with the weights read as geometric")
    assert "result.model_choice lists them all" in lines[0]
    assert "hubs and periphery" in lines[3] and 'model="traditional_SBM"' in lines[3]
    assert (
        lines[4]
        == "Chains: 2 chains of 60 samples each (a fixed schedule): see result.diagnostics()."
    )
    # Without the graph: what the result alone tells.
    assert [line.split(":")[0] for line in result.explain().splitlines()] == [
        "Model",
        "Groups",
        "Chains",
    ]
    # The command line's words for the same things.
    words = explanation(result, graph, command_line=True)
    assert 'the "model_choice" of summary.json' in words and "tarvo fit --model" in words
    assert "result." not in words


def test_assortative_groups_and_a_fit_sampled_until_converged():
    pairs, _ = planted_edges(60, 3, 0.4, 0.02, seed=3)
    result = tarvo.fit(pairs, seed=2, model="tarvo", weight_model="counts")
    lines = result.explain(pairs).splitlines()
    assert lines[0] == "Model: tarvo (as named)."
    assert lines[1].startswith("Groups: the point estimate holds 3 groups (20, 20, 20 nodes)")
    assert "assortative: more than" in lines[2]
    assert not any(line.startswith("Degrees") for line in lines)
    assert lines[-1].startswith("Chains: the 2 chains met the convergence targets")
