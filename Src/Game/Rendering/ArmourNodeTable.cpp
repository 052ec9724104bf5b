/*
 * Looks up node visibilities in a packed table without copying it. GetArmourNodeTable fetches the
 * slot's bytes from the first user-data node of the Link. FromBytes checks counts and size once,
 * and GetEntry relies on that check when it computes offsets.
 */
#include "Rendering/ArmourNodeTable.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"

#include <algorithm>
#include <cstring>

namespace
{
std::int32_t ReadInt32(const std::uint8_t* bytes)
{
    // Copied bytewise because the address need not be aligned for a 32-bit read.
    std::int32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}
}

std::optional<ArmourNodeTable> ArmourNodeTable::FromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < HEADER_SIZE)
    {
        Common::DebugPrint("ArmourNodeTable: %zu bytes hold no table\n", bytes.size());
        return std::nullopt;
    }
    const std::int32_t parts = ReadInt32(bytes.data());
    const std::int32_t levels = ReadInt32(bytes.data() + 4);
    // Negative counts become 0 before the unsigned cast, which would make them huge. 3 parts by 4
    // levels want 8 + 12 x 8 = 104 bytes.
    const std::uint64_t wanted =
        HEADER_SIZE + static_cast<std::uint64_t>(std::max(parts, 0)) * static_cast<std::uint64_t>(std::max(levels, 0)) *
                          ENTRY_SIZE;
    // A zero count wants only 8 bytes, so the size test alone would let it pass.
    if (parts <= 0 || levels <= 0 || bytes.size() < wanted)
    {
        Common::DebugPrint("ArmourNodeTable: %d parts by %d levels do not fit in %zu bytes\n", parts, levels,
                           bytes.size());
        return std::nullopt;
    }
    ArmourNodeTable table;
    table.m_bytes = bytes.first(static_cast<std::size_t>(wanted));
    table.m_parts = parts;
    table.m_levels = levels;
    return table;
}

std::optional<ArmourNodeEntry> ArmourNodeTable::GetEntry(std::int32_t level, std::int32_t part) const
{
    if (part < 0 || part >= m_parts)
        return std::nullopt;
    // For level 2, part 2 of 3 parts, the row is 1, the entry 1 x 3 + 2 = 5 and the byte 8 + 40 =
    // 48.
    const std::int32_t row = std::clamp(level, 1, m_levels) - 1;
    const std::uint8_t* entry =
        m_bytes.data() + HEADER_SIZE + (static_cast<std::size_t>(row) * m_parts + part) * ENTRY_SIZE;
    return ArmourNodeEntry{ReadInt32(entry), entry[4] != 0};
}

std::optional<ArmourNodeTable> GetArmourNodeTable(const QelRenderer::Link& link)
{
    const QelRenderer::UserData* node = link.GetUserDataList();
    if (node == nullptr || node->blob == nullptr)
        return std::nullopt;
    const std::span<const std::uint8_t> bytes = QelRenderer::GetUserData(
        std::span<const std::uint8_t>(node->blob, node->size), ArmourNodeTable::USER_DATA_SLOT, 0);
    if (bytes.empty())
        return std::nullopt;
    return ArmourNodeTable::FromBytes(bytes);
}
