#pragma once  // Src/Game/Battle/CArea.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

class CActorUnit;

// The shape of an area on the battlefield, kept apart from the area actor so that an area may take any shape;
// the circle is the only one. Every test includes the edge. Main thread only.
class CArea
{
public:
    CArea() = default;
    virtual ~CArea() = default;
    CArea(const CArea&) = delete;
    CArea& operator=(const CArea&) = delete;

    virtual const Math::LocalVector3& GetPosition() const { return m_position; }
    virtual const Math::Quaternion& GetRotation() const { return m_rotation; }
    virtual void SetPosition(const Math::LocalVector3& position) { m_position = position; }
    virtual void SetRotation(const Math::Quaternion& rotation) { m_rotation = rotation; }
    // The unit (by its position and record radius) touches the shape.
    virtual bool ContainsUnit(const CActorUnit& unit) const = 0;
    virtual bool ContainsPoint(const Math::LocalVector3& point) const = 0;

private:
    Math::LocalVector3 m_position;
    Math::Quaternion m_rotation;
};

// A sphere of the radius around the position, measured in 3D.
class CAreaCircle final : public CArea
{
public:
    CAreaCircle(const Math::LocalVector3& centre, float radius);

    // (unit radius + radius)^2 >= the squared distance from the unit's position to the centre.
    bool ContainsUnit(const CActorUnit& unit) const override;
    // radius^2 >= the squared distance from the point to the centre.
    bool ContainsPoint(const Math::LocalVector3& point) const override;

    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }

private:
    float m_radius = 0.0f;
};
