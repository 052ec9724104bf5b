/*
 * Builds render passes and runs them in two stages: collecting filters a culled list into the
 * step's own key-sorted copy, and drawing sets device state, clears, submits and resolves.
 * Collecting has to come first, because drawing uses whatever items the last collection left. Both
 * stages walk down the sub-steps, testing each sub-step's id against a mask, but not the id of the
 * step they are called on. Textures, holders, geometry and statistics are plain pointers which
 * copies of a step share, so they must stay valid until the last copy has drawn.
 */
#include "QelRenderer/Scene/RenderStep.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Platform/D3D9/D3D9.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
namespace
{
constexpr std::int32_t ALL_CHANNELS = 15;
constexpr std::size_t FIRST_SUB_STEPS = 16;

// Takes red, green, blue, alpha and packs them alpha first. Fractions are cut, not rounded: {1,
// 0.5, 0, 1} gives 255, 127, 0 and alpha 255, so 0xFFFF7F00.
std::uint32_t PackColour(const float* colour)
{
    const auto channel = [](float value)
    { return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
    return D3D9::D3DCOLOR_ARGB(channel(colour[3]), channel(colour[0]), channel(colour[1]), channel(colour[2]));
}

// Hoare partition around the middle element; the left part recursively, the right part in the loop.
void QuickSort(DrawItem* items, std::int64_t low, std::int64_t high)
{
    while (low < high)
    {
        // The key is copied because the swaps below may move the middle element.
        const std::uint64_t pivot = items[low + (high - low) / 2].key;
        std::int64_t i = low;
        std::int64_t j = high;
        while (i <= j)
        {
            while (items[i].key < pivot)
                ++i;
            while (items[j].key > pivot)
                --j;
            // Equal keys are swapped too, which keeps both indices moving, so a run of equal keys
            // ends; items with equal keys may therefore change their order.
            if (i <= j)
            {
                std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        }
        if (low < j)
            QuickSort(items, low, j);
        low = i;
    }
}
}

RenderStep::RenderStep()
{
    SetName("Un-named");
    // SetName has just hashed the placeholder; the hash goes back to 0, so an unnamed step carries
    // the same hash as one given a null name.
    m_nameHash = 0;
}

void RenderStep::SetName(const char* name)
{
    std::memset(m_name, 0, sizeof(m_name));
    if (name == nullptr)
    {
        m_nameHash = 0;
        return;
    }
    // Copies at most 63 characters, so the zeroed last byte ends the string. The hash below covers
    // the full name, including what was cut here.
    std::strncpy(m_name, name, NAME_SIZE - 1);
    m_nameHash = NameHash(name);
}

// Starts from a fresh step, which also drops sub-steps, collected items, target holders and the
// statistics pointer; set those afterwards. A resolve texture alone switches the resolve on.
void RenderStep::ConstructFromParams(const RenderStepParams& params)
{
    *this = RenderStep();
    m_id = params.id;
    if (params.name != nullptr)
        SetName(params.name);
    m_camera = params.camera;
    m_targets[0] = params.target;
    m_resolveTexture = params.resolveTexture;
    m_resolve = params.resolveTexture != nullptr ? 1 : 0;
    m_clearColour = params.clearColour;
    m_colour = params.colour != nullptr ? PackColour(params.colour) : 0;
    m_clearDepthStencil = params.clearDepthStencil;
    m_depth = params.depth;
}

void RenderStep::ConstructFromDesc(const RenderStepDesc& desc)
{
    *this = RenderStep();
    m_id = desc.id;
    if (desc.name != nullptr)
        SetName(desc.name);
    m_camera = desc.camera;
    m_bindTargets = desc.bindTargets;
    m_keepTarget0 = desc.keepTarget0;
    std::copy(std::begin(desc.targets), std::end(desc.targets), m_targets);
    m_resolveFiltered = desc.resolveFiltered;
    // Flag and texture are copied separately, and DrawSelf resolves when both are set.
    m_resolve = desc.resolve;
    m_resolveTexture = desc.resolveTexture;
    m_clearColour = desc.clearColour;
    m_colour = desc.colour;
    m_clearDepthStencil = desc.clearDepthStencil;
    m_depth = desc.depth;
    // Without a viewport the four values stay zero, which DrawSelf reads as "leave the device's
    // viewport alone".
    if (desc.hasViewport != 0)
        std::copy(std::begin(desc.viewport), std::end(desc.viewport), m_viewport);
    m_writeMaskEnabled = desc.writeMaskEnabled;
    m_writeMask = desc.writeMask;
    m_drawGeometry = desc.drawGeometry;
    m_depthBias = desc.depthBias;
    m_slopeScaleDepthBias = desc.slopeScaleDepthBias;
}

void RenderStep::AddSubStep(const RenderStep& step)
{
    if (m_subSteps.capacity() == 0)
        m_subSteps.reserve(FIRST_SUB_STEPS);
    // Stores a copy, so later changes to the argument don't reach it. Growing past the reserved
    // capacity moves the sub-steps and invalidates references to them.
    m_subSteps.push_back(step);
}

void RenderStep::SetViewport(float top, float left, float bottom, float right)
{
    m_viewport[0] = top;
    m_viewport[1] = left;
    m_viewport[2] = bottom;
    m_viewport[3] = right;
}

void RenderStep::SetWriteMask(bool enabled, std::int32_t mask)
{
    m_writeMaskEnabled = enabled ? 1 : 0;
    m_writeMask = mask;
}

void RenderStep::SetDepthBias(float bias, float slope)
{
    m_depthBias = bias;
    m_slopeScaleDepthBias = slope;
}

void RenderStep::SetTarget(std::int32_t index, Texture* texture)
{
    // Indices outside 0 to 3 are ignored. The holder is cleared because DrawSelf prefers a holder
    // to a texture in the same slot.
    if (index >= 0 && index < 4)
    {
        m_targets[index] = texture;
        m_targetHolders[index] = nullptr;
    }
}

void RenderStep::SetTargetHolder(std::int32_t index, const TextureHolder* holder)
{
    if (index >= 0 && index < 4)
    {
        m_targetHolders[index] = holder;
        m_targets[index] = nullptr;
    }
}

void RenderStep::SetClear(bool colour, std::uint32_t packedColour, bool depthStencil, float depth)
{
    m_clearColour = colour ? 1 : 0;
    m_colour = packedColour;
    m_clearDepthStencil = depthStencil ? 1 : 0;
    m_depth = depth;
}

void RenderStep::SetResolve(Texture* texture, bool filtered)
{
    m_resolveTexture = texture;
    m_resolve = texture != nullptr ? 1 : 0;
    m_resolveFiltered = filtered ? 1 : 0;
}

void RenderStep::CollectItems(Renderer& device, const std::vector<DrawItem>& items,
                              const Math::FixedVector3& cameraPosition)
{
    m_items.clear();
    m_variants.clear();
    if (items.empty())
        return;
    m_items.reserve(items.size());
    m_variants.reserve(items.size());
    // Here the id serves as a bit number, wrapped at 32: id 33 tests bit 1.
    const std::uint32_t stepBit = static_cast<std::uint32_t>(m_id) % 32u;
    for (const DrawItem& item : items)
    {
        if (item.node == nullptr || !item.node->IsVisible())
            continue;
        DrawGeometry* draw = item.GetDrawGeometry();
        if (draw == nullptr || draw->GetGeometry() == nullptr)
            continue;
        Property& property = draw->GetProperty();
        EffectCompiler* effect = property.GetEffect();
        // The step bit is tested first, so effects of properties outside this step are not
        // compiled for it. An item whose effect fails to compile is left out.
        if (!property.TestStepBit(stepBit) || effect == nullptr || !effect->EnsureCompiled(&device) ||
            effect->IsDiscardedInStep(stepBit))
            continue;
        // From here on the variant supplies sort mode, key and bias, so items are ordered by the
        // effect they will draw with.
        EffectCompiler* variant = m_takesStepVariants != 0 ? effect->GetStepShader(m_nameHash) : effect;
        const float distance = SortKey::Distance(cameraPosition, *item.link, *item.node, draw->GetRadius());
        const std::uint32_t depth = SortKey::Depth(variant->GetSortMode(), distance, item.value);
        const std::uint64_t stateKey = property.GetStateKey();
        // The key goes into a copy: the culled list stays unchanged, and several steps can take
        // the same item with different keys.
        DrawItem kept = item;
        kept.effect = variant;
        kept.key = SortKey::Make(variant->GetKey(), static_cast<std::uint32_t>(variant->GetSortBias()),
                                 static_cast<std::uint32_t>(draw->GetSortKey()),
                                 static_cast<std::uint32_t>(stateKey >> 32), depth);
        m_items.push_back(kept);
    }
    SortItems(m_items);
    // Filled after the sort, so that entry i of the variants belongs to entry i of the items.
    for (const DrawItem& item : m_items)
        m_variants.push_back(item.effect);
}

void RenderStep::CollectTree(Renderer& device, const std::vector<DrawItem>& items,
                             const Math::FixedVector3& cameraPosition, std::uint32_t mask)
{
    if (m_drawGeometry != nullptr)
    {
        m_items.clear();
        m_variants.clear();
    }
    else
        CollectItems(device, items, cameraPosition);
    // Every sub-step filters the same full list, not what its parent kept. The id is used as a bit
    // set here: id 6 passes mask 2, and id 0 passes no mask.
    for (RenderStep& sub : m_subSteps)
        if ((static_cast<std::uint32_t>(sub.m_id) & mask) != 0)
            sub.CollectTree(device, items, cameraPosition, mask);
}

void RenderStep::SortItems(std::vector<DrawItem>& items)
{
    // The bounds are signed because the right index can drop below zero: keys 1, 2 take pivot 1,
    // swap index 0 with itself and leave j at -1.
    if (items.size() > 1)
        QuickSort(items.data(), 0, static_cast<std::int64_t>(items.size()) - 1);
}

void RenderStep::DrawSelf(Renderer& device)
{
    bool bound = true;
    // Marks the extra slots this step binds, so that the end of the draw unbinds those and no
    // others.
    bool boundExtra[4] = {};
    if (m_bindTargets != 0)
    {
        // A holder's texture is read at the draw: it may have been replaced since the step was made.
        const auto bind = [&](std::uint32_t slot, bool keep)
        {
            return m_targetHolders[slot] != nullptr ? device.SetRenderTarget(*m_targetHolders[slot], slot, keep, false)
                                                    : device.SetRenderTarget(m_targets[slot], slot, keep, false);
        };
        // Slot 0 is bound even when it has neither texture nor holder; empty slots 1 to 3 are
        // skipped.
        bound = bind(0, m_keepTarget0 != 0);
        for (std::uint32_t i = 1; i < 4; ++i)
        {
            if (m_targets[i] == nullptr && m_targetHolders[i] == nullptr)
                continue;
            bound = bind(i, true);
            boundExtra[i] = bound;
        }
    }
    // Set for every step, zero included, so a bias from an earlier step doesn't carry over.
    device.SetDepthBias(m_depthBias, m_slopeScaleDepthBias);
    if (!bound)
        return;
    // Equal top and bottom mean no viewport was given. It is set before the clear because Direct3D
    // 9 limits a clear to the viewport.
    if (m_viewport[2] != m_viewport[0])
        device.SetViewportRect(ViewportRect{m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]});
    device.Clear(static_cast<D3D9::D3DCOLOR>(m_colour), m_depth, m_clearColour != 0, m_clearDepthStencil != 0);
    if (m_writeMaskEnabled != 0)
        device.SetColorWriteMask(static_cast<D3D9::DWORD>(m_writeMask));
    OnDraw();
    // Read after OnDraw, so draws made by that hook are not counted. A count going from 1200 to
    // 1235 is stored as 35.
    const std::uint64_t drawsBefore = device.GetDrawCount();
    // A geometry takes precedence over collected items. With neither, the step still clears and
    // resolves.
    if (m_drawGeometry != nullptr)
        device.DrawItem(*m_drawGeometry);
    else if (!m_items.empty())
        device.DrawRenderList(m_items.data(), 0, m_items.size(), m_camera);
    if (m_stats != nullptr)
    {
        m_stats->drawn = static_cast<std::int32_t>(device.GetDrawCount() - drawsBefore);
        m_stats->items = static_cast<std::int32_t>(m_items.size());
    }
    // Gives the next step all channels again, since a step without a mask doesn't set one.
    if (m_writeMaskEnabled != 0)
        device.SetColorWriteMask(ALL_CHANNELS);
    // Resolves after the last draw and before the extra targets are unbound.
    if (m_resolve != 0 && m_resolveTexture != nullptr)
        device.ResolveRenderTarget(m_resolveTexture, m_resolveFiltered != 0);
    // Only the extra colour targets go: the depth surface stays bound for the steps that follow.
    if (D3D9::IDirect3DDevice9* raw = device.GetDevice())
        for (std::uint32_t i = 1; i < 4; ++i)
            if (boundExtra[i])
                raw->SetRenderTarget(i, nullptr);
}

// Parents draw before their sub-steps, in the order these were added. A sub-step that fails the
// mask takes its whole subtree with it.
void RenderStep::Draw(Renderer& device, std::uint32_t mask)
{
    DrawSelf(device);
    for (RenderStep& sub : m_subSteps)
        if ((static_cast<std::uint32_t>(sub.m_id) & mask) != 0)
            sub.Draw(device, mask);
}
}
