// Src/libs/QelRenderer/Scene/Link.cpp
#include "QelRenderer/Scene/Link.h"

#include <cmath>
#include <span>

#include "Common/DebugOutput.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
constexpr std::size_t FIRST_ENTRY_CAPACITY = 16;
// Word 0 tells the byte order, word 2 the last slot number and word 3 the size of the data; word 1
// is not read here. One offset word per slot follows, then the data.
constexpr std::size_t BLOB_HEADER_WORDS = 4;

// Puts the word together byte by byte, so neither the blob's alignment nor the machine's byte
// order matters. The caller makes sure that four bytes exist at the position.
std::uint32_t ReadBlobWord(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | bytes[at + (bigEndian ? i : 3 - i)];
    return value;
}

void AppendBlobWord(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Any instance to draw counts as alive. Otherwise a particle system modifier decides, asked with
// the Link's id because it answers per Link.
bool IsPropertyAlive(const Property& property, std::int32_t linkId)
{
    if (property.GetInstanceCount() != 0)
        return true;
    const std::uint32_t particleLayout = GetTypeId(TypeIdClass::ParticleSystemLayout);
    const std::int32_t count = property.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier != nullptr && modifier->GetTypeId() == particleLayout && modifier->IsAlive(linkId))
            return true;
    }
    return false;
}
}

// Returns a view into the blob that runs from the slot's offset to the end of all data, so it can
// be longer than size. Three slots of 4, 0 and 8 bytes give a last slot of 2, a data start of (4 +
// 2 + 1) * 4 = 28 and offsets 0, -1 and 4. Slot 2 is then the 8 bytes at 32, while slot 0 yields
// 12 bytes.
std::span<const std::uint8_t> GetUserData(std::span<const std::uint8_t> blob, std::int32_t slot, std::size_t size)
{
    if (slot < 0 || blob.size() < BLOB_HEADER_WORDS * 4)
        return {};
    // The first word is read as little-endian whatever the blob uses; a result of 1 switches the
    // remaining words to big-endian.
    const bool bigEndian = ReadBlobWord(blob, 0, false) == 1;
    const auto lastSlot = static_cast<std::int32_t>(ReadBlobWord(blob, 8, bigEndian));
    const std::uint64_t dataSize = ReadBlobWord(blob, 12, bigEndian);
    if (lastSlot < 0 || slot > lastSlot)
        return {};
    // Computed in 64 bits so that a huge slot number cannot wrap round to a small start. The start
    // is compared with the blob size before it is subtracted from it, which keeps the unsigned
    // difference from underflowing.
    const std::uint64_t dataStart = (BLOB_HEADER_WORDS + static_cast<std::uint64_t>(lastSlot) + 1) * 4;
    if (dataStart > blob.size() || dataSize > blob.size() - dataStart)
        return {};
    const auto offset = static_cast<std::int32_t>(ReadBlobWord(blob, (BLOB_HEADER_WORDS + slot) * 4, bigEndian));
    // A negative offset marks an empty slot. The range test comes before the subtraction for the
    // same reason as above.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > dataSize ||
        dataSize - static_cast<std::uint64_t>(offset) < size)
        return {};
    return blob.subspan(static_cast<std::size_t>(dataStart + offset),
                        static_cast<std::size_t>(dataSize - static_cast<std::uint64_t>(offset)));
}

// Packs the slots back to back without padding, in the layout GetUserData reads.
std::vector<std::uint8_t> BuildUserDataBlob(const std::vector<std::vector<std::uint8_t>>& slots)
{
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> offsets;
    for (const std::vector<std::uint8_t>& slot : slots)
    {
        // An empty slot gets 0xFFFFFFFF, which GetUserData reads as -1 and refuses.
        offsets.push_back(slot.empty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
        data.insert(data.end(), slot.begin(), slot.end());
    }
    std::vector<std::uint8_t> blob;
    AppendBlobWord(blob, 0);  // little-endian words
    AppendBlobWord(blob, 0);
    // With no slots this stores -1, and GetUserData then refuses every slot number.
    AppendBlobWord(blob, static_cast<std::uint32_t>(static_cast<std::int32_t>(slots.size()) - 1));
    AppendBlobWord(blob, static_cast<std::uint32_t>(data.size()));
    for (std::uint32_t offset : offsets)
        AppendBlobWord(blob, offset);
    blob.insert(blob.end(), data.begin(), data.end());
    return blob;
}

void Link::ResetOwnState()
{
    m_userData = nullptr;
    m_cell = 0;
    m_head.drawEntries.clear();
    m_head.position = Math::FixedVector3{};
    m_head.rotation = Math::Quaternion{};
    m_head.scale = 1.0f;
    m_head.entrySkipMask = 0;
    m_head.id = -1;
    m_head.animInstance = -1;
    // Bits outside OWN_BITS keep their value. The raised bounds bit makes the first placement
    // after loading measure the radius.
    ReplaceFlags(OWN_BITS, FLAG_FILE | FLAG_BOUNDS_CHANGED);
}

void Link::Init(LOctreeRoot* octree)
{
    m_octree = octree;
    m_name = nullptr;
    ResetOwnState();
}

void Link::Reset()
{
    // Raised before anything else changes: a command that reads the new count can no longer act for the old owner.
    m_reuse.fetch_add(1, std::memory_order_acq_rel);
    ResetOwnState();
}

// Changes the masked bits in one atomic step and ignores value bits outside the mask: 0xA3 with
// mask 0x0F and value 0x15 becomes 0xA5. When another thread changes the flags in between, the
// exchange fails, reloads old and tries again, so the other change is not lost.
void Link::ReplaceFlags(std::uint32_t mask, std::uint32_t value)
{
    std::uint32_t old = m_flags.load(std::memory_order_relaxed);
    while (!m_flags.compare_exchange_weak(old, (old & ~mask) | (value & mask), std::memory_order_acq_rel))
    {
    }
}

// Level 0 means none, since UpdateLinkPlacement takes a zero field that way. Levels too large for
// the field lose their upper bits.
void Link::SetForcedLevel(std::uint32_t level)
{
    ReplaceFlags(FORCED_LEVEL_MASK, (level << FORCED_LEVEL_SHIFT) & FORCED_LEVEL_MASK);
}

// Only posts a command: GetPosition keeps its old value until a flush executes it, and without an
// octree nothing happens. The rotation and scale sent along are not applied for this type, so a
// position change cannot undo a rotation queued before it.
void Link::SetPosition(const Math::FixedVector3& position)
{
    if (m_octree != nullptr)
        m_octree->QueueCommand(LinkCommand::TYPE_POSITION, this, position, m_head.rotation, m_head.scale, nullptr);
}

void Link::SetRotation(const Math::Quaternion& rotation)
{
    if (m_octree != nullptr)
        m_octree->QueueCommand(LinkCommand::TYPE_ROTATION, this, m_head.position, rotation, m_head.scale, nullptr);
}

void Link::SetScale(float scale)
{
    if (m_octree != nullptr)
        m_octree->QueueCommand(LinkCommand::TYPE_SCALE, this, m_head.position, m_head.rotation, scale, nullptr);
}

void Link::QueueAttachTemplate(Link* source, Bucket* bucket, std::int32_t cloneKind, QueryBase* query)
{
    // The status is set before the command is posted, because another thread may flush and finish
    // it at once. In the other order, QUEUED could overwrite DONE and WaitForQuery would never
    // return.
    if (query != nullptr)
        QueryBase::SetStatus(query, QueryBase::STATUS_QUEUED);
    if (m_octree != nullptr)
        m_octree->QueueCommand(LinkCommand::TYPE_ATTACH, this, source, bucket, cloneKind, query);
    else if (query != nullptr)
        QueryBase::SetStatus(query, QueryBase::STATUS_CANCELLED);
}

void Link::RequestAliveCheck()
{
    if (m_octree != nullptr && !HasFlags(FLAG_ALIVE_SUPPRESSED))
        m_octree->QueueCommand(LinkCommand::TYPE_ALIVE_CHECK, this);
}

void Link::ApplyPosition(const Math::FixedVector3& position)
{
    m_head.position = position;
    // UpdateLinkPlacement returns early unless a moved or bounds flag is up, so a position stored
    // without it would leave the Link in its old cell.
    SetFlags(FLAG_MOVED);
}

// Raises no flag: the bounding radius is measured from the Link's origin and does not depend on
// how the Link is turned.
void Link::ApplyRotation(const Math::Quaternion& rotation)
{
    m_head.rotation = rotation;
}

// Builds a rotation that turns the Link towards the camera, using only the horizontal components
// its flags allow. Up is the world's z axis unless FLAG_FACE_UP takes it from the view. With
// FLAG_FACE_Y, a view direction of (0, 1, 0) and up (0, 0, 1), s is (1, 0, 0), facing is (0, 1,
// 0), and the axes become (-1, 0, 0), (0, -1, 0) and (0, 0, 1).
void Link::ApplyCameraFacing(const Math::Matrix4& view)
{
    const std::uint32_t flags = GetFlags();
    if ((flags & (FLAG_FACE_X | FLAG_FACE_Y | FLAG_FACE_UP)) == 0)
        return;
    // Shorter vectors have no usable direction, and the old rotation is then kept. The tests are
    // written as a negated "greater than", so a NaN length is turned away too.
    constexpr float DEGENERATE = 0.000001f;
    Math::LocalVector3 f{view.m[2][0], view.m[2][1], view.m[2][2]};
    Math::LocalVector3 u{0.0f, 0.0f, 1.0f};
    if ((flags & FLAG_FACE_UP) != 0)
        u = {view.m[1][0], view.m[1][1], view.m[1][2]};
    if ((flags & FLAG_FACE_X) == 0)
        f.x = u.x = 0.0f;
    if ((flags & FLAG_FACE_Y) == 0)
        f.y = u.y = 0.0f;
    // u is a column of the rotation: the view's up with a component taken away has to be made unit again.
    if (!(f.Length() > DEGENERATE) || !(u.Length() > DEGENERATE))
        return;
    f.Normalize();
    u.Normalize();
    Math::LocalVector3 s = Math::Cross(f, u);
    if (!(s.Length() > DEGENERATE))
        return;
    s.Normalize();
    // Crossing up with the side vector makes the third axis perpendicular to both, which f itself
    // need not be.
    Math::LocalVector3 facing = Math::Cross(u, s);
    facing.Normalize();
    // Two axes are negated together, which turns the basis by half a circle about u and keeps it a
    // proper rotation.
    m_head.rotation = Math::Quaternion::FromAxes({-s.x, -s.y, -s.z}, {-facing.x, -facing.y, -facing.z}, u);
}

void Link::UpdatePlacement()
{
    if (m_octree != nullptr)
        m_octree->UpdateLinkPlacement(this);
}

void Link::GetInstanceHandle(std::int32_t& id, std::int32_t& animInstance) const
{
    id = m_head.id;
    animInstance = m_head.animInstance;
}

void Link::SetInstanceHandle(std::int32_t id, std::int32_t animInstance)
{
    m_head.id = id;
    m_head.animInstance = animInstance;
}

void Link::SetHidden(bool hidden)
{
    if (hidden)
        SetFlags(FLAG_HIDDEN);
    else
        ClearFlags(FLAG_HIDDEN);
}

void Link::AddDrawEntry(const Node& entry)
{
    std::vector<Node>& entries = m_head.drawEntries;
    if (entries.size() == entries.capacity())
        entries.reserve(entries.empty() ? FIRST_ENTRY_CAPACITY : entries.capacity() * 2);
    entries.push_back(entry);
    // Only marks the radius as outdated; the Link changes cell at the next placement.
    SetFlags(FLAG_BOUNDS_CHANGED);
}

void Link::ClearDrawEntries()
{
    m_head.drawEntries.clear();
    SetFlags(FLAG_BOUNDS_CHANGED);
}

// Takes the entry that reaches furthest from the Link's origin and gives the result in millionths
// of a unit: an offset of 3 and a geometry radius of 2 at scale 2 give 10,000,000. An entry
// without geometry counts by its offset alone. No entries give 0, for which placement falls back
// on the forced level.
std::int64_t Link::ComputeBoundingRadius() const
{
    float largest = 0.0f;
    for (const Node& entry : m_head.drawEntries)
    {
        const float radius = entry.drawGeometry != nullptr ? entry.drawGeometry->GetRadius() : 0.0f;
        largest = std::fmax(largest, entry.offset.Length() + radius);
    }
    return static_cast<std::int64_t>(static_cast<double>(largest * m_head.scale) * 1000000.0 + 0.5);
}

// Looks only at the first node of the list. The pointer leads into that node's blob, so it is good
// for no longer than the blob.
const std::uint8_t* Link::GetUserData(std::int32_t slot, std::uint32_t size) const
{
    if (m_userData == nullptr || m_userData->blob == nullptr)
        return nullptr;
    const std::span<const std::uint8_t> bytes =
        QelRenderer::GetUserData(std::span<const std::uint8_t>(m_userData->blob, m_userData->size), slot, size);
    return bytes.data();  // null when refused
}

void Link::VisitUserData(UserDataVisitor* visitor, std::uint8_t kind)
{
    if (m_userData == nullptr || !HasFlags(FLAG_USER_DATA_PENDING))
        return;
    if (visitor != nullptr)
    {
        // The next pointer is read after Visit returns, so a visitor must not free the node it is
        // given.
        for (UserData* node = m_userData; node != nullptr; node = node->next)
        {
            if (node->kind != kind)
                continue;
            visitor->node = node;
            visitor->Visit(this);
        }
    }
    // An odd kind leaves the data pending, so a later visit still runs. An even kind ends it, and
    // further calls return at once until the flag is raised again. This happens even without a
    // visitor.
    if ((kind & 1) != 0)
        SetFlags(FLAG_USER_DATA_PENDING);
    else
        ClearFlags(FLAG_USER_DATA_PENDING);
}

bool Link::SetName(Bucket& bucket, const char* name)
{
    if (name == nullptr)
    {
        m_name = nullptr;
        return true;
    }
    char* copy = bucket.CopyString(name);
    // The old name stays in place when the copy fails.
    if (copy == nullptr)
    {
        Common::DebugPrint("Link: name \"%.64s\" cannot be kept\n", name);
        return false;
    }
    m_name = copy;
    return true;
}

void Link::AppendDrawEntries(const Link& source, Bucket* bucket, std::int32_t cloneKind)
{
    std::vector<Node>& entries = m_head.drawEntries;
    entries.reserve(entries.size() + source.GetHead().drawEntries.size());
    for (const Node& entry : source.GetHead().drawEntries)
    {
        Node copy;
        copy.offset = entry.offset;
        copy.rotation = entry.rotation;
        copy.name = entry.name;
        // Only these two bits are taken over; the template's other entry flags do not reach the
        // copy.
        copy.flags = entry.flags & (Node::FLAG_VISIBLE | Node::FLAG_SCALE_RADIUS);
        copy.drawGeometry = entry.drawGeometry;
        // Without a bucket, or when cloning fails, the copy points to the template's own geometry,
        // so a change to it shows in both Links.
        if (entry.drawGeometry != nullptr && bucket != nullptr)
        {
            DrawGeometry* clone = entry.drawGeometry->Clone(*bucket, cloneKind, nullptr);
            if (clone == nullptr)
                Common::DebugPrint("Link: draw entry of \"%s\" cannot be cloned, shared instead\n",
                                   source.GetName() != nullptr ? source.GetName() : "");
            else
                copy.drawGeometry = clone;
        }
        entries.push_back(copy);
    }
    SetFlags(FLAG_BOUNDS_CHANGED);
}

namespace
{
// Copies the template's draw entries (DrawGeometries cloned by the clone kind) and its category and file bit.
void CopyTemplate(Link& link, const Link& source, Bucket* bucket, std::int32_t cloneKind)
{
    // Emptied first, because AppendDrawEntries adds to what is there and a second attach would
    // otherwise draw the old model as well.
    link.GetHead().drawEntries.clear();
    link.AppendDrawEntries(source, bucket, cloneKind);
    link.ReplaceFlags(Link::CATEGORY_MASK | Link::FLAG_FILE, source.GetFlags());
}

// The order matters: entries are copied first, then the loaded state is set, then the Link is
// placed, and only then is the user data visited.
void Attach(LinkCommand& command)
{
    Link& link = *command.link;
    const std::uint32_t remembered = link.GetFlags();
    LOctreeRoot* octree = link.GetOctree();
    if (octree != nullptr)
        octree->Lock();
    if (command.source != nullptr)
        CopyTemplate(link, *command.source, command.bucket, command.value);
    if (octree != nullptr)
        octree->Unlock();
    // User data the Link already has takes precedence over the template's.
    if (link.GetUserDataList() == nullptr && command.source != nullptr)
        link.SetUserDataList(command.source->GetUserDataList());
    // NOT_LOADED is in the mask but not in the value, so it is cleared. This must precede
    // UpdatePlacement, which skips unloaded Links, and the pending bit must precede VisitUserData,
    // which does nothing without it.
    link.ReplaceFlags(Link::FLAG_NOT_LOADED | Link::FLAG_BOUNDS_CHANGED | Link::FLAG_USER_DATA_PENDING,
                      Link::FLAG_BOUNDS_CHANGED | Link::FLAG_USER_DATA_PENDING);
    if ((remembered & Link::FORCED_LEVEL_MASK) != 0)
        link.SetFlags(Link::FLAG_HAD_FORCED_LEVEL);
    link.UpdatePlacement();
    // Cleared after the placement, which still needs the forced level when the new entries have a
    // radius of 0.
    link.SetForcedLevel(0);
    RenderThread* owner = command.bucket != nullptr ? command.bucket->GetOwner() : nullptr;
    link.VisitUserData(owner != nullptr ? owner->GetUserDataVisitor() : nullptr, 1);
    link.SetFlags(Link::FLAG_USER_DATA_PENDING);
}

void CheckAlive(Link& link)
{
    if (!link.IsLoaded() || link.HasFlags(Link::FLAG_ALIVE_SUPPRESSED))
        return;
    bool alive = false;
    for (const Node& entry : link.GetHead().drawEntries)
    {
        if (entry.drawGeometry != nullptr && IsPropertyAlive(entry.drawGeometry->GetProperty(), link.GetId()))
        {
            alive = true;
            break;
        }
    }
    // Both bits change in one step, so no reader sees the check marked as done next to an outdated
    // answer.
    link.ReplaceFlags(Link::FLAG_ALIVE | Link::FLAG_ALIVE_CHECKED,
                      (alive ? Link::FLAG_ALIVE : 0u) | Link::FLAG_ALIVE_CHECKED);
}
}

// The reuse count guards everything below: a command stamped 3 whose Link has since been reset to
// 4 changes nothing and has its query cancelled.
void LinkCommand::Execute()
{
    if (link == nullptr)
        return;
    if (link->GetReuseCount() != reuse)
    {
        // The Link was destroyed and handed out again since this command was made: it belongs to someone else.
        if (query)
            QueryBase::SetStatus(query.Get(), QueryBase::STATUS_CANCELLED);
        return;
    }
    switch (type)
    {
    case TYPE_POSITION:
        link->ApplyPosition(position);
        break;
    case TYPE_ROTATION:
        link->ApplyRotation(rotation);
        break;
    case TYPE_SCALE:
        link->GetHead().scale = scale;
        // The radius scales with the Link, so it has to be measured again before placement.
        link->SetFlags(Link::FLAG_BOUNDS_CHANGED);
        break;
    case TYPE_TRANSFORM:
        link->ApplyPosition(position);
        link->ApplyRotation(rotation);
        link->GetHead().scale = scale;
        link->SetFlags(Link::FLAG_BOUNDS_CHANGED);
        break;
    case TYPE_ATTACH:
        Attach(*this);
        break;
    case TYPE_ALIVE_CHECK:
        CheckAlive(*link);
        break;
    default:
        Common::DebugPrint("LinkCommand: unknown type %d\n", static_cast<int>(type));
        break;
    }
    // Relies on the transform types having consecutive numbers. An attach places the Link itself,
    // and an alive check moves nothing.
    if (type >= TYPE_POSITION && type <= TYPE_TRANSFORM)
        link->UpdatePlacement();
    // Comes last, so a thread that sees DONE in WaitForQuery finds the command's work, including
    // the placement, finished.
    if (query)
        QueryBase::SetStatus(query.Get(), QueryBase::STATUS_DONE);
}
}
