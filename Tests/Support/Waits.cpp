/*
 * Records the hang as a non-fatal GoogleTest failure, so the caller goes on running; the limit is
 * shown in whole seconds, 1500 ms as 1.
 */
#include "Support/Waits.h"

#include <gtest/gtest.h>

namespace TestSupport
{
void ReportHang(const std::string& what, std::chrono::milliseconds limit)
{
    ADD_FAILURE() << "waited " << limit.count() / 1000 << " s for " << what << ", which never came (a hang)";
}
}
