"""tarvo: group structure of weighted networks by Bayesian stochastic-block-model inference.

import networkx as nx, tarvo
result = tarvo.fit(nx.karate_club_graph())
result.consensus_partition      # node -> group
result.plot_coincidence(path="coincidence.png")
"""

from importlib.metadata import PackageNotFoundError, version

from ._chains_elsewhere import ChainFailedError
from ._fit import fit
from ._minimize import SearchResult, minimize
from ._models import MODELS
from ._output_folder import IncompleteOutput
from ._point_estimate import PointEstimate
from ._result import FitResult
from ._saved_result import load
from ._schedule import default_sweeps
from ._weight_models import WEIGHT_MODELS
from .convergence import ConvergenceWarning
from .diagnostics import ess_bulk, ess_tail, rhat
from .heldout import split_edges
from .model_choice import compare_models
from .plotting import plot_blocks, plot_coincidence, plot_graph, plot_trace

try:
    __version__ = version("tarvo-sbm")  # the distribution's name; the import name is tarvo
except PackageNotFoundError:  # running from a source tree without an install
    __version__ = "0+unknown"

__all__ = [
    "MODELS",
    "WEIGHT_MODELS",
    "ChainFailedError",
    "ConvergenceWarning",
    "FitResult",
    "IncompleteOutput",
    "PointEstimate",
    "SearchResult",
    "compare_models",
    "default_sweeps",
    "ess_bulk",
    "ess_tail",
    "fit",
    "load",
    "minimize",
    "plot_blocks",
    "plot_coincidence",
    "plot_graph",
    "plot_trace",
    "rhat",
    "split_edges",
    "__version__",
]
