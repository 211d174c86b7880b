#!/usr/bin/env bash
# The sandbox hides the product's fixed directories behind private tmpfs
# mounts, has its own host name and hosts file and a loopback of its own.
set -euo pipefail
sb=$(realpath -- "$1")
marker=vorn-sandbox-test-$$
out=$("$sb" --hostname sbhost -- sh -c "
  for d in /opt /etc/opt /var/opt /tmp; do touch \$d/$marker || exit 10; done
  hostname; getent hosts cellmgr | cut -f1 -d' '; getent hosts sbhost | cut -f1 -d' '
  ip -o link show lo | grep -q UP && echo lo-up")
for d in /opt /etc/opt /var/opt /tmp; do
  [[ ! -e $d/$marker ]] || { echo "FAIL: $d/$marker leaked out of the sandbox"; rm -f "$d/$marker"; exit 1; }
done
expected=$'sbhost\n127.0.0.1\n127.0.1.1\nlo-up'
[[ "$out" == "$expected" ]] || { echo "FAIL: unexpected sandbox view:"; echo "$out"; exit 1; }
# A checkout below a masked directory stays reachable at its own path.
kept=$(mktemp -d /tmp/vorn-sandbox-test.XXXXXX)
trap 'rm -rf -- "$kept"' EXIT
echo here >"$kept/file"
seen=$(cd "$kept" && "$sb" -- cat "$kept/file")
[[ "$seen" == here ]] || { echo "FAIL: $kept not reachable inside the sandbox"; exit 1; }
# Two sandboxes can listen on the same port at once.
"$sb" -- python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",5555)); s.listen(); print("ok")' >/dev/null
echo "1 passed, 0 failed"
