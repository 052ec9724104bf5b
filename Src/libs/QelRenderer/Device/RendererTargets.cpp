// Src/libs/QelRenderer/Device/RendererTargets.cpp
#include <algorithm>
#include <bit>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Device/DeviceTables.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/Texture.h"

namespace QelRenderer
{
using namespace D3D9;

namespace
{
// Registers the textures the renderer can draw into, switches the D3D9 device between them and the
// back buffer, and copies finished images from one to another. Targets are known by one-based
// indices, with 0 standing for the back buffer, and the current one decides how viewport and
// scissor fractions become pixels. Switching makes a target's surfaces on first use, so
// registration ends with a first switch. A switch may first copy the outgoing target into its
// texture, which has to happen while that target is still the current one.
constexpr float TARGET_DEPTH_BIAS = 0.01f;
constexpr float TARGET_SLOPE_BIAS = 0.9f;

// Takes the pointer by reference and clears it, so a second release does nothing and the null
// checks in SetRenderTarget make the surface again.
void ReleaseSurface(IDirect3DSurface9*& surface)
{
    if (surface != nullptr)
        surface->Release();
    surface = nullptr;
}

// Render states travel as DWORDs, but the bias states expect the float's bit pattern. 1.0f must
// arrive as 0x3F800000; a numeric conversion would turn 0.01f into 0.
DWORD FloatBits(float value)
{
    return std::bit_cast<DWORD>(value);
}
}

// The texture must not be null. Textures with equal path hash and description value share a key:
// hash 0x12345678 with value 0x0021 gives 0x123456780021.
std::uint64_t Renderer::RenderTargetKey(const Texture* texture)
{
    // Sorted by the path's hash, then by the description's 16-bit value.
    return (std::uint64_t(NameHash(texture->m_desc.GetPath())) << 16) | texture->m_desc.GetValue();
}

void Renderer::AddRenderTarget(Texture* texture, bool usesDepth, bool ownDepth, bool debugView)
{
    if (texture == nullptr)
        return;
    RenderTargetEntry entry;
    entry.texture = texture;
    entry.usesDepth = usesDepth;
    entry.ownDepth = ownDepth;
    entry.debugView = debugView;
    m_targets.push_back(entry);
    const std::uint64_t key = RenderTargetKey(texture);
    // The size after the push is the one-based index: the first target gets 1 and sits at
    // m_targets[0], which leaves 0 free for the back buffer.
    m_targetIndices.Set(key, static_cast<std::uint32_t>(m_targets.size()));
    // With a device present, this makes the target's surfaces now rather than at first drawing. It
    // also leaves the new target bound in slot 0.
    SetRenderTarget(key, 0, false, false);
}

void Renderer::AddRenderTarget(const TextureHolder& holder, bool usesDepth, bool ownDepth, bool debugView)
{
    AddRenderTarget(holder.GetHeldTexture(), usesDepth, ownDepth, debugView);
}

bool Renderer::SetRenderTarget(const TextureHolder& holder, std::uint32_t slot, bool keepViewport,
                               bool resolveOnLeave)
{
    return SetRenderTarget(holder.GetHeldTexture(), slot, keepViewport, resolveOnLeave);
}

void Renderer::ResolveRenderTarget(const TextureHolder& destination, bool whole)
{
    ResolveRenderTarget(destination.GetHeldTexture(), whole);
}

bool Renderer::SetRenderTarget(Texture* texture, std::uint32_t slot, bool keepViewport, bool resolveOnLeave)
{
    // No texture, or one never registered, is the back buffer.
    const std::uint64_t key = texture != nullptr ? RenderTargetKey(texture) : ~std::uint64_t(0);
    return SetRenderTarget(key, slot, keepViewport, resolveOnLeave);
}

// Returns false without a device, when the entry's texture has no buffer, or when its device
// object can't be made. The current index then stays as it was, though the outgoing target may
// already have been resolved.
bool Renderer::SetRenderTarget(std::uint64_t key, std::uint32_t slot, bool keepViewport, bool resolveOnLeave)
{
    if (m_device == nullptr)
        return false;
    const std::uint32_t* found = m_targetIndices.Find(key);
    const std::uint32_t index = found != nullptr ? *found : 0;

    // Must run before m_currentTarget changes, because ResolveRenderTarget takes its source from
    // it. Only a target with its own colour surface needs the copy; otherwise drawing went
    // straight into the texture.
    if (m_currentTarget != 0 && m_resolveOnLeave)
    {
        const RenderTargetEntry& current = m_targets[m_currentTarget - 1];
        if (current.colour != nullptr && current.texture != nullptr)
            ResolveRenderTarget(current.texture, true);
    }

    if (index != 0)
    {
        RenderTargetEntry& entry = m_targets[index - 1];
        BufferReference* buffer = entry.texture->m_buffer;
        if (buffer == nullptr)
            return false;
        // Without hardware depth textures, the buffer's layout is swapped for a colour one. This
        // has to precede CreateDeviceObject, and is skipped once a device object exists. The
        // format is read again below, after the swap.
        if (!m_hardwareDepthTextures && BufferFormatCode(buffer) == D3DFMT_D24S8 && buffer->m_deviceObject == nullptr)
        {
            InputElementDesc colour = buffer->m_layout->GetElement(0);
            colour.format = D3DFMT_A8R8G8B8;
            if (InputLayout* layout = FindOrCreateLayout(&colour, 1, InputLayout::UNKNOWN_SIZE))
                buffer->m_layout = layout;
        }
        if (!CreateDeviceObject(buffer))
            return false;
        const bool depthTarget = BufferFormatCode(buffer) == D3DFMT_D24S8;
        const bool separate = (buffer->m_usage & USAGE_SEPARATE_TARGET) != 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        GetTextureFormat(BufferFormatCode(buffer), &format);
        // D3D9 textures can't be multisampled, so a separate target draws into a surface of its
        // own and reaches its texture by a resolve. A depth target needs a colour surface too,
        // since D3D9 wants one in slot 0; the NULL format serves for this without using memory.
        if ((separate || depthTarget) && entry.colour == nullptr)
        {
            const D3DFORMAT colourFormat = depthTarget ? (m_nullTargetFormat ? D3DFMT_NULL : D3DFMT_A8R8G8B8) : format;
            const D3DMULTISAMPLE_TYPE samples =
                depthTarget ? D3DMULTISAMPLE_NONE : m_presentParameters.MultiSampleType;
            if (FAILED(m_device->CreateRenderTarget(buffer->m_width, buffer->m_height, colourFormat, samples, 0, 0,
                                                    &entry.colour, nullptr)))
                entry.colour = nullptr;
        }
        if (entry.ownDepth && entry.depth == nullptr && !depthTarget)
        {
            // The sample count follows the colour surface, as D3D9 requires colour and depth to
            // match.
            const D3DMULTISAMPLE_TYPE samples = separate ? m_presentParameters.MultiSampleType : D3DMULTISAMPLE_NONE;
            if (FAILED(m_device->CreateDepthStencilSurface(buffer->m_width, buffer->m_height, D3DFMT_D24S8, samples,
                                                           0, 1, &entry.depth, nullptr)))
                entry.depth = nullptr;
        }
        IDirect3DSurface9* level = LevelZeroSurface(buffer);
        if (separate && !depthTarget)
        {
            m_device->SetRenderTarget(slot, entry.colour);
        }
        else if (depthTarget)
        {
            m_device->SetDepthStencilSurface(level);
            if (entry.colour != nullptr)
                m_device->SetRenderTarget(slot, entry.colour);
            // Positive bias pushes the written depths away from the viewer, by a constant part and
            // by one that grows with the polygon's slope.
            m_device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(TARGET_DEPTH_BIAS));
            m_device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(TARGET_SLOPE_BIAS));
        }
        else
        {
            m_device->SetRenderTarget(slot, level);
        }
        // LevelZeroSurface hands over a reference. The device holds its own on what it has bound,
        // so this one can go.
        if (level != nullptr)
            level->Release();
        if (slot == 0 && !depthTarget && entry.usesDepth)
        {
            // A target without its own depth surface shares the back buffer's. Without usesDepth,
            // the depth surface already bound stays in place.
            m_device->SetDepthStencilSurface(entry.depth != nullptr ? entry.depth : m_backDepth);
            if (entry.depth == nullptr)
            {
                // Plain 0 works here without FloatBits, as the bits of 0.0f are all zero.
                m_device->SetRenderState(D3DRS_DEPTHBIAS, 0);
                m_device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
            }
        }
    }
    else
    {
        if (slot == 0)
        {
            m_device->SetRenderTarget(0, m_backBuffer);
            m_device->SetDepthStencilSurface(m_backDepth);
        }
        else
        {
            // D3D9 accepts a null colour target only in slots above 0, so slot 0 goes back to the
            // back buffer instead.
            m_device->SetRenderTarget(slot, nullptr);
            m_device->SetDepthStencilSurface(nullptr);
        }
        m_device->SetRenderState(D3DRS_DEPTHBIAS, 0);
        m_device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    }
    // Further slots only add outputs: the current target, viewport, scissor, resolve flag and
    // bound textures belong to slot 0.
    if (slot != 0)
        return true;

    // Set before the viewport and scissor calls below, which ask TargetSize for this index's
    // dimensions.
    m_currentTarget = index;
    if (!keepViewport)
    {
        m_viewportRect = ViewportRect{};
        ResetScissor();
        SetViewportRect(m_viewportRect);
    }
    else if (m_viewportRect.right > m_viewportRect.left && m_viewportRect.bottom > m_viewportRect.top)
    {
        // The stored rectangle holds fractions, so the same rectangle gives new pixel edges on a
        // target of another size. An empty one sets no scissor here.
        SetScissorFromRect(m_viewportRect);
    }
    // Belongs to the target just bound and is read by the next switch.
    m_resolveOnLeave = resolveOnLeave;
    // Keeps the new target from being sampled while it is drawn into. Callers must bind their
    // textures after the switch, not before.
    for (DWORD stage = 0; stage < 8; ++stage)
        m_device->SetTexture(stage, nullptr);
    return true;
}

// Copies the current target into the destination, or into the back buffer when that is null. The
// source is the back buffer, the target's own colour surface or its texture's top level, in that
// order of choice.
void Renderer::ResolveRenderTarget(Texture* destination, bool whole)
{
    if (m_device == nullptr)
        return;
    IDirect3DSurface9* source = nullptr;
    bool sourceObtained = false;
    if (m_currentTarget == 0)
    {
        source = m_backBuffer;
    }
    else
    {
        const RenderTargetEntry& current = m_targets[m_currentTarget - 1];
        if (current.colour != nullptr)
        {
            source = current.colour;
        }
        else if (current.texture != nullptr && CreateDeviceObject(current.texture->m_buffer))
        {
            source = LevelZeroSurface(current.texture->m_buffer);
            // Marks a reference gained here. The back buffer and entry.colour are owned by the
            // renderer and must not be released at the end.
            sourceObtained = true;
        }
    }
    IDirect3DSurface9* target = m_backBuffer;
    bool targetObtained = false;
    BufferReference* targetBuffer = destination != nullptr ? destination->m_buffer : nullptr;
    if (destination != nullptr)
    {
        target = CreateDeviceObject(targetBuffer) ? LevelZeroSurface(targetBuffer) : nullptr;
        targetObtained = true;
    }
    // Equal surfaces mean there is nothing to copy, as when the back buffer is current and the
    // destination is null.
    if (source != nullptr && target != nullptr && source != target)
    {
        if (targetBuffer != nullptr && targetBuffer->m_dynamic == 4)
        {
            // Reads back into system memory; D3D9 does no scaling or format conversion here, so
            // both surfaces must agree in size and format.
            m_device->GetRenderTargetData(source, target);
        }
        else if (whole)
        {
            // Scales the full source to the full destination, filtering when the sizes differ.
            m_device->StretchRect(source, nullptr, target, nullptr, D3DTEXF_LINEAR);
        }
        else
        {
            D3DSURFACE_DESC from;
            D3DSURFACE_DESC to;
            source->GetDesc(&from);
            target->GetDesc(&to);
            // Copies the shared top-left area pixel for pixel: 1280x720 into 1024x1024 moves
            // 1024x720 and leaves the rest of the destination alone.
            const RECT overlap{0, 0, static_cast<LONG>(std::min(from.Width, to.Width)),
                               static_cast<LONG>(std::min(from.Height, to.Height))};
            m_device->StretchRect(source, &overlap, target, &overlap, D3DTEXF_POINT);
        }
    }
    if (sourceObtained && source != nullptr)
        source->Release();
    if (targetObtained && target != nullptr)
        target->Release();
}

// Takes a one-based index. An entry without a texture reports 1x1.
void Renderer::TargetSize(std::uint32_t index, std::uint32_t* widthOut, std::uint32_t* heightOut) const
{
    if (index == 0)
    {
        *widthOut = m_presentParameters.BackBufferWidth;
        *heightOut = m_presentParameters.BackBufferHeight;
        return;
    }
    const RenderTargetEntry& entry = m_targets[index - 1];
    *widthOut = entry.texture != nullptr ? entry.texture->GetWidth() : 1;
    *heightOut = entry.texture != nullptr ? entry.texture->GetHeight() : 1;
}

// Takes fractions of the current target, which must not be negative since they become unsigned
// pixels. On a width of 1280, left 0.25 and right 0.75 give X 320 and Width 640. The rectangle is
// remembered only when a device exists.
void Renderer::SetViewportRect(const ViewportRect& rect)
{
    if (m_device == nullptr)
        return;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TargetSize(m_currentTarget, &width, &height);
    D3DVIEWPORT9 viewport;
    viewport.X = static_cast<DWORD>(rect.left * static_cast<float>(width));
    viewport.Y = static_cast<DWORD>(rect.top * static_cast<float>(height));
    viewport.Width = static_cast<DWORD>((rect.right - rect.left) * static_cast<float>(width));
    viewport.Height = static_cast<DWORD>((rect.bottom - rect.top) * static_cast<float>(height));
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    m_device->SetViewport(&viewport);
    m_viewportRect = rect;
}

void Renderer::SetScissorFromRect(const ViewportRect& rect)
{
    if (m_device == nullptr)
        return;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TargetSize(m_currentTarget, &width, &height);
    // A RECT holds edges rather than sizes, so right and bottom are scaled directly, unlike the
    // viewport's width and height.
    const RECT scissor{static_cast<LONG>(rect.left * static_cast<float>(width)),
                       static_cast<LONG>(rect.top * static_cast<float>(height)),
                       static_cast<LONG>(rect.right * static_cast<float>(width)),
                       static_cast<LONG>(rect.bottom * static_cast<float>(height))};
    m_device->SetScissorRect(&scissor);
}

void Renderer::ResetScissor()
{
    if (m_device == nullptr)
        return;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TargetSize(m_currentTarget, &width, &height);
    const RECT scissor{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    m_device->SetScissorRect(&scissor);
}

// Takes red, green, blue, alpha in 0 to 1 and clamps what lies outside. Fractions are cut, not
// rounded: 0.5 becomes 127.
void Renderer::Clear(const float colour[4], float depth, bool clearColour, bool clearDepth)
{
    auto channel = [](float value) {
        return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
    };
    Clear(D3DCOLOR_ARGB(channel(colour[3]), channel(colour[0]), channel(colour[1]), channel(colour[2])), depth,
          clearColour, clearDepth);
}

void Renderer::Clear(D3DCOLOR colour, float depth, bool clearColour, bool clearDepth)
{
    if (m_device == nullptr || (!clearColour && !clearDepth))
        return;
    DWORD flags = 0;
    if (clearColour)
        flags |= D3DCLEAR_TARGET;
    // Stencil is cleared to 0 along with depth. D3D9 fails the call if no depth surface is bound.
    if (clearDepth)
        flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // With no rectangles given, the clear covers the current viewport, not necessarily the whole
    // target.
    m_device->Clear(0, nullptr, flags, colour, depth, 0);
}

void Renderer::SetColorWriteMask(DWORD mask)
{
    if (m_device != nullptr)
        m_device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
}

// SetRenderTarget writes the same two states on several paths, so a custom bias has to be set
// after the switch.
void Renderer::SetDepthBias(float bias, float slope)
{
    if (m_device == nullptr)
        return;
    m_device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(bias));
    m_device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slope));
}

// Takes pixels, not fractions, and isn't remembered: the next slot 0 switch replaces it.
void Renderer::SetScissorPixels(int left, int top, int right, int bottom)
{
    if (m_device == nullptr)
        return;
    const RECT scissor{left, top, right, bottom};
    m_device->SetScissorRect(&scissor);
}

// The entries and their indices survive; only surfaces go. SetRenderTarget makes an entry's colour
// and depth again when it is next bound, but the back buffer pointers must be filled elsewhere
// first.
void Renderer::ReleaseTargetSurfaces()
{
    ReleaseSurface(m_backBuffer);
    ReleaseSurface(m_backDepth);
    for (RenderTargetEntry& entry : m_targets)
    {
        ReleaseSurface(entry.colour);
        ReleaseSurface(entry.depth);
    }
}
}
