"""Every public function of tarvo carries numpydoc sections: Parameters when it
takes any, Returns when it returns something."""

import inspect

import pytest

import tarvo
import tarvo.cli
import tarvo.convergence


def public_functions():
    found = {}
    for name in tarvo.__all__:
        member = getattr(tarvo, name)
        if inspect.isfunction(member):
            found[f"tarvo.{name}"] = member
    for name, member in vars(tarvo.FitResult).items():
        if not name.startswith("_") and inspect.isfunction(member):
            found[f"FitResult.{name}"] = member
    for module in (tarvo.cli, tarvo.convergence):
        for name in module.__all__:
            member = getattr(module, name)
            if inspect.isfunction(member):
                found[f"{module.__name__}.{name}"] = member
    return found


FUNCTIONS = public_functions()


def test_the_public_api_is_found():
    assert {"tarvo.fit", "tarvo.compare_models", "FitResult.edge_scores"} <= set(FUNCTIONS)


@pytest.mark.parametrize("function", FUNCTIONS.values(), ids=FUNCTIONS.keys())
def test_numpydoc_sections(function):
    doc = inspect.getdoc(function)
    assert doc, "no docstring"
    summary = doc.splitlines()[0]
    assert summary.endswith(".") and len(summary) <= 100, summary
    signature = inspect.signature(function)
    takes = [name for name in signature.parameters if name != "self"]
    if takes:
        assert "Parameters\n----------" in doc
        for name in takes:
            parameter = signature.parameters[name]
            shown = name if parameter.kind is not parameter.VAR_KEYWORD else f"**{name}"
            assert shown in doc.split("Parameters\n----------")[1], f"{name} undocumented"
    if signature.return_annotation not in (None, "None"):
        assert "Returns\n-------" in doc
