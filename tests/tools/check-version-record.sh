#!/usr/bin/env bash
# Reads the version record out of the executable with binutils and checks every field.
set -euo pipefail
binary=$1
version=$2
record=$(readelf --notes "$binary" | sed -n 's/^ *Packaging Metadata: //p')
[[ -n "$record" ]] || { echo "FAIL: no version record in $binary" >&2; exit 1; }
status=0
for field in \
  "\"FileVersion\":\"$version\"" \
  "\"ProductVersion\":\"$version\"" \
  '"ProductName":"Эзотерический калькулятор Numora для XWindow"' \
  '"FileDescription":"Numora, выполняемый файл для Linux"' \
  '"InternalName":"NumoraXWindow"' \
  '"OriginalFilename":"NumoraXWindow"' \
  '"Translation":"041904E4"'; do
  if [[ "$record" == *"$field"* ]]; then
    echo "ok: $field"
  else
    echo "FAIL: $field missing from $record" >&2
    status=1
  fi
done
exit $status
