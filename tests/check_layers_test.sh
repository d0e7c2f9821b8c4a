#!/usr/bin/env bash
# scripts/check-layers passes on the tree as it is, and fails, naming the file and the include,
# on a copy of src/ with one include that runs upward, sideways or into an unknown folder.
set -euo pipefail
root=${1:?usage: check_layers_test.sh PROJECT_SOURCE_DIR}
check=$root/scripts/check-layers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! out=$("$check" "$root/src" 2>&1); then
    fail "the tree itself is refused: $out"
fi

# file to add the include to | the include | what the report must say
cases=(
    "base/Clock.h|app/TallycordCore.h|app is above base"
    "settings/IniFile.cpp|serial/TComPort.h|serial is above settings"
    "alerts/Watchdog.h|recording/PacketRecorder.h|recording is not below alerts"
    "serial/TComPort.cpp|gui/TComLed.h|gui is above serial"
    "headless/HeadlessService.cpp|gui/TForm1.h|gui is not below headless"
    "app/TallycordCore.cpp|headless/HeadlessLog.h|headless is above app"
    "recording/OutputFile.cpp|nowhere/Thing.h|src/nowhere is not a layer"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file include why <<<"$entry"
    rm -rf "$scratch/src"
    cp -r "$root/src" "$scratch/src"
    printf '#include "%s"\n' "$include" >>"$scratch/src/$file"
    if out=$("$check" "$scratch/src" 2>/dev/null); then
        fail "$file including $include passed"
        continue
    fi
    expected="src/$file:"
    if ! grep -qF "$expected" <<<"$out" || ! grep -qF "#include \"$include\": $why" <<<"$out"; then
        fail "$file including $include: unexpected report: $out"
    fi
    if [ "$(wc -l <<<"$out")" -ne 1 ]; then
        fail "$file including $include: more than the one include reported: $out"
    fi
done

# A form's custom widget header becomes an include of the generated form header.
rm -rf "$scratch/src"
cp -r "$root/src" "$scratch/src"
printf '<ui><customwidgets><customwidget><header>headless/HeadlessLog.h</header></customwidget></customwidgets></ui>\n' \
    >"$scratch/src/serial/Panel.ui"
if out=$("$check" "$scratch/src" 2>/dev/null) ||
    ! grep -qF 'src/serial/Panel.ui:1: #include "headless/HeadlessLog.h": headless is above serial' <<<"$out"; then
    fail "a form's upward widget header: $out"
fi

# A folder of src/ that the table does not know is refused as a whole.
rm -rf "$scratch/src"
cp -r "$root/src" "$scratch/src"
mkdir "$scratch/src/extras"
printf '#pragma once\n' >"$scratch/src/extras/Extra.h"
if out=$("$check" "$scratch/src" 2>/dev/null) ||
    ! grep -qF "src/extras/Extra.h: folder src/extras is not in the layer table" <<<"$out"; then
    fail "an unknown folder: $out"
fi

echo "check-layers: $failures failure(s)"
[ "$failures" -eq 0 ]
