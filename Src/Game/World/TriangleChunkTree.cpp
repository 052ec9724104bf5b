/*
 * Builds a flat array of boxes over triangles and answers rectangle queries by walking it without
 * a stack. Build makes one box per triangle, then Subdivide sorts and halves them recursively,
 * storing each parent before its children and copying vertex indices leaf by leaf.
 * FindChunksOverlapping depends on that order: the entry after an inner node is its first child,
 * and the size stored in the node leads past its subtree.
 */
#include "World/TriangleChunkTree.h"

#include <algorithm>
#include <new>

bool TriangleChunkTree::Build(const float* vertices, const std::int32_t* triangles, int triangleCount)
{
    m_nodes.clear();
    m_triangles.clear();
    m_maxTrianglesPerChunk = 0;
    if (triangleCount <= 0)
        return true;
    try
    {
        std::vector<Item> items(static_cast<std::size_t>(triangleCount));
        for (int t = 0; t < triangleCount; ++t)
        {
            Item& item = items[static_cast<std::size_t>(t)];
            item.triangle = t;
            const float* first = vertices + 3 * triangles[3 * t];
            item.min[0] = item.max[0] = first[0];
            item.min[1] = item.max[1] = first[2];
            for (int k = 1; k < 3; ++k)
            {
                const float* vertex = vertices + 3 * triangles[3 * t + k];
                item.min[0] = std::min(item.min[0], vertex[0]);
                item.max[0] = std::max(item.max[0], vertex[0]);
                item.min[1] = std::min(item.min[1], vertex[2]);
                item.max[1] = std::max(item.max[1], vertex[2]);
            }
        }
        // Rounded up: 257 triangles make 2 chunks. Halving can leave leaves of only 128, hence the
        // generous node reserve.
        const int chunks = (triangleCount + CHUNK_TRIANGLES - 1) / CHUNK_TRIANGLES;
        m_nodes.reserve(static_cast<std::size_t>(chunks) * 4);
        m_triangles.reserve(static_cast<std::size_t>(triangleCount) * 3);
        Subdivide(items, 0, triangleCount, triangles);
    }
    catch (const std::bad_alloc&)
    {
        m_nodes.clear();
        m_triangles.clear();
        m_maxTrianglesPerChunk = 0;
        return false;
    }
    return true;
}

// The range [first, end) must not be empty, since its first item seeds the box.
void TriangleChunkTree::Subdivide(std::vector<Item>& items, int first, int end, const std::int32_t* triangles)
{
    // The parent's place is taken now but filled by index later, because the recursive calls may
    // reallocate m_nodes.
    const std::size_t nodeIndex = m_nodes.size();
    m_nodes.emplace_back();
    Node node;
    node.min[0] = node.max[0] = items[static_cast<std::size_t>(first)].min[0];
    node.min[1] = node.max[1] = items[static_cast<std::size_t>(first)].min[1];
    for (int i = first; i < end; ++i)
    {
        const Item& item = items[static_cast<std::size_t>(i)];
        for (int axis = 0; axis < 2; ++axis)
        {
            node.min[axis] = std::min(node.min[axis], item.min[axis]);
            node.max[axis] = std::max(node.max[axis], item.max[axis]);
        }
    }
    const int count = end - first;
    if (count <= CHUNK_TRIANGLES)
    {
        // Counted in triangles, not in vertex indices.
        node.index = static_cast<int>(m_triangles.size() / 3);
        node.count = count;
        for (int i = first; i < end; ++i)
        {
            const int triangle = items[static_cast<std::size_t>(i)].triangle;
            m_triangles.insert(m_triangles.end(), triangles + 3 * triangle, triangles + 3 * triangle + 3);
        }
        m_maxTrianglesPerChunk = std::max(m_maxTrianglesPerChunk, count);
        m_nodes[nodeIndex] = node;
        return;
    }
    // Split along the longer side at the middle triangle; a stable sort keeps equal boxes in input order, so the
    // tree never depends on the sort's implementation.
    const int axis = (node.max[1] - node.min[1]) > (node.max[0] - node.min[0]) ? 1 : 0;
    std::stable_sort(items.begin() + first, items.begin() + end,
                     [axis](const Item& a, const Item& b) { return a.min[axis] < b.min[axis]; });
    // 600 triangles split into 300 and 300, then into four leaves of 150: 7 nodes, so the root's
    // index is -7.
    const int split = first + count / 2;
    Subdivide(items, first, split, triangles);
    Subdivide(items, split, end, triangles);
    // Only after both calls does the array's growth equal the subtree's size.
    node.index = -static_cast<int>(m_nodes.size() - nodeIndex);
    node.count = 0;
    m_nodes[nodeIndex] = node;
}

// The ids are indices into GetNodes(). Boxes that merely touch the rectangle count. Leaves beyond
// maxIds are dropped without a sign, so a result equal to maxIds may be incomplete.
int TriangleChunkTree::FindChunksOverlapping(const float* min, const float* max, int* outIds, int maxIds) const
{
    int found = 0;
    std::size_t i = 0;
    while (i < m_nodes.size())
    {
        const Node& node = m_nodes[i];
        const bool overlaps =
            min[0] <= node.max[0] && max[0] >= node.min[0] && min[1] <= node.max[1] && max[1] >= node.min[1];
        const bool leaf = node.index >= 0;
        if (leaf && overlaps)
        {
            if (found < maxIds)
                outIds[found++] = static_cast<int>(i);
        }
        // A missed leaf also moves on by one, as its index is a triangle position and not a skip.
        if (overlaps || leaf)
            ++i;
        else
            i += static_cast<std::size_t>(-node.index);
    }
    return found;
}
