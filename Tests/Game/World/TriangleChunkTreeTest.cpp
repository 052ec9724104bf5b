/*
 * Checks a tree that groups triangles into leaves by their extent on x and z and finds the leaves
 * a rectangle overlaps. A repeatable set of scattered triangles is built into a tree, and its
 * nodes and triangle list are then compared with a plain pass over the triangles. In a leaf, index
 * is the first of count consecutive triangles in the tree's own list; a negative index marks an
 * inner node.
 */
#include "World/TriangleChunkTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace
{
// Three floats per vertex and three vertex numbers per triangle. No vertex is shared: triangle t
// owns 3t to 3t + 2, so its first number identifies it after the tree has reordered the list.
struct Soup
{
    std::vector<float> vertices;
    std::vector<std::int32_t> triangles;
};

// Small triangles scattered over a strip 200 long on x and 50 deep on z (mesh axes), from a fixed sequence.
Soup ScatteredTriangles(int count)
{
    Soup soup;
    std::uint32_t state = 12345;
    const auto next = [&state](float range) {
        // Unsigned arithmetic wraps around by definition, so every run and platform gets the same
        // sequence.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * range;
    };
    for (int t = 0; t < count; ++t)
    {
        const float x = next(200.0f);
        const float z = next(50.0f);
        for (int k = 0; k < 3; ++k)
        {
            // A braced list is evaluated from left to right, which keeps the order of the draws
            // fixed. Corners lie up to 2 beyond the chosen x and z.
            soup.vertices.insert(soup.vertices.end(), {x + next(2.0f), next(5.0f), z + next(2.0f)});
            soup.triangles.push_back(3 * t + k);
        }
    }
    return soup;
}

// Compares bounding boxes, not exact shapes, and touching edges count. The second rectangle axis
// is z, hence v[2]; height plays no part. The argument first is a position in the index list,
// three times the triangle's number.
bool TriangleOverlaps(const Soup& soup, std::int32_t first, const float* min, const float* max)
{
    float low[2] = {1e30f, 1e30f};
    float high[2] = {-1e30f, -1e30f};
    for (int k = 0; k < 3; ++k)
    {
        const float* v = &soup.vertices[3 * static_cast<std::size_t>(soup.triangles[first + k])];
        low[0] = std::min(low[0], v[0]);
        high[0] = std::max(high[0], v[0]);
        low[1] = std::min(low[1], v[2]);
        high[1] = std::max(high[1], v[2]);
    }
    return min[0] <= high[0] && max[0] >= low[0] && min[1] <= high[1] && max[1] >= low[1];
}

TEST(TriangleChunkTree, LeavesHoldEveryTriangleOnceInChunksOfAtMost256)
{
    const Soup soup = ScatteredTriangles(3000);
    TriangleChunkTree tree;
    ASSERT_TRUE(tree.Build(soup.vertices.data(), soup.triangles.data(), 3000));
    // 3000 triangles need at least 12 chunks of 256, so the limit is 4 * 12 = 48 nodes.
    EXPECT_LE(tree.GetNodes().size(), 4u * ((3000 + 255) / 256));
    std::multiset<std::int32_t> seen;
    int largest = 0;
    for (const TriangleChunkTree::Node& node : tree.GetNodes())
    {
        if (node.index < 0)
            continue;
        EXPECT_LE(node.count, TriangleChunkTree::CHUNK_TRIANGLES);
        largest = std::max(largest, node.count);
        for (int t = 0; t < node.count; ++t)
            seen.insert(tree.GetTriangles()[3 * static_cast<std::size_t>(node.index + t)]);
    }
    EXPECT_EQ(largest, tree.GetMaxTrianglesPerChunk());
    // The total and the single counts together show that no triangle is lost or stored twice.
    ASSERT_EQ(seen.size(), 3000u);
    for (std::int32_t t = 0; t < 3000; ++t)
        EXPECT_EQ(seen.count(3 * t), 1u) << t;
}

TEST(TriangleChunkTree, ARectangleFindsEveryChunkWithATriangleInItAndNoOther)
{
    const Soup soup = ScatteredTriangles(3000);
    TriangleChunkTree tree;
    ASSERT_TRUE(tree.Build(soup.vertices.data(), soup.triangles.data(), 3000));
    // A corner, a thin band, everything, a place wholly outside, and a single point.
    const struct
    {
        float min[2];
        float max[2];
    } rectangles[] = {{{0.0f, 0.0f}, {10.0f, 10.0f}}, {{95.0f, 20.0f}, {105.0f, 22.0f}},
                      {{-50.0f, -50.0f}, {300.0f, 300.0f}}, {{500.0f, 0.0f}, {600.0f, 50.0f}},
                      {{150.0f, 49.0f}, {150.0f, 49.0f}}};
    for (const auto& r : rectangles)
    {
        int ids[TriangleChunkTree::MAX_QUERY_CHUNKS];
        const int count = tree.FindChunksOverlapping(r.min, r.max, ids, TriangleChunkTree::MAX_QUERY_CHUNKS);
        std::set<int> found(ids, ids + count);
        for (const int id : found)
        {
            const TriangleChunkTree::Node& node = tree.GetNodes()[static_cast<std::size_t>(id)];
            ASSERT_GE(node.index, 0) << "only leaves are returned";
            EXPECT_TRUE(r.min[0] <= node.max[0] && r.max[0] >= node.min[0] && r.min[1] <= node.max[1] &&
                        r.max[1] >= node.min[1]);
        }
        // Every triangle the rectangle touches sits in a returned leaf, however far the walk skipped.
        for (std::size_t n = 0; n < tree.GetNodes().size(); ++n)
        {
            const TriangleChunkTree::Node& node = tree.GetNodes()[n];
            for (int t = 0; node.index >= 0 && t < node.count; ++t)
            {
                const std::size_t first = 3 * static_cast<std::size_t>(node.index + t);
                // Relies on each triangle keeping its first vertex number in front: 3t / 3 gives
                // t.
                const std::int32_t triangle = tree.GetTriangles()[first] / 3;
                if (TriangleOverlaps(soup, 3 * triangle, r.min, r.max))
                {
                    EXPECT_EQ(found.count(static_cast<int>(n)), 1u) << "triangle " << triangle;
                }
            }
        }
    }
    int ids[4];
    const float everywhere[2][2] = {{-1e6f, -1e6f}, {1e6f, 1e6f}};
    // With at least 12 leaves in the tree, four slots are certain to run out.
    EXPECT_EQ(tree.FindChunksOverlapping(everywhere[0], everywhere[1], ids, 4), 4);  // stops at the room given
}

TEST(TriangleChunkTree, NoTrianglesGiveNoChunk)
{
    TriangleChunkTree tree;
    // Null arrays are accepted with a count of 0, and building still succeeds; the tree can then
    // be queried.
    ASSERT_TRUE(tree.Build(nullptr, nullptr, 0));
    const float min[2] = {-1.0f, -1.0f};
    const float max[2] = {1.0f, 1.0f};
    int ids[1];
    EXPECT_EQ(tree.FindChunksOverlapping(min, max, ids, 1), 0);
}
}
