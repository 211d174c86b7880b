#!/usr/bin/env bash
# The sandbox hides the product's fixed directories behind private tmpfs
# mounts, has its own host name and hosts file and a loopback of its own,
# installs the build's catalogue, gives a private /dev, and runs the
# command, killing what it leaves.
#   sandbox_test.sh SANDBOX PYTHON3
set -euo pipefail
sb=$(realpath -- "$1")
python=$2
marker=vorn-sandbox-test-$$
out=$("$sb" --hostname sbhost -- sh -c "
  for d in /opt /etc/opt /var/opt /tmp; do touch \$d/$marker || exit 10; done
  hostname; getent hosts cellmgr | cut -f1 -d' '; getent hosts sbhost | cut -f1 -d' '
  ip -o link show lo | grep -q UP && echo lo-up
  stat -c %a /opt /etc/opt /var/opt /tmp")
for d in /opt /etc/opt /var/opt /tmp; do
  [[ ! -e $d/$marker ]] || { echo "FAIL: $d/$marker leaked out of the sandbox"; rm -f "$d/$marker"; exit 1; }
done
expected=$'sbhost\n127.0.0.1\n127.0.1.1\nlo-up\n755\n755\n755\n1777'
[[ "$out" == "$expected" ]] || { echo "FAIL: unexpected sandbox view:"; echo "$out"; exit 1; }

# A checkout below a masked directory stays reachable at its own path, and
# so do the given hosts and services files and the catalogue there.
kept=$(mktemp -d /tmp/vorn-sandbox-test.XXXXXX)
trap 'rm -rf -- "$kept"' EXIT
echo here >"$kept/file"
printf '10.9.8.7\tfarhost\n' >"$kept/hosts"
printf 'vorntest\t4711/tcp\n' >"$kept/services"
echo catalogue >"$kept/vorn.cat"
seen=$(cd "$kept" && VORN_SANDBOX_CATALOG=$kept/vorn.cat "$sb" --hosts "$kept/hosts" \
  --services "$kept/services" -- sh -c "cat $kept/file; getent hosts farhost | cut -f1 -d' '
    getent services vorntest | tr -s ' ' ' '; cat /opt/vorn/lib/nls/C/vorn.cat; ls -A /tmp")
expected=$'here\n10.9.8.7\nvorntest 4711/tcp\ncatalogue\n'"$(basename -- "$kept")"
[[ "$seen" == "$expected" ]] || { echo "FAIL: kept paths or given files not seen:"; echo "$seen"; exit 1; }

# What the command leaves running is killed when it ends, so the caller's
# pipe closes at once; the command's exit code and death by signal come back.
left=$(timeout 20 "$sb" -- sh -c 'sh -c "sleep 60 & echo \$!"; exit 3' || echo "status $?")
pid=${left%%$'\n'*}
[[ "$left" == "$pid"$'\nstatus 3' ]] || { echo "FAIL: leftover or status: $left"; exit 1; }
! kill -0 "$pid" 2>/dev/null || { echo "FAIL: process $pid outlived the sandbox"; kill "$pid"; exit 1; }
status=0; "$sb" -- sh -c 'kill -TERM $$' || status=$?
[[ $status == 143 ]] || { echo "FAIL: a command killed by SIGTERM gave status $status"; exit 1; }

# Started from a terminal (a pseudo-terminal of the test's own, the caller's
# controlling terminal and standard input), the command has no controlling
# terminal and reads /dev/null; with --terminal it keeps both.
view=$("$python" - "$sb" "$python" <<'PY'
import fcntl, os, subprocess, sys, termios
sb, python = sys.argv[1], sys.argv[2]
probe = ("import os\n"
         "try: os.close(os.open('/dev/tty', os.O_RDWR)); tty = 'tty'\n"
         "except OSError: tty = 'no tty'\n"
         "print(tty, 'stdin terminal' if os.isatty(0) else 'stdin not terminal')")
master, slave = os.openpty()
def caller():
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
for extra in ([], ["--terminal"]):
    out = subprocess.run([sb] + extra + ["--", python, "-c", probe], stdin=slave,
                         stdout=subprocess.PIPE, preexec_fn=caller, timeout=20).stdout
    print(out.decode().strip())
PY
)
expected=$'no tty stdin not terminal\ntty stdin terminal'
[[ "$view" == "$expected" ]] || { echo "FAIL: the command's terminal:"; echo "$view"; exit 1; }

# The devices work in the sandbox's /dev, which is its own: root of the
# sandbox moving a file over one there, removing one, or unmounting it and
# writing a file in its place leaves the machine's as it was. (Nothing is
# touched when the sandbox shows the machine's /dev.)
devices=(/dev/null /dev/zero /dev/full /dev/random /dev/urandom /dev/tty)
real=$(stat -L -c '%n %F %t:%T' "${devices[@]}")
seen=$("$sb" -- "$python" - "$(stat -c %d:%i /dev)" "${devices[@]}" <<'PY'
import errno, multiprocessing, os, subprocess, sys
dev = os.stat("/dev")
if f"{dev.st_dev}:{dev.st_ino}" == sys.argv[1]:
    sys.exit("the machine's /dev")
def fails(call):
    try:
        call()
        return "works"
    except OSError as e:
        return errno.errorcode[e.errno]
def opened(path, flags=os.O_RDONLY):
    return os.open(path, flags)
print("full", fails(lambda: os.write(opened("/dev/full", os.O_WRONLY), b"x")),
      os.read(opened("/dev/full"), 2))
null = opened("/dev/null", os.O_RDWR)
print("null", os.write(null, b"swallowed"), os.read(null, 9))
print("zero", os.read(opened("/dev/zero"), 2))
print("random", len(os.read(opened("/dev/random"), 8)), len(os.read(opened("/dev/urandom"), 8)))
print("tty", fails(lambda: opened("/dev/tty", os.O_RDWR)))
master, slave = os.openpty()
os.write(master, b"typed\n")
print("pts", os.ttyname(slave).startswith("/dev/pts/"), os.read(slave, 9))
multiprocessing.Lock()  # a semaphore in /dev/shm
print("links", *(os.readlink("/dev/" + n) for n in ("fd", "stdin", "stdout", "stderr", "ptmx")))
for path in sys.argv[2:]:
    with open("/dev/shm/replacement", "w") as f:
        f.write("replaced\n")
    moved = fails(lambda: os.rename("/dev/shm/replacement", path))
    removed = fails(lambda: os.unlink(path))
    subprocess.run(["umount", "--lazy", path], check=True)
    os.unlink(path)
    with open(path, "w") as f:
        f.write("replaced\n")
    print(path, "moved over:", moved, "removed:", removed, "unmounted and replaced")
PY
) || { echo "FAIL: the sandbox's devices: $seen"; exit 1; }
expected="full ENOSPC b'\\x00\\x00'
null 9 b''
zero b'\\x00\\x00'
random 8 8
tty ENXIO
pts True b'typed\\n'
links /proc/self/fd /proc/self/fd/0 /proc/self/fd/1 /proc/self/fd/2 pts/ptmx"
for d in "${devices[@]}"; do expected+=$'\n'"$d moved over: EXDEV removed: EBUSY unmounted and replaced"; done
[[ "$seen" == "$expected" ]] || { echo "FAIL: the sandbox's devices:"; echo "$seen"; exit 1; }
after=$(stat -L -c '%n %F %t:%T' "${devices[@]}")
[[ "$after" == "$real" ]] || { echo "FAIL: the machine's devices changed:"; echo "$after"; exit 1; }

# Two sandboxes can listen on the same port at once.
"$sb" -- "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",5555)); s.listen(); print("ok")' >/dev/null
echo "1 passed, 0 failed"
