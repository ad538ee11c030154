"""The package as Python expects it: its stub says what the module holds, and everything has a docstring."""

import ast
import inspect
import pathlib

import quillon
from quillon import _quillon

PACKAGE = pathlib.Path(quillon.__file__).parent


def public(names):
    return {name for name in names if not name.startswith("_")}


def stubbed_members(node):
    names = set()
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            names.add(item.name)
        elif isinstance(item, ast.AnnAssign):
            names.add(item.target.id)
        elif isinstance(item, ast.Assign):
            names.update(target.id for target in item.targets)
    return public(names)


def held_members(thing):
    if issubclass(thing, BaseException):
        return public(vars(thing))
    if hasattr(thing, "__members__"):  # an enumeration
        return public(thing.__members__)
    return public(name for name, _ in inspect.getmembers(thing))


def test_the_package_holds_its_stub_and_its_marker():
    assert (PACKAGE / "py.typed").is_file()
    assert set(quillon.__all__) == public(dir(_quillon)) | {"__version__"}


def test_the_stub_names_what_the_module_holds_and_nothing_else():
    tree = ast.parse((PACKAGE / "_quillon.pyi").read_text())
    stubbed = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            stubbed[node.name] = stubbed_members(node)
        elif isinstance(node, ast.FunctionDef):
            stubbed[node.name] = None
        elif isinstance(node, ast.AnnAssign) and node.target.id == "__version__":
            stubbed[node.target.id] = None
    assert set(stubbed) == set(quillon.__all__)
    for name, members in stubbed.items():
        if members is not None:
            assert members == held_members(getattr(quillon, name)), name


def test_everything_public_has_a_docstring():
    for name in quillon.__all__:
        thing = getattr(quillon, name)
        if name == "__version__":
            assert thing == quillon.library_version()
            continue
        assert inspect.getdoc(thing), name
        if inspect.isclass(thing) and not issubclass(thing, BaseException):
            for member, value in inspect.getmembers(thing):
                if member in held_members(thing) and (callable(value) or isinstance(value, property)):
                    assert inspect.getdoc(value), f"{name}.{member}"
