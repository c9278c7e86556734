"""The native module's entry: docstring, version check at import, exported switches."""

import ctypes
import shutil
import subprocess
import sys
import textwrap

import pytest

import _tarvo
import tarvo

COMPILED_FOR = f"{sys.version_info.major}.{sys.version_info.minor}"


def test_docstring_is_one_line_naming_the_package():
    doc = _tarvo.__doc__
    assert "\n" not in doc
    assert doc.startswith("tarvo")
    assert "thin wrapper" in doc


def test_package_reexports_module_and_has_version():
    assert isinstance(tarvo.__version__, str) and tarvo.__version__[0].isdigit()
    for name in tarvo.__all__:
        assert hasattr(tarvo, name)


@pytest.mark.parametrize(("name", "initial"), [("verbose", False), ("timing", True)])
def test_switch_is_exported_as_one_byte_data_symbol(name, initial):
    # A host process finds the switches with dlsym, under their plain names.
    library = ctypes.CDLL(_tarvo.__file__)
    assert ctypes.c_bool.in_dll(library, name).value is initial


@pytest.fixture(scope="module")
def fake_version_shim(tmp_path_factory):
    """Builds a preloadable library whose Py_GetVersion reports a chosen version."""
    compiler = shutil.which("gcc") or shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler to build the version shim")
    directory = tmp_path_factory.mktemp("shim")
    source = directory / "shim.c"
    source.write_text("const char *Py_GetVersion(void) { return FAKE_VERSION; }\n")

    def build(version):
        library = directory / f"shim_{abs(hash(version))}.so"
        define = f'-DFAKE_VERSION="{version}"'
        subprocess.run([compiler, "-shared", "-fPIC", define, "-o", library, source], check=True)
        return library

    return build


def import_under_version(shim, version):
    # The preloaded symbol reaches the module only where libpython is shared;
    # the child says so before importing.
    code = textwrap.dedent(
        """
        import ctypes
        get_version = ctypes.pythonapi.Py_GetVersion
        get_version.restype = ctypes.c_char_p
        print(get_version().decode())
        import _tarvo
        print("imported")
        """
    )
    env = {"LD_PRELOAD": str(shim(version)), "PATH": "/usr/bin:/bin"}
    child = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60
    )
    if not child.stdout.startswith(version):
        pytest.skip("this interpreter does not let a preloaded Py_GetVersion through")
    return child


@pytest.mark.parametrize(
    "version",
    [
        "3.100.0 (main)",  # shares the first characters but is another minor version
        "2.7.18 (main)",
        f"{COMPILED_FOR}0.1 (main)",
    ],
)
def test_import_refuses_another_interpreter_version(fake_version_shim, version):
    child = import_under_version(fake_version_shim, version)
    assert child.returncode != 0
    assert (
        f"ImportError: Python version mismatch: module was compiled for Python {COMPILED_FOR}, "
        f"but the interpreter version is incompatible: {version}."
    ) in child.stderr


@pytest.mark.parametrize("patch", ["0", "12+"])
def test_import_accepts_any_patch_release_of_its_version(fake_version_shim, patch):
    child = import_under_version(fake_version_shim, f"{COMPILED_FOR}.{patch} (main)")
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines()[-1] == "imported"
