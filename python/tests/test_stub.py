"""The type stub lcdhat/__init__.pyi against the package: every public class, function, method,
property and enum member of the one in the other, each function with the same parameters in the
same order and defaults, whether it is written in Python or in the compiled module."""
import ast
import enum
import inspect
import pathlib
import re
import types

import lcdhat

STUB = pathlib.Path(__file__).resolve().parents[1] / "lcdhat" / "__init__.pyi"
FUNCTIONS = (ast.FunctionDef, ast.AsyncFunctionDef)
NONE = object()  # a parameter without a default


def stub_parameters(f):
    """[(name, default source or NONE)] of a stub function, self left out, keyword-only ones
    after the positional ones."""
    args = f.args.args[1:] if f.args.args and f.args.args[0].arg == "self" else f.args.args
    defaults = [NONE] * (len(args) - len(f.args.defaults)) + [
        ast.unparse(d) for d in f.args.defaults]
    kw_defaults = [NONE if d is None else ast.unparse(d) for d in f.args.kw_defaults]
    return ([(a.arg, d) for a, d in zip(args, defaults)]
            + [(a.arg, d) for a, d in zip(f.args.kwonlyargs, kw_defaults)])


def stub(path=STUB):
    tree = ast.parse(path.read_text())
    classes, functions = {}, {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {f.name: stub_parameters(f) for f in node.body if isinstance(f, FUNCTIONS)}
            fields = {a.target.id for a in node.body if isinstance(a, ast.AnnAssign)}
            classes[node.name] = members, fields
        elif isinstance(node, FUNCTIONS):
            functions[node.name] = stub_parameters(node)
    return classes, functions


def module_parameters(function):
    """Parameter names and defaults (as source) of a Python function, or from pybind11's
    signature line, 'f(self: T, a: int = 0)', of a compiled one."""
    try:
        signature = inspect.signature(function)
    except (TypeError, ValueError):
        line = function.__doc__.splitlines()[0]
        inside = line[line.index("(") + 1:line.rindex(") ->")]
        params = []
        for part in re.split(r",\s*(?![^()]*\))", inside):
            name, _, default = part.partition(" = ")
            params.append((name.split(":")[0].strip(), default or NONE))
        return [p for p in params if p[0] != "self"]
    return [(p.name, NONE if p.default is p.empty else p.default)
            for p in signature.parameters.values()
            if p.name != "self" and p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]


def same_default(stub_default, module_default):
    if stub_default is NONE or module_default is NONE:
        return stub_default is module_default
    if stub_default == "...":  # a default the stub does not spell out
        return True
    if isinstance(module_default, str):
        # A Python default that is text ("RGB"), or pybind11's text of one: 8000000, (255, ...)
        try:
            if ast.literal_eval(stub_default) == module_default:
                return True
        except (ValueError, SyntaxError):
            pass
        return stub_default.replace("_", "") == module_default or stub_default in module_default
    return ast.literal_eval(stub_default) == module_default


def check_parameters(where, stub_params, function):
    got = module_parameters(function)
    assert [p for p, _ in stub_params] == [p for p, _ in got], where
    for (p, d), (_, m) in zip(stub_params, got):
        assert same_default(d, m), f"{where}({p}): {d} != {m}"


def test_the_stub_names_what_the_package_has_with_the_same_parameters():
    classes, functions = stub()
    public = {n: getattr(lcdhat, n) for n in dir(lcdhat) if not n.startswith("_")}
    assert set(classes) == {n for n, v in public.items() if isinstance(v, type)}
    assert set(functions) == {n for n, v in public.items() if callable(v)
                              and not isinstance(v, type) and not isinstance(v, types.ModuleType)}
    for name, params in functions.items():
        check_parameters(name, params, public[name])
    for name, (members, fields) in classes.items():
        cls = public[name]
        if issubclass(cls, enum.Enum):
            assert fields == set(cls.__members__), name
            continue
        have = {n for n in dir(cls) if not n.startswith("_")}
        missing = have - set(members) - fields
        assert not missing, f"{name} lacks {missing} in the stub"
        for member, params in members.items():
            attr = inspect.getattr_static(cls, member)
            assert member in have or member.startswith("__"), f"{name}.{member}"
            if isinstance(attr, (property, types.MemberDescriptorType)):
                continue
            check_parameters(f"{name}.{member}", params, getattr(cls, member))


def test_the_stub_is_what_the_package_installs_beside_its_modules():
    installed = pathlib.Path(lcdhat.__file__).with_name("__init__.pyi")
    assert installed.read_text() == STUB.read_text()


def test_the_luma_stub_names_what_lcdhat_luma_defines():
    import pytest
    pytest.importorskip("luma.core")
    import lcdhat.luma
    luma_stub = STUB.with_name("luma.pyi")
    classes, functions = stub(luma_stub)
    assert not functions and set(classes) == set(lcdhat.luma.__all__)
    for name, (members, fields) in classes.items():
        cls = getattr(lcdhat.luma, name)
        own = {n for n in vars(cls) if not n.startswith("_")}  # luma.core's own are its stub's
        assert own == set(members) - {"__init__"}, name
        for member, params in members.items():
            check_parameters(f"{name}.{member}", params, getattr(cls, member))
    installed = pathlib.Path(lcdhat.luma.__file__).with_name("luma.pyi")
    assert installed.read_text() == luma_stub.read_text()
