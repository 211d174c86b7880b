// Internals of the command mode shared with its tests.
#pragma once

// Seconds a command-mode prompt waits for a line: CliCommandTimeout, which
// the product never changes; tests shorten it to see the time-out quickly.
extern unsigned CliCommandWaitSeconds;
