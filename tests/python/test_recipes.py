# SPDX-License-Identifier: Apache-2.0
"""examples/recipes.py runs and shows what it is there to show: on a finger
pulse whose harmonic wins the spectrum, the session's rate is doubled while
the tracker's rate is the pulse's own, and the pulse vitals are hidden only
while the tracker has too little signal to vouch for them."""
import importlib.util
import re
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def lines():
    spec = importlib.util.spec_from_file_location("recipes", REPO / "examples" / "recipes.py")
    recipes = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(recipes)
    return recipes.main()


LINE = re.compile(r"\s*(\d+) s  session\s+([\d.]+)  pulse_rate\s+([\d.]+) \(quality ([\d.]+), "
                  r"([a-z ]+)\)  pulse vitals (shown|hidden)")


def test_recipe_reports_the_pulse_rate_where_the_session_doubles_it(lines):
    rows = [LINE.fullmatch(line) for line in lines]
    assert all(rows), lines
    assert len(rows) == 15
    for m in rows:
        second, session, rate, quality = int(m[1]), float(m[2]), float(m[3]), float(m[4])
        if second < 4:
            assert (rate, m[5], m[6]) == (0.0, "no signal", "hidden")
        elif second >= 10:
            assert session == pytest.approx(144.0, abs=2.0)
            assert rate == pytest.approx(72.0, abs=1.0)
            assert m[5] == "harmonic above beats" and quality >= 0.4 and m[6] == "shown"
