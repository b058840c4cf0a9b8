#!/usr/bin/env bash
# Checks the built bundle with the LV2 tools a packager would use:
#   check-bundle.sh validate <bundle> <schema folder>
#     sord_validate passes on the bundle's Turtle against the schemas;
#   check-bundle.sh info <bundle> <schema folder>
#     lv2info lists the plug-in with 43 control inputs, an atom input, an
#     atom output, two audio outputs and 128 presets;
#   check-bundle.sh install <build folder> <schema folder>
#     cmake --install puts a bundle under lib/lv2 of the prefix that lv2info
#     lists with the same ports and presets.
set -euo pipefail
mode=$1 bundle=$2 schemas=$3

listing() {
  local bundle=$1 schemas=$2 path
  path=$(mktemp -d)
  ln -s "$(cd "$bundle" && pwd)" "$path/Kavo60.lv2"
  LV2_PATH="$path:$schemas" lv2info urn:velmora:kavo60
  rm -rf "$path"
}

case $mode in
install)
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$bundle" --component lv2 --prefix "$prefix" >/dev/null
  [ -f "$prefix/lib/lv2/Kavo60.lv2/manifest.ttl" ] || { echo "no bundle under lib/lv2 of the prefix"; exit 1; }
  "$0" info "$prefix/lib/lv2/Kavo60.lv2" "$schemas"
  ;;
validate)
  mapfile -t schema_files < <(find "$schemas" -name '*.ttl')
  sord_validate "${schema_files[@]}" "$bundle"/*.ttl
  ;;
info)
  # lilv looks for bundles inside the folders of LV2_PATH: one of our own
  # that holds only this bundle.
  info=$(listing "$bundle" "$schemas")
  # Each port by its two type lines, in either order.
  kinds=$(awk 'function flush() { if (t) print ((t ~ /Input/) ? "input " : "output ") ((t ~ /Control/) ? "control" : (t ~ /Atom/) ? "atom" : (t ~ /Audio/) ? "audio" : "other") }
               /^\tPort [0-9]+:/ { flush(); t = ""; inport = 1; next }
               inport && /Type:|^\t\t +http/ { t = t " " $0; next }
               /^\t\t[A-Z]/ { inport = 0 }
               END { flush() }' <<<"$info" | sort | uniq -c | sed 's/^ *//')
  presets=$(awk '/^\tPresets:/ { on = 1; next } on && /^\t +[^ ]/ { n++; next } on { on = 0 } END { print n + 0 }' <<<"$info")
  expected="1 input atom
43 input control
1 output atom
2 output audio"
  status=0
  if [ "$kinds" != "$expected" ]; then
    printf 'ports listed:\n%s\nexpected:\n%s\n' "$kinds" "$expected"
    status=1
  fi
  if [ "$presets" != 128 ]; then
    echo "presets listed: $presets, expected 128"
    status=1
  fi
  grep -q "Name:  *Kavo 60$" <<<"$info" || { echo "the plug-in's name is not listed"; status=1; }
  [ $status -eq 0 ] && echo "lv2info: 43 control inputs, atom in and out, two audio outputs, 128 presets"
  exit $status
  ;;
*)
  echo "usage: check-bundle.sh validate|info|install <bundle or build folder> <schema folder>" >&2
  exit 2
  ;;
esac
