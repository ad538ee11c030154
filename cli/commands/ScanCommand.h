#pragma once

struct Invocation;

// quillonctl scan: every serial port found (the simulated modules with --simulate) and every --port,
// probed side by side, each on a line the watch may stop, and a table of what answered where. 0 when a
// module answered somewhere, else 3.
int RunScanCommand(const Invocation& invocation);
