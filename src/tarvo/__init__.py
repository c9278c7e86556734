"""tarvo: group structure of weighted networks by Bayesian stochastic-block-model inference."""

from importlib.metadata import PackageNotFoundError, version

import _tarvo
from _tarvo import *  # noqa: F403  (re-export the native module's public names)

try:
    __version__ = version("tarvo")
except PackageNotFoundError:  # running from a source tree without an install
    __version__ = "0+unknown"

__all__ = [name for name in dir(_tarvo) if not name.startswith("_")] + ["__version__"]
