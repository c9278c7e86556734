"""One shape for every message that rejects a caller's input."""

from __future__ import annotations

__all__ = ["rejection"]


def rejection(problem: str, remedy: str = "") -> str:
    """The message of a rejected input: what is wrong, then what to do.

    Parameters
    ----------
    problem : str
        What is wrong, quoting the value the caller gave (with ``!r``).
    remedy : str, optional
        What the caller can do instead.

    Returns
    -------
    str
        ``"<problem>; <remedy>"``, or the problem alone without a remedy.
    """
    return f"{problem}; {remedy}" if remedy else problem
