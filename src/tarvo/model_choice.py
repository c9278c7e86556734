"""Choosing a model by how well it predicts held-out edges."""

from __future__ import annotations

import math
import numbers
import warnings
from typing import Any

import numpy as np
import pandas as pd

from ._fit import fit
from ._graph_input import to_indexed_graph
from ._models import DISTINCT_MODELS, model_name
from ._rejections import rejection
from ._seeds import resolve_seed
from .convergence import ConvergenceWarning
from .heldout import split_edges

__all__ = ["compare_models"]

# Options of tarvo.fit that say how to read the graph rather than how to fit it.
_GRAPH_OPTIONS = ("weight", "source", "target", "nodes", "weight_scale", "round_weights")


def compare_models(
    graph: Any,
    models=None,
    splits: int = 5,
    test_fraction: float = 0.1,
    seed: int = 0,
    **fit_options,
) -> pd.DataFrame:
    """Rank models by the log predictive probability of held-out edges.

    For each of `splits` reproducible splits, a share `test_fraction` of the
    edges (self-loops always stay in training) is held out, every model is
    fitted to the rest, and the held-out edges are scored with
    `FitResult.log_posterior_predictive`. Higher scores predict better.

    Parameters
    ----------
    graph : graph
        Anything `tarvo.fit` reads.
    models : str or iterable of str, optional
        Model names from `tarvo.MODELS` (any letter case). By default one name
        per distinct model: the aliases fit the same model and are left out.
    splits : int, optional
        How many held-out splits to average over.
    test_fraction : float, optional
        The share of the edges held out in each split, in (0, 1).
    seed : int, None or numpy.random.Generator, optional
        Seeds the splits (split i uses ``seed + i``) and every fit. None or a
        Generator draws the seed; the one used is ``table.attrs["seed"]``.
    **fit_options
        Passed on to `tarvo.fit`: the schedule, ``degree_correction``, and how
        to read the graph (``weight``, ``source``, ``target``, ``nodes``,
        ``weight_scale``, ``round_weights``, and ``weight_model``, "counts"
        unless given: every model reads the weights alike).

    Returns
    -------
    pandas.DataFrame
        Indexed by model, best model first, with the columns
        ``log_predictive_per_edge`` (the mean over splits of the held-out log
        predictive divided by the number of held-out edges),
        ``standard_error`` (of that mean over the splits; NaN for one split)
        ``mean_num_groups`` (the mean number of groups of the fits) and
        ``unsettled_fits`` (how many of the model's `splits` fits may not have
        converged, by `tarvo.fit`'s `ConvergenceWarning`).

    Raises
    ------
    ValueError
        When a model name is unknown, `splits` is below 1, `test_fraction` is
        outside (0, 1), or the graph has too few edges to hold some out.

    Warns
    -----
    ConvergenceWarning
        Once, when some of the fits may not have converged, naming the models
        and how many of their fits (the column ``unsettled_fits``).

    Examples
    --------
    >>> import networkx as nx, tarvo
    >>> table = tarvo.compare_models(nx.karate_club_graph(), splits=3)  # doctest: +SKIP
    >>> table.index[0]  # the best model  # doctest: +SKIP
    """
    if models is None:
        models = DISTINCT_MODELS
    elif isinstance(models, str):
        models = [models]
    names = list(dict.fromkeys(model_name(name) for name in models))
    if not names:
        raise ValueError(
            rejection("models is empty", "name at least one model, or leave models out for all")
        )
    seed = resolve_seed(seed)
    if isinstance(splits, bool) or not isinstance(splits, numbers.Integral) or splits < 1:
        raise ValueError(rejection(f"splits is {splits!r}", "give a whole number of at least 1"))
    if not isinstance(test_fraction, numbers.Real) or not 0.0 < test_fraction < 1.0:
        raise ValueError(
            rejection(f"test_fraction is {test_fraction!r}", "give a share between 0 and 1")
        )
    # Every model reads the weights alike, so that their scores compare.
    weight_model = fit_options.pop("weight_model", "counts")
    graph_options = {key: fit_options.pop(key) for key in _GRAPH_OPTIONS if key in fit_options}
    indexed = to_indexed_graph(graph, **graph_options, weight_model=weight_model)
    everyone = list(range(len(indexed.nodes)))
    loops = [edge for edge in indexed.edges if edge[0] == edge[1]]
    links = [edge for edge in indexed.edges if edge[0] != edge[1]]
    held_out = round(test_fraction * len(links))
    if held_out < 1 or held_out >= len(links):
        raise ValueError(
            rejection(
                f"holding out {test_fraction!r} of the {len(links)} edges between distinct "
                f"nodes leaves {held_out} test edges",
                "choose a test_fraction that holds out at least one edge and keeps one",
            )
        )

    scores = {name: [] for name in names}
    groups = {name: [] for name in names}
    unsettled = dict.fromkeys(names, 0)
    for split in range(splits):
        train, test = split_edges(
            links, test_fraction, seed=seed + split, nodes=everyone, weight_model=weight_model
        )
        for name in names:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", ConvergenceWarning)
                result = fit(
                    train + loops,
                    model=name,
                    weight_model=weight_model,
                    seed=seed,
                    nodes=everyone,
                    store_posterior_predictive_data=True,
                    **fit_options,
                )
            unsettled[name] += any(issubclass(w.category, ConvergenceWarning) for w in caught)
            scores[name].append(result.log_posterior_predictive(test) / len(test))
            groups[name].append(result.summary["mean_num_groups"])
    if any(unsettled.values()):
        which = ", ".join(
            f"{name} {count} of {splits}" for name, count in unsettled.items() if count
        )
        warnings.warn(
            f"{sum(unsettled.values())} of {splits * len(names)} fits may not have converged "
            f"({which}; the table's column unsettled_fits counts them per model); "
            "the ranking may change with more sweeps or chains (pass sweeps=, "
            "samples_per_chain=, num_chains=)",
            ConvergenceWarning,
            stacklevel=2,
        )
    table = pd.DataFrame(
        {
            "log_predictive_per_edge": [np.mean(scores[name]) for name in names],
            "standard_error": [
                np.std(scores[name], ddof=1) / math.sqrt(splits) if splits > 1 else math.nan
                for name in names
            ],
            "mean_num_groups": [np.mean(groups[name]) for name in names],
            "unsettled_fits": [unsettled[name] for name in names],
        },
        index=pd.Index(names, name="model"),
    )
    table = table.sort_values("log_predictive_per_edge", ascending=False, kind="stable")
    table.attrs["seed"] = seed
    return table
