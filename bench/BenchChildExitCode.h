// The code every application of the bench's trees ends with when it really ran: bench-child.exe,
// app/run.js in the app tree, and npm's start in the npm tree (bench/run). The runner and
// bench-phases time a start only when it ended with it.
#pragma once

constexpr unsigned long kBenchChildExitCode = 42;
