# SPDX-License-Identifier: Apache-2.0
"""Renders docs/reference.md: one section per public class and function of
orvane_core, from the type stub (names, parameters in order, types,
defaults, one-line descriptions) and scripts/reference_table.py (units,
ranges, returns, "no estimate" values, exceptions, methods, citations,
examples). The examples run here, in order, in one namespace; their output
is written under each one, and tests/docs runs them again against it.

Used by scripts/docs_generate.py; `missing_entries` is its check that every
public parameter is documented.
"""
from __future__ import annotations

import ast
import contextlib
import io
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import reference_table as table

# Errors every callable shares (argument binding and conversion).
COMMON_ERRORS = [
    ("TypeError", "argument '{}': '{}' object cannot be converted to '{}'",
     "an argument of the wrong kind: the parameter, the given type, the expected one (a "
     "list where a float32 array is needed, an int where a bool is, a str where a list is)"),
    ("TypeError", "{} missing {} required {} {}: {}", "required arguments left out: the "
     "callable (for example `Rect.__new__()`), their count, \"positional\", "
     "\"argument\" or \"arguments\", and their names"),
    ("TypeError", "{} takes {} positional arguments but {} {} given",
     "too many positional arguments (\"takes from {} to {}\" when some are optional)"),
    ("TypeError", "{} got an unexpected keyword argument '{}'", "a misspelt keyword"),
    ("TypeError", "{} got multiple values for argument '{}'", "a keyword repeating a "
     "positional argument"),
    ("OverflowError", "out of range integral type conversion attempted",
     "a negative or too large `count` of `BufferMetadata` (0 … 4294967295)"),
    ("OverflowError", "can't convert negative int to unsigned", "a negative `total_frames`, "
     "`input_size` or `n_inputs` (the interpreter's own text; above 2⁶⁴ − 1 its \"int too "
     "big to convert\")"),
    ("TypeError", "No constructor defined", "calling a class that only results carry"),
    ("AttributeError", "can't delete attribute", "deleting an attribute of a record"),
]


@dataclass
class Param:
    name: str
    annotation: str
    default: Optional[str]


@dataclass
class Callable:
    name: str
    params: List[Param]
    returns: str
    doc: str


@dataclass
class Class:
    name: str
    doc: str
    constructor: Optional[Callable]
    attributes: List[Tuple[str, str, bool]] = field(default_factory=list)  # name, type, read-only
    variants: List[str] = field(default_factory=list)
    methods: List[Callable] = field(default_factory=list)


def _callable(node: ast.FunctionDef, skip_first: bool) -> Callable:
    args = node.args.args[1:] if skip_first else node.args.args
    defaults = [None] * (len(args) - len(node.args.defaults)) + list(node.args.defaults)
    params = [Param(a.arg, ast.unparse(a.annotation) if a.annotation else "",
                    ast.unparse(d) if d is not None else None)
              for a, d in zip(args, defaults) if a.arg != "self"]
    return Callable(node.name, params, ast.unparse(node.returns) if node.returns else "None",
                    ast.get_docstring(node) or "")


def read_stub(stub: Path) -> Tuple[List[Class], List[Callable]]:
    """The public classes and functions of the stub, in its order."""
    tree = ast.parse(stub.read_text())
    public: List[str] = []
    for node in tree.body:
        if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "__all__":
            public = [ast.literal_eval(e) for e in node.value.elts]  # type: ignore[attr-defined]
    classes: Dict[str, Class] = {}
    functions: Dict[str, Callable] = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name in public:
            cls = Class(node.name, ast.get_docstring(node) or "", None)
            for item in node.body:
                if isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    kind = ast.unparse(item.annotation)
                    if kind.startswith("ClassVar[") and item.target.id != "__hash__":
                        cls.variants.append(item.target.id)
                    elif not kind.startswith("ClassVar["):
                        cls.attributes.append((item.target.id, kind, False))
                elif isinstance(item, ast.FunctionDef):
                    if item.name == "__new__":
                        cls.constructor = _callable(item, skip_first=True)
                    elif any(ast.unparse(d) == "property" for d in item.decorator_list):
                        cls.attributes.append((item.name, ast.unparse(item.returns), True))
                    elif not item.name.startswith("__"):
                        cls.methods.append(_callable(item, skip_first=True))
            classes[node.name] = cls
        elif isinstance(node, ast.FunctionDef) and node.name in public:
            found = _callable(node, skip_first=False)
            if node.name in functions:   # an overload: keep the first's parameters
                found.params = functions[node.name].params
                found.returns = f"{functions[node.name].returns} or {found.returns}"
            functions[node.name] = found
    return ([classes[n] for n in public if n in classes],
            [functions[n] for n in public if n in functions])


def missing_entries(classes: List[Class], functions: List[Callable]) -> Tuple[List[str], int]:
    """Parameters of the stub without an entry in the table, entries that
    name no parameter, and the number of parameters documented."""
    problems: List[str] = []
    count = 0

    def compare(where: str, params: List[Param], entries: Dict[str, tuple]) -> None:
        nonlocal count
        names = [p.name for p in params]
        for name in names:
            entry = entries.get(name)
            if entry is None or len(entry) != 3 or not entry[1] or not entry[2]:
                problems.append(f"{where}: parameter '{name}' has no complete entry "
                                "(unit, range, meaning) in scripts/reference_table.py")
            else:
                count += 1
        problems.extend(f"{where}: entry '{n}' names no parameter of the stub"
                        for n in entries if n not in names)

    for fn in functions:
        info = table.FUNCTIONS.get(fn.name)
        if info is None:
            problems.append(f"function {fn.name} has no entry in scripts/reference_table.py")
            continue
        compare(fn.name, fn.params, info["params"])
        for key in ("returns", "no_estimate", "method", "example"):
            if not info.get(key):
                problems.append(f"{fn.name}: no '{key}' in scripts/reference_table.py")
    for cls in classes:
        info = table.CLASSES.get(cls.name)
        if info is None:
            problems.append(f"class {cls.name} has no entry in scripts/reference_table.py")
            continue
        compare(f"{cls.name}()", cls.constructor.params if cls.constructor else [],
                info["params"])
        params = info["params"]
        for name, _, _ in cls.attributes:
            if name not in params and name not in table.ATTRIBUTES.get(cls.name, {}):
                problems.append(f"{cls.name}.{name}: attribute has no entry")
        methods = info.get("methods", {})
        for method in cls.methods:
            if method.name not in methods:
                problems.append(f"{cls.name}.{method.name} has no entry")
            else:
                compare(f"{cls.name}.{method.name}", method.params, methods[method.name])
    return problems, count


def _attribute(cls: str, name: str) -> Tuple[str, str]:
    """(unit, meaning) of an attribute: its own entry, else the entry of the
    constructor parameter it holds."""
    own = table.ATTRIBUTES.get(cls, {}).get(name)
    if own is not None:
        return own
    unit, _, meaning = table.CLASSES[cls]["params"][name]
    return unit, meaning


def _code(text: str) -> str:
    return "`" + text.replace("|", "\\|") + "`"


def _cell(text: str) -> str:
    return text.replace("|", "\\|")


def _signature(name: str, params: List[Param]) -> str:
    parts = [p.name + ("" if p.default is None else f"={p.default}") for p in params]
    return f"{name}({', '.join(parts)})"


def _param_table(params: List[Param], entries: Dict[str, tuple]) -> List[str]:
    rows = ["| parameter | type | default | unit | accepted | meaning |",
            "|---|---|---|---|---|---|"]
    for p in params:
        unit, accepted, meaning = entries[p.name]
        default = "required" if p.default is None else _code(p.default)
        rows.append(f"| `{p.name}` | {_code(p.annotation)} | {default} | {_cell(unit)} | "
                    f"{_cell(accepted)} | {_cell(meaning)} |")
    return rows


def _example(source: str, namespace: dict) -> List[str]:
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(source, "<reference example>", "exec"), namespace)
    lines = ["```python", source.rstrip(), "```"]
    if out.getvalue():
        lines += ["", "```text", out.getvalue().rstrip(), "```"]
    return lines


def _raises(raises: List[Tuple[str, str]]) -> List[str]:
    own = [f"`{exc}` \"{msg}\"" for exc, msg in raises]
    return ["**Raises:** " + ("; ".join(own) + "; " if own else "")
            + "and the [argument errors](#errors-every-call-shares) of every call."]


def render(stub: Path) -> str:
    classes, functions = read_stub(stub)
    namespace: dict = {"__name__": "__reference__"}
    lines = [
        "# Python reference",
        "",
        "<!-- Generated by scripts/docs_generate.py from src/python/orvane_core.pyi and "
        "scripts/reference_table.py; do not edit by hand. -->",
        "",
        f"Every public name of `orvane_core`: {len(classes)} classes and {len(functions)} "
        "functions. Types are those of the installed stub; every parameter can be passed "
        "by position or by keyword. Rates are per minute, times in seconds, sampling rates "
        "in Hz. An estimator that cannot estimate never raises: it returns its **no "
        "estimate** value. The examples run in order, on this setup:",
        "",
        *_example(table.EXAMPLE_SETUP, namespace),
        "",
        "## Types",
        "",
        "| name in the stub | accepts |",
        "|---|---|",
        *[f"| `{name}` | {_cell(text)} |" for name, text in table.TYPES],
        "",
        "## Errors every call shares",
        "",
        "| exception | message | when |",
        "|---|---|---|",
        *[f"| `{e}` | \"{_cell(m)}\" | {_cell(w)} |" for e, m, w in COMMON_ERRORS],
        "",
        "Argument conversion never guesses: `True`/`False` only where a bool is taken, "
        "non-negative ints where a count is, a `str` never counts as a list.",
        "",
        "## Functions",
        "",
    ]
    for fn in functions:
        info = table.FUNCTIONS[fn.name]
        lines += [f"### {fn.name}", "", f"    {_signature(fn.name, fn.params)}", "",
                  fn.doc.splitlines()[0] if fn.doc else "", "",
                  *_param_table(fn.params, info["params"]), "",
                  f"**Returns:** {info['returns']}.", "",
                  f"**No estimate:** {info['no_estimate']}.", "",
                  *_raises(info["raises"]), "",
                  f"**Method:** {info['method']}"
                  + "".join(f" [{k}](#{k})" for k in info["cite"]), "",
                  *_example(info["example"], namespace), ""]
    lines += ["## Classes", ""]
    for cls in classes:
        info = table.CLASSES[cls.name]
        lines += [f"### {cls.name}", "", cls.doc, ""]
        if cls.constructor:
            lines += [f"    {_signature(cls.name, cls.constructor.params)}", "",
                      *_param_table(cls.constructor.params, info["params"]), ""]
        else:
            lines += ["Returned by the library, not constructed (calling it raises "
                      "`TypeError` \"No constructor defined\").", ""]
        if cls.variants:
            lines += ["Variants: " + ", ".join(f"`{cls.name}.{v}`" for v in cls.variants)
                      + ".", ""]
        if cls.attributes:
            lines += ["| attribute | type | unit | meaning |", "|---|---|---|---|"]
            for n, t, ro in cls.attributes:
                unit, meaning = _attribute(cls.name, n)
                lines.append(f"| `{n}` | {_code(t)}{' (read-only)' if ro else ''} | "
                             f"{_cell(unit)} | {_cell(meaning)} |")
            lines.append("")
        for method in cls.methods:
            lines += [f"#### {cls.name}.{method.name}", "",
                      f"    {_signature(method.name, method.params)} -> {method.returns}", "",
                      method.doc.splitlines()[0] if method.doc else "", ""]
            if method.params:
                lines += [*_param_table(method.params, info["methods"][method.name]), ""]
        if info.get("raises"):
            lines += [*_raises(info["raises"]), ""]
        if info.get("notes"):
            lines += [info["notes"], ""]
        if info.get("example"):
            lines += [*_example(info["example"], namespace), ""]
    lines += ["## Citations", ""]
    for key, text in table.CITATIONS.items():
        lines += [f'<a id="{key}"></a>**{key}**: {text}', ""]
    return "\n".join(lines).rstrip() + "\n"
