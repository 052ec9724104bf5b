/*
 * Works out where a GUI object lies on the screen: its orientation, position, size, world
 * transform and clip rectangles. The Compute methods fill cached members from the object's own
 * settings and its parent's results, while the getters run the matching updater before reading the
 * cache. Positions and sizes are kept as a scale, a fraction of the screen, plus a pixel offset,
 * and become pixels through the current GuiSystem's reciprocal screen size. Code that reads a
 * cached member directly, such as the parent's absolute orientation, must run that updater first.
 */
#include "QelGui/Core/Geometry.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Updaters/ObjUpdater.h"

#include "Common/Math/LocalVector3.h"

#include <array>
#include <cmath>
#include <utility>

namespace QelGui
{
namespace
{
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
const Math::LocalVector3 SCREEN_AXIS{0.0f, 0.0f, -1.0f};

// Built on the first call and shared afterwards; the index is the number of quarter turns, so
// entry 3 is 270 degrees.
const std::array<Math::Quaternion, 4>& QuarterTurns()
{
    static const std::array<Math::Quaternion, 4> turns = [] {
        const float pi = static_cast<float>(4.0 * std::atan(1.0));
        return std::array<Math::Quaternion, 4>{Math::Quaternion::FromAxisAngle(SCREEN_AXIS, 0.0f),
            Math::Quaternion::FromAxisAngle(SCREEN_AXIS, pi * 0.5f), Math::Quaternion::FromAxisAngle(SCREEN_AXIS, pi),
            Math::Quaternion::FromAxisAngle(SCREEN_AXIS, pi * 1.5f)};
    }();
    return turns;
}

Math::Matrix4 Translation(float x, float y)
{
    Math::Matrix4 matrix;
    matrix.m[0][3] = x;
    matrix.m[1][3] = y;
    return matrix;
}
}

Math::Quaternion OrientationOfDegrees(std::uint16_t degrees)
{
    return Math::Quaternion::FromAxisAngle(SCREEN_AXIS, static_cast<float>(degrees) * DEGREES_TO_RADIANS);
}

// Gives 0 to 3 for an orientation equal to one of the table's, or -1 for any other angle, which
// callers take as not axis-aligned.
std::int32_t QuarterTurnOf(const Math::Quaternion& orientation)
{
    const auto& turns = QuarterTurns();
    for (std::size_t i = 0; i < turns.size(); ++i)
    {
        if (orientation == turns[i])
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

Math::ScreenRect TurnedRect(Vector2 position, Vector2 size, std::int32_t quarterTurn)
{
    // About the centre the world transform turns the object about, rounded the same way, so that the clip is
    // where the object is drawn. A quarter turn about (0, 0, -1) takes an offset (dx, dy) from that centre to
    // (dy, -dx) on the screen, whose y runs down.
    const float hx = RoundPixel(size.x * 0.5f);
    const float hy = RoundPixel(size.y * 0.5f);
    float x = position.x;
    float y = position.y;
    float w = size.x;
    float h = size.y;
    switch (quarterTurn)
    {
    // For position (10, 20) and size 100 by 40, hx is 50 and hy is 20, so x becomes 40 and y
    // becomes -10. After the swap the rectangle is 40 wide and 100 high, still centred on (60,
    // 40).
    case 1:
        x += hx - hy;
        y += hy + hx - w;
        std::swap(w, h);
        break;
    // With a whole even width 2 * hx equals w and x stays put; an odd width moves it by one pixel,
    // because hx was rounded.
    case 2:
        x += 2.0f * hx - w;
        y += 2.0f * hy - h;
        break;
    case 3:
        x += hx + hy - h;
        y += hy - hx;
        std::swap(w, h);
        break;
    default:
        break;
    }
    return Math::ScreenRect{y, y + h, x, x + w};
}

Vector2 BaseObj::ScreenReciprocal()
{
    const GuiSystem* system = GuiSystem::Current();
    return system != nullptr ? system->GetDrawContext().m_reciprocal : Vector2{};
}

Math::ScreenRect BaseObj::ScreenRectangle()
{
    const GuiSystem* system = GuiSystem::Current();
    return system != nullptr ? system->GetDrawContext().m_screenRect : Math::ScreenRect{};
}

// Changes only one scale; pixel offsets, and the scale under an anchor other than 0, 1 or 2, pass
// through. The anchor picks the point that stays fixed: 0 the near edge, 1 the middle, 2 the far
// edge. On a 1600 by 800 screen with ratio 1, k is 0.5: an x scale of 0.2 at anchor 0 becomes 0.1,
// which is 160 pixels, the same as 0.2 of the height. At anchor 2, 0.8 becomes 0.9, halving the
// distance to the right edge.
UDim2 BaseObj::RatioCorrected(const UDim2& value, std::int32_t anchor) const
{
    // k is the screen's height / width; the scales are corrected so that ratio holds on any screen.
    const Vector2 reciprocal = ScreenReciprocal();
    const float k = reciprocal.x / reciprocal.y;
    const float r = m_ratio;
    UDim2 result = value;
    if (m_axis == 1)
    {
        float& sx = result.xScale;
        if (anchor == 0)
            sx = k * r * sx;
        else if (anchor == 1)
            sx = 0.5f - r * (k * (0.5f - sx));
        else if (anchor == 2)
            sx = 1.0f - r * (k * (1.0f - sx));
    }
    else
    {
        float& sy = result.yScale;
        if (anchor == 0)
            sy = sy / (k * r);
        else if (anchor == 1)
            sy = 0.5f - (0.5f - sy) / (r * k);
        else if (anchor == 2)
            sy = 1.0f - (1.0f - sy) / (r * k);
    }
    return result;
}

// Axis 1 corrects the x scale and any other value the y scale. Position and size both depend on
// these settings, and the clip depends on both, so all are invalidated.
void BaseObj::KeepRatio(std::int32_t anchor, std::int32_t axis, float ratio)
{
    m_anchor = anchor;
    m_axis = axis;
    m_ratio = ratio;
    m_keepRatio = true;
    InvalidateRedraw();
    InvalidatePosition();
    InvalidateSize();
    InvalidateClipping();
}

void BaseObj::ComputeOrientation()
{
    m_orientation = OrientationOfDegrees(m_rotation);
    if (m_parent != nullptr && m_inheritOrientation)
    {
        // The parent's cached orientation is read directly on the next line, so it has to be
        // brought up to date first; this carries on up the chain of inheriting parents.
        m_parent->GetOrientationUpdater().Update();
        m_absoluteOrientation = m_parent->m_absoluteOrientation.Multiply(m_orientation);
    }
    else
    {
        m_absoluteOrientation = m_orientation;
    }
}

void BaseObj::ComputeAbsolutePosition()
{
    const UDim2 working = m_keepRatio ? RatioCorrected(m_position, m_anchor) : m_position;
    if (m_parent == nullptr || !m_inheritPosition)
    {
        m_absolutePosition = working;
        return;
    }
    m_parent->GetOrientationUpdater().Update();
    m_parent->GetSizeUpdater().Update();
    const Vector2 parentSize = m_parent->GetPixelSize();
    // The position is a fraction of the parent's pixel size, turned with the parent.
    const Vector2 offset = UnifiedToPixels(working, {1.0f / parentSize.x, 1.0f / parentSize.y});
    const Math::LocalVector3 turned = m_parent->m_absoluteOrientation.Rotate({offset.x, offset.y, 0.0f});
    const Vector2 parentPosition = m_parent->GetScreenPosition();
    // The parent's corner goes into the scales as a screen fraction and the turned offset stays in
    // pixels. A parent at 0.25 of a 1000-pixel screen and an offset of 30 give 280 pixels.
    m_absolutePosition = {parentPosition.x, turned.x, parentPosition.y, turned.y};
}

void BaseObj::ComputeAbsoluteSize()
{
    // A size has no edge to be measured from, so it is corrected with anchor 0 whatever m_anchor
    // holds.
    const UDim2 working = m_keepRatio ? RatioCorrected(m_size, 0) : m_size;
    if (m_parent == nullptr || !m_inheritSize)
    {
        m_absoluteSize = working;
        return;
    }
    const Vector2 parentSize = m_parent->GetScreenSize();
    // Only the scale is relative to the parent; the offset stays in pixels. Scale 0.5 and offset
    // 10 in a parent covering 0.4 of the screen give scale 0.2 and offset 10.
    m_absoluteSize = {working.xScale * parentSize.x, working.xOffset, working.yScale * parentSize.y, working.yOffset};
}

void BaseObj::ComputeWorldTransform()
{
    // The object turns about its centre (rounded to whole pixels); its unturned top-left corner is its position.
    GetOrientationUpdater().Update();
    const Math::Matrix4 rotation = m_absoluteOrientation.ToMatrix4();
    const Vector2 size = GetPixelSize();
    const float hx = RoundPixel(size.x * 0.5f);
    const float hy = RoundPixel(size.y * 0.5f);
    const Vector2 position = GetPixelPosition();
    // The rightmost factor acts first: the centre moves to the origin, the rotation is applied,
    // and the centre moves to its place on the screen.
    m_worldTransform = Math::MultiplyMatrix4(
        Math::MultiplyMatrix4(Translation(position.x + hx, position.y + hy), rotation), Translation(-hx, -hy));
    // Keeps the bottom row exactly that of an affine transform before the inverse is taken.
    m_worldTransform.m[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    m_inverseTransform = Math::InvertMatrix4(m_worldTransform);
}

void BaseObj::ComputeClipping()
{
    const bool byParent = m_clippedByParent && m_parent != nullptr;
    // IsAxisAligned also runs the orientation updater, so the cached orientation read after it is
    // current.
    const std::int32_t quarterTurn = IsAxisAligned() ? QuarterTurnOf(m_absoluteOrientation) : -1;
    if (quarterTurn < 0)
    {
        // At other angles no upright rectangle matches the object, so its local clip is its whole
        // size and the screen clip is the parent's or the screen's, not narrowed by the object.
        const Vector2 size = GetPixelSize();
        m_localClip = {0.0f, size.y, 0.0f, size.x};
        m_screenClip = byParent ? m_parent->GetScreenClip() : ScreenRectangle();
        return;
    }
    const Math::ScreenRect turned = TurnedRect(GetPixelPosition(), GetPixelSize(), quarterTurn);
    m_screenClip = turned.Intersection(byParent ? m_parent->GetScreenClip() : ScreenRectangle());
    // The local clip is the visible part measured from the turned rectangle's top-left corner: if
    // that rectangle spans x 40 to 80 and the clip starts at 60, local left is 20 and right is 40.
    m_localClip = m_screenClip;
    m_localClip.top -= turned.top;
    m_localClip.bottom -= turned.top;
    m_localClip.left -= turned.left;
    m_localClip.right -= turned.left;
}

Vector2 BaseObj::GetPixelPosition()
{
    GetPositionUpdater().Update();
    return UnifiedToPixels(m_absolutePosition, ScreenReciprocal());
}

Vector2 BaseObj::GetPixelSize()
{
    GetSizeUpdater().Update();
    return UnifiedToPixels(m_absoluteSize, ScreenReciprocal());
}

// Folds the pixel offset into a fraction of the screen: scale 0.25 and offset 10 on a 1000-pixel
// width give 0.26. GetPixelPosition gives the same place in pixels.
Vector2 BaseObj::GetScreenPosition()
{
    GetPositionUpdater().Update();
    const Vector2 reciprocal = ScreenReciprocal();
    return {m_absolutePosition.xScale + m_absolutePosition.xOffset * reciprocal.x,
        m_absolutePosition.yScale + m_absolutePosition.yOffset * reciprocal.y};
}

Vector2 BaseObj::GetScreenSize()
{
    GetSizeUpdater().Update();
    const Vector2 reciprocal = ScreenReciprocal();
    return {m_absoluteSize.xScale + m_absoluteSize.xOffset * reciprocal.x,
        m_absoluteSize.yScale + m_absoluteSize.yOffset * reciprocal.y};
}

bool BaseObj::IsAxisAligned()
{
    GetOrientationUpdater().Update();
    return QuarterTurnOf(m_absoluteOrientation) >= 0;
}

const Math::Quaternion& BaseObj::GetAbsoluteOrientation()
{
    GetOrientationUpdater().Update();
    return m_absoluteOrientation;
}

// The reference is to the cached member, so its contents change when the transform is next
// recomputed; copy it to keep an old value.
const Math::Matrix4& BaseObj::GetWorldTransform()
{
    GetTransformUpdater().Update();
    return m_worldTransform;
}

const Math::Matrix4& BaseObj::GetInverseTransform()
{
    GetTransformUpdater().Update();
    return m_inverseTransform;
}

const Math::ScreenRect& BaseObj::GetScreenClip()
{
    GetClippingUpdater().Update();
    return m_screenClip;
}

const Math::ScreenRect& BaseObj::GetLocalClip()
{
    GetClippingUpdater().Update();
    return m_localClip;
}
}
