"""The model names tarvo accepts, and the one check every entry point applies."""

from __future__ import annotations

from typing import Any

from ._rejections import rejection

__all__ = ["MODELS", "DISTINCT_MODELS", "PARAMETERS", "model_name"]

#: The model names fit accepts (in any letter case), with what each means.
MODELS = {
    "tarvo": "negative-binomial block counts; within- and between-group variations sampled",
    "general_canonical": "same settings as tarvo",
    "general_unified": "same settings as tarvo",
    "general_tarvo": "same settings as tarvo",
    "simple_tarvo": "negative-binomial block counts with both variations fixed at 0.5",
    "hybrid_tarvo": "negative-binomial within groups (variation 0.5), Poisson between groups",
    "planted_partition": "Poisson block counts (both variations 0): the classic planted partition",
    "traditional_SBM": "one density for all pairs, variations fixed at 0.5",
    "traditional_DCSBM": "same settings as traditional_SBM",
    "traditional_GDCSBM": "as traditional_SBM, with the degree-correction strength sampled",
    "microcanonical_SBM": "same settings as traditional_SBM",
    "microcanonical_DCSBM": "same settings as traditional_SBM",
}

#: The parameters of every model, as the table of samples names them (a model
#: holds some of them fixed).
PARAMETERS = ("density_in", "density_out", "variation_in", "variation_out", "degree_correction")

#: One name per distinct model: the other names are aliases of these.
DISTINCT_MODELS = (
    "tarvo",
    "simple_tarvo",
    "hybrid_tarvo",
    "planted_partition",
    "traditional_SBM",
    "traditional_GDCSBM",
)

_BY_LOWER_CASE = {name.lower(): name for name in MODELS}


def model_name(name: Any, *, allow_auto: bool = False) -> str:
    """The model's name as listed in `MODELS`, whatever the letter case given.

    Parameters
    ----------
    name : str
        A model name from `MODELS`, in any letter case.
    allow_auto : bool, optional
        Also accept "auto" (any letter case), returned as "auto".

    Returns
    -------
    str
        The name as spelled in `MODELS`.

    Raises
    ------
    TypeError
        When `name` is not a string.
    ValueError
        When `name` is no model's name.
    """
    if not isinstance(name, str):
        raise TypeError(f"model must be a string, got {type(name).__name__}")
    if allow_auto and name.lower() == "auto":
        return "auto"
    try:
        return _BY_LOWER_CASE[name.lower()]
    except KeyError:
        raise ValueError(
            rejection(f"unknown model {name!r}", f"choose one of: {', '.join(MODELS)}")
        ) from None
