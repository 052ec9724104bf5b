#pragma once  // Src/Game/Rendering/BoneModifiers.h
#include <atomic>
#include <cstdint>

#include "Common/Mutex.h"
#include "QelRenderer/Animation/AddHavokChildVisitor.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class CAnimManager;
class Link;
struct LinkTransform;
class Texture;
}

// The three modifiers that tie draw items and Links to the bones of an animated model. Made on the main thread,
// attached by reference; their parameter writes and the child-list edits run on the render thread while the
// octree lock is held; bone queries take the animation manager's lock.

// Keeps a short history of a weapon bone's transform for the weapon-trail effect: sample 0 is live, 1 the newest
// kept, 19 the oldest; a sample is kept once 30 ms of game time have passed since the newest kept one.
class CTrailModifier : public QelRenderer::PropertyModifier
{
public:
    static constexpr std::int32_t SAMPLE_COUNT = 20;
    static constexpr float SAMPLE_SPACING_S = 0.03f;
    static constexpr std::size_t BONE_NAME_SIZE = 64;

    struct Sample
    {
        float rotation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float position[3] = {0.0f, 0.0f, 0.0f};
        float time = 0.0f;
    };
    static_assert(sizeof(Sample) == 32);

    // The animation manager [opt] and the bone followed (cut to 63 characters).
    void Bind(QelRenderer::CAnimManager* manager, const char* boneName);
    // Bound to "DIFFUSE"; not owned (textures belong to their bucket).
    void SetTexture(QelRenderer::Texture* texture) { m_texture = texture; }
    // Written by the game from the main thread: above 0 the samples reach the shader.
    void SetOpacity(float opacity) { m_opacity.store(opacity, std::memory_order_relaxed); }
    float GetOpacity() const { return m_opacity.load(std::memory_order_relaxed); }
    const Sample& GetSample(std::int32_t index) const { return m_samples[index]; }

    // One buffer of a draw item of the Link: "TRAILTRANSFORMS" (20 samples), "CURRENTTIME" and "OPACITY", all
    // three or nothing, at the frame's game clock.
    bool WriteBufferParameters(QelRenderer::ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // The same for one target and time; false when the layout lacks one of the three.
    bool WriteTrail(const QelRenderer::ParameterTarget& target, const QelRenderer::LinkTransform& link,
                    float gameSeconds);
    bool WritesPerLink() const override { return true; }
    // The samples move with every drawn frame, so the three names (which the effect's registered material
    // declares too) take their place in the per-frame buffer, the one each drawn item's commit writes with its
    // Link; in the static one they would be written once, by a commit without a Link, and never again.
    void DeclareParameters(QelRenderer::ParameterDeclarationList& list) override;
    std::int32_t GetChangeStamp(std::int32_t kind) const override { return kind; }
    std::int32_t GetTextureCount() const override { return m_texture != nullptr ? 1 : 0; }
    QelRenderer::Texture* GetTexture(std::int32_t) const override { return m_texture; }

private:
    Sample m_samples[SAMPLE_COUNT];
    std::int16_t m_boneCache = -1;
    QelRenderer::Texture* m_texture = nullptr;
    std::atomic<float> m_opacity{0.0f};
    QelRenderer::CAnimManager* m_animManager = nullptr;
    char m_boneName[BONE_NAME_SIZE] = {};
};

// Hands one bone's model-space matrix to the shader of a weapon whose entries joined its holder's Link, as
// "BONEMAT"; the identity without animation manager or bone.
class CHavokAttachmentModifier : public QelRenderer::PropertyModifier
{
public:
    static constexpr std::size_t BONE_NAME_SIZE = 64;

    void Bind(QelRenderer::CAnimManager* manager, const char* boneName);
    std::uint32_t GetTypeId() const override;
    bool WritesPerLink() const override { return true; }
    // "BONEMAT" takes a place in the per-frame buffer of every Property the modifier joins, the buffer each drawn
    // item's commit writes again with its own Link: the matrix follows that Link's pose from frame to frame.
    void DeclareParameters(QelRenderer::ParameterDeclarationList& list) override;
    std::int32_t GetChangeStamp(std::int32_t kind) const override { return kind; }
    bool WriteBufferParameters(QelRenderer::ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // False without a Link transform.
    bool WriteBoneMatrix(const QelRenderer::ParameterTarget& target, const QelRenderer::LinkTransform* link);

private:
    QelRenderer::CAnimManager* m_animManager = nullptr;
    std::int16_t m_boneCache = -1;
    char m_boneName[BONE_NAME_SIZE] = {};
};

// Moves whole child Links with named bones of the Link it is attached to, or with the Link itself ("NO_BONE"),
// and keeps the root offset (bone "Dummy01" times the Link's scale) for the overlays above a unit. At most 32
// children, in insertion order.
class CHavokChildListModifier : public QelRenderer::PropertyModifier
{
public:
    static constexpr std::int32_t MAX_CHILDREN = 32;
    static constexpr std::size_t BONE_NAME_SIZE = 32;
    static constexpr std::int16_t BONE_ABSENT = -1;
    static constexpr std::int16_t BONE_UNSEARCHED = -2;
    static constexpr std::int16_t NO_BONE = -3;

    struct Child
    {
        QelRenderer::Link* link = nullptr;
        std::int16_t boneIndex = BONE_UNSEARCHED;
        char boneName[BONE_NAME_SIZE] = {};
        float offset[3] = {0.0f, 0.0f, 0.0f};
        std::int32_t mode = 2;  // 0 the Link's rotation, 1 Link x bone x own rotation, 2 none
        std::uint8_t particleChild = 0;
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float lastScale = 1.0f;
        std::uint8_t applied = 0;
    };

    CHavokChildListModifier();
    // The manager [opt]; the root offset back to (0, 0, 1).
    void Bind(QelRenderer::CAnimManager* manager);
    // Appends a child on the bone ("NO_BONE": the Link itself, shown at once; any other: hidden until the bone is
    // found). Nothing for a null Link or a full list.
    void AddChild(QelRenderer::Link* child, const float offset[3], std::uint8_t particleChild, const char* boneName,
                  std::int32_t mode, const float rotation[4]);
    // The first entry of the Link goes, the last entry taking its place. Nothing when absent.
    void RemoveChild(QelRenderer::Link* child);
    std::int32_t GetChildCount() const { return m_count; }
    const Child& GetChild(std::int32_t index) const { return m_children[index]; }
    // The root offset, published whole for the main thread.
    void GetRootOffset(float out[3]) const;

    std::uint32_t GetTypeId() const override;
    bool IsShareable() const override { return false; }
    bool Accept(QelRenderer::PropertyVisitor& visitor) override;
    bool WriteBufferParameters(QelRenderer::ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // Places the children for the Link's transform (octree lock held by the caller).
    void FollowLink(const QelRenderer::LinkTransform& link);

private:
    void PlaceOnLink(Child& child, const QelRenderer::LinkTransform& link);

    float m_rootOffset[3] = {0.0f, 0.0f, 1.0f};
    mutable Common::CMutex m_rootLock;
    std::int16_t m_rootBoneCache = -1;
    QelRenderer::CAnimManager* m_animManager = nullptr;
    Child m_children[MAX_CHILDREN];
    std::int32_t m_count = 0;
};

// The child-list visits: the add visitor hangs its child there, the remove visitor takes its Link off.
class AddHavokChildVisitor : public QelRenderer::AddHavokChildVisitor
{
public:
    AddHavokChildVisitor(QelRenderer::Link* child, const float offset[3], const char* boneName, std::int32_t mode,
                         std::uint8_t particleChild, const float rotation[4]);
    bool VisitHavokChildList(CHavokChildListModifier* modifier) override;

private:
    std::uint8_t m_particleChild;
};

class RemoveHavokChildVisitor : public QelRenderer::PropertyVisitor
{
public:
    explicit RemoveHavokChildVisitor(QelRenderer::Link* child) : m_child(child) {}
    virtual bool VisitHavokChildList(CHavokChildListModifier* modifier);

private:
    QelRenderer::Link* m_child;
};

// 16-byte aligned, no reference taken yet; null without memory.
CTrailModifier* NewTrailModifier();
CHavokAttachmentModifier* NewHavokAttachmentModifier();
CHavokChildListModifier* NewHavokChildListModifier();

// Applies the visitor at once to every draw entry of the Link, through a copy of its draw list. Render thread.
void ApplyVisitorToLink(QelRenderer::Link* link, QelRenderer::PropertyVisitor& visitor);
