"""Files and folders that appear whole or not at all: each is written under a
temporary name beside its destination and then renamed into place, so a crash
or Ctrl-C midway never leaves a half-written file under the final name."""

from __future__ import annotations

import contextlib
import os
import shutil
import uuid
from collections.abc import Callable, Iterator
from pathlib import Path

__all__ = ["atomic_file", "atomic_folder"]


def atomic_file(path: Path, write: Callable[[Path], object]) -> Path:
    """Calls write(temporary path) and renames the file it wrote to `path`. The
    temporary name ends in the same suffix, for writers that read the format
    from it."""
    path = Path(path)
    # Created by the writer itself, so with the usual permissions.
    temporary = _beside(path, f".tmp{path.suffix}")
    try:
        write(temporary)
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
        raise
    return path


@contextlib.contextmanager
def atomic_folder(path: Path, *, overwrite: bool = False) -> Iterator[Path]:
    """Yields an empty temporary folder beside `path`; when the block ends
    normally, the folder is renamed to `path` (replacing an existing folder
    only with overwrite=True), and otherwise removed."""
    path = Path(path).absolute()
    if path.exists() and not path.is_dir():
        raise FileExistsError(f"{path} exists and is not a folder")
    if path.exists() and not overwrite:
        raise FileExistsError(f"{path} already exists; pass overwrite=True to replace it")
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = _beside(path, ".tmp")
    temporary.mkdir()
    try:
        yield temporary
        if path.exists():
            retired = _beside(path, ".old")
            path.rename(retired)
            temporary.rename(path)
            shutil.rmtree(retired, ignore_errors=True)
        else:
            temporary.rename(path)
    except BaseException:
        shutil.rmtree(temporary, ignore_errors=True)
        raise


def _beside(path: Path, suffix: str) -> Path:
    """A hidden name in the folder of `path` that no other writer picks."""
    return path.with_name(f".{path.stem}.{uuid.uuid4().hex}{suffix}")
