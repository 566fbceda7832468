#!/usr/bin/env bash
# Fails when an include in the platform layer points upward, or when an
# internal header is included from outside its own layer (tests and fuzz
# targets, which drive internal parsers directly, excepted).
# The layers, lowest first; a file may include its own layer and those below.
#   scripts/check_layers.sh            # prints each offending line, exits 1 on any
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
layers=(base machine kernel system image modules shell gdi window controls dialogs automation)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

bad=0
while IFS=: read -r file line text; do
  target=$(sed -E 's/.*"platform\/([a-z]+)\/.*/\1/' <<<"$text")
  if [ -z "${rank[$target]+x}" ]; then
    echo "$file:$line: includes a folder that is not a layer: $text"; bad=1; continue
  fi
  case "$file" in
    platform/*)
      own=$(cut -d/ -f2 <<<"$file")
      if [ -z "${rank[$own]+x}" ]; then
        echo "$file: lies in no layer folder"; bad=1; continue
      fi
      if [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
        echo "$file:$line: $own includes the higher layer $target: $text"; bad=1
      elif [[ "$text" == *"/internal/"* && "$target" != "$own" ]]; then
        echo "$file:$line: $own includes an internal header of $target: $text"; bad=1
      fi ;;
    tests/*|fuzz/*) ;;
    *)
      if [[ "$text" == *"/internal/"* ]]; then
        echo "$file:$line: includes an internal header of the platform: $text"; bad=1
      fi ;;
  esac
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' | grep -v '^build' |
         xargs grep -Hn '^#include "platform/' || true)

# Files of the platform must sit in a layer folder.
for f in platform/*.h platform/*.cpp; do
  [ -e "$f" ] && { echo "$f: lies in no layer folder"; bad=1; }
done
[ "$bad" -eq 0 ] && echo "check_layers: every platform include points down or across its own layer"
exit "$bad"
