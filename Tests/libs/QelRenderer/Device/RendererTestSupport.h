#pragma once  // Tests/libs/QelRenderer/Device/RendererTestSupport.h
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/DeviceBase.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/Texture.h"
#include "Support/ScopedWorkingFolder.h"

namespace TestSupport
{
// Opaque colours the pixel tests draw and read back.
namespace Colours
{
constexpr D3D9::D3DCOLOR RED = D3D9::D3DCOLOR_ARGB(255, 255, 0, 0);
constexpr D3D9::D3DCOLOR GREEN = D3D9::D3DCOLOR_ARGB(255, 0, 255, 0);
constexpr D3D9::D3DCOLOR BLUE = D3D9::D3DCOLOR_ARGB(255, 0, 0, 255);
constexpr D3D9::D3DCOLOR WHITE = D3D9::D3DCOLOR_ARGB(255, 255, 255, 255);
constexpr D3D9::D3DCOLOR BLACK = D3D9::D3DCOLOR_ARGB(255, 0, 0, 0);
}

// Windowed settings of the given back-buffer size with a framed window.
QelRenderer::RendererSettings WindowedSettings(std::uint32_t width, std::uint32_t height);

// Buffers and textures for a renderer's tests; whatever is still held is released before the renderer goes.
class RendererResources
{
public:
    explicit RendererResources(QelRenderer::Renderer& renderer) : m_renderer(renderer) {}
    ~RendererResources() { ReleaseAll(); }

    // A texture of the format (through the shared one-element layout) and size; usage gets the texture bit.
    QelRenderer::Texture* MakeTexture(std::int32_t format, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t usage, std::int32_t dynamic, std::uint16_t depth = 1,
                                      std::uint16_t levels = 1);
    // A render target texture (dynamic 2, two-dimensional, ready).
    QelRenderer::Texture* MakeTarget(std::int32_t format, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t extraUsage = 0);
    // A buffer of the layout's records with one reference held here.
    QelRenderer::BufferReference* MakeBuffer(std::uint32_t usage, QelRenderer::InputLayout* layout,
                                             std::uint32_t byteSize, std::int32_t dynamic);
    void ReleaseAll();

private:
    QelRenderer::Renderer& m_renderer;
    std::deque<QelRenderer::Texture> m_textures;
    std::deque<std::string> m_names;
    std::deque<QelRenderer::BufferReference*> m_buffers;
};

// A JPEG's pixels as RGB bytes, row by row; empty (size 0) when the bytes do not decode.
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* At(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};
RgbImage DecodeJpeg(const std::string& bytes);

// Null when the gl backend can make a device under the current video driver; else why not ("no OpenGL 3.3 core
// context: " and SDL's error).
std::optional<std::string> GlUnavailable();

// The environment of one of the two backends for as long as it lives: null in a headless run, or gl under SDL's
// offscreen driver.
class BackendEnvironment
{
public:
    // Null when the backend can be used; else why not (gl without an OpenGL 3.3 core context).
    std::optional<std::string> Choose(bool null);

private:
    std::optional<OffscreenVideo> m_video;
    std::optional<ScopedEnvironment> m_headless;
    std::optional<ScopedEnvironment> m_backend;
};

// A renderer on the null backend in a headless run, made and released per test.
class NullRendererTest : public testing::Test
{
protected:
    NullRendererTest() : m_headless("VARNHOLD_HEADLESS", "1"), m_backend("VARNHOLD_D3D9", "null") {}
    void SetUp() override;
    void TearDown() override;

    // Init with the settings; asserts success.
    void InitRenderer(QelRenderer::RendererSettings settings);
    D3D9::CDeviceBase& Device() { return *static_cast<D3D9::CDeviceBase*>(m_renderer->GetDevice()); }
    D3D9::NullCallLog& CallLog() { return *D3D9::GetNullCallLog(m_renderer->GetDevice()); }
    // The texels of a 4-byte format surface through a system-memory copy.
    std::vector<std::uint32_t> ReadSurface(D3D9::IDirect3DSurface9* surface);

    ScopedEnvironment m_headless;
    ScopedEnvironment m_backend;
    D3D9::NullCallRecordingScope m_recording;  // the tests read the device's call log
    std::unique_ptr<QelRenderer::Renderer> m_renderer;
    std::optional<RendererResources> m_resources;
};
}
