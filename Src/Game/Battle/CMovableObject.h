#pragma once  // Src/Game/Battle/CMovableObject.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Battle/CActorFxManager.h"
#include "SoundManager/SoundActor.h"

#include <cstdint>
#include <memory>

class CGameMotionActor;
class CGui3D;
class CHavokChildListModifier;
namespace QelRenderer
{
class Link;
}

// Base of every object a battle places and draws (units, totems, projectiles). It keeps the simulation position,
// which the owner moves in the fixed step, apart from the render position, which glides towards it each frame;
// the render and extrapolated positions are for drawing only and never feed the simulation. It also holds the
// orientation, the selection markers, the object's model, the overhead attachment (a gauge or another element
// drawn above it) and the equipment modifier whose root offset gives the overhead point. Without a render scene
// (headless) no model or marker is made, and every use checks. Not an actor. Main thread only.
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
    static constexpr std::uint32_t MARKER_COUNT = 4;
    static constexpr float PLACEHOLDER_SIZE = 0.25f;
    static constexpr std::size_t PAINT_VALUES = 18;  // six RGB triples

    // The marker's layout name, "Gameplay/Cursor_Selected" for bit 0 up to "Gameplay/Cursor_EnnemySelected" for
    // bit 3; null outside 0 to 3.
    static const char* GetMarkerName(std::uint32_t bit);

    CMovableObject();
    // The battle's effects that follow the object (or hang on its bones) let go of it first, then the equipment
    // modifier's reference goes; the model fades over 0.1 s when it is an effect, else it is deleted; then the
    // overhead attachment and the markers.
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

    // Replaces the marker bits selected by mask with those of value; bits outside the allowed mask stay off. Each
    // bit that is on and has no marker actor yet gets one at the position, rescaled when the model's scale is
    // not 1. A bit switched off keeps its actor (UpdateMarkers hides it).
    void SetMarkers(std::uint32_t mask, std::uint32_t value);
    // Shows each marker actor while markers are shown, its bit is on, the model's Link is not hidden and the GUI
    // display switch is on; rescales them all when the model's scale changed since the last call.
    void UpdateMarkers();
    // UpdateMarkers, then the overhead attachment at the overhead point (scale 1) and the markers at the render
    // position.
    void UpdateAttachments(const Math::LocalVector3& renderPosition, const Math::LocalVector3& overheadPosition);
    // [opt] the marker actor of bit 0 to 3.
    CGameMotionActor* GetMarkerActor(std::uint32_t bit) const;
    float GetMarkerScale() const { return m_markerScale; }
    // Particle-scale visitors posted for the marker actors so far.
    std::uint32_t GetMarkerScalePosts() const { return m_markerScalePosts; }
    std::uint32_t GetMarkers() const { return m_markerBits; }
    void SetAllowedMarkers(std::uint32_t mask) { m_allowedMarkers = mask; }
    std::uint32_t GetAllowedMarkers() const { return m_allowedMarkers; }
    void SetMarkersShown(bool shown) { m_markersShown = shown; }
    bool AreMarkersShown() const { return m_markersShown; }

    // Where overhead texts and icons are drawn: the render position raised by the equipment modifier's root offset
    // (its height 2.0 while it is exactly 0), or by (0, 0, 2) without a modifier.
    Math::LocalVector3 GetOverheadPosition() const;

    // Makes the model once: as effect, the battle's effect layout of that name; otherwise a motion
    // actor of the skin sourceName ("3D/Skins/<name>.fbx", with its ".anim" when withAnimation), or a 0.25 box for
    // an empty name, painted with colours (PAINT_VALUES floats: six RGB triples) when given [opt]. Then places the
    // object there (teleport), out of the fog. False when no model could be made (no render scene, no layout).
    bool CreateModel(const Math::LocalVector3& position, const char* sourceName, bool withAnimation,
                     const float* colours, bool asEffect);
    // [opt] the object's own model; none for a look made as an effect, which is reached through GetModelFx.
    CGameMotionActor* GetModel() const { return m_model; }
    // The Link of the model [opt].
    QelRenderer::Link* GetModelLink() const;
    // The model's Link, or the Link of a look made as an effect, placed at the render position with the
    // orientation; nothing without one. Once per frame, after Interpolate.
    void PlaceModel();
    // The equipment modifier [opt]; Set takes a reference and gives the old one back.
    CHavokChildListModifier* GetEquipmentModifier() const { return m_equipmentModifier; }
    void SetEquipmentModifier(CHavokChildListModifier* modifier);
    // The element drawn above the object [opt, owned].
    CGui3D* GetOverheadAttachment() const { return m_overheadAttachment.get(); }
    void SetOverheadAttachment(std::unique_ptr<CGui3D> attachment);
    bool IsAttachmentShown() const { return m_attachmentShown; }
    void SetAttachmentShown(bool shown) { m_attachmentShown = shown; }
    // Attachment shown clears, and the attachment's Link is hidden at once.
    void HideOverheadAttachment();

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

    FxHandle GetModelFx() const { return m_modelFx; }

private:
    // The look as a visual effect of the current battle, at the position; the effect has no owner (the object
    // places its model). False without a battle, its effect manager or a layout.
    bool CreateModelAsEffect(const char* sourceName, const Math::LocalVector3& position);
    bool CreateModelActor(const Math::LocalVector3& position, const char* sourceName, bool withAnimation,
                          const float* colours);
    void PostMarkerScale(CGameMotionActor& marker, float scale);
    float GetModelScale() const;

    CGameMotionActor* m_model = nullptr;  // owned unless m_modelFx is set
    float m_markerScale = 1.0f;
    std::uint32_t m_markerBits = 0;
    bool m_markersShown = true;
    CGameMotionActor* m_markerActors[MARKER_COUNT] = {};  // owned
    std::unique_ptr<CGui3D> m_overheadAttachment;
    bool m_attachmentShown = false;
    CHavokChildListModifier* m_equipmentModifier = nullptr;  // one reference
    std::uint32_t m_markerScalePosts = 0;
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
