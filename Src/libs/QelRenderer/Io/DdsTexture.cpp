/*
 * Turns a DDS stream into buffer updates for a texture. LoadTextureFile checks the magic and
 * rewinds, then LoadDdsTexture boils the header down to a DdsLayout, refuses files whose levels
 * would not fit in the stream, and walks faces and levels, reading a region of each into an update
 * record that it posts. After the header the stream only moves forward, so slices, levels and
 * faces have to be taken in file order. UploadTextureData posts a single level from memory
 * instead, and ReadDdsInfo only reports header values.
 */
#include "QelRenderer/Io/DdsTexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/DebugOutput.h"
#include "Platform/D3D9/DdsHeader.h"
#include "QelRenderer/Io/IOSTreamBase.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"

namespace QelRenderer
{
// An upper bound on the levels dropped from a new texture; LoadDdsTexture reads it once per load
// and takes a negative value as 0.
std::atomic<std::int32_t> g_MaxMipSkip{0};

namespace
{
constexpr std::uint32_t FORMAT_A8R8G8B8 = 21;
constexpr std::uint64_t TOO_LARGE = 1ull << 40;  // larger than any stream: 32-bit sizes

// The file's geometry as the reader walks it.
struct DdsLayout
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;   // the header's depth, or 1
    bool volume = false;
    std::uint32_t mipCount = 1;  // the header's count, 0 counted as 1
    // Bits per texel, for block formats too.
    std::uint32_t bits = 0;
    // Texels along a block's side: 1 for uncompressed pixels, 4 for block formats.
    std::uint32_t block = 1;
    // Texels along a tile's side at level 0; equal to the block size when the file is not tiled.
    std::uint32_t tile = 1;
    std::int32_t format = 0;
    // Only the faces the file holds, packed to the front: a cube with just the first and last face
    // gives 0, 5 and a count of 2.
    std::uint32_t faces[6] = {};
    std::uint32_t faceCount = 0;
    std::uint32_t kindUsage = BufferReference::USAGE_TEXTURE_2D;
};

// Memory streams answer a read with the bytes copied, disk streams with 1 for a whole read; either way a short
// read is refused (the level sizes were checked against the stream's size before, so only a damaged stream reads
// short).
bool ReadWhole(IOSTreamBase& stream, void* into, std::int32_t count)
{
    const std::int32_t got = stream.Read(into, count);
    return got == count || got == 1;
}

// W x H x D x bits / 8, saturated far above any stream size.
std::uint64_t LevelBytes(std::uint64_t w, std::uint64_t h, std::uint64_t d, std::uint32_t bits)
{
    if (w >= TOO_LARGE || h >= TOO_LARGE || d >= TOO_LARGE || w * h >= TOO_LARGE || w * h * d >= TOO_LARGE)
        return TOO_LARGE;
    // One 4 x 4 DXT1 block gives 4 * 4 * 1 * 4 / 8 = 8 bytes, and one at 8 bits per texel gives
    // 16.
    return w * h * d * bits / 8;
}

struct LevelSize
{
    std::uint32_t w, h, d, t;
};

// Sides stop shrinking at one block, because even a 1 x 1 level of a block format is stored as a
// whole block: 16, 8, 4, 4, 4. The tile side halves along with the level, from 256 down to the
// block size, after which the level is stored as plain block rows.
LevelSize NextLevel(const DdsLayout& file, LevelSize s)
{
    const std::uint32_t b = file.block;
    s.w = std::max(s.w / 2, b);
    s.h = std::max(s.h / 2, b);
    s.d = file.volume ? std::max(s.d / 2, 1u) : 1;
    s.t = std::max(s.t / 2, b);
    return s;
}

// Adds up all the levels of one face. A 16 x 16 DXT1 face with 5 levels takes 128 + 32 + 8 + 8 + 8
// = 184 bytes. The sum is capped at TOO_LARGE, which no stream size can reach.
std::uint64_t FaceBytes(const DdsLayout& file)
{
    LevelSize s{std::max(file.width, file.block), std::max(file.height, file.block), file.depth, file.tile};
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < file.mipCount; ++i)
    {
        total = std::min(total + LevelBytes(s.w, s.h, s.d, file.bits), TOO_LARGE);
        s = NextLevel(file, s);
    }
    return total;
}

std::uint32_t FloorLog2(std::uint32_t v)
{
    std::uint32_t r = 0;
    while (v > 1)
    {
        v >>= 1;
        ++r;
    }
    return r;
}

// Everything the reader needs from the header; false (one log line) for a header it refuses.
bool DescribeFile(const D3D9::DdsHeader& header, std::uint64_t bytesAfterHeader, DdsLayout& file)
{
    file.width = header.width;
    file.height = header.height;
    if (file.width == 0 || file.height == 0)
    {
        Common::DebugPrint("LoadDdsTexture: a texture of %u x %u texels\n", header.width, header.height);
        return false;
    }
    // A full chain ends at 1 x 1, so 256 x 64 texels allow FloorLog2(256) + 1 = 9 levels.
    const std::uint32_t maxLevels = FloorLog2(std::max(file.width, file.height)) + 1;
    if (header.mipMapCount > maxLevels)
    {
        Common::DebugPrint("LoadDdsTexture: %u levels for %u x %u texels (at most %u)\n", header.mipMapCount,
                           file.width, file.height, maxLevels);
        return false;
    }
    file.mipCount = header.mipMapCount != 0 ? header.mipMapCount : 1;
    file.volume = header.depth != 0;
    file.depth = header.depth != 0 ? header.depth : 1;
    if ((header.pixelFlags & D3D9::DDPF_RGB) != 0)
    {
        // Every uncompressed file is taken as A8R8G8B8, so any other pixel size would be misread.
        if (header.rgbBitCount != 32)
        {
            Common::DebugPrint("LoadDdsTexture: uncompressed pixels of %u bits (only 32 are read)\n",
                               header.rgbBitCount);
            return false;
        }
        file.bits = 32;
        file.format = FORMAT_A8R8G8B8;
    }
    else
    {
        std::uint32_t code = header.fourCC;
        // Has to look at the code as the file has it, before the flag below swaps the third
        // character, turning DXT1 into DXL1. Any code other than DXT1 counts as 8 bits per texel.
        file.bits = code == D3D9::MakeFourCC('D', 'X', 'T', '1') ? 4 : 8;
        if ((header.pixelFlags & D3D9::DDPF_DXL) != 0)
            code = (code & 0xFF00FFFFu) | (std::uint32_t('L') << 16);
        file.block = 4;
        file.tile = (header.pixelFlags & D3D9::DDPF_TILED_256) != 0 ? 256 : 4;
        file.format = static_cast<std::int32_t>(code);
    }
    if ((header.caps2 & D3D9::DDSCAPS2_CUBEMAP) != 0)
    {
        file.kindUsage = BufferReference::USAGE_TEXTURE_CUBE;
        for (std::uint32_t face = 0; face < 6; ++face)
            if ((header.caps2 & (D3D9::DDSCAPS2_CUBEMAP_POSITIVEX << face)) != 0)
                file.faces[file.faceCount++] = face;
    }
    else
    {
        file.kindUsage = file.volume ? BufferReference::USAGE_TEXTURE_VOLUME : BufferReference::USAGE_TEXTURE_2D;
        file.faces[file.faceCount++] = 0;
    }
    // Checked for all faces and levels up front, so that a truncated file is refused before the
    // buffer is touched or anything is posted.
    const std::uint64_t needed = std::min(FaceBytes(file) * file.faceCount, TOO_LARGE);
    if (needed > bytesAfterHeader)
    {
        Common::DebugPrint("LoadDdsTexture: the levels need %llu bytes, the file holds %llu after its header\n",
                           static_cast<unsigned long long>(needed), static_cast<unsigned long long>(bytesAfterHeader));
        return false;
    }
    return true;
}

// Reads and skips while counting the bytes passed since the face's start, so every level starts exactly where
// the sizes of the levels before it put it.
class FaceCursor
{
public:
    explicit FaceCursor(IOSTreamBase& stream) : m_stream(stream) {}
    bool Skip(std::uint64_t bytes)
    {
        if (bytes == 0)
            return true;
        m_passed += bytes;
        // The stream takes a signed 32-bit count. The position has already moved on by now, so a
        // cursor that returned false must not be used again.
        return bytes <= 0x7FFFFFFFu && m_stream.Skip(static_cast<std::int32_t>(bytes));
    }
    bool Read(std::uint8_t* into, std::uint64_t bytes)
    {
        m_passed += bytes;
        return bytes <= 0x7FFFFFFFu && ReadWhole(m_stream, into, static_cast<std::int32_t>(bytes));
    }
    // Skips forward to the offset from the face's start; false when it lies behind.
    bool SkipTo(std::uint64_t offset) { return offset >= m_passed && Skip(offset - m_passed); }
    std::uint64_t Passed() const { return m_passed; }

private:
    IOSTreamBase& m_stream;
    std::uint64_t m_passed = 0;
};

// Block and tile sides are powers of two, so being on the larger grid means being on both. A level
// with 128-texel tiles needs its offsets and sizes in multiples of 128.
bool OnGrid(const TextureRegion& r, std::uint32_t block, std::uint32_t tile)
{
    const std::uint32_t xy = std::max(block, tile);
    return r.x % xy == 0 && r.width % xy == 0 && r.y % xy == 0 && r.height % xy == 0;
}

// Reads the region of one level (the cursor at the level's start) into the record's data.
bool ReadRegion(FaceCursor& cursor, const DdsLayout& file, const LevelSize& s, const TextureRegion& src,
                std::uint8_t* data, std::uint64_t capacity)
{
    const std::uint64_t levelStart = cursor.Passed();
    const std::uint32_t b = file.block;
    const std::uint32_t t = s.t;
    const std::uint64_t bits = file.bits;
    // Full rows above the region count s.w texels each, and every tile to its left counts t * t.
    // For a 16-texel-wide DXT1 level with t = 4, x = 8 and y = 4 give (2 * 16 + 16 * 4) * 4 / 8 =
    // 48 bytes: one row of four blocks, then two blocks.
    const std::uint64_t start = ((src.x / t) * std::uint64_t(t) * t + std::uint64_t(s.w) * (src.y + src.z * std::uint64_t(s.h))) * bits / 8;
    const std::uint64_t rows = src.height / b;
    const std::uint64_t rowBytes = std::uint64_t(src.width) * bits * b / 8;        // one block row of the region
    const std::uint64_t levelRowBytes = std::uint64_t(s.w) * bits * b / 8;          // one block row of the level
    const std::uint64_t sliceBytes = levelRowBytes * (s.h / b);
    const std::uint32_t depth = std::max<std::uint32_t>(src.depth, 1);
    // Checked before the first read, since the loops below write without looking at the capacity
    // again.
    if (rows * rowBytes * depth > capacity)
        return false;
    std::uint64_t written = 0;
    for (std::uint32_t slice = 0; slice < depth; ++slice)
    {
        if (!cursor.SkipTo(levelStart + start + slice * sliceBytes))
            return false;
        // Plain block rows: the file is untiled, or the tiles have shrunk to a single block at
        // this level. The region's rows are packed together in data, and the rest of each level
        // row is skipped.
        if (file.tile == 1 || file.tile == file.block || t == b)
        {
            for (std::uint64_t row = 0; row < rows; ++row)
            {
                if (row > 0 && !cursor.Skip(levelRowBytes - rowBytes))
                    return false;
                if (!cursor.Read(data + written, rowBytes))
                    return false;
                written += rowBytes;
            }
            continue;
        }
        // Tiles of t x t texels in row-major order, each as its t / b block rows of tileRowBytes.
        const std::uint64_t tileRowBytes = bits * b * t / 8;
        const std::uint64_t tilesAcross = src.width / t;
        const std::uint64_t tileRows = src.height / t;
        const std::uint64_t levelTileRowBytes = std::uint64_t(s.w) * bits * t / 8;
        for (std::uint64_t tileRow = 0; tileRow < tileRows; ++tileRow)
        {
            // Passes the tiles of this tile row that lie outside the region. With 256-texel tiles
            // at 8 bits, a 512-wide level and a 256-wide region, that is 131072 - 64 * 1024 * 1 =
            // 65536 bytes.
            if (tileRow > 0 && !cursor.Skip(levelTileRowBytes - (t / b) * tileRowBytes * tilesAcross))
                return false;
            for (std::uint64_t tileIndex = 0; tileIndex < tilesAcross; ++tileIndex)
                for (std::uint64_t r = 0; r < t / b; ++r)
                    if (!cursor.Read(data + written + tileIndex * tileRowBytes + r * rowBytes, tileRowBytes))
                        return false;
            written += (t / b) * rowBytes;
        }
    }
    return true;
}

void ClampRegion(TextureRegion& r, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                 std::uint32_t regionDepthLimit)
{
    // A whole region takes the full width and height here; its z and depth are still limited below
    // like any other.
    if (r.IsWhole())
    {
        r.x = 0;
        r.y = 0;
        r.width = width;
        r.height = height;
    }
    // The offset is limited before the size, so width - r.x cannot wrap. In a 64-wide level, x =
    // 48 with a width of 32 becomes a width of 16.
    r.x = std::min(r.x, width);
    r.width = std::min(r.width, width - r.x);
    r.y = std::min(r.y, height);
    r.height = std::min(r.height, height - r.y);
    r.z = std::min(r.z, depth);
    const std::uint32_t d = std::min<std::uint32_t>(r.depth, regionDepthLimit);
    r.depth = static_cast<std::uint16_t>(d != 0 ? d : 1);
}
}

// Moves a region down by shift levels. Offsets are rounded down to a block, so with 4-texel blocks
// x = 12 becomes 6 and then 4, which needs block to be a power of two. Sizes keep at least one
// block, and the region's own level number rises by shift, which is how the loading loop advances
// its target level.
void HalveRegion(TextureRegion& region, std::uint32_t shift, std::uint32_t block)
{
    const std::uint32_t mask = ~(block - 1);
    region.x = (region.x >> shift) & mask;
    region.y = (region.y >> shift) & mask;
    region.z = (region.z >> shift) & mask;
    region.width = std::max(region.width >> shift, block);
    region.height = std::max(region.height >> shift, block);
    if (region.depth != 1)
        region.depth = static_cast<std::uint16_t>(region.depth >> shift);
    region.level = static_cast<std::uint16_t>(region.level + shift);
}

bool LoadTextureFile(BufferPoster& poster, Bucket* bucket, Texture* texture, IOSTreamBase& stream,
                     std::uint32_t firstLevel, std::uint32_t lastLevel, const TextureRegion* source,
                     const TextureRegion* destination, bool create, bool blockRead, BufferUpdate* ownRecord,
                     QueryBase* query)
{
    // A plain read and rewind: a block peek would leave a disk stream unable to read the header as a block.
    std::uint8_t magic[4] = {};
    const bool peeked = ReadWhole(stream, magic, 4);
    // LoadDdsTexture reads the header from the start, magic included.
    stream.Rewind();
    if (texture == nullptr || texture->m_buffer == nullptr)
    {
        OutputDebugLocked("LoadGTF BufferReference NULL Filename \n");
        return false;
    }
    if (!peeked || std::memcmp(magic, "DDS ", 4) != 0)
    {
        Common::DebugPrint("LoadTextureFile: \"%s\" is not a DDS file\n",
                           texture->m_desc.GetPath() != nullptr ? texture->m_desc.GetPath() : "");
        return false;
    }
    return LoadDdsTexture(poster, bucket, texture, stream, firstLevel, lastLevel, source, destination, create,
                          blockRead, ownRecord, query);
}

// Without ownRecord, each level of each face gets an update of its own, which is posted as soon as
// it is filled. With ownRecord, only the first requested level of the first face is read into the
// caller's record, and that record is left for the caller to post. A read that fails midway
// returns false, but levels posted before it stay posted.
bool LoadDdsTexture(BufferPoster& poster, Bucket*, Texture* texture, IOSTreamBase& stream, std::uint32_t firstLevel,
                    std::uint32_t lastLevel, const TextureRegion* source, const TextureRegion* destination,
                    bool create, bool blockRead, BufferUpdate* ownRecord, QueryBase* query)
{
    BufferReference* buffer = texture != nullptr ? texture->m_buffer : nullptr;
    if (buffer == nullptr)
    {
        OutputDebugLocked("LoadGTF BufferReference NULL Filename \n");
        return false;
    }
    std::uint8_t bytes[D3D9::DDS_HEADER_SIZE] = {};
    const bool got = blockRead ? stream.ReadBlock(bytes, sizeof(bytes)) : ReadWhole(stream, bytes, sizeof(bytes));
    D3D9::DdsHeader header;
    if (!got || !D3D9::ReadDdsHeader(bytes, &header))
    {
        Common::DebugPrint("LoadDdsTexture: no DDS header in the first 128 bytes\n");
        stream.FreeBlock();
        return false;
    }
    const std::int32_t size = stream.GetSize();
    const std::uint64_t position = stream.GetPosition();
    // Zero when the stream reports no size or already stands at its end, so DescribeFile then
    // refuses the file.
    const std::uint64_t left = size > 0 && std::uint64_t(size) > position ? std::uint64_t(size) - position : 0;
    DdsLayout file;
    if (!DescribeFile(header, left, file))
        return false;

    // Levels to drop: only for a whole, newly made texture whose file has mip levels.
    std::uint32_t skip = 0;
    if (texture->m_desc.GetOption() != 0 && create && firstLevel == 0 && lastLevel == 0 && source == nullptr &&
        destination == nullptr && header.mipMapCount != 0)
    {
        std::int32_t s = std::max<std::int32_t>(g_MaxMipSkip.load(), 0);
        // Gives back dropped levels until both sides keep at least 8 texels: with a limit of 3, a
        // 32 x 32 file would shrink to 4 x 4, so only 2 levels go.
        while (s > 0 && ((file.width >> s) < 8 || (file.height >> s) < 8))
            --s;
        // Never past the last level the file has.
        skip = std::min<std::uint32_t>(static_cast<std::uint32_t>(s), file.mipCount - 1);
    }

    // Regions, checked before anything changes.
    TextureRegion src;
    if (source != nullptr)
    {
        src = *source;
        ClampRegion(src, file.width, file.height, file.depth, file.depth);
        src.level = static_cast<std::uint16_t>(std::min<std::uint32_t>(src.level, file.mipCount));
    }
    else
    {
        src = TextureRegion{0, 0, 0, file.width, file.height, static_cast<std::uint16_t>(file.depth), 0};
    }
    if (source != nullptr && !OnGrid(src, file.block, file.tile))
    {
        Common::DebugPrint("LoadDdsTexture: the region at %u, %u of %u x %u is off the %u-texel grid\n", src.x, src.y,
                           src.width, src.height, std::max(file.block, file.tile));
        return false;
    }

    if (create)
    {
        // The buffer takes the size of the first level kept: 256 texels with 2 levels dropped make
        // 64, and 9 levels become 7.
        buffer->m_width = file.width >> skip;
        buffer->m_height = file.height >> skip;
        // Stays 0 for a file without depth, so readers of this word must count 0 as 1, as
        // bufferDepth does below.
        buffer->m_words[0] = static_cast<std::uint16_t>(header.depth);
        const std::uint32_t mips = file.mipCount - skip;
        buffer->m_words[1] = static_cast<std::uint16_t>(mips != 0 ? mips : 1);
    }
    // The file's kind tells a texture made without one what it is; a texture of its own kind (a volume filled
    // slice by slice from plain files) keeps it.
    constexpr std::uint32_t KIND_MASK = BufferReference::USAGE_TEXTURE_2D | BufferReference::USAGE_TEXTURE_VOLUME |
                                        BufferReference::USAGE_TEXTURE_CUBE;
    if (create || (buffer->m_usage & KIND_MASK) == 0)
        buffer->m_usage |= file.kindUsage;
    if (create && texture->m_desc.GetName() != nullptr)
    {
        if (buffer->m_layout != nullptr)
            buffer->m_layout->GetSizeBits();
        else
        {
            const InputElementDesc element = InputElementDesc::Make(texture->m_desc.GetName(), file.format, 1);
            buffer->m_layout = FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
        }
    }

    // A lastLevel of 0 stands for the last level in the file, not for level 0.
    const std::uint32_t last = lastLevel == 0 ? file.mipCount - 1 : std::min(lastLevel, file.mipCount - 1);
    // The sum stays inside the file: skip is nonzero only when firstLevel is 0, and it is at most
    // mipCount - 1.
    const std::uint32_t first = std::min(firstLevel, file.mipCount - 1) + skip;
    const std::uint32_t bufferWidth = buffer->m_width, bufferHeight = buffer->m_height;
    const std::uint32_t bufferDepth = std::max<std::uint32_t>(buffer->m_words[0], 1);
    TextureRegion dst;
    if (destination != nullptr)
    {
        dst = *destination;
        ClampRegion(dst, bufferWidth, bufferHeight, bufferDepth, bufferDepth);
    }
    else
    {
        // Source regions are measured in the file and destination regions in the buffer. With 2
        // levels dropped from 256 texels, src starts at 256 and dst is clamped to 64; the walk to
        // the first level then halves src twice, and the two match.
        dst = src;
        ClampRegion(dst, bufferWidth, bufferHeight, bufferDepth, bufferDepth);
        dst.level = src.level;
    }
    const std::uint64_t faceBytes = FaceBytes(file);
    // The level loop halves both regions as it goes, so every face has to start again from these
    // copies.
    const TextureRegion startSrc = src, startDst = dst;

    for (std::uint32_t f = 0; f < file.faceCount; ++f)
    {
        const std::uint16_t face = static_cast<std::uint16_t>(file.faces[f]);
        // Counts from 0 at the start of this face, which holds because the end of the loop moves
        // the stream exactly to the next face.
        FaceCursor cursor(stream);
        LevelSize s{std::max(file.width, file.block), std::max(file.height, file.block), file.depth, file.tile};
        src = startSrc;
        dst = startDst;
        std::uint64_t levelStart = 0;
        for (std::uint32_t i = 0; i < first; ++i)
        {
            levelStart += LevelBytes(s.w, s.h, s.d, file.bits);
            s = NextLevel(file, s);
            // The region is given in texels of its own level, so halving starts only there. A
            // region of level 1 with first = 3 is left alone at i = 0 and halved at i = 1 and i =
            // 2.
            if (src.level == i)
                HalveRegion(src, 1, file.block);
        }
        if (!cursor.SkipTo(levelStart))
            return false;
        for (std::uint32_t j = first; j <= last; ++j)
        {
            const std::uint64_t levelBytes = LevelBytes(s.w, s.h, s.d, file.bits);
            // The buffer may hold fewer levels than the file; what remains of the face is skipped
            // after the loop.
            if (dst.level >= buffer->m_words[1])
                break;
            if (!OnGrid(src, file.block, s.t))
            {
                Common::DebugPrint("LoadDdsTexture: level %u's region is off its grid\n", j);
                return false;
            }
            const std::uint64_t regionBytes =
                std::uint64_t(std::max<std::uint32_t>(src.depth, 1)) * src.height * src.width * file.bits / 8;
            BufferUpdate* record = ownRecord;
            if (record == nullptr)
            {
                const std::uint32_t fileW = file.width >> j, fileH = file.height >> j, fileD = header.depth >> j;
                // Compared with the file's level size; only an update that covers less than that
                // carries its region.
                const bool whole = (dst.width >= fileW && dst.height >= fileH && (!file.volume || dst.depth >= fileD));
                record = poster.NewBufferUpdate(buffer, static_cast<std::int32_t>(regionBytes), 0, dst.level, face);
                if (record == nullptr)
                    return false;
                if (!whole)
                    record->region = dst;
            }
            const bool read = ReadRegion(cursor, file, s, src, record->data,
                                         record->size > 0 ? std::uint64_t(record->size) : 0);
            if (!read)
            {
                Common::DebugPrint("LoadDdsTexture: level %u of face %u cannot be read\n", j, face);
                // A record made here has not been posted yet and is still ours to free; the
                // caller's record stays with the caller.
                if (record != ownRecord)
                    FreeBufferUpdate(record);
                return false;
            }
            if (ownRecord != nullptr)
                break;
            poster.PostUpdateBuffer(record, blockRead, query);
            levelStart += levelBytes;
            s = NextLevel(file, s);
            HalveRegion(src, 1, file.block);
            HalveRegion(dst, 1, file.block);
            // Passes whatever part of the level lies outside the region, so the next read starts
            // at the next level.
            if (!cursor.SkipTo(levelStart))
                return false;
        }
        if (ownRecord != nullptr)
            break;
        if (f + 1 < file.faceCount && !cursor.SkipTo(faceBytes))
            return false;
    }
    // Posted after the updates, so the ready state follows the data in posting order.
    poster.PostUpdateBufferStatus(buffer, BufferReference::STATE_READY);
    return true;
}

// Reports the header's values as they stand: depth and mipCount may be 0, and format is 32 for
// uncompressed pixels or else the unchanged four-character code. All five pointers must be valid;
// on failure nothing is written through them.
bool ReadDdsInfo(IOSTreamBase& stream, std::uint32_t* width, std::uint32_t* height, std::uint32_t* depth,
                 std::uint32_t* mipCount, std::uint32_t* format)
{
    std::uint8_t bytes[D3D9::DDS_HEADER_SIZE] = {};
    D3D9::DdsHeader header;
    if (!ReadWhole(stream, bytes, sizeof(bytes)) || !D3D9::ReadDdsHeader(bytes, &header))
    {
        stream.FreeBlock();
        return false;
    }
    *width = header.width;
    *height = header.height;
    *depth = header.depth;
    *mipCount = header.mipMapCount;
    *format = (header.pixelFlags & D3D9::DDPF_RGB) != 0 ? 32u : header.fourCC;
    return true;
}

// Makes the texture a single 2D level and posts a copy of the pixels, so the caller may free them
// afterwards. They must be tightly packed rows: 256 x 256 at 32 bits means 262144 bytes are read.
bool UploadTextureData(BufferPoster& poster, Texture* texture, const void* pixels, std::uint32_t width,
                       std::uint32_t height, std::int32_t format)
{
    BufferReference* buffer = texture != nullptr ? texture->m_buffer : nullptr;
    const std::uint64_t bytes = std::uint64_t(width) * height * GetFormatBitsPerElement(format) / 8;
    // Zero bytes covers an empty size as well as a format with no bits per element; the upper
    // limit is there because the update takes a signed 32-bit size.
    if (buffer == nullptr || pixels == nullptr || bytes == 0 || bytes > 0x7FFFFFFFu)
    {
        Common::DebugPrint("UploadTextureData: no buffer, or %u x %u texels of format %d\n", width, height, format);
        return false;
    }
    buffer->m_width = width;
    buffer->m_height = height;
    buffer->m_words[0] = 1;
    buffer->m_words[1] = 1;
    buffer->m_usage |= BufferReference::USAGE_TEXTURE_2D;
    // A layout the buffer already has is kept; format then only determines the byte count.
    if (buffer->m_layout == nullptr)
    {
        const char* name = texture->m_desc.GetName() != nullptr ? texture->m_desc.GetName() : "";
        const InputElementDesc element = InputElementDesc::Make(name, format, 1);
        buffer->m_layout = FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
    }
    BufferUpdate* update = poster.NewBufferUpdate(buffer, static_cast<std::int32_t>(bytes), 0, 0, 0);
    if (update == nullptr)
        return false;
    std::memcpy(update->data, pixels, bytes);
    return poster.PostUpdateBuffer(update, true, nullptr);
}
}
