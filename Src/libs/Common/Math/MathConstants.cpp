#include "Common/Math/MathConstants.h"

#include <cmath>
#include <limits>

namespace Math
{
namespace
{
// Every step in float, as the coefficients were tuned in single precision.
MathConstants ComputeConstants()
{
    const float centre = 0.959066f;
    const float gain = 1.000311f;
    const float rootCentre = std::sqrt(centre);
    MathConstants constants{};
    constants.pi = 3.14159265358979323846f;  // the float nearest pi, 4 * atan(1) in float, without the library
    constants.positiveInfinity = std::numeric_limits<float>::infinity();
    constants.fastNormalizeC0 = gain / rootCentre;
    constants.fastNormalizeC1 = -0.5f / (rootCentre * centre) * gain;
    return constants;
}
}

const MathConstants& Constants()
{
    static const MathConstants constants = ComputeConstants();
    return constants;
}
}
