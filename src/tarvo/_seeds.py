"""The seeds callers give: an integer, None for fresh entropy, or a numpy
random generator, always turned into the integer that is then used and
reported, so that any run can be repeated."""

from __future__ import annotations

import numbers
from typing import Any

import numpy as np

SEED_RANGE = (-(2**31), 2**31)


def resolve_seed(seed: Any) -> int:
    """The integer seed in [-2**31, 2**31) that `seed` stands for.

    None draws one from fresh operating-system entropy; a
    ``numpy.random.Generator`` (or legacy ``RandomState``) draws one from
    itself, advancing it; integers of any kind (numpy's included) are taken
    as they are.
    """
    low, high = SEED_RANGE
    if seed is None:
        return int(np.random.SeedSequence().generate_state(1, dtype=np.uint32)[0]) + low
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(low, high))
    if isinstance(seed, np.random.RandomState):
        return int(seed.randint(low, high, dtype=np.int64))
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
        raise TypeError(
            f"seed must be an integer, None (fresh entropy) or a numpy.random.Generator, "
            f"got {seed!r}"
        )
    if not low <= seed < high:
        raise ValueError(f"seed must be an integer in [-2**31, 2**31), got {seed}")
    return int(seed)
