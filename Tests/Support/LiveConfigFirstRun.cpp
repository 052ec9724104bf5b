// The test program's live configuration is never on its first run, whichever test reads it first and from which
// working folder (the shipped file found or not decides its revision, and a changed revision counts as a first
// run): a renderer started by a test would otherwise run the first run's graphics auto-detection. Tests of the
// detection give the live configuration a first run of their own.
#include "Config/CGameConfig.h"

namespace
{
const bool LIVE_FIRST_RUN_IGNORED = [] {
    CGameConfig::SetLiveFirstRunIgnored(true);
    return true;
}();
}
