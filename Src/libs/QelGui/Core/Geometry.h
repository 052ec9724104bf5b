#pragma once  // Src/libs/QelGui/Core/Geometry.h
#include "QelGui/Core/UDim.h"

#include "Common/Math/Quaternion.h"
#include "Common/Math/ScreenRect.h"

#include <cstdint>

namespace QelGui
{
// The rotation of a GUI object of so many degrees about the screen's axis (0, 0, -1).
Math::Quaternion OrientationOfDegrees(std::uint16_t degrees);
// 0 ... 3 when orientation is exactly the quarter turn of 0, 90, 180 or 270 degrees; -1 otherwise.
std::int32_t QuarterTurnOf(const Math::Quaternion& orientation);
// The screen rectangle covered by an object at pixel position with pixel size turned by quarterTurn quarter
// turns (0 ... 3) about its centre, as its world transform draws it, before any clipping.
Math::ScreenRect TurnedRect(Vector2 position, Vector2 size, std::int32_t quarterTurn);
}
