"""The native core is layered: a lower layer never includes a higher one."""

import re
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parent.parent / "src"

# What each folder may include from the project, besides itself.
ALLOWED = {
    "numerics": set(),
    "model": {"numerics"},
    "mcmc": {"numerics", "model"},
    # The chain, the search and the predictive read the model from one place.
    "results": {"numerics", "model"},
    "search": {"numerics", "model"},
    "fit": {"numerics", "model", "mcmc", "results", "search"},
    "bindings": {"numerics", "model", "mcmc", "results", "search", "fit"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


@pytest.mark.parametrize("layer", sorted(ALLOWED))
def test_layer_includes_only_lower_layers(layer):
    files = sorted((SOURCE / layer).glob("*.[ch]*"))
    assert files, f"no sources in src/{layer}"
    for path in files:
        for included in INCLUDE.findall(path.read_text()):
            assert included == layer or included in ALLOWED[layer], (
                f"{path.relative_to(SOURCE)} includes {included}/"
            )


def test_only_bindings_include_python():
    for layer in ALLOWED.keys() - {"bindings"}:
        for path in (SOURCE / layer).glob("*.[ch]*"):
            text = path.read_text()
            assert "pybind11" not in text and "Python.h" not in text, path
