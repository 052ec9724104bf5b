// Tests/libs/QelRenderer/Device/RendererTestSupport.cpp
#include "libs/QelRenderer/Device/RendererTestSupport.h"

#include <SDL.h>
#include <cstring>
#include <stb_image.h>

#include "Platform/D3D9/D3D9TestSupport.h"

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"

namespace TestSupport
{
using namespace QelRenderer;

// Supplies what the renderer tests share: window settings, textures and buffers, pixel read-back
// and the choice of backend. For the null backend, SetUp makes the renderer and the resources tied
// to it, the test calls InitRenderer, and TearDown takes things down with the resources first. The
// backend is picked through environment variables, which have to be in place before a device is
// made. The null script is cleared on both sides of a test so that nothing carries over to the
// next.
RendererSettings WindowedSettings(std::uint32_t width, std::uint32_t height)
{
    RendererSettings settings;
    settings.width = width;
    settings.height = height;
    settings.vsync = 1;
    settings.windowStyle = Win32::WS_CAPTION | Win32::WS_SYSMENU;
    return settings;
}

Texture* RendererResources::MakeTexture(std::int32_t format, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t usage, std::int32_t dynamic, std::uint16_t depth,
                                        std::uint16_t levels)
{
    const InputElementDesc element = InputElementDesc::Make("", format, 1);
    // Textures of one format share a layout, found again by this single unnamed element; TearDown
    // empties the registry.
    InputLayout* layout = FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
    // The size covers level zero only: 64 by 64 at 32 bits is 64 * 64 * 32 / 8 = 16384 bytes.
    // Multiplying before dividing keeps formats under 8 bits per element from rounding to zero.
    BufferReference* buffer = AllocBufferReference(usage | BufferReference::USAGE_TEXTURE, layout,
                                                   height * width * GetFormatBitsPerElement(format) / 8);
    buffer->AddRef();
    buffer->m_width = width;
    buffer->m_height = height;
    buffer->m_words[0] = depth;
    buffer->m_words[1] = levels;
    buffer->m_dynamic = dynamic;
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay good until ReleaseAll.
    Texture& texture = m_textures.emplace_back();
    texture.m_buffer = buffer;
    // Numbered from 1, as the texture is already in the list. The deque keeps the string in place,
    // so the pointer given to SetPath stays valid as more names are added.
    m_names.push_back("Test/Texture" + std::to_string(m_textures.size()) + ".tga");
    texture.m_desc.SetPath(m_names.back().c_str());
    return &texture;
}

Texture* RendererResources::MakeTarget(std::int32_t format, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t extraUsage)
{
    Texture* texture = MakeTexture(format, width, height, BufferReference::USAGE_TEXTURE_2D | extraUsage, 2);
    // No pixels are loaded into a target here, so it is marked ready by hand.
    texture->m_buffer->m_state = BufferReference::STATE_READY;
    return texture;
}

BufferReference* RendererResources::MakeBuffer(std::uint32_t usage, InputLayout* layout, std::uint32_t byteSize,
                                               std::int32_t dynamic)
{
    BufferReference* buffer = m_renderer.NewBuffer(byteSize, usage, layout);
    buffer->AddRef();
    buffer->m_dynamic = dynamic;
    // Remembered so that ReleaseAll can give back the reference taken above; a test must not
    // release that one itself.
    m_buffers.push_back(buffer);
    return buffer;
}

// Ends the life of the textures handed out, so pointers to them must not be used afterwards. The
// lists are emptied, so the destructor finds nothing to do after an explicit call.
void RendererResources::ReleaseAll()
{
    for (Texture& texture : m_textures)
        m_renderer.ReleaseTexture(&texture);
    for (BufferReference* buffer : m_buffers)
        buffer->Release();
    m_textures.clear();
    m_buffers.clear();
}

RgbImage DecodeJpeg(const std::string& bytes)
{
    RgbImage image;
    int channels = 0;
    // The final 3 makes stb_image deliver RGB whatever the file holds; channels receives the
    // file's own count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()),
                                            &image.width, &image.height, &channels, 3);
    if (pixels == nullptr)
        return RgbImage{};
    image.rgb.assign(pixels, pixels + std::size_t(image.width) * image.height * 3);
    stbi_image_free(pixels);
    return image;
}

std::optional<std::string> GlUnavailable()
{
    DeviceWindow window(0, 0, 16, 16);
    ComPtr<D3D9::IDirect3D9> d3d(D3D9::Direct3DCreate9(D3D9::D3D_SDK_VERSION));
    if (d3d == nullptr || window.Get() == 0)
        return std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    D3D9::D3DPRESENT_PARAMETERS parameters = WindowedParameters(window.Get(), 16, 16);
    D3D9::IDirect3DDevice9* device = nullptr;
    const D3D9::HRESULT made = d3d->CreateDevice(0, D3D9::D3DDEVTYPE_HAL, window.Get(), 0, &parameters, &device);
    // Only this result counts as gl being absent. Any other failure gives null, so the test goes
    // ahead and can fail on it instead of being skipped.
    if (made == D3D9::D3DERR_NOTAVAILABLE)
        return std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    if (device != nullptr)
    {
        KeepGlDriverLoaded();
        device->Release();
    }
    return std::nullopt;
}

void NullRendererTest::SetUp()
{
    D3D9::ClearNullScript();
    m_renderer = std::make_unique<Renderer>();
    m_resources.emplace(*m_renderer);
}

std::optional<std::string> BackendEnvironment::Choose(bool null)
{
    if (null)
    {
        m_headless.emplace("VARNHOLD_HEADLESS", "1");
        m_backend.emplace("VARNHOLD_D3D9", "null");
        return std::nullopt;
    }
    // The offscreen driver has to be set up before GlUnavailable opens its window, so that the
    // probe meets the same conditions as the test.
    m_video.emplace();
    m_backend.emplace("VARNHOLD_D3D9", nullptr);
    return GlUnavailable();
}

void NullRendererTest::TearDown()
{
    // The resources release through m_renderer, so they go while it still exists. The layouts go
    // last, since buffers refer to them.
    m_resources.reset();
    m_renderer->Release();
    m_renderer.reset();
    D3D9::ClearNullScript();
    ClearLayouts();
}

void NullRendererTest::InitRenderer(RendererSettings settings)
{
    // An ASSERT leaves only this function, but when it fails during SetUp, gtest does not run the
    // test body.
    ASSERT_TRUE(m_renderer->Init(&settings));
    ASSERT_NE(D3D9::GetNullCallLog(m_renderer->GetDevice()), nullptr);
}

std::vector<std::uint32_t> NullRendererTest::ReadSurface(D3D9::IDirect3DSurface9* surface)
{
    D3D9::D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3D9::IDirect3DSurface9* copy = nullptr;
    std::vector<std::uint32_t> texels;
    // GetRenderTargetData needs a system-memory surface of the same size and format. If any step
    // fails, the result is an empty vector.
    if (D3D9::FAILED(m_renderer->GetDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                    D3D9::D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return texels;
    D3D9::D3DLOCKED_RECT locked;
    if (D3D9::SUCCEEDED(m_renderer->GetDevice()->GetRenderTargetData(surface, copy)) &&
        D3D9::SUCCEEDED(copy->LockRect(&locked, nullptr, D3D9::D3DLOCK_READONLY)))
    {
        texels.resize(std::size_t(desc.Width) * desc.Height);
        // Copied row by row because Pitch may be larger than Width * 4; the result has no gaps, so
        // texel (x, y) is at y * Width + x.
        for (D3D9::UINT y = 0; y < desc.Height; ++y)
            std::memcpy(texels.data() + std::size_t(y) * desc.Width,
                        static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch,
                        std::size_t(desc.Width) * 4);
        copy->UnlockRect();
    }
    copy->Release();
    return texels;
}
}
