/*
 * Gives a battlefield object its look: a model actor or an effect, selection markers at its feet
 * and an attachment overhead. The simulation sets a position through SetPosition or MoveAlong,
 * Interpolate derives the smoothed render position from it, and PlaceModel and GetOverheadPosition
 * work from that one. The model is reached by pointer when it is an actor but by handle when it is
 * an effect, so code that needs a Link must cope with having none. Marker actors are made on
 * demand and afterwards only shown or hidden.
 */
#include "Battle/CMovableObject.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"

#include <string>

namespace
{
constexpr float MODEL_FX_FADE = 0.1f;
// The index is the marker's bit number, so bit 2, mask value 4, is Gameplay/Cursor_Target. The
// order must match the bits that callers set.
const char* const MARKER_NAMES[CMovableObject::MARKER_COUNT] = {
    "Gameplay/Cursor_Selected", "Gameplay/Cursor_Base", "Gameplay/Cursor_Target", "Gameplay/Cursor_EnnemySelected"};

// Null without a current battle, so callers have to test it; the destructor may run after the
// battle has gone.
CActorFxManager* BattleFx()
{
    CActorBattle* battle = GetCurrentBattle();
    return battle != nullptr ? battle->GetFxManager() : nullptr;
}
}

const char* CMovableObject::GetMarkerName(std::uint32_t bit)
{
    return bit < MARKER_COUNT ? MARKER_NAMES[bit] : nullptr;
}

CMovableObject::CMovableObject() = default;

// The effects let go of the object before the modifier's reference goes: while the model has not finished loading
// the bucket holds no reference of its own, so the release frees the modifier, and the remove items the effects
// post on detaching aim at it.
CMovableObject::~CMovableObject()
{
    CActorFxManager* fx = BattleFx();
    if (fx != nullptr)
        fx->DetachOwner(this);
    SetEquipmentModifier(nullptr);
    if (m_modelFx)
    {
        // An effect look is handed back to its manager to fade out, and m_model is null in that
        // case. Only a model actor is deleted directly.
        if (fx != nullptr)
            fx->StopFx(m_modelFx, MODEL_FX_FADE);
    }
    else
    {
        CGameMotionActor::Delete(m_model);
    }
    m_model = nullptr;
    m_overheadAttachment.reset();
    for (CGameMotionActor*& marker : m_markerActors)
    {
        CGameMotionActor::Delete(marker);
        marker = nullptr;
    }
}

bool CMovableObject::CreateModel(const Math::LocalVector3& position, const char* sourceName, bool withAnimation,
                                 const float* colours, bool asEffect)
{
    bool made = false;
    if (asEffect)
        made = CreateModelAsEffect(sourceName, position);
    else
        made = CreateModelActor(position, sourceName, withAnimation, colours);
    // Teleporting sets the render position as well, so the object is drawn at its place from the
    // first frame instead of gliding there. It happens even when no model could be made.
    SetPosition(position, true);
    m_hiddenInFog = false;
    // The painted model starts outside the outline step; the hover rule puts it in.
    if (colours != nullptr && m_model != nullptr)
        CGameMotionActor::UpdateRenderStep("ArmyPainter", m_model, CGameMotionActor::OUTLINE_STEP, 0);
    return made;
}

bool CMovableObject::CreateModelAsEffect(const char* sourceName, const Math::LocalVector3& position)
{
    CActorFxManager* fx = BattleFx();
    CFx* effect = fx != nullptr ? fx->CreateFx(nullptr, Math::Quaternion{}, sourceName, 1, false, position, true, nullptr)
                                : nullptr;
    if (effect == nullptr)
    {
        // An empty handle sends the destructor and PlaceModel down the path for model actors.
        m_modelFx = FxHandle{};
        return false;
    }
    // No owner: the object places its look itself (PlaceModel), at the render position; as an owner the effect
    // manager would put it back at the simulation position each frame.
    m_modelFx = effect->GetHandle();
    // The effect manager may delete the effect, and the pool hand its instance to another effect, while the object
    // lives: its actor is reached through the handle (GetModelFx), never kept here.
    m_model = nullptr;
    return true;
}

bool CMovableObject::CreateModelActor(const Math::LocalVector3& position, const char* sourceName, bool withAnimation,
                                      const float* colours)
{
    MotionActorDesc desc;
    if (colours != nullptr)
    {
        // The colours come as one flat run of triples, so the caller's array needs three floats
        // for each of PAINT_COLOURS. The second component of colour 2, for example, is colours[7].
        for (std::size_t i = 0; i < MotionActorDesc::PAINT_COLOURS; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                desc.paintColours[i][c] = colours[i * 3 + c];
        desc.armyPainter = 1;
    }
    desc.position = Math::FixedVector3::FromLocal(position);
    if (sourceName != nullptr && sourceName[0] != '\0')
    {
        BuildModelPaths(desc, sourceName, withAnimation, false);
    }
    else
    {
        desc.kind = MotionActorDesc::KIND_DEBUG_BOX;
        desc.size = PLACEHOLDER_SIZE;
    }
    // The former actor goes first, and the assignment below replaces the pointer even when
    // creation fails, so it never dangles.
    CGameMotionActor::Delete(m_model);
    m_model = CGameMotionActor::Create(desc);
    return m_model != nullptr;
}

// Null for an object whose look is an effect, as well as for one without a model.
QelRenderer::Link* CMovableObject::GetModelLink() const
{
    return m_model != nullptr ? m_model->GetLink() : nullptr;
}

void CMovableObject::PlaceModel()
{
    const Math::FixedVector3 at = Math::FixedVector3::FromLocal(m_renderPosition);
    if (QelRenderer::Link* link = GetModelLink())
    {
        link->SetPosition(at);
        link->SetRotation(m_orientation);
        return;
    }
    // The handle is looked up on every call because the effect may have ended in the meantime;
    // then nothing is placed.
    CActorFxManager* fx = m_modelFx ? BattleFx() : nullptr;
    const CFx* effect = fx != nullptr ? fx->Find(m_modelFx) : nullptr;
    if (IFxInstance* look = effect != nullptr ? effect->GetInstance() : nullptr)
    {
        look->SetPosition(at);
        look->SetRotation(m_orientation);
    }
}

float CMovableObject::GetModelScale() const
{
    const QelRenderer::Link* link = GetModelLink();
    return link != nullptr ? link->GetScale() : 1.0f;
}

void CMovableObject::SetEquipmentModifier(CHavokChildListModifier* modifier)
{
    // The new reference is taken before the old one is released. Setting the same modifier again
    // with a count of 1 goes to 2 and back to 1; the other way round it would reach 0 and be
    // freed.
    if (modifier != nullptr)
        modifier->AddRef();
    if (m_equipmentModifier != nullptr)
        m_equipmentModifier->Release();
    m_equipmentModifier = modifier;
}

void CMovableObject::SetOverheadAttachment(std::unique_ptr<CGui3D> attachment)
{
    m_overheadAttachment = std::move(attachment);
}

void CMovableObject::HideOverheadAttachment()
{
    // The flag is cleared even when there is no attachment or it has no Link yet.
    m_attachmentShown = false;
    if (m_overheadAttachment != nullptr && m_overheadAttachment->GetLink() != nullptr)
        m_overheadAttachment->GetLink()->SetHidden(true);
}

CGameMotionActor* CMovableObject::GetMarkerActor(std::uint32_t bit) const
{
    return bit < MARKER_COUNT ? m_markerActors[bit] : nullptr;
}

void CMovableObject::PostMarkerScale(CGameMotionActor& marker, float scale)
{
    QelRenderer::Link* link = marker.GetLink();
    if (PostLinkVisitor(link, QelRenderer::ParticleVisitor_SetGlobalScale(link, scale)))
        ++m_markerScalePosts;
}

void CMovableObject::SetPosition(const Math::LocalVector3& position, bool teleport)
{
    m_position = position;
    m_extrapolatedPosition = position;
    // The first placement counts as a teleport, since there is no earlier drawn position to move
    // from.
    if (!m_placed || teleport)
    {
        m_placed = true;
        m_previousPosition = position;
        m_renderPosition = position;
        return;
    }
    m_previousPosition = m_position;
}

// Moves the object without a jump on screen. The render position stays behind and Interpolate
// halves the gap each frame: with x drawn at 0 and a move to 8, the next frames show 4, 6 and 7.
// With previous equal to position, nothing is extrapolated beyond the goal.
void CMovableObject::MoveAlong(const Math::LocalVector3& position)
{
    m_position = position;
    m_previousPosition = position;
    m_extrapolatedPosition = position;
    if (!m_placed)
    {
        m_placed = true;
        m_renderPosition = position;
    }
}

// Every coordinate in single precision, in this order, as the drawn position depends on it frame by frame.
void CMovableObject::Interpolate(float frameMs)
{
    // The average uses the extrapolated position as the last call left it; that position is
    // advanced only afterwards.
    m_renderPosition.x = (m_extrapolatedPosition.x + m_renderPosition.x) * 0.5f;
    m_renderPosition.y = (m_extrapolatedPosition.y + m_renderPosition.y) * 0.5f;
    m_renderPosition.z = (m_extrapolatedPosition.z + m_renderPosition.z) * 0.5f;
    // The frame's share of a fixed step: a frame half as long as a step gives 0.5.
    const float k = frameMs / STEP_MS;
    m_extrapolatedPosition.x = m_extrapolatedPosition.x + (m_position.x - m_previousPosition.x) * k;
    m_extrapolatedPosition.y = m_extrapolatedPosition.y + (m_position.y - m_previousPosition.y) * k;
    m_extrapolatedPosition.z = m_extrapolatedPosition.z + (m_position.z - m_previousPosition.z) * k;
}

void CMovableObject::SetMarkers(std::uint32_t mask, std::uint32_t value)
{
    // Bits outside the mask keep their state, and then the allowed set cuts the result. Bits 0011
    // with mask 0110 and value 0100 become 0101; if only 0001 is allowed, 0001 remains.
    m_markerBits = ((m_markerBits & ~mask) | (value & mask)) & m_allowedMarkers;
    if (m_markerBits == 0 || !CGameMotionActor::HasRenderScene())
        return;  // headless: the bits alone
    for (std::uint32_t bit = 0; bit < MARKER_COUNT; ++bit)
    {
        // An existing actor is reused when its bit comes back. One that could not be made stays
        // null and is tried again at the next call.
        if ((m_markerBits & (1u << bit)) == 0 || m_markerActors[bit] != nullptr)
            continue;
        MotionActorDesc desc;
        const std::string path = std::string("3D/FX/") + MARKER_NAMES[bit] + ".layout";
        CopyActorText(desc.modelPath, sizeof(desc.modelPath), path.c_str());
        desc.position = Math::FixedVector3::FromLocal(m_position);
        m_markerActors[bit] = CGameMotionActor::Create(desc);
        const float scale = GetModelScale();
        // UpdateMarkers posts a scale only when it changes, so a marker made after the last change
        // must receive it here. A scale of 1 needs no post.
        if (m_markerActors[bit] != nullptr && scale != 1.0f)
            PostMarkerScale(*m_markerActors[bit], scale);
    }
}

void CMovableObject::UpdateMarkers()
{
    const float scale = GetModelScale();
    const QelRenderer::Link* modelLink = GetModelLink();
    // An effect look has no Link to ask, so it never hides the markers by this rule.
    const bool modelHidden = modelLink != nullptr && modelLink->HasFlags(QelRenderer::Link::FLAG_HIDDEN);
    const bool guiOn = IsGuiDisplayOn();
    for (std::uint32_t bit = 0; bit < MARKER_COUNT; ++bit)
    {
        CGameMotionActor* marker = m_markerActors[bit];
        if (marker == nullptr)
            continue;
        marker->SetVisible(m_markersShown && (m_markerBits & (1u << bit)) != 0 && !modelHidden && guiOn);
        if (m_markerScale != scale)
            PostMarkerScale(*marker, scale);
    }
    // Stored only after the loop: set inside it, the first marker would get the new scale and the
    // others would compare equal and miss it.
    m_markerScale = scale;
}

void CMovableObject::UpdateAttachments(const Math::LocalVector3& renderPosition,
                                       const Math::LocalVector3& overheadPosition)
{
    UpdateMarkers();
    // The attachment's queued placement re-places its Link in the octree.
    if (m_overheadAttachment != nullptr)
        m_overheadAttachment->SetPosition(Math::FixedVector3::FromLocal(overheadPosition));
    const Math::FixedVector3 fixed = Math::FixedVector3::FromLocal(renderPosition);
    for (CGameMotionActor* marker : m_markerActors)
    {
        // Hidden markers are moved too, so one that is shown again is already in place.
        if (marker != nullptr && marker->GetLink() != nullptr)
            marker->GetLink()->SetPosition(fixed);
    }
}

// The modifier publishes its root offset whole from the render thread; its height is 0 until a pose has placed
// the root bone.
Math::LocalVector3 CMovableObject::GetOverheadPosition() const
{
    Math::LocalVector3 offset{0.0f, 0.0f, OVERHEAD_HEIGHT};
    if (m_equipmentModifier != nullptr)
    {
        float root[3] = {0.0f, 0.0f, 0.0f};
        m_equipmentModifier->GetRootOffset(root);
        // Only the height is replaced while it is 0; x and y are taken as they come. A root of
        // (0.1, 0, 0) gives (0.1, 0, OVERHEAD_HEIGHT), and one with height 1.8 is used unchanged.
        offset = {root[0], root[1], root[2] != 0.0f ? root[2] : OVERHEAD_HEIGHT};
    }
    // Based on the render position, so the attachment stays with the drawn model and not with the
    // simulated one.
    return m_renderPosition.Add(offset);
}
