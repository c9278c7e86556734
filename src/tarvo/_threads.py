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


# A search starts at most one thread per start or restart, so a larger number
# asks for nothing more; the native searches count threads in a C int.
MOST_THREADS = 2**31 - 1


def resolve_threads(threads: Any) -> int:
    """The number of threads `threads` stands for: a positive integer as it
    is (beyond MOST_THREADS, MOST_THREADS), None for every available core."""
    if threads is None:
        return available_cores()
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be a positive integer or None, got {threads!r}")
    if threads < 1:
        raise ValueError(f"threads must be a positive integer or None, got {threads}")
    return min(int(threads), MOST_THREADS)
