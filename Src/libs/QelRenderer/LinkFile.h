#pragma once  // Src/libs/QelRenderer/LinkFile.h
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace QelRenderer
{
// The renderer name hash of a text: CRC-32 started at 0 and inverted at the end (0 for a null text). Type ids
// are the hash of the class's full name.
std::uint32_t RendererNameHash(const char* text);
// The type id of "QelRenderer::Link", the root class of every cooked scene object (0x71876EF7).
std::uint32_t GetLinkTypeId();

// The 7-byte header of a cooked asset, followed on file by the root's 4-byte type id.
struct AssetHeader
{
    static constexpr std::size_t SIZE = 7;
    static constexpr std::uint8_t VERSION_MAJOR = 1;
    static constexpr std::uint8_t VERSION_MINOR = 1;
    static constexpr std::uint8_t VERSION_BUILD = 12;
};

// One node of a Link's user-data chain: its kind (0 handed to the draw visitor, 1 to the load visitor) and its
// blob, kept as raw bytes.
struct UserDataNode
{
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> blob;
};

// What a cooked prop file without draw entries holds: the Link's category byte, its file flag (0x100) and its
// user-data chain in order.
struct LinkAsset
{
    std::uint8_t category = 0;
    bool fileFlag = false;
    std::vector<UserDataNode> userData;
};

// Reads a whole ".qef" file of a Link whose body has no draw entries: the header ("QEF", 1, 1, 12, the byte-swap
// flag, the Link's type id), the Link body and its user-data chain. Every count, size and reference is checked
// against the bytes left before anything is allocated. False, asset cleared and one log line naming the file,
// for a wrong header, draw entries, a truncated body or chain, a chain whose next reference names a node already
// read (a loop), or bytes left over after the chain. Any thread.
bool ReadLinkAsset(std::span<const std::uint8_t> bytes, const char* name, LinkAsset& outAsset);

// The file bytes ReadLinkAsset reads back: byteSwap writes every 2-, 4- and 8-byte value of the body reversed
// (and sets the header's flag); blobs are raw bytes either way. Object ids are 1, 2, ... in chain order.
std::vector<std::uint8_t> WriteLinkAsset(const LinkAsset& asset, bool byteSwap);

// User-data blob: byte-order marker (1: the header words are big-endian), a word not read here, the last slot
// index (-1: no slot), the data area's size, one offset per slot (-1: empty), then the data area; all 32-bit.
// The bytes of slot index when the blob has that slot and at least size bytes of the data area remain from its
// offset; empty otherwise (a malformed header included). The view covers the slot's bytes up to the end of the
// data area. Any thread.
std::span<const std::uint8_t> GetUserData(std::span<const std::uint8_t> blob, std::int32_t slot, std::size_t size);

// A little-endian user-data blob with one slot per entry in order; an empty entry is an empty slot.
std::vector<std::uint8_t> BuildUserDataBlob(const std::vector<std::vector<std::uint8_t>>& slots);
}
