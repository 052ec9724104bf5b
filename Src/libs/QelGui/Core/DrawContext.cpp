/*
 * Turns a pixel size into the values that frame drawing and unit conversion share; both sizes must
 * be nonzero, since they are divisors.
 */
#include "QelGui/Core/DrawContext.h"

namespace QelGui
{
void DrawContext::SetScreenSize(std::uint16_t width, std::uint16_t height)
{
    m_width = static_cast<float>(width);
    m_height = static_cast<float>(height);
    m_screenRect.top = 0.0f;
    m_screenRect.left = 0.0f;
    m_screenRect.bottom = m_screenRect.top + m_height;
    m_screenRect.right = m_screenRect.left + m_width;
    m_reciprocal = {1.0f / m_width, 1.0f / m_height};
    m_projection = Math::Matrix4{};
    // At width 800, x = 0 maps to -1 and x = 800 to 1.
    m_projection.m[0][0] = 2.0f / m_width;
    m_projection.m[0][3] = -1.0f;
    m_projection.m[1][1] = -2.0f / m_height;
    m_projection.m[1][3] = 1.0f;
}
}
