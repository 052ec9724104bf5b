#pragma once  // Tests/Support/TestPaths.h
#include <string>

namespace TestSupport
{
// A path given relative to the test executable's folder made usable from any working folder. The build passes
// such relative paths (the test lobby server, the source tree) so that no clone's folder is compiled in.
std::string FromTestBinary(const char* relativePath);
}
