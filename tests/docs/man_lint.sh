#!/bin/sh
# Each man page given renders with no warning at all: mandoc's lint (style
# included: dates, long lines, misused macros), groff with every warning on,
# and man -l as a reader opens the page.
if ! command -v mandoc >/dev/null; then
  echo "mandoc is missing: apt-get install mandoc" >&2
  exit 1
fi
status=0
for page in "$@"; do
  warnings=$(mandoc -Tlint "$page" 2>&1)
  warnings="$warnings
$(LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$page" 2>&1)"
  if command -v man >/dev/null; then
    warnings="$warnings
$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  fi
  if [ -n "$(printf '%s' "$warnings" | tr -d '\n')" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status
