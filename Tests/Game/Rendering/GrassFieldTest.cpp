/*
 * Checks the grass field in two layers. The plain tests build a grass section in memory, load it
 * through a temporary file and compare blades, map encoding, refresh rhythm and ranking with
 * values worked out by hand. The world tests load a campaign level on a renderer over the null
 * device and follow the blades from the map into the instance feed and its buffers. Gathering
 * yields candidates, sorting picks the instances from them, and the feed carries those to the
 * draw. Density travels in an instance's w, which lets the ranking tests tell blades apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/Half.h"
#include "DataBuilder/GrassFiles.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Frustum.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CRenderer.h"
#include "Rendering/GrassField.h"
#include "Rendering/InstancedGrass.h"
#include "Rendering/RendererViews.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "World/CHeightMap.h"
#include "World/CWorld.h"

namespace
{
using QelRenderer::GrassInstance;

// bit_cast reinterprets the four bytes HalfToFloat returns instead of converting their value, so
// the checks compare the number the half stands for.
float Half(std::uint16_t half)
{
    return std::bit_cast<float>(Math::HalfToFloat(half));
}

// A section as the level's grass file holds it, then what follows it.
std::vector<std::uint8_t> Section(std::uint32_t terrainWidth, std::uint32_t terrainDepth, std::uint32_t mapWidth,
                                  std::uint32_t mapHeight, std::uint32_t length, const std::vector<std::uint8_t>& map)
{
    // The header is five 32-bit values, low byte first, 20 bytes in all: a width of 30 becomes 1E
    // 00 00 00. The length is written as given and not taken from the map, so a test can claim
    // more bytes than follow.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t value : {terrainWidth, terrainDepth, mapWidth, mapHeight, length})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    bytes.insert(bytes.end(), map.begin(), map.end());
    return bytes;
}

// Rewinds after writing, so the reader starts at the header's first byte. The result is null when
// no temporary file could be made.
std::FILE* OpenBytes(const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

// The field is reference counted: the test's reference goes with the holder.
struct FieldDeleter
{
    void operator()(GrassField* field) const { field->Release(); }
};
using FieldPtr = std::unique_ptr<GrassField, FieldDeleter>;

// The editor mode is set before Load, so it is in force while the section is read. The field comes
// back even when Load fails, which lets the refusal test look at what a failed load leaves behind.
FieldPtr LoadField(const std::vector<std::uint8_t>& bytes, bool* loaded = nullptr, bool editor = false)
{
    FieldPtr field(new GrassField());
    field->SetEditorMode(editor);
    const bool ok = field->Load(OpenBytes(bytes), nullptr);
    if (loaded != nullptr)
        *loaded = ok;
    return field;
}

TEST(GrassField, BladesFollowTheEncodedCells)
{
    // In the encoded map a byte below 0x80 is one cell's density. A byte with the high bit set is
    // a run: its low seven bits are the density and the next byte the count. So {7, 0, 0x82, 2,
    // 127} gives cell 0 density 7, leaves cell 1 empty, gives cells 2 and 3 density 2 and cell 4
    // density 127. Cells past the data stay bare, a run without its count adds nothing, and a run
    // longer than the map stops at its last cell.
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> map;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> blades;  // cell, density
    };
    // A 4 x 2 map over a terrain of 30 x 10 units.
    const Case cases[] = {
        {"AllZeroCells", {0x80, 8}, {}},
        {"RunOfThree", {0x85, 3}, {{0, 5}, {1, 5}, {2, 5}}},
        {"PlainBytesAndRuns", {7, 0, 0x82, 2, 127}, {{0, 7}, {2, 2}, {3, 2}, {4, 127}}},
        {"FinalRunExpanded", {0, 0x89, 7}, {{1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}, {7, 9}}},
        {"FinalRunWithoutCount", {3, 0x89}, {{0, 3}}},
        {"RunCutAtTheMapsEnd", {0, 0x81, 255, 5}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
    };
    for (const Case& c : cases)
    {
        bool loaded = false;
        FieldPtr field = LoadField(Section(30, 10, 4, 2, static_cast<std::uint32_t>(c.map.size()), c.map), &loaded);
        ASSERT_TRUE(loaded) << c.name;
        const std::vector<GrassField::Blade>& blades = field->GetBlades();
        // Has to be fatal, as the loop below indexes the expected blades by the loaded count.
        ASSERT_EQ(blades.size(), c.blades.size()) << c.name;
        for (std::size_t i = 0; i < blades.size(); ++i)
        {
            // Cells are numbered row by row, four to a row: cell 5 is column 1 of row 1.
            const std::uint32_t column = c.blades[i].first % 4;
            const std::uint32_t row = c.blades[i].first / 4;
            EXPECT_EQ(blades[i].density, c.blades[i].second) << c.name << " blade " << i;
            // Four columns span 30 units in three gaps of 10, from -15 to 15, and two rows span 10
            // units from -5 to 5. Odd rows shift x by +0.25 and even ones by -0.25; columns do the
            // same to y with 0.15. Cell 5 therefore stands at x -15 + 10 + 0.25 = -4.75 and y -5 +
            // 10 + 0.15 = 5.15.
            EXPECT_FLOAT_EQ(blades[i].x, -15.0f + 10.0f * column + (row % 2 != 0 ? 0.25f : -0.25f)) << c.name;
            EXPECT_FLOAT_EQ(blades[i].y, -5.0f + 10.0f * row + (column % 2 != 0 ? 0.15f : -0.15f)) << c.name;
            // Density sets how far a blade is sunk: 127 puts it at height 0, while 7 leaves it at
            // about -0.19. No ground height enters, as LoadField passes a null second argument to
            // Load.
            EXPECT_FLOAT_EQ(blades[i].z, 0.2f * c.blades[i].second / 127.0f - 0.2f) << c.name;
        }
        // Without blades there is nothing to prepare: no gathering, no fill.
        if (c.blades.empty())
        {
            field->Prepare(GrassField::View{});
            EXPECT_FALSE(field->IsGathered());
            EXPECT_EQ(field->GetFillCount(), 0u);
        }
    }
}

TEST(GrassField, RefusesSectionsItCannotTrust)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // A valid run of three cells. The cases that use it differ in the header, so the refusal comes
    // from the sizes or the length there.
    const std::vector<std::uint8_t> map = {0x85, 3};
    std::vector<std::uint8_t> shortHeader = Section(30, 10, 4, 2, 2, {});
    // One byte short of the 20-byte header, which cuts into the length, its last value.
    shortHeader.resize(19);
    // The map holds 2 bytes, so a length of 3 is already one too many, and 0xFFFFFFFF would also
    // overflow a 32-bit sum of offset and length. A single row or column is refused as well: cells
    // are spread over count - 1 gaps, which would be 0.
    const Case cases[] = {
        {"ShortHeader", shortHeader},
        {"LengthPastTheEnd", Section(30, 10, 4, 2, 3, map)},
        {"HugeLength", Section(30, 10, 4, 2, 0xFFFFFFFFu, map)},
        {"OneColumn", Section(30, 10, 1, 2, 2, map)},
        {"OneRow", Section(30, 10, 4, 1, 2, map)},
        {"ZeroSized", Section(30, 10, 0, 0, 2, map)},
    };
    for (const Case& c : cases)
    {
        bool loaded = true;
        FieldPtr field = LoadField(c.bytes, &loaded);
        EXPECT_FALSE(loaded) << c.name;
        // A refused section must leave neither blades nor map bytes, not a half-read field.
        EXPECT_TRUE(field->GetBlades().empty()) << c.name;
        EXPECT_TRUE(field->GetEncodedMap().empty()) << c.name;
    }
}

TEST(GrassField, EditorMapRoundTripsThroughItsEncoding)
{
    FieldPtr field(new GrassField());
    field->SetEditorMode(true);
    field->SetTerrainSize(20, 2);  // 70 x 7 cells
    // The map has 3.5 cells to a terrain unit: 20 x 2 units make 70 x 7 = 490 cells.
    ASSERT_EQ(field->EditorMap().size(), 490u);
    std::vector<std::uint8_t>& cells = field->EditorMap();
    // Cells 300 to 309 take the differing densities 44 to 53, so no run can form there. The
    // remainder by 128 keeps densities below 0x80, the bit that marks a run.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = i < 300 ? 4 : (i < 310 ? static_cast<std::uint8_t>(i % 128) : 66);  // a run past 255 at the start
    cells[400] = 9;  // a single cell inside the final run
    // A copy is needed because cells refers to the field's own map, which is zeroed before
    // decoding.
    const std::vector<std::uint8_t> painted = cells;
    field->EncodeEditorMap();
    EXPECT_TRUE(field->IsReencoded());
    const std::vector<std::uint8_t>& encoded = field->GetEncodedMap();
    ASSERT_GE(encoded.size(), 4u);
    // A count byte holds 255 at most, so the 300 cells of density 4 are split into two runs, 255
    // and 45, each led by 0x80 + 4.
    EXPECT_EQ(encoded[0], 0x84);
    EXPECT_EQ(encoded[1], 255);
    EXPECT_EQ(encoded[2], 0x84);
    EXPECT_EQ(encoded[3], 45);
    EXPECT_EQ(encoded[encoded.size() - 2], 0x80 + 66);  // the map ends with a run: it must read back whole
    // Zeroing the map first means that a match afterwards can come only from the decoded bytes.
    field->EditorMap().assign(490, 0);
    field->DecodeEditorMap();
    EXPECT_EQ(field->EditorMap(), painted);
    // Outside editor mode neither runs.
    FieldPtr plain(new GrassField());
    plain->SetTerrainSize(20, 2);
    plain->EncodeEditorMap();
    EXPECT_TRUE(plain->GetEncodedMap().empty());
    EXPECT_TRUE(plain->EditorMap().empty());
}

TEST(GrassField, InstanceWeightsCarryTheDensity)
{
    // The density is read back by dividing w by 32 and dropping the fraction: 257.5 / 32 is 8.04,
    // 33 / 32 is 1.03 and 4066 / 32 is 127.06. Halves between 2048 and 4096 lie 2 apart, which is
    // why 4066.5 ends as 4066 and still yields 127.
    EXPECT_EQ(Half(GrassField::MakeInstance(0, 0, 0, 8).w), 257.5f);
    EXPECT_EQ(Half(GrassField::MakeInstance(0, 0, 0, 127).w), 4066.0f);  // 4066.5 truncated
    EXPECT_EQ(Half(GrassField::MakeInstance(0, 0, 0, 1).w), 33.0f);
    const GrassInstance offset = GrassField::MakeInstance(1.5f, -2.25f, 0.1f, 0);
    // 1.5 and -2.25 have exact halves and must come back unchanged; 0.1 has none, so just its
    // upper bound is checked.
    EXPECT_EQ(Half(offset.x), 1.5f);
    EXPECT_EQ(Half(offset.y), -2.25f);
    EXPECT_LE(Half(offset.z), 0.1f);  // truncated towards zero
}

// A camera at (0, -40, 20) looking at the origin, as Prepare receives it.
GrassField::View LookingAtOrigin(QelRenderer::Camera* camera, float fromY = -40.0f)
{
    GrassField::View view;
    view.placement.position = Math::FixedVector3::FromLocal({0.0f, fromY, 20.0f});
    view.placement.target = Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f});
    // May be null: the tests that call Prepare with this view pass no camera, and their ten blades
    // are too few to need a frustum.
    view.camera = camera;
    return view;
}

// A field of count blades of density 3 on one line through the centre the view above looks at, each blade
// within the gathering radius.
FieldPtr LineOfBlades(std::uint32_t count)
{
    // A run's count is one byte, so longer lines are split: 2048 blades become eight runs of 255
    // and one of 8.
    std::vector<std::uint8_t> map;
    for (std::uint32_t left = count; left > 0;)
    {
        const std::uint32_t run = std::min<std::uint32_t>(left, 255);
        map.push_back(0x83);
        map.push_back(static_cast<std::uint8_t>(run));
        left -= run;
    }
    // One row of count cells spread over 20 units, the terrain's depth 0 so that every blade lies on y 0 +- 0.15.
    return LoadField(Section(20, 0, count, 2, static_cast<std::uint32_t>(map.size()), map));
}

TEST(GrassField, AStillCameraRefreshesEveryFourthFrame)
{
    FieldPtr field = LineOfBlades(10);
    const GrassField::View view = LookingAtOrigin(nullptr);
    field->Prepare(view);
    EXPECT_TRUE(field->IsGathered());
    EXPECT_EQ(field->GetCandidates().size(), 10u);
    EXPECT_EQ(field->GetInstances().size(), 10u);
    EXPECT_EQ(field->GetFillCount(), 1u);
    // The first Prepare has filled once. Three more calls from the same view keep that fill and
    // the fourth renews it, so the count steps to 2 at the fourth call here and to 3 at the
    // eighth.
    const std::uint32_t expected[] = {1, 1, 1, 2, 2, 2, 2, 3};
    for (std::uint32_t fills : expected)
    {
        field->Prepare(view);
        EXPECT_EQ(field->GetFillCount(), fills);
    }
    // A move of 3 units or more gathers and fills at once.
    field->Prepare(LookingAtOrigin(nullptr, -46.0f));
    // The camera has moved from y -40 to -46. The call before this one had just filled, so without
    // the move the next fill would be three frames further off.
    EXPECT_EQ(field->GetFillCount(), 4u);
    field->ResetCentre();
    field->Prepare(view);
    EXPECT_EQ(field->GetFillCount(), 5u);
}

TEST(GrassField, UpToMaxInstancesAreDrawnWithoutAFrustumTest)
{
    FieldPtr field = LineOfBlades(GrassField::MAX_INSTANCES);
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    // Gathers directly instead of through Prepare, so the sort below can be given a frustum of the
    // test's choosing.
    field->Gather(centre, GrassField::GATHER_RADIUS);
    ASSERT_EQ(field->GetCandidates().size(), GrassField::MAX_INSTANCES);
    // A frustum that holds none of them changes nothing: no test is made.
    QelRenderer::Camera* camera = QelRenderer::Camera::Create();
    // The test holds its own reference for as long as it uses the camera and gives it back with
    // Release at the end.
    camera->AddRef();
    QelRenderer::CameraPositionVisitor away = LookingAtOrigin(nullptr, 5000.0f).placement;
    // From y 5000 towards y 10000 the camera looks away from the blades around the origin. Were
    // the frustum tested, none of them would remain in the instances.
    away.target = Math::FixedVector3::FromLocal({0.0f, 10000.0f, 20.0f});
    away.VisitCamera(camera);
    QelRenderer::Frustum frustum;
    frustum.Build(camera->GetProjectionValues(), camera->GetView(), camera->GetPosition());
    const float direction[3] = {0.0f, 1.0f, 0.0f};
    // The result tells whether the instances were written anew. At or below MAX_INSTANCES the
    // candidates are taken over whole, so a repeat has nothing to do and returns false; above it,
    // the ranking test below gets true from a repeat as well.
    EXPECT_TRUE(field->SortCandidates(&frustum, centre, direction, GrassField::GATHER_RADIUS));
    EXPECT_EQ(field->GetInstances().size(), GrassField::MAX_INSTANCES);
    EXPECT_FALSE(field->SortCandidates(&frustum, centre, direction, GrassField::GATHER_RADIUS));  // unchanged
    camera->Release();
}

// A camera at (0, -40, 0) looking along +y, near plane 1.
QelRenderer::Frustum FrustumAlongY()
{
    QelRenderer::Camera* camera = QelRenderer::Camera::Create();
    camera->AddRef();
    camera->SetClipRange(1.0f, 500.0f, false, true);
    QelRenderer::CameraPositionVisitor placement;
    placement.position = Math::FixedVector3::FromLocal({0.0f, -40.0f, 0.0f});
    placement.target = Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f});
    // The placement has to reach the camera before Build, which reads the view and position from
    // it.
    placement.VisitCamera(camera);
    QelRenderer::Frustum frustum;
    frustum.Build(camera->GetProjectionValues(), camera->GetView(), camera->GetPosition());
    // The frustum is used after this release, so it must hold its own copy of the camera's values
    // and no pointer to them.
    camera->Release();
    return frustum;
}

TEST(GrassField, MoreCandidatesAreRankedAndTheLastOfTheLargestKeyDropped)
{
    FieldPtr field(new GrassField());
    // 2049 candidates: on the view axis (key 0) but for a blade off the axis at 1 (key 63) and three behind the
    // camera (outside: key 255) at 5, 100 and 2000, told apart by their densities.
    std::vector<GrassInstance>& candidates = field->Candidates();
    // One candidate more than fits, so the sort must rank and drop exactly one.
    candidates.assign(GrassField::MAX_INSTANCES + 1, GrassField::MakeInstance(0, 1, 0, 3));
    candidates[1] = GrassField::MakeInstance(17.25f, 0, 0, 40);
    candidates[5] = GrassField::MakeInstance(0, -60.0f, 0, 5);
    candidates[100] = GrassField::MakeInstance(0, -60.0f, 0, 10);
    candidates[2000] = GrassField::MakeInstance(0, -60.0f, 0, 20);
    const QelRenderer::Frustum frustum = FrustumAlongY();
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    const float direction[3] = {0.0f, 1.0f, 0.0f};
    EXPECT_TRUE(field->SortCandidates(&frustum, centre, direction, GrassField::GATHER_RADIUS));

    // A reference to the field's list, so the later checks see the result of the latest sort
    // without fetching it again.
    const std::vector<GrassInstance>& instances = field->GetInstances();
    ASSERT_EQ(instances.size(), GrassField::MAX_INSTANCES);
    const auto density = [](const GrassInstance& entry) { return static_cast<int>(Half(entry.w) / 32.0f); };
    // Ranking is by rising key, and equal keys keep their order. The 2049 - 4 = 2045 blades of key
    // 0 fill places 0 to 2044, the off-axis blade takes 2045, and the three outside blades follow
    // in candidate order. Places 2046 and 2047 go to densities 5 and 10, and the one of density 20
    // falls off the end.
    for (std::size_t i = 0; i < GrassField::MAX_INSTANCES - 3; ++i)
        ASSERT_EQ(density(instances[i]), 3) << i;
    EXPECT_EQ(density(instances[GrassField::MAX_INSTANCES - 3]), 40);
    EXPECT_EQ(density(instances[GrassField::MAX_INSTANCES - 2]), 5);
    EXPECT_EQ(density(instances[GrassField::MAX_INSTANCES - 1]), 10);

    // The same view again keeps the ranking; across the axis every blade in view ranks 0 and keeps its place,
    // and candidates changed in place rank again.
    EXPECT_TRUE(field->SortCandidates(&frustum, centre, direction, GrassField::GATHER_RADIUS));
    EXPECT_EQ(density(instances[GrassField::MAX_INSTANCES - 3]), 40);
    const float across[3] = {1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(field->SortCandidates(&frustum, centre, across, GrassField::GATHER_RADIUS));
    // With 2046 blades in view at key 0, the off-axis one returns to its candidate place 1, and
    // the outside blades still take the last two places.
    EXPECT_EQ(density(instances[1]), 40);
    EXPECT_EQ(density(instances[GrassField::MAX_INSTANCES - 1]), 10);
    // The candidate is overwritten through the reference, with no call to announce it, so the sort
    // may not rely on keys kept from the last time.
    field->Candidates()[2] = GrassField::MakeInstance(0, 1, 0, 50);
    EXPECT_TRUE(field->SortCandidates(&frustum, centre, across, GrassField::GATHER_RADIUS));
    EXPECT_EQ(density(instances[2]), 50);
}
}

namespace
{
// A host whose game camera stands at (0, -30, 25) above the first campaign map, looking at its middle.
class CameraHost : public RenderingTest::FakeHost
{
public:
    CameraHost() : m_camera(QelRenderer::Camera::Create())
    {
        m_camera->AddRef();
        m_camera->SetClipRange(1.0f, 500.0f, false, true);
        m_placement.position = Math::FixedVector3::FromLocal({0.0f, -30.0f, 25.0f});
        m_placement.target = Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f});
        // Applies the placement at once, so the camera already has its view before a frame is
        // rendered; a test also builds a frustum straight from it.
        m_placement.VisitCamera(m_camera);
    }
    ~CameraHost() override { m_camera->Release(); }
    QelRenderer::Camera* GetCamera() const override { return m_camera; }
    QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override { return &m_placement; }

private:
    QelRenderer::Camera* m_camera;
    // Mutable because the const getter above hands out a pointer through which the placement can
    // be changed.
    mutable QelRenderer::CameraPositionVisitor m_placement;
};

// The world of the first campaign map on a renderer owner on the null device, seen through the camera host.
class GrassWorldTest : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks m_renderer before using it.
        ASSERT_TRUE(Start());
        m_renderer->SetHost(&m_cameraHost);
        m_renderer->CreateRenderContexts();
        // The renderer is made current and given the world before LoadLevel, so the level's render
        // objects are built with both in place.
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->LoadLevel("Data/3D/Levels/Camp01_Ashford.layout.xml");
    }

    void TearDown() override
    {
        // The world goes first, while the renderer is still there and current; then the renderer's
        // pointer to it is cleared before the base fixture tears down.
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        CRendererTest::TearDown();
    }

    // The tests read the grass and its feed right after this, so the frame's work on the render
    // thread has to be over when Settle returns.
    void Frame()
    {
        m_renderer->Render(Common::Dt(16));
        Settle();
    }

    CameraHost m_cameraHost;
    std::unique_ptr<CWorld> m_world;
};

TEST_F(GrassWorldTest, TheFirstCampaignMapGrowsTheBuildersMeadow)
{
    GrassField* grass = m_world->GetGrass();
    ASSERT_NE(grass, nullptr);
    std::size_t painted = 0;
    for (std::uint8_t density : DataBuilder::MakeMeadowMap(128, 128))
        painted += density != 0 ? 1 : 0;
    // More blades than one draw can hold, so the frames in the tests below have to rank and drop
    // some.
    ASSERT_GT(painted, GrassField::MAX_INSTANCES);
    EXPECT_EQ(grass->GetBlades().size(), painted);
    // 128 units at 3.5 cells each.
    EXPECT_EQ(grass->GetMapWidth(), 448u);
    EXPECT_EQ(m_world->GetWindSpeed(), 1.5f);
    EXPECT_EQ(m_world->GetWindStrength(), 0.2f);
    // The first painted cell is column 16 of row 0 (density 64); the blade stands on the ground there.
    const GrassField::Blade& first = grass->GetBlades().front();
    // 448 columns leave 447 gaps over 128 units, so column 16 lies at about -59.42.
    const float x = -64.0f + 128.0f * 16.0f / 447.0f;
    EXPECT_EQ(first.density, 64);
    EXPECT_FLOAT_EQ(first.x, x - 0.25f);
    EXPECT_FLOAT_EQ(first.y, -64.0f - 0.15f);
    // The ground height is taken at the cell's own position, before the 0.25 and 0.15 shifts.
    // Density 64 then sinks the blade by about 0.1.
    EXPECT_FLOAT_EQ(first.z, m_world->GetTerrainHeight(x, -64.0f) + 0.2f * 64.0f / 127.0f - 0.2f);
    EXPECT_GT(m_world->GetTerrainHeight(x, -64.0f), 0.0f);  // the map rises 8 units from west to east
}

TEST_F(GrassWorldTest, TheGrassIsOneLinkOfBladesDrawnWithItsEffect)
{
    GrassField* grass = m_world->GetGrass();
    ASSERT_NE(grass, nullptr);
    QelRenderer::Link* link = grass->GetLink();
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->GetName(), "Grass");
    {
        // The link's head is read under the octree's lock, since the render thread may be working
        // with the same scene.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        ASSERT_EQ(link->GetHead().drawEntries.size(), 1u);
        QelRenderer::DrawGeometry* draw = link->GetHead().drawEntries[0].drawGeometry;
        ASSERT_EQ(draw, grass->GetDrawGeometry());
        EXPECT_TRUE(IsEffectNamed(draw->GetProperty().GetEffect(), "GrassBlades"));
        EXPECT_TRUE(draw->GetProperty().IsShared());
        EXPECT_EQ(draw->GetProperty().GetModifierCount(), 5);
        EXPECT_EQ(draw->GetProperty().GetEntry(4).modifier, grass->GetInstancedModifier());
        const QelRenderer::BufferReference* instances = draw->GetProperty().GetBuffer(2);
        ASSERT_NE(instances, nullptr);
        EXPECT_EQ(instances->GetCount(), GrassField::MAX_INSTANCES);
        // Eight bytes are the four halves x, y, z and w of one GrassInstance.
        EXPECT_EQ(instances->GetStride(), 8u);
    }
    const QelRenderer::Geometry* blades = grass->GetBladeGeometry();
    EXPECT_EQ(blades->GetVertexCount(), 12);
    EXPECT_EQ(blades->GetIndexCount(), 18);
    // One piece of geometry stands for blades all over the map, so its radius is far larger than
    // the 128-unit terrain.
    EXPECT_EQ(blades->GetRadius(), 1000000.0f);
}

TEST_F(GrassWorldTest, EachFrameFillsTheFeedFromTheCameraOnTheRenderThread)
{
    GrassField* grass = m_world->GetGrass();
    ASSERT_NE(grass, nullptr);
    Frame();
    EXPECT_EQ(grass->GetFillCount(), 1u);
    ASSERT_GT(grass->GetCandidates().size(), GrassField::MAX_INSTANCES);
    const QelRenderer::InstancedGrass* feed = grass->GetInstancedModifier();
    EXPECT_EQ(feed->GetCount(), GrassField::MAX_INSTANCES);
    // The camera's frustum was used: the blades handed over lie inside it, nearest the view axis first.
    QelRenderer::Frustum frustum;
    frustum.Build(m_cameraHost.GetCamera()->GetProjectionValues(), m_cameraHost.GetCamera()->GetView(),
                  m_cameraHost.GetCamera()->GetPosition());
    // Works on a copy, and computes the keys afresh from the camera rather than asking the field
    // for those it sorted by.
    const std::vector<GrassInstance> handed(feed->GetInstances(), feed->GetInstances() + feed->GetCount());
    const float length = std::sqrt(30.0f * 30.0f + 25.0f * 25.0f);
    const float direction[3] = {0.0f, 30.0f / length, -25.0f / length};
    std::vector<std::uint8_t> keys;
    GrassField::ComputeSortKeys(&frustum, feed->GetCentre(), handed, direction, GrassField::GATHER_RADIUS, keys);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Blades outside the frustum get key 255 and would sort to the end, so a smaller last key
    // proves that none was handed over.
    EXPECT_LT(keys.back(), 255);
    // The centre lies 30 units along the view: (0, -30, 25) towards the origin.
    EXPECT_NEAR(feed->GetCentre()[1], -30.0f + 30.0f * 30.0f / std::sqrt(30.0f * 30.0f + 25.0f * 25.0f), 1e-3f);
    // The same rhythm as in the still-camera test: three frames keep the first fill and the fourth
    // renews it.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(grass->GetFillCount(), 1u);
    Frame();
    EXPECT_EQ(grass->GetFillCount(), 2u);
    // A reset of the map size rebuilds the blades and gathers again at the next frame.
    m_world->SetMapSize(128, 128, nullptr, nullptr, nullptr);
    EXPECT_EQ(grass->GetLastCentre()[0], GrassField::FAR_CENTRE);
}

TEST_F(GrassWorldTest, TheFeedWritesItsBladesIntoTheInstanceStreams)
{
    GrassField* grass = m_world->GetGrass();
    ASSERT_NE(grass, nullptr);
    QelRenderer::InstancedGrass* feed = grass->GetInstancedModifier();
    const GrassInstance blades[3] = {GrassField::MakeInstance(1, 2, 3, 8), GrassField::MakeInstance(4, 5, 6, 9),
                                     GrassField::MakeInstance(7, 8, 9, 10)};
    const float centre[3] = {10.0f, 20.0f, 30.0f};
    // Sets the blades by hand and renders no frame, so the expected bytes are known exactly.
    feed->SetInstances(centre, 3, blades);
    QelRenderer::Property& property = grass->GetDrawGeometry()->GetProperty();

    // The commit: the Property's instance buffer and count, and the centre in the per-frame block.
    std::vector<std::uint8_t> buffer(GrassField::MAX_INSTANCES * 8, 0xEE);
    QelRenderer::GeneratorUpdateContext update;
    update.property = &property;
    update.particleMemory = buffer.data();
    const QelRenderer::InputElementDesc frameElements[2] = {
        QelRenderer::InputElementDesc::Make("OTHER", 114, 1),
        QelRenderer::InputElementDesc::Make("GRASSCENTERPOS", 116, 1)};
    QelRenderer::InputLayout frameLayout(frameElements, 2);
    std::vector<std::uint8_t> frame(frameLayout.GetSize(), 0);
    QelRenderer::ParameterWriteRecord record;
    record.context = &update;
    record.targets[1] = QelRenderer::ParameterTarget{&frameLayout, frame.data()};
    EXPECT_TRUE(feed->WriteBufferParameters(record, 2));
    EXPECT_EQ(property.GetInstanceCount(), 3u);
    EXPECT_EQ(std::memcmp(buffer.data(), blades, sizeof(blades)), 0);
    EXPECT_EQ(buffer[sizeof(blades)], 0xEE);
    float written[4] = {};
    // The centre's element follows the 4 bytes of OTHER, hence the offset; its fourth component is
    // written as 1.
    std::memcpy(written, frame.data() + 4, sizeof(written));
    EXPECT_EQ(written[0], 10.0f);
    EXPECT_EQ(written[2], 30.0f);
    EXPECT_EQ(written[3], 1.0f);

    // The draw: the blades into an effect's instance records of 24 bytes, "GRASSPOS" after a WORLDPOS.
    const QelRenderer::InputElementDesc recordElements[2] = {
        QelRenderer::InputElementDesc::Make("WORLDPOS", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("GRASSPOS", 36, 1)};
    QelRenderer::InputLayout* records = QelRenderer::FindOrCreateLayout(recordElements, 2,
                                                                        QelRenderer::InputLayout::UNKNOWN_SIZE);
    ASSERT_NE(records, nullptr);
    // WORLDPOS takes 12 bytes and GRASSPOS 8, so the records are 20 bytes apart.
    ASSERT_EQ(records->GetSize(), 20u);
    QelRenderer::GeneratorUpdateContext registration;
    registration.registerFill = true;
    registration.destinationLayout = records;
    QelRenderer::ParameterWriteRecord ask;
    ask.context = &registration;
    // With registerFill set the call returns false, unlike the commit above, and the feed then has
    // a writer for this layout. The same layout pointer serves in the registration, the lookup and
    // the fill.
    EXPECT_FALSE(feed->WriteBufferParameters(ask, 2));
    QelRenderer::BufferCommandArray* writer = feed->FindNestedWriter(records);
    ASSERT_NE(writer, nullptr);
    std::vector<std::uint8_t> out(3 * 20, 0);
    // The source is the buffer filled by the commit above, so that step must come first. The
    // context travels as an integer address and has to stay alive until Execute returns.
    QelRenderer::GeneratorFillContext fill{1, &property, buffer.data(), records};
    writer->Execute(feed, out.data(), reinterpret_cast<std::uintptr_t>(&fill));
    // A blade lands 12 bytes into its record, behind WORLDPOS: blade 1 starts at byte 32.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(out.data() + i * 20 + 12, &blades[i], 8), 0) << i;
}
}
