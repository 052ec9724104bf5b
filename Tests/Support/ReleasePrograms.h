#pragma once  // Tests/Support/ReleasePrograms.h
#include <string>

namespace TestSupport
{
// The optimised game and battle runner of the run tree (`build/`), which test.sh builds before the tests and names in
// VARNHOLD_RELEASE_GAME and VARNHOLD_RELEASE_BATTLE_RUNNER. Long drawn runs (a battle played under Xvfb at full size,
// every graphics preset) use them: under the sanitizers Mesa's software renderer spends minutes on what these draw
// in seconds. The code they run is the same as the sanitized programs'; its faults are the in-process tests' to find.
// Empty when the variable is unset or names no file.
std::string ReleaseGame();
std::string ReleaseBattleRunner();

// The skip message of a test whose program is missing.
extern const char* const RELEASE_PROGRAM_SKIP;
}
