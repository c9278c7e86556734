"""FitResult.to_arviz: the samples as an ArviZ InferenceData, whose R-hat and
effective sample sizes are tarvo's own."""

import networkx as nx
import numpy as np
import pytest

import tarvo

az = pytest.importorskip("arviz")

TERMS = ["description_length", "H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_G_b"]
PARAMETERS = ["density_in", "density_out", "variation_in", "variation_out", "degree_correction"]


@pytest.fixture(
    scope="module", params=[("counts", 40), ("geometric", 41)], ids=["counts 40", "geometric 41"]
)
def result(request):
    weight_model, samples_per_chain = request.param
    return tarvo.fit(
        nx.karate_club_graph(),
        weight_model=weight_model,
        num_chains=3,
        samples_per_chain=samples_per_chain,
        sweeps=1,
        burn_sweeps=5,
        seed=2,
    )


def test_the_posterior_holds_every_sampled_quantity_by_chain_and_draw(result):
    posterior = result.to_arviz().posterior
    expected = TERMS + ["num_groups"] + PARAMETERS
    if result.weight_model != "counts":
        expected.insert(expected.index("H_A_G_b"), "H_W_b")
    assert sorted(posterior.data_vars) == sorted(expected)
    length = result.settings["samples_per_chain"]
    assert posterior.sizes == {"chain": 3, "draw": length}
    assert posterior["chain"].values.tolist() == [0, 1, 2]
    samples = result.samples
    for name in expected:
        for chain in range(3):
            np.testing.assert_array_equal(
                posterior[name].sel(chain=chain).values,
                samples.loc[samples["chain_id"] == chain, name].to_numpy(),
            )


def test_arviz_diagnostics_equal_tarvos(result):
    """R-hat and bulk ESS agree for any length. Tail ESS takes the 5% and 95%
    quantiles of the split chains in tarvo, of all draws in ArviZ: the two
    differ by the middle draw of a chain of odd length, which split chains
    drop, and agree once it is dropped."""
    ours = result.diagnostics()
    posterior = result.to_arviz().posterior[list(ours.index)]
    assert np.isfinite(ours.to_numpy()).all(), "the diagnostics should be defined"
    length = posterior.sizes["draw"]
    split_draws = posterior.drop_isel(draw=[length // 2]) if length % 2 else posterior
    theirs = {
        "rhat": az.rhat(posterior),
        "ess_bulk": az.ess(posterior, method="bulk"),
        "ess_tail": az.ess(split_draws, method="tail"),
    }
    for quantity in ours.index:
        for column, values in theirs.items():
            assert float(values[quantity]) == pytest.approx(ours.loc[quantity, column], abs=1e-6), (
                quantity,
                column,
            )
