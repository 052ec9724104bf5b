#pragma once

namespace Math
{
// Process-wide constants, computed once on first use (thread-safe), so no start-up call is needed and any thread,
// including code run from static initialisers, may read them.
struct MathConstants
{
    float pi;                // the float nearest pi (4 * atan(1) in single precision)
    float positiveInfinity;
    // Coefficients of Quaternion::FastNormalize's estimate of 1 / sqrt(m) around m = 0.959066.
    float fastNormalizeC0;   // 1.000311 / sqrt(0.959066)
    float fastNormalizeC1;   // -0.5 / (sqrt(0.959066) * 0.959066) * 1.000311
};

// Never fails. The reference stays valid for the life of the process.
const MathConstants& Constants();
}
