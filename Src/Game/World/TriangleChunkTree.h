#pragma once  // Src/Game/World/TriangleChunkTree.h
#include <cstdint>
#include <vector>

// A binary tree over a triangle soup's triangles by their extent on the ground plane (x and z of the
// navigation mesh's axes), so that a tile of the navigation rebuild rasterises only the chunks that reach it.
// Leaves hold at most CHUNK_TRIANGLES triangles. Built once, then only read; main thread only.
class TriangleChunkTree
{
public:
    static constexpr int CHUNK_TRIANGLES = 256;
    static constexpr int MAX_QUERY_CHUNKS = 512;

    struct Node
    {
        float min[2] = {};  // x, z
        float max[2] = {};
        // A leaf: the first of its triangles in GetTriangles(). An inner node: minus the number of nodes of its
        // subtree, itself included, which is how far a query skips when the node's box misses.
        int index = 0;
        int count = 0;  // triangles of a leaf; 0 for an inner node
    };

    // vertices: three floats each; triangles: three vertex indices each, triangleCount of them. The indices
    // must name vertices of the list (the caller's own geometry). False (tree left empty) when out of memory.
    bool Build(const float* vertices, const std::int32_t* triangles, int triangleCount);

    // The leaves whose boxes overlap the rectangle [min, max] (x, z), in node order, at most maxIds of them.
    int FindChunksOverlapping(const float* min, const float* max, int* outIds, int maxIds) const;

    const std::vector<Node>& GetNodes() const { return m_nodes; }
    // Three vertex indices per triangle, in leaf order.
    const std::vector<std::int32_t>& GetTriangles() const { return m_triangles; }
    int GetMaxTrianglesPerChunk() const { return m_maxTrianglesPerChunk; }

private:
    struct Item
    {
        float min[2];
        float max[2];
        int triangle;
    };
    void Subdivide(std::vector<Item>& items, int first, int end, const std::int32_t* triangles);

    std::vector<Node> m_nodes;
    std::vector<std::int32_t> m_triangles;
    int m_maxTrianglesPerChunk = 0;
};
