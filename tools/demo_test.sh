#!/usr/bin/env bash
# tools/demo's command line: its usage on request, refusals before anything
# is built or installed, and a command line from a folder that the demo
# cell hides. Runs in the sandbox (its /tmp and /var/opt are private);
# stand-ins for the tools the demo would run first fail the case that gets
# that far.
#   demo_test.sh DEMO
set -uo pipefail
demo=$(realpath -- "$1")
stubs=$(mktemp -d)
trap 'rm -rf -- "$stubs"' EXIT
for tool in cmake dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho "demo went on to run %s" >&2; exit 99\n' "$tool" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
mkdir -p /var/opt/vorn/log

failed=0
# folder | exit code | start of the first line on stdout, then on stderr | arguments
while IFS='|' read -r folder code out err args; do
  read -ra argv <<<"$args"
  actual_out=$(cd "$folder" && PATH=$stubs:$PATH "$demo" "${argv[@]}" 2>"$stubs/err")
  actual_code=$?
  actual_err=$(head -n 1 "$stubs/err")
  if [[ $actual_code != "$code" || "${actual_out%%$'\n'*}" != "$out"* ||
        "$actual_err" != "$err"* || ( -z "$err" && -n "$actual_err" ) ]]; then
    echo "FAIL: ($folder) tools/demo $args: exit $actual_code"
    echo "  stdout: $actual_out"
    echo "  stderr: $(cat "$stubs/err")"
    failed=1
  fi
done <<'CASES'
/|0|usage: tools/demo||--help
/|0|usage: tools/demo||-h
/|0|usage: tools/demo||--preset dev --help
/|2||demo: --preset needs release or dev|--preset
/|2||demo: --preset needs release or dev|--preset asan vornusers -list
/|2||demo: unknown option --bogus|--bogus vornusers -list
/|2||demo: unknown option -list|--preset dev -list
/tmp|2||demo: the current folder /tmp is hidden in the demo cell|vornusers -list
/var/opt/vorn/log|2||demo: the current folder /var/opt/vorn/log is hidden in the demo cell|vorndbzr -exclude -put ex.txt
CASES
exit "$failed"
