#pragma once  // Src/Game/Rendering/ArmourNodeTable.h
#include <cstdint>
#include <optional>
#include <span>

namespace QelRenderer
{
class Link;
}

// One part of an armour level: a node of the model shown or hidden.
struct ArmourNodeEntry
{
    std::int32_t node = 0;
    bool visible = false;
};

// The armour levels' node visibilities a unit model keeps in user-data slot 2 of its Link: the part count N, the
// level count L (both 32-bit), then L rows of N entries of 8 bytes (node index 32-bit, visible byte, 3 bytes of
// padding), level 1 first. The bytes stay the Link's: a table lives no longer than its Link's user data. Read on
// the main thread; the army painter and the warband screen read it too.
class ArmourNodeTable
{
public:
    static constexpr std::int32_t USER_DATA_SLOT = 2;
    static constexpr std::size_t HEADER_SIZE = 8;
    static constexpr std::size_t ENTRY_SIZE = 8;

    // The table over the bytes: none (one log line) when a count is 0 or below, or the bytes hold fewer than
    // 8 + L x N x 8.
    static std::optional<ArmourNodeTable> FromBytes(std::span<const std::uint8_t> bytes);

    std::int32_t GetPartCount() const { return m_parts; }
    std::int32_t GetLevelCount() const { return m_levels; }
    // The entry of a part at a level (from 1; limited to 1 .. L); none for a part outside 0 .. N - 1.
    std::optional<ArmourNodeEntry> GetEntry(std::int32_t level, std::int32_t part) const;

private:
    ArmourNodeTable() = default;
    std::span<const std::uint8_t> m_bytes;
    std::int32_t m_parts = 0;
    std::int32_t m_levels = 0;
};

// [opt] The armour table of a unit model's Link; none without user data or slot 2, or for a malformed table.
std::optional<ArmourNodeTable> GetArmourNodeTable(const QelRenderer::Link& link);
