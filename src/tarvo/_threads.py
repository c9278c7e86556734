"""How many threads a search may use: by default every core this process may
run on."""

from __future__ import annotations

import numbers
import os
from typing import Any


def available_cores() -> int:
    """The cores this process may run on (its affinity where the system
    tells it, else every core)."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on every system
        return os.cpu_count() or 1


def resolve_threads(threads: Any) -> int:
    """The number of threads `threads` stands for: a positive integer as it
    is, None for every available core."""
    if threads is None:
        return available_cores()
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be a positive integer or None, got {threads!r}")
    if threads < 1:
        raise ValueError(f"threads must be a positive integer or None, got {threads}")
    return int(threads)
