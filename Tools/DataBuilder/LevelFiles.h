#pragma once  // Tools/DataBuilder/LevelFiles.h
#include <cstdint>
#include <filesystem>
#include <span>
#include <set>
#include <string>
#include <vector>

class CDataSheetManager;
class CLevelNavMesh;
struct PropCollision;
namespace QelRenderer
{
class Bucket;
class BufferDataStore;
class Geometry;
class Link;
struct InputElementDesc;
}
namespace Math
{
struct BoundingBox;
struct LocalVector3;
}

namespace DataBuilder
{
// The collision record of a box prop: the finite box and, with triangles, its twelve triangles in the first set.
PropCollision MakeBoxRecord(const Math::LocalVector3& low, const Math::LocalVector3& high, bool triangles = true);

struct BoxVertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

// The box's six faces, four corners each (counter-clockwise seen from outside) with the face's normal and the
// texture's corners, two triangles per face; appended, the indices counting on from the vertices already there.
void BuildBoxMesh(const Math::BoundingBox& box, std::vector<BoxVertex>& outVertices,
                  std::vector<std::uint16_t>& outIndices);

// An indexed triangle geometry of the bucket over vertexCount vertices of the declaration (vertexSize bytes each,
// which the declaration's layout must match) and 16-bit indices ("INDICE"), their bytes kept in the store for the
// writer. Null with one message naming what otherwise.
QelRenderer::Geometry* CreateIndexedGeometry(QelRenderer::Bucket& bucket, QelRenderer::BufferDataStore& store,
                                             std::span<const QelRenderer::InputElementDesc> declaration,
                                             const void* vertices, std::size_t vertexSize, std::size_t vertexCount,
                                             const std::vector<std::uint16_t>& indices, const char* what);

// How a cooked prop is drawn: its record's box as one draw entry "Mesh" of an indexed geometry (POSITION, NORMAL
// and TEXCOORD per vertex, 24 vertices and 36 indices, radius the corner farthest from the model origin) whose
// Property has the effect and a "DIFFUSE" texture holder of the texture.
struct PropLook
{
    std::string effect = "UnifiedShader";
    std::string texture = "3D/Textures/Placeholder.tga";
};

// The bytes of a cooked prop file: a Link (category 0, file flag clear) with the look when given (a record
// without box has none) and one kind-0 user-data node holding the record's blob, written by the renderer's own
// writer. False with one message when the writer fails.
bool CookPropBytes(const PropCollision& record, const PropLook* look, std::vector<std::uint8_t>& outBytes);

// Writes a cooked scene object: the Link with one kind-0 user-data node holding the blob, the geometry bytes from
// the store, by the renderer's own writer; the Link's draw entries are cleared after. False with one message
// naming what when the writer fails.
bool WriteCookedLink(QelRenderer::Link& link, const std::vector<std::uint8_t>& userDataBlob,
                     QelRenderer::BufferDataStore& store, std::vector<std::uint8_t>& outBytes,
                     const std::string& what);

// Cooks every prop of "<source>/Props/Props.xml" into "<data>/3D/Props/<name>.qef" and, for a prop with a
// Skeleton, its "<name>.anim" of the Clips; adds each prop's path to outCooked. False, with one message naming
// the prop (and the animation, for an Animation that no Clip makes), when a prop cannot be made.
bool CookProps(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder,
               std::set<std::string>& outCooked);

// Builds the demo levels into "<data>/3D": cooks every prop of "<source>/Props/Props.xml" into
// "3D/Props/<name>.qef", writes every heightmap of "<source>/Levels/Heightmaps.xml" and every grass file of
// "<source>/Levels/Grass.xml" (an entry needs its file, a width and depth of 2 to 1024 and the pattern Meadow),
// paints every blend image of "<source>/Levels/Blendmaps.xml" (WriteBlendmaps) and copies every
// "<source>/Levels/*.layout.xml" (and "<source>/Levels/<folder>/*.layout.xml") into "3D/Levels". Then loads,
// through the game's world, the level of every map record of "<source>/DataSheet/DataSheet_Map.xml",
// "Data/3D/Levels/AnimViewerMap" and the side screens' scene levels (without start points), and refuses
// (CheckLevel, over the data sheets already written below the data folder's parent) one that breaks the level
// rules. The data folder must be named "Data", as the level names
// begin with it. False, with one message on the standard error, when a source does not parse or a check fails.
bool BuildLevels(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder);

// A map record's warband level ("Extra1", "Data\\...\\<name>.layout.xml", either separator) must name one of the
// side screens' scene levels that BuildLevels builds; false with one message naming the record ("<where>.Extra1")
// otherwise. The record rules ask it of every map.
bool CheckWarbandLevel(const std::string& where, const std::string& warbandLevel);

// The level rules, on the layout of a level name ("Data/3D/Levels/<name>", its file "<name>.layout.xml" under
// the data folder): the layout exists and loads with a ground of a width and height that are multiples of 32
// and at least 32; its "Stencilmap" keeps the ground rules (CheckGroundStencil); it has start points of sides 1 and 2; every tileset "Tile" has a non-empty "Guid" and
// "Path", the Guid being the hash of the Path, and its prop was cooked; every tile, door and control point
// names a tileset prop by its "GUID"; every sound and music node's "SheetName" names a sound record of the
// sheets. False with one message otherwise. needsStartPoints false: a scene level that no map names, which needs
// none.
bool CheckLevel(const std::filesystem::path& dataFolder, const std::string& levelName, CDataSheetManager& sheets,
                bool needsStartPoints = true);

// Builds the navigation file of a checked level ("<name>.nav" beside its layout) with the game's rebuild and
// writes it as the game reads it; then loads it back through the world. False with one message when the level
// has more non-fake doors than door areas, the mesh is empty, a door owns more polygons than its list holds, a
// start point has no polygon within the crowd's search extents, no path joins the first start points of sides
// 1 and 2 (closed doors block), or the written file does not load back the same.
bool WriteNavigation(const std::filesystem::path& dataFolder, const std::string& levelName,
                     bool needsStartPoints = true);

// The bytes of the navigation file of a mesh, as CLevelNavMesh::Save writes them. False without a mesh or when
// the temporary file fails.
bool NavigationFileBytes(const CLevelNavMesh& navMesh, std::vector<std::uint8_t>& outBytes);
}
