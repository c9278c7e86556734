"""A fit's samples as an ArviZ InferenceData, for ArviZ's diagnostics and plots."""

from __future__ import annotations

import numpy as np

from ._models import PARAMETERS

__all__ = ["inference_data"]

# The sampled quantities, in the order of the table of samples.
_QUANTITIES = (
    "description_length",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_W_b",
    "H_A_G_b",
    "num_groups",
    *PARAMETERS,
)


def inference_data(result):
    """The posterior group of an ``arviz.InferenceData``: every quantity of
    `_QUANTITIES` that `result.samples` holds, shaped (chain, draw); chains
    of unequal length (a stopped fit) are cut to the shortest, as
    `FitResult.diagnostics` cuts them. Needs at least one sample."""
    try:
        import arviz
    except ImportError as error:
        raise ImportError(
            "to_arviz needs ArviZ: pip install arviz (or tarvo-sbm[arviz])"
        ) from error
    samples = result.samples
    chains = [table for _, table in samples.groupby("chain_id", sort=True)]
    length = min((len(table) for table in chains), default=0)
    posterior = {
        name: np.stack([table[name].to_numpy()[:length] for table in chains])
        for name in _QUANTITIES
        if name in samples.columns
    }
    chain_ids = [int(table["chain_id"].iloc[0]) for table in chains]
    return arviz.from_dict(
        posterior=posterior,
        coords={"chain": chain_ids, "draw": np.arange(length)},
    )
