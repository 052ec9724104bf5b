#pragma once  // Src/libs/QelRenderer/Io/DdsTexture.h
#include <atomic>
#include <cstdint>

#include "QelRenderer/Resources/BufferPoster.h"

namespace QelRenderer
{
class Bucket;
class IOSTreamBase;
class QueryBase;
class Texture;
struct BufferUpdate;
struct TextureRegion;

// Mip levels dropped from the largest end when textures load (the video settings' MaxMipSkip). Written by the
// game on the main thread, read by the loaders.
extern std::atomic<std::int32_t> g_MaxMipSkip;

// Loads a texture file into the texture's buffer: DDS only. The first 4 bytes are read and the stream rewound;
// a texture without buffer logs "LoadGTF BufferReference NULL Filename \n". firstLevel and lastLevel 0: every
// level; source and destination null: whole levels; create: set up the buffer (size, levels, layout) from the
// file; blockRead: the header through ReadBlock and each level posted ready; ownRecord: read one level into the
// caller's record and post nothing of it. False (one log line) for a file that is not DDS, a damaged header or a
// file shorter than its levels, with nothing changed. Loading or process thread.
bool LoadTextureFile(BufferPoster& poster, Bucket* bucket, Texture* texture, IOSTreamBase& stream,
                     std::uint32_t firstLevel, std::uint32_t lastLevel, const TextureRegion* source,
                     const TextureRegion* destination, bool create, bool blockRead, BufferUpdate* ownRecord,
                     QueryBase* query);
bool LoadDdsTexture(BufferPoster& poster, Bucket* bucket, Texture* texture, IOSTreamBase& stream,
                    std::uint32_t firstLevel, std::uint32_t lastLevel, const TextureRegion* source,
                    const TextureRegion* destination, bool create, bool blockRead, BufferUpdate* ownRecord,
                    QueryBase* query);

// The size, depth, mip count and format of a DDS stream (32 for uncompressed RGB, else the four-character code).
// False (the stream's block freed) when the 128-byte header cannot be read or its magic is not "DDS ".
bool ReadDdsInfo(IOSTreamBase& stream, std::uint32_t* width, std::uint32_t* height, std::uint32_t* depth,
                 std::uint32_t* mipCount, std::uint32_t* format);

// Halves a region shift times: x, y, z shifted and aligned down to the block (a power of two), width and height
// shifted but at least the block, depth shifted unless 1; the level grows by shift.
void HalveRegion(TextureRegion& region, std::uint32_t shift, std::uint32_t block);

// Gives the texture's buffer pixels from memory: width x height, one level, two-dimensional, a one-element
// layout named after the texture when the buffer has none, one ready record posted. False without buffer, for a
// format of unknown size or when memory is exhausted. Render thread in the game.
bool UploadTextureData(BufferPoster& poster, Texture* texture, const void* pixels, std::uint32_t width,
                       std::uint32_t height, std::int32_t format);
}
