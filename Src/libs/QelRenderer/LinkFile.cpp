/*
 * Converts a cooked link asset between its bytes and a LinkAsset, and packs and looks up the slots
 * inside user-data blobs. Reading checks the header and root type id, then walks the body with a
 * reader whose failure sticks, and fills the caller's asset only when every byte is accounted for.
 * Writing follows the same field order, so a change on one side needs its match on the other. Both
 * treat blobs as opaque bytes; GetUserData and BuildUserDataBlob handle their inner layout, whose
 * byte order is marked in the blob itself and not by the file's swap flag.
 */
#include "QelRenderer/LinkFile.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"

#include <algorithm>
#include <set>

namespace QelRenderer
{
namespace
{
constexpr char MAGIC[3] = {'Q', 'E', 'F'};
constexpr std::size_t BLOB_HEADER_WORDS = 4;

// Little-endian values of the body, reversed as a whole when the file's swap flag is set. The first failure
// sticks; later reads give 0.
class BodyReader
{
public:
    // The offset must not exceed the size of bytes, or the unsigned subtraction in Remaining
    // wraps. ReadLinkAsset ensures this with its first length check.
    BodyReader(std::span<const std::uint8_t> bytes, std::size_t offset, bool swap)
        : m_bytes(bytes), m_offset(offset), m_swap(swap)
    {
    }

    std::uint64_t Read(std::size_t size)
    {
        if (m_failed || Remaining() < size)
        {
            m_failed = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            // The most significant byte is taken first: the last one normally, the first one when
            // swapped. Bytes 34 12 read as 0x1234 without swap and as 0x3412 with it.
            const std::size_t at = m_swap ? i : size - 1 - i;
            value = (value << 8) | m_bytes[m_offset + at];
        }
        m_offset += size;
        return value;
    }
    // Returns a view into the input, not a copy, and never reorders the bytes whatever the swap
    // flag.
    std::span<const std::uint8_t> Take(std::size_t size)
    {
        if (m_failed || Remaining() < size)
        {
            m_failed = true;
            return {};
        }
        const std::span<const std::uint8_t> taken = m_bytes.subspan(m_offset, size);
        m_offset += size;
        return taken;
    }
    std::size_t Remaining() const { return m_bytes.size() - m_offset; }
    std::size_t Offset() const { return m_offset; }
    bool Failed() const { return m_failed; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset;
    bool m_swap;
    bool m_failed = false;
};

// The counterpart of BodyReader. It appends to the caller's vector and keeps no position of its
// own, so raw bytes may be inserted into that vector between two writes.
class BodyWriter
{
public:
    BodyWriter(std::vector<std::uint8_t>& out, bool swap) : m_out(out), m_swap(swap) {}
    void Write(std::uint64_t value, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            const std::size_t shift = 8 * (m_swap ? size - 1 - i : i);
            m_out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

private:
    std::vector<std::uint8_t>& m_out;
    bool m_swap;
};

// Does no bounds check: the caller must make sure that at + 4 lies within bytes.
std::uint32_t ReadWordLE(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | bytes[at + (bigEndian ? i : 3 - i)];
    return value;
}

void AppendWordLE(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Clears the asset, logs the cause and returns false, so a caller can refuse and return in one
// statement without leaving a half-read result.
bool Refuse(const char* name, const char* what, std::size_t offset, LinkAsset& asset)
{
    asset = LinkAsset{};
    Common::DebugPrint("ReadLinkAsset: %s: %s at byte %zu; not read\n", name != nullptr ? name : "(bytes)", what,
                       offset);
    return false;
}
}

std::uint32_t RendererNameHash(const char* text)
{
    return Crc32Strings(text, nullptr, 0xFFFFFFFFu);  // the walk starts at 0 and ends inverted
}

std::uint32_t GetLinkTypeId()
{
    // The static is initialised once even when several threads call first together.
    static const std::uint32_t id = RendererNameHash("QelRenderer::Link");
    return id;
}

bool ReadLinkAsset(std::span<const std::uint8_t> bytes, const char* name, LinkAsset& outAsset)
{
    outAsset = LinkAsset{};
    if (bytes.size() < AssetHeader::SIZE + 4)
        return Refuse(name, "shorter than the asset header", bytes.size(), outAsset);
    if (!std::equal(MAGIC, MAGIC + 3, bytes.begin()) || bytes[3] != AssetHeader::VERSION_MAJOR ||
        bytes[4] != AssetHeader::VERSION_MINOR || bytes[5] != AssetHeader::VERSION_BUILD)
        return Refuse(name, "not a cooked asset of version 1.1.12", 0, outAsset);
    const bool swap = bytes[6] != 0;
    // The header's own type id is never swapped.
    BodyReader header(bytes, AssetHeader::SIZE, false);
    if (static_cast<std::uint32_t>(header.Read(4)) != GetLinkTypeId())
        return Refuse(name, "root class is not QelRenderer::Link", AssetHeader::SIZE, outAsset);

    BodyReader body(bytes, AssetHeader::SIZE + 4, swap);
    const auto drawEntries = static_cast<std::int32_t>(body.Read(4));
    const std::uint64_t drawArray = body.Read(8);
    if (body.Failed())
        return Refuse(name, "truncated Link body", body.Offset(), outAsset);
    if (drawEntries != 0 || drawArray != 0)
        return Refuse(name, "the Link has draw entries, which this reader does not take", body.Offset(), outAsset);
    // Filled locally and moved out at the very end. The reads need no check one by one, because a
    // failed read gives 0 and the flag stays set for the check after the group.
    LinkAsset asset;
    asset.category = static_cast<std::uint8_t>(body.Read(1));
    asset.fileFlag = body.Read(1) != 0;
    std::uint64_t next = body.Read(8);
    if (body.Failed())
        return Refuse(name, "truncated Link body", body.Offset(), outAsset);

    // An id only has to be non-zero and new: each node's body follows directly in the stream, so a
    // repeated id would point back to a node that is not stored again.
    std::set<std::uint64_t> seen;
    while (next != 0)
    {
        if (!seen.insert(next).second)
            return Refuse(name, "user-data chain loops back to a node already read", body.Offset(), outAsset);
        const auto size = static_cast<std::uint32_t>(body.Read(4));
        UserDataNode node;
        node.kind = static_cast<std::uint8_t>(body.Read(1));
        // Checked before the blob is copied, so a huge size in a short file is refused without
        // allocating for it.
        if (body.Failed() || body.Remaining() < size)
            return Refuse(name, "user-data blob runs past the end of the file", body.Offset(), outAsset);
        const std::span<const std::uint8_t> blob = body.Take(size);
        node.blob.assign(blob.begin(), blob.end());
        next = body.Read(8);
        if (body.Failed())
            return Refuse(name, "truncated user-data node", body.Offset(), outAsset);
        asset.userData.push_back(std::move(node));
    }
    if (body.Remaining() != 0)
        return Refuse(name, "bytes left over after the user-data chain", body.Offset(), outAsset);
    outAsset = std::move(asset);
    return true;
}

std::vector<std::uint8_t> WriteLinkAsset(const LinkAsset& asset, bool byteSwap)
{
    std::vector<std::uint8_t> out(MAGIC, MAGIC + 3);
    out.push_back(AssetHeader::VERSION_MAJOR);
    out.push_back(AssetHeader::VERSION_MINOR);
    out.push_back(AssetHeader::VERSION_BUILD);
    out.push_back(byteSwap ? 1 : 0);
    // Uses its own writer without swap, since the reader takes the type id unswapped whatever the
    // flag says.
    BodyWriter(out, false).Write(GetLinkTypeId(), 4);
    BodyWriter body(out, byteSwap);
    body.Write(0, 4);  // no draw entries
    body.Write(0, 8);  // and no draw-entry array
    body.Write(asset.category, 1);
    body.Write(asset.fileFlag ? 1 : 0, 1);
    std::uint64_t id = 1;
    // Ids count up from 1 and 0 ends the chain: with two nodes the body holds 1 here, 2 after the
    // first blob and 0 after the second.
    body.Write(asset.userData.empty() ? 0 : id, 8);
    for (std::size_t i = 0; i < asset.userData.size(); ++i)
    {
        const UserDataNode& node = asset.userData[i];
        body.Write(node.blob.size(), 4);
        body.Write(node.kind, 1);
        out.insert(out.end(), node.blob.begin(), node.blob.end());
        ++id;
        body.Write(i + 1 < asset.userData.size() ? id : 0, 8);
    }
    return out;
}

// Finds a slot's data in a blob: four header words, one offset word per slot, then the data the
// offsets count from. The result is empty unless at least size bytes follow the offset. It is a
// view that runs to the end of all data, not of the slot, so the caller must know the slot's
// length.
std::span<const std::uint8_t> GetUserData(std::span<const std::uint8_t> blob, std::int32_t slot, std::size_t size)
{
    if (slot < 0 || blob.size() < BLOB_HEADER_WORDS * 4)
        return {};
    // The first word is read as little-endian before the order is known; the value 1 makes every
    // later word big-endian.
    const bool bigEndian = ReadWordLE(blob, 0, false) == 1;
    const auto lastSlot = static_cast<std::int32_t>(ReadWordLE(blob, 8, bigEndian));
    const std::uint64_t dataSize = ReadWordLE(blob, 12, bigEndian);
    if (lastSlot < 0 || slot > lastSlot)
        return {};
    // With a last slot of 1 the data start at (4 + 1 + 1) * 4 = byte 24. The sum is 64-bit, so a
    // huge last slot cannot wrap, and the check below also proves that the slot's offset word lies
    // inside the blob.
    const std::uint64_t dataStart = (BLOB_HEADER_WORDS + static_cast<std::uint64_t>(lastSlot) + 1) * 4;
    if (dataStart > blob.size() || dataSize > blob.size() - dataStart)
        return {};
    const auto offset = static_cast<std::int32_t>(ReadWordLE(blob, (BLOB_HEADER_WORDS + slot) * 4, bigEndian));
    // A negative offset marks a slot without data. The bound is tested before the subtraction,
    // which would otherwise wrap.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > dataSize ||
        dataSize - static_cast<std::uint64_t>(offset) < size)
        return {};
    return blob.subspan(static_cast<std::size_t>(dataStart + offset),
                        static_cast<std::size_t>(dataSize - static_cast<std::uint64_t>(offset)));
}

std::vector<std::uint8_t> BuildUserDataBlob(const std::vector<std::vector<std::uint8_t>>& slots)
{
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> offsets;
    for (const std::vector<std::uint8_t>& slot : slots)
    {
        // Slots of 2, 0 and 3 bytes get the offsets 0, 0xFFFFFFFF and 2. The middle one reads back
        // as -1, so GetUserData returns nothing for an empty slot.
        offsets.push_back(slot.empty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
        data.insert(data.end(), slot.begin(), slot.end());
    }
    std::vector<std::uint8_t> blob;
    AppendWordLE(blob, 0);  // little-endian words
    AppendWordLE(blob, 0);
    // The index of the last slot, not the count: no slots give -1, which GetUserData refuses.
    AppendWordLE(blob, static_cast<std::uint32_t>(static_cast<std::int32_t>(slots.size()) - 1));
    AppendWordLE(blob, static_cast<std::uint32_t>(data.size()));
    for (std::uint32_t offset : offsets)
        AppendWordLE(blob, offset);
    blob.insert(blob.end(), data.begin(), data.end());
    return blob;
}
}
