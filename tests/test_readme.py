"""The README's Python examples run as written, in an environment installed
exactly as the README says: `pip install .`, without extras, and without a
ConvergenceWarning."""

import json
import re
import subprocess
import sys
import textwrap
from importlib import metadata
from pathlib import Path

from packaging.requirements import Requirement

README = Path(__file__).resolve().parent.parent / "README.md"


def installed_by_plain_install() -> set[str]:
    """Distributions that `pip install .` brings: tarvo-sbm's requirements
    without extras, and theirs, transitively (normalised names)."""
    wanted, seen = ["tarvo-sbm"], set()
    while wanted:
        name = wanted.pop()
        key = re.sub(r"[-_.]+", "-", name).lower()
        if key in seen:
            continue
        seen.add(key)
        for line in metadata.requires(name) or []:
            requirement = Requirement(line)
            if requirement.marker is None or requirement.marker.evaluate({"extra": ""}):
                wanted.append(requirement.name)
    return seen


def missing_modules(distributions: set[str]) -> set[str]:
    """Top-level modules of installed distributions that `pip install .` would
    not have installed."""
    return {
        module
        for module, owners in metadata.packages_distributions().items()
        if not any(re.sub(r"[-_.]+", "-", owner).lower() in distributions for owner in owners)
    } - {"tarvo", "_tarvo"}


# Runs the examples with every import of a distribution that the plain install
# would not bring failing, as it would on a fresh machine.
CHILD = textwrap.dedent(
    """
    import importlib.abc, json, re, sys
    missing = set(json.loads(sys.argv[1]))

    class OnlyInstalled(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            top = name.partition(".")[0]
            if top not in missing:
                return None
            raise ModuleNotFoundError(
                f"No module named {top!r} (not installed by pip install .)", name=top
            )

    sys.meta_path.insert(0, OnlyInstalled())
    import matplotlib
    matplotlib.use("Agg")
    import warnings
    import tarvo
    warnings.simplefilter("error", tarvo.ConvergenceWarning)  # the examples converge
    text = open(sys.argv[2], encoding="utf-8").read()
    namespace = {}
    for block in re.findall(r"```python\\n(.*?)```", text, re.S):
        exec(compile(block, sys.argv[2], "exec"), namespace)
    print("ran", flush=True)
    """
)


def test_install_command_has_no_extras():
    shell = "".join(re.findall(r"```bash\n(.*?)```", README.read_text(), re.S))
    installs = re.findall(r"pip install (\S+)", shell)
    assert installs[0] == "." and not [name for name in installs if "[" in name], shell


def test_readme_examples_run(tmp_path):
    assert re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    missing = sorted(missing_modules(installed_by_plain_install()))
    done = subprocess.run(
        [sys.executable, "-c", CHILD, json.dumps(missing), str(README)],
        cwd=tmp_path,  # the examples write their pictures here
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0 and done.stdout.endswith("ran\n"), done.stderr
    assert (tmp_path / "coincidence.png").stat().st_size > 0


def test_the_import_guard_hides_what_the_plain_install_lacks():
    missing = missing_modules(installed_by_plain_install())
    assert {"pytest", "pdoc"} <= missing
    assert not {"numpy", "pandas", "matplotlib", "networkx", "scipy", "tqdm"} & missing
