#pragma once  // Src/libs/QelGui/Core/DrawContext.h
#include "QelGui/Core/UDim.h"
#include "QelGui/Draw/DrawBufferPool.h"

#include "Common/Math/Matrix4.h"
#include "Common/Math/ScreenRect.h"

#include <cstdint>

namespace QelGui
{
// What the frame's drawing and the eases read: the frame time, the screen size and its projection, and the draw
// buffers of the GUI's quads. Main thread.
struct DrawContext
{
    // Stores the size and derives the screen rectangle (top and left 0), the reciprocal size and the projection
    // from pixels to clip space, y downwards.
    void SetScreenSize(std::uint16_t width, std::uint16_t height);

    std::uint32_t m_frameTime = 0;  // ms of the current frame; written by the game once per frame
    float m_width = 0.0f;
    float m_height = 0.0f;
    Math::ScreenRect m_screenRect;
    Vector2 m_reciprocal;  // 1/width, 1/height: the reference every screen conversion divides by
    Math::Matrix4 m_projection;
    DrawBufferPool m_pool;
};
}
