/*
 * Checks the fog of war from the circles of sight to the pixels. UpdateFogMaps turns circles and a
 * world rectangle into two byte maps, where 0 is clear and 255 is full fog: the current map is
 * computed afresh, while the explored map keeps what was once cleared. The first tests run on a
 * renderer without a device and cover the map arithmetic, the path points, the minimap camera and
 * the saved block. The later ones start a renderer and follow the world's change flag through
 * Update into the texture, then the minimap's drawing and redraw state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Common/Dt.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Platform/D3D9/D3D9.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CRenderer.h"
#include "Game/Rendering/FakeWorld.h"
#include "Game/Rendering/RendererTestFixture.h"

namespace FogOfWarTests
{
using Rule = CFogOfWarContext::RadiusRule;

// One texel per world unit: texel k of a row has its centre at -128 + k + 0.5.
const float RECT[4] = {-128.0f, -128.0f, 128.0f, 128.0f};

// Rows lie one after another, so column 129 of row 128 is byte 128 * 256 + 129 = 32897.
std::uint8_t Texel(std::span<const std::uint8_t> map, int column, int row)
{
    return map[static_cast<std::size_t>(row) * CFogOfWarContext::MAP_SIZE + column];
}

// A pass over a renderer that was never started: no device, the maps and the rules all the same.
class FogOfWarMaps : public testing::Test
{
protected:
    FogOfWarMaps() : m_pass(m_renderer) { m_pass.Init(m_renderer); }

    // Declared before the pass, because the pass is constructed from it and must be destroyed
    // first.
    CRenderer m_renderer{[](const char*) {}};
    CFogOfWarContext m_pass;
};

// A circle at (0.5, 0.5) sits on the centre of texel (128, 128); texel 128 + d of that row is d units away.
TEST_F(FogOfWarMaps, AUnitOfRadiusTenClearsTheCurrentMapToSixAndTheExploredMapToTwentyFive)
{
    const FogCircle circle{0.5f, 0.5f, 10.0f};
    // The last argument switches the fog on; the display mode test below passes false.
    m_pass.UpdateFogMaps({&circle, 1}, RECT, true);
    // Between the inner and outer distance the factor is (d² - inner²) / (outer² - inner²), and
    // the byte is cut, not rounded. At 8 the current map gets (64 - 36) / (100 - 36) = 0.4375,
    // times 255.999 = 111.99, so 111. At 29 the explored map gets (841 - 625) / (1089 - 625) =
    // 0.4655, so 119.
    struct Expect
    {
        int distance;
        int current;
        int explored;
    };
    // Current: inner 6, outer 10; explored: inner 25, outer 33; a fade byte is the factor times 255.999.
    const Expect expects[] = {
        {0, 0, 0},       {5, 0, 0},   {6, 0, 0},       {8, 111, 0},     {9, 179, 0},   {10, 255, 0},
        {11, 255, 0},    {25, 255, 0}, {29, 255, 119}, {33, 255, 255},  {60, 255, 255},
    };
    for (const Expect& e : expects)
    {
        EXPECT_EQ(Texel(m_pass.GetCurrentMap(), 128 + e.distance, 128), e.current) << e.distance;
        EXPECT_EQ(Texel(m_pass.GetExploredMap(), 128 + e.distance, 128), e.explored) << e.distance;
        // The same distance along the column must give the same byte, which would catch a fade
        // that is right along rows only.
        EXPECT_EQ(Texel(m_pass.GetExploredMap(), 128, 128 - e.distance), e.explored) << e.distance;
    }
}

TEST_F(FogOfWarMaps, ARadiusBelowFourSquaresItsNegativeInnerValue)
{
    // Radius 3: inner -1 (squared 1), outer 3: one unit away is still clear, two units give (4 - 1) / (9 - 1).
    const FogCircle circle{0.5f, 0.5f, 3.0f};
    m_pass.UpdateFogMaps({&circle, 1}, RECT, true);
    EXPECT_EQ(Texel(m_pass.GetCurrentMap(), 129, 128), 0);
    // 3 / 8 of 255.999 is 95.99, cut to 95.
    EXPECT_EQ(Texel(m_pass.GetCurrentMap(), 130, 128), 95);
    EXPECT_EQ(Texel(m_pass.GetCurrentMap(), 131, 128), 255);
}

TEST_F(FogOfWarMaps, NoCirclesOrAFogDisabledByTheDisplayModeClearTheCurrentMapAndKeepTheExploredMap)
{
    const FogCircle circle{0.5f, 0.5f, 10.0f};
    m_pass.UpdateFogMaps({&circle, 1}, RECT, true);
    // A copy, so the updates that follow cannot change the bytes they are compared with.
    const std::vector<std::uint8_t> explored(m_pass.GetExploredMap().begin(), m_pass.GetExploredMap().end());
    // Each round tries one cause alone: first no circle with the fog on, then a circle with the
    // fog off.
    for (bool withCircle : {false, true})
    {
        m_pass.UpdateFogMaps(withCircle ? std::span<const FogCircle>(&circle, 1) : std::span<const FogCircle>(),
                             RECT, !withCircle);
        // A fatal check, so a wrong map stops at its first bad texel and does not report
        // thousands.
        for (std::uint8_t byte : m_pass.GetCurrentMap())
            ASSERT_EQ(byte, 0);
        EXPECT_TRUE(std::equal(explored.begin(), explored.end(), m_pass.GetExploredMap().begin()));
    }
}

TEST_F(FogOfWarMaps, ExploredBytesOnlyFall)
{
    // The two centres are 121 units apart and each explored view reaches 33, so neither circle can
    // clear the other's texels. -60.5 is the centre of texel 67 (128 - 61) and 60.5 that of texel
    // 188 (128 + 60).
    const FogCircle first{-60.5f, 0.5f, 10.0f};
    const FogCircle second{60.5f, 0.5f, 10.0f};
    m_pass.UpdateFogMaps({&first, 1}, RECT, true);
    m_pass.UpdateFogMaps({&second, 1}, RECT, true);
    EXPECT_EQ(Texel(m_pass.GetExploredMap(), 128 - 61, 128), 0);  // the first unit's view stays explored
    EXPECT_EQ(Texel(m_pass.GetExploredMap(), 128 + 60, 128), 0);
    EXPECT_EQ(Texel(m_pass.GetCurrentMap(), 128 - 61, 128), 255);  // but is no longer seen
    // A texel near the edge, out of reach of both circles, was never explored.
    EXPECT_EQ(Texel(m_pass.GetExploredMap(), 128, 0), 255);
}

TEST(FogOfWarMapComputation, TheSplitGivesTheSameBytesAsATexelByTexelPass)
{
    // The circles cover awkward cases. Radius 2 under the first rule has inner -2 and outer 2,
    // whose squares are equal, so there is no fade band to divide by. The last circle's centre
    // lies below the rectangle at y = -127, and only the second rule's reach of 5 * 2.5 + 8 = 20.5
    // brings it inside.
    const FogCircle circles[] = {{-100.0f, -90.0f, 12.0f}, {3.3f, 7.1f, 2.0f}, {40.0f, 41.0f, 30.0f},
                                 {127.0f, -127.0f, 5.0f}};
    // A rule is a scale for the radius, then what is added for the inner and for the outer
    // distance. For radius 10 these two give 6 and 10, and 25 and 33, the distances of the current
    // and explored maps above.
    const Rule rules[] = {{1.0f, -4.0f, 0.0f}, {2.5f, 0.0f, 8.0f}};
    const float rect[4] = {-133.0f, -120.0f, 140.0f, 131.0f};  // texels neither square nor whole
    for (const Rule& rule : rules)
    {
        // Both maps start fully fogged, so differing bytes can come only from the two ways of
        // computing.
        std::vector<std::uint8_t> split(CFogOfWarContext::MAP_BYTES, 255);
        std::vector<std::uint8_t> plain(CFogOfWarContext::MAP_BYTES, 255);
        CFogOfWarContext::ComputeFogMap(rect, circles, split.data(), 256, 256, 256, rule);
        CFogOfWarContext::ComputeFogMapPerTexel(rect, circles, plain.data(), 256, 256, 256, rule);
        EXPECT_EQ(split, plain);
        // Guards the comparison: two maps that nothing was written to would be equal as well.
        EXPECT_NE(std::count(split.begin(), split.end(), 0), 0);
    }
}

TEST(FogOfWarMapComputation, ABlockNoCircleReachesIsLeftUntouched)
{
    // 77 is neither clear nor full fog, so a write of either value would show.
    std::vector<std::uint8_t> block(CFogOfWarContext::MAP_BYTES, 77);
    const FogCircle far{1000.0f, 1000.0f, 10.0f};
    CFogOfWarContext::ComputeFogMap(RECT, {&far, 1}, block.data(), 256, 256, 256, {2.5f, 0.0f, 8.0f});
    EXPECT_EQ(std::count(block.begin(), block.end(), 77), static_cast<long>(block.size()));
}

TEST_F(FogOfWarMaps, APointCloserThanTheMinimumDistanceIsDropped)
{
    EXPECT_TRUE(m_pass.AddPathPoint(0.0f, 0.0f, 2.0f));
    EXPECT_FALSE(m_pass.AddPathPoint(1.0f, 1.0f, 2.0f));  // d² 2 < 4
    // This point is also only √2 away from the refused (1, 1), so accepting it shows that a
    // refused point is not what the next one is measured from.
    EXPECT_TRUE(m_pass.AddPathPoint(2.0f, 0.0f, 2.0f));   // d² 4 is not closer
    ASSERT_EQ(m_pass.GetPathPoints().size(), 2u);
    EXPECT_EQ(m_pass.GetPathPoints()[1].x, 2.0f);
}

TEST_F(FogOfWarMaps, TheMinimapCameraLooksDownOnTheBoundsCentreFromFourHundredUnits)
{
    // The centre is ((-20 + 40) / 2, (-10 + 30) / 2) = (10, 10), which is 10000000 in fixed-point
    // units.
    m_pass.SetMapBounds(-20.0f, -10.0f, 40.0f, 30.0f);
    const QelRenderer::CameraPositionVisitor& visitor = m_pass.GetMinimapVisitor();
    EXPECT_EQ(visitor.position.x, 10000000);
    // The eye is 0.1 short of the centre in y, so the view is not exactly vertical. The expected
    // value goes through the same conversion to fixed point, so 9.9 is rounded alike on both
    // sides.
    EXPECT_EQ(visitor.position.y, Math::FixedVector3::FromLocal({0.0f, 10.0f - 0.1f, 0.0f}).y);
    EXPECT_EQ(visitor.position.z, 400000000);
    EXPECT_EQ(visitor.target.x, 10000000);
    EXPECT_EQ(visitor.target.y, 10000000);
    EXPECT_EQ(visitor.target.z, 0);
    // The orthographic edges are the bounds as they were given, not distances from the centre.
    // With planes at 1 and 800 the ground, 400 units below the eye, lies about midway in depth.
    const QelRenderer::ProjectionValues values = m_pass.GetMinimapCamera()->GetProjectionValues();
    EXPECT_EQ(values.orthographic, 1);
    EXPECT_EQ(values.left, -20.0f);
    EXPECT_EQ(values.right, 40.0f);
    EXPECT_EQ(values.top, 30.0f);
    EXPECT_EQ(values.bottom, -10.0f);
    EXPECT_EQ(values.nearPlane, 1.0f);
    EXPECT_EQ(values.farPlane, 800.0f);
    EXPECT_TRUE(m_pass.IsRedrawWanted());
}

// The saved block written by hand: an explored map with a pattern, then two points (1.0, -2.5) and (0.25, 8).
std::vector<std::uint8_t> GoldenBlock()
{
    std::vector<std::uint8_t> block;
    // The second term makes each row differ: byte 256 is 1792 + 1, cut to 1, where the first term
    // alone would repeat row 0. A shifted or swapped row would therefore be noticed.
    for (std::size_t i = 0; i < CFogOfWarContext::MAP_BYTES; ++i)
        block.push_back(static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF));
    const std::uint8_t tail[] = {
        2, 0, 0, 0,                                           // count
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0,       // 1.0, -2.5
        0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x41,       // 0.25, 8.0
    };
    block.insert(block.end(), std::begin(tail), std::end(tail));
    return block;
}

TEST_F(FogOfWarMaps, LoadThenSaveGivesTheHandWrittenBlockBackByteForByte)
{
    const std::vector<std::uint8_t> golden = GoldenBlock();
    DataSheetReadArraySerializer reader(golden);
    ASSERT_TRUE(m_pass.Load(reader));
    // The block has no trailer: map, count and points use it up exactly.
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(m_pass.GetPathPoints().size(), 2u);
    EXPECT_EQ(m_pass.GetPathPoints()[0].y, -2.5f);
    EXPECT_EQ(m_pass.GetPathPoints()[1].x, 0.25f);
    EXPECT_TRUE(std::equal(golden.begin(), golden.begin() + CFogOfWarContext::MAP_BYTES,
                           m_pass.GetExploredMap().begin()));
    EXPECT_TRUE(m_pass.IsRedrawWanted());

    // Saving straight after loading must reproduce the layout, including the count and the order
    // of x before y.
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    m_pass.Save(writer);
    ASSERT_EQ(static_cast<std::size_t>(bytes.Count()), golden.size());
    EXPECT_EQ(std::memcmp(bytes.Data(), golden.data(), golden.size()), 0);
}

TEST_F(FogOfWarMaps, ARefusedBlockChangesNothing)
{
    const FogCircle circle{0.5f, 0.5f, 10.0f};
    m_pass.UpdateFogMaps({&circle, 1}, RECT, true);
    // Gives the pass one point of its own, so that a refused load can be seen to keep the track as
    // well as the explored map.
    m_pass.AddPathPoint(5.0f, 5.0f, 1.0f);
    const std::vector<std::uint8_t> explored(m_pass.GetExploredMap().begin(), m_pass.GetExploredMap().end());
    const std::vector<std::uint8_t> golden = GoldenBlock();
    std::vector<std::vector<std::uint8_t>> bad;
    // The lengths stop the block at each stage: nothing, part of the map, no count, part of the
    // count, a count without points, the first point one byte short (4 + 8 - 1 = 11), and the last
    // point one byte short.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, CFogOfWarContext::MAP_BYTES,
                             CFogOfWarContext::MAP_BYTES + 3, CFogOfWarContext::MAP_BYTES + 4,
                             CFogOfWarContext::MAP_BYTES + 11, golden.size() - 1})
        bad.emplace_back(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(size));
    // A count must be neither negative nor larger than the points present. The large ones aim at
    // the byte size of 8 per point: in 32 bits 0x10000000 * 8 becomes 0x80000000, negative if
    // signed, and -0x7FFFFFFF * 8 wraps to 8, which would seem to fit the 16 bytes there.
    for (std::int32_t count : {-1, 3, 0x10000000, -0x7FFFFFFF})
    {
        std::vector<std::uint8_t> block = golden;
        std::memcpy(block.data() + CFogOfWarContext::MAP_BYTES, &count, 4);  // little-endian host
        bad.push_back(block);
    }
    // The same pass takes all the bad blocks in turn, so a partial change by one would also show
    // in the rounds after it.
    for (const std::vector<std::uint8_t>& block : bad)
    {
        DataSheetReadArraySerializer reader(block);
        EXPECT_FALSE(m_pass.Load(reader)) << block.size();
        EXPECT_TRUE(std::equal(explored.begin(), explored.end(), m_pass.GetExploredMap().begin()));
        ASSERT_EQ(m_pass.GetPathPoints().size(), 1u);
        EXPECT_EQ(m_pass.GetPathPoints()[0].x, 5.0f);
    }
}

TEST_F(FogOfWarMaps, ALoadedTrackIsDrawnAgainOnePointPerFrameAndAResetWithExploredClearsIt)
{
    const std::vector<std::uint8_t> golden = GoldenBlock();
    DataSheetReadArraySerializer reader(golden);
    ASSERT_TRUE(m_pass.Load(reader));
    const Common::Dt dt(16);
    // Each Update takes at most one point of the track, so a loaded track needs as many frames as
    // it has points.
    m_pass.Update(dt);
    EXPECT_EQ(m_pass.GetNextPoint(), 1u);
    EXPECT_TRUE(m_pass.IsPointDrawn());
    m_pass.Update(dt);
    // The third Update finds no point left, and the index stays at 2, the size of the track.
    m_pass.Update(dt);
    EXPECT_EQ(m_pass.GetNextPoint(), 2u);
    // A reset without the explored map only rewinds the drawing; the points stay and are drawn
    // again from the first.
    m_pass.Reset(false);
    EXPECT_EQ(m_pass.GetNextPoint(), 0u);
    EXPECT_EQ(m_pass.GetPathPoints().size(), 2u);
    // With the explored map included, the points go too and each explored byte returns to full
    // fog.
    m_pass.Reset(true);
    EXPECT_TRUE(m_pass.GetPathPoints().empty());
    for (std::uint8_t byte : m_pass.GetExploredMap())
        ASSERT_EQ(byte, 255);
}

using FogWorld = RenderingTest::FakeWorld;

class FogOfWarPass : public RenderingTest::CRendererTest
{
};

TEST_F(FogOfWarPass, TheWorldsChangeFlagRecomputesTheMapsAndTheTextureCarriesExploredThenCurrent)
{
    ASSERT_TRUE(Start());
    FogWorld world(false);
    m_renderer->SetWorld(&world);
    m_renderer->CreateRenderContexts();
    CFogOfWarContext* pass = m_renderer->GetFogOfWar();
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(pass->GetFogTexture(), nullptr);
    EXPECT_EQ(pass->GetMinimapTexture()->GetWidth(), 1024u);

    // Adding a circle does not flag a change by itself, so the Update below must leave the map
    // alone.
    world.circles.push_back({0.5f, 0.5f, 10.0f});
    pass->Update(Common::Dt(16));
    EXPECT_EQ(Texel(pass->GetExploredMap(), 128, 128), 255);  // no change flagged: nothing computed
    world.changed = true;
    pass->Update(Common::Dt(16));
    // Update takes the flag back, so one change is computed once.
    EXPECT_FALSE(world.changed);
    EXPECT_EQ(Texel(pass->GetExploredMap(), 128, 128), 0);
    EXPECT_EQ(Texel(pass->GetCurrentMap(), 128 + 60, 128), 255);

    // The read-back shows what the render thread has put into the texture, so the work posted so
    // far is waited for first.
    Settle();
    m_renderer->ReadBackTexture(pass->GetFogTexture());
    ASSERT_EQ(m_renderer->GetReadBackWidth(), 256u);
    const auto& pixels = m_renderer->GetReadBackPixels();
    // The pixels come back as floats from 0 to 1; rounding recovers the byte despite the division
    // by 255.
    auto byteOf = [](float value) { return static_cast<int>(std::lround(value * 255.0f)); };
    // One distance for each state: clear in both maps, fading in the current map, fading in the
    // explored map (119), and fogged in both. Red carries the current map and green the explored
    // one.
    for (int distance : {0, 8, 29, 60})
    {
        const std::size_t index = 128u * 256u + 128u + static_cast<std::size_t>(distance);
        EXPECT_EQ(byteOf(pixels[index][0]), Texel(pass->GetCurrentMap(), 128 + distance, 128)) << distance;
        EXPECT_EQ(byteOf(pixels[index][1]), Texel(pass->GetExploredMap(), 128 + distance, 128)) << distance;
        EXPECT_EQ(byteOf(pixels[index][2]), 0) << distance;
    }

    // Display mode 1 keeps the fog off the scene.
    world.displayMode = 1;
    // The flag was taken back by the Update before, so a new mode without it would not be
    // computed.
    world.changed = true;
    pass->Update(Common::Dt(16));
    // This corner is far from the circle and was fogged until now; it reads 0 because the fog is
    // off, not because it is seen.
    EXPECT_EQ(Texel(pass->GetCurrentMap(), 0, 0), 0);
    // The world is a local of the test and dies before the fixture's renderer, which must not keep
    // the pointer.
    m_renderer->SetWorld(nullptr);
}

TEST_F(FogOfWarPass, TheMinimapIsClearedToRedWithoutAlphaWhenItIsRedrawn)
{
    ASSERT_TRUE(Start());
    FogWorld world(true);
    m_renderer->SetWorld(&world);
    m_renderer->CreateRenderContexts();
    CFogOfWarContext* pass = m_renderer->GetFogOfWar();
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    pass->Render(*m_renderer);  // no draw yet: the redraw is wanted and drawn
    thread->PostEndScene(false);
    Settle();
    // The clear alone does not end the redraw; the last test below shows the counts that do.
    EXPECT_TRUE(pass->IsRedrawWanted());
    QelRenderer::TexelRequest request;
    // The read is only asked for here; the empty scene after it gives the render thread a frame in
    // which to answer.
    ASSERT_TRUE(thread->RequestTexelRead(request, pass->GetMinimapTexture(), 0.5f, 0.5f));
    thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    thread->PostEndScene(false);
    // The answer arrives on another thread, so the request is polled until its colour is marked
    // ready.
    ASSERT_TRUE(ThreadsTest::WaitUntil([&] {
        QelRenderer::RenderThread::PollTexelRead(request);
        return request.colourReady == 1;
    }));
    EXPECT_EQ(request.colour[0], 1.0f);
    EXPECT_EQ(request.colour[1], 0.0f);
    EXPECT_EQ(request.colour[2], 0.0f);
    m_renderer->SetWorld(nullptr);
}

// The back buffer is not square: drawn over its depth buffer, the minimap would be filled only where the two
// overlap (a strip of the level, the rest left clear).
TEST_F(FogOfWarPass, TheMinimapDrawsOverADepthBufferOfItsOwnSize)
{
    // 720 rows are fewer than the minimap's 1024, so a shared depth buffer could not pass the size
    // checks below.
    ASSERT_TRUE(Start(1280, 720));
    m_renderer->CreateRenderContexts();
    CFogOfWarContext* pass = m_renderer->GetFogOfWar();
    ASSERT_NE(pass, nullptr);
    Settle();
    const QelRenderer::RenderTargetEntry* minimap = nullptr;
    // The device's table ties a target texture to its depth surface, so the minimap's entry is
    // found by its texture.
    for (const QelRenderer::RenderTargetEntry& entry : m_renderer->GetDevice()->GetRenderTargets())
    {
        if (entry.texture == pass->GetMinimapTexture())
            minimap = &entry;
    }
    ASSERT_NE(minimap, nullptr);
    EXPECT_TRUE(minimap->usesDepth);
    ASSERT_NE(minimap->depth, nullptr);
    EXPECT_EQ(minimap->depth->Desc().Width, CFogOfWarContext::MINIMAP_SIZE);
    EXPECT_EQ(minimap->depth->Desc().Height, CFogOfWarContext::MINIMAP_SIZE);
}

TEST_F(FogOfWarPass, TheRendererReachesThePassAndADeviceResetRedrawsTheMinimap)
{
    ASSERT_TRUE(Start());
    m_renderer->CreateRenderContexts();
    CFogOfWarContext* pass = m_renderer->GetFogOfWar();
    ASSERT_NE(pass, nullptr);
    const float bound[4] = {-50.0f, -40.0f, 50.0f, 60.0f};
    // The centre in y is (-40 + 60) / 2 = 10, which shows that the renderer passed the bounds on
    // to the pass.
    m_renderer->SetWorldBound(bound);
    EXPECT_EQ(pass->GetMinimapVisitor().target.y, 10000000);
    pass->AddPathPoint(1.0f, 1.0f, 0.5f);
    m_renderer->ResetFogOfWar(true);
    EXPECT_TRUE(pass->GetPathPoints().empty());
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    m_renderer->SaveFogOfWar(writer);
    // An emptied track still saves its count, four bytes of zero, and such a block must load
    // again.
    EXPECT_EQ(static_cast<std::size_t>(bytes.Count()), CFogOfWarContext::MAP_BYTES + 4);
    std::vector<std::uint8_t> copy(bytes.Data(), bytes.Data() + bytes.Count());
    DataSheetReadArraySerializer reader(copy);
    EXPECT_TRUE(m_renderer->LoadFogOfWar(reader));

    // A draw that drew every item ends the redraw; a device reset asks for one again.
    FogWorld world(true);
    m_renderer->SetWorld(&world);
    // The counters are filled by hand as though three items had been listed and all three drawn;
    // Render compares them to decide whether the minimap is finished.
    pass->GetMinimapStats().items.store(3);
    pass->GetMinimapStats().drawn.store(3);
    m_renderer->GetRenderThread()->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    pass->Render(*m_renderer);
    m_renderer->GetRenderThread()->PostEndScene(false);
    EXPECT_FALSE(pass->IsRedrawWanted());
    // Render also sets the counters back to 0, so the next draw is counted from the start.
    EXPECT_EQ(pass->GetMinimapStats().items.load(), 0);
    m_renderer->OnDeviceReset();
    EXPECT_TRUE(pass->IsRedrawWanted());
    Settle();
    m_renderer->SetWorld(nullptr);
}
}
