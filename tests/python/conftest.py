"""The tests of `import quillon`: each run has a home of its own, never the user's."""

import os
import shutil
import tempfile

import pytest

_home = tempfile.mkdtemp(prefix="quillon-pytest-home-")
for _name, _path in {
    "HOME": _home,
    "XDG_CONFIG_HOME": os.path.join(_home, ".config"),
    "XDG_CACHE_HOME": os.path.join(_home, ".cache"),
    "XDG_DATA_HOME": os.path.join(_home, ".local", "share"),
    "QUILLON_LOCK_DIR": os.path.join(_home, "lock"),
}.items():
    os.environ[_name] = _path
os.makedirs(os.environ["QUILLON_LOCK_DIR"])


def pytest_unconfigure(config):
    shutil.rmtree(_home, ignore_errors=True)


@pytest.fixture
def quick():
    """Start options of a simulated module whose fingers come and go at once."""
    return {"place_delay": 20, "lift_delay": 10}
