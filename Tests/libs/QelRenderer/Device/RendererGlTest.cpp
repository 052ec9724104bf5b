// Tests/libs/QelRenderer/Device/RendererGlTest.cpp
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/Win32/InputEvents.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

using namespace TestSupport::Colours;
// Draws real frames through OpenGL and reads the pixels back, to check that thumbnails, cursor,
// screenshots and effect clears land where Direct3D would put them. The fixture makes the renderer
// and then its resources, and takes them down in the opposite order. Tests fill a target or
// texture with plain colours, end the frame, and compare single texels of the back buffer, of a
// decoded screenshot or of a copied target. The back buffer is read after EndFrame, which draws
// the thumbnails and the cursor, and before the next present. This size keeps the expected
// coordinates small: a single thumbnail is 128 on a side.
constexpr std::uint32_t WIDTH = 256;
constexpr std::uint32_t HEIGHT = 128;

// The renderer on the gl backend under SDL's offscreen driver; skipped only when no OpenGL 3.3 core context can
// be made.
class RendererGl : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp with both optionals still empty. TearDown runs even then,
        // which is why it tests m_renderer before using it.
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
        m_renderer.emplace();
        // Holds on to the renderer, so it comes second here and goes first in TearDown.
        m_resources.emplace(*m_renderer);
        RendererSettings settings = TestSupport::WindowedSettings(WIDTH, HEIGHT);
        // Presents then don't wait for the display.
        settings.vsync = 0;
        ASSERT_TRUE(m_renderer->Init(&settings));
        // A null device would have a call log; its absence shows that the frames really go through
        // the other backend.
        ASSERT_EQ(GetNullCallLog(m_renderer->GetDevice()), nullptr);
        TestSupport::KeepGlDriverLoaded();
    }
    void TearDown() override
    {
        // The resources go while the renderer still has its device; only then is the device
        // released and the renderer destroyed.
        m_resources.reset();
        if (m_renderer)
            m_renderer->Release();
        m_renderer.reset();
    }

    std::vector<std::uint32_t> BackBuffer()
    {
        return TestSupport::ReadRenderTarget(m_renderer->GetDevice(), WIDTH, HEIGHT);
    }
    // Rows are stored one after another without padding, so (127, 1) is element 1 * 256 + 127 =
    // 383. There is no range check, so tests first assert the size of the vector. The cast keeps
    // the product in std::size_t.
    static std::uint32_t At(const std::vector<std::uint32_t>& texels, std::uint32_t x, std::uint32_t y)
    {
        return texels[std::size_t(y) * WIDTH + x];
    }

    // A frame: a target cleared green shown as the debug thumbnail over a blue back buffer.
    void DrawThumbnailFrame()
    {
        Texture* target = m_resources->MakeTarget(21, 64, 64);
        ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
        // Adding the target makes it current, so the green clear that follows goes into it and not
        // into the back buffer.
        m_renderer->AddRenderTarget(target, false, false, true);
        m_renderer->Clear(GREEN, 1.0f, true, false);
        // Back to the back buffer before the blue clear; without this the blue would overwrite the
        // green in the target. A failed assertion in this helper ends the helper alone, not the
        // test that called it.
        ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
        m_renderer->Clear(BLUE, 1.0f, true, true);
        m_renderer->EndFrame();
    }

    // Declared ahead of the renderer, so the video driver and the environment are set before SetUp
    // picks a backend and stay so until after TearDown.
    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    // Optional, so that nothing is made when the test is skipped and TearDown can choose the order
    // of destruction.
    std::optional<Renderer> m_renderer;
    std::optional<TestSupport::RendererResources> m_resources;
};

TEST_F(RendererGl, ADebugTargetAppearsInTheThumbnailAreaOnly)
{
    DrawThumbnailFrame();
    const std::vector<std::uint32_t> texels = BackBuffer();
    ASSERT_EQ(texels.size(), std::size_t(WIDTH) * HEIGHT);
    // One thumbnail: side = 128 lines, at the right edge from the top.
    for (std::uint32_t y : {0u, 64u, 127u})
    {
        // The left edge is 256 - 128 = 128, so columns 127 and 128 lie on either side of it. The
        // three lines test the top, the middle and the bottom.
        EXPECT_EQ(At(texels, 127, y), BLUE) << y;
        EXPECT_EQ(At(texels, 128, y), GREEN) << y;
        EXPECT_EQ(At(texels, 255, y), GREEN) << y;
        EXPECT_EQ(At(texels, 0, y), BLUE) << y;
    }
}

TEST_F(RendererGl, TheCursorLandsQuadrantByQuadrantWhereDirect3DPutsIt)
{
    Texture* cursor = m_resources->MakeTexture(21, 32, 32, BufferReference::USAGE_TEXTURE_2D, 0);
    BufferUpdate* update = AllocBufferUpdate(cursor->m_buffer, 0, 0, 0, 0);
    // Four bytes per texel and no padding between rows; the offsets below rely on it.
    ASSERT_EQ(update->size, 32 * 32 * 4);
    for (std::uint32_t y = 0; y < 32; ++y)
    {
        for (std::uint32_t x = 0; x < 32; ++x)
        {
            // Four quadrants of 16 x 16, each with its own colour, so that a flip or a swap of
            // axes shows. Texel (20, 5) is green and (5, 20) is blue.
            const D3DCOLOR colour = y < 16 ? (x < 16 ? RED : GREEN) : (x < 16 ? BLUE : WHITE);
            std::memcpy(update->data + (y * 32 + x) * 4, &colour, 4);
        }
    }
    ASSERT_TRUE(m_renderer->ApplyBufferUpdate(update, true));
    ASSERT_TRUE(cursor->IsReady());
    // The hot spot puts the cursor's corner at (16, 16) of the client area wherever the pointer is.
    Win32::POINT position{};
    Win32::GetCursorPos(&position);
    Win32::ScreenToClient(m_renderer->GetWindow(), &position);
    // The renderer subtracts the hot spot from the pointer: x - (x - 16) = 16. Less half a pixel,
    // the quad runs from 15.5 to 47.5 and covers pixels 16 to 47.
    ASSERT_TRUE(m_renderer->SetSoftwareCursor(cursor, position.x - 16, position.y - 16, true));
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
    m_renderer->Clear(BLACK, 1.0f, true, true);
    m_renderer->EndFrame();
    const std::vector<std::uint32_t> texels = BackBuffer();
    ASSERT_EQ(texels.size(), std::size_t(WIDTH) * HEIGHT);
    // Opposite corners of each quadrant are read, since a shift by one pixel would change at least
    // one of them. The black texels lie just outside the cursor.
    EXPECT_EQ(At(texels, 16, 16), RED);
    EXPECT_EQ(At(texels, 31, 31), RED);
    EXPECT_EQ(At(texels, 32, 16), GREEN);
    EXPECT_EQ(At(texels, 47, 31), GREEN);
    EXPECT_EQ(At(texels, 16, 32), BLUE);
    EXPECT_EQ(At(texels, 31, 47), BLUE);
    EXPECT_EQ(At(texels, 32, 32), WHITE);
    EXPECT_EQ(At(texels, 47, 47), WHITE);
    EXPECT_EQ(At(texels, 15, 15), BLACK);
    EXPECT_EQ(At(texels, 48, 48), BLACK);
    EXPECT_EQ(At(texels, 48, 20), BLACK);
}

TEST_F(RendererGl, TheScreenshotMatchesTheBackBufferWithinJpegError)
{
    TestSupport::TempFolder folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    DrawThumbnailFrame();
    // Read before the next present, which may discard the contents of the back buffer.
    const std::vector<std::uint32_t> texels = BackBuffer();
    ASSERT_EQ(texels.size(), std::size_t(WIDTH) * HEIGHT);
    // Moves the finished frame to the front buffer, where SaveScreenshot takes its picture.
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    ASSERT_TRUE(m_renderer->SaveScreenshot());
    const TestSupport::RgbImage image = TestSupport::DecodeJpeg(TestSupport::TempFolder::ReadFile("screen000.jpg"));
    ASSERT_EQ(image.width, int(WIDTH));  // the window's rectangle of the screen
    ASSERT_EQ(image.height, int(HEIGHT));
    // Samples the middle of the 8 x 8 blocks in which JPEG stores its data. The edge between blue
    // and green at x = 128 falls between two blocks (128 / 8 = 16), so its ringing stays out of
    // the samples at 124 and 132.
    for (std::uint32_t y = 4; y < HEIGHT; y += 8)
    {
        for (std::uint32_t x = 4; x < WIDTH; x += 8)
        {
            const D3DCOLOR texel = At(texels, x, y);
            // Texels are packed as ARGB, while the decoded image has red first: red is bits 16 to
            // 23, green 8 to 15 and blue 0 to 7.
            ASSERT_NEAR(image.At(int(x), int(y))[0], (texel >> 16) & 0xFF, 8) << x << "," << y;
            ASSERT_NEAR(image.At(int(x), int(y))[1], (texel >> 8) & 0xFF, 8) << x << "," << y;
            ASSERT_NEAR(image.At(int(x), int(y))[2], texel & 0xFF, 8) << x << "," << y;
        }
    }
}
}

namespace
{
// A pass whose script names a colour target draws into the target registered under the parameter's semantic,
// cleared with the colour the script names.
TEST_F(RendererGl, AnEffectPassClearsItsTargetWithTheColourItsScriptNames)
{
    const char* text = R"(float4 FogColor : FOG_COLOUR = {0, 0, 1, 1};
texture Foo : FOO_TARGET;
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = vec4(POSITION0, 1.0); } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default
{
    pass P < string Script = "RenderColorTarget0=Foo;Clear=Color;ClearSetColor=FogColor;"; > { VertexShader = VS; PixelShader = PS; }
}
)";
    CookedEffect cooked{{}, "target.fx", text};
    std::vector<std::uint8_t> bytes;
    std::string error;
    // Turns the effect text into the bytes that D3DXCreateEffect reads.
    ASSERT_TRUE(WriteCookedEffect(cooked, bytes, error));
    ID3DXEffect* created = nullptr;
    ASSERT_EQ(D3DXCreateEffect(m_renderer->GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr,
                  D3DXFX_NOT_CLONEABLE, nullptr, &created, nullptr),
        D3D_OK);
    EffectCompiler effect;
    effect.SetSource("target", nullptr, true);
    ASSERT_TRUE(effect.Setup(&*m_renderer, created));
    static const char* const TARGET_PATH = "FOO_TARGET";
    Texture* target = m_resources->MakeTarget(21, 64, 64);
    // The path is what ties this target to the effect: it equals the semantic of the texture Foo,
    // which the script names as its colour target.
    target->m_desc.SetPath(TARGET_PATH);
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    m_renderer->AddRenderTarget(target, false, false, false);
    // Red first, so that blue found later can have come only from the pass.
    m_renderer->Clear(RED, 1.0f, true, false);
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
    ASSERT_TRUE(effect.SelectTechnique(0));
    int draws = 0;
    // The callback counts and draws nothing. The pixel shader's white therefore never reaches the
    // target, and what is read back is the result of the clear alone.
    effect.RenderPasses(&*m_renderer, [&]() { ++draws; });
    EXPECT_EQ(draws, 1);
    auto* object = static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(target->m_buffer->m_deviceObject));
    ASSERT_NE(object, nullptr);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system memory surface of the target's own size and format.
    ASSERT_EQ(m_renderer->GetDevice()->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                  nullptr),
        D3D_OK);
    // Not an ASSERT, so that a failure still reaches the release of the copy.
    EXPECT_EQ(m_renderer->GetDevice()->GetRenderTargetData(object->LevelSurface(0, 0), copy), D3D_OK);
    const std::vector<std::uint8_t> texels = TestSupport::ReadLocked(copy);
    copy->Release();
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    std::uint32_t first = 0;
    std::memcpy(&first, texels.data(), 4);
    EXPECT_EQ(first, BLUE);  // FogColor over the red it held
    m_renderer->EndFrame();
    // The effect gives up its device objects here, while the renderer still has its device.
    effect.ReleaseDeviceObjects(&*m_renderer);
}
}
