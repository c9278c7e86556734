"""How edge weights enter the model, and which readings can describe a graph's weights."""

from __future__ import annotations

import math
from typing import Any

from ._rejections import rejection

__all__ = ["WEIGHT_MODELS", "weight_model_name", "weight_model_candidates", "check_weight"]

#: The readings of edge weights tarvo knows, with what each assumes.
WEIGHT_MODELS = {
    "counts": "a weight w is w parallel edges: whole numbers >= 0 (weights that are counts)",
    "geometric": "single edges carrying whole-number weights >= 1, geometric per pair of groups",
    "exponential": "single edges carrying positive real weights, exponential per pair of groups",
    "normal": "single edges carrying real weights, normal per pair of groups",
}


def weight_model_name(name: Any, *, allow_auto: bool = True) -> str:
    """The weight model's name, checked; ``"auto"`` where a choice is allowed."""
    if not isinstance(name, str):
        raise TypeError(f"weight_model must be a string, got {type(name).__name__}")
    lowered = name.lower()
    if lowered in WEIGHT_MODELS or (allow_auto and lowered == "auto"):
        return lowered
    choices = ", ".join(["auto", *WEIGHT_MODELS] if allow_auto else WEIGHT_MODELS)
    raise ValueError(rejection(f"unknown weight_model {name!r}", f"choose one of: {choices}"))


def check_weight(u, v, w, weight_model: str) -> None:
    """Raises ValueError when the weight of edge (u, v) does not suit the reading."""
    if isinstance(w, bool):
        return
    if not math.isfinite(w):
        raise ValueError(f"edge ({u!r}, {v!r}) has weight {w!r}: weights must be finite")
    if weight_model in ("counts", "geometric") and (w < 0 or w != math.floor(w)):
        raise ValueError(
            rejection(
                f"edge ({u!r}, {v!r}) has weight {w!r}: with weight_model={weight_model!r} "
                "weights must be non-negative whole numbers",
                "read real-valued weights with weight_model='exponential' or 'normal' (or "
                "'auto'), or turn them into counts with weight_scale= and round_weights=True",
            )
        )
    if weight_model == "exponential" and w < 0:
        raise ValueError(
            rejection(
                f"edge ({u!r}, {v!r}) has weight {w!r}: the exponential weight model "
                "describes positive weights",
                "use weight_model='normal' (or 'auto') for weights of either sign",
            )
        )


def weight_model_candidates(weights: list[float]) -> list[str]:
    """The readings whose description lengths compare directly on these weights.

    Whole numbers: "counts" and, unless every edge weighs 1 (when the two
    differ only by the geometric model's cost of saying so), "geometric":
    the same multigraph either way. Real positive weights: "exponential" and
    "normal", densities of the same numbers. Weights of either sign, or zero
    weights among real ones (which the exponential model would drop as
    absent edges): "normal" alone.
    """
    if all(w >= 0 and w == math.floor(w) for w in weights):
        if all(w in (0, 1) for w in weights):
            return ["counts"]
        return ["counts", "geometric"]
    if all(w > 0 for w in weights):
        return ["exponential", "normal"]
    return ["normal"]
