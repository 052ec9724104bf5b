#pragma once  // Src/libs/QelRenderer/Scene/Link.h
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Threads/Query.h"

namespace QelRenderer
{
class Bucket;
class LOctreeRoot;
class Link;
struct UserData;

// User-data blob: byte-order marker (1: the header words are big-endian), a word not read here, the last slot
// index (-1: no slot), the data area's size, one offset per slot (-1: empty), then the data area; all 32-bit.
// The bytes of slot index when the blob has that slot and at least size bytes of the data area remain from its
// offset; empty otherwise (a malformed header included). The view covers the slot's bytes up to the end of the
// data area. Reads the header words in the marker's order and writes nothing. Any thread.
std::span<const std::uint8_t> GetUserData(std::span<const std::uint8_t> blob, std::int32_t slot, std::size_t size);

// A little-endian user-data blob with one slot per entry in order; an empty entry is an empty slot.
std::vector<std::uint8_t> BuildUserDataBlob(const std::vector<std::vector<std::uint8_t>>& slots);

// Receives the user-data nodes a Link hands on (kind 0 on the first cull, kind 1 when the template is attached).
// The node is stored in the visitor before Visit runs.
class UserDataVisitor
{
public:
    virtual ~UserDataVisitor() = default;
    virtual bool Visit(Link* link) = 0;

    UserData* node = nullptr;
};

// One scene node: a head (placement and draw entries) and its place in an octree. Pooled by the octree's link
// library; reused after Reset, which raises the reuse count so that commands and work items made for an earlier
// owner can tell. The flag word is changed by several threads, always by atomic read-modify-write of its bits.
// Transform, draw list, cell and radius: under the octree lock. Setters: any thread.
class Link
{
public:
    static constexpr std::uint32_t CATEGORY_MASK = 0xFF;
    static constexpr std::uint32_t FLAG_FILE = 0x100;
    static constexpr std::uint32_t FLAG_MOVED = 0x200;
    static constexpr std::uint32_t FLAG_BOUNDS_CHANGED = 0x400;
    static constexpr std::uint32_t FLAG_HIDDEN = 0x800;
    static constexpr std::uint32_t FLAG_NOT_LOADED = 0x1000;
    static constexpr std::uint32_t FLAG_FACE_X = 0x4000;
    static constexpr std::uint32_t FLAG_FACE_Y = 0x8000;
    static constexpr std::uint32_t FLAG_FACE_UP = 0x10000;
    static constexpr std::uint32_t FLAG_USER_DATA_PENDING = 0x20000;
    static constexpr std::uint32_t FLAG_NO_PLACEMENT = 0x40000;
    static constexpr std::uint32_t FLAG_ALIVE_CHECKED = 0x80000;
    static constexpr std::uint32_t FLAG_ALIVE = 0x100000;
    static constexpr std::uint32_t FLAG_ALIVE_SUPPRESSED = 0x200000;
    static constexpr std::uint32_t FLAG_HAD_FORCED_LEVEL = 0x400000;
    static constexpr std::uint32_t FORCED_LEVEL_SHIFT = 23;
    static constexpr std::uint32_t FORCED_LEVEL_MASK = 0xFu << FORCED_LEVEL_SHIFT;
    // Bits 0-26 belong to the Link; 27-31 survive Init and Reset.
    static constexpr std::uint32_t OWN_BITS = (1u << 27) - 1;

    // Once, when the pool constructs the Link.
    void Init(LOctreeRoot* octree);
    // Each time the library hands the Link out again: as Init, keeping octree and name; raises the reuse count.
    void Reset();

    // Queue a command in the octree's current buffer (nothing without octree). Any thread.
    void SetPosition(const Math::FixedVector3& position);
    void SetRotation(const Math::Quaternion& rotation);
    void SetScale(float scale);
    // Sets the query to queued (when given) and queues the attach of the loaded template.
    void QueueAttachTemplate(Link* source, Bucket* bucket, std::int32_t cloneKind, QueryBase* query = nullptr);
    // Nothing while the alive check is suppressed.
    void RequestAliveCheck();

    // Direct forms, no command: the caller holds the octree lock. UpdatePlacement re-places the Link.
    void ApplyPosition(const Math::FixedVector3& position);
    void ApplyRotation(const Math::Quaternion& rotation);
    void UpdatePlacement();
    // With any of the facing flags, turns the Link toward the camera of the view rotation (rows right, up,
    // backward): around z (or the view's up with FLAG_FACE_UP), free in x with FLAG_FACE_X and in y with
    // FLAG_FACE_Y. A view along the free axis leaves the rotation as it was. Under the octree lock.
    void ApplyCameraFacing(const Math::Matrix4& view);

    const Math::FixedVector3& GetPosition() const { return m_head.position; }
    const Math::Quaternion& GetRotation() const { return m_head.rotation; }
    float GetScale() const { return m_head.scale; }
    void GetInstanceHandle(std::int32_t& id, std::int32_t& animInstance) const;
    std::int32_t GetId() const { return m_head.id; }
    void SetInstanceHandle(std::int32_t id, std::int32_t animInstance);
    void SetId(std::int32_t id) { m_head.id = id; }
    void SetHidden(bool hidden);
    void Hide() { SetHidden(true); }
    void Show() { SetHidden(false); }

    // Under the octree lock. AddDrawEntry copies the entry (first capacity 16, then doubling).
    void AddDrawEntry(const Node& entry);
    void ClearDrawEntries();
    // Appends copies of the source's draw entries, each DrawGeometry cloned by the clone kind on the bucket
    // (DrawGeometry::Clone; shared when it cannot be cloned or without bucket). Under the octree lock.
    void AppendDrawEntries(const Link& source, Bucket* bucket, std::int32_t cloneKind);
    // Largest (entry offset length + entry radius) times scale, in millionths; 0 without entries.
    std::int64_t ComputeBoundingRadius() const;

    // The bytes of a slot of the first user-data node's blob when the slot exists and holds at least size
    // bytes within the data area; null otherwise. Reads a big-endian blob without changing it. Any thread.
    const std::uint8_t* GetUserData(std::int32_t slot, std::uint32_t size) const;
    // Hands each node of that kind to the visitor (when given) while user data is pending, then the pending
    // bit becomes kind & 1.
    void VisitUserData(UserDataVisitor* visitor, std::uint8_t kind);

    // The name its owner gives, kept in the bucket's strings (copied; null text clears it).
    bool SetName(Bucket& bucket, const char* name);
    void SetNameUnsafe(const char* name) { m_name = name; }
    const char* GetName() const { return m_name; }

    LinkTransform& GetHead() { return m_head; }
    const LinkTransform& GetHead() const { return m_head; }
    LOctreeRoot* GetOctree() const { return m_octree; }
    void SetOctree(LOctreeRoot* octree) { m_octree = octree; }
    std::int32_t GetCell() const { return m_cell; }
    void SetCell(std::int32_t cell) { m_cell = cell; }
    UserData* GetUserDataList() const { return m_userData; }
    void SetUserDataList(UserData* list) { m_userData = list; }
    std::uint32_t GetReuseCount() const { return m_reuse.load(std::memory_order_acquire); }

    std::uint32_t GetFlags() const { return m_flags.load(std::memory_order_acquire); }
    bool HasFlags(std::uint32_t bits) const { return (GetFlags() & bits) != 0; }
    void SetFlags(std::uint32_t bits) { m_flags.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearFlags(std::uint32_t bits) { m_flags.fetch_and(~bits, std::memory_order_acq_rel); }
    // The bits of mask take the value's bits, in one atomic step.
    void ReplaceFlags(std::uint32_t mask, std::uint32_t value);
    bool IsLoaded() const { return !HasFlags(FLAG_NOT_LOADED); }
    std::uint32_t GetForcedLevel() const { return (GetFlags() & FORCED_LEVEL_MASK) >> FORCED_LEVEL_SHIFT; }
    void SetForcedLevel(std::uint32_t level);

private:
    void ResetOwnState();

    LinkTransform m_head;
    LOctreeRoot* m_octree = nullptr;
    std::int32_t m_cell = 0;
    std::atomic<std::uint32_t> m_flags{0};
    const char* m_name = nullptr;
    UserData* m_userData = nullptr;
    std::atomic<std::uint32_t> m_reuse{0};
};

// One queued change of a Link; types 0-5 (position, rotation, scale, all three, attach template, alive check).
// The reuse count the Link had when the command was made tells a command for a Link since handed out again.
struct LinkCommand
{
    enum Type : std::int32_t
    {
        TYPE_POSITION = 0,
        TYPE_ROTATION = 1,
        TYPE_SCALE = 2,
        TYPE_TRANSFORM = 3,
        TYPE_ATTACH = 4,
        TYPE_ALIVE_CHECK = 5,
    };

    std::int32_t type = 0;
    Link* link = nullptr;
    Link* source = nullptr;
    Math::FixedVector3 position;
    Math::Quaternion rotation;
    float scale = 1.0f;
    Bucket* bucket = nullptr;
    std::int32_t value = 0;
    spQuery query;
    std::uint32_t reuse = 0;

    // Runs the command; the caller holds the octree lock. A null Link does nothing; a stale one does nothing
    // and ends its query at 4 (cancelled); otherwise the query ends at 3.
    void Execute();
};
}
