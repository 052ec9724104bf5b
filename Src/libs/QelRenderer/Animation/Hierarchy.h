#pragma once  // Src/libs/QelRenderer/Animation/Hierarchy.h
#include <cstdint>
#include <vector>

#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace Havok
{
struct QsTransform;
}

namespace Anim
{
// A bone as the animation side sees it.
class IGraphicNode
{
public:
    virtual ~IGraphicNode() = default;
};

// Something that has bones.
class IGraphicScene
{
public:
    virtual ~IGraphicScene() = default;
    virtual bool HasGraphicScene() const { return false; }
};
}

namespace QelRenderer
{
class CAnimManager;
struct DrawItem;
struct LinkTransform;
struct Node;

// A skinning transform: a rotation quaternion (x, y, z, w) and a translation of four floats, 32 bytes, as the
// skinned effects read them. Applied to p: q p q* + t. The fourth translation components are carried along and
// add up under composition; the effects ignore them.
struct alignas(16) BoneTransform
{
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    // first, then second.
    static BoneTransform Compose(const BoneTransform& first, const BoneTransform& second);
    // The inverse; an all-zero rotation (and so translation) for a quaternion of squared length up to
    // 1.1920929e-7.
    static BoneTransform Inverse(const BoneTransform& transform);
};
static_assert(sizeof(BoneTransform) == 32);

// One bone of a skinned model: its bind transform (model space to the bone's space), where it sits in the
// animated skeleton (resolved by name on the first palette) and which palette entry it feeds. Both indices are
// in-memory only; they stay wide so that the markers below never meet a real index.
class alignas(16) Bone : public Anim::IGraphicNode
{
public:
    static constexpr std::int32_t NOT_LOOKED_UP = -1;
    static constexpr std::int32_t ABSENT = -2;

    std::int32_t skeletonIndex = NOT_LOOKED_UP;
    BoneTransform bind;
    std::int32_t paletteIndex = NOT_LOOKED_UP;
};

// A bone that also keeps its name; the instanced particles hold one.
class alignas(16) BoneWithName : public Bone
{
};

// The target of one palette computation: where the entries go, how many fit, and the inverse of the draw item's
// placement in its Link that every entry ends with.
struct SkinPalette
{
    BoneTransform root;
    std::uint8_t* entries = nullptr;  // BoneTransform images, not necessarily aligned
    std::int32_t count = 0;     // entries appended so far
    std::int32_t capacity = 0;  // entries that fit in the block (and bones the model has)
    bool append = false;        // consecutive slots instead of each bone's palette index

    // E = bind, then pose (translation w taken as 1), then root, into the bone's entry; nothing beyond capacity.
    void WriteEntry(const Bone& bone, const Havok::QsTransform& pose);
};

// The modifier of a skinned model's draw items: the model's bones with their names and bind transforms, which
// fill the per-frame parameter "SKINBONEQUAT" with one transform per bone from the pose of the Link's animated
// instance. Written on the render thread during parameter upload.
class Hierarchy : public PropertyModifier, public Anim::IGraphicScene
{
public:
    static constexpr const char* PALETTE_PARAMETER = "SKINBONEQUAT";

    Hierarchy();
    ~Hierarchy() override;

    // The name hash of "QelRenderer::Hierarchy", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }

    // [opt] bone i's name; null when i is not a bone.
    const char* GetBoneName(std::int32_t i) const;
    std::int32_t GetBoneCount() const { return static_cast<std::int32_t>(m_bones.size()); }
    Bone& GetBone(std::int32_t i) { return m_bones[static_cast<std::size_t>(i)]; }
    const TMap<std::uint32_t, std::int64_t>& GetKeyMap() const { return m_keyMap; }
    SkinPalette& GetPalette() { return m_palette; }
    CAnimManager* GetAnimManager() const { return m_animManager; }
    void SetAnimManager(CAnimManager* manager) { m_animManager = manager; }

    // Builds the hierarchy as the data builder cooks it: the names (one per bind transform), the key map, and the
    // in-memory settings a read leaves (palette indices in bone order, append when keys exist). False when the
    // counts differ.
    bool Set(const std::vector<const char*>& names, const std::vector<BoneTransform>& binds,
             const TMap<std::uint32_t, std::int64_t>& keyMap);

    // Ready once it has keys: without them its draw items wait.
    bool IsReady() const override { return m_keyMap.Count() != 0; }
    // "SKINBONEQUAT", one eight-float item per bone.
    void DeclareParameters(ParameterDeclarationList& list) override;
    // Per-frame: the stamp asked for.
    std::int32_t GetChangeStamp(std::int32_t stamp) const override { return stamp; }
    // Buffer 1: UpdatePalette with the record's per-frame target and the context's Link and item. True.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // The name block, the bones and the key map as counted arrays. Reading refuses (fails the stream) a name
    // block that does not hold one zero-terminated name per bone.
    bool Serialize(Serializer& handle) override;

    // Sets the entries that fit to identity, then lets the manager write those of the Link's animated instance.
    // Nothing without a Link or an entry. True.
    bool UpdatePalette(const ParameterTarget& target, const LinkTransform* link, const Node* entry);

private:
    // The in-memory settings of a freshly read or built hierarchy.
    void AfterRead();

    TMap<std::uint32_t, std::int64_t> m_keyMap;
    SkinPalette m_palette;
    CAnimManager* m_animManager = nullptr;
    std::vector<Bone> m_bones;
    std::vector<char> m_names;  // owned: one zero-terminated name per bone
};
}
