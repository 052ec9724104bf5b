// The benchmarks share the tests' waits (through the render-thread helpers); a wait that reaches its hang limit
// ends the benchmark run, as no figure after it could be trusted.
#include "Support/Waits.h"

#include <cstdio>
#include <cstdlib>

namespace TestSupport
{
void ReportHang(const std::string& what, std::chrono::milliseconds limit)
{
    std::fprintf(stderr, "waited %lld s for %s, which never came (a hang)\n",
                 static_cast<long long>(limit.count() / 1000), what.c_str());
    std::abort();
}
}
