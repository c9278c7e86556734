"""tarvo: consolidated bindings, a thin wrapper over the native implementation."""

from collections.abc import Callable, Mapping, Sequence
from typing import Any

import numpy as np
import numpy.typing as npt
import pandas as pd

_Edge = tuple[int, int, float] | Sequence[float]

class MCMC:
    def __init__(
        self,
        neighbors: Sequence[Mapping[int, float]],
        partition: Sequence[int],
        num_groups: int,
        num_groups_fixed: bool = False,
        assortative: bool = True,
        variation_in: float = 1.0,
        variation_in_fixed: bool = False,
        variation_out: float = 1.0,
        variation_out_fixed: bool = False,
        degree_correction: float = 1.0,
        degree_correction_fixed: bool = False,
        seed: int = 0,
        density_in: float = -1.0,
        density_out: float = -1.0,
        merge_split: bool = False,
    ) -> None: ...
    @property
    def num_groups(self) -> int: ...
    @property
    def density_in(self) -> float: ...
    @property
    def density_out(self) -> float: ...
    @property
    def variation_in(self) -> float: ...
    @property
    def variation_out(self) -> float: ...
    @property
    def degree_correction(self) -> float: ...
    @property
    def H_A_b(self) -> float: ...
    @property
    def H_b(self) -> float: ...
    @property
    def H_M(self) -> float: ...
    @property
    def H_k(self) -> float: ...
    @property
    def H_A_G_k_M_b(self) -> float: ...
    @property
    def H_A_G_b(self) -> float: ...
    @property
    def partition(self) -> list[int]: ...
    @property
    def time_H_k(self) -> float: ...
    @property
    def time_H_M(self) -> float: ...
    @property
    def time_H_A_G_k_M_b(self) -> float: ...
    @property
    def time_single_site_proposals(self) -> float: ...
    @property
    def time_merge_proposals(self) -> float: ...
    @property
    def time_split_proposals(self) -> float: ...
    @property
    def time_parameter_proposals(self) -> float: ...
    @property
    def merge_split(self) -> bool: ...
    @property
    def time_merge_split_proposals(self) -> float: ...
    @property
    def merge_split_merges_proposed(self) -> int: ...
    @property
    def merge_split_merges_accepted(self) -> int: ...
    @property
    def merge_split_splits_proposed(self) -> int: ...
    @property
    def merge_split_splits_accepted(self) -> int: ...
    def MCMC_sweep(self, beta: float = 1.0) -> None: ...
    def check_state_bookkeeping(self, throw_error: bool = True) -> None: ...

class FitResult:
    @property
    def mdl_value(self) -> float: ...
    @property
    def mdl_partition(self) -> list[int]: ...
    @property
    def summary(self) -> dict[str, float]: ...
    def samples_df(self) -> pd.DataFrame: ...
    def consensus_partition(self) -> list[int]: ...
    def coincidence_matrix(self) -> npt.NDArray[np.float64]: ...
    def coincidence_pairs(
        self, min_share: float
    ) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int32], npt.NDArray[np.float64]]: ...
    def log_posterior_predictive(self, test_edges: Sequence[_Edge], f: float | None = None) -> float: ...
    def edge_scores(
        self, first: Sequence[int], second: Sequence[int]
    ) -> npt.NDArray[np.float64]: ...
    def state(self) -> dict[str, Any]: ...
    @staticmethod
    def from_state(state: dict[str, Any]) -> FitResult: ...
    def __getstate__(self) -> dict[str, Any]: ...
    def __setstate__(self, state: dict[str, Any]) -> None: ...

#: (name, "int" or "float", shown by FitResult.samples_df) per scalar column of a sample.
SAMPLE_COLUMNS: list[tuple[str, str, bool]]
RESULT_STATE_VERSION: int

def pool_results(results: Sequence[FitResult]) -> FitResult: ...

def fit_backend(
    num_nodes: int,
    edges: Sequence[_Edge],
    model: str | bytes = "tarvo",
    degree_correction: bool = True,
    sweeps: int = 100,
    burn_sweeps: int = 100,
    num_chains: int = 2,
    samples_per_chain: int = 1,
    thinning: int = 1,
    seed: int = 0,
    show_progress: bool = False,
    initial_partition: Sequence[int] = ...,
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = False,
    search_start: bool = False,
    merge_split: bool = False,
    progress: Callable[[int, int, int, int], object] | None = None,
) -> FitResult: ...
def minimize_backend(
    num_nodes: int,
    edges: Sequence[_Edge],
    model: str | bytes = "tarvo",
    degree_correction: bool = True,
    seed: int = 0,
    num_groups: int = 0,
    progress: Callable[[int, float], object] | None = None,
) -> dict[str, Any]: ...
def log_posterior_predictive_at_point(
    num_nodes: int,
    train_edges: Sequence[_Edge],
    test_edges: Sequence[_Edge],
    partition: Sequence[int],
    density_in: float,
    density_out: float,
    concentration_in: float,
    concentration_out: float,
    degree_correction_concentration: float,
    f: float,
) -> float: ...
