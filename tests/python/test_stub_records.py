# SPDX-License-Identifier: Apache-2.0
"""The type stub against the record and enumeration schema.

The module builds every record class (attributes in field order, constructor
parameters and their None defaults) and every enumeration class (members in
variant order) from the one schema in the core, and takes their one-line
descriptions from it; these tests hold the hand-written stub to that shape,
which mypy's stubtest does not compare (attribute order, which fields may be
omitted, descriptions).
"""

import ast
import pathlib

import pytest

import orvane_core as oc

STUB = pathlib.Path(__file__).resolve().parents[2] / "src" / "python" / "orvane_core.pyi"
STUB_CLASSES = {node.name: node for node in ast.parse(STUB.read_text()).body
                if isinstance(node, ast.ClassDef)}


def runtime_fields(cls):
    """Attribute names in the order the class defines them (the schema's field order)."""
    return [name for name, value in vars(cls).items()
            if type(value).__name__ == "getset_descriptor" and not name.startswith("__")]


def runtime_members(cls):
    return [name for name, value in vars(cls).items() if type(value) is cls]


CLASSES = [n for n in oc.__all__ if isinstance(getattr(oc, n), type)]
RECORDS = [n for n in CLASSES if runtime_fields(getattr(oc, n))]
ENUMS = [n for n in CLASSES if runtime_members(getattr(oc, n))]


def is_classvar(annotation):
    node = annotation.value if isinstance(annotation, ast.Subscript) else annotation
    return isinstance(node, ast.Name) and node.id == "ClassVar"


def stub_fields(node):
    """Annotated attributes and properties, in stub order."""
    names = []
    for item in node.body:
        if isinstance(item, ast.AnnAssign) and not is_classvar(item.annotation):
            names.append(item.target.id)
        elif isinstance(item, ast.FunctionDef) and any(
                isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list):
            names.append(item.name)
    return names


def stub_members(node):
    return [item.target.id for item in node.body if isinstance(item, ast.AnnAssign)
            and is_classvar(item.annotation) and not item.target.id.startswith("__")]


def stub_constructor(node):
    """[(name, has a None default)] of the stub's __new__, or None without one."""
    for item in node.body:
        if isinstance(item, ast.FunctionDef) and item.name in ("__new__", "__init__"):
            args = item.args.posonlyargs + item.args.args
            defaults = [None] * (len(args) - len(item.args.defaults)) + item.args.defaults
            for default in defaults:
                assert default is None or (isinstance(default, ast.Constant)
                                           and default.value is None)
            return [(a.arg, d is not None) for a, d in zip(args[1:], defaults[1:])]
    return None


def runtime_constructor(cls):
    """[(name, has a None default)] from the class's text signature, or None without one."""
    text = getattr(cls, "__text_signature__", None)
    if text is None:
        return None
    params = [p.strip() for p in text.strip("()").split(",") if p.strip()]
    assert all(p.endswith("=None") or "=" not in p for p in params)
    return [(p.split("=")[0], p.endswith("=None")) for p in params]


def test_every_record_and_enumeration_class_is_in_the_stub():
    assert len(RECORDS) == 15 and len(ENUMS) == 2
    assert set(RECORDS + ENUMS) <= set(STUB_CLASSES)


@pytest.mark.parametrize("name", RECORDS)
def test_record_fields_in_schema_order(name):
    assert stub_fields(STUB_CLASSES[name]) == runtime_fields(getattr(oc, name))


@pytest.mark.parametrize("name", RECORDS)
def test_record_constructor_parameters_and_defaults(name):
    assert stub_constructor(STUB_CLASSES[name]) == runtime_constructor(getattr(oc, name))


@pytest.mark.parametrize("name", ENUMS)
def test_enumeration_members_in_variant_order(name):
    cls = getattr(oc, name)
    assert stub_members(STUB_CLASSES[name]) == runtime_members(cls)
    members = runtime_members(cls)
    assert [int(getattr(cls, m)) for m in members] == list(range(len(members)))


@pytest.mark.parametrize("name", RECORDS + ENUMS)
def test_description_is_the_schemas(name):
    assert ast.get_docstring(STUB_CLASSES[name]) == getattr(oc, name).__doc__


def test_session_config_defaults_only_its_optional_fields():
    # The two fields that may be left out come last in the constructor but
    # keep their place among the attributes.
    fields = runtime_fields(oc.SessionConfig)
    assert fields.index("return_waveforms") == 2
    assert runtime_constructor(oc.SessionConfig)[-2:] == [("return_waveforms", True),
                                                          ("estimate_rolling_vitals", True)]
