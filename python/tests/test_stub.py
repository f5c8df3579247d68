"""The type stub lcdhat.pyi against the module: every public class, method and property of
the one in the other, each method with the same parameters in the same order and defaults."""
import ast
import pathlib
import re

import lcdhat

STUB = pathlib.Path(__file__).resolve().parents[1] / "lcdhat.pyi"


def stub_classes():
    tree = ast.parse(STUB.read_text())
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for f in node.body:
                if isinstance(f, ast.FunctionDef):
                    args = f.args.args[1:]
                    defaults = [None] * (len(args) - len(f.args.defaults)) + [
                        ast.unparse(d) for d in f.args.defaults]
                    members[f.name] = [(a.arg, d) for a, d in zip(args, defaults)]
            classes[node.name] = members
    return classes


def module_parameters(function):
    """Parameter names and defaults from pybind11's signature line, 'f(self: T, a: int = 0)'."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1:line.rindex(") ->")]
    params = []
    for part in re.split(r",\s*(?![^()]*\))", inside)[1:]:
        name, _, default = part.partition(" = ")
        params.append((name.split(":")[0].strip(), default or None))
    return params


def same_default(stub, module):
    if stub is None or module is None:
        return stub == module
    return stub.replace("_", "") == module or stub in module  # 8_000_000 / (255, 255, 255)


def test_the_stub_names_what_the_module_has_with_the_same_parameters():
    stub = stub_classes()
    public = {n for n in dir(lcdhat) if isinstance(getattr(lcdhat, n), type) and n[0] != "_"}
    assert set(stub) == public
    for name, members in stub.items():
        cls = getattr(lcdhat, name)
        have = {n for n in dir(cls) if not n.startswith("_")} | {"__init__"}
        assert set(members) <= have, name
        missing = have - {"__init__"} - set(members)
        assert not missing, f"{name} lacks {missing} in the stub"
        for member, params in members.items():
            attr = getattr(cls, member)
            if isinstance(attr, property):
                continue
            got = module_parameters(attr)
            assert [p for p, _ in params] == [p for p, _ in got], f"{name}.{member}"
            for (p, d), (_, m) in zip(params, got):
                assert same_default(d, m), f"{name}.{member}({p}): {d} != {m}"
