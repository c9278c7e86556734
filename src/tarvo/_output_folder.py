"""Writing a folder of results so that it is either complete or absent.

Everything is written into a temporary folder beside the target, which is
renamed into place only once every file is there. A run that fails or is
interrupted part-way leaves the target as it was and keeps what it had written
in a folder named after the target with ".incomplete" appended.
"""

from __future__ import annotations

import os
import shutil
import tempfile
from collections.abc import Callable
from pathlib import Path

__all__ = ["IncompleteOutput", "check_output_folder", "write_file", "write_folder"]

INCOMPLETE_SUFFIX = ".incomplete"


class IncompleteOutput(OSError):
    """Writing a folder of results stopped at `cause` (an error, or Ctrl-C);
    the files written before (`written`) were kept in `partial` (None when
    there were none) and the target folder is unchanged."""

    def __init__(self, cause: BaseException, target: Path, partial: Path | None, written: list):
        self.cause = cause
        self.target = target
        self.partial = partial
        self.written = written
        kept = (
            f"the files written before it ({', '.join(written)}) are in {partial}"
            if partial is not None
            else "nothing had been written"
        )
        super().__init__(
            f"writing the results failed: {type(cause).__name__}: {cause}; {kept}; "
            f"{target} was left as it was"
        )


def check_output_folder(out: Path, *, overwrite: bool, option: str = "overwrite=True") -> None:
    """Raises unless `out` can take a new set of results: it is absent or an
    empty folder, or (with `overwrite`) any folder. `option` is how the caller
    asks for overwriting, for the message."""
    if out.exists() and not out.is_dir():
        raise FileExistsError(f"output path {out} exists and is not a folder")
    if _holds_current_folder(out) and any(out.iterdir()):
        raise ValueError(
            f"output folder {out} holds the current folder and is not empty, so it cannot be "
            "replaced; choose another folder"
        )
    if not overwrite and out.is_dir() and any(out.iterdir()):
        raise FileExistsError(
            f"output folder {out} exists and is not empty; "
            f"choose another folder or pass {option} to replace its contents"
        )


def write_folder(
    out: Path,
    write: Callable[[Path], None],
    *,
    overwrite: bool = False,
    option: str = "overwrite=True",
) -> list:
    """Calls write(folder) on a new temporary folder beside `out`, then puts
    that folder in place of `out` (replacing an old one whole when `overwrite`
    allows it; an empty current folder, which cannot be replaced, receives
    the files one by one). Returns the paths of the files now in `out`. When `write`
    raises (Ctrl-C included), raises IncompleteOutput from it."""
    check_output_folder(out, overwrite=overwrite, option=option)
    given = out
    out = Path(os.path.abspath(out))  # "." has a name and a parent once absolute
    out.parent.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=f".{out.name}.", suffix=".tmp", dir=out.parent))
    # mkdtemp keeps the folder private; the results get a plain folder's mode.
    staging.chmod(0o777 & ~_umask())
    try:
        write(staging)
        check_output_folder(out, overwrite=overwrite, option=option)
    except BaseException as cause:
        raise _keep_partial(staging, out, cause) from cause
    names = sorted(path.name for path in staging.iterdir())
    _put_in_place(staging, out)
    return [given / name for name in names]


def write_file(path: Path, write: Callable[[Path], object]) -> Path:
    """Calls write(temporary path) and renames the file to `path`, so that no
    half-written file ever carries the final name. The temporary name keeps
    the suffix, for writers that choose the format by it."""
    part = path.with_name(f".{path.stem}.part{path.suffix}")
    write(part)
    os.replace(part, path)
    return path


def _umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _keep_partial(staging: Path, out: Path, cause: BaseException) -> IncompleteOutput:
    for part in staging.glob(".*.part*"):
        part.unlink()
    written = sorted(path.name for path in staging.iterdir())
    partial = None
    if written:
        partial = out.with_name(out.name + INCOMPLETE_SUFFIX)
        shutil.rmtree(partial, ignore_errors=True)
        os.replace(staging, partial)
    else:
        shutil.rmtree(staging, ignore_errors=True)
    return IncompleteOutput(cause, out, partial, written)


def _holds_current_folder(out: Path) -> bool:
    return out.exists() and Path.cwd().resolve().is_relative_to(out.resolve())


def _put_in_place(staging: Path, out: Path) -> None:
    if not out.exists():
        os.replace(staging, out)
        return
    if _holds_current_folder(out):
        # The current folder cannot be renamed; it is empty (checked), so the
        # files move in one by one, each complete.
        for path in sorted(staging.iterdir()):
            os.replace(path, out / path.name)
        staging.rmdir()
        return
    old = Path(tempfile.mkdtemp(prefix=f".{out.name}.", suffix=".old", dir=out.parent))
    os.replace(out, old / out.name)
    os.replace(staging, out)
    shutil.rmtree(old, ignore_errors=True)
