#!/usr/bin/env python3
"""Checks of the runner's fault mode (run_case.py --faults): the requests of
a wire log it varies and its rule for the outcome of a variant."""

import unittest

import run_case

# A clean run's wire log: a start request for the request server, one for
# the integration agent, an upload, a session with a protocol exchange.
WIRE = """\
+ inet1 accept
< inet1 2 "vornhost" "0" "root" "root" "C" "15"
> inet1 109 "5556" "0"
< inet1 2 "vornhost" "0" "root" "root" "C" "15"
- inet1 eof
+ crs1 accept
< crs1 267 "1" "2" "3" "4" "5" "6"
< crs1 0 "VORNDBZR" "A.06.00" "root" "root" "20003" "vornhost"
< crs1 203 "1" "5"
< crs1 24 "1" "5"
< crs1 data 5
< crs1 205 "16" "" "" "" "" "C"
< crs1 24 "1" "20"
< crs1 data 20
+ sm1 listen 5565 type 16
+ sm1 accept
< sm1 267 "1" "2" "3" "4" "5" "6"
< sm1 0 "vornhost"
< sm1 267 "in the script"
+ inet2 accept
< inet2 2 "vornhost" "0" "root" "root" "C" "36"
< inet2 0 "agent"
< crs1 211 "40"
"""

STATE = "/tmp/e2e/state"
NEW, OLD, OTHER = ("file", b"new\n"), ("file", b"old\n"), ("file", b"other\n")


class Case:
    state = STATE


def outcome(code, files, out="done\n", err=""):
    return (code, out, err, {f"{STATE}/{name}": content for name, content in files.items()})


CLEAN = outcome(0, {"single/1": NEW, "single/2": NEW})
BEFORE = outcome(0, {"single/1": OLD})[3]  # single/2 is new

# A variant's outcome, and the start of each problem with it.
RULE = (
    ("the clean run's outcome", outcome(0, {"single/1": NEW, "single/2": NEW}), []),
    ("a failure that stored nothing", outcome(1, {"single/1": OLD}, "", "lost\n"), []),
    ("a failure that stored as the clean run", outcome(255, {"single/1": NEW}), []),
    ("a failure that stored one file of two", outcome(1, {"single/1": OLD, "single/2": NEW}), []),
    ("exit 0, another output", outcome(0, {"single/1": NEW, "single/2": NEW}, "do"),
     ["stdout differs from the clean run's"]),
    ("exit 0, an error written", outcome(0, {"single/1": NEW, "single/2": NEW}, err="lost\n"),
     ["stderr differs from the clean run's"]),
    ("exit 0, nothing stored", outcome(0, {"single/1": OLD}),
     ["store single/1 differs from the clean run's",
      "store single/2 differs from the clean run's: nothing, the clean run's file"]),
    ("a failure that stored something else", outcome(1, {"single/1": OTHER}),
     ["store single/1 is neither as before nor as the clean run left it"]),
    ("a failure that removed a file", outcome(1, {}),
     ["store single/1 is neither as before nor as the clean run left it: nothing"]),
    ("a failure that stored a file of its own", outcome(1, {"single/1": OLD, "single/3": NEW}),
     ["store single/3 is neither as before nor as the clean run left it: file, "
      "the clean run's nothing"]),
    ("a failure that made a folder of a file", outcome(1, {"single/1": ("folder",)}),
     ["store single/1 is neither as before nor as the clean run left it: folder"]),
)


class FaultModeTest(unittest.TestCase):
    def test_fault_points(self):
        # Counted as the stand-in counts `fault CODE:N`: not the second start
        # request on a connection, the agent's start, an upload's data or
        # what a session sends after its identification.
        self.assertEqual(run_case.fault_points(WIRE),
                         ["2:1", "267:1", "0:1", "203:1", "205:1", "267:2", "211:1"])

    def test_rule(self):
        for what, variant, wanted in RULE:
            with self.subTest(what):
                problems = run_case.fault_problems(Case(), CLEAN, variant, BEFORE)
                self.assertEqual(len(problems), len(wanted), problems)
                for problem, start in zip(problems, wanted):
                    self.assertTrue(problem.startswith(start), problem)


if __name__ == "__main__":
    unittest.main()
