/*
 * Tests the navigation mesh of a level against files built by hand. StripTile has Detour build
 * small tiles of quads in a row, NavFile wraps them in the file's header and records, and the
 * fixture loads the result either with a level or into the mesh of a level already loaded. The
 * tests then query paths, clear lines and random points, follow the doors' polygon lists across
 * loads, and damage single fields to see which files or tiles are refused and what stays. Mesh x
 * runs against game x, and mesh z is game y.
 */
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWorld.h"
#include "World/ILevelUnit.h"

#include "Support/LevelFixtures.h"
#include "Support/TestPaths.h"

#include "Common/Sfmt.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using TestSupport::GuidOf;
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;

constexpr int MAX_TILES = 4;     // 2 tile bits
constexpr int MAX_POLYGONS = 16;  // 4 polygon bits
// A reference holds the polygon in bits 0 to 3, the tile in bits 4 and 5 and the salt from bit 6,
// so this one is 64. The shifts follow from MAX_TILES and MAX_POLYGONS and must change with them.
constexpr std::uint32_t FIRST_TILE_REFERENCE = 1u << 6;  // salt 1, tile 0

// One entry per quad in both lists. StripTile takes the count from the areas and hands Detour a
// bare pointer to the flags, so the lists must be equally long.
struct Strip
{
    std::vector<unsigned char> areas;
    std::vector<unsigned short> flags;
};

// One tile of quads 2 wide in a row along the mesh's x axis (game x from 0 down to -2n), 2 deep along z (game y
// 0 to 2), neighbours joined. Detour's own tile data.
std::vector<std::uint8_t> StripTile(const Strip& strip, int tileX = 0)
{
    // Column i has vertex 2i at z = 0 and 2i + 1 at z = 2, so n quads need 2(n + 1) vertices of
    // three numbers. With the cell size at 1, these integers are also mesh units relative to the
    // tile's minimum.
    const int count = static_cast<int>(strip.areas.size());
    std::vector<unsigned short> verts;
    for (int i = 0; i <= count; ++i)
        for (int j = 0; j < 2; ++j)
            verts.insert(verts.end(), {static_cast<unsigned short>(2 * i), 0, static_cast<unsigned short>(2 * j)});
    // Detour reads 2 x nvp = 12 numbers per polygon: six vertex slots, then the neighbour across
    // each edge. 0xFFFF fills unused slots and marks edges without a neighbour.
    std::vector<unsigned short> polys;
    constexpr unsigned short NONE = 0xFFFF;
    for (int k = 0; k < count; ++k)
    {
        // Quad 1 has the corners 2, 3, 5, 4. Its edge 0 (2 to 3) faces quad 0 and its edge 2 (5 to
        // 4) faces quad 2, which is why the neighbours stand in slots 0 and 2. The other two edges
        // are the strip's long sides.
        const auto v = static_cast<unsigned short>(2 * k);
        polys.insert(polys.end(), {v, static_cast<unsigned short>(v + 1), static_cast<unsigned short>(v + 3),
                                   static_cast<unsigned short>(v + 2), NONE, NONE});
        polys.insert(polys.end(), {k > 0 ? static_cast<unsigned short>(k - 1) : NONE, NONE,
                                   k + 1 < count ? static_cast<unsigned short>(k + 1) : NONE, NONE, NONE, NONE});
    }
    // No detail mesh is given, so Detour triangulates each polygon itself: two detail triangles
    // per quad, which later tests corrupt.
    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = static_cast<int>(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = strip.flags.data();
    params.polyAreas = strip.areas.data();
    params.polyCount = count;
    params.nvp = 6;
    params.tileX = tileX;
    // Tiles are 20 wide, as in Header's default, so tile 1 starts at mesh x 20. A three-quad strip
    // is 6 wide and leaves a gap of 14 before the next tile.
    params.bmin[0] = 20.0f * static_cast<float>(tileX);
    params.bmax[0] = params.bmin[0] + 2.0f * static_cast<float>(count);
    params.bmax[1] = 1.0f;
    params.bmax[2] = 2.0f;
    params.walkableHeight = 1.2f;
    params.walkableRadius = 0.0f;
    params.walkableClimb = 0.5f;
    params.cs = 1.0f;
    params.ch = 1.0f;
    // The tests that damage bounding-volume nodes need this section in the data.
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    EXPECT_TRUE(dtCreateNavMeshData(&params, &data, &size));
    // Copied into a vector first, since the block came from Detour's allocator and has to go back
    // through dtFree.
    std::vector<std::uint8_t> bytes(data, data + size);
    dtFree(data);
    return bytes;
}

// Appends the value's bytes as they lie in memory. The argument's type sets the width in the file,
// so callers cast where the type would be wider, as with the record count.
template <typename T>
void Put(std::vector<std::uint8_t>& bytes, T value)
{
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

struct Record
{
    std::uint32_t reference;
    std::vector<std::uint8_t> data;
    // -1 is the marker for the real size, so a test that wants a negative size in the file has to
    // use another value, such as -5.
    std::int32_t size = -1;  // the data's size unless given
};

// The header fields a test may vary. The defaults fit StripTile's tiles and make a file that
// loads.
struct Header
{
    std::uint32_t version = 1;
    std::int32_t maxTiles = MAX_TILES;
    std::int32_t maxPolygons = MAX_POLYGONS;
    float tileWidth = 20.0f;
    float tileHeight = 20.0f;
    float originX = 0.0f;
    float boundsMaxX = 20.0f;
};

// Writes 64 bytes of header: magic, version and record count (12), origin and tile size (20), the
// two maxima (8) and the bounds (24). Each record then adds a reference, a size and the data, so
// record 0 starts at byte 64 and its data at 72.
std::vector<std::uint8_t> NavFile(const std::vector<Record>& records, const Header& header = {})
{
    std::vector<std::uint8_t> bytes;
    Put(bytes, CLevelNavMesh::FILE_MAGIC);
    Put(bytes, header.version);
    Put(bytes, static_cast<std::int32_t>(records.size()));
    for (float f : {header.originX, 0.0f, 0.0f, header.tileWidth, header.tileHeight})
        Put(bytes, f);
    Put(bytes, header.maxTiles);
    Put(bytes, header.maxPolygons);
    for (float f : {0.0f, 0.0f, 0.0f, header.boundsMaxX, 1.0f, 2.0f})
        Put(bytes, f);
    for (const Record& record : records)
    {
        Put(bytes, record.reference);
        // Any size but -1 goes out as given, even if it contradicts the data that follows; the
        // tests of bad records depend on that.
        Put(bytes, record.size >= 0 || record.size < -1 ? record.size : static_cast<std::int32_t>(record.data.size()));
        bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    }
    return bytes;
}

// The lines of a captured log that the navigation reader wrote.
std::vector<std::string> NavigationLines(const std::string& log)
{
    // Other parts of a level load may log too, so just the lines that start with the 12 characters
    // of the prefix are kept. A last line without a line break counts as well.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size())
    {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        if (log.compare(start, 12, "Navigation: ") == 0)
            lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int TileCount(const CLevelNavMesh& mesh)
{
    // -1 tells a missing mesh from one that was accepted but holds no tile, which gives 0.
    if (mesh.GetMesh() == nullptr)
        return -1;
    int count = 0;
    const dtNavMesh* detour = mesh.GetMesh();
    for (int i = 0; i < detour->getMaxTiles(); ++i)
        if (detour->getTile(i)->header != nullptr)
            ++count;
    return count;
}

// Game point at the centre of quad k of a strip.
Math::LocalVector3 QuadCentre(int k)
{
    // Quad 0 gives (-1, 1, 0) and quad 2 gives (-5, 1, 0): x is negated because the game's x runs
    // against the mesh's.
    return Math::LocalVector3{-(2.0f * static_cast<float>(k) + 1.0f), 1.0f, 0.0f};
}

// The least that HasClearLine needs: a unit that stands at a fixed point.
struct Unit final : ILevelUnit
{
    Math::LocalVector3 position;
    explicit Unit(const Math::LocalVector3& at) : position(at) {}
    Math::LocalVector3 GetSimulationPosition() const override { return position; }
};

// Three quads of plain ground, each with flags 2, the walkable flag.
const Strip PLAIN{{0, 0, 0}, {2, 2, 2}};

class NavMesh : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
    }
    // Loads a 64 x 64 level with the nodes and, when given, its navigation file.
    void LoadLevel(const std::vector<std::string>& nodes, const std::vector<std::uint8_t>* nav)
    {
        // The navigation file has to be in place, or gone, before Load, since the level looks for
        // it by its own name. The removal matters when a test loads twice: a file from the first
        // load would still be there.
        m_folder.WriteLevelFile("Nav.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {}, nodes));
        if (nav != nullptr)
            TestSupport::WriteBytes(m_folder.LevelPath("Nav.nav"), *nav);
        else
            std::filesystem::remove(m_folder.LevelPath("Nav.nav"));
        m_folder.Load("Nav");
    }
    CLevelNavMesh& Mesh() { return *m_folder.World().GetLevel()->GetNavMesh(); }
    // Loads bytes into the level's mesh through a file.
    bool LoadBytes(const std::vector<std::uint8_t>& bytes)
    {
        // The name differs from the level's own file, so log lines from this load can be told from
        // those of LoadLevel. The mesh object stays the same, and with it the level and its doors.
        const std::string path = m_folder.LevelPath("Other.nav");
        TestSupport::WriteBytes(path, bytes);
        return Mesh().Load(std::fopen(path.c_str(), "rb"), "Other.nav");
    }
    CLevelNodeDoor& Door(std::uint32_t position)
    {
        return *static_cast<CLevelNodeDoor*>(m_folder.World().GetLevel()->GetNode(position));
    }

    LevelFolder m_folder;
};

TEST_F(NavMesh, TheLevelLoadsItsNavigationFileAndFindsAStraightPath)
{
    const auto nav = NavFile({{FIRST_TILE_REFERENCE, StripTile(PLAIN)}});
    LoadLevel({}, &nav);
    ASSERT_EQ(TileCount(Mesh()), 1);
    NavPath path;
    path.points.push_back({});  // appended to, not replaced
    path.flags.push_back(0);
    path.polygons.push_back(0);
    // The target comes first and the start third: the path runs from quad 0 at x = -1 to quad 2 at
    // x = -5. A straight corridor has no corners, so it adds two points to the one already there.
    Mesh().FindPath(QuadCentre(2), path, QuadCentre(0), false);
    ASSERT_EQ(path.points.size(), 3u);
    ASSERT_EQ(path.flags.size(), 3u);
    ASSERT_EQ(path.polygons.size(), 3u);
    EXPECT_NEAR(path.points[1].x, -1.0f, 1e-4f);
    EXPECT_NEAR(path.points[1].y, 1.0f, 1e-4f);
    EXPECT_NEAR(path.points[2].x, -5.0f, 1e-4f);
    EXPECT_NEAR(path.points[2].y, 1.0f, 1e-4f);
    EXPECT_EQ(path.flags[1], DT_STRAIGHTPATH_START);
    EXPECT_EQ(path.flags[2], DT_STRAIGHTPATH_END);
    EXPECT_NE(path.polygons[1], 0u);  // Detour gives the end point no polygon
    EXPECT_TRUE(Mesh().HasClearLine(Unit(QuadCentre(0)), Unit(QuadCentre(2))));
    // Game y 5 is mesh z 5, while the strip ends at z 2.
    EXPECT_FALSE(Mesh().HasClearLine(Unit(QuadCentre(0)), Unit({-3.0f, 5.0f, 0.0f})));  // leaves the strip
}

TEST_F(NavMesh, WithoutANavigationFileThereIsNoPathNoClearLineAndTheOrigin)
{
    LoadLevel({}, nullptr);
    ASSERT_NE(m_folder.World().GetLevel()->GetNavMesh(), nullptr);
    EXPECT_EQ(Mesh().GetMesh(), nullptr);
    NavPath path;
    Mesh().FindPath(QuadCentre(2), path, QuadCentre(0), false);
    EXPECT_TRUE(path.points.empty());
    EXPECT_FALSE(Mesh().HasClearLine(Unit(QuadCentre(0)), Unit(QuadCentre(1))));
    // Seeding starts the draw count at zero, so the check below counts the draws of this one call.
    SfmtSeed(5);
    const Math::LocalVector3 point = Mesh().RandomPointNear({1.0f, 0.0f, 1.0f}, 4.0f);
    EXPECT_EQ(point, (Math::LocalVector3{}));
    EXPECT_EQ(SfmtGetDrawCount(), 0u);  // nothing drawn without a mesh
}

TEST_F(NavMesh, ARandomPointNearTheEdgeIsClampedIntoTheBounds)
{
    // The strip runs from mesh x 0 to 12; the file's bounds end at x 9.
    Header header;
    header.boundsMaxX = 9.0f;
    const auto nav = NavFile({{FIRST_TILE_REFERENCE, StripTile({{0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2}})}}, header);
    LoadLevel({}, &nav);
    SfmtSeed(11);
    // Each starts at the opposite end of the range, so the first point replaces both.
    float lowestZ = 2.0f;
    float highestZ = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        float mesh[3];
        // The centre is given in mesh coordinates and the length is the full side of the square,
        // so 11 with 2 means 10 to 12. The result is a game point and has to be turned back before
        // it is compared.
        CLevelNavMesh::ToMesh(Mesh().RandomPointNear({11.0f, 0.0f, 1.0f}, 2.0f), mesh);  // x 10 to 12 unclamped
        EXPECT_NEAR(mesh[0], 9.0f, 1e-4f);
        EXPECT_GE(mesh[2], 0.0f);
        EXPECT_LE(mesh[2], 2.0f);
        lowestZ = std::min(lowestZ, mesh[2]);
        highestZ = std::max(highestZ, mesh[2]);
        // The other side: x from -4 to -2 is brought up to the minimum of 0.
        CLevelNavMesh::ToMesh(Mesh().RandomPointNear({-3.0f, 0.0f, 1.0f}, 2.0f), mesh);
        EXPECT_NEAR(mesh[0], 0.0f, 1e-4f);
    }
    EXPECT_LT(lowestZ, highestZ);  // the second draw spreads z
    // 20 rounds of two calls with two draws each. Clamping does not save or repeat a draw, which
    // would shift all later random numbers.
    EXPECT_EQ(SfmtGetDrawCount(), 80u);
}

TEST_F(NavMesh, TheWalkableOnlyFlagExcludesPolygonsWithoutTheWalkableFlag)
{
    // The middle quad has flags 1: enough for the search that takes any polygon, but without the
    // walkable bit of value 2. As the strip has no way round, leaving that quad out cuts the path.
    const auto nav = NavFile({{FIRST_TILE_REFERENCE, StripTile({{0, 0, 0}, {2, 1, 2}})}});
    LoadLevel({}, &nav);
    NavPath any;
    Mesh().FindPath(QuadCentre(2), any, QuadCentre(0), false);
    EXPECT_EQ(any.points.size(), 2u);
    NavPath walkable;
    Mesh().FindPath(QuadCentre(2), walkable, QuadCentre(0), true);
    EXPECT_TRUE(walkable.points.empty());  // the middle polygon lacks the walkable flag
}

TEST_F(NavMesh, DoorsOwnTheirAreasAndAClosedDoorBlocksThePath)
{
    // Areas 0, 2, 3, 4, 5; doors: real, fake, real, real.
    const Strip strip{{0, 2, 3, 4, 5, 0}, {2, 6, 6, 6, 2, 2}};
    // The three real doors take areas 2, 3 and 4 in node order, which are polygons 1, 2 and 3.
    // Area 5 would belong to a fourth real door, so polygon 4 goes to none, and its flags 2 keep
    // it passable.
    const auto nav = NavFile({{FIRST_TILE_REFERENCE, StripTile(strip)}});
    LoadLevel({NodeText(25, "<ID>1</ID>"), NodeText(25, "<ID>2</ID><Fake>true</Fake>"), NodeText(25, "<ID>3</ID>"),
               NodeText(25, "<ID>4</ID>")},
              &nav);
    // Detour's getTile is public just as a const method. On a non-const mesh the private overload
    // would be chosen, and the call would not compile.
    const dtMeshTile* tile = static_cast<const dtNavMesh*>(Mesh().GetMesh())->getTile(0);
    ASSERT_EQ(Door(0).GetNavigationPolygons().Count(), 1u);
    // A list holds pointers into the tile's own polygon array, not copies, so opening a door
    // changes what the queries see. It also means that the lists are valid only as long as the
    // tile is.
    EXPECT_EQ(Door(0).GetNavigationPolygons().At(0), &tile->polys[1]);
    EXPECT_EQ(Door(1).GetNavigationPolygons().Count(), 0u);
    ASSERT_EQ(Door(2).GetNavigationPolygons().Count(), 1u);
    EXPECT_EQ(Door(2).GetNavigationPolygons().At(0), &tile->polys[2]);
    ASSERT_EQ(Door(3).GetNavigationPolygons().Count(), 1u);
    EXPECT_EQ(Door(3).GetNavigationPolygons().At(0), &tile->polys[3]);

    // Only polygon 1 stands closed between quads 0 and 5 once the others are opened.
    Door(2).Open();
    Door(3).Open();
    NavPath closed;
    Mesh().FindPath(QuadCentre(5), closed, QuadCentre(2), false);
    ASSERT_EQ(closed.points.size(), 2u);  // the far side itself is reachable
    NavPath blocked;
    // The start in quad 0 lies behind closed polygon 1. Detour can return a partial path toward an
    // unreachable target; FindPath has to give no points then.
    Mesh().FindPath(QuadCentre(5), blocked, QuadCentre(0), false);
    EXPECT_TRUE(blocked.points.empty());
    Door(0).Open();
    NavPath open;
    Mesh().FindPath(QuadCentre(5), open, QuadCentre(0), false);
    ASSERT_EQ(open.points.size(), 2u);
    EXPECT_NEAR(open.points.back().x, QuadCentre(5).x, 1e-4f);
}
}  // namespace

namespace
{
// 64 + 16 = 80. Tile 2 is written in the tests as 64 + 32 = 96.
constexpr std::uint32_t SECOND_TILE_REFERENCE = FIRST_TILE_REFERENCE | (1u << 4);  // salt 1, tile 1

// Where each section of a tile's data starts, as Detour lays them out.
struct TileLayout
{
    dtMeshHeader header;
    std::size_t polys;
    std::size_t details;
    std::size_t detailTris;
    std::size_t bvNodes;
};

// Rebuilds the offsets from the counts in the header, in Detour's order: header, vertices,
// polygons, links, detail meshes, detail vertices, detail triangles, bounding-volume nodes. Each
// section is padded to 4 bytes. The data must hold at least a whole header.
TileLayout LayoutOf(const std::vector<std::uint8_t>& data)
{
    TileLayout layout{};
    std::memcpy(&layout.header, data.data(), sizeof(dtMeshHeader));
    const dtMeshHeader& h = layout.header;
    // A vertex is three floats, 12 bytes.
    layout.polys = dtAlign4(sizeof(dtMeshHeader)) + dtAlign4(12 * static_cast<std::size_t>(h.vertCount));
    // The links stand between the polygons and the detail meshes and have to be skipped, though no
    // test changes them.
    layout.details = layout.polys + dtAlign4(sizeof(dtPoly) * static_cast<std::size_t>(h.polyCount)) +
                     dtAlign4(sizeof(dtLink) * static_cast<std::size_t>(h.maxLinkCount));
    layout.detailTris = layout.details + dtAlign4(sizeof(dtPolyDetail) * static_cast<std::size_t>(h.detailMeshCount)) +
                        dtAlign4(12 * static_cast<std::size_t>(h.detailVertCount));
    // A detail triangle takes 4 bytes: three vertex indices and one byte of edge flags.
    layout.bvNodes = layout.detailTris + dtAlign4(4 * static_cast<std::size_t>(h.detailTriCount));
    return layout;
}

// Overwrites sizeof(T) bytes without a range check. Callers name T, because a plain literal such
// as 999 would otherwise be written as a 4-byte int over the fields next to a 2-byte one. The copy
// also works at offsets that are not aligned.
template <typename T>
void Poke(std::vector<std::uint8_t>& data, std::size_t offset, T value)
{
    std::memcpy(data.data() + offset, &value, sizeof(T));
}

template <typename T>
T Peek(const std::vector<std::uint8_t>& data, std::size_t offset)
{
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

TEST_F(NavMesh, ARefusedFileKeepsTheCurrentMesh)
{
    const auto good = NavFile({{FIRST_TILE_REFERENCE, StripTile(PLAIN)}});
    LoadLevel({}, &good);
    // Kept as a pointer, since a refused file must leave the very same mesh object in place and
    // not an equal one loaded again.
    const dtNavMesh* loaded = Mesh().GetMesh();
    // Changes one header field of a file that otherwise loads, so a refusal can come from that
    // field alone.
    auto withHeader = [](auto change) {
        Header header;
        change(header);
        return NavFile({{FIRST_TILE_REFERENCE, StripTile(PLAIN)}}, header);
    };
    auto shortFile = good;
    // Cuts the 64-byte header just before the bounds.
    shortFile.resize(40);
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"version 2", withHeader([](Header& h) { h.version = 2; })},
        {"shorter than the header", shortFile},
        {"no bytes", {}},
        {"maximum tiles 0", withHeader([](Header& h) { h.maxTiles = 0; })},
        {"negative maximum polygons", withHeader([](Header& h) { h.maxPolygons = -16; })},
        {"23 reference bits", withHeader([](Header& h) {
             // 256 tiles take 8 bits and 2^15 polygons 15. That leaves 9 of the 32 bits for the
             // salt, and Detour demands at least 10.
             h.maxTiles = CLevelNavMesh::MAX_TILES;
             h.maxPolygons = 1 << 15;
         })},
        {"257 tiles", withHeader([](Header& h) { h.maxTiles = CLevelNavMesh::MAX_TILES + 1; })},
        {"2^22 tiles", withHeader([](Header& h) {
             // 22 bits for the tiles and none for a single polygon stay within the reference's
             // limit, so it is the maximum of tiles that must refuse this one.
             h.maxTiles = 1 << 22;
             h.maxPolygons = 1;
         })},
        {"tile width 0", withHeader([](Header& h) { h.tileWidth = 0.0f; })},
        {"tile width not a number", withHeader([](Header& h) { h.tileWidth = std::nanf(""); })},
        // Every query would walk about 10^17 tile cells.
        {"tile height 2.5e-8", withHeader([](Header& h) { h.tileHeight = 2.5e-8f; })},
        {"tile width under a cell", withHeader([](Header& h) { h.tileWidth = CLevelNavMesh::CELL_SIZE * 0.99f; })},
        {"origin beyond int tile coordinates", withHeader([](Header& h) { h.originX = 1e30f; })},
        {"bounds over 65536 tiles", withHeader([](Header& h) { h.boundsMaxX = 20.0f * 65536.0f; })},
    };
    for (const auto& c : cases)
    {
        // Captured per case, so a missing line cannot be hidden by the line of an earlier case.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Navigation: Other.nav "), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(Mesh().GetMesh(), loaded) << c.what;
        EXPECT_EQ(TileCount(Mesh()), 1) << c.what;
    }
    // The limits themselves still load: tiles of one cell, bounds (with a search box) of 65536 tiles.
    EXPECT_TRUE(LoadBytes(withHeader([](Header& h) { h.tileHeight = CLevelNavMesh::CELL_SIZE; })));
    EXPECT_TRUE(LoadBytes(withHeader([](Header& h) { h.boundsMaxX = 20.0f * 65536.0f - 8.0f; })));
    // 22 bits in all still loads.
    EXPECT_TRUE(LoadBytes(withHeader([](Header& h) {
        // 8 + 14 = 22 bits leave exactly the 10 bits of salt that Detour asks for.
        h.maxTiles = CLevelNavMesh::MAX_TILES;
        h.maxPolygons = 1 << 14;
    })));
    EXPECT_EQ(TileCount(Mesh()), 1);
}

TEST_F(NavMesh, ABadTileRecordEndsTheTilesAndKeepsThoseBeforeIt)
{
    LoadLevel({}, nullptr);
    const auto first = StripTile(PLAIN);
    // Placed at tile x 1, clear of the first tile, so a refusal is due to the damage and not to a
    // place already taken.
    const auto second = StripTile(PLAIN, 1);
    const TileLayout layout = LayoutOf(second);
    // Works on a fresh copy, so each case has one fault.
    auto corrupt = [&](auto change) {
        auto data = second;
        change(data);
        return data;
    };
    // Adds to a count instead of setting it. A vertex takes 12 bytes, so 2^30 more add 3 x 2^32
    // bytes, which is 0 in 32-bit arithmetic; 2^28 more bounding-volume nodes of 16 bytes add
    // 2^32. A size check done in 32 bits would find the old size and let the count through.
    auto raise = [&](std::size_t offset, int by) {
        return corrupt([&](auto& d) {
            int count = 0;
            std::memcpy(&count, d.data() + offset, sizeof(count));
            Poke<int>(d, offset, count + by);
        });
    };
    const std::size_t poly0 = layout.polys;
    const std::size_t poly1 = layout.polys + sizeof(dtPoly);
    const struct
    {
        const char* what;
        Record record;
    } cases[] = {
        {"reference 0", {0, second}},
        {"size 0", {SECOND_TILE_REFERENCE, {}, 0}},
        {"negative size", {SECOND_TILE_REFERENCE, second, -5}},
        {"size beyond the file", {SECOND_TILE_REFERENCE, second, 1 << 30}},
        {"shorter than a tile header", {SECOND_TILE_REFERENCE, std::vector<std::uint8_t>(second.begin(), second.begin() + 20)}},
        {"counts beyond the size", {SECOND_TILE_REFERENCE, std::vector<std::uint8_t>(second.begin(), second.end() - 4)}},
        {"wrong tile magic", {SECOND_TILE_REFERENCE, corrupt([](auto& d) { Poke<int>(d, 0, 1); })}},
        {"negative vertex count",
         {SECOND_TILE_REFERENCE, corrupt([](auto& d) { Poke<int>(d, offsetof(dtMeshHeader, vertCount), -1); })}},
        {"no link slot",
         {SECOND_TILE_REFERENCE, corrupt([](auto& d) { Poke<int>(d, offsetof(dtMeshHeader, maxLinkCount), 0); })}},
        {"vertex index out of range",
         {SECOND_TILE_REFERENCE,
          corrupt([&](auto& d) { Poke<unsigned short>(d, poly0 + offsetof(dtPoly, verts), 999); })}},
        {"neighbour out of range",
         {SECOND_TILE_REFERENCE,
          corrupt([&](auto& d) { Poke<unsigned short>(d, poly1 + offsetof(dtPoly, neis), 40); })}},
        {"seven vertices",
         {SECOND_TILE_REFERENCE,
          corrupt([&](auto& d) { Poke<unsigned char>(d, poly0 + offsetof(dtPoly, vertCount), 7); })}},
        {"detail triangles out of range",
         {SECOND_TILE_REFERENCE,
          corrupt([&](auto& d) { Poke<unsigned char>(d, layout.details + offsetof(dtPolyDetail, triCount), 200); })}},
        {"detail vertex index out of range",
         {SECOND_TILE_REFERENCE, corrupt([&](auto& d) { Poke<unsigned char>(d, layout.detailTris, 30); })}},
        {"bounding-volume escape past the end",
         {SECOND_TILE_REFERENCE, corrupt([&](auto& d) { Poke<int>(d, layout.bvNodes + offsetof(dtBVNode, i), -1000); })}},
        {"bounding-volume polygon out of range",
         {SECOND_TILE_REFERENCE, corrupt([&](auto& d) { Poke<int>(d, layout.bvNodes + offsetof(dtBVNode, i), 3); })}},
        // Counts that wrap a 32-bit section size back to about the tile's own.
        {"links raised by 2^30", {SECOND_TILE_REFERENCE, raise(offsetof(dtMeshHeader, maxLinkCount), 1 << 30)}},
        {"vertices raised by 2^30", {SECOND_TILE_REFERENCE, raise(offsetof(dtMeshHeader, vertCount), 1 << 30)}},
        {"detail meshes raised by 2^30",
         {SECOND_TILE_REFERENCE, raise(offsetof(dtMeshHeader, detailMeshCount), 1 << 30)}},
        {"off-mesh links raised by 2^30",
         {SECOND_TILE_REFERENCE, raise(offsetof(dtMeshHeader, offMeshConCount), 1 << 30)}},
        {"BV nodes raised by 2^28", {SECOND_TILE_REFERENCE, raise(offsetof(dtMeshHeader, bvNodeCount), 1 << 28)}},
        {"off-mesh polygon without a connection",
         {SECOND_TILE_REFERENCE, corrupt([&](auto& d) {
              // The low six bits of this byte are the area and the upper two the type. 1 << 6 = 64
              // makes polygon 0 an off-mesh link, while the header still counts no off-mesh
              // connection.
              Poke<unsigned char>(d, poly0 + offsetof(dtPoly, areaAndtype), DT_POLYTYPE_OFFMESH_CONNECTION << 6);
          })}},
    };
    // If a section were empty, the cases that write into it would damage other bytes or go past
    // the end of the data.
    ASSERT_GT(layout.header.bvNodeCount, 0);
    ASSERT_GT(layout.header.detailTriCount, 0);
    for (const auto& c : cases)
    {
        // A third, good record after the bad one is never reached.
        testing::internal::CaptureStderr();
        // Load returns true here: a bad record ends the reading, but the header was good and the
        // mesh stands with the tiles it has.
        EXPECT_TRUE(LoadBytes(NavFile({{FIRST_TILE_REFERENCE, first}, c.record,
                                       {FIRST_TILE_REFERENCE | (2u << 4), StripTile(PLAIN, 2)}})))
            << c.what;
        const std::vector<std::string> lines = NavigationLines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(TileCount(Mesh()), 1) << c.what;
        // Only the zero record, the writer's end mark, ends the tiles without a word.
        const bool endMark = c.record.reference == 0 || c.record.size == 0;
        // Asserted before lines[0] is read below.
        ASSERT_EQ(lines.size(), endMark ? 0u : 1u) << c.what;
        if (!endMark)
        {
            // Records count from 0, so the damaged one is record 1. Finding the text at position 0
            // means the line starts with it.
            EXPECT_EQ(lines[0].rfind("Navigation: Other.nav, tile record 1: ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("; the tiles read before it stay (1)"), std::string::npos) << lines[0];
        }
    }
    // Polygons beyond the header's maximum.
    Header few;
    // The tile has three polygons, so it is left out. The load itself still succeeds and gives a
    // mesh without tiles, hence 0 and not -1.
    few.maxPolygons = 2;
    EXPECT_TRUE(LoadBytes(NavFile({{FIRST_TILE_REFERENCE, first}}, few)));
    EXPECT_EQ(TileCount(Mesh()), 0);
    // The same file whole loads all three.
    EXPECT_TRUE(LoadBytes(NavFile(
        {{FIRST_TILE_REFERENCE, first}, {SECOND_TILE_REFERENCE, second}, {FIRST_TILE_REFERENCE | (2u << 4), StripTile(PLAIN, 2)}})));
    EXPECT_EQ(TileCount(Mesh()), 3);
    // A tile Detour refuses (its place is taken) is freed and the loop goes on.
    EXPECT_TRUE(LoadBytes(NavFile({{FIRST_TILE_REFERENCE, first}, {SECOND_TILE_REFERENCE, first}})));
    EXPECT_EQ(TileCount(Mesh()), 1);
}

// Detour's allocator hooks are plain function pointers that carry no state, so the ration is kept
// in globals. The test sets both before each case.
std::size_t g_tileAllocationsLeft = 0;
std::size_t g_failingSize = 0;

// Detour's allocator, refusing allocations of one size once a number of them went through.
void* RationedAlloc(std::size_t size, dtAllocHint)
{
    // A tile's block is recognised by its size alone. Allocations of other sizes pass, so the mesh
    // itself can still be set up.
    if (size == g_failingSize)
    {
        if (g_tileAllocationsLeft == 0)
            return nullptr;
        --g_tileAllocationsLeft;
    }
    return std::malloc(size);
}

void PlainFree(void* memory)
{
    std::free(memory);
}

// A file cut short after two of its three records, or a tile that gets no memory, ends the tiles with one line
// and keeps the two read before; a zero record, the writer's end mark, ends them without a line.
TEST_F(NavMesh, AnEarlyEndOfTheTilesLogsOneLineAndKeepsTheTilesReadBefore)
{
    LoadLevel({}, nullptr);
    const std::vector<Record> three = {{FIRST_TILE_REFERENCE, StripTile(PLAIN)},
                                       {SECOND_TILE_REFERENCE, StripTile(PLAIN, 1)},
                                       {FIRST_TILE_REFERENCE | (2u << 4), StripTile(PLAIN, 2)}};
    const std::vector<std::uint8_t> whole = NavFile(three);
    // The 64-byte header, two record heads of 8 bytes and two tiles: the offset at which the third
    // record's reference would start.
    const std::size_t afterTwo = CLevelNavMesh::HEADER_SIZE + 16 + three[0].data.size() + three[1].data.size();
    auto cut = [&](std::size_t length) { return std::vector<std::uint8_t>(whole.begin(), whole.begin() + length); };
    const std::string headerLine = "Navigation: Other.nav, tile record 2: the file ends at or inside the record's "
                                   "header; the tiles read before it stay (2)";
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool allocationFails;
        int tiles;
        std::string line;
    } cases[] = {
        {"ending after two of three records", cut(afterTwo), false, 2, headerLine},
        {"ending inside the third record's header", cut(afterTwo + 6), false, 2, headerLine},
        {"no memory for the third tile", whole, true, 2,
         "Navigation: Other.nav, tile record 2: " + std::to_string(three[2].data.size()) +
             " bytes could not be allocated; the tiles read before it stay (2)"},
        {"a zero record third", NavFile({three[0], three[1], {0, three[2].data}}), false, 2, ""},
        {"whole", whole, false, 3, ""},
    };
    // RationedAlloc counts by size, so the three tiles have to be equally large: the first two use
    // up the ration of 2 and the third is refused.
    ASSERT_EQ(three[0].data.size(), three[2].data.size());
    ASSERT_EQ(three[1].data.size(), three[2].data.size());
    for (const auto& c : cases)
    {
        g_failingSize = three[2].data.size();
        g_tileAllocationsLeft = 2;
        // Installed for that one case, and after the level was loaded, so that the ration is spent
        // on the tiles of this file.
        if (c.allocationFails)
            dtAllocSetCustom(&RationedAlloc, &PlainFree);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(LoadBytes(c.bytes)) << c.what;
        const std::vector<std::string> lines = NavigationLines(testing::internal::GetCapturedStderr());
        // Null pointers restore Detour's own functions, before a check can fail or another case
        // loads. The tiles kept from the rationed load are freed by them later, which works
        // because both sides use malloc and free.
        dtAllocSetCustom(nullptr, nullptr);
        EXPECT_EQ(TileCount(Mesh()), c.tiles) << c.what;
        // Compares the whole list, so a second line or a different wording fails as well.
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.what;
    }
}

// Detour's nearest point on a polygon is the nearest on its detail triangles' outline edges, searched from FLT_MAX:
// with no triangle, no edge flagged as outline, or a coordinate that is not finite, no edge is nearer and it read
// through null edge pointers. Its ray cast goes from polygon to polygon through the edge the ray leaves by, with no
// bound on its steps: polygons that overlap their neighbours keep it going for ever.
TEST_F(NavMesh, TilesThatLeaveTheNearestPointSearchNoEdgeAreRefusedWithTheirFault)
{
    LoadLevel({}, nullptr);
    const auto first = StripTile(PLAIN);
    const auto second = StripTile(PLAIN, 1);
    const TileLayout layout = LayoutOf(second);
    // The vertices follow the padded header, 12 bytes each: verts + 12 + 4 is the y of vertex 1,
    // and verts + 12 * 3 is the x of vertex 3.
    const std::size_t verts = dtAlign4(sizeof(dtMeshHeader));
    auto corrupt = [&](auto change) {
        auto data = second;
        change(data);
        return data;
    };
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> data;
        // The reason expected between the brackets of the log line. Checking it shows that the
        // intended test caught the tile and not an earlier one that happened to fail too.
        const char* fault;
    } cases[] = {
        {"no detail triangles", corrupt([&](auto& d) {
             // Takes the triangles from each polygon; the next case does it to polygon 1 alone, so
             // a check of just the first polygon would not be enough.
             for (int i = 0; i < layout.header.detailMeshCount; ++i)
                 Poke<unsigned char>(d, layout.details + i * sizeof(dtPolyDetail) + offsetof(dtPolyDetail, triCount), 0);
         }),
         "a detail mesh without triangles"},
        {"one polygon without detail triangles", corrupt([&](auto& d) {
             Poke<unsigned char>(d, layout.details + sizeof(dtPolyDetail) + offsetof(dtPolyDetail, triCount), 0);
         }),
         "a detail mesh without triangles"},
        {"detail triangles that flag no outline edge", corrupt([&](auto& d) {
             // Byte 3 of a detail triangle holds its edge flags. The indices stay valid, so the
             // range checks still pass.
             for (int i = 0; i < layout.header.detailTriCount; ++i)
                 Poke<unsigned char>(d, layout.detailTris + 4 * i + 3, 0);
         }),
         "a detail mesh without an outline edge"},
        {"a vertex not a number", corrupt([&](auto& d) { Poke<float>(d, verts + 12 + 4, std::nanf("")); }),
         "a vertex that is not finite"},
        {"a vertex infinite", corrupt([&](auto& d) { Poke<float>(d, verts, -INFINITY); }), "a vertex that is not finite"},
        {"tile bounds not a number",
         corrupt([&](auto& d) { Poke<float>(d, offsetof(dtMeshHeader, bmax) + 8, std::nanf("")); }),
         "bounds that are not finite"},
        {"bounds quantised past 16 bits",
         corrupt([&](auto& d) { Poke<float>(d, offsetof(dtMeshHeader, bvQuantFactor), 1e6f); }),
         "bounds beyond the bounding volumes' 16 bits"},
        {"inverted bounds", corrupt([&](auto& d) { Poke<float>(d, offsetof(dtMeshHeader, bmin), 1000.0f); }),
         "bounds beyond the bounding volumes' 16 bits"},
        // Geometry that would send the ray cast from polygon to polygon for ever.
        {"a vertex far outside the tile", corrupt([&](auto& d) { Poke<float>(d, verts, 45875.0f); }),
         "a vertex outside the tile's bounds"},
        {"the second quad turned the other way", corrupt([&](auto& d) {
             // Swaps corners 1 and 3 of the quad: 2, 3, 5, 4 becomes 2, 4, 5, 3. These are the
             // same four points in the opposite direction.
             const std::size_t quad = layout.polys + sizeof(dtPoly) + offsetof(dtPoly, verts);
             const auto second = Peek<unsigned short>(d, quad + 2);
             Poke<unsigned short>(d, quad + 2, Peek<unsigned short>(d, quad + 6));
             Poke<unsigned short>(d, quad + 6, second);
         }),
         "a polygon of no area or turned the other way"},
        {"the first quad's corner pulled inside it",
         corrupt([&](auto& d) {
             // Moves vertex 3 from (22, 2) to (21, 0.5) in mesh x and z. The line between its
             // neighbours, (20, 2) and (22, 0), passes x = 21 at z = 1, so the corner now lies on
             // the inner side and dents the quad.
             Poke<float>(d, verts + 12 * 3, 21.0f);
             Poke<float>(d, verts + 12 * 3 + 8, 0.5f);
         }),
         "a polygon that is not convex"},
        {"the first quad linked to the third",
         corrupt([&](auto& d) { Poke<unsigned short>(d, layout.polys + offsetof(dtPoly, neis) + 4, 3); }),
         "a neighbour that does not share its edge"},
    };
    // Mesh (21, 1), the centre of the refused tile's first quad, which spans x 20 to 22.
    const Math::LocalVector3 inSecond{-21.0f, 1.0f, 0.0f};
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(LoadBytes(NavFile({{FIRST_TILE_REFERENCE, first}, {SECOND_TILE_REFERENCE, c.data}}))) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Navigation: Other.nav, tile record 1: malformed tile data (" + std::string(c.fault) + ")"),
                  std::string::npos)
            << c.what << ": " << log;
        EXPECT_EQ(TileCount(Mesh()), 1) << c.what;
        // Queries on and beside the refused tile find nothing there; the first tile answers as before.
        NavPath none;
        // The target lies where the refused tile would be, the start on the good one.
        Mesh().FindPath(inSecond, none, QuadCentre(0), false);
        EXPECT_TRUE(none.points.empty()) << c.what;
        EXPECT_FALSE(Mesh().HasClearLine(Unit(inSecond), Unit(QuadCentre(0)))) << c.what;
        NavPath path;
        Mesh().FindPath(QuadCentre(2), path, QuadCentre(0), false);
        EXPECT_EQ(path.points.size(), 2u) << c.what;
    }
}

// The inputs the fuzzing found in the navigation reader: each is refused with a line, and a query set over the
// bounds ends (a refused file leaves the mesh as it was, here none).
TEST_F(NavMesh, TheFuzzingsNavigationFindingsAreRefusedAndQueriesEnd)
{
    const std::filesystem::path folder =
        TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR) + "/Tests/Fuzz/regressions/navmesh";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    // Keeps an emptied folder from passing without a single file being tried.
    ASSERT_GE(files.size(), 2u);
    // A directory is listed in no fixed order; sorting makes runs and their messages comparable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
    {
        // A fresh level per file, so no mesh is left over from the file before.
        LoadLevel({}, nullptr);
        testing::internal::CaptureStderr();
        LoadBytes(TestSupport::ReadBytes(file.string()));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Navigation: Other.nav"), std::string::npos) << file << ": " << log;
        // Allows -1, no mesh at all, as well as 0, a mesh whose tiles were all turned down.
        EXPECT_LE(TileCount(Mesh()), 0) << file;
        for (int k = 0; k < 10; ++k)
        {
            NavPath path;
            Mesh().FindPath(QuadCentre(k), path, QuadCentre(0), false);
            Mesh().HasClearLine(Unit(QuadCentre(0)), Unit(QuadCentre(k)));
            // The result is dropped: what counts here is that the call returns.
            Mesh().RandomPointNear(QuadCentre(k), 4.0f);
            EXPECT_TRUE(path.points.empty()) << file;
        }
    }
}

TEST_F(NavMesh, ASecondLoadLeavesNoDoorInTheOldTiles)
{
    const Strip strip{{0, 2, 0}, {2, 6, 2}};
    const auto nav = NavFile({{FIRST_TILE_REFERENCE, StripTile(strip)}});
    LoadLevel({NodeText(25, "<ID>1</ID>")}, &nav);
    ASSERT_TRUE(LoadBytes(nav));
    // Fetched after the second load, because the tile of the first one is gone by then.
    const dtMeshTile* tile = static_cast<const dtNavMesh*>(Mesh().GetMesh())->getTile(0);
    ASSERT_EQ(Door(0).GetNavigationPolygons().Count(), 1u);
    EXPECT_EQ(Door(0).GetNavigationPolygons().At(0), &tile->polys[1]);
    Door(0).Open();  // writes into the new tile: the sanitizers would catch the old one
    EXPECT_EQ(tile->polys[1].flags, CLevelNavMesh::WALKABLE_FLAG);
    // A refused load must not clear the door lists on its way, or the doors would lose the mesh
    // that stays in use.
    EXPECT_FALSE(LoadBytes({}));  // refused: the lists stay
    EXPECT_EQ(Door(0).GetNavigationPolygons().Count(), 1u);
}
}  // namespace

namespace
{
TEST_F(NavMesh, SavingALoadedMeshGivesItsHeaderAndRecordsAndIsStable)
{
    Header header;
    // Neither the default 20 nor the extent of the two tiles, which end at x 26, so the saved
    // bounds can match only if they were kept from the file.
    header.boundsMaxX = 13.5f;
    const auto first = StripTile(PLAIN);
    const auto second = StripTile(PLAIN, 1);
    const auto nav = NavFile({{FIRST_TILE_REFERENCE, first}, {SECOND_TILE_REFERENCE, second}}, header);
    LoadLevel({}, &nav);
    ASSERT_EQ(TileCount(Mesh()), 2);
    // Saves to a file and reads it back; empty bytes mean that nothing was saved. Save leaves the
    // file open, and it has to be closed before reading, or buffered bytes could be missing.
    auto save = [&](const std::string& name) {
        const std::string path = m_folder.LevelPath(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        const bool saved = file != nullptr && Mesh().Save(file);
        if (file != nullptr)
            std::fclose(file);
        return saved ? TestSupport::ReadBytes(path) : std::vector<std::uint8_t>{};
    };
    const auto saved = save("Saved.nav");
    ASSERT_EQ(saved.size(), nav.size());
    EXPECT_TRUE(std::equal(nav.begin(), nav.begin() + CLevelNavMesh::HEADER_SIZE, saved.begin()));
    // Each record's reference and size; Detour fills the link slots of the data it holds, so those differ.
    const std::size_t secondRecord = CLevelNavMesh::HEADER_SIZE + 8 + first.size();
    EXPECT_TRUE(std::equal(nav.begin() + 64, nav.begin() + 72, saved.begin() + 64));
    EXPECT_TRUE(std::equal(nav.begin() + secondRecord, nav.begin() + secondRecord + 8, saved.begin() + secondRecord));
    ASSERT_TRUE(LoadBytes(saved));
    // Unlike the file made by hand, the saved one already has its link slots filled. Loading links
    // the tiles again in the same way, so from the first save on the bytes no longer change.
    EXPECT_EQ(save("Again.nav"), saved);

    LoadLevel({}, nullptr);  // no mesh: nothing to write
    EXPECT_TRUE(save("None.nav").empty());
}
}  // namespace
