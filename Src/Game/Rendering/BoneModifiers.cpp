/*
 * Carries bone poses from the animation manager into shader parameters and onto child Links. Each
 * modifier is first bound to a manager; after that its WriteBufferParameters takes the Link
 * transform out of the record's context and works from it. The trail and attachment modifiers copy
 * values into the target buffer, while the child list writes none and uses the call as its signal
 * to run FollowLink. Children enter and leave that list through the two visitors, which reach it
 * by way of Accept. FollowLink in turn uses ApplyVisitorToLink to reach the particles under a
 * child Link.
 */
#include "Rendering/BoneModifiers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/Math/Matrix4.h"
#include "Common/Math/Quaternion.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/QsTransform.h"
#include "Platform/Havok/Skeleton.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Particles/ParticleVisitors.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;

// Null stands for a record without a context as well as for a context without a Link; the callers
// treat the two alike.
const QelRenderer::LinkTransform* ContextLink(const QelRenderer::ParameterWriteRecord& record)
{
    const QelRenderer::ParameterWriteContext* context =
        QelRenderer::ParameterWriteContext::From(reinterpret_cast<std::uintptr_t>(record.context));
    return context != nullptr ? context->link : nullptr;
}

Math::Quaternion ToQuaternion(const float values[4])
{
    Math::Quaternion q;
    q.x = values[0];
    q.y = values[1];
    q.z = values[2];
    q.w = values[3];
    return q;
}

Math::LocalVector3 ToVector(const float values[3])
{
    return {values[0], values[1], values[2]};
}

// Link positions are fixed-point, in millionths of a unit: 2500000 becomes 2.5.
Math::LocalVector3 LinkPosition(const QelRenderer::LinkTransform& link)
{
    return {static_cast<float>(link.position.x) / 1000000.0f, static_cast<float>(link.position.y) / 1000000.0f,
            static_cast<float>(link.position.z) / 1000000.0f};
}

Math::LocalVector3 Scaled(const Math::LocalVector3& v, float scale)
{
    return {v.x * scale, v.y * scale, v.z * scale};
}

// The whole array is cleared first and its last byte is never written again, so the result is
// terminated even when the name is cut. A null name gives an empty string.
void CopyName(char* destination, std::size_t size, const char* name)
{
    std::memset(destination, 0, size);
    if (name != nullptr)
        std::strncpy(destination, name, size - 1);
}

template <typename T>
T* NewAligned()
{
    // With nothrow a failed allocation comes back as null instead of an exception, and the three
    // New functions pass that null to their callers.
    return new (std::nothrow) T();
}
}

void CTrailModifier::Bind(QelRenderer::CAnimManager* manager, const char* boneName)
{
    m_animManager = manager;
    // The cached index belongs to the former manager and bone name. Without the reset, a modifier
    // bound again could go on following the old bone.
    m_boneCache = -1;
    CopyName(m_boneName, sizeof(m_boneName), boneName);
}

void CTrailModifier::DeclareParameters(QelRenderer::ParameterDeclarationList& list)
{
    // One FLOAT4X2 element is 32 bytes, the size of one Sample: four floats of rotation, three of
    // position and one of time. The samples can therefore be copied as one block of 20 x 32 = 640
    // bytes.
    list.push_back(QelRenderer::InputElementDesc::Make("TRAILTRANSFORMS", QelRenderer::FORMAT_FLOAT4X2, SAMPLE_COUNT));
    list.push_back(QelRenderer::InputElementDesc::Make("CURRENTTIME", FORMAT_FLOAT));
    list.push_back(QelRenderer::InputElementDesc::Make("OPACITY", FORMAT_FLOAT));
}

bool CTrailModifier::WriteBufferParameters(QelRenderer::ParameterWriteRecord& record, std::int32_t bufferIndex)
{
    const QelRenderer::LinkTransform* link = ContextLink(record);
    // The game clock counts in milliseconds, so 1500 becomes 1.5 seconds. The result of WriteTrail
    // is dropped: a buffer that lacks the names is an ordinary case, not a failure.
    if (link != nullptr)
        WriteTrail(record.targets[bufferIndex], *link, static_cast<float>(GetFrameGameClock()) * 0.001f);
    return true;
}

bool CTrailModifier::WriteTrail(const QelRenderer::ParameterTarget& target, const QelRenderer::LinkTransform& link,
                                float gameSeconds)
{
    // All three places are looked up before anything changes, so a buffer that lacks one of them
    // leaves the history untouched.
    std::uint8_t* transforms = ParameterIn(target, "TRAILTRANSFORMS", sizeof(m_samples));
    std::uint8_t* currentTime = ParameterIn(target, "CURRENTTIME", sizeof(float));
    std::uint8_t* opacityOut = ParameterIn(target, "OPACITY", sizeof(float));
    if (transforms == nullptr || currentTime == nullptr || opacityOut == nullptr)
        return false;
    // This must come before the live sample is overwritten, since the previous live sample becomes
    // sample 1 and the oldest drops out. With sample 1 at 1.00 s, a write at 1.02 only replaces
    // the live sample; one at 1.04 shifts, and sample 1 then holds the transform of 1.02. The
    // ranges overlap, hence memmove.
    if (gameSeconds - m_samples[1].time > SAMPLE_SPACING_S)
        std::memmove(&m_samples[1], &m_samples[0], sizeof(Sample) * (SAMPLE_COUNT - 1));
    float bonePosition[3] = {0.0f, 0.0f, 0.0f};
    float boneRotation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (m_animManager != nullptr &&
        !m_animManager->GetBoneTransform(link.id, link.animInstance, m_boneName, m_boneCache, bonePosition,
                                         boneRotation, true))
    {
        // A failed lookup may have left values behind. With a zero offset the sample falls on the
        // Link's own position, the same as without a manager.
        std::fill(std::begin(bonePosition), std::end(bonePosition), 0.0f);
        std::fill(std::begin(boneRotation), std::end(boneRotation), 0.0f);
    }
    Sample& live = m_samples[0];
    const Math::Quaternion rotation = link.rotation.Multiply(ToQuaternion(boneRotation));
    live.rotation[0] = rotation.x;
    live.rotation[1] = rotation.y;
    live.rotation[2] = rotation.z;
    live.rotation[3] = rotation.w;
    // The bone position is in model space, so it is turned, scaled and then moved by the Link. A
    // bone at (0, 2, 0) under an unrotated Link at (10, 0, 0) with scale 1.5 ends at (10, 3, 0).
    const Math::LocalVector3 position =
        LinkPosition(link).Add(Scaled(link.rotation.Rotate(ToVector(bonePosition)), link.scale));
    live.position[0] = position.x;
    live.position[1] = position.y;
    live.position[2] = position.z;
    live.time = gameSeconds;
    // Read once, so that the test and the value written agree even if the main thread stores
    // another in between. At 0 the transforms and the time in the target stay as they were, but
    // the opacity is still written. The history above is kept up regardless, so it is current when
    // the opacity rises again.
    const float opacity = GetOpacity();
    if (opacity > 0.0f)
    {
        std::memcpy(transforms, m_samples, sizeof(m_samples));
        std::memcpy(currentTime, &gameSeconds, sizeof(gameSeconds));
    }
    std::memcpy(opacityOut, &opacity, sizeof(opacity));
    MarkChanged();
    return true;
}

void CHavokAttachmentModifier::Bind(QelRenderer::CAnimManager* manager, const char* boneName)
{
    m_animManager = manager;
    m_boneCache = -1;
    CopyName(m_boneName, sizeof(m_boneName), boneName);
}

std::uint32_t CHavokAttachmentModifier::GetTypeId() const
{
    // Hashed once, on the first call. The id depends on the exact spelling of this string.
    static const std::uint32_t ID = QelRenderer::NameHash("CHavokAttachmentModifier");
    return ID;
}

void CHavokAttachmentModifier::DeclareParameters(QelRenderer::ParameterDeclarationList& list)
{
    list.push_back(QelRenderer::InputElementDesc::Make("BONEMAT", QelRenderer::FORMAT_FLOAT4X4));
}

bool CHavokAttachmentModifier::WriteBufferParameters(QelRenderer::ParameterWriteRecord& record,
                                                     std::int32_t bufferIndex)
{
    return WriteBoneMatrix(record.targets[bufferIndex], ContextLink(record));
}

bool CHavokAttachmentModifier::WriteBoneMatrix(const QelRenderer::ParameterTarget& target,
                                               const QelRenderer::LinkTransform* link)
{
    if (link == nullptr)
        return false;
    // The default matrix stands when the bone cannot be read, so the shader gets it instead of the
    // matrix of an earlier pose.
    Math::Matrix4 matrix;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (m_animManager != nullptr &&
        m_animManager->GetBoneTransform(link->id, link->animInstance, m_boneName, m_boneCache, position, rotation,
                                        true))
    {
        matrix = ToQuaternion(rotation).ToMatrix4();
        // The translation goes into the fourth column. It stays in model space: the Link's own
        // position, rotation and scale are not applied here.
        matrix.m[0][3] = position[0];
        matrix.m[1][3] = position[1];
        matrix.m[2][3] = position[2];
    }
    MarkChanged();
    // A layout without "BONEMAT" is skipped and still counts as success; only a missing Link gives
    // false.
    if (std::uint8_t* out = ParameterIn(target, "BONEMAT", sizeof(matrix.m)))
        std::memcpy(out, matrix.m.data(), sizeof(matrix.m));
    return true;
}

CHavokChildListModifier::CHavokChildListModifier() = default;

void CHavokChildListModifier::Bind(QelRenderer::CAnimManager* manager)
{
    m_animManager = manager;
    // FollowLink publishes the offset under the same lock, so GetRootOffset cannot return a mix of
    // old and new components. The value set here stands until FollowLink first finds a pose.
    Common::MT::CScopeLock<Common::CMutex> lock(m_rootLock);
    m_rootOffset[0] = 0.0f;
    m_rootOffset[1] = 0.0f;
    m_rootOffset[2] = 1.0f;
    m_rootBoneCache = -1;
}

void CHavokChildListModifier::GetRootOffset(float out[3]) const
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_rootLock);
    std::memcpy(out, m_rootOffset, sizeof(m_rootOffset));
}

std::uint32_t CHavokChildListModifier::GetTypeId() const
{
    static const std::uint32_t ID = QelRenderer::NameHash("CHavokChildListModifier");
    return ID;
}

void CHavokChildListModifier::AddChild(QelRenderer::Link* child, const float offset[3], std::uint8_t particleChild,
                                       const char* boneName, std::int32_t mode, const float rotation[4])
{
    if (child == nullptr || m_count >= MAX_CHILDREN)
        return;
    Child& entry = m_children[m_count++];
    // RemoveChild can free a slot that is used again here, so everything goes back to its defaults
    // first. A null offset then means zero and a null rotation the identity. A Link that is added
    // twice gets two entries.
    entry = Child{};
    entry.link = child;
    // A null bone name is not "NO_BONE": it is stored as an empty name, and the child starts
    // hidden and is searched for like any other.
    const bool followsLink = boneName != nullptr && std::strcmp(boneName, "NO_BONE") == 0;
    entry.boneIndex = followsLink ? NO_BONE : BONE_UNSEARCHED;
    child->SetHidden(!followsLink);
    CopyName(entry.boneName, sizeof(entry.boneName), boneName);
    if (offset != nullptr)
        std::memcpy(entry.offset, offset, sizeof(entry.offset));
    entry.mode = mode;
    entry.particleChild = particleChild;
    if (rotation != nullptr)
        std::memcpy(entry.rotation, rotation, sizeof(entry.rotation));
}

void CHavokChildListModifier::RemoveChild(QelRenderer::Link* child)
{
    for (std::int32_t i = 0; i < m_count; ++i)
    {
        if (m_children[i].link != child)
            continue;
        // Removing B from A, B, C, D leaves A, D, C. For the last entry the copy goes onto itself
        // before the slot is cleared. Only the entry goes; the child Link keeps its place and its
        // visibility.
        m_children[i] = m_children[m_count - 1];
        m_children[--m_count] = Child{};
        return;
    }
}

bool CHavokChildListModifier::Accept(QelRenderer::PropertyVisitor& visitor)
{
    // The cast names the base visitor, so both the base class and the AddHavokChildVisitor
    // declared alongside this modifier arrive here. The virtual call then picks the override that
    // carries the particle flag. Visitors of other kinds go on to the base modifier.
    if (auto* add = dynamic_cast<QelRenderer::AddHavokChildVisitor*>(&visitor))
        return add->VisitHavokChildList(this);
    if (auto* remove = dynamic_cast<RemoveHavokChildVisitor*>(&visitor))
        return remove->VisitHavokChildList(this);
    return QelRenderer::PropertyModifier::Accept(visitor);
}

bool CHavokChildListModifier::WriteBufferParameters(QelRenderer::ParameterWriteRecord& record,
                                                    std::int32_t bufferIndex)
{
    // Once per draw item's upload: the per-frame buffer is the one every frame brings.
    const QelRenderer::LinkTransform* link = ContextLink(record);
    if (bufferIndex == 1 && link != nullptr)
        FollowLink(*link);
    return true;
}

void CHavokChildListModifier::PlaceOnLink(Child& child, const QelRenderer::LinkTransform& link)
{
    // The offset turns with the Link but is not multiplied by its scale, unlike the offset of a
    // child on a bone.
    const Math::LocalVector3 position = LinkPosition(link).Add(link.rotation.Rotate(ToVector(child.offset)));
    child.link->ApplyPosition(Math::FixedVector3::FromLocal(position));
    child.link->ApplyRotation(link.rotation);
    child.link->UpdatePlacement();
}

void CHavokChildListModifier::FollowLink(const QelRenderer::LinkTransform& link)
{
    QelRenderer::CMotionActor* actor =
        m_animManager != nullptr ? m_animManager->FindInstance(link.id, link.animInstance, true) : nullptr;
    Havok::AnimatedSkeleton* skeleton = actor != nullptr ? actor->GetAnimatedSkeleton() : nullptr;
    // The pose is the one of the manager's render frame. A missing manager, actor, skeleton or
    // pose all lead to the branch without a skeleton.
    Havok::Pose* pose = skeleton != nullptr ? actor->GetPose(m_animManager->GetRenderFrame()) : nullptr;
    if (pose != nullptr)
    {
        const Havok::Skeleton& bones = skeleton->GetSkeleton();
        // Here -1 stands for both not searched and not found, so a skeleton without this bone is
        // searched on each call. The children use -2 for not searched and are looked up once.
        if (m_rootBoneCache == -1)
            m_rootBoneCache = static_cast<std::int16_t>(bones.FindBone("Dummy01"));
        // Without the bone the published offset is (0, 0, 0), not the (0, 0, 1) that Bind sets.
        float root[3] = {0.0f, 0.0f, 0.0f};
        if (m_rootBoneCache >= 0)
        {
            const Havok::QsTransform& model = pose->GetBoneModel(m_rootBoneCache);
            for (int i = 0; i < 3; ++i)
                root[i] = model.translation[i] * link.scale;
        }
        {
            Common::MT::CScopeLock<Common::CMutex> lock(m_rootLock);
            std::memcpy(m_rootOffset, root, sizeof(root));
        }
        for (std::int32_t i = 0; i < m_count; ++i)
        {
            Child& child = m_children[i];
            // A failed search replaces -2 with a negative result, so the bone is not looked for
            // again; the child stays in the list but is no longer shown or moved from here.
            if (child.boneIndex == BONE_UNSEARCHED)
            {
                child.boneIndex = static_cast<std::int16_t>(bones.FindBone(child.boneName));
                if (child.boneIndex >= 0)
                    child.link->Show();
            }
            if (child.boneIndex == NO_BONE)
            {
                // While there is a pose, a hidden child on the Link is not moved and catches up on
                // the first call after it is shown.
                if (!child.link->HasFlags(QelRenderer::Link::FLAG_HIDDEN))
                    PlaceOnLink(child, link);
                continue;
            }
            if (child.boneIndex < 0)
                continue;
            const Havok::QsTransform& model = pose->GetBoneModel(child.boneIndex);
            const Math::LocalVector3 bone = ToVector(model.translation);
            Math::Quaternion rotation;
            Math::LocalVector3 local = bone.Add(ToVector(child.offset));
            if (child.mode == 0)
                rotation = link.rotation;
            else if (child.mode == 1)
            {
                rotation = link.rotation.Multiply(ToQuaternion(model.rotation)).Multiply(ToQuaternion(child.rotation));
                local = bone.Add(rotation.Rotate(ToVector(child.offset)));
            }
            // The offset is added before scaling, so it grows with the Link. In mode 0, bone (0,
            // 1, 0) plus offset (0, 0.5, 0) at scale 2 under an unrotated Link at (10, 0, 0) gives
            // (10, 3, 0).
            const Math::LocalVector3 world = LinkPosition(link).Add(Scaled(link.rotation.Rotate(local), link.scale));
            // A loaded particle child gets only a position, through its particles; its Link is not
            // moved, turned or scaled. Until it has loaded it takes the ordinary path below.
            if (child.particleChild != 0 && child.link->IsLoaded())
            {
                QelRenderer::SetLocalPosParticleVisitor place(child.link, world);
                ApplyVisitorToLink(child.link, place);
                continue;
            }
            // Tried again on each call until the check allows it and the child has loaded, because
            // applied and lastScale change only then. lastScale starts at 1, so a Link at scale 1
            // sends no scale visitor. At 1.5 one is sent, and the next only when the scale
            // changes.
            if (child.applied == 0 || link.scale != child.lastScale)
            {
                QelRenderer::ParticleVisitor_CheckApplyAttachment check(child.link);
                ApplyVisitorToLink(child.link, check);
                if (check.CanApply() && child.link->IsLoaded())
                {
                    child.applied = 1;
                    if (link.scale != child.lastScale)
                    {
                        QelRenderer::ParticleVisitor_SetGlobalScale scale(child.link, link.scale);
                        ApplyVisitorToLink(child.link, scale);
                        child.lastScale = link.scale;
                    }
                }
            }
            child.link->ApplyPosition(Math::FixedVector3::FromLocal(world));
            child.link->ApplyRotation(rotation);
            child.link->UpdatePlacement();
        }
    }
    else
    {
        // Without a skeleton only the children on the Link itself follow, hidden ones included.
        for (std::int32_t i = 0; i < m_count; ++i)
        {
            if (m_children[i].boneIndex == NO_BONE)
                PlaceOnLink(m_children[i], link);
        }
    }
    // Ends the hold that FindInstance began, and runs whether or not an instance was found. An
    // early return added above would skip it and leave the manager's lock held.
    if (m_animManager != nullptr)
        m_animManager->LeaveLock();
    MarkChanged();
}

// The base gets a plain 0 in fifth place; the particle flag is kept in this class, and the visit
// hands it to AddChild.
AddHavokChildVisitor::AddHavokChildVisitor(QelRenderer::Link* child, const float offset[3], const char* boneName,
                                           std::int32_t mode, std::uint8_t particleChild, const float rotation[4])
    : QelRenderer::AddHavokChildVisitor(child, offset, boneName, mode, 0, rotation), m_particleChild(particleChild)
{
}

bool AddHavokChildVisitor::VisitHavokChildList(CHavokChildListModifier* modifier)
{
    if (modifier != nullptr)
        modifier->AddChild(GetChild(), GetOffset(), m_particleChild, GetBoneName(), GetMode(), GetRotation());
    return true;
}

bool RemoveHavokChildVisitor::VisitHavokChildList(CHavokChildListModifier* modifier)
{
    // The Link pointer is only compared with the entries here, not followed, and a Link that is
    // not in the list changes nothing.
    if (modifier != nullptr)
        modifier->RemoveChild(m_child);
    return true;
}

CTrailModifier* NewTrailModifier()
{
    return NewAligned<CTrailModifier>();
}

CHavokAttachmentModifier* NewHavokAttachmentModifier()
{
    return NewAligned<CHavokAttachmentModifier>();
}

CHavokChildListModifier* NewHavokChildListModifier()
{
    return NewAligned<CHavokChildListModifier>();
}

void ApplyVisitorToLink(QelRenderer::Link* link, QelRenderer::PropertyVisitor& visitor)
{
    if (link == nullptr)
        return;
    // A visit may change the Link's draw list, which would invalidate iterators into it; the copy
    // keeps the loop valid.
    const std::vector<QelRenderer::Node> entries = link->GetHead().drawEntries;
    for (const QelRenderer::Node& entry : entries)
    {
        if (entry.drawGeometry != nullptr)
            entry.drawGeometry->Accept(visitor);
    }
}
