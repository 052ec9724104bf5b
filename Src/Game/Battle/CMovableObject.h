#pragma once  // Src/Game/Battle/CMovableObject.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Battle/CActorFxManager.h"
#include "SoundManager/SoundActor.h"

#include <cstdint>

// Base of every object a battle places and draws (units, totems, projectiles). It keeps the simulation position,
// which the owner moves in the fixed step, apart from the render position, which glides towards it each frame;
// the render and extrapolated positions are for drawing only and never feed the simulation. It also holds the
// orientation and the selection-marker bits. Models, marker effects and the overhead attachment join with the
// renderer. Not an actor. Main thread only.
class CMovableObject : public ISoundActor
{
public:
    // Selection markers, by bit.
    static constexpr std::uint32_t MARKER_SELECTED = 1u << 0;       // own unit, selected
    static constexpr std::uint32_t MARKER_BASE = 1u << 1;           // own unit, not selected
    static constexpr std::uint32_t MARKER_TARGET = 1u << 2;         // the play screen's target marker
    static constexpr std::uint32_t MARKER_ENEMY_SELECTED = 1u << 3;  // enemy unit, selected
    static constexpr std::uint32_t ALL_MARKERS = 0xFFFFFFFFu;
    static constexpr float STEP_MS = 50.0f;  // the fixed step the extrapolation is measured in
    static constexpr float OVERHEAD_HEIGHT = 2.0f;

    CMovableObject() = default;
    // The battle's effects that follow the object lose their owner; its own look fades over 0.1 s.
    ~CMovableObject() override;
    CMovableObject(const CMovableObject&) = delete;
    CMovableObject& operator=(const CMovableObject&) = delete;

    // Places the object. The first placement, or a teleport, also snaps the previous and render positions;
    // otherwise the render position stays and glides there over the next frames.
    virtual void SetPosition(const Math::LocalVector3& position, bool teleport);
    // Moves the object along its way in the fixed step, without placing it anew: the position, the previous and
    // the extrapolated positions all become the point; the render position only when the object was never placed.
    void MoveAlong(const Math::LocalVector3& position);
    // Once per frame, before the render position is used: the render position halves its distance to the
    // extrapolated one, which then moves on by the last step's motion scaled to the frame.
    void Interpolate(float frameMs);

    // Replaces the marker bits selected by mask with those of value; bits outside the allowed mask stay off.
    void SetMarkers(std::uint32_t mask, std::uint32_t value);
    std::uint32_t GetMarkers() const { return m_markerBits; }
    void SetAllowedMarkers(std::uint32_t mask) { m_allowedMarkers = mask; }
    std::uint32_t GetAllowedMarkers() const { return m_allowedMarkers; }
    void SetMarkersShown(bool shown) { m_markersShown = shown; }
    bool AreMarkersShown() const { return m_markersShown; }

    // Where overhead texts and icons are drawn: 2.0 above the render position.
    Math::LocalVector3 GetOverheadPosition() const;

    bool IsPlaced() const { return m_placed; }
    const Math::LocalVector3& GetPosition() const { return m_position; }
    const Math::LocalVector3& GetPreviousPosition() const { return m_previousPosition; }
    const Math::LocalVector3& GetExtrapolatedPosition() const { return m_extrapolatedPosition; }
    const Math::LocalVector3& GetRenderPosition() const { return m_renderPosition; }
    // Sounds follow what is drawn.
    Math::LocalVector3 GetSoundPosition() const override { return m_renderPosition; }
    const Math::Quaternion& GetOrientation() const { return m_orientation; }
    void SetOrientation(const Math::Quaternion& orientation) { m_orientation = orientation; }
    bool IsHiddenInFog() const { return m_hiddenInFog; }
    void SetHiddenInFog(bool hidden) { m_hiddenInFog = hidden; }

    // The object's look as a visual effect of the current battle: the layout sourceName at the position. False
    // (no look) without a battle, its effect manager or a layout.
    bool CreateModelAsEffect(const char* sourceName, const Math::LocalVector3& position);
    FxHandle GetModelFx() const { return m_modelFx; }

private:
    std::uint32_t m_markerBits = 0;
    bool m_markersShown = true;
    bool m_placed = false;
    Math::LocalVector3 m_position;
    Math::LocalVector3 m_previousPosition;
    Math::LocalVector3 m_extrapolatedPosition;
    Math::LocalVector3 m_renderPosition;
    bool m_hiddenInFog = false;
    Math::Quaternion m_orientation;
    // No marker shows until the warband's controller allows them.
    std::uint32_t m_allowedMarkers = 0;
    FxHandle m_modelFx;
};
