#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the documentation with MkDocs (Material theme) into build/site, with
# warnings as errors. The doc tool (and pandas, which the recipes use) are
# optional extras, installed here into build/venv when missing; the module
# itself never needs them.
#   bash scripts/docs.sh             regenerate the generated pages, then build
#   bash scripts/docs.sh --check     fail when a generated page is stale, run the
#                                    code of the getting-started page and the
#                                    recipes (tests/docs), then build
#   bash scripts/docs.sh --pictures  also redraw docs/img/modes_timeline.png and
#                                    roi_geometry.png (installs matplotlib)
set -euo pipefail
cd "$(dirname "$0")/.."
py=build/venv/bin/python
pip_q() { "$py" -m pip install -q --disable-pip-version-check "$@"; }

[ -x "$py" ] || bash scripts/deps.sh
"$py" -c 'import mkdocs, material' 2>/dev/null || pip_q "mkdocs>=1.6,<2" "mkdocs-material>=9.5,<10"
"$py" -c 'import pandas' 2>/dev/null || pip_q pandas
# The catalogue is generated from the installed module.
"$py" -c 'import orvane_core' 2>/dev/null ||
  pip_q --no-build-isolation -Cbuild-dir=build/python .

case "${1:-}" in
  --check)
    "$py" scripts/docs_generate.py --check
    # From build/, so that the installed module is imported, not the source tree.
    (cd build && ../"$py" -m pytest -q ../tests/docs) ;;
  --pictures)
    "$py" -c 'import matplotlib' 2>/dev/null || pip_q matplotlib
    "$py" scripts/docs_pictures.py
    "$py" scripts/docs_generate.py ;;
  "") "$py" scripts/docs_generate.py ;;
  *) echo "usage: bash scripts/docs.sh [--check|--pictures]" >&2; exit 2 ;;
esac
# Not --quiet: it also silences the warnings that --strict counts, so the
# build would pass with broken links.
status=0
log=$(NO_MKDOCS_2_WARNING=1 "$py" -m mkdocs build --strict --clean 2>&1) || status=$?
printf '%s\n' "$log" | grep -v '^INFO' || true
[ "$status" = 0 ] || { echo "docs: strict build failed" >&2; exit "$status"; }
echo "docs: built build/site (strict)"
