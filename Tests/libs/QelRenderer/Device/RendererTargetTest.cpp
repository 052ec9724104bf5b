// Tests/libs/QelRenderer/Device/RendererTargetTest.cpp
#include <gtest/gtest.h>

#include <bit>

#include "QelRenderer/Device/DeviceTables.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// Checks how the renderer binds colour targets, depth surfaces, viewports and scissors, by reading
// the state the null device holds and the calls it logs. A test makes textures through
// m_resources, registers them with AddRenderTarget, which also binds them at slot 0, and switches
// between them with SetRenderTarget. The current target is a number: 0 is the back buffer and
// added targets count from 1, so number n is entry n - 1 of GetRenderTargets. Where pixels matter,
// ReadSurface fetches them from level zero of the texture.
class RendererTargets : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        // The base SetUp creates m_renderer and m_resources, so it has to run before InitRenderer.
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(1280, 720));
    }
    IDirect3DSurface9* LevelZero(Texture* texture)
    {
        // Static casts check nothing at run time, so the texture must be a plain 2D one whose
        // device object already exists.
        auto* object = static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(texture->m_buffer->m_deviceObject));
        return object->LevelSurface(0, 0);
    }
};

TEST_F(RendererTargets, DepthTargetsWithoutHardwareDepthTexturesAreMadeAsColour)
{
    // Turned off before the target is added, so that it applies when the format of the device
    // texture is chosen.
    m_renderer->SetHardwareDepthTextures(false);
    Texture* shadow = m_resources->MakeTarget(75, 64, 64);
    m_renderer->AddRenderTarget(shadow, true, false, false);
    ASSERT_NE(shadow->m_buffer->m_deviceObject, nullptr);
    auto* object = static_cast<IDirect3DBaseTexture9*>(static_cast<IUnknown*>(shadow->m_buffer->m_deviceObject));
    EXPECT_EQ(object->Format(), D3DFMT_A8R8G8B8);
    // Asked for as format 75, the texture must end up as A8R8G8B8, and the buffer has to report
    // that format's code, 21, as well.
    EXPECT_EQ(BufferFormatCode(shadow->m_buffer), 21);
    EXPECT_EQ(Device().State().targets[0], LevelZero(shadow));
    EXPECT_EQ(m_renderer->GetCurrentTarget(), 1u);
}

TEST_F(RendererTargets, DepthTargetsBindTheirTextureAsDepthWithTheirBiases)
{
    Texture* shadow = m_resources->MakeTarget(75, 64, 64);
    m_renderer->AddRenderTarget(shadow, true, false, false);
    // This reference into the renderer's list is used only until the next AddRenderTarget; after
    // that, entries are looked up by index.
    const RenderTargetEntry& entry = m_renderer->GetRenderTargets()[0];
    ASSERT_NE(entry.colour, nullptr);
    // Direct3D 9 wants a colour surface at slot 0 even for a depth-only pass, so the entry carries
    // one of the NULL format while the shadow texture itself is bound as depth.
    EXPECT_EQ(entry.colour->Desc().Format, D3DFMT_NULL);
    EXPECT_EQ(Device().State().depthStencil, LevelZero(shadow));
    EXPECT_EQ(Device().State().targets[0], entry.colour);
    // Render states are DWORDs, and the float ones hold the float's bit pattern; converting 0.01f
    // by value would give 0 and match nothing.
    EXPECT_EQ(Device().State().RenderState(D3DRS_DEPTHBIAS), std::bit_cast<DWORD>(0.01f));
    EXPECT_EQ(Device().State().RenderState(D3DRS_SLOPESCALEDEPTHBIAS), std::bit_cast<DWORD>(0.9f));

    // A colour target using depth without its own takes the back buffer's, with no bias.
    Texture* colour = m_resources->MakeTarget(21, 64, 64);
    m_renderer->AddRenderTarget(colour, true, false, false);
    EXPECT_EQ(Device().State().depthStencil, Device().AutoDepthStencil());
    // Zero is also the bit pattern of 0.0f, so this shows that the shadow target's bias did not
    // carry over.
    EXPECT_EQ(Device().State().RenderState(D3DRS_DEPTHBIAS), 0u);
    Texture* owned = m_resources->MakeTarget(21, 32, 32);
    // The third argument gives this target a depth surface of its own. It is the third target
    // added, hence entry 2 below.
    m_renderer->AddRenderTarget(owned, true, true, false);
    ASSERT_NE(m_renderer->GetRenderTargets()[2].depth, nullptr);
    EXPECT_EQ(Device().State().depthStencil, m_renderer->GetRenderTargets()[2].depth);
}

TEST_F(RendererTargets, TheBackBufferAtAnotherSlotUnbindsItAndKeepsTheCurrentTarget)
{
    Texture* first = m_resources->MakeTarget(21, 64, 64);
    Texture* second = m_resources->MakeTarget(21, 64, 64);
    m_renderer->AddRenderTarget(first, false, false, false);
    m_renderer->AddRenderTarget(second, false, false, false);
    // After the two adds the second target sits at slot 0. This puts the first one back there
    // before the second goes to slot 1.
    ASSERT_TRUE(m_renderer->SetRenderTarget(first, 0, false, false));
    ASSERT_TRUE(m_renderer->SetRenderTarget(second, 1, false, false));
    EXPECT_EQ(Device().State().targets[1], LevelZero(second));
    // The current target follows slot 0: it is still number 1, although number 2 was bound last.
    EXPECT_EQ(m_renderer->GetCurrentTarget(), 1u);
    // Null means the back buffer at slot 0, but at any slot above it, as here, it just empties the
    // slot.
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 1, false, false));
    EXPECT_EQ(Device().State().targets[1], nullptr);
    EXPECT_EQ(Device().State().depthStencil, nullptr);
    EXPECT_EQ(m_renderer->GetCurrentTarget(), 1u);
    EXPECT_EQ(Device().State().targets[0], LevelZero(first));
}

TEST_F(RendererTargets, ViewportsAndScissorsAreFractionsOfTheTarget)
{
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
    // On the 1280 by 720 back buffer the left edge is 0.25 * 1280 = 320 and the top 0.25 * 720 =
    // 180; the size is half of each side, 640 by 360.
    m_renderer->SetViewportRect(ViewportRect{0.25f, 0.25f, 0.75f, 0.75f});
    const D3DVIEWPORT9& viewport = Device().State().viewport;
    EXPECT_EQ(viewport.X, 320u);
    EXPECT_EQ(viewport.Y, 180u);
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(viewport.Height, 360u);
    // The members run top, left, bottom, right: top 0.5 * 720 = 360, left 0.25 * 1280 = 320,
    // bottom 720, right 0.5 * 1280 = 640. The fractions are of the whole target, not of the
    // viewport set above.
    m_renderer->SetScissorFromRect(ViewportRect{0.5f, 0.25f, 1.0f, 0.5f});
    EXPECT_EQ(Device().State().scissor.left, 320);
    EXPECT_EQ(Device().State().scissor.top, 360);
    EXPECT_EQ(Device().State().scissor.right, 640);
    EXPECT_EQ(Device().State().scissor.bottom, 720);

    // Kept across a target change, the stored rectangle applies to the new target's size.
    Texture* small = m_resources->MakeTarget(21, 100, 40);
    m_renderer->AddRenderTarget(small, false, false, false);
    m_renderer->SetViewportRect(ViewportRect{0.5f, 0.5f, 1.0f, 1.0f});
    // With the third argument true the stored rectangle survives the bind, and the scissor is
    // worked out from it: 0.5 * 100 = 50 and 0.5 * 40 = 20.
    ASSERT_TRUE(m_renderer->SetRenderTarget(small, 0, true, false));
    EXPECT_EQ(Device().State().scissor.left, 50);
    EXPECT_EQ(Device().State().scissor.top, 20);
    // With it false the rectangle goes back to the full target, so the viewport is 100 wide again.
    ASSERT_TRUE(m_renderer->SetRenderTarget(small, 0, false, false));
    EXPECT_EQ(m_renderer->GetViewportRect().right, 1.0f);
    EXPECT_EQ(m_renderer->GetViewportRect().left, 0.0f);
    EXPECT_EQ(Device().State().viewport.Width, 100u);
}

TEST_F(RendererTargets, LeavingATargetWithTheResolveFlagCopiesItIntoItsTexture)
{
    // The separate-target usage makes drawing go to a colour surface in the entry rather than to
    // the texture, which is why a copy is needed later.
    Texture* target = m_resources->MakeTarget(21, 16, 16, Renderer::USAGE_SEPARATE_TARGET);
    m_renderer->AddRenderTarget(target, false, false, false);
    const RenderTargetEntry& entry = m_renderer->GetRenderTargets()[0];
    ASSERT_NE(entry.colour, nullptr);
    EXPECT_EQ(Device().State().targets[0], entry.colour);
    ASSERT_TRUE(m_renderer->SetRenderTarget(target, 0, false, true));
    m_renderer->Clear(D3DCOLOR_ARGB(255, 0, 200, 0), 1.0f, true, false);
    // The clear reached the separate surface only, so the texture must not show the colour yet.
    EXPECT_NE(ReadSurface(LevelZero(target))[0], D3DCOLOR_ARGB(255, 0, 200, 0));
    // Counted just before leaving the target, so that earlier copies do not matter and the switch
    // must add exactly one.
    const unsigned stretches = CallLog().Count("StretchRect");
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
    EXPECT_EQ(CallLog().Count("StretchRect"), stretches + 1);
    // ReadSurface packs its rows, so texel (5, 5) of the 16-wide target is at 5 * 16 + 5 = 85.
    EXPECT_EQ(ReadSurface(LevelZero(target))[5 * 16 + 5], D3DCOLOR_ARGB(255, 0, 200, 0));
    EXPECT_EQ(Device().State().targets[0], Device().BackBuffer());

    // Without the flag nothing is copied.
    ASSERT_TRUE(m_renderer->SetRenderTarget(target, 0, false, false));
    // The flag belongs to the latest bind, so the earlier true no longer counts and the copy count
    // stays put.
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
    EXPECT_EQ(CallLog().Count("StretchRect"), stretches + 1);
}

// The holder forms act on the holder's texture; a holder without one means the back buffer (or, for the
// cursor, no texture).
TEST_F(RendererTargets, TheHolderFormsUseTheHeldTexture)
{
    Texture* target = m_resources->MakeTarget(21, 16, 16);
    Texture* copy = m_resources->MakeTarget(21, 16, 16);
    TextureHolder targetHolder;
    TextureHolder copyHolder;
    TextureHolder empty;
    targetHolder.SetTexture(target, false, 0);
    copyHolder.SetTexture(copy, false, 0);
    m_renderer->AddRenderTarget(targetHolder, false, false, false);
    EXPECT_EQ(m_renderer->GetCurrentTarget(), 1u);
    EXPECT_EQ(Device().State().targets[0], LevelZero(target));
    m_renderer->Clear(D3DCOLOR_ARGB(255, 0, 0, 200), 1.0f, true, false);
    // Copies the bound target into the other holder's texture while the target stays bound; texel
    // (3, 3) is then read at 3 * 16 + 3 = 51.
    m_renderer->ResolveRenderTarget(copyHolder, true);
    EXPECT_EQ(ReadSurface(LevelZero(copy))[3 * 16 + 3], D3DCOLOR_ARGB(255, 0, 0, 200));
    ASSERT_TRUE(m_renderer->SetRenderTarget(empty, 0, false, false));
    EXPECT_EQ(m_renderer->GetCurrentTarget(), 0u);
    ASSERT_TRUE(m_renderer->SetRenderTarget(targetHolder, 0, false, false));
    EXPECT_EQ(m_renderer->GetCurrentTarget(), 1u);

    // The cursor drawn at the frame's end samples the held texture.
    ASSERT_TRUE(m_renderer->SetRenderTarget(nullptr, 0, false, false));
    ASSERT_TRUE(m_renderer->SetSoftwareCursor(copyHolder, 0, 0, true));
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    // Cleared after the frame has begun, so that the single draw counted is the cursor's, made
    // inside EndFrame.
    CallLog().Clear();
    m_renderer->EndFrame();
    ASSERT_EQ(CallLog().draws.size(), 1u);
    EXPECT_EQ(CallLog().draws[0].textures[0], copy->m_buffer->m_deviceObject);
}
}
