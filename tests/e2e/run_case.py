#!/usr/bin/env python3
"""Runs one end-to-end case: a program of the build against the stand-in cell
manager, inside the test sandbox. See README.md for the case format.

    run_case.py CASE_FILE
    run_case.py --faults CASE_FILE

Needs VORN_BUILD_DIR and VORN_SOURCE_DIR, and must run inside
the test sandbox vorn-sandbox (it writes /etc/opt and /tmp freely). With
--faults it runs the case again with a fault at each request of its clean
run (README.md, "Fault mode").

    run_case.py --on-terminal FD PROGRAM [ARG...]

is how a case with a terminal starts its program: in a session of its own
whose controlling terminal (and standard input) is the pseudo-terminal FD.

    run_case.py --as-shell JOB FD CONTROL ACK PROGRAM [ARG...]

is how a case with `job: foreground` or `job: background` starts it: a
stand-in for an interactive shell leads the session of the pseudo-terminal
FD and runs the program as a job (JOB: foreground or background); it reads
`fg` and `bg` from the pipe CONTROL and answers each on the pipe ACK once
done.

    run_case.py --with-pid PROGRAM [ARG...]

is how a case with steps starts its program: its pid noted for the steps."""

import difflib
import fcntl
import glob
import os
import re
import select
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import termios
import time

WORK = "/tmp/e2e"
OUT = f"{WORK}/out"  # an empty directory for the files a program writes
INSTALL_ROOT = "/opt/vorn"  # where `cmake --install` puts the product
# Where the package puts it, with the directories the programs use.
PACKAGE_ROOTS = (INSTALL_ROOT, "/etc/opt/vorn", "/var/opt/vorn")
PACKAGE_CONTROL = f"{WORK}/control"  # the control fields of the package a case installed
CATALOG_DIR = f"{INSTALL_ROOT}/lib/nls"  # the catalogues, one folder per language
HEADER_KEYS = ("command", "exit", "data", "scenario", "cellmgr", "cell_server", "env", "installed",
               "alarms", "fsize", "stdout", "dir", "catalog", "rows", "job", "closed", "nofile",
               "stty")
STDOUT_FILE = f"{OUT}/stdout"  # the program's standard output with `stdout: file`
TIMEOUT = 60  # seconds for one run of the program
# Seconds for one step of installing the build (cmake --install, cpack,
# dpkg): its time grows with the build (a sanitizer's binaries are many
# times larger) and with the machine's load.
INSTALL_TIMEOUT = 240
TERMINAL_WAIT = 20  # seconds a terminal step may wait for the program
PID_FILE = f"{WORK}/terminal.pid"  # the program's pid, from --on-terminal
REPEAT = re.compile(r"\{\{(.*?)\*(\d+)\}\}")  # {{TEXT*N}} in a command word
ROW = "{{row}}"  # in a case with `rows:`, the word of the run
CTRL_C = b"\x03"
# The terminal's local modes that a program must leave as it found them.
TERMINAL_MODES = (("echo", termios.ECHO), ("canonical input", termios.ICANON),
                  ("signal keys", termios.ISIG))
# The local modes that the shell stand-in of `job:` turns off
# while it holds the terminal, as a shell does while it edits a command line.
EDITING_OFF = termios.ECHO | termios.ICANON
# Start-message fields before a specification text, which the stand-in reads
# back into sessions/N.read.
SPEC_FIELDS = ("-ecopylist", "-econsolidationlist")
READ_BACK = "read back\n"
ALARM_MS = 10  # milliseconds per second of an alarm in a case with `alarms:`
ALARM_LOG = f"{WORK}/alarms"  # the seconds of each alarm the program set
SOCKET_MS = 1  # milliseconds per second of a socket time-out in a case with `alarms:`
# The programs' error log, and where it goes when its directory is missing.
ERROR_LOGS = ("/var/opt/vorn/log/debug.log", "/tmp/debug.log")
# A misuse of the function trace, which the trace reports in the error log.
STACK_WARNING = "DbgStack:"


class CaseError(Exception):
    pass


def parse_case(path, row=None):
    """Header keys (list of (key, value)) and sections {(name, arg): [lines]},
    with {{row}} replaced by row where one is given."""
    header = []
    sections = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if row is not None:
                line = line.replace(ROW, row)
            if line.startswith("--- "):
                words = line[4:].split(None, 1)
                if not words:
                    raise CaseError(f"{path}:{number}: section without a name")
                name, arg = words[0], words[1].strip() if len(words) > 1 else ""
                if name == "no":  # "--- no wire", "--- no store PATH", "--- no local PATH"
                    more = arg.split(None, 1)
                    name, arg = "no " + more[0], more[1] if len(more) > 1 else ""
                key = (name, arg)
                if key in sections:
                    raise CaseError(f"{path}:{number}: section {name} {arg} twice")
                sections[key] = current = []
            elif current is not None:
                current.append(line)
            elif line.strip() and not line.lstrip().startswith("#"):
                if ":" not in line:
                    raise CaseError(f"{path}:{number}: expected 'key: value'")
                k, v = line.split(":", 1)
                if k.strip() not in HEADER_KEYS:
                    raise CaseError(f"{path}:{number}: unknown header {k.strip()}")
                header.append((k.strip(), v.strip()))
    return header, sections


def start_fields(text):
    """A session's start message as lines: the code, then every field."""
    parts = text.rstrip("\0").split("\0")
    return "".join(p[1:] + "\n" if i else p + "\n" for i, p in enumerate(parts))


def body(lines):
    """Section text: its lines (blank ones too), each ended by a newline."""
    return "".join(l + "\n" for l in lines)


def expand(word):
    """A command word with every {{TEXT*N}} replaced by N times TEXT."""
    return REPEAT.sub(lambda m: m.group(1) * int(m.group(2)), word)


def find_program(name):
    build = os.environ["VORN_BUILD_DIR"]
    for pattern in (f"{build}/cli/{name}/{name}", f"{build}/cli/*/{name}", f"{build}/*/*/{name}"):
        for candidate in sorted(glob.glob(pattern)):
            if os.access(candidate, os.X_OK) and os.path.isfile(candidate):
                return candidate
    raise CaseError(f"program {name} not found below {build}")


def install_program(name):
    """The program as an installation has it: the build installed with
    `cmake --install` into a DESTDIR, whose /opt/vorn then replaces the
    sandbox's, so the program finds the installed branding library and
    catalogue at their fixed paths."""
    destdir = f"{WORK}/destdir"
    shutil.rmtree(INSTALL_ROOT, ignore_errors=True)
    checked_run("cmake --install",
                [os.environ["VORN_CMAKE"], "--install", os.environ["VORN_BUILD_DIR"]],
                dict(os.environ, DESTDIR=destdir))
    if os.path.exists(INSTALL_ROOT):
        raise CaseError(f"cmake --install wrote {INSTALL_ROOT} despite DESTDIR")
    shutil.copytree(destdir + INSTALL_ROOT, INSTALL_ROOT, symlinks=True)
    return installed_program(name)


def installed_program(name):
    program = f"{INSTALL_ROOT}/bin/{name}"
    if not os.access(program, os.X_OK):
        raise CaseError(f"the installation has no program {program}")
    return program


def checked_run(what, argv, env=None, stdin=subprocess.DEVNULL):
    """One step of installing the build (or of preparing a case)."""
    proc = subprocess.run(argv, env=env, stdin=stdin, capture_output=True,
                          timeout=INSTALL_TIMEOUT, start_new_session=True)
    if proc.returncode != 0:
        raise CaseError(f"{what} failed:\n" + proc.stdout.decode("utf-8", "replace") +
                        proc.stderr.decode("utf-8", "replace"))


def make_dirs(dirs, root):
    """The `dir:` directories (`PATH MODE`) below root, there before the
    installation."""
    for line in dirs:
        path, _, mode = line.partition(" ")
        os.makedirs(root + path)
        os.chmod(root + path, int(mode, 8))


def install_package(name, dirs):
    """The program as the Debian package installs it: the build packaged by
    cpack (its work in the case's folder), the package installed by `dpkg -i`
    below a root and a package database of the case's own (its dependencies
    are not in that database; its scripts run outside a chroot, on the
    root that dpkg names them), whose /opt/vorn, /etc/opt/vorn and
    /var/opt/vorn then replace the sandbox's, modes kept. The `dir:`
    directories are there in the root before. The package's control
    fields go to PACKAGE_CONTROL."""
    build = os.environ["VORN_BUILD_DIR"]
    cpack = os.path.join(os.path.dirname(os.environ["VORN_CMAKE"]), "cpack")
    out, root, admin = f"{WORK}/package", f"{WORK}/root", f"{WORK}/dpkg"
    for folder in (out, root, f"{admin}/info", f"{admin}/updates"):
        os.makedirs(folder)
    open(f"{admin}/status", "w").close()
    make_dirs(dirs, root)
    checked_run("cpack", [cpack, "-G", "DEB", "-B", out, "--config", f"{build}/CPackConfig.cmake"])
    debs = glob.glob(f"{out}/*.deb")
    if len(debs) != 1:
        raise CaseError(f"cpack made {len(debs)} packages, not one")
    with open(PACKAGE_CONTROL, "wb") as f:
        f.write(subprocess.run(["dpkg-deb", "-f", debs[0]], check=True, capture_output=True,
                               timeout=TIMEOUT).stdout)
    checked_run("dpkg -i", ["dpkg", f"--instdir={root}", f"--admindir={admin}", "--force-depends",
                            "--force-not-root", "--force-script-chrootless", "-i", debs[0]])
    for top in PACKAGE_ROOTS:
        if os.path.exists(root + top):
            shutil.rmtree(top, ignore_errors=True)
            shutil.copytree(root + top, top, symlinks=True)
    return installed_program(name)


def depends_names(control):
    """The package names of the Depends field of a control text."""
    fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", control, re.M))
    return {alt.split()[0] for dep in fields.get("Depends", "").split(",")
            for alt in dep.split("|") if alt.strip()}


def compare(what, expected, actual, problems):
    if expected != actual:
        problems.append(f"{what} differs:\n"
                        + text_diff(expected, actual, f"expected {what}", f"actual {what}"))


def text_diff(old, new, old_name, new_name):
    """A unified difference of two texts."""
    return "".join(difflib.unified_diff(old.splitlines(True), new.splitlines(True),
                                        old_name, new_name))


def check_contains(what, lines, actual, problems):
    for line in lines:
        if line.strip() and line not in actual:
            problems.append(f"{what} lacks: {line}\n--- actual {what}:\n{actual}")


def check_wire(lines, wire, problems):
    """Each expected line is the start of a wire-log line, in this order."""
    log = wire.splitlines()
    at = 0
    for want in (l for l in lines if l.strip()):
        while at < len(log) and not log[at].startswith(want):
            at += 1
        if at == len(log):
            problems.append(f"wire log lacks (in order): {want}")
            return
        at += 1


def check_read_back(sections, state, problems):
    """Every specification text that a session start carried reads back
    with the product's reader, unless a `read N` section says otherwise."""
    for path in sorted(glob.glob(f"{state}/sessions/*.start")):
        number = os.path.basename(path)[:-len(".start")]
        with open(path, encoding="utf-8") as f:
            fields = start_fields(f.read()).split("\n")
        if ("read", number) in sections or not any(f in SPEC_FIELDS for f in fields):
            continue
        verdict_path = f"{state}/sessions/{number}.read"
        if not os.path.exists(verdict_path):
            problems.append(f"the stand-in did not read the specification of session {number}")
            continue
        compare(f"read {number}", READ_BACK, open(verdict_path, encoding="utf-8").read(), problems)


def check_error_log(problems):
    """No program of a case misuses its function trace: the error log holds
    no warning of the trace's function stack."""
    for path in ERROR_LOGS:
        if os.path.exists(path):
            text = open(path, encoding="utf-8", errors="replace").read()
            if STACK_WARNING in text:
                problems.append(f"error log {path} holds a function-stack warning:\n{text}")


def check_no_wire(lines, wire, problems):
    for bad in (l for l in lines if l.strip()):
        for line in wire.splitlines():
            if line.startswith(bad):
                problems.append(f"wire log holds: {line}")


# Python starts with SIGPIPE ignored and an exec keeps that: every start-up
# of the runner's own puts it back to the default action, as a shell leaves
# it for the programs it runs.
AS_SHELL_LEAVES_IT = "signal.signal(signal.SIGPIPE, signal.SIG_DFL); "


def exec_program(argv):
    """Runs argv in this process, with SIGPIPE as a shell leaves it."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    os.execv(argv[0], argv)


def on_terminal(fd, argv):
    """Child side of a terminal case: the pseudo-terminal fd becomes the
    controlling terminal and standard input of a new session, in which the
    program alone runs (so CTRL-C reaches it and nothing else)."""
    os.setsid()
    fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
    os.dup2(fd, 0)
    os.close(fd)
    with open(PID_FILE, "w") as f:
        f.write(str(os.getpid()))
    exec_program(argv)


def editing_modes(found):
    """The terminal's modes found, as the shell stand-in edits with them."""
    modes = list(found)
    modes[3] &= ~EDITING_OFF
    return modes


def as_shell(job, fd, control, ack, argv):
    """Child side of a `job:` case: a stand-in for an interactive shell leads
    a new session whose controlling terminal is the pseudo-terminal fd and
    runs the program as a job (a process group of its own, the terminal its
    standard input): in the foreground with the terminal's modes as found,
    or in the background while the shell holds the foreground with its
    editing modes. When the job stops in the foreground, the shell takes the
    foreground back with its editing modes, as bash does (the job's modes
    are not kept: bash gives a job continued by `fg` its own modes from
    before the job). On `fg` from control it puts the modes found back,
    gives the job the foreground and continues it; on `bg` it takes the
    foreground back with its editing modes and continues the job in the
    background; each answered by a line on ack. It exits as the job does
    (128 plus the signal for a job ended by one)."""
    os.setsid()
    fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # it sets the terminal from the background
    found = termios.tcgetattr(fd)
    if job == "background":
        termios.tcsetattr(fd, termios.TCSANOW, editing_modes(found))
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        if job == "foreground":
            os.tcsetpgrp(fd, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.close(control)
        os.close(ack)
        os.dup2(fd, 0)
        os.close(fd)
        with open(PID_FILE, "w") as f:
            f.write(str(os.getpid()))
        exec_program(argv)
    try:
        os.setpgid(pid, pid)
        if job == "foreground":
            os.tcsetpgrp(fd, pid)
    except PermissionError:  # the job has already done it and started the program
        pass
    woken, wake = os.pipe()  # a byte for every SIGCHLD
    os.set_blocking(wake, False)
    signal.set_wakeup_fd(wake)
    signal.signal(signal.SIGCHLD, lambda *_: None)
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if ended and not os.WIFSTOPPED(status):
            break
        if ended and os.tcgetpgrp(fd) == pid:
            # Stopped in the foreground: the modes first, so that the
            # foreground shows the runner that both are the shell's.
            termios.tcsetattr(fd, termios.TCSADRAIN, editing_modes(found))
            os.tcsetpgrp(fd, os.getpgrp())
        ready, _, _ = select.select([control, woken], [], [])
        if woken in ready:
            os.read(woken, 512)
        if control in ready:
            verb = os.read(control, 16).strip()
            if verb == b"fg":
                termios.tcsetattr(fd, termios.TCSADRAIN, found)
                os.tcsetpgrp(fd, pid)
            elif verb == b"bg":
                os.tcsetpgrp(fd, os.getpgrp())
                termios.tcsetattr(fd, termios.TCSADRAIN, editing_modes(found))
            if verb in (b"fg", b"bg"):
                os.killpg(pid, signal.SIGCONT)
                os.write(ack, b"\n")
    os._exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))


def signal_number(name, where):
    """The signal SIGNAME (TERM, RTMIN, ...)."""
    number = getattr(signal, "SIG" + name, None)
    if not isinstance(number, signal.Signals):
        raise CaseError(f"{where}: unknown signal '{name}'")
    return number


def exit_code(word):
    """An exit code, or "signal NAME": the status of a program ended by SIGNAME."""
    words = word.split()
    if len(words) == 2 and words[0] == "signal":
        return 128 + signal_number(words[1], "exit")
    return int(word)


def program_pid():
    with open(PID_FILE) as f:
        return int(f.read())


def kill_program():
    try:
        os.kill(program_pid(), signal.SIGKILL)
    except (OSError, ValueError):
        pass


def program_state():
    """The program's state letter (/proc/PID/stat), '' once it is gone."""
    try:
        with open(f"/proc/{program_pid()}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, ValueError, IndexError):
        return ""


def program_sleeps():
    """True once the program blocks (waits in a read) after its last output."""
    return program_state() == "S"


def program_stopped():
    return program_state() == "T"


class Terminal:
    """Drives a program through a pseudo-terminal while collecting its
    output streams; every wait is bounded."""

    def __init__(self, proc, master, found, shell=None):
        self.proc, self.master = proc, master
        self.found = found  # the terminal's modes (tcgetattr) before the program
        self.shell = shell  # with `job:`, the pipes (control, ack) to the shell stand-in
        self.in_background = 0  # self.term from this offset was written in the background
        self.background = False  # the program is a job in the background
        self.live = True  # the terminal's other side is open
        self.streams = {proc.stdout.fileno(): bytearray(), proc.stderr.fileno(): bytearray()}
        self.out = self.streams[proc.stdout.fileno()]
        self.err = self.streams[proc.stderr.fileno()]  # kept once its stream ended
        self.seen = 0  # stdout before this offset has matched a wait
        self.term = bytearray()  # what the program wrote on the terminal
        self.shown = 0  # self.term before this offset has matched a `shows` step

    def pump(self, timeout):
        """Reads what is there within timeout; False when all output ended."""
        fds = [fd for fd in self.streams] + ([self.master] if self.live else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # the terminal's other side closed
                data = b""
            if fd == self.master:
                self.live = bool(data)  # the master stays open for its modes
                self.term.extend(data)  # the terminal's echo and prompts
                continue
            if data:
                self.streams[fd].extend(data)
            else:
                del self.streams[fd]
        return bool(self.streams)

    def until(self, done, what):
        deadline = time.monotonic() + TERMINAL_WAIT
        while not done():
            if time.monotonic() > deadline:
                raise CaseError(f"terminal: {what} within {TERMINAL_WAIT} s")
            if not self.pump(0.01) and not done():
                raise CaseError(f"terminal: the program ended before {what}")

    def modes(self):
        return termios.tcgetattr(self.master)[3]

    def echo(self):
        return bool(self.modes() & termios.ECHO)

    def at_prompt(self):
        """Until the program waits at a password prompt: echo off, asleep."""
        self.until(lambda: not self.echo() and program_sleeps(), "no password prompt")

    def step(self, line):
        verb, _, arg = line.partition(" ")
        if verb == "wait":
            want = arg.encode()
            self.until(lambda: self.out.find(want, self.seen) >= 0, f"no output '{arg}'")
            self.seen = self.out.find(want, self.seen) + len(want)
        elif verb == "shows":
            want = arg.encode()
            self.until(lambda: self.term.find(want, self.shown) >= 0,
                       f"'{arg}' not shown on the terminal (it shows {bytes(self.term)!r})")
            self.shown = self.term.find(want, self.shown) + len(want)
        elif verb == "type":
            os.write(self.master, arg.encode() + b"\n")
        elif verb == "prompt":
            self.at_prompt()
        elif verb == "password":
            # A password prompt turns the echo off (flushing what was typed
            # before) and ends the line on the terminal once it has read it.
            self.at_prompt()
            ends, typed_at = self.term.count(b"\n"), len(self.term)
            os.write(self.master, arg.encode() + b"\n")
            self.until(lambda: self.term.count(b"\n") > ends, "the password was not read")
            if arg and arg.encode() in self.term[typed_at:]:
                raise CaseError(f"terminal: the password '{arg}' was echoed")
        elif verb == "interrupt":
            self.until(program_sleeps, "the program did not wait")
            os.write(self.master, CTRL_C)
        elif verb == "signal":
            number = signal_number(arg, "terminal")
            if number == signal.SIGCONT:
                self.until(program_stopped, "the program was not stopped")
            else:
                self.until(program_sleeps, "the program did not wait")
            os.kill(program_pid(), number)
            if number == signal.SIGSTOP and not self.shell:
                # As a shell does when a job stops: its own modes back.
                self.until(program_stopped, "the program did not stop")
                termios.tcsetattr(self.master, termios.TCSADRAIN, self.found)
        elif verb == "stopped" and self.shell:
            self.job_stopped()
            self.left_alone()
        elif verb == "kill" and self.shell:
            # As bash's kill of a stopped job: the signal, then SIGCONT, which
            # bash sends after SIGTERM and SIGHUP alone.
            number = signal_number(arg or "TERM", "terminal")
            if number not in (signal.SIGTERM, signal.SIGHUP):
                raise CaseError(f"terminal: kill takes TERM or HUP, not {arg}")
            self.job_stopped()
            for sent in (number, signal.SIGCONT):
                os.killpg(program_pid(), sent)
            self.until(lambda: program_state() in ("", "Z"), "the program did not end")
            self.left_alone()
        elif verb in ("fg", "bg") and self.shell:
            self.job_stopped()
            self.background = verb == "bg"
            if self.background:
                self.pump(0)  # what it wrote in the foreground
                self.in_background = len(self.term)
            control, ack = self.shell
            try:
                os.write(control, verb.encode() + b"\n")
            except OSError as e:
                raise CaseError(f"terminal: the shell stand-in is gone ({e})")
            self.until(lambda: select.select([ack], [], [], 0)[0], f"no {verb} of the shell stand-in")
            os.read(ack, 16)
        else:
            raise CaseError(f"terminal: unknown step '{line}'")

    def job_stopped(self):
        """Until the job is stopped; one that stopped in the foreground,
        until the shell stand-in has taken the foreground back (with its
        editing modes): from then on the job is in the background."""
        self.until(program_stopped, "the program was not stopped")
        if not self.background:
            self.until(lambda: os.tcgetpgrp(self.master) != program_pid(),
                       "the shell stand-in did not take the terminal back")
            self.pump(0)  # what it wrote in the foreground
            self.in_background = len(self.term)
            self.background = True

    def left_alone(self):
        """The background job left the terminal's modes as the shell holds
        them and wrote nothing on it."""
        self.pump(0)  # what it wrote before it stopped or ended
        # The flags and speeds (the control characters read back differently
        # without canonical input).
        if termios.tcgetattr(self.master)[:6] != editing_modes(self.found)[:6]:
            raise CaseError("terminal: the background job changed the terminal's modes "
                            f"({changed_modes(editing_modes(self.found)[3], self.modes())})")
        if self.term[self.in_background:]:
            raise CaseError("terminal: the background job wrote on it: "
                            f"{bytes(self.term[self.in_background:])!r}")

    def finish(self):
        deadline = time.monotonic() + TIMEOUT
        while self.pump(0.1):
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(self.proc.args, TIMEOUT)
        self.proc.wait(timeout=TIMEOUT)
        return bytes(self.out), bytes(self.err)


def changed_modes(before, after):
    """What the program left changed of the terminal's modes, as text."""
    return ", ".join(f"{name} {'on' if after & bit else 'off'}"
                     for name, bit in TERMINAL_MODES if (before ^ after) & bit)


def run_on_terminal(argv, env, steps, job, stty):
    """Runs argv with the program on a pseudo-terminal, alone in its session
    or (job "foreground" or "background") as a job of the shell stand-in,
    and plays the steps; the exit code, stdout, stderr and the problems seen
    (a failed step, the terminal's modes not left as they were). The words
    stty (none: the modes of a new pseudo-terminal) set the terminal's modes
    first, as `stty` does."""
    if job not in ("alone", "foreground", "background"):
        raise CaseError(f"job is alone, foreground or background, not {job}")
    master, slave = os.openpty()
    if stty:
        checked_run("stty", ["stty"] + stty, stdin=slave)
    found = termios.tcgetattr(master)
    if os.path.exists(PID_FILE):
        os.remove(PID_FILE)
    # The program is the last part of argv (after with-cellmgr's "--").
    at = argv.index("--") + 1 if "--" in argv else 0
    start, passed, shell = ["--on-terminal", str(slave)], [slave], None
    if job != "alone":
        control, ack = os.pipe(), os.pipe()
        shell = (control[1], ack[0])
        start = ["--as-shell", job, str(slave), str(control[0]), str(ack[1])]
        passed += [control[0], ack[1]]
    argv = argv[:at] + [sys.executable, os.path.abspath(__file__)] + start + argv[at:]
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, pass_fds=passed, start_new_session=True)
    for fd in passed:
        os.close(fd)
    term = Terminal(proc, master, found, shell)
    term.background = job == "background"
    problems = []
    try:
        for line in steps:
            if line.strip():
                term.step(line.strip())
        out, err = term.finish()
    except CaseError as e:  # reported with what the program wrote so far
        problems.append(str(e))
        kill_program()  # with-cellmgr then stops the stand-in as usual
        out, err = term.finish()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        # A job that ended in the background leaves the shell's modes.
        left = changed_modes(editing_modes(found)[3] if term.background else found[3],
                             term.modes())
        os.close(master)
        for fd in shell or ():
            os.close(fd)
    if left:
        problems.append(f"terminal: the program left it changed: {left}")
    for fd in (proc.stdout, proc.stderr):
        fd.close()
    return proc.returncode, out, err, problems


def shown(word):
    """A command word as printed: long ones shortened."""
    return shlex.quote(word if len(word) <= 200 else f"{word[:60]}...({len(word)} characters)")


def with_short_alarms(argv, env):
    """argv with the program (its last part, after with-cellmgr's "--") run
    with the alarm library preloaded: alarms last ALARM_MS per second, and
    each one's seconds go to ALARM_LOG; a socket's send and receive
    time-outs last SOCKET_MS per second. ASan must then accept a library
    loaded before its own."""
    at = argv.index("--") + 1 if "--" in argv else 0
    asan = ":".join(filter(None, (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
    return argv[:at] + ["/usr/bin/env", f"LD_PRELOAD={os.environ['VORN_ALARM_SHIM']}",
                        f"VORN_TEST_ALARM_MS={ALARM_MS}", f"VORN_TEST_ALARM_LOG={ALARM_LOG}",
                        f"VORN_TEST_SOCKET_MS={SOCKET_MS}",
                        f"ASAN_OPTIONS={asan}"] + argv[at:]


def link_target(path, name, lines):
    """The target of a `--- link NAME` or `--- hardlink NAME` section: its one line."""
    if len(lines) != 1:
        raise CaseError(f"{path}: link {name} names one target, on one line")
    return lines[0]


def with_file_size_limit(argv, value):
    """argv with the program (after with-cellmgr's "--") run with its files
    limited to the bytes `value` gives and SIGXFSZ ignored, so a write beyond
    the limit fails (EFBIG) as on a full disk; with the word "signal" after
    the bytes SIGXFSZ keeps its default action, as under a shell's `ulimit
    -f`. The stand-in keeps its own limits."""
    words = value.split()
    if len(words) not in (1, 2) or not words[0].isdigit() or words[1:] not in ([], ["signal"]):
        raise CaseError(f"fsize is a number of bytes, optionally followed by signal, not {value}")
    limit = int(words[0])
    action = "SIG_DFL" if words[1:] else "SIG_IGN"
    return with_limit(argv, f"signal.signal(signal.SIGXFSZ, signal.{action}); "
                      f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit})); ")


def with_descriptor_limit(argv, value):
    """argv with the program (after with-cellmgr's "--") started with its
    descriptors limited to the number `value` gives (RLIMIT_NOFILE), as
    under a shell's `ulimit -n`."""
    if not value.isdigit():
        raise CaseError(f"nofile is a number of descriptors, not {value}")
    return with_limit(argv, f"resource.setrlimit(resource.RLIMIT_NOFILE, ({value}, {value})); ")


def with_limit(argv, setting):
    """argv with the program (after with-cellmgr's "--") started by Python
    once it has run the setting (statements of the modules os, resource and
    signal)."""
    at = argv.index("--") + 1 if "--" in argv else 0
    limited = ("import os, resource, signal, sys; " + setting + AS_SHELL_LEAVES_IT
               + "os.execv(sys.argv[1], sys.argv[1:])")
    return argv[:at] + [sys.executable, "-c", limited] + argv[at:]


def with_closed_descriptors(argv, value):
    """argv with the program (after with-cellmgr's "--") started with the
    standard descriptors that value names (space-separated, 0 to 2) closed,
    as a shell's `<&-` and `>&-` leave them."""
    fds = value.split()
    if not fds or any(fd not in ("0", "1", "2") for fd in fds):
        raise CaseError(f"closed names standard descriptors 0, 1 or 2, not {value}")
    at = argv.index("--") + 1 if "--" in argv else 0
    closing = ("import os, signal, sys; [os.close(int(fd)) for fd in sys.argv[1].split()]; "
               + AS_SHELL_LEAVES_IT + "os.execv(sys.argv[2], sys.argv[2:])")
    return argv[:at] + [sys.executable, "-c", closing, " ".join(fds)] + argv[at:]


def wait_until(done, what):
    """Until done() holds, checked every 10 ms for at most TERMINAL_WAIT seconds."""
    deadline = time.monotonic() + TERMINAL_WAIT
    while not done():
        if time.monotonic() > deadline:
            raise CaseError(f"steps: {what} within {TERMINAL_WAIT} s")
        time.sleep(0.01)


def held_answers(state):
    """How many answers the stand-in's wire log says it held back."""
    path = f"{state}/wire.log"
    if not os.path.exists(path):
        return 0
    with open(path, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if line.startswith("* ") and line.rstrip().endswith(" fault hold"))


def play_step(line, state, seen):
    """One step of `--- steps`; seen counts the held answers matched so far."""
    if line == "held":
        wait_until(lambda: held_answers(state) > seen[0] and program_state() == "S",
                   "no answer held while the program waits")
        seen[0] += 1
    elif line == "stop":  # CTRL-Z, then fg once stopped
        os.kill(program_pid(), signal.SIGSTOP)
        wait_until(lambda: program_state() in ("T", "Z", ""), "the program did not stop")
        if program_state() != "T":
            raise CaseError("steps: the program ended instead of stopping")
        os.kill(program_pid(), signal.SIGCONT)
        wait_until(lambda: program_state() != "T", "the program did not continue")
    elif line == "release":
        fd = os.open(f"{state}/release", os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, b"\n")
        finally:
            os.close(fd)
    else:
        raise CaseError(f"steps: unknown step '{line}'")


def run_with_steps(argv, env, steps, state):
    """Runs argv while playing the steps of `--- steps`; the exit code,
    stdout, stderr and the problems seen (a failed step)."""
    at = argv.index("--") + 1 if "--" in argv else 0
    argv = argv[:at] + [sys.executable, os.path.abspath(__file__), "--with-pid"] + argv[at:]
    if os.path.exists(PID_FILE):
        os.remove(PID_FILE)
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    problems, seen = [], [0]
    try:
        wait_until(lambda: os.path.exists(PID_FILE) or proc.poll() is not None,
                   "the program did not start")
        for line in steps:
            if line.strip():
                play_step(line.strip(), state, seen)
    except (CaseError, OSError) as e:  # reported with what the program wrote
        problems.append(str(e))
        kill_program()  # with-cellmgr then stops the stand-in as usual
    out, err = proc.communicate(timeout=TIMEOUT)
    return proc.returncode, out, err, problems


def with_cellmgr():
    """The stand-in's test fixture, which runs a command against it."""
    return f"{os.environ['VORN_SOURCE_DIR']}/standin/cellmgr/with-cellmgr"


def run_plain(argv, env, typed, stdout):
    """Runs argv with the typed lines (or nothing) as its input and its
    standard output on a pipe, in STDOUT_FILE ("file", which `fsize:` limits
    too; read back through the runner's own descriptor, as a shell's
    `> FILE` goes on writing to it) or on a pipe whose reader is gone
    ("closed"); the exit code, stdout and stderr."""
    if stdout not in ("pipe", "file", "closed"):
        raise CaseError(f"stdout is pipe, file or closed, not {stdout}")
    target = subprocess.PIPE
    if stdout == "file":
        target = open(STDOUT_FILE, "w+b")
    elif stdout == "closed":
        reader, target = os.pipe()
        os.close(reader)
    try:
        proc = subprocess.Popen(argv, env=env, stdout=target, stderr=subprocess.PIPE,
                                start_new_session=True,
                                stdin=subprocess.PIPE if typed is not None else subprocess.DEVNULL)
        try:
            out, err = proc.communicate(body(typed).encode() if typed is not None else None,
                                        timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            # The program and the stand-in with it (one process group), so
            # that no port or pipe outlives the run.
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            raise
        if stdout == "file":
            target.seek(0)
            out = target.read()
    finally:
        if stdout == "file":
            target.close()
        elif stdout == "closed":
            os.close(target)
    return proc.returncode, out or b"", err


def run(path, once):
    """Runs the case by once(path, row), once per word of its `rows:` header
    when it has one (row None without); 0 when every run passed."""
    header, _ = parse_case(path)
    rows = [v for k, v in header if k == "rows"]
    if len(rows) > 1:
        raise CaseError(f"{path}: rows given twice")
    if not rows:
        return once(path, None)
    words = shlex.split(rows[0])
    if not words:
        raise CaseError(f"{path}: rows without a word")
    failed = 0
    for word in words:
        print(f"=== row {shown(word)}")
        failed |= once(path, word)
    return failed


class Case:
    """One run of a case, laid out: its headers and sections (with the row's
    word in them), the command line to run and where the run's files are."""


def prepare(path, row, fault=None):
    """Lays out a fresh run of the case (the work folder, the files beside
    the scenario, the directories it asks for) and returns it as a Case;
    with a fault (a scenario line), the stand-in's scenario begins with it."""
    header, sections = parse_case(path, row)
    keys = dict(header)
    if "command" not in keys:
        raise CaseError(f"{path}: no command")
    argv = [expand(word) for word in shlex.split(keys["command"])]
    want_exit = exit_code(keys.get("exit", "0"))
    cellmgr = keys.get("cellmgr", "on") != "off"
    for name, _ in sections:
        if not cellmgr and name in ("scenario", "wire", "no wire", "store", "store-unended",
                                    "no store", "start", "read"):
            raise CaseError(f"{path}: section {name} needs the stand-in, but cellmgr is off")

    shutil.rmtree(WORK, ignore_errors=True)
    scen_dir, state = f"{WORK}/scenario", f"{WORK}/state"
    os.makedirs(scen_dir)
    os.makedirs(state)
    os.makedirs(OUT)
    installed = keys.get("installed", "no")
    if installed not in ("yes", "package", "no"):
        raise CaseError(f"{path}: installed is yes, package or no, not {installed}")
    dirs = [v for k, v in header if k == "dir"]
    if installed == "package":
        argv[0] = install_package(argv[0], dirs)
    else:
        make_dirs(dirs, "")
        argv[0] = install_program(argv[0]) if installed == "yes" else find_program(argv[0])
    catalog = keys.get("catalog", "on")
    if catalog not in ("on", "none"):
        raise CaseError(f"{path}: catalog is on or none, not {catalog}")
    if catalog == "none":
        shutil.rmtree(CATALOG_DIR)
    for k, v in header:
        if k == "data":  # a folder of shared files, relative to the case
            src = os.path.join(os.path.dirname(os.path.abspath(path)), v)
            for entry in os.listdir(src):
                shutil.copy(os.path.join(src, entry), scen_dir)
    for (name, arg), lines in sections.items():
        if name == "file":
            with open(os.path.join(scen_dir, arg), "w", encoding="utf-8") as f:
                f.write(body(lines))
        elif name in ("link", "replaced-link"):
            os.symlink(link_target(path, arg, lines), os.path.join(scen_dir, arg))
    for (name, arg), lines in sections.items():  # once the files are there
        if name == "hardlink":
            os.link(os.path.join(scen_dir, link_target(path, arg, lines)),
                     os.path.join(scen_dir, arg))
    env = dict(os.environ)
    for k, v in header:
        if k == "env":
            name, _, value = v.partition("=")
            env[name] = value

    scenario = None
    if cellmgr:
        wrapper = [with_cellmgr(), "--state", state]
        if ("scenario", "") in sections:
            if "scenario" in keys:
                raise CaseError(f"{path}: scenario given twice")
            scenario = os.path.join(scen_dir, "scenario")
            with open(scenario, "w", encoding="utf-8") as f:
                f.write(body(sections[("scenario", "")]))
        elif "scenario" in keys:
            scenario = os.path.join(scen_dir, keys["scenario"])
        if fault:
            scenario = with_fault(scenario, fault)
        if scenario:
            wrapper += ["--scenario", scenario]
        argv = wrapper + ["--"] + argv
    else:
        if installed != "package":  # the package brings the directory
            os.makedirs("/etc/opt/vorn/client", exist_ok=True)
        server_file = "/etc/opt/vorn/client/cell_server"
        server = keys.get("cell_server", "cellmgr")
        if server == "none":
            if os.path.exists(server_file):
                os.remove(server_file)
        else:
            with open(server_file, "w") as f:
                f.write(server + "\n")

    if "alarms" in keys:
        argv = with_short_alarms(argv, env)
    if "fsize" in keys:
        argv = with_file_size_limit(argv, keys["fsize"])
    if "closed" in keys:
        argv = with_closed_descriptors(argv, keys["closed"])
    if "nofile" in keys:
        argv = with_descriptor_limit(argv, keys["nofile"])
    for key in ("job", "stty"):
        if key in keys and ("terminal", "") not in sections:
            raise CaseError(f"{path}: {key} needs a terminal section")

    case = Case()
    case.path, case.sections, case.keys = path, sections, keys
    case.argv, case.env, case.want_exit, case.cellmgr = argv, env, want_exit, cellmgr
    case.installed, case.scen_dir, case.state = installed, scen_dir, state
    case.scenario = scenario
    return case


def execute(case):
    """Runs the prepared case's program; its exit code, stdout and stderr
    (as text), the wire log and the problems seen while it ran."""
    path, keys, sections, argv, env = case.path, case.keys, case.sections, case.argv, case.env
    cellmgr, state = case.cellmgr, case.state
    problems = []
    if ("terminal", "") in sections:
        returncode, out, err, problems = run_on_terminal(argv, env, sections[("terminal", "")],
                                                         keys.get("job", "alone"),
                                                         shlex.split(keys.get("stty", "")))
    elif ("steps", "") in sections:
        if ("stdin", "") in sections or "stdout" in keys or not cellmgr:
            raise CaseError(f"{path}: steps take no stdin, stdout header or cellmgr: off")
        returncode, out, err, problems = run_with_steps(argv, env, sections[("steps", "")], state)
    else:
        typed = sections.get(("stdin", ""))
        returncode, out, err = run_plain(argv, env, typed, keys.get("stdout", "pipe"))
    out = out.decode("utf-8", "replace")
    err = err.decode("utf-8", "replace")
    wire_path = f"{state}/wire.log"
    wire = open(wire_path, encoding="utf-8").read() if os.path.exists(wire_path) else ""
    # Without its log every "no wire" check would pass unseen.
    if cellmgr and not os.path.exists(wire_path):
        problems.append(f"the stand-in wrote no wire log {wire_path}")
    return returncode, out, err, wire, problems


def check(case, returncode, out, err, wire, problems):
    """Adds to problems where the run does not meet the case's expectations."""
    path, keys, sections, scen_dir = case.path, case.keys, case.sections, case.scen_dir
    state, want_exit, cellmgr, installed = case.state, case.want_exit, case.cellmgr, case.installed
    if returncode != want_exit:
        problems.append(f"exit code {returncode}, expected {want_exit}")
    for stream, actual in (("stdout", out), ("stderr", err)):
        given = [arg for (name, arg) in sections if name == stream]
        if len(given) > 1:
            raise CaseError(f"{path}: {stream} given twice")
        arg = given[0] if given else ""
        if arg == "contains":
            check_contains(stream, sections[(stream, arg)], actual, problems)
        elif arg.startswith("<"):  # the text of a shared file
            with open(os.path.join(scen_dir, arg[1:].strip()), encoding="utf-8") as f:
                compare(stream, f.read(), actual, problems)
        elif arg:
            raise CaseError(f"{path}: unknown {stream} section {arg}")
        else:
            compare(stream, body(sections.get((stream, ""), [])), actual, problems)
    for (name, arg), lines in sections.items():
        if name == "wire":
            check_wire(lines, wire, problems)
        elif name == "no wire":
            check_no_wire(lines, wire, problems)
        elif name in ("store", "store-unended"):
            stored = os.path.join(state, arg)
            want = body(lines) if name == "store" else "\n".join(lines)
            if not os.path.exists(stored):
                problems.append(f"store has no {arg}")
            else:
                compare(f"store {arg}", want, open(stored, encoding="utf-8").read(), problems)
        elif name == "start":
            stored = os.path.join(state, "sessions", f"{arg}.start")
            if not os.path.exists(stored):
                problems.append(f"no start message of session {arg}")
            else:
                with open(stored, encoding="utf-8") as f:
                    compare(f"start {arg}", body(lines), start_fields(f.read()), problems)
        elif name == "read":
            stored = os.path.join(state, "sessions", f"{arg}.read")
            if not os.path.exists(stored):
                problems.append(f"no verdict on the specification of session {arg}")
            else:
                compare(f"read {arg}", body(lines), open(stored, encoding="utf-8").read(), problems)
        elif name == "no store":
            if os.path.exists(os.path.join(state, arg)):
                problems.append(f"store holds {arg}")
        elif name == "local":
            if not os.path.exists(arg):
                problems.append(f"no local file {arg}")
            else:
                compare(f"local {arg}", body(lines), open(arg, encoding="utf-8").read(), problems)
        elif name == "local-contains":
            if not os.path.exists(arg):
                problems.append(f"no local file {arg}")
            else:
                check_contains(f"local {arg}", lines, open(arg, encoding="utf-8").read(), problems)
        elif name == "no local":
            if os.path.exists(arg):
                problems.append(f"local file {arg} exists")
        elif name == "mode":
            mode = oct(stat.S_IMODE(os.stat(arg).st_mode))[2:] if os.path.exists(arg) else "absent"
            compare(f"mode {arg}", body(lines), mode + "\n", problems)
        elif name == "depends":
            if installed != "package":
                raise CaseError(f"{path}: section depends needs installed: package")
            with open(PACKAGE_CONTROL, encoding="utf-8") as f:
                names = depends_names(f.read())
            problems += [f"the package does not depend on {want}" for want in lines
                         if want.strip() and want.strip() not in names]
        elif name == "link":
            link = os.path.join(scen_dir, arg)
            if not os.path.islink(link) or os.readlink(link) != link_target(path, arg, lines):
                problems.append(f"{link} is no longer the link the case made")
        elif name == "replaced-link":
            link = os.path.join(scen_dir, arg)
            if os.path.islink(link) or not os.path.exists(link):
                problems.append(f"{link} was not replaced by a file")
        elif name == "hardlink":
            link = os.path.join(scen_dir, arg)
            other = os.path.join(scen_dir, link_target(path, arg, lines))
            if not (os.path.exists(link) and os.path.exists(other)
                    and os.path.samefile(link, other)):
                problems.append(f"{link} is no longer a name of {other}")
        elif name not in ("scenario", "file", "stdout", "stderr", "terminal", "stdin", "steps"):
            raise CaseError(f"{path}: unknown section {name}")

    if cellmgr:
        check_read_back(sections, state, problems)
    check_error_log(problems)
    if "alarms" in keys:
        asked = open(ALARM_LOG).read().split() if os.path.exists(ALARM_LOG) else []
        compare("alarms", keys["alarms"] + "\n", " ".join(asked) + "\n", problems)


def run_once(path, row):
    """Runs the case once (for one row); 0 when it met its expectations."""
    case = prepare(path, row)
    returncode, out, err, wire, problems = execute(case)
    check(case, returncode, out, err, wire, problems)
    return report(case, out, err, wire, problems)


def report(case, out, err, wire, problems):
    """Prints the run's command line and its problems with what it wrote
    (or that it passed); 0 when there are none."""
    print("$ " + " ".join(shown(a) for a in case.argv))
    if problems:
        for p in problems:
            print(p)
        print("--- stdout\n" + out + "--- stderr\n" + err + "--- wire log\n" + wire)
        return 1
    print("passed")
    return 0


# The fault mode (--faults): a case's clean run, then the case again for each
# request of the clean run's wire log that the stand-in can fault and each of
# these faults on its answer (a message of another code, and one of the
# result's code that holds no result).
FAULT_KINDS = ("close", "truncate", "wrongcode 25", "wrongcode 5")
# The exit code of --faults for a case it does not vary (CTest's SKIP_RETURN_CODE).
FAULTS_SKIPPED = 77
# What the stand-in counts for `fault CODE:N`, as its wire log shows it: an
# inet connection's start request (its first message) for the request
# server; every request on a request-server connection, but the data
# messages of an upload; the protocol exchanges that open a session.
START_CODE, PROTOCOL_CODE, DATA_CODE = 2, 267, 24
SERVICE_FIELD, REQUEST_SERVER = 5, "15"
RECEIVED = re.compile(r'< (inet|crs|sm)(\d+) (\d+)(.*)$')
FIELD = re.compile(r'"((?:[^"\\]|\\.)*)"')
FAULT_SCENARIO = f"{WORK}/fault.scenario"  # the scenario of a case without one
# The sandbox's folders that a run may change outside WORK, and where the
# fault mode keeps them as they were before the clean run.
SANDBOX_DIRS = ("/opt", "/etc/opt", "/var/opt")
SANDBOX_SAVED = "/tmp/e2e-sandbox"


def unvaried(keys, sections):
    """Why the fault mode leaves a case alone; None when it varies it: a
    case whose run ends with 0 against the stand-in, without a terminal,
    steps or an installation."""
    if keys.get("cellmgr", "on") == "off":
        return "it runs without the stand-in"
    if keys.get("installed", "no") != "no":
        return "it runs an installation"
    if ("terminal", "") in sections or ("steps", "") in sections:
        return "it plays steps while the program runs"
    if keys.get("exit", "0") != "0":
        return "its program does not end with 0"
    return None


def fault_points(wire):
    """The requests of a wire log that a scenario line `fault CODE:N` hits
    (the N-th of its code over all connections), in order, as "CODE:N"."""
    seen, messages, points = {}, {}, []
    for line in wire.splitlines():
        m = RECEIVED.match(line)
        if not m:
            continue
        kind, conn, code = m.group(1), m.group(1) + m.group(2), int(m.group(3))
        before = messages.get(conn, [])
        messages[conn] = before + [code]
        if kind == "inet":
            fields = FIELD.findall(m.group(4))
            counted = (not before and code == START_CODE and len(fields) > SERVICE_FIELD
                       and fields[SERVICE_FIELD] == REQUEST_SERVER)
        elif kind == "crs":
            counted = code != DATA_CODE
        else:  # a session's protocol exchanges before its identification
            counted = code == PROTOCOL_CODE and all(c == PROTOCOL_CODE for c in before)
        if counted:
            seen[code] = seen.get(code, 0) + 1
            points.append(f"{code}:{seen[code]}")
    return points


def with_fault(scenario, fault):
    """The path of the scenario (None: none) once it begins with the fault
    line, a directive of its own there; without one, a scenario of the fault
    alone."""
    text = b""
    if scenario:
        with open(scenario, "rb") as f:
            text = f.read()
    else:
        scenario = FAULT_SCENARIO
    with open(scenario, "wb") as f:
        f.write(fault.encode() + b"\n" + text)
    return scenario


def restore_sandbox():
    """Puts the sandbox's folders back as save_sandbox found them and
    removes the error log from /tmp, so that a run starts as the clean run
    did."""
    for top in SANDBOX_DIRS:
        for name in os.listdir(top):
            path = os.path.join(top, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        shutil.copytree(SANDBOX_SAVED + top, top, symlinks=True, dirs_exist_ok=True)
    if os.path.exists(ERROR_LOGS[-1]):
        os.remove(ERROR_LOGS[-1])


def save_sandbox():
    """Keeps the sandbox's folders as they are for restore_sandbox."""
    shutil.rmtree(SANDBOX_SAVED, ignore_errors=True)
    for top in SANDBOX_DIRS:
        shutil.copytree(top, SANDBOX_SAVED + top, symlinks=True)


def add_files(path, files, skip):
    """Adds what path holds to files {path: content}, and below it for a
    folder: a file's bytes, a link's target, a folder or something else as
    such; paths in skip and absent ones are left out."""
    if path in skip or not os.path.lexists(path):
        return
    mode = os.lstat(path).st_mode
    if stat.S_ISLNK(mode):
        files[path] = ("link", os.readlink(path))
    elif stat.S_ISDIR(mode):
        files[path] = ("folder",)
        for name in sorted(os.listdir(path)):
            add_files(os.path.join(path, name), files, skip)
    elif stat.S_ISREG(mode):
        with open(path, "rb") as f:
            files[path] = ("file", f.read())
    else:
        files[path] = ("special", stat.S_IFMT(mode))


def run_files(case, store=True):
    """The files a run may write: the stand-in's store (with store), the
    folder for the program's files, the files beside the scenario and the
    local files the case names; not the wire log, the scenario, the
    programs' error log or the program's standard output (`stdout: file`),
    which the run's stdout is."""
    named = [arg for (name, arg) in case.sections if name in ("local", "local-contains", "no local")]
    roots = [OUT, case.scen_dir] + [os.path.normpath(arg) for arg in named]
    skip = {f"{case.state}/wire.log", case.scenario, STDOUT_FILE, *ERROR_LOGS}
    files = {}
    for root in ([case.state] if store else []) + roots:
        add_files(root, files, skip)
    return files


def initial_store(case):
    """The store as the stand-in lays it out from the scenario before the
    first request: the stand-in run alone, its state then emptied again."""
    argv = [with_cellmgr(), "--state", case.state]
    if case.scenario:
        argv += ["--scenario", case.scenario]
    checked_run("the stand-in alone", argv + ["--", "true"])
    files = {}
    add_files(case.state, files, {f"{case.state}/wire.log"})
    shutil.rmtree(case.state)
    os.makedirs(case.state)
    return files


def file_name(case, path):
    """A path of run_files as the report names it."""
    if os.path.commonpath([path, case.state]) == case.state:
        return "store " + os.path.relpath(path, case.state)
    return "local " + path


def fault_problems(case, clean, variant, before):
    """What breaks the rule of a fault variant: a variant ends as the clean
    run did (exit code 0, stdout, stderr, the files of run_files), or fails
    (a non-zero exit) and leaves every file as it was before the run or as
    the clean run left it. clean and variant are (exit code, stdout, stderr,
    files), before the files before the run; each problem a line, a
    difference's details below it."""
    code, out, err, files = variant
    clean_files = clean[3]
    problems = []
    if code == 0:
        for stream, wanted, found in (("stdout", clean[1], out), ("stderr", clean[2], err)):
            if found != wanted:
                problems.append(f"{stream} differs from the clean run's:\n"
                                + text_diff(wanted, found, "clean run", "variant"))
        for path in sorted(set(files) | set(clean_files)):
            if files.get(path) != clean_files.get(path):
                problems.append(file_difference(case, path, files.get(path), clean_files.get(path),
                                                "differs from the clean run's"))
        return problems
    for path in sorted(set(files) | set(clean_files) | set(before)):
        if files.get(path) not in (before.get(path), clean_files.get(path)):
            problems.append(file_difference(case, path, files.get(path), clean_files.get(path),
                                            "is neither as before nor as the clean run left it"))
    return problems


def file_difference(case, path, found, clean, what):
    """A problem with the path, which holds found (None: nothing) where the
    clean run left clean: what is wrong, then a difference of two files."""
    name = file_name(case, path)
    if found and clean and found[0] == clean[0] == "file":
        return f"{name} {what}:\n" + text_diff(clean[1].decode("utf-8", "replace"),
                                                found[1].decode("utf-8", "replace"),
                                                "clean run", "variant")
    return (f"{name} {what}: {found[0] if found else 'nothing'}, "
            f"the clean run's {clean[0] if clean else 'nothing'}")


def run_faults(path, row):
    """The case's clean run, which must meet its expectations, then a run
    for each fault point of its wire log and each kind of FAULT_KINDS, each
    from a fresh state; 0 when every variant keeps the rule of
    fault_problems."""
    save_sandbox()
    case = prepare(path, row)
    before = initial_store(case)
    before.update(run_files(case, store=False))
    returncode, out, err, wire, problems = execute(case)
    check(case, returncode, out, err, wire, problems)
    if report(case, out, err, wire, problems):
        return 1
    clean = (returncode, out, err, run_files(case))
    points = fault_points(wire)
    failed = 0
    for point in points:
        for kind in FAULT_KINDS:
            fault = f"fault {point} {kind}"
            restore_sandbox()
            variant = prepare(path, row, fault)
            try:
                code, out, err, wire, problems = execute(variant)
            except subprocess.TimeoutExpired:  # a hang, one more fault found
                code, out, err, wire = "none", "", "", ""
                problems = [f"the program did not end within {TIMEOUT} s"]
            problems += fault_problems(variant, clean, (code, out, err, run_files(variant)),
                                       before)
            if problems:
                failed += 1
                print(f"FAILED {fault}: exit {code}: "
                      + "; ".join(p.split("\n")[0].rstrip(":") for p in problems))
                for p in problems:
                    print("  " + p.rstrip("\n").replace("\n", "\n  "))
                print("--- wire log\n" + wire)
    print(f"{len(points) * len(FAULT_KINDS)} fault variants ({len(points)} requests), "
          f"{failed} failed")
    return 1 if failed else 0


def run_faults_case(path):
    """The fault mode for a case: run_faults for each row of a case it
    varies, FAULTS_SKIPPED for another."""
    header, sections = parse_case(path)
    why = unvaried(dict(header), sections)
    if why:
        print(f"no fault variants: {why}")
        return FAULTS_SKIPPED
    return run(path, run_faults)


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--on-terminal":
        on_terminal(int(sys.argv[2]), sys.argv[3:])
    if len(sys.argv) > 6 and sys.argv[1] == "--as-shell":
        as_shell(sys.argv[2], *(int(fd) for fd in sys.argv[3:6]), sys.argv[6:])
    if len(sys.argv) > 2 and sys.argv[1] == "--with-pid":
        with open(PID_FILE, "w") as f:
            f.write(str(os.getpid()))
        exec_program(sys.argv[2:])
    faults = len(sys.argv) == 3 and sys.argv[1] == "--faults"
    if len(sys.argv) != 2 and not faults:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        if faults:
            return run_faults_case(sys.argv[2])
        return run(sys.argv[1], run_once)
    except (CaseError, OSError, subprocess.TimeoutExpired) as e:
        print(f"error: {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
