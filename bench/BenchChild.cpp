// The application of the bench's trees: it ends at once, with a code that shows it really ran.
#include "BenchChildExitCode.h"

int main() { return static_cast<int>(kBenchChildExitCode); }
