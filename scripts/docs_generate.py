# SPDX-License-Identifier: Apache-2.0
"""Writes the generated parts of the guide.

docs/catalogue.md comes from the library itself: every vital's id,
aliases, names, unit, plausible range and windows come from
orvane_core.get_vital_info; the alias and signal names are the ones the type
stub lists, each checked against the library. What the Python interface does
not expose (how each vital is derived, from which inputs) is kept in
DERIVED_FROM below, and checked against the library where it can be: a vital
with a derivation has a plausible range, one without has none.

docs/reference.md, one section per public class and function, comes from
the type stub and scripts/reference_table.py (scripts/docs_reference.py);
both commands fail when a public parameter has no entry in that table.

The measured table of docs/confidence.md (between its "measured" markers) is
copied from the spectral-confidence table of docs/accuracy.md, which
bench/accuracy.py writes, with that report's date and machine.

    build/venv/bin/python scripts/docs_generate.py           # rewrite both
    build/venv/bin/python scripts/docs_generate.py --check   # fail if either is stale
"""
from __future__ import annotations

import argparse
import ast
import sys
from pathlib import Path
from typing import Dict, List

import orvane_core as oc

sys.path.insert(0, str(Path(__file__).resolve().parent))
import docs_reference  # noqa: E402

REPO = Path(__file__).resolve().parents[1]
STUB = REPO / "src" / "python" / "orvane_core.pyi"
PAGE = REPO / "docs" / "catalogue.md"
CONFIDENCE = REPO / "docs" / "confidence.md"
ACCURACY = REPO / "docs" / "accuracy.md"
REFERENCE = REPO / "docs" / "reference.md"
START, END = "<!-- measured:start -->", "<!-- measured:end -->"

# id -> (inputs, how the value is derived). Empty inputs: no estimate, the
# vital exists as a waveform or marker only.
DERIVED_FROM: Dict[str, tuple] = {
    "heart_rate": ("ppg_waveform", "strongest line of the pulse spectrum (periodogram, 0.005 Hz resolution)"),
    "respiratory_rate": ("respiratory_waveform", "strongest line of the breathing spectrum (periodogram, 0.01 Hz resolution)"),
    "stress_index": ("ppg_waveform", "Baevsky stress index of the detected beat intervals"),
    "pulse_pressure": ("abp_waveform; else sbp and dbp", "mean peak minus mean trough of the pressure waveform; else the mean of sbp − dbp"),
    "ppg_waveform": ("", "returned as a waveform: moving average (3.67 Hz cutoff) and z-score once 5 s are stored"),
    "abp_waveform": ("", "returned as a waveform, unchanged"),
    "sbp": ("abp_waveform; else sbp", "mean value at the pressure waveform's peaks; else the mean of the sbp signal"),
    "dbp": ("abp_waveform; else dbp", "mean value at the pressure waveform's troughs; else the mean of the dbp signal"),
    "map": ("abp_waveform; else sbp and dbp", "mean of the pressure waveform; else the mean of (sbp + 2·dbp) / 3"),
    "pwa": ("", "returned as a waveform, unchanged"),
    "pwp": ("", "returned as a waveform, unchanged"),
    "ptt": ("ptt", "mean of the signal over the window"),
    "pwv": ("pwv", "mean of the signal over the window"),
    "respiratory_waveform": ("", "returned as a waveform: moving average (1 Hz cutoff) and z-score once 10 s are stored"),
    "hrv_sdnn": ("ppg_waveform", "SDNN of the detected beat intervals"),
    "hrv_rmssd": ("ppg_waveform", "RMSSD of the detected beat intervals"),
    "hrv_lfhf": ("ppg_waveform", "LF/HF power ratio of the beat-interval series"),
    "hrv_pnn50": ("ppg_waveform", "share of successive intervals differing by more than 50 ms"),
    "hrv_sd1sd2": ("ppg_waveform", "Poincaré SD1/SD2 of the beat intervals"),
    "spo2": ("spo2", "mean of the signal over the window"),
    "ie_ratio": ("respiratory_waveform", "mean inspiration time over mean expiration time of the detected breaths (guided by respiratory_rate when it is configured)"),
}


def stub_literals() -> Dict[str, List[str]]:
    """The string members of each Literal alias of the stub (unions expanded)."""
    aliases: Dict[str, List[str]] = {}

    def strings(node: ast.AST) -> List[str]:
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return [node.value]
        if isinstance(node, ast.Name):
            return list(aliases.get(node.id, []))
        if isinstance(node, ast.Subscript):
            inner = node.slice
            out: List[str] = []
            for item in (inner.elts if isinstance(inner, ast.Tuple) else [inner]):
                out.extend(strings(item))
            return out
        return []

    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
            aliases[node.targets[0].id] = strings(node.value)
    return aliases


def number(x) -> str:
    """A 32-bit value as its shortest decimal (0.2 rather than 0.20000000298)."""
    return f"{x:.7g}" if x is not None else ""


def render() -> str:
    names = stub_literals()
    ids = names["_VitalId"]
    if sorted(ids) != sorted(DERIVED_FROM):
        sys.exit("the stub's vital ids and DERIVED_FROM differ: "
                 f"{sorted(set(ids) ^ set(DERIVED_FROM))}")
    aliases: Dict[str, List[str]] = {i: [] for i in ids}
    for alias in names["_VitalAlias"]:
        info = oc.get_vital_info(alias)
        if info is None or info.id not in aliases:
            sys.exit(f"the library does not resolve the stub's alias {alias!r}")
        aliases[info.id].append(alias)
    signal_names = set(names["_SignalName"])
    waveform_names = set(names["_WaveformName"])

    lines = [
        "# Vital catalogue",
        "",
        "<!-- Generated by scripts/docs_generate.py from the library; do not edit by hand. -->",
        "",
        f"The library knows {len(ids)} vitals. Ids and aliases are matched exactly "
        "(case-sensitive, whole strings) wherever a vital or signal is named: in "
        "`supported_vitals`, `return_waveforms`, the keys of `SessionInput.signals` and "
        "`get_vital_info`. Results always use the canonical id. Range is the plausible "
        "range (both ends included): an estimate outside it is dropped. Windows are in "
        "seconds: the session estimates a vital once its inputs hold the minimum window "
        "of frames at `fps_target`, over the newest preferred window (the whole history "
        "under `Global`).",
        "",
        "| id | aliases | name | short | unit | range | min / preferred window s | inputs | how it is derived |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for vid in ids:
        info = oc.get_vital_info(vid)
        assert info is not None and info.id == vid, vid
        inputs, how = DERIVED_FROM[vid]
        has_derivation = info.min_value is not None
        if has_derivation != bool(inputs):
            sys.exit(f"{vid}: the library says derivation={has_derivation}, "
                     f"DERIVED_FROM says inputs={inputs!r}")
        rng = (f"{number(info.min_value)} … {number(info.max_value)}"
               if has_derivation else "no estimate")
        windows = (f"{number(info.min_window_seconds)} / "
                   f"{number(info.preferred_window_seconds)}" if has_derivation else "")
        alias_text = ", ".join(f"`{a}`" for a in aliases[vid])
        input_text = "; else ".join(
            ", ".join(f"`{n.strip()}`" for n in part.split(" and "))
            for part in inputs.split("; else ")) if inputs else ""
        lines.append(f"| `{vid}` | {alias_text} | {info.display_name} | {info.short_name} | "
                     f"{info.unit} | {rng} | {windows} | {input_text} | {how} |")

    returnable = [i for i in ids if i in waveform_names]
    extra_signals = sorted(i for i in signal_names if i in ids and i not in waveform_names)
    lines += [
        "",
        "## Signals the session reads",
        "",
        "Give the model's per-frame outputs as `SessionInput.signals` under these names "
        "(or their aliases; an alias is stored under its id):",
        "",
        "- waveforms, which `return_waveforms` can ask for: "
        + ", ".join(f"`{i}`" for i in returnable) + ";",
        "- pressure values read by the blood-pressure fallbacks: "
        + ", ".join(f"`{i}`" for i in extra_signals) + ".",
        "",
        "A signal under any other key is stored but never used: a misspelt key gives no "
        "error and no vitals. The type stub lists the accepted names, so a type checker "
        "catches the misspelling (see [Errors and sentinels](errors.md)).",
        "",
        "## HRV metric names",
        "",
        "`estimate_hrv_metric` and `estimate_hrv_metric_from_detections` take these "
        "names in any letter case; `estimate_rolling_hrv_metric_from_detections` takes "
        "them exactly as written here, since it looks them up in the catalogue first.",
        "",
        "| metric | names | unit |",
        "|---|---|---|",
    ]
    metric_units = [("SDNN", "sdnn", "ms"), ("RMSSD", "rmssd", "ms"), ("LF/HF", "lfhf", "ratio"),
                    ("stress index", "si", "index"), ("pNN50", "pnn50", "%"),
                    ("SD1/SD2", "sd1sd2", "ratio")]
    metric_names = [n for n in names["_HrvMetricName"] if n == n.lower()]
    for label, key, unit in metric_units:
        vid = oc.get_vital_info(key)
        group = [n for n in metric_names if oc.get_vital_info(n) is not None
                 and vid is not None and oc.get_vital_info(n).id == vid.id]
        lines.append(f"| {label} | " + ", ".join(f"`{n}`" for n in group) + f" | {unit} |")
    lines.append("")
    return "\n".join(lines)


def measured_confidence(page: str) -> str:
    """page with the text between the measured markers replaced by the
    spectral-confidence table of the accuracy report."""
    report = ACCURACY.read_text().splitlines()
    header = next((i for i, line in enumerate(report)
                   if line.startswith("|") and "spectral confidence |" in line), None)
    if header is None:
        sys.exit(f"no spectral-confidence table in {ACCURACY.relative_to(REPO)}")
    end = header
    while end < len(report) and report[end].startswith("|"):
        end += 1
    provenance = [line for line in report if line.startswith(("- Date:", "- Machine:"))]
    block = [START, "",
             "Measured by `bench/accuracy.py` over the 31 BIDMC recordings "
             "(copied from the [accuracy report](accuracy.md) by "
             "`scripts/docs_generate.py`):", "", *provenance, "",
             *report[header:end], "", END]
    if START not in page or END not in page:
        sys.exit(f"{CONFIDENCE.relative_to(REPO)} lacks the measured markers")
    before, rest = page.split(START, 1)
    _, after = rest.split(END, 1)
    return before + "\n".join(block) + after


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    problems, documented = docs_reference.missing_entries(*docs_reference.read_stub(STUB))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    print(f"reference: {documented} public parameters documented")
    outputs = {PAGE: render(), CONFIDENCE: measured_confidence(CONFIDENCE.read_text()),
               REFERENCE: docs_reference.render(STUB)}
    stale = [p for p, text in outputs.items() if not p.exists() or p.read_text() != text]
    for path in stale:
        name = path.relative_to(REPO)
        if args.check:
            print(f"{name} is stale: run build/venv/bin/python scripts/docs_generate.py",
                  file=sys.stderr)
        else:
            path.write_text(outputs[path])
            print(f"wrote {name}")
    if args.check and stale:
        return 1
    if not stale:
        print("generated pages match the library and the accuracy report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
