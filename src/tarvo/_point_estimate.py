"""The point estimate of a partition: the partition of least expected loss
against a fit's samples."""

from __future__ import annotations

from dataclasses import dataclass, field

__all__ = ["LOSSES", "PointEstimate"]

#: The losses a point estimate can minimise, by the name `FitResult.point_estimate`
#: takes, with the unit of their expected value.
LOSSES = {
    "vi": "bits of variation of information",
    "binder": "share of pairs of nodes (Binder's loss)",
}


def check_loss(loss) -> str:
    """`loss` when it names a loss of `LOSSES`; ValueError otherwise."""
    if loss not in LOSSES:
        raise ValueError(f"loss must be one of {sorted(LOSSES)}, got {loss!r}")
    return loss


@dataclass(frozen=True)
class PointEstimate:
    """A partition that summarises a fit's samples, with its expected loss.

    Attributes
    ----------
    loss : str
        The loss it minimises: ``"vi"``, the variation of information (Meilă
        2007), or ``"binder"``, Binder's loss with equal costs.
    partition : dict
        Node -> group, groups numbered 0, 1, ... in the order in which the
        nodes (in graph order) first meet them, like `FitResult.mdl_partition`.
    groups : list of list
        The groups as lists of nodes, in the same numbering.
    expected_loss : float
        The mean loss against the samples: bits of variation of information
        for ``"vi"`` (0 when every sample is this partition, at most log2 of
        the number of nodes), the share of pairs of nodes that this partition
        and a sample treat differently (one joins them, the other splits them)
        for ``"binder"``.
    seed : int
        The seed of the search (drawn when `FitResult.point_estimate` was
        given None or a generator), which repeats it.
    unconstrained_loss : float
        The least expected loss the search reached without the rule on
        single nodes (`FitResult.point_estimate`'s `singleton_share`), from
        this estimate; ``expected_loss - unconstrained_loss`` is what the
        rule costs. NaN where unknown.
    """

    loss: str
    partition: dict = field(repr=False)
    groups: list = field(repr=False)
    expected_loss: float
    seed: int = 0
    unconstrained_loss: float = float("nan")

    @property
    def num_groups(self) -> int:
        """The number of groups."""
        return len(self.groups)

    @property
    def num_singletons(self) -> int:
        """The number of groups of one node."""
        return sum(len(group) == 1 for group in self.groups)

    def __repr__(self) -> str:
        return (
            f"<tarvo.PointEstimate ({self.loss}): {self.num_groups} groups "
            f"({self.num_singletons} of one node), "
            f"expected loss {self.expected_loss:.4g} ({LOSSES[self.loss]}; "
            f"{self.unconstrained_loss:.4g} with nodes alone anywhere)>"
        )
