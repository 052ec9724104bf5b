#pragma once  // Src/libs/QelRenderer/Scene/RenderStep.h
#include <atomic>
#include <cstdint>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Device/DrawItem.h"

namespace QelRenderer
{
class DrawGeometry;
class EffectCompiler;
class Property;
class Renderer;
class Texture;
class TextureHolder;

// What the last draw of a step counted. The render thread writes the counts while the main thread reads and
// resets them, so each count is an atomic of its own.
struct RenderStepStats
{
    std::atomic<std::int32_t> drawn{0};
    std::atomic<std::int32_t> items{0};
    std::atomic<std::int32_t> small{0};  // entries the cull dropped as too small
};

// The parameter record a game pass makes a plain step from.
struct RenderStepParams
{
    const char* name = nullptr;
    std::int32_t id = 0;
    EffectCompiler* camera = nullptr;
    Texture* target = nullptr;
    std::uint8_t clearColour = 0;
    const float* colour = nullptr;  // [opt] red, green, blue, alpha in 0..1
    std::uint8_t clearDepthStencil = 0;
    float depth = 1.0f;
    Texture* resolveTexture = nullptr;
};

// A step as an effect describes it.
struct RenderStepDesc
{
    const char* name = nullptr;
    std::int32_t id = 0;
    EffectCompiler* camera = nullptr;
    std::uint8_t bindTargets = 1;
    std::uint8_t keepTarget0 = 0;
    Texture* targets[4] = {};
    std::uint8_t resolveFiltered = 0;
    std::uint8_t resolve = 0;
    Texture* resolveTexture = nullptr;
    std::uint8_t clearColour = 0;
    std::uint32_t colour = 0;
    std::uint8_t clearDepthStencil = 0;
    float depth = 1.0f;
    std::uint8_t hasViewport = 0;
    float viewport[4] = {};  // top, left, bottom, right
    std::uint8_t writeMaskEnabled = 0;
    std::int32_t writeMask = 15;
    std::uint32_t unused = 0;
    DrawGeometry* drawGeometry = nullptr;
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;
};

// One named render pass: the targets it binds, what it clears, its viewport, colour-write mask and depth bias,
// the draw items it takes from a culled list (those of its id's step bit), sorted by key, and the sub-steps
// drawn after it. Made on the main thread, copied into the drawing work item, drawn on the render thread.
class RenderStep
{
public:
    static constexpr std::size_t NAME_SIZE = 64;

    // Everything zero, no targets, bindTargets 1, writeMask 15, sortMode 2, name "Un-named".
    RenderStep();
    RenderStep(const RenderStep& other) = default;
    RenderStep& operator=(const RenderStep& other) = default;
    virtual ~RenderStep() = default;
    virtual void OnDraw() {}

    void ConstructFromParams(const RenderStepParams& params);
    void ConstructFromDesc(const RenderStepDesc& desc);
    // Appends a copy of the step.
    void AddSubStep(const RenderStep& step);

    // The items of the list this step draws, with their sort keys from the camera position, sorted ascending.
    // A step with a DrawGeometry takes none. Render thread (effects are compiled on demand).
    void CollectItems(Renderer& device, const std::vector<DrawItem>& items, const Math::FixedVector3& cameraPosition);
    // CollectItems of this step and, recursively, of the sub-steps whose id & mask is non-zero.
    void CollectTree(Renderer& device, const std::vector<DrawItem>& items, const Math::FixedVector3& cameraPosition,
                     std::uint32_t mask);
    // Draws the step (targets, depth bias, viewport, clear, write mask, the items or the DrawGeometry, resolve),
    // counts into the statistics record, then the sub-steps whose id & mask is non-zero. Render thread.
    void Draw(Renderer& device, std::uint32_t mask);

    // Sorts by key, ascending: quicksort on the middle element.
    static void SortItems(std::vector<DrawItem>& items);

    void SetName(const char* name);
    const char* GetName() const { return m_name; }
    std::uint32_t GetNameHash() const { return m_nameHash; }
    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }
    void SetStats(RenderStepStats* stats) { m_stats = stats; }
    RenderStepStats* GetStats() const { return m_stats; }
    void SetViewport(float top, float left, float bottom, float right);
    void SetWriteMask(bool enabled, std::int32_t mask);
    void SetDepthBias(float bias, float slope);
    void SetDrawGeometry(DrawGeometry* draw) { m_drawGeometry = draw; }
    // Off: every item draws with its own effect, whatever variant the effect names for this step (on by default).
    void SetTakesStepVariants(bool take) { m_takesStepVariants = take ? 1 : 0; }
    bool TakesStepVariants() const { return m_takesStepVariants != 0; }
    // A target as a texture (null at index 0: the back buffer) or as the holder of one; each replaces the other.
    void SetTarget(std::int32_t index, Texture* texture);
    void SetTargetHolder(std::int32_t index, const TextureHolder* holder);
    void SetBindTargets(bool bind) { m_bindTargets = bind ? 1 : 0; }
    void SetClear(bool colour, std::uint32_t packedColour, bool depthStencil, float depth);
    void SetResolve(Texture* texture, bool filtered);
    EffectCompiler* GetCamera() const { return m_camera; }
    std::int32_t GetSortMode() const { return m_sortMode; }
    const std::vector<DrawItem>& GetItems() const { return m_items; }
    const std::vector<EffectCompiler*>& GetVariants() const { return m_variants; }
    const std::vector<RenderStep>& GetSubSteps() const { return m_subSteps; }
    std::vector<RenderStep>& GetSubSteps() { return m_subSteps; }

private:
    void DrawSelf(Renderer& device);

    std::vector<DrawItem> m_items;
    std::vector<EffectCompiler*> m_variants;  // per item: the effect's variant for this step
    std::vector<RenderStep> m_subSteps;
    std::int32_t m_id = 0;
    std::uint32_t m_nameHash = 0;
    char m_name[NAME_SIZE] = {};
    RenderStepStats* m_stats = nullptr;
    EffectCompiler* m_camera = nullptr;
    std::uint8_t m_bindTargets = 1;
    std::uint8_t m_keepTarget0 = 0;
    std::uint8_t m_takesStepVariants = 1;
    Texture* m_targets[4] = {};
    const TextureHolder* m_targetHolders[4] = {};  // where set, bound instead of the texture of its slot
    std::uint8_t m_writeMaskEnabled = 0;
    std::int32_t m_writeMask = 15;
    std::uint8_t m_resolve = 0;
    std::uint8_t m_resolveFiltered = 0;
    Texture* m_resolveTexture = nullptr;
    std::uint8_t m_clearColour = 0;
    std::uint32_t m_colour = 0;
    std::uint8_t m_clearDepthStencil = 0;
    float m_depth = 0.0f;
    std::int32_t m_sortMode = 2;
    DrawGeometry* m_drawGeometry = nullptr;
    float m_viewport[4] = {};  // top, left, bottom, right
    float m_depthBias = 0.0f;
    float m_slopeScaleDepthBias = 0.0f;
};
}
