/*
 * Turns the user data of a cooked prop model into a collision record and back, and tests rays
 * against such a record. LoadCollision maps the model path, reads the file into a temporary Link
 * and hands its user-data blob to PropCollision::Read, whose result the prototype keeps. Read and
 * Write are the two directions of one little-endian layout, so a changed offset or size in one
 * must be matched in the other. RayTestModelLink needs only a finished record and goes from the
 * cheapest test to the dearest: line distance, box, triangles.
 */
#include "World/TilePrototype.h"

#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"

#include "Common/AssetPathMapper.h"
#include "Database/DataFileRegistry.h"
#include "Common/DebugOutput.h"
#include "Common/Math/Matrix4.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Built from single bytes, so neither the host's byte order nor the alignment of the slot matters:
// 01 02 00 00 gives 513. The caller must know that at + 3 is inside the span.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// outValue is written even when the answer is false, so a caller has to drop it then.
bool FloatAt(std::span<const std::uint8_t> bytes, std::size_t at, float& outValue)
{
    outValue = std::bit_cast<float>(WordAt(bytes, at));
    return std::isfinite(outValue);
}

bool PointAt(std::span<const std::uint8_t> bytes, std::size_t at, Math::LocalVector3& outPoint)
{
    return FloatAt(bytes, at, outPoint.x) && FloatAt(bytes, at + 4, outPoint.y) && FloatAt(bytes, at + 8, outPoint.z);
}

void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendPoint(std::vector<std::uint8_t>& out, const Math::LocalVector3& point)
{
    AppendWord(out, std::bit_cast<std::uint32_t>(point.x));
    AppendWord(out, std::bit_cast<std::uint32_t>(point.y));
    AppendWord(out, std::bit_cast<std::uint32_t>(point.z));
}

// Returns false so that Read can clear its output, log and leave in one statement.
bool Refuse(const char* name, const char* what, PropCollision& record)
{
    record = PropCollision{};
    Common::DebugPrint("PropCollision: %s: %s; no collision record\n", name, what);
    return false;
}

// count must already be checked against the slot's size, 36 bytes a triangle, because nothing here
// tests the end. On false, out is left partly filled; Read then drops the whole record.
bool ReadTriangles(std::span<const std::uint8_t> slot, std::size_t at, std::int64_t count,
                   std::vector<PropTriangle>& out)
{
    out.resize(static_cast<std::size_t>(count));
    for (PropTriangle& triangle : out)
    {
        for (Math::LocalVector3& point : triangle.points)
        {
            if (!PointAt(slot, at, point))
                return false;
            at += 12;
        }
    }
    return true;
}

}

bool PropCollision::Read(std::span<const std::uint8_t> blob, const char* name, PropCollision& outRecord)
{
    outRecord = PropCollision{};
    // Filled apart from outRecord and moved there only at the end, so a refusal halfway leaves no
    // partial record. An empty slot just skips its block.
    PropCollision record;
    const std::span<const std::uint8_t> box = QelRenderer::GetUserData(blob, BOX_SLOT, BOX_SIZE);
    if (!box.empty())
    {
        // Checked as a signed number before the cast to the enum. The corners take bytes 0 to 23
        // and the kind 24 to 27; the last four bytes are not read.
        const auto kind = static_cast<std::int32_t>(WordAt(box, 24));
        if (kind < 0 || kind > 2)
            return Refuse(name, "box kind is not 0, 1 or 2", outRecord);
        if (!PointAt(box, 0, record.box.min) || !PointAt(box, 12, record.box.max))
            return Refuse(name, "box corner is not a finite number", outRecord);
        record.box.kind = static_cast<Math::BoundsKind>(kind);
        record.hasBox = true;
    }
    const std::span<const std::uint8_t> triangles = QelRenderer::GetUserData(blob, TRIANGLE_SLOT, 8);
    if (!triangles.empty())
    {
        // Widened to 64 bits before any arithmetic: two counts of 2,000,000,000 would overflow 32
        // bits in the sum alone.
        const std::int64_t first = static_cast<std::int32_t>(WordAt(triangles, 0));
        const std::int64_t second = static_cast<std::int32_t>(WordAt(triangles, 4));
        if (first < 0 || second < 0)
            return Refuse(name, "negative triangle count", outRecord);
        // Counts of 2 and 1 need 8 + 36 * 3 = 116 bytes; a longer slot is accepted. This has to
        // come before ReadTriangles, which sizes its vector by the count.
        if (8 + 36 * (first + second) > static_cast<std::int64_t>(triangles.size()))
            return Refuse(name, "triangle counts run past their slot", outRecord);
        // The second set follows the first without a gap: with 2 triangles in the first it starts
        // at byte 80.
        if (!ReadTriangles(triangles, 8, first, record.firstSet) ||
            !ReadTriangles(triangles, 8 + 36 * static_cast<std::size_t>(first), second, record.secondSet))
            return Refuse(name, "triangle point is not a finite number", outRecord);
        record.hasTriangles = true;
    }
    const std::span<const std::uint8_t> table = QelRenderer::GetUserData(blob, ANIM_TABLE_SLOT, 4);
    if (!table.empty())
    {
        const std::int64_t count = static_cast<std::int32_t>(WordAt(table, 0));
        if (count < 0)
            return Refuse(name, "negative animation state count", outRecord);
        // Two states need 4 + 64 + 16 = 84 bytes: the count, two entries and a 2 x 2 matrix.
        const std::int64_t entries = static_cast<std::int64_t>(ANIM_ENTRY_SIZE) * count;
        // The entries alone bound the count, so its square below cannot overflow.
        if (4 + entries > static_cast<std::int64_t>(table.size()) ||
            4 + entries + 4 * count * count > static_cast<std::int64_t>(table.size()))
            return Refuse(name, "animation table runs past its slot", outRecord);
        for (std::int64_t i = 0; i < count; ++i)
        {
            // The length limit stops a name without a terminator at the end of its own entry,
            // after 28 bytes.
            const auto* text = reinterpret_cast<const char*>(&table[4 + ANIM_ENTRY_SIZE * i + ANIM_NAME_OFFSET]);
            record.animStates.emplace_back(text, strnlen(text, ANIM_ENTRY_SIZE - ANIM_NAME_OFFSET));
        }
        for (std::int64_t i = 0; i < count * count; ++i)
            record.animMatrix.push_back(static_cast<std::int32_t>(WordAt(table, 4 + entries + 4 * i)));
        record.hasAnimTable = true;
    }
    outRecord = std::move(record);
    return true;
}

// Cuts at the first dot, not the last: "Door.v2.fbx" gives "Door.anim".
std::string PropAnimationPath(const std::string& modelPath)
{
    const std::size_t dot = modelPath.find('.');
    return dot == std::string::npos ? std::string() : modelPath.substr(0, dot + 1) + "anim";
}

std::size_t FindAnimIndexByName(const PropCollision& model, const char* name)
{
    // The loop runs on after a match so that a later duplicate wins: among a, b, a the answer for
    // a is 2. A result of 0 can mean the first state or no match.
    std::size_t found = 0;
    for (std::size_t i = 0; i < model.animStates.size(); ++i)
    {
        if (model.animStates[i] == name)
            found = i;
    }
    return found;
}

std::vector<std::uint8_t> PropCollision::Write() const
{
    // One entry for each slot number up to the table's, so slot 2 exists but stays empty and the
    // table lands at 3.
    std::vector<std::vector<std::uint8_t>> slots(ANIM_TABLE_SLOT + 1);
    if (hasBox)
    {
        AppendPoint(slots[BOX_SLOT], box.min);
        AppendPoint(slots[BOX_SLOT], box.max);
        AppendWord(slots[BOX_SLOT], static_cast<std::uint32_t>(box.kind));
        // The spare word brings the slot to the 32 bytes of BOX_SIZE that Read asks for.
        AppendWord(slots[BOX_SLOT], 0);
    }
    if (hasTriangles)
    {
        AppendWord(slots[TRIANGLE_SLOT], static_cast<std::uint32_t>(firstSet.size()));
        AppendWord(slots[TRIANGLE_SLOT], static_cast<std::uint32_t>(secondSet.size()));
        for (const std::vector<PropTriangle>* set : {&firstSet, &secondSet})
        {
            for (const PropTriangle& triangle : *set)
            {
                for (const Math::LocalVector3& point : triangle.points)
                    AppendPoint(slots[TRIANGLE_SLOT], point);
            }
        }
    }
    if (hasAnimTable)
    {
        std::vector<std::uint8_t>& slot = slots[ANIM_TABLE_SLOT];
        // Read derives the matrix size from this count alone, so animMatrix must hold exactly its
        // square.
        AppendWord(slot, static_cast<std::uint32_t>(animStates.size()));
        for (const std::string& state : animStates)
        {
            // Zeroed first and given at most 27 bytes of name, so a terminator remains; a longer
            // name is cut.
            std::uint8_t entry[ANIM_ENTRY_SIZE] = {};
            std::memcpy(entry + ANIM_NAME_OFFSET, state.data(),
                        std::min(state.size(), ANIM_ENTRY_SIZE - ANIM_NAME_OFFSET - 1));
            slot.insert(slot.end(), entry, entry + ANIM_ENTRY_SIZE);
        }
        for (std::int32_t id : animMatrix)
            AppendWord(slot, static_cast<std::uint32_t>(id));
    }
    return QelRenderer::BuildUserDataBlob(slots);
}

const PropCollision* TilePrototype::LoadCollision(const std::string& assetRoot)
{
    if (m_read)
        return GetCollision();
    // Set before the work, so that a failure below is final too: the file is neither read nor
    // logged again.
    m_read = true;
    AssetRequest request;
    std::snprintf(request.m_path, sizeof(request.m_path), "%s", m_modelPath.c_str());
    if (!AssetPathMapper::GetInstance().MapAssetPath(request))
        return nullptr;  // logged by the mapper
    const std::string path = assetRoot + request.m_path;
    std::vector<std::uint8_t> bytes;
    if (!DataFileRegistry::ReadWholeFile(path, bytes))
        return nullptr;  // logged there
    // The whole model is read, its look included, into a template Link of a bucket without render thread: nothing
    // is posted or compiled, and the bucket's pools go with it once the record is taken.
    QelRenderer::Bucket bucket(nullptr, "TilePrototype", 0);
    // Declared after the bucket, so it is destroyed before it.
    QelRenderer::Link link;
    link.Init(nullptr);
    link.SetFlags(QelRenderer::Link::FLAG_NO_PLACEMENT);
    if (!QelRenderer::LoadLinkAsset(bucket, link, bytes))
    {
        Common::DebugPrint("TilePrototype: %s: Failed to load\n", path.c_str());
        return nullptr;
    }
    const QelRenderer::UserData* userData = link.GetUserDataList();
    if (userData == nullptr)
    {
        Common::DebugPrint("TilePrototype: %s has no user data; no collision record\n", path.c_str());
        return nullptr;
    }
    PropCollision record;
    if (!PropCollision::Read(std::span<const std::uint8_t>(userData->blob, userData->size), path.c_str(), record))
        return nullptr;
    // The record holds its own copies of the numbers and names, so it outlives the link and the
    // file's bytes.
    m_collision = std::move(record);
    return GetCollision();
}

NodeRayHit RayTestModelLink(const Math::Ray& ray, const Math::LocalVector3& position,
                            const Math::Quaternion& orientation, const PropCollision& record)
{
    if (!record.hasBox)
        return {};
    const Math::LocalVector3& d = ray.direction;
    // Zero length would divide by zero below. The negated comparison also turns away a NaN.
    const float lengthSquared = Math::Dot(d, d);
    if (!(lengthSquared > 0.0f))
        return {};
    // The squared cross product over the squared direction length is the squared distance from the
    // position to the line. From the origin along (2, 0, 0) to a model at (5, 3, 0): 36 / 4 = 9,
    // so 3 units.
    const Math::LocalVector3 across = Math::Cross(position.Subtract(ray.origin), d);
    const float lineDistanceSquared = Math::Dot(across, across) / lengthSquared;
    const float reachSquared = std::max(Math::Dot(record.box.min, record.box.min), Math::Dot(record.box.max, record.box.max));
    if (!(lineDistanceSquared < reachSquared))
        return {};

    // Rotation with the translation in the last column; the inverse takes world points into the
    // model's space.
    Math::Matrix4 world = orientation.ToMatrix4();
    world.m[0][3] = position.x;
    world.m[1][3] = position.y;
    world.m[2][3] = position.z;
    const Math::Matrix4 toModel = Math::InvertMatrix4(world);
    Math::Ray local;
    local.origin = toModel.TransformPoint(ray.origin);
    // A difference of two transformed points, so the translation cancels out. It is not
    // normalised, which keeps distances in the units of the world ray's direction.
    local.direction = toModel.TransformPoint(ray.origin.Add(d)).Subtract(local.origin);
    float distance = 0.0f;
    if (!Math::RayIntersectsBounds(local, record.box, distance))
        return {};
    // Without triangles the box itself is the shape; otherwise it only decides whether they are
    // tested. Empty sets count as none, whatever hasTriangles says.
    if (record.firstSet.empty() && record.secondSet.empty())
        return {true, distance};
    NodeRayHit nearest;
    for (const std::vector<PropTriangle>* set : {&record.firstSet, &record.secondSet})
    {
        for (const PropTriangle& triangle : *set)
        {
            // Both sets count alike. With the strict comparison, the triangle tested first wins a
            // tie.
            float t = 0.0f;
            if (Math::RayIntersectsTriangle(local, triangle.points[0], triangle.points[1], triangle.points[2], t) &&
                (!nearest.hit || t < nearest.distance))
                nearest = {true, t};
        }
    }
    return nearest;
}
