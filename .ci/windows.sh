#!/usr/bin/env bash
# The Windows builds and their checks: cross-builds the 32-bit and the 64-bit
# plug-in DLL with mingw-w64, checks what they export and import, and runs
# our Windows test host under wine (with a virtual X display for the editor
# window) against each, comparing its results with the same host run
# natively against the Linux build of the same sources: identity, parameter
# and program texts exactly, a rendered note's pitch and level and the two
# renderings sample by sample. A silent rendering fails.
#
# Runs as root on a fresh Debian 12 machine; installs what it needs from
# Debian's mirror. Prints "windows: N passed, N failed" last and exits
# non-zero when anything failed.
#
# Build directories: build-win32, build-win64 (the DLLs, for the README's
# commands) and build-winref (the Linux library used as the reference).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
passed=0
failed=0
failures=()

pass() {
  passed=$((passed + 1))
  echo "ok   $*"
}
fail() {
  failed=$((failed + 1))
  failures+=("$*")
  echo "FAIL $*"
}
finish() {
  [ ${#failures[@]} -eq 0 ] || printf 'failed: %s\n' "${failures[@]}"
  echo "Windows checks took $((SECONDS - started)) s"
  echo "windows: ${passed} passed, ${failed} failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}

# --- what the machine needs ------------------------------------------------
packages=(cmake ninja-build g++ binutils python3
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
  if "${sudo_cmd[@]}" apt-get update -qq && "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    pass "packages installed"
  else
    fail "installing ${missing[*]}"
    finish
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kavo60-windows.XXXXXX")
xvfb_pid=""
prefixes=()
cleanup() {
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- builds ----------------------------------------------------------------
build() {
  local dir=$1
  shift
  if cmake -S . -B "$dir" -G Ninja -DKAVO_WERROR=ON "$@" >"$work/$(basename "$dir").configure.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$work/$(basename "$dir").build.log" 2>&1; then
    pass "build $dir"
    return 0
  fi
  tail -n 40 "$work/$(basename "$dir").configure.log" "$work/$(basename "$dir").build.log" 2>/dev/null
  fail "build $dir"
  return 1
}

targets=()
build build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
win32_ok=$?
build build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
win64_ok=$?
targets=(--target Kavo60)
build build-winref -DCMAKE_BUILD_TYPE=Release -DKAVO_BUILD_TESTS=OFF -DKAVO_BUILD_BENCH=OFF
linux_ok=$?

# The same host, built natively, renders the reference.
linux_host=$work/kavo60-hostcheck
if c++ -std=c++17 -O2 -Wall -Wextra -Werror -I. -Itests/windows tests/windows/HostCheck.cpp \
  tests/windows/PluginHost.cpp hostkit/*.cpp synth/ParameterTable.cpp -o "$linux_host" -ldl 2>"$work/linux-host.log"; then
  pass "native test host built"
else
  cat "$work/linux-host.log"
  fail "native test host built"
  linux_ok=1
fi

# --- what the DLLs export and import --------------------------------------
# Only system DLLs may be imported: no compiler runtime beside the plug-in.
allowed_imports='^(KERNEL32|USER32|GDI32|msvcrt|ADVAPI32|SHELL32|ole32|OLEAUT32|COMDLG32|WINMM|IMM32)\.dll$'
check_dll() {
  local triple=$1 dll=$2
  local dump
  dump=$("${triple}-objdump" -p "$dll") || { fail "$dll: objdump"; return; }
  local exports
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}' <<<"$dump" | sort | tr '\n' ' ')
  if [ "$exports" = "VSTPluginMain main " ]; then
    pass "$dll exports exactly main and VSTPluginMain, undecorated"
  else
    fail "$dll exports: $exports"
  fi
  local imports bad
  imports=$(awk '/DLL Name:/{print $3}' <<<"$dump" | sort -u | tr '\n' ' ')
  bad=$(awk '/DLL Name:/{print $3}' <<<"$dump" | grep -Eiv "$allowed_imports" | tr '\n' ' ')
  if [ -z "$bad" ]; then
    pass "$dll imports only system DLLs: $imports"
  else
    fail "$dll imports non-system DLLs: $bad"
  fi
  local magic=010b
  [ "$triple" = i686-w64-mingw32 ] || magic=020b
  if grep -Eq "^Magic[[:space:]]+$magic" <<<"$dump"; then
    pass "$dll is a $triple image"
  else
    fail "$dll is not a $triple image"
  fi
}
[ "$win32_ok" -ne 0 ] || check_dll i686-w64-mingw32 build-win32/Kavo60.dll
[ "$win64_ok" -ne 0 ] || check_dll x86_64-w64-mingw32 build-win64/Kavo60.dll

# The 64-bit DLL carries the AVX2/FMA build beside the baseline one: every
# function both builds emit must have been kept from the baseline, and no
# static constructor of the AVX2/FMA build may hold AVX instructions (the
# loader runs them on every processor). The release DLL has no symbols to
# disassemble: the linker's map and the variant's archives tell.
if [ "$win64_ok" -eq 0 ]; then
  constructors=()
  archives=0
  for archive in build-win64/lib*_avx2.a; do
    [ -f "$archive" ] || continue
    constructors+=(--constructors x86_64-w64-mingw32-objdump "$archive")
    archives=$((archives + 1))
  done
  if [ -f build-win64/Kavo60.map ] && [ "$archives" -gt 0 ] &&
    python3 tests/host/baseline_code.py --map build-win64/Kavo60.map "${constructors[@]}" \
      >"$work/baseline-code.log" 2>&1; then
    pass "build-win64/Kavo60.dll: shared code kept from the baseline, no AVX in the static constructors of its $archives AVX2/FMA archives"
  else
    cat "$work/baseline-code.log" 2>/dev/null
    fail "build-win64/Kavo60.dll: no map or no AVX2/FMA archives, shared code kept from that build, or AVX in a static constructor"
  fi
fi
# Wine runs the processor's own instructions: where it has AVX2 and FMA,
# the 64-bit DLL runs its AVX2/FMA build unless KAVO60_BASELINE=1.
avx2=0
grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && avx2=1

# --- the Linux reference ---------------------------------------------------
reference=$work/linux/results.txt
mkdir -p "$work/linux"
if [ "$linux_ok" -eq 0 ]; then
  if "$linux_host" build-winref/Kavo60.so --results "$reference" --expect-sound >"$work/linux/run.log" 2>"$work/linux/stderr.log"; then
    pass "Linux reference run ($(grep -c '^ok' "$work/linux/run.log") checks)"
  else
    grep -v '^ok' "$work/linux/run.log"
    fail "Linux reference run"
  fi
fi

# --- a virtual display for the editor window -------------------------------
display=""
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=":$n"
    break
  fi
done
if [ -n "$display" ]; then
  Xvfb "$display" -screen 0 2048x1536x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
fi
if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
  pass "virtual display $display"
else
  fail "virtual display could not be started"
  finish
fi

# --- the Windows host under wine -------------------------------------------
export WINEDEBUG=-all
# No prompts for the .NET and HTML engines: the host needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Judges one program run under wine by the last line its log starts with
# "TOOL:" (the tool's own summary): passed when it exited 0 and wrote that
# line. Arguments: exit status, log, tool name, what was checked (the pass
# line adds the seconds since t0).
judge_wine_run() {
  local status=$1 log=$2 tool=$3 what=$4 summary
  summary=$(tr -d '\r' <"$log" | grep "^$tool:" | tail -n 1)
  if [ "$status" -eq 0 ] && [ -n "$summary" ]; then
    pass "$what in $((SECONDS - t0)) s: ${summary#"$tool": }"
    return 0
  fi
  fail "$what (exit $status): ${summary:-no summary}"
  return 1
}

run_windows() {
  local name=$1 arch=$2 dir=$3
  [ -f "$dir/Kavo60.dll" ] || return
  local prefix=$work/prefix-$name run=$work/$name
  mkdir -p "$run"
  prefixes+=("$prefix")
  # A folder holding just the DLL and the host: nothing beside it to lean on.
  cp "$dir/Kavo60.dll" "$dir/tests/windows/kavo60-hostcheck.exe" "$run/"
  # The 200 % panel as drawn, for comparing what the zoomed editor paints.
  cp resources/zoom200/2200_panel.krle "$run/2200_panel_200.krle"
  cp "$dir/tests/windows/kavo60-windowcheck.exe" "$work/windowcheck-$name.exe"
  cp "$reference" "$run/linux.txt" 2>/dev/null && cp "$reference.f32" "$run/linux.txt.f32"
  local t0=$SECONDS
  if ! WINEPREFIX=$prefix WINEARCH=$arch DISPLAY=$display timeout 300 wineboot --init >"$run/wineboot.log" 2>&1; then
    tail -n 20 "$run/wineboot.log"
    fail "$name: wine prefix"
    return
  fi
  # Windows inside one virtual desktop, wide enough for the editor at 200 %:
  # without a window manager on the display, wine would wait seconds for
  # each top-level window it hides.
  WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
    WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 2048x1536 /f >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
  echo "     $name: wine prefix ready in $((SECONDS - t0)) s"
  local compare=()
  [ -f "$run/linux.txt" ] && compare=(--compare linux.txt)
  t0=$SECONDS
  (cd "$run" && WINEPREFIX=$prefix DISPLAY=$display timeout 120 wine kavo60-hostcheck.exe Kavo60.dll \
    --results results.txt "${compare[@]}" --editor --expect-sound >run.log 2>stderr.log)
  local status=$?
  tr -d '\r' <"$run/run.log" | sed "s/^/     $name: /"
  # Without a summary the host died: the end of its error output says why.
  grep -q '^hostcheck:' <(tr -d '\r' <"$run/run.log") || tail -n 20 "$run/stderr.log"
  judge_wine_run "$status" "$run/run.log" hostcheck "$name host checks under wine"
  [ -f "$run/linux.txt" ] || fail "$name: no Linux reference to compare with"

  # The baseline build forced, against the run above (the AVX2/FMA build):
  # within -120 dB, and not identical, so that one is known to have run.
  if [ "$name" = win64 ] && [ "$avx2" -eq 1 ]; then
    t0=$SECONDS
    (cd "$run" && KAVO60_BASELINE=1 WINEPREFIX=$prefix DISPLAY=$display timeout 120 wine kavo60-hostcheck.exe \
      Kavo60.dll --results baseline.txt --compare results.txt --within -120 --differ --expect-sound \
      >baseline.log 2>&1)
    status=$?
    tr -d '\r' <"$run/baseline.log" | grep -E '^FAIL|renderings' | sed "s/^/     $name baseline: /"
    judge_wine_run "$status" "$run/baseline.log" hostcheck \
      "$name baseline build (KAVO60_BASELINE=1) against the AVX2/FMA build"
  elif [ "$name" = win64 ]; then
    echo "     $name: the processor lacks AVX2 or FMA: the DLL runs its baseline build alone"
  fi

  t0=$SECONDS
  (cd "$work" && WINEPREFIX=$prefix DISPLAY=$display timeout 60 wine "windowcheck-$name.exe" >"$run/window.log" 2>&1)
  status=$?
  tr -d '\r' <"$run/window.log" | sed "s/^/     $name: /"
  judge_wine_run "$status" "$run/window.log" windowcheck "$name editor window back end under wine"

  # With no zoom remembered the screen's DPI chooses it: 192 dots per inch
  # is 200 %. Last, since every window of the prefix now sees that DPI.
  WINEPREFIX=$prefix wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
  t0=$SECONDS
  (cd "$run" && WINEPREFIX=$prefix DISPLAY=$display timeout 60 wine kavo60-hostcheck.exe Kavo60.dll \
    --default-zoom 200 >dpi.log 2>&1)
  status=$?
  tr -d '\r' <"$run/dpi.log" | grep -E '^(ok|FAIL)' | sed "s/^/     $name: /"
  judge_wine_run "$status" "$run/dpi.log" hostcheck "$name editor zoom from the screen's DPI"
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
}
[ "$win32_ok" -ne 0 ] || run_windows win32 win32 build-win32
[ "$win64_ok" -ne 0 ] || run_windows win64 win64 build-win64

finish
