// The ground's drawing half over a renderer owner on the null device with the real threads, and the ground-colour
// arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Game/World/WorldOverRendererFixture.h"
#include "Platform/D3D9/D3D9Types.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/GrassField.h"
#include "Rendering/MotionActorDesc.h"
#include "Rendering/RendererHelpers.h"
#include "Support/LevelFixtures.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CWorld.h"
#include "World/GroundColour.h"

namespace GroundRenderTest
{
using GroundColour::Colour;

// A 3 x 3 heightmap with distinct samples, so tiles have distinct reference heights.
std::unique_ptr<CHeightMap> SlopedMap()
{
    // The samples rise by 9000 each up to 63000; the last is 65535 because a tenth step, 72000,
    // would not fit in 16 bits. The value 65535 stands for the full height of 10 units and 0 for
    // none, as the camera grid test below relies on.
    return std::make_unique<CHeightMap>(3, 3, std::vector<std::uint16_t>{0, 9000, 18000, 27000, 36000, 45000, 54000,
                                                                         63000, 65535},
                                        10.0f);
}

// Fixture for a world with its ground on a running renderer. A test calls Build to make a map,
// then looks at the ground's own copies, at the links in the octree, or at the device contents
// through ReadBack. The render thread works on its own time, so device checks go through Settle or
// a bounded wait.
class GroundRender : public WorldTest::WorldOverRenderer
{
protected:
    void SetUp() override
    {
        WorldOverRenderer::SetUp();
        m_world->Init();
    }

    CGround& Ground() { return *m_world->GetGround(); }

    void Build(std::int32_t side = 64)
    {
        // The last two arguments are the camera position and look-at maps, left out here. A failed
        // ASSERT returns from Build alone, so the test body goes on after it with the failure
        // recorded.
        ASSERT_TRUE(m_world->SetMapSize(side, side, SlopedMap(), nullptr, nullptr));
    }

    std::vector<QelRenderer::Link*> OctreeLinks()
    {
        std::vector<QelRenderer::Link*> links;
        QelRenderer::LOctreeRoot& octree = *m_world->GetOctree();
        // The lock is held until the function returns, so the flush and the walk over the cells
        // see one state of the octree. The flush comes first so that queued commands have taken
        // effect before the links are gathered.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
        octree.FlushCommands();
        for (std::int32_t c = 0; c < octree.GetCellCount(); ++c)
            links.insert(links.end(), octree.GetCell(c).links.begin(), octree.GetCell(c).links.end());
        // The caller gets a copy of the pointers and uses it after the lock is gone. It does not
        // own the links, and after a ground release the tests compare such pointers by address
        // without following them.
        return links;
    }

    float MaterialFloat(const char* name, std::uint32_t item = 0)
    {
        // The value -99 marks items the call did not write, and no test expects it. The buffer
        // holds three floats so that a colour such as FLOWCOLOR fits; item must therefore be 0 to
        // 2, and for a one-float parameter just item 0 means anything.
        float values[3] = {-99.0f, -99.0f, -99.0f};
        Ground().GetMaterial()->GetParameter(name, values, 1, 0, sizeof(values));
        return values[item];
    }

    // The whole first level of a texture read back from the device; empty when the read does not complete.
    std::vector<std::uint8_t> ReadBack(const QelRenderer::Texture* texture)
    {
        // Settling first lets updates posted earlier go through, so the read sees their result and
        // not the texture's former contents.
        Settle();
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::TextureRegion whole;
        whole.width = texture->GetWidth();
        whole.height = texture->GetHeight();
        // With a null source the update just provides storage sized for the region. The retrieve
        // below fills that storage, and update->size tells how many bytes there are, 64 * 64 * 4
        // for a 64 x 64 blend map.
        QelRenderer::BufferUpdate* update =
            QelRenderer::RenderThread::NewTextureUpdate(texture->m_buffer, whole, nullptr, 0, 0);
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostRetrieveDeviceData(update);
        std::vector<std::uint8_t> bytes;
        // The data is copied out once the query reports done. If the wait gives up, bytes stays
        // empty, which is why callers check the size before indexing.
        if (ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }))
            bytes.assign(update->data, update->data + update->size);
        // The update is freed whether or not the wait succeeded. The returned vector holds its own
        // copy, so it does not depend on update->data.
        QelRenderer::FreeBufferUpdate(update);
        return bytes;
    }

    // A DXT1 texture of side x side (levels as given) in the world bucket whose every block is this one.
    QelRenderer::Texture* MakeDxtTexture(std::uint32_t side, std::uint32_t levels, std::uint32_t fourCC,
                                         const std::vector<std::uint8_t>& block)
    {
        QelRenderer::Bucket& bucket = *m_world->GetBucket();
        QelRenderer::TextureDesc desc;
        desc.SetPath("test-layer");
        desc.SetName("TESTLAYER");
        QelRenderer::Texture* texture = bucket.CreateTexture(desc, static_cast<std::int32_t>(fourCC), side, side,
                                                             levels, false, false, false, false, false, false, false);
        texture->m_buffer->m_usage |= QelRenderer::BufferReference::USAGE_TEXTURE_2D;
        texture->m_buffer->m_words[0] = 1;
        for (std::uint32_t level = 0; level < levels; ++level)
        {
            // Each level halves the side but never goes below one texel: 64 with 7 levels gives
            // 64, 32, 16, 8, 4, 2, 1.
            const std::uint32_t levelSide = std::max<std::uint32_t>(side >> level, 1);
            QelRenderer::TextureRegion region;
            region.width = levelSide;
            region.height = levelSide;
            region.level = static_cast<std::uint16_t>(level);
            // A compressed level takes at least one 4 x 4 block per side, so the 2 and 1 texel
            // levels, where the division gives 0, still hold one whole block.
            const std::uint32_t blocks = std::max<std::uint32_t>(levelSide / 4, 1);
            // Format 21 is the one laid out here as four bytes per texel; other values are sized
            // in blocks.
            const bool compressed = fourCC != 21;
            // The size follows the layout: 64 x 64 compressed is 16 * 16 blocks of 8 bytes, 2048
            // in all, while 8 x 8 in format 21 is 8 * 8 * 4 = 256 bytes.
            QelRenderer::BufferUpdate* update = QelRenderer::AllocBufferUpdate(
                texture->m_buffer,
                static_cast<std::int32_t>(compressed ? blocks * blocks * block.size() : levelSide * levelSide * 4), 0,
                static_cast<std::uint16_t>(level), 0);
            update->region = region;
            // The pattern is repeated over the level, and the bound stops before a copy that would
            // run past the end. For format 21 the pattern is a single 4-byte texel.
            for (std::int32_t offset = 0; offset + static_cast<std::int32_t>(block.size()) <= update->size;
                 offset += static_cast<std::int32_t>(block.size()))
                std::memcpy(update->data + offset, block.data(), block.size());
            // Unlike the retrieve in ReadBack, the update is not freed here after posting, since
            // the render thread still has to read it.
            m_renderer->GetRenderThread()->PostUpdateBuffer(update, true);
        }
        // Waiting here means the texture handed back can be read from the device at once, as
        // ComputeLayerColour needs.
        Settle();
        return texture;
    }
};

// A DXT1 block of the two colours whose sixteen 2-bit indices are given texel by texel.
std::vector<std::uint8_t> Dxt1Block(std::uint16_t c0, std::uint16_t c1, const std::array<std::uint8_t, 16>& indices)
{
    // Texel k, counted row by row, takes bits 2k and 2k + 1. Index 3 at texel 5 alone gives 3 <<
    // 10, which is 0x00000C00.
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 16; ++k)
        word |= static_cast<std::uint32_t>(indices[k] & 3u) << (2 * k);
    // Both colours and the index word are stored low byte first, whatever the host's order: 0xF800
    // becomes 00 F8. The order of c0 and c1 matters, because DXT1 picks its palette mode by
    // comparing them.
    return {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8), static_cast<std::uint8_t>(c1),
            static_cast<std::uint8_t>(c1 >> 8), static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// Red has the top five bits, green the middle six and blue the low five. Dividing by 31, 63 and 31
// maps a full channel to exactly 1, so 0xF800 gives {1, 0, 0}.
Colour Rgb565(std::uint16_t c)
{
    return {static_cast<float>(c >> 11) / 31.0f, static_cast<float>((c >> 5) & 63) / 63.0f,
            static_cast<float>(c & 31) / 31.0f};
}

TEST_F(GroundRender, ASixtyFourGroundMakesFourNamedTileLinksOverOneSharedIndexList)
{
    Build();
    ASSERT_TRUE(Ground().IsBuilt());
    const std::vector<CGround::Tile>& tiles = Ground().GetTiles();
    ASSERT_EQ(tiles.size(), 4u);
    // The first number is the column and runs fastest, so tile 1 lies east of tile 0; the border
    // check at the end depends on this.
    const char* names[4] = {"Ground0_0", "Ground1_0", "Ground0_1", "Ground1_1"};
    const std::vector<QelRenderer::Link*> links = OctreeLinks();
    for (std::size_t t = 0; t < 4; ++t)
    {
        SCOPED_TRACE(t);
        const CGround::Tile& tile = tiles[t];
        ASSERT_NE(tile.link, nullptr);
        ASSERT_NE(tile.drawGeometry, nullptr);
        EXPECT_NE(std::find(links.begin(), links.end(), tile.link), links.end());
        EXPECT_STREQ(tile.link->GetName(), names[t]);
        // The link sits at the tile's centre and reference height, and the vertices are stored
        // relative to that point.
        EXPECT_EQ(tile.link->GetPosition(),
                  Math::FixedVector3::FromLocal({tile.centreX, tile.centreY, tile.referenceHeight}));
        EXPECT_FALSE(tile.link->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
        ASSERT_EQ(tile.link->GetHead().drawEntries.size(), 1u);
        EXPECT_EQ(tile.link->GetHead().drawEntries[0].drawGeometry, tile.drawGeometry);
        const QelRenderer::Geometry* geometry = tile.drawGeometry->GetGeometry();
        // A tile is 64 x 64 cells, hence 65 * 65 = 4225 vertices and 64 * 64 * 6 = 24576 indices.
        // Two tiles span 64 units, so a cell is half a unit wide.
        EXPECT_EQ(geometry->GetVertexCount(), 4225);
        EXPECT_EQ(geometry->GetIndexCount(), 24576);
        EXPECT_EQ(QelRenderer::RenderThread::GetGeometryBuffer(geometry, 0)->GetStride(), 16u);
        // Comparing the pointers proves that the tiles share one index buffer and do not just hold
        // equal contents.
        EXPECT_EQ(QelRenderer::RenderThread::GetGeometryBuffer(geometry, 1), Ground().GetIndexBuffer());
        EXPECT_EQ(tile.drawGeometry->GetProperty().GetEffect()->GetSourceText(), "StencilPaint");
    }
    // Differing reference heights give the border check below something to prove: with equal ones,
    // forgetting to add them back would go unnoticed.
    EXPECT_NE(tiles[0].referenceHeight, tiles[3].referenceHeight);
    const std::vector<std::uint16_t> first(Ground().GetIndices().begin(), Ground().GetIndices().begin() + 12);
    // Neighbouring cells are split along opposite diagonals. With 65 vertices in a row, cell 0 is
    // cut from 0 to 66 and cell 1 from 2 to 66, so both cuts meet at vertex 66.
    EXPECT_EQ(first, (std::vector<std::uint16_t>{0, 66, 65, 0, 1, 66, 1, 2, 66, 66, 2, 67}));
    EXPECT_EQ(Ground().GetIndices().size(), 24576u);

    // A border point of tiles 0 and 1, each stored relative to its own tile, is one world point.
    std::vector<CGround::Vertex> west;
    std::vector<CGround::Vertex> east;
    Ground().UploadTile(0, west, nullptr, nullptr);
    Ground().UploadTile(1, east, nullptr, nullptr);
    for (const std::size_t row : {std::size_t{0}, std::size_t{17}, std::size_t{64}})
    {
        // The last column of the west tile is matched with the first column of the east tile in
        // the same row. For row 17 these are vertices 17 * 65 + 64 = 1169 and 17 * 65 = 1105.
        const CGround::Vertex& a = west[row * 65 + 64];
        const CGround::Vertex& b = east[row * 65];
        EXPECT_FLOAT_EQ(a.x + tiles[0].centreX, b.x + tiles[1].centreX);
        EXPECT_FLOAT_EQ(a.y + tiles[0].centreY, b.y + tiles[1].centreY);
        // Heights are compared with a tolerance because each side had a different reference height
        // subtracted and added again, which may round differently.
        EXPECT_NEAR(a.z + tiles[0].referenceHeight, b.z + tiles[1].referenceHeight, 1e-5f);
    }
}

TEST_F(GroundRender, TheTilesDrawTheirMixInTheDeferredStepAndTheFlowInTheForwardAlphaStep)
{
    Build();
    QelRenderer::EffectCompiler* effect = Ground().GetTiles()[0].drawGeometry->GetProperty().GetEffect();
    ASSERT_NE(effect, nullptr);
    // The step shaders are read when the effect is compiled, at the end of a frame once its file is in.
    for (int frame = 0; frame < 400 && effect->GetStepShader(QelRenderer::NameHash("Deferred")) == effect; ++frame)
    {
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(effect->GetStepShader(QelRenderer::NameHash("Deferred")), effect);
    const QelRenderer::EffectCompiler* deferred = effect->GetStepShader(QelRenderer::NameHash("Deferred"));
    const QelRenderer::EffectCompiler* flow = effect->GetStepShader(QelRenderer::NameHash("ForwardAlpha"));
    ASSERT_NE(flow, effect);
    // A match of rfind at position 0 is a prefix test: the step shader's text is the effect's
    // name, a semicolon, then its defines.
    EXPECT_EQ(deferred->GetSourceText().rfind("StencilPaint;", 0), 0u);
    EXPECT_NE(deferred->GetSourceText().find("_DEFERRED_OUTPUT=1"), std::string::npos);
    EXPECT_EQ(flow->GetSourceText().rfind("StencilPaint;", 0), 0u);
    EXPECT_NE(flow->GetSourceText().find("_FLOW_OUTPUT=1"), std::string::npos);
    // Only a ground whose flow is on draws in that step.
    EXPECT_FALSE(Ground().GetTiles()[0].drawGeometry->GetProperty().TestStepBit(2));
}

TEST_F(GroundRender, TheMaterialHoldersBlendMapsAndHeightTextureStartAsBuilt)
{
    Build();
    ASSERT_TRUE(Ground().HasProperty());
    EXPECT_EQ(MaterialFloat("TILESIZE"), 4.0f);
    EXPECT_EQ(MaterialFloat("MAPWIDTH"), 64.0f);
    EXPECT_EQ(MaterialFloat("MAPHEIGHT"), 64.0f);
    for (const char* name : {"FLOWSIZE", "FLOWUVCOEFF", "FLOWSPEED", "FLOWOPACITY"})
        EXPECT_EQ(MaterialFloat(name), 1.0f) << name;
    for (std::uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(MaterialFloat("FLOWCOLOR", c), 1.0f);

    // The declaration, the material, then the eleven holders: eight layers, two blend maps, the flow map.
    const QelRenderer::Property& property = Ground().GetProperty();
    ASSERT_EQ(property.GetModifierCount(), 13);
    EXPECT_EQ(property.GetEntry(1).modifier, Ground().GetMaterial());
    std::vector<std::string> held;
    for (std::int32_t i = 2; i < 13; ++i)
    {
        // The type is checked before the cast in the next statement, which would be undefined for
        // a modifier of another class.
        ASSERT_EQ(property.GetEntry(i).modifier->GetTypeId(), QelRenderer::TextureHolder::GetClassTypeId());
        const QelRenderer::Texture* texture =
            static_cast<QelRenderer::TextureHolder*>(property.GetEntry(i).modifier)->GetHeldTexture();
        // A holder may be empty; the marker then shows up in the comparison below in place of a
        // null being followed.
        held.push_back(texture != nullptr ? texture->m_desc.GetName() : "(none)");
    }
    EXPECT_EQ(held, (std::vector<std::string>{"LAYER0", "LAYER1", "LAYER2", "LAYER3", "LAYER4", "LAYER5", "LAYER6",
                                              "LAYER7", "BLENDMAP0", "BLENDMAP1", "WATERFLOW"}));
    EXPECT_STREQ(Ground().GetLayerTexture(0)->m_desc.GetPath(), "3D/Textures/Desert/Ground/cracks_01.tga");
    EXPECT_STREQ(Ground().GetLayerTexture(5)->m_desc.GetPath(), "3D/Textures/Placeholder.tga");
    EXPECT_FALSE(property.TestStepBit(2));
    EXPECT_FALSE(Ground().GetTiles()[0].drawGeometry->GetProperty().TestStepBit(2));

    // Blend map 0 carries the base layer at byte 2, map 1 nothing, on the device as in the copies.
    EXPECT_EQ(Ground().GetBlendPixels(0), std::vector<std::uint32_t>(64 * 64, 0x00FF0000u));
    EXPECT_EQ(Ground().GetBlendPixels(1), std::vector<std::uint32_t>(64 * 64, 0u));
    const std::vector<std::uint8_t> blend0 = ReadBack(Ground().GetBlendTexture(0));
    ASSERT_EQ(blend0.size(), 64u * 64u * 4u);
    // The first and the last texel are looked at byte by byte. The last one starts at 4 * 64 * 64
    // - 4, so its bytes 2 and 3 are at size - 2 and size - 1.
    EXPECT_EQ(blend0[0], 0);
    EXPECT_EQ(blend0[2], 255);
    EXPECT_EQ(blend0[4 * 64 * 64 - 2], 255);
    EXPECT_EQ(blend0[4 * 64 * 64 - 1], 0);

    // "HEIGHTMAP" texel (i, j) is the grid height at (2i, 2j).
    const QelRenderer::Texture* height = Ground().GetHeightTexture();
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->GetWidth(), 64u);
    const std::vector<std::uint8_t> heights = ReadBack(height);
    ASSERT_EQ(heights.size(), 64u * 64u * 4u);
    // Three corners and one uneven point are sampled. The pair 10, 37 would give a different
    // height if rows and columns were swapped, which the corners on the diagonal cannot show.
    for (const auto& [i, j] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {63, 0}, {10, 37}, {63, 63}})
    {
        float texel = 0.0f;
        // The texel is a raw float, copied out by memcpy because the bytes come from a byte
        // vector. For 10, 37 the offset is (37 * 64 + 10) * 4 = 9512.
        std::memcpy(&texel, heights.data() + (j * 64 + i) * 4, 4);
        EXPECT_EQ(texel, Ground().GetHeightMap()->GetHeightAt(2 * i, 2 * j)) << i << ", " << j;
    }
}

TEST_F(GroundRender, FlowTogglesStepBitTwoOnThePropertyAndEveryTileAndTheParametersFollow)
{
    Build();
    // The result has five entries, the ground's property and then the four tiles. The tiles are
    // reached through the geometry their links really draw, so a switch that missed a drawn
    // property would show.
    const auto bits = [this] {
        std::vector<bool> out{Ground().GetProperty().TestStepBit(2)};
        for (const CGround::Tile& tile : Ground().GetTiles())
            out.push_back(tile.link->GetHead().drawEntries[0].drawGeometry->GetProperty().TestStepBit(2));
        return out;
    };
    Ground().SetFlowActive(true);
    EXPECT_EQ(bits(), std::vector<bool>(5, true));
    Ground().SetFlowActive(false);
    EXPECT_EQ(bits(), std::vector<bool>(5, false));
    const float colour[3] = {0.25f, 0.5f, 0.75f};
    Ground().SetFlowParameters(2.0f, 3.0f, 4.0f, 0.5f, colour);
    EXPECT_EQ(MaterialFloat("FLOWSIZE"), 2.0f);
    EXPECT_EQ(MaterialFloat("FLOWUVCOEFF"), 3.0f);
    EXPECT_EQ(MaterialFloat("FLOWSPEED"), 4.0f);
    EXPECT_EQ(MaterialFloat("FLOWOPACITY"), 0.5f);
    EXPECT_EQ(MaterialFloat("FLOWCOLOR", 2), 0.75f);
    // A reset outside editor mode sets TILESIZE again only.
    SetMaterialFloat(9.0f, Ground().GetMaterial(), "TILESIZE");
    // TILESIZE was just set to 9, so reading 4 proves the reset wrote it. FLOWSIZE staying at 2
    // and not returning to its starting value of 1 proves the flow parameters were left alone.
    Ground().OnDeviceReset();
    EXPECT_EQ(MaterialFloat("TILESIZE"), 4.0f);
    EXPECT_EQ(MaterialFloat("FLOWSIZE"), 2.0f);
}

TEST_F(GroundRender, ReleaseReturnsEveryLinkAndTenLoadsLeaveNoHeightTextureBehind)
{
    std::vector<QelRenderer::Texture*> heights;
    for (int load = 0; load < 10; ++load)
    {
        Build();
        ASSERT_EQ(OctreeLinks().size(), 4u + 1u);  // the tiles and the grass
        // The pointers are kept past the release, because the check at the end asks whether each
        // texture object has let go of its buffer.
        heights.push_back(Ground().GetHeightTexture());
        ASSERT_NE(heights.back()->m_buffer, nullptr);
        Ground().Release();
        // The grass link belongs to the world and not to the ground, so it is the one left. The
        // next round's Build then starts without old tiles, and the count of five holds in all ten
        // rounds.
        EXPECT_EQ(OctreeLinks().size(), 1u);
        EXPECT_EQ(Ground().GetHeightTexture(), nullptr);
    }
    // The default bucket outlives the levels: each height texture's buffer was given back (deletions run after
    // the frame's other work, so one frame more).
    Settle();
    Settle();
    for (const QelRenderer::Texture* texture : heights)
        EXPECT_EQ(texture->m_buffer, nullptr);
}

TEST_F(GroundRender, ABlendMapReplacesTheCopyAndTheDevice)
{
    Build();
    // Four different bytes make a swapped channel order visible in the device comparison, which a
    // uniform value would hide.
    std::vector<std::uint32_t> pixels(64 * 64, 0x11223344u);
    Ground().SetBlendMap(reinterpret_cast<const std::uint8_t*>(pixels.data()), 1);
    EXPECT_EQ(Ground().GetBlendPixels(1), pixels);
    const std::vector<std::uint8_t> device = ReadBack(Ground().GetBlendTexture(1));
    ASSERT_EQ(device.size(), pixels.size() * 4);
    EXPECT_EQ(std::memcmp(device.data(), pixels.data(), device.size()), 0);
    EXPECT_FALSE(Ground().IsColourDirty());  // play mode: only the layers make the colour
}

TEST_F(GroundRender, AMissingLayerFileIsNotRequestedAndKeepsItsTexture)
{
    Build();
    QelRenderer::Texture* before = Ground().GetLayerTexture(2);
    // Three kinds of refused source: a file that does not exist, a path that climbs out with ..
    // and an empty one. After each refusal the layer keeps its texture and nothing is left
    // pending.
    for (const char* source : {"3D/Textures/NoSuchLayer.tga", "../3D/Textures/Placeholder.tga", ""})
    {
        EXPECT_FALSE(Ground().SetLayerTexture(source, 2)) << source;
        EXPECT_EQ(Ground().GetLayerTexture(2), before);
        EXPECT_FALSE(Ground().IsLayerColourPending(2));
    }
    // Layers run from 0 to 7, so 8 is refused even with a good file. The same file is then
    // accepted for layer 2, which shows that the refusals above came from their paths.
    EXPECT_FALSE(Ground().SetLayerTexture("3D/Textures/Placeholder.tga", 8));
    EXPECT_TRUE(Ground().SetLayerTexture("3D/Textures/Placeholder.tga", 2));
    EXPECT_TRUE(Ground().IsLayerColourPending(2));
}

TEST_F(GroundRender, LoadedLayersBuildTheGroundColourOnceAndALaterLayerRebuildsIt)
{
    Build();
    ASSERT_TRUE(Ground().SetLayerTexture("3D/Textures/Placeholder.tga", 0));
    ASSERT_TRUE(Ground().SetLayerTexture("3D/Textures/Placeholder.tga", 3));
    // Runs world updates until the colour texture exists or neither layer is pending. Colours are
    // worked out inside Update, while the loading they wait for happens on other threads, hence
    // the settle and the pause in each round; 500 rounds bound the wait.
    const auto waitForColours = [this] {
        for (int i = 0; i < 500 && (Ground().IsLayerColourPending(0) || Ground().IsLayerColourPending(3)); ++i)
        {
            m_world->Update(Common::Dt(16));
            if (Ground().GetGroundColourTexture() != nullptr)
                break;
            Settle();
            SDL_Delay(10);
        }
    };
    waitForColours();
    ASSERT_FALSE(Ground().IsLayerColourPending(0));
    ASSERT_FALSE(Ground().IsLayerColourPending(3));
    QelRenderer::Texture* colour = Ground().GetGroundColourTexture();
    ASSERT_NE(colour, nullptr);
    EXPECT_STREQ(colour->m_desc.GetName(), "GROUNDCOLOR");
    // The checker's mean at its 4-texel level is a grey; the fresh blend maps show layer 0 everywhere.
    const std::array<float, 3>& mean = Ground().GetLayerColour(0);
    EXPECT_GT(mean[0], 0.0f);
    const std::vector<std::uint8_t> texels = ReadBack(colour);
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    // Byte 2 of a texel is red and byte 3 is alpha. Scaling by 255.999 and cutting off the
    // fraction maps 1 to 255 without overflowing the byte.
    EXPECT_EQ(texels[2], static_cast<std::uint8_t>(mean[0] * 255.999f));
    EXPECT_EQ(texels[3], 255);
    m_world->Update(Common::Dt(16));
    EXPECT_EQ(Ground().GetGroundColourTexture(), colour);  // made once

    // A change to a layer the blend maps do not show still triggers the rebuild. The texture
    // pointer must stay the same afterwards, so the new colours go into the existing texture.
    ASSERT_TRUE(Ground().SetLayerTexture("3D/Textures/Placeholder.tga", 5));
    for (int i = 0; i < 500 && Ground().IsLayerColourPending(5); ++i)
    {
        m_world->Update(Common::Dt(16));
        Settle();
    }
    EXPECT_FALSE(Ground().IsLayerColourPending(5));
    EXPECT_FALSE(Ground().IsColourDirty());  // rebuilt in the same update
    EXPECT_EQ(Ground().GetGroundColourTexture(), colour);
}

TEST_F(GroundRender, LayerColoursComeFromOneBlockAndOtherFormatsStayPending)
{
    Build();
    // A red-to-blue block whose centre texels use indices 0, 1, 0, 1: the mean of the two colours.
    std::array<std::uint8_t, 16> indices{};
    // The centre texels of a block are 5, 6, 9 and 10. With two of them on index 1, red {1, 0, 0}
    // and blue {0, 0, 1} average to {0.5, 0, 0.5}; the twelve outer texels stay on index 0 and
    // would pull the mean towards red if they were counted.
    indices[6] = 1;
    indices[10] = 1;
    const std::uint16_t red = 0xF800;
    const std::uint16_t blue = 0x001F;
    const Colour expected = {(Rgb565(red)[0] + Rgb565(blue)[0]) / 2, 0.0f, (Rgb565(red)[2] + Rgb565(blue)[2]) / 2};
    struct Case
    {
        std::uint32_t side;
        std::uint32_t levels;
    };
    // A texture without mips reads its first level; a 2 x 2 one its single block.
    for (const Case& c : {Case{64, 7}, Case{16, 1}, Case{2, 1}})
    {
        SCOPED_TRACE(c.side);
        QelRenderer::Texture* texture =
            MakeDxtTexture(c.side, c.levels, D3D9::MakeFourCC('D', 'X', 'T', '1'), Dxt1Block(red, blue, indices));
        // Starting from -1, which no channel can be, makes an output left unwritten fail the
        // comparison.
        float colour[3] = {-1.0f, -1.0f, -1.0f};
        ASSERT_TRUE(Ground().ComputeLayerColour(texture, colour));
        EXPECT_FLOAT_EQ(colour[0], expected[0]);
        EXPECT_FLOAT_EQ(colour[1], expected[1]);
        EXPECT_FLOAT_EQ(colour[2], expected[2]);
    }
    std::vector<std::uint8_t> plain(4, 0x80);
    QelRenderer::Texture* argb = MakeDxtTexture(8, 1, 21, plain);
    float colour[3];
    // Uncompressed and null textures are reported by the return value alone; colour is not read
    // after either call.
    EXPECT_FALSE(Ground().ComputeLayerColour(argb, colour));
    EXPECT_FALSE(Ground().ComputeLayerColour(nullptr, colour));
}

// The ground over a renderer owner in editor mode.
class GroundEditor : public GroundRender
{
protected:
    // The flag is set in the constructor because gtest runs SetUp afterwards, and the renderer
    // must already be in editor mode when the base fixture sets it up.
    GroundEditor() { m_editorRenderer = true; }

    // The whole buffer read back from the device; empty when the read does not complete.
    std::vector<std::uint8_t> ReadBuffer(QelRenderer::BufferReference* buffer)
    {
        Settle();
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        // The zero arguments ask for the whole buffer, and the callers' size checks hold it to
        // that. Waiting and freeing follow the same pattern as ReadBack.
        QelRenderer::BufferUpdate* update = QelRenderer::RenderThread::NewBufferUpdate(buffer, 0, 0, 0, 0);
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostRetrieveDeviceData(update);
        std::vector<std::uint8_t> bytes;
        if (ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }))
            bytes.assign(update->data, update->data + update->size);
        QelRenderer::FreeBufferUpdate(update);
        return bytes;
    }
};

// Each camera map gets a wireframe grid of 2-unit cells at its own heights, red for the positions and blue for
// the look-at points, at the origin; a release takes both away.
TEST_F(GroundEditor, TheCameraMapsGetWireframeGridsInRedAndBlue)
{
    auto position = SlopedMap();
    position->Resample(3, 3);
    // Four samples at 65535 with a height of 6 make a flat map at 6 units, so the look-at grid
    // cannot be mistaken for the sloped position grid, which goes from 0 to 10.
    auto look = std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 65535), 6.0f);
    look->Resample(2, 2);
    ASSERT_TRUE(m_world->SetMapSize(64, 64, SlopedMap(), std::move(position), std::move(look)));
    const std::vector<QelRenderer::Link*> links = OctreeLinks();
    struct Expected
    {
        std::uint32_t colour;
        float firstHeight;
        float lastHeight;
    };
    const Expected expected[2] = {{0xFFFF0000u, 0.0f, 10.0f}, {0xFF0000FFu, 6.0f, 6.0f}};
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        QelRenderer::Link* link = Ground().GetCameraMapLink(i);
        QelRenderer::DrawGeometry* grid = Ground().GetCameraMapGeometry(i);
        ASSERT_NE(link, nullptr);
        ASSERT_NE(grid, nullptr);
        EXPECT_NE(std::find(links.begin(), links.end(), link), links.end());
        EXPECT_EQ(link->GetPosition(), Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f}));
        ASSERT_EQ(link->GetHead().drawEntries.size(), 1u);
        EXPECT_EQ(link->GetHead().drawEntries[0].drawGeometry, grid);
        EXPECT_EQ(grid->GetProperty().GetEffect()->GetSourceText(), "DefaultWF");
        EXPECT_FALSE(grid->GetProperty().TestStepBit(3));
        // The radius is half the diagonal of the flat 64 x 64 square, about 45.25; the heights of
        // the points are not part of it.
        EXPECT_FLOAT_EQ(grid->GetRadius(), std::sqrt(64.0f * 64.0f + 64.0f * 64.0f) / 2.0f);
        const QelRenderer::Geometry* geometry = grid->GetGeometry();
        // Cells of 2 units over 64 units give 32 per side, so 33 * 33 points and 32 * 32 * 2 =
        // 2048 triangles.
        EXPECT_EQ(geometry->GetVertexCount(), 33 * 33);
        EXPECT_EQ(geometry->GetIndexCount(), 2048 * 3);
        QelRenderer::BufferReference* indexBuffer = QelRenderer::RenderThread::GetGeometryBuffer(geometry, 1);
        // These grids use 32-bit indices, unlike the 16-bit ones of the ground tiles, so the bytes
        // below must be read as 4-byte values.
        EXPECT_EQ(indexBuffer->GetStride(), 4u);
        const std::vector<std::uint8_t> indexBytes = ReadBuffer(indexBuffer);
        ASSERT_EQ(indexBytes.size(), 2048u * 3u * 4u);
        std::vector<std::uint32_t> first(12);
        std::memcpy(first.data(), indexBytes.data(), 48);
        // The same alternating diagonals as on the ground tiles, now with 33 points to a row.
        EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 34, 33, 0, 1, 34, 1, 2, 34, 34, 2, 35}));

        // This must match the vertex layout in the buffer byte for byte, 16 bytes with the colour
        // last. The size check on vertexBytes guards the memcpy against a change of that layout.
        struct Point
        {
            float position[3];
            std::uint32_t colour;
        };
        const std::vector<std::uint8_t> vertexBytes = ReadBuffer(QelRenderer::RenderThread::GetGeometryBuffer(geometry, 0));
        ASSERT_EQ(vertexBytes.size(), 33u * 33u * sizeof(Point));
        std::vector<Point> points(33 * 33);
        std::memcpy(points.data(), vertexBytes.data(), vertexBytes.size());
        EXPECT_EQ(points[0].position[0], -32.0f);
        EXPECT_EQ(points[0].position[1], -32.0f);
        EXPECT_NEAR(points[0].position[2], expected[i].firstHeight, 1e-4f);
        // Point 34 is 33 + 1, one step along each axis from the corner at -32, which gives -30
        // with 2-unit cells.
        EXPECT_EQ(points[34].position[0], -30.0f);  // row 1, column 1
        EXPECT_EQ(points[34].position[1], -30.0f);
        EXPECT_EQ(points.back().position[0], 32.0f);
        EXPECT_NEAR(points.back().position[2], expected[i].lastHeight, 1e-4f);
        for (const Point& point : points)
            ASSERT_EQ(point.colour, expected[i].colour);
    }
    // The links are remembered before the release, since the ground returns null for them
    // afterwards. They are then just searched for by address and never followed.
    QelRenderer::Link* grids[2] = {Ground().GetCameraMapLink(0), Ground().GetCameraMapLink(1)};
    Ground().Release();
    const std::vector<QelRenderer::Link*> after = OctreeLinks();
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Ground().GetCameraMapLink(i), nullptr);
        EXPECT_EQ(std::find(after.begin(), after.end(), grids[i]), after.end());
    }
}

// The brush: a ring actor over the height texture drawn by the "Brush" effect, with its own material and the
// frame's brush size and feather; a release lets it go.
TEST_F(GroundEditor, TheBrushIsARingOverTheHeightTextureWithItsMaterial)
{
    Build();
    CGameMotionActor* brush = Ground().GetBrush();
    ASSERT_NE(brush, nullptr);
    EXPECT_STREQ(brush->GetDesc().name, "Brush");
    EXPECT_EQ(brush->GetDesc().kind, MotionActorDesc::KIND_RING);
    ASSERT_NE(brush->GetLink(), nullptr);
    {
        // The lock covers reading the link's draw entries, and the braces end it before the ground
        // is used and released further down.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        ASSERT_EQ(brush->GetLink()->GetHead().drawEntries.size(), 1u);
        const QelRenderer::DrawGeometry* ring = brush->GetLink()->GetHead().drawEntries[0].drawGeometry;
        EXPECT_EQ(ring->GetProperty().GetEffect()->GetSourceText(), "Brush");
    }
    EXPECT_EQ(Ground().GetHeightHolder()->GetHeldTexture(), Ground().GetHeightTexture());
    QelRenderer::Material* material = Ground().GetBrushMaterial();
    ASSERT_NE(material, nullptr);
    // Takes the material as an argument because the brush's values live in two places: tile and
    // map size in its own material, brush size and feather in the renderer's frame material.
    const auto value = [](QelRenderer::Material* from, const char* name) {
        float v = -99.0f;
        from->GetParameter(name, &v, 1, 0, sizeof(v));
        return v;
    };
    // The brush has its own TILESIZE of 6, apart from the 4 in the ground's material.
    EXPECT_EQ(value(material, "TILESIZE"), 6.0f);
    EXPECT_EQ(value(material, "MAPWIDTH"), 64.0f);
    EXPECT_EQ(value(material, "MAPHEIGHT"), 64.0f);
    EXPECT_EQ(value(m_renderer->GetFrameMaterial(), "BRUSHSIZE"), 2.0f);
    EXPECT_EQ(value(m_renderer->GetFrameMaterial(), "BRUSHFEATHER"), 0.5f);
    Ground().Release();
    EXPECT_EQ(Ground().GetBrush(), nullptr);
    EXPECT_EQ(Ground().GetBrushMaterial(), nullptr);
}

// In editor mode a device reset writes the height texture and the blend maps again from the ground's own copies.
TEST_F(GroundEditor, AResetRewritesTheHeightTextureAndTheBlendMaps)
{
    Build();
    const std::vector<std::uint8_t> height = ReadBack(Ground().GetHeightTexture());
    const std::vector<std::uint8_t> blend = ReadBack(Ground().GetBlendTexture(0));
    ASSERT_FALSE(height.empty());
    ASSERT_FALSE(blend.empty());
    // What a lost device leaves: the textures' contents gone.
    for (QelRenderer::Texture* texture : {Ground().GetHeightTexture(), Ground().GetBlendTexture(0)})
    {
        QelRenderer::TextureRegion whole;
        whole.width = texture->GetWidth();
        whole.height = texture->GetHeight();
        QelRenderer::BufferUpdate* update =
            QelRenderer::RenderThread::NewTextureUpdate(texture->m_buffer, whole, nullptr, 0, 0);
        ASSERT_NE(update, nullptr);
        // Overwrites the first level with zeros through the same update path the ground uses,
        // while the ground's own copies stay as they were.
        std::memset(update->data, 0, static_cast<std::size_t>(update->size));
        m_renderer->GetRenderThread()->PostUpdateBuffer(update, true);
    }
    // Without this check the final comparisons would also pass if the zeros had never reached the
    // device.
    ASSERT_NE(ReadBack(Ground().GetHeightTexture()), height);
    ASSERT_NE(ReadBack(Ground().GetBlendTexture(0)), blend);
    Ground().OnDeviceReset();
    EXPECT_EQ(ReadBack(Ground().GetHeightTexture()), height);
    EXPECT_EQ(ReadBack(Ground().GetBlendTexture(0)), blend);
}

// In editor mode every effect is asked for with the landscape grid's define, "0" from the start and "1" once the
// grid is switched on (every effect is then built again): the first map draws with each one found, both times.
TEST_F(GroundEditor, TheFirstMapFindsEveryEffectWithTheLandscapeGridOffAndOn)
{
    // Runs 20 full frames, update before render, so that effects asked for while drawing have time
    // to load and be built on the other threads.
    const auto frames = [this]
    {
        for (int i = 0; i < 20; ++i)
        {
            m_world->Update(Common::Dt(16));
            m_renderer->Render(Common::Dt(16));
            Settle();
        }
    };
    // A missing effect is reported on stderr, so the capture has to start before the level asks
    // for its first one.
    testing::internal::CaptureStderr();
    m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
    m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
    // The result is kept and asserted later, because an ASSERT here would leave the test with the
    // stderr capture still open.
    const bool built = Ground().IsBuilt();
    frames();
    const std::string off = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(built) << "build the DemoData target";
    EXPECT_EQ(off.find("not found"), std::string::npos) << off;

    // A second capture keeps the messages of the rebuild apart from those of the first load.
    testing::internal::CaptureStderr();
    m_renderer->m_landscapeGridWanted = true;
    m_renderer->m_landscapeGridRequested = true;
    frames();
    const std::string on = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HasDefine("_USE_LANDSCAPE_GRID", "1"));
    EXPECT_EQ(on.find("not found"), std::string::npos) << on;
}

// Outside editor mode there are no grids.
TEST_F(GroundRender, NoCameraMapGridsOutsideEditorMode)
{
    auto position = SlopedMap();
    position->Resample(3, 3);
    // A position map is passed just as in the editor test, so the missing grid comes from the
    // renderer's mode and not from a missing map.
    ASSERT_TRUE(m_world->SetMapSize(64, 64, SlopedMap(), std::move(position), nullptr));
    EXPECT_EQ(Ground().GetCameraMapLink(0), nullptr);
    EXPECT_EQ(Ground().GetCameraMapGeometry(0), nullptr);
}

TEST(GroundColour, Dxt1CentresFollowThePaletteRules)
{
    const std::uint16_t c0 = 0xF800;  // red
    const std::uint16_t c1 = 0x07E0;  // green
    const auto expectColour = [](const Colour& got, const Colour& want) {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(got[c], want[c]) << c;
    };
    // Indices 0 at the centre: c0 exactly.
    expectColour(GroundColour::AverageDxt1Centre(Dxt1Block(c0, c1, {}).data()), Rgb565(c0));
    // With c1 >= c0 entries 2 and 3 are both the even mix (no transparent black).
    std::array<std::uint8_t, 16> threes{};
    // Index 3 is set on the four centre texels alone; the outer ones keep index 0 and would change
    // the result if they were averaged in.
    for (const std::size_t t : {5, 6, 9, 10})
        threes[t] = 3;
    expectColour(GroundColour::AverageDxt1Centre(Dxt1Block(c1, c0, threes).data()),
                 Rgb565(GroundColour::MixRgb565(c1, 1, c0, 1)));
    // With c1 < c0 entry 3 is one third of c0 and two of c1.
    expectColour(GroundColour::AverageDxt1Centre(Dxt1Block(c0, 0x001F, threes).data()),
                 Rgb565(GroundColour::MixRgb565(0x001F, 2, c0, 1)));
    // The DXT5 form reads its colour part with four colours whatever the order.
    std::vector<std::uint8_t> dxt5(8, 0xAB);
    const std::vector<std::uint8_t> colourPart = Dxt1Block(c1, c0, threes);
    // A DXT5 block is eight bytes of alpha followed by the colour part. The 0xAB filler in front
    // would give a wrong colour if the function read from the start. The colour part is the same
    // block as in the even-mix case above, yet entry 3 is now two thirds of its second colour.
    dxt5.insert(dxt5.end(), colourPart.begin(), colourPart.end());
    expectColour(GroundColour::AverageDxt5Centre(dxt5.data()), Rgb565(GroundColour::MixRgb565(c0, 2, c1, 1)));

    // The mix is done per channel in integers and rounds down: 31 / 2 gives 15 and 63 / 2 gives
    // 31.
    EXPECT_EQ(GroundColour::MixRgb565(0xFFFF, 1, 0x0000, 1), static_cast<std::uint16_t>((15 << 11) | (31 << 5) | 15));
    // Powers of two have to come out exactly, below and above 1; between them the function is an
    // approximation, held to 0.01 at 3.
    for (const float power : {0.25f, 1.0f, 2.0f, 4.0f, 1024.0f})
        EXPECT_EQ(GroundColour::FastLog2(power), std::log2(power)) << power;
    EXPECT_NEAR(GroundColour::FastLog2(3.0f), std::log2(3.0f), 0.01f);
}

TEST(GroundColour, BlendMapsMixTheLayersInOrder)
{
    std::array<Colour, 8> layers{};
    for (std::size_t i = 0; i < 8; ++i)
        layers[i] = {static_cast<float>(i) / 7.0f, 1.0f - static_cast<float>(i) / 7.0f, 0.5f};
    layers[0] = {1.0f, 0.0f, 0.5f};
    struct Case
    {
        std::uint32_t blend0;
        std::uint32_t blend1;
        std::size_t layer;
    };
    // Byte k of a texel is bits 8k to 8k + 7: a fresh ground, map 0 byte 3 over bytes 0 and 1, map 1 byte 3 over all.
    const Case cases[] = {
        {0x00FF0000u, 0u, 0},
        {0xFF00FFFFu, 0u, 3},
        {0x00FF00FFu, 0u, 2},
        {0x00FF0000u, 0x00FF0000u, 4},
        {0xFFFFFFFFu, 0xFF123456u, 7},
    };
    // In these cases byte 2 of map 0 weighs layer 0, byte 0 layer 2 and byte 3 layer 3, so the
    // layer order is not the byte order. Map 1 follows with byte 2 for layer 4 and byte 3 for
    // layer 7. A later layer at full weight hides those before it, which is why 0xFF123456 gives
    // layer 7 whatever its other bytes say.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        const std::uint32_t b0[1] = {c.blend0};
        const std::uint32_t b1[1] = {c.blend1};
        std::uint32_t out[1] = {0};
        GroundColour::BlendLayerColours(1, 1, layers, b0, b1, out);
        const Colour& want = layers[c.layer];
        EXPECT_EQ(out[0] >> 24, 255u);
        // Red is in bits 16 to 23 and green in bits 8 to 15. Layer 3 has red 3 / 7, which gives
        // 109. Blue is not checked, since it is 0.5 in each layer.
        EXPECT_EQ((out[0] >> 16) & 0xFF, static_cast<std::uint32_t>(want[0] * 255.999f));
        EXPECT_EQ((out[0] >> 8) & 0xFF, static_cast<std::uint32_t>(want[1] * 255.999f));
    }
    // 1.0 gives 255, 0.5 gives 127.
    std::array<Colour, 8> flat{};
    flat[0] = {1.0f, 0.5f, 0.0f};
    const std::uint32_t none[1] = {0};
    std::uint32_t out[1];
    // Both blend maps are zero here and layer 0 still comes out in full, so it is the base the
    // others are laid over and needs no weight of its own.
    GroundColour::BlendLayerColours(1, 1, flat, none, none, out);
    EXPECT_EQ(out[0], 0xFFFF7F00u);
}
}
