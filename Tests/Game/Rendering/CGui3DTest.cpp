/*
 * Tests the text, icon and gauge-panel overlays that hang in the world at their targets' anchors.
 * One fixture runs on a null device and checks upload and post counts, links, meshes and material
 * parameters; the other draws through gl and measures lit pixels. Setters such as SetText queue
 * work, so what the octree or render thread holds is checked only after a frame has applied the
 * octree's commands and let the posted work finish. The current renderer and the play overlays are
 * shared outside the fixtures, so each TearDown has to clear what its tests set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <SDL.h>
#include <cmath>
#include <vector>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Text/Font.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGui3D.h"
#include "Rendering/IOverlayTarget.h"
#include "World/CWorld.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
// A unit as the overlays see it: an anchor, the hit chance it shows as attacker, its panel slot.
class FakeOverlayTarget : public IOverlayTarget
{
public:
    Math::LocalVector3 GetOverlayAnchor() const override { return anchor; }
    // Ignores the unit asked about: whichever target the overlay passes, the answer is this
    // object's chance field, which tests change between updates.
    float GetHitChanceOn(const IOverlayTarget&) const override { return chance; }
    CGuiPanel3D* GetGaugePanel3D() const override { return panel.get(); }
    void SetGaugePanel3D(std::unique_ptr<CGuiPanel3D> made) override { panel = std::move(made); }

    // The three axes differ and none is zero, so a panel left at the origin or given swapped axes
    // fails the position check.
    Math::LocalVector3 anchor{3.0f, -4.0f, 2.5f};
    float chance = 50.0f;
    std::unique_ptr<CGuiPanel3D> panel;
};

// What a gauge panel's material holds for its two bars.
struct PanelParameters
{
    std::array<float, 2> values{};
    std::array<std::array<float, 3>, 2> starts{};
    std::array<std::array<float, 3>, 2> ends{};

    // The last argument is the buffer size in bytes: two floats make 8, and two colours of three
    // floats make 24. Nested std::arrays of floats lie contiguously, so one call fills both
    // colours.
    static PanelParameters Of(const QelRenderer::Material& material)
    {
        PanelParameters read;
        material.GetParameter("GUIPANELVALUES", read.values.data(), 2, 0, sizeof(read.values));
        material.GetParameter("GUIPANELSTARTCOLORS", read.starts.data(), 2, 0, sizeof(read.starts));
        material.GetParameter("GUIPANELENDCOLORS", read.ends.data(), 2, 0, sizeof(read.ends));
        return read;
    }
};

// The overlays on the null device, in an empty world's octree, with the demo's "Text_02" font.
class CGui3DTest : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        ASSERT_TRUE(Start());
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
        ASSERT_TRUE(RenderingTest::LoadDemoFont(*m_renderer));
    }

    // Runs even when an ASSERT in SetUp has stopped it halfway, so the renderer may still be null
    // here. The overlays go first because they keep pointers to m_targets and have links in the
    // world's octree.
    void TearDown() override
    {
        DestroyPlayOverlays();
        for (FakeOverlayTarget& target : m_targets)
            target.panel.reset();  // before the world and its octree
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        CRendererTest::TearDown();
    }

    // The queued Link commands applied, then everything posted drawn.
    void Frame()
    {
        {
            // FlushCommands is called with the octree locked; the inner block ends the lock before
            // Settle starts.
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            m_world->GetOctree()->FlushCommands();
        }
        Settle();
    }

    // Gives null when the element has no draw entries yet, which is the case a test has to assert
    // against before reading counts. Call it after Frame, so that queued link commands have been
    // applied.
    const QelRenderer::DrawGeometry* FirstEntry(const CGui3D& element)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        const auto& entries = element.GetLink()->GetHead().drawEntries;
        return entries.empty() ? nullptr : entries[0].drawGeometry;
    }

    // Dereferences the link, so it may be asked only of an element that has made one; a text
    // without a font has none.
    static bool IsHidden(const CGui3D& element) { return element.GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN); }

    std::unique_ptr<CWorld> m_world;
    std::array<FakeOverlayTarget, 2> m_targets;
};

// Traces the upload count through four calls: 1 for the first text, still 1 for the repeat, still
// 1 for the empty text, then 2. Link and mesh pointers must stay the same throughout, so hiding is
// a flag on the link and not a teardown.
TEST_F(CGui3DTest, TheSameTextTwiceUploadsOnceAndAnEmptyOneHidesAndKeepsTheMesh)
{
    CGuiText3D text;
    ASSERT_NE(text.GetFont(), nullptr);
    text.SetText("Warden", 0.0f, 1.0f, 0);
    ASSERT_NE(text.GetLink(), nullptr);
    QelRenderer::Link* link = text.GetLink();
    QelRenderer::Geometry* mesh = text.GetGeometry();
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(IsHidden(text));

    EXPECT_EQ(text.GetUploadCount(), 1u);
    text.SetText("Warden", 0.0f, 1.0f, 0);
    EXPECT_EQ(text.GetUploadCount(), 1u);

    text.SetText("", 0.0f, 1.0f, 0);
    EXPECT_TRUE(IsHidden(text));
    EXPECT_EQ(text.GetUploadCount(), 1u);
    EXPECT_EQ(text.GetLink(), link);
    EXPECT_EQ(text.GetGeometry(), mesh);

    // The empty text replaced the stored one, so the same word now counts as a change and is
    // uploaded again, into the mesh already there.
    text.SetText("Warden", 0.0f, 1.0f, 0);
    EXPECT_FALSE(IsHidden(text));
    EXPECT_EQ(text.GetUploadCount(), 2u);
    EXPECT_EQ(text.GetLink(), link);
    EXPECT_EQ(text.GetGeometry(), mesh);
}

TEST_F(CGui3DTest, NCodePointsDrawTwoNTrianglesOfFourNVerticesAndTheTextKeeps127Bytes)
{
    struct Case
    {
        std::string text;
        // Counts characters, not bytes, and sets the expected mesh size; kept counts the bytes
        // left after the cut at 127.
        std::int32_t codePoints;
        std::size_t kept;
    };
    // In the second case the two accented letters take two bytes each, so 5 characters make 7
    // bytes, and the space gets a quad like the others. This holds only if the source is compiled
    // as UTF-8. In the last case 128 bytes go in and 127 stay.
    const Case cases[] = {
        {"A", 1, 1},
        {"Hé ça", 5, 7},
        {std::string(200, 'x'), 127, 127},
        // The 127th byte opens a two-byte character: the cut half reads as one character.
        {std::string(126, 'x') + "\xC3\xA9", 127, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CGuiText3D text;
        text.SetText(c.text.c_str(), 1.0f, 0.0f, -1);
        EXPECT_EQ(std::string(text.GetText()).size(), c.kept);
        Frame();
        const QelRenderer::DrawGeometry* draw = FirstEntry(text);
        ASSERT_NE(draw, nullptr);
        // Each character is a quad of its own with no shared vertices: 5 characters give 10
        // triangles and 20 vertices, 127 give 254 and 508.
        EXPECT_EQ(draw->GetPrimitiveCount(), 2 * c.codePoints);
        EXPECT_EQ(draw->GetVertexCount(), 4 * c.codePoints);
        // Setting the same long text again changes nothing: it compares as the kept 127 bytes.
        text.SetText(c.text.c_str(), 1.0f, 0.0f, -1);
        EXPECT_EQ(text.GetUploadCount(), 1u);
    }
}

// My change: the width and the font's line height divide every vertex, so a text none of whose glyphs the font
// has (width 0) is hidden and nothing is uploaded.
TEST_F(CGui3DTest, ATextOfGlyphsTheFontLacksIsHiddenWithoutUpload)
{
    CGuiText3D text;
    // Shows a drawable text first, so that the hidden flag checked below must come from the second
    // call and the count of 1 from this one.
    text.SetText("Warden", 0.0f, 1.0f, 0);
    text.SetText("\xE4\xB8\x80\xE4\xB8\x81", 0.0f, 1.0f, 0);
    EXPECT_TRUE(IsHidden(text));
    EXPECT_EQ(text.GetUploadCount(), 1u);
}

TEST_F(CGui3DTest, WithoutTheFontNothingIsMade)
{
    CGuiText3D text("NoSuchFont");
    text.SetText("Warden", 0.0f, 1.0f, 0);
    // With no font the call returns without a link and without storing the text, and GetText still
    // yields an empty string rather than null.
    EXPECT_EQ(text.GetLink(), nullptr);
    EXPECT_STREQ(text.GetText(), "");
}

// The index alone decides whether an icon has changed. The name only picks the texture file, so
// callers must give each name its own index or the old picture stays.
TEST_F(CGui3DTest, TheSameIconIndexPostsOnceAndAnotherNameWithThatIndexNothing)
{
    CGuiIcon3D icon;
    EXPECT_EQ(icon.GetIconIndex(), -1);
    icon.SetIcon("Mage", 2);
    ASSERT_NE(icon.GetLink(), nullptr);
    EXPECT_EQ(icon.GetIconIndex(), 2);
    // The holder gets its texture through posted work, so it is read only once a frame has run.
    Frame();
    const QelRenderer::Texture* shown = icon.GetTextureHolder()->GetHeldTexture();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->m_desc.GetPath(), "3D/Textures/Gui/3D_Display_Mage.tga -u8888");

    EXPECT_EQ(icon.GetTexturePostCount(), 1u);
    icon.SetIcon("Mage", 2);
    // Index 2 is already shown, so the new name is ignored and the Mage texture remains; with
    // index 4 below, the same name does post.
    icon.SetIcon("Tank", 2);
    EXPECT_EQ(icon.GetTexturePostCount(), 1u);
    Frame();
    EXPECT_EQ(icon.GetTextureHolder()->GetHeldTexture(), shown);

    icon.SetIcon("Tank", 4);
    EXPECT_EQ(icon.GetTexturePostCount(), 2u);
    Frame();
    EXPECT_STREQ(icon.GetTextureHolder()->GetHeldTexture()->m_desc.GetPath(),
                 "3D/Textures/Gui/3D_Display_Tank.tga -u8888");

    for (const char* none : {"", static_cast<const char*>(nullptr)})
    {
        // On the second pass the icon is hidden with index 4 still stored, so this also proves
        // that an unchanged index makes a hidden icon visible again.
        icon.SetIcon("Tank", 4);
        EXPECT_FALSE(IsHidden(icon));
        // An empty or null name hides the icon before the index is taken, which is why 0 is not
        // stored and 4 survives.
        icon.SetIcon(none, 0);
        EXPECT_TRUE(IsHidden(icon));
        EXPECT_EQ(icon.GetIconIndex(), 4);
    }
}

TEST_F(CGui3DTest, TheHitChanceTextShowsThePercentAndTheElementsFollowTheirTargets)
{
    CreatePlayOverlays();
    // Only the slots from PLAY_OVERLAY_NAME upward are filled; lower ones stay null, so code that
    // walks the slots has to check each one.
    for (std::int32_t index = 0; index < PLAY_OVERLAY_COUNT; ++index)
        EXPECT_EQ(GetPlayOverlay(index) != nullptr, index >= PLAY_OVERLAY_NAME) << index;
    FakeOverlayTarget& target = m_targets[0];
    FakeOverlayTarget& attacker = m_targets[1];
    CGuiText3D* chance = GetPlayOverlayText(PLAY_OVERLAY_HIT_CHANCE);
    CGuiText3D* name = GetPlayOverlayText(PLAY_OVERLAY_NAME);
    chance->SetTarget(&target);
    name->SetTarget(&target);
    name->SetText("Warden", 0.0f, 1.0f, 0);

    // No attacker: no chance is shown.
    UpdatePlayOverlays();
    EXPECT_STREQ(chance->GetText(), "");

    // The second object is the attacker: the text shows its GetHitChanceOn for the target. The
    // chance is asked for again on every update, so changing the field is enough to change the
    // text.
    chance->SetSecondObject(&attacker);
    struct Case
    {
        float chance;
        const char* shown;
    };
    for (const Case& c : {Case{100.0f, "100%"}, Case{37.4f, "37%"}, Case{5.0f, "5%"}})
    {
        attacker.chance = c.chance;
        UpdatePlayOverlays();
        EXPECT_STREQ(chance->GetText(), c.shown);
    }
    // Moved after SetTarget on purpose: the elements must read the anchor at update time instead
    // of keeping the one they were given.
    target.anchor = {10.5f, 20.25f, 3.0f};
    UpdatePlayOverlays();
    Frame();
    for (const CGui3D* element : {static_cast<const CGui3D*>(chance), static_cast<const CGui3D*>(name)})
    {
        EXPECT_EQ(element->GetLink()->GetPosition(), Math::FixedVector3::FromLocal(target.anchor));
        EXPECT_EQ(element->GetLink()->GetScale(), 1.0f);
    }

    // TearDown calls this again, so destroying must also work when all slots are already empty.
    DestroyPlayOverlays();
    for (std::int32_t index = 0; index < PLAY_OVERLAY_COUNT; ++index)
        EXPECT_EQ(GetPlayOverlay(index), nullptr) << index;
}

TEST_F(CGui3DTest, AGaugePanelIsMadeOnceAtItsOwnersAnchorAndTakesBothBars)
{
    FakeOverlayTarget& owner = m_targets[0];
    CGuiPanel3D* panel = EnsureGaugePanel3D(owner);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(EnsureGaugePanel3D(owner), panel);
    ASSERT_NE(panel->GetLink(), nullptr);
    // CreateQuadMesh hands out the same mesh on repeated calls, so panels share it and differ only
    // in their material parameters.
    EXPECT_EQ(panel->GetGeometry(), m_world->CreateQuadMesh());
    ASSERT_NE(panel->GetMaterial(), nullptr);
    PanelParameters shown = PanelParameters::Of(*panel->GetMaterial());
    EXPECT_EQ(shown.values, (std::array<float, 2>{0.8f, 0.8f}));
    EXPECT_EQ(shown.starts[1], (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(shown.ends[1], (std::array<float, 3>{1.0f, 0.0f, 1.0f}));
    // A new panel already carries default bar values but stays out of sight until
    // UpdateGaugePanel3D first supplies real ones.
    EXPECT_FALSE(panel->IsShown());
    Frame();
    EXPECT_EQ(panel->GetLink()->GetPosition(), Math::FixedVector3::FromLocal(owner.anchor));

    const float start1[3] = {0.1f, 0.2f, 0.3f};
    const float end1[3] = {0.4f, 0.5f, 0.6f};
    const float start2[3] = {0.7f, 0.8f, 0.9f};
    const float end2[3] = {1.0f, 0.5f, 0.0f};
    // Arguments go start, end, value for the first bar, then the same for the second. The colours
    // and values differ between bars, so a mix-up shows below.
    UpdateGaugePanel3D(owner, start1, end1, 0.25f, start2, end2, 0.75f);
    EXPECT_EQ(owner.GetGaugePanel3D(), panel);
    EXPECT_TRUE(panel->IsShown());
    shown = PanelParameters::Of(*panel->GetMaterial());
    EXPECT_EQ(shown.values, (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(shown.starts[0], (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(shown.starts[1], (std::array<float, 3>{0.7f, 0.8f, 0.9f}));
    EXPECT_EQ(shown.ends[0], (std::array<float, 3>{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(shown.ends[1], (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
}

// On gl under SDL's offscreen driver, drawn by a "ForwardAlpha" step into the back buffer: a left-aligned name at
// the origin, seen from 2 units in front, covers on screen what its glyphs cover of W / 64 units.
class CGui3DGl : public testing::Test
{
protected:
    static constexpr std::uint32_t WIDTH = 320;
    static constexpr std::uint32_t HEIGHT = 240;
    // Used both to place the camera and in ScreenX; the expected columns are right only while the
    // two agree.
    static constexpr float DISTANCE = 2.0f;

    // The skip leaves before anything is built, and TearDown still runs, so the pointers it uses
    // may be null.
    void SetUp() override
    {
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
        m_folder.emplace(RenderingTest::BuildFolder().string());
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
        m_renderer = std::make_unique<CRenderer>([](const char*) {});
        std::uint32_t width = WIDTH;
        std::uint32_t height = HEIGHT;
        ASSERT_TRUE(m_renderer->Init(&width, &height, 0, nullptr, false, false, false));
        // Init takes the size by pointer and could change it, while the readback and the column
        // arithmetic rely on WIDTH.
        ASSERT_EQ(width, WIDTH);
        TestSupport::KeepGlDriverLoaded();
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        ASSERT_TRUE(RenderingTest::LoadDemoFont(*m_renderer));
        // Registered before the overlay's effect is first asked for, so that it selects this step.
        QelRenderer::RenderStepDesc desc;
        desc.name = "ForwardAlpha";
        desc.id = 2;
        desc.bindTargets = 0;
        m_step.ConstructFromDesc(desc);
        thread->RegisterRenderStep(m_step);
        m_camera = QelRenderer::Camera::Create();
        // This reference is paired with the Release in TearDown.
        m_camera->AddRef();
        m_camera->SetAspect(static_cast<float>(WIDTH) / static_cast<float>(HEIGHT));
        m_camera->SetClipRange(0.5f, 1000.0f, false, true);
        // Camera and target share x and height, so the view is level along y and an anchor at x 0
        // falls on the centre column.
        m_visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -DISTANCE, 0.6f}));
        m_visitor.SetTarget(Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.6f}));
    }

    void TearDown() override
    {
        // The text goes before the world its link lives in, and the renderer goes last.
        m_text.reset();
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        if (m_camera != nullptr)
            m_camera->Release();
        m_renderer.reset();
    }

    // One frame of the step over a black back buffer, read back before anything presents it.
    std::vector<std::uint32_t> Draw()
    {
        QelRenderer::LOctreeRoot* octree = m_world->GetOctree();
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
            octree->FlushCommands();
        }
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::Renderer* device = m_renderer->GetDevice();
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::vector<std::uint32_t> texels;
        ThreadsTest::ItemOptions read;
        read.lane = 1;
        // Writes into a local of Draw from a posted item, so Draw must not return before the wait
        // below has seen the work finish. Posted between the tree and the end of the scene, it
        // reads the finished picture.
        read.work = [&] { texels = TestSupport::ReadRenderTarget(device->GetDevice(), WIDTH, HEIGHT); };
        QelRenderer::spQuery done(thread->CreateQuery());
        thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        thread->PostSetRenderTarget(nullptr, true, true, black, 1.0f, false, false, 0);
        EXPECT_TRUE(thread->DrawTree(octree, m_camera, &m_visitor, m_step, 1, 0, nullptr, nullptr));
        thread->PostWork(new ThreadsTest::RenderItem(m_trace, "read", read));
        thread->PostEndScene(false);
        EXPECT_TRUE(ThreadsTest::WaitUntil([&] {
            return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                   !QelRenderer::RenderThread::IsEndScenePending();
        }));
        return texels;
    }

    // The first and last columns holding a lit pixel, or (-1, -1).
    static std::pair<int, int> LitColumns(const std::vector<std::uint32_t>& texels)
    {
        std::pair<int, int> columns{-1, -1};
        // The size test keeps an empty or short readback from being indexed; the result is then
        // (-1, -1), the same as for a black frame.
        for (std::uint32_t y = 0; y < HEIGHT && texels.size() == std::size_t(WIDTH) * HEIGHT; ++y)
            for (std::uint32_t x = 0; x < WIDTH; ++x)
                if (((texels[std::size_t(y) * WIDTH + x] >> 16) & 0xFF) > 8)
                {
                    // The first hit replaces -1 outright, since a minimum with -1 would never
                    // move. Lit columns 100, 98 and 120 give (98, 120).
                    columns.first = columns.first < 0 ? int(x) : std::min(columns.first, int(x));
                    columns.second = std::max(columns.second, int(x));
                }
        return columns;
    }

    // The screen column of a point that far right of the view's centre line at the anchor's distance.
    static float ScreenX(float units)
    {
        // 45 / 360 of pi is half of a 45 degree vertical view angle in radians. SetUp sets no
        // angle, so the camera's initial one has to match. The half width is 2 * 0.414 * 320 / 240
        // = 1.105 units, so 0 maps to column 160 and 1.105 to 320.
        const float halfWidth = DISTANCE * std::tan(3.14159265f * 45.0f / 360.0f) * WIDTH / HEIGHT;
        return WIDTH * 0.5f * (1.0f + units / halfWidth);
    }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    // Declared before the renderer because posted items refer to it.
    ThreadsTest::Trace m_trace;
    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CWorld> m_world;
    std::unique_ptr<CGuiText3D> m_text;
    QelRenderer::RenderStep m_step;
    QelRenderer::Camera* m_camera = nullptr;
    QelRenderer::CameraPositionVisitor m_visitor;
};

TEST_F(CGui3DGl, ANameIsWOver64UnitsWideOnScreen)
{
    const char* const name = "Warden";
    m_text = std::make_unique<CGuiText3D>();
    const QelGui::Font* font = m_text->GetFont();
    ASSERT_NE(font, nullptr);
    m_text->SetText(name, 0.0f, 0.0f, -1);
    ASSERT_NE(m_text->GetLink(), nullptr);

    // Where the glyphs' boxes start and end along the pen, in font pixels, and the sum of the advances, W.
    float width = 0.0f;
    float inkLeft = 0.0f;
    float inkRight = 0.0f;
    // Takes one byte as one glyph, so the name must stay plain ASCII.
    for (const char* at = name; *at != '\0'; ++at)
    {
        const QelGui::FontGlyph& glyph = font->GetGlyph(static_cast<std::uint16_t>(*at));
        if (at == name)
            inkLeft = glyph.xOffset;
        // Computed before the advance is added, while width is still this glyph's pen start; the
        // last glyph's value remains. Two glyphs with offset 1, width 10 and advance 12 give left
        // 1, right 23 and width 24.
        inkRight = width + glyph.xOffset + glyph.width;
        width += glyph.xAdvance;
    }
    ASSERT_GT(width, 0.0f);

    std::pair<int, int> lit{-1, -1};
    // The name may not show in the first frames, so drawing repeats until a pixel lights up, at
    // most 300 times with 10 ms pauses.
    for (int frame = 0; frame < 300 && lit.first < 0; ++frame)
    {
        lit = LitColumns(Draw());
        if (lit.first < 0)
            SDL_Delay(10);
    }
    ASSERT_GE(lit.first, 0) << "the name never showed";
    // The effect puts the anchor at x 0.5 of the overlay; a font pixel is 1 / 64 unit. The glyphs' outer texels
    // may hold no ink, so the edges may fall a font pixel inside their boxes.
    const float fontPixel = ScreenX(1.0f / 64.0f) - ScreenX(0.0f);
    // An ink edge at font pixel 16 lies at 16 / 64 - 0.5 = -0.25 units, which is about column 124.
    const float expectedLeft = ScreenX(inkLeft / 64.0f - 0.5f);
    const float expectedRight = ScreenX(inkRight / 64.0f - 0.5f);
    // A font pixel spans about 2.26 columns here, so the edges may be off by about 3.8; the extra
    // 1.5 allows for rounding to whole pixels.
    const float tolerance = fontPixel + 1.5f;
    EXPECT_NEAR(lit.first, expectedLeft, tolerance);
    // The last lit column is an index, so its right edge is one further: column 200 ends at 201.
    EXPECT_NEAR(lit.second + 1.0f, expectedRight, tolerance);
}
}
