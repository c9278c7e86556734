"""The type stub of _tarvo names the parameters the module's functions and
methods take, in their order: a stale stub would mislead type checkers and
editors about the keywords a call may use."""

import ast
import re
from pathlib import Path

import pytest

import _tarvo

STUB = Path(__file__).resolve().parents[1] / "src" / "bindings" / "_tarvo.pyi"


def stub_signatures():
    """(dotted name, parameter names) of every function and method of the stub,
    properties left out."""
    tree = ast.parse(STUB.read_text())
    found = []

    def names(function):
        arguments = function.args
        return [a.arg for a in arguments.posonlyargs + arguments.args + arguments.kwonlyargs]

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found.append((node.name, names(node)))
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                decorators = {getattr(d, "id", None) for d in member.decorator_list}
                if isinstance(member, ast.FunctionDef) and "property" not in decorators:
                    found.append((f"{node.name}.{member.name}", names(member)))
    return found


def split_top_level(text):
    """Splits a parameter list at the commas outside brackets."""
    parts, depth, current = [], 0, []
    for character in text:
        depth += character in "([{"
        depth -= character in ")]}"
        if character == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(character)
    if "".join(current).strip():
        parts.append("".join(current))
    return parts


def runtime_parameters(dotted):
    """The parameter names in the module's own signature of a function or
    method (pybind11 writes it as the first line of the docstring)."""
    target = _tarvo
    for part in dotted.split("."):
        target = getattr(target, part)
    name = dotted.rsplit(".", 1)[-1]
    line = next(line for line in target.__doc__.splitlines() if line.startswith(f"{name}("))
    inside = re.match(rf"{re.escape(name)}\((.*)\)( -> .*)?$", line).group(1)
    names = [part.split(":")[0].split("=")[0].strip() for part in split_top_level(inside)]
    return [name for name in names if name not in ("/", "*")]


SIGNATURES = stub_signatures()


@pytest.mark.parametrize(
    ("dotted", "parameters"), SIGNATURES, ids=[dotted for dotted, _ in SIGNATURES]
)
def test_stub_names_the_parameters_of_the_module(dotted, parameters):
    runtime = runtime_parameters(dotted)
    assert len(parameters) == len(runtime)
    for stub_name, runtime_name in zip(parameters, runtime):
        # The module leaves positional-only parameters unnamed (arg0, ...).
        assert stub_name == runtime_name or re.fullmatch(r"arg\d+", runtime_name)
