#pragma once  // Tests/Support/GridNavMesh.h
#include <string>
#include <vector>

class dtNavMesh;

namespace TestSupport
{
// A one-tile Detour mesh made of square quads of side size on flat ground (mesh y = 0), drawn as rows of text:
// row r covers mesh z from r * size to (r + 1) * size, column c likewise mesh x; '.' is walkable, anything else a hole. Neighbouring
// quads are joined, so the holes and the outline are walls. Every polygon has area 0 and flag 2.
class GridNavMesh
{
public:
    explicit GridNavMesh(const std::vector<std::string>& rows, float size = 1.0f);
    ~GridNavMesh();
    GridNavMesh(const GridNavMesh&) = delete;
    GridNavMesh& operator=(const GridNavMesh&) = delete;

    dtNavMesh* Get() const { return m_mesh; }

    // An open field of width x depth quads.
    static std::vector<std::string> Field(int width, int depth);

private:
    dtNavMesh* m_mesh = nullptr;
};
}
