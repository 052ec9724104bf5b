#pragma once  // Src/Game/World/TilePrototype.h
#include "Common/Math/BoundingVolumes.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Common/Math/Ray.h"
#include "World/NodeRayHit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct PropTriangle
{
    Math::LocalVector3 points[3];
};

// What the level knows of a cooked prop model without the renderer: the box of its first user-data node's slot
// 0 (minimum, maximum, kind, four spare bytes), the two triangle sets of slot 1 (int32 counts A and B, then
// A + B triangles of three points of three floats, local to the model) and the animation table of slot 3 (int32
// count N, N entries of 32 bytes whose text from byte 4 is a state name, then an N x N matrix of int32
// animation ids, row the target state, column the current one). Each slot may be missing.
struct PropCollision
{
    static constexpr std::int32_t BOX_SLOT = 0;
    static constexpr std::int32_t TRIANGLE_SLOT = 1;
    static constexpr std::int32_t ANIM_TABLE_SLOT = 3;
    static constexpr std::size_t BOX_SIZE = 32;
    static constexpr std::size_t ANIM_ENTRY_SIZE = 32;
    static constexpr std::size_t ANIM_NAME_OFFSET = 4;

    bool hasBox = false;
    Math::BoundingBox box;
    bool hasTriangles = false;  // slot 1 holds at least its two counts
    std::vector<PropTriangle> firstSet;
    std::vector<PropTriangle> secondSet;
    bool hasAnimTable = false;  // slot 3 holds at least its count
    std::vector<std::string> animStates;
    std::vector<std::int32_t> animMatrix;  // animStates.size()^2, row-major

    // Reads the record from a user-data blob. False (outRecord cleared, one log line naming the file) when a
    // count is negative, a slot is shorter than its counts need (sizes computed in 64 bits), a box kind is not
    // 0, 1 or 2, or a number is not finite.
    static bool Read(std::span<const std::uint8_t> blob, const char* name, PropCollision& outRecord);
    // The blob Read reads back, as the data builder cooks it; a slot the record lacks is left empty.
    std::vector<std::uint8_t> Write() const;
};

// The animation file of an animated prop model: "3D/Props/Door_01.fbx" animates from "3D/Props/Door_01.anim";
// empty for a path without ".", which has no animations.
std::string PropAnimationPath(const std::string& modelPath);

// The index of the table's last state entry named so; 0 when none is (or the table is empty).
std::size_t FindAnimIndexByName(const PropCollision& model, const char* name);

// One tile model of the level's tileset, keyed by the hash of its path; every tile node of that model shares
// it. Its collision record is read once, on the main thread, the first time a node of the model creates its
// object. Owned by the level.
class TilePrototype
{
public:
    TilePrototype(std::uint32_t key, std::string modelPath) : m_key(key), m_modelPath(std::move(modelPath)) {}

    std::uint32_t GetKey() const { return m_key; }
    const std::string& GetModelPath() const { return m_modelPath; }

    // Reads the cooked model the first time ("3D/Props/Door_01.fbx" is "<root>Data/3D/Props/Door_01.qef"):
    // the record, or none with one log line when the file is missing, refused or has no user data. Later calls
    // give the first answer.
    const PropCollision* LoadCollision(const std::string& assetRoot);
    // The record once read; none before or when it failed.
    const PropCollision* GetCollision() const { return m_collision ? &*m_collision : nullptr; }

    // The collision cache the tile nodes fill from the record (PrepareCollision) and the leaf tests read.
    std::vector<PropTriangle> m_firstSet;
    std::vector<PropTriangle> m_secondSet;
    bool HasCachedTriangles() const { return !m_firstSet.empty() || !m_secondSet.empty(); }

private:
    std::uint32_t m_key;
    std::string m_modelPath;
    bool m_read = false;
    std::optional<PropCollision> m_collision;
};

// The ray test of one prop model placed at position with orientation, against its record: no hit without a box
// or while the ray's line passes the model's position farther than the box's larger corner; then the ray, taken
// into the model's space, must hit the box, and when the model has triangles the nearest triangle hit of both
// sets is the answer (none hit: no hit). The distance is in units of the ray direction's length.
NodeRayHit RayTestModelLink(const Math::Ray& ray, const Math::LocalVector3& position,
                            const Math::Quaternion& orientation, const PropCollision& record);
