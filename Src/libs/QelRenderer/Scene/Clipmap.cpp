/*
 * Works out how many halvings bring a large source image down to the stack size, makes a pyramid
 * texture and a layered clip stack for it, and posts the copies that fill them. Setup or Serialize
 * supplies the source; Load then runs ComputeLevels, CreateTextures and Update in that order, as
 * each uses what the one before stored. Update cuts every level's window into blocks, AddRegion
 * collects a row of them, FlushRegions joins neighbours and PostRectangle posts the result.
 * m_loaded guards the side the effects see: until Load succeeds, no textures are reported and no
 * parameters written.
 */
#include "QelRenderer/Scene/Clipmap.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Common/DebugOutput.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Io/TextureUpdate.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_DWORD = 21;
constexpr std::uint32_t PYRAMID_USAGE = BufferReference::USAGE_TEXTURE | BufferReference::USAGE_TEXTURE_2D;
constexpr std::uint32_t CLIP_STACK_USAGE = BufferReference::USAGE_TEXTURE | BufferReference::USAGE_TEXTURE_VOLUME;
constexpr float INITIAL_CENTRES[Clipmap::CENTRE_COUNT] = {0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f};

// floor(log2(value + 1)) + 1, the mip count of a full chain over value texels.
std::uint32_t MipCountOf(std::uint32_t value)
{
    // Adding 1 keeps an exact power of two from being rounded below its own exponent, and avoids
    // the logarithm of 0. For 1024, log2(1025) is just over 10, the floor is 10 and the result 11
    // mips, 1024 down to 1.
    return static_cast<std::uint32_t>(std::floor(std::log(double(value) + 1.0) / std::log(2.0))) + 1;
}

// Looks the parameter up by name and copies the value to its offset. wrote is only ever set, not
// cleared, so a series of calls can share one flag that tells whether anything was written.
void Write(const ParameterTarget& target, const char* name, const void* value, std::uint32_t bytes, bool& wrote)
{
    std::uint32_t size = 0;
    const std::uint32_t offset = target.layout->GetOffset(name, &size, false);
    // A size still 0 means the layout has no such parameter; an effect may use just some of them.
    if (size == 0)
        return;
    // The smaller size wins, so the copy neither reads past the value nor writes past the
    // parameter's room.
    std::memcpy(target.memory + offset, value, std::min(size, bytes));
    wrote = true;
}
}

Clipmap::Clipmap()
{
    // Centres are fractions of a level's size, so 0.5 is the middle at whichever level. Update
    // places its windows by elements 0 and 1, while WriteParameters gives the effects elements 6
    // and 7; the pairs start out equal.
    std::memcpy(m_centres, INITIAL_CENTRES, sizeof(m_centres));
}

std::uint32_t Clipmap::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::Clipmap);
}

void Clipmap::SetSourcePath(const char* path)
{
    // A null path is kept as an empty one. The member and the descriptor are set together because
    // CreateTextures builds its names from the member.
    m_sourcePath = path != nullptr ? path : "";
    m_source.SetPath(m_sourcePath.c_str());
}

void Clipmap::Setup(const char* sourcePath, std::uint32_t width, std::uint32_t height, std::uint32_t log2Value,
                    std::int32_t format, std::uint32_t stackSize)
{
    SetSourcePath(sourcePath);
    m_sourceWidth = width;
    m_sourceHeight = height;
    // Provisional: ComputeLevels replaces it with the mip count of the longer side.
    m_log2Size = static_cast<std::uint16_t>(log2Value);
    m_format = format;
    m_stackSize = stackSize;
    // The textures at hand belong to the former source, so they are not reported again until the
    // next Load succeeds.
    m_loaded = 0;
}

// Halves the longer side until it fits the stack. With 16384 texels and a stack of 1024 it runs
// through 8192, 4096, 2048 and 1024, which makes 4 levels; a source no longer than the stack has
// none.
bool Clipmap::ComputeLevels()
{
    // A refused source is left with 0 levels.
    m_levels = 0;
    if (m_stackSize == 0)
    {
        Common::DebugPrint("Clipmap %s: a clip stack of 0 texels\n", m_sourcePath.c_str());
        return false;
    }
    const std::uint32_t m = std::max(m_sourceWidth, m_sourceHeight);
    m_log2Size = static_cast<std::uint16_t>(MipCountOf(m));
    // Bounded: the update lists hold 5 levels, and a shift must stay below 32.
    std::uint32_t levels = 0;
    std::uint32_t c = m;
    // The bound lets the count reach 6, one past MAX_LEVELS, which is how the check after the loop
    // tells a source that is too large from one that just fits in 5.
    while (c > m_stackSize && levels <= MAX_LEVELS)
    {
        ++levels;
        c = m >> levels;
    }
    if (levels > MAX_LEVELS)
    {
        Common::DebugPrint("Clipmap %s: %u texels need more than %u levels of a %u-texel stack\n",
                           m_sourcePath.c_str(), static_cast<unsigned>(m), static_cast<unsigned>(MAX_LEVELS),
                           static_cast<unsigned>(m_stackSize));
        return false;
    }
    m_levels = static_cast<std::uint16_t>(levels);
    std::memcpy(m_centres, INITIAL_CENTRES, sizeof(m_centres));
    m_levelState.assign(m_levels, LevelState());
    // 32 << (levels - 1) is only defined from one level on; without levels the block is 256 as for few levels.
    const std::uint32_t block = m_levels > 0 ? 32u << (m_levels - 1) : 0u;
    // One to three levels would give 32, 64 or 128 and take 256 instead; four give 256 and five
    // 512. Update shifts the size right by the level, so the last level still has blocks of 32
    // texels: 256 >> 3 or 512 >> 4.
    m_blockSize = static_cast<std::uint16_t>(block > 224 ? block : 256);
    return true;
}

bool Clipmap::CreateTextures(Bucket* bucket)
{
    if (bucket == nullptr)
        return false;
    m_bucket = bucket;
    // The texture updates open the file their descriptor's name names: the source.
    const std::string pyramidName = m_sourcePath + "PYRAMID";
    TextureDesc desc;
    desc.SetPath(pyramidName.c_str());
    desc.SetName(m_sourcePath.c_str());
    // The pyramid begins where the clip levels end. A 16384-texel side with 4 levels gives 1024,
    // the size of the source's mip 4, which Update copies into the pyramid's first mip.
    const std::uint32_t width = m_sourceWidth >> m_levels;
    const std::uint32_t height = m_sourceHeight >> m_levels;
    m_pyramid = bucket->CreateTexture(desc, m_format, width, height, MipCountOf(std::max(width, height)), false, false,
                                      false, false, false, false, false);
    if (m_pyramid == nullptr || m_pyramid->m_buffer == nullptr)
    {
        Common::DebugPrint("Clipmap %s: the pyramid cannot be made\n", m_sourcePath.c_str());
        return false;
    }
    m_pyramid->m_buffer->m_usage = PYRAMID_USAGE;
    // Dropped before the early return, so that a reload without levels does not go on reporting
    // the slices of an earlier source.
    m_clipStack = nullptr;
    if (m_levels == 0)
        return true;  // the pyramid is the source itself: no slices
    const std::string stackName = m_sourcePath + "CLIPSTACK";
    desc.SetPath(stackName.c_str());
    desc.SetOption(1);
    // One mip is enough, since slice n already holds the source's mip n.
    m_clipStack = bucket->CreateTexture(desc, m_format, m_stackSize, m_stackSize, 1, false, false, false, false, false,
                                        false, false, m_levels);
    if (m_clipStack == nullptr || m_clipStack->m_buffer == nullptr)
    {
        Common::DebugPrint("Clipmap %s: the clip stack cannot be made\n", m_sourcePath.c_str());
        return false;
    }
    m_clipStack->m_buffer->m_usage = CLIP_STACK_USAGE;
    return true;
}

bool Clipmap::Load(Bucket* bucket)
{
    m_loaded = 0;
    // The && chain stops at the first failure, so no texture is made for a refused source and
    // nothing is posted to textures that were not made.
    const bool loaded = ComputeLevels() && CreateTextures(bucket) && Update();
    m_loaded = loaded ? 1 : 0;
    return loaded;
}

void Clipmap::AddRegion(const UpdateRegion& region)
{
    // The level indexes the array directly and must be below MAX_LEVELS; the limit in
    // ComputeLevels keeps Update's levels there.
    std::vector<UpdateRegion>& list = m_updates[region.level];
    for (UpdateRegion& existing : list)
    {
        // A later source for the same destination replaces the earlier one, which saves a copy
        // that would be overwritten. The linear search stays short because Update empties the list
        // after each row.
        if (existing.destinationX == region.destinationX && existing.destinationY == region.destinationY)
        {
            existing.sourceX = region.sourceX;
            existing.sourceY = region.sourceY;
            return;
        }
    }
    list.push_back(region);
}

bool Clipmap::PostRectangle(const UpdateRectangle& rectangle)
{
    RenderThread* owner = m_bucket != nullptr ? m_bucket->GetOwner() : nullptr;
    // Recorded before the owner check, so the list also shows rectangles that could not be posted.
    m_lastRectangles.push_back(rectangle);
    if (owner == nullptr)
        return false;
    TextureRegion source;
    source.x = rectangle.sourceX;
    source.y = rectangle.sourceY;
    source.width = rectangle.width;
    source.height = rectangle.height;
    source.depth = 1;
    source.level = static_cast<std::uint16_t>(rectangle.level);
    TextureRegion destination;
    destination.x = rectangle.destinationX;
    destination.y = rectangle.destinationY;
    // The level number serves twice: as the mip to read in the source and as the slice to write in
    // the volume.
    destination.z = rectangle.level;
    destination.width = rectangle.width;
    destination.height = rectangle.height;
    destination.depth = 1;
    return PostUpdateTexture(*owner, m_clipStack, rectangle.level, rectangle.level, &source, &destination, false);
}

// Joins blocks from left to right as long as they touch. With b = 256, source columns 7680, 7936,
// 8192 and 8448 going to 0, 256, 512 and 768 become one rectangle 1024 wide.
bool Clipmap::FlushRegions(std::uint32_t level)
{
    std::vector<UpdateRegion>& list = m_updates[level];
    // Halving the block with each level keeps its share of the whole image the same: 256 texels at
    // level 0 cover what 128 cover at level 1.
    const std::uint32_t b = static_cast<std::uint32_t>(m_blockSize) >> level;
    bool posted = true;
    std::size_t i = 0;
    while (i < list.size())
    {
        UpdateRectangle rectangle;
        rectangle.sourceX = static_cast<std::uint32_t>(list[i].sourceX);
        rectangle.sourceY = static_cast<std::uint32_t>(list[i].sourceY);
        rectangle.destinationX = static_cast<std::uint32_t>(list[i].destinationX);
        rectangle.destinationY = static_cast<std::uint32_t>(list[i].destinationY);
        rectangle.width = b;
        rectangle.height = b;
        rectangle.level = level;
        std::size_t j = i + 1;
        // Blocks continue the rectangle while both their source and destination follow on in the row.
        while (j < list.size() && list[j].sourceY == list[i].sourceY &&
               list[j].destinationY == list[i].destinationY &&
               list[j].sourceX == list[j - 1].sourceX + static_cast<std::int32_t>(b) &&
               list[j].destinationX == list[j - 1].destinationX + static_cast<std::int32_t>(b))
        {
            rectangle.width += b;
            ++j;
        }
        // The call stands before the && so that the remaining rectangles are still posted after
        // one has failed.
        posted = PostRectangle(rectangle) && posted;
        i = j;
    }
    list.clear();
    return posted;
}

bool Clipmap::Update()
{
    m_lastRectangles.clear();
    RenderThread* owner = m_bucket != nullptr ? m_bucket->GetOwner() : nullptr;
    if (owner == nullptr || m_pyramid == nullptr)
        return false;
    bool posted = PostUpdateTexture(*owner, m_pyramid, m_levels, 0, nullptr, nullptr, false);
    const std::int32_t stack = static_cast<std::int32_t>(m_stackSize);
    for (std::uint32_t n = 0; n < m_levels && m_clipStack != nullptr; ++n)
    {
        const std::int32_t levelWidth = static_cast<std::int32_t>(m_sourceWidth >> n);
        const std::int32_t levelHeight = static_cast<std::int32_t>(m_sourceHeight >> n);
        const std::int32_t b = static_cast<std::int32_t>(m_blockSize >> n);
        // A step of 0 would keep the loops below from ever advancing.
        if (b <= 0)
            break;
        // Left edge of the window in this level's texels. For a 16384-texel source and a stack of
        // 1024, level 0 starts at 8192 - 512 = 7680 and level 3, 2048 wide, at 1024 - 512 = 512.
        const std::int32_t x0 = static_cast<std::int32_t>(float(levelWidth) * m_centres[0] - float(stack / 2));
        const std::int32_t y0 = static_cast<std::int32_t>(float(levelHeight) * m_centres[1] - float(stack / 2));
        std::int32_t destinationY = 0;
        for (std::int32_t y = y0; y < y0 + stack; y += b, destinationY += b)
        {
            std::int32_t destinationX = 0;
            for (std::int32_t x = x0; x < x0 + stack; x += b, destinationX += b)
            {
                std::int32_t sourceX = x;
                // Columns past either side wrap round by one level width. The jump in source
                // columns ends a run, so FlushRegions splits the row there.
                if (sourceX < 0)
                    sourceX += levelWidth;
                else if (sourceX >= levelWidth)
                    sourceX -= levelWidth;
                AddRegion({sourceX, y, destinationX, destinationY, static_cast<std::int32_t>(n)});
            }
            // Flushed once per row, since rectangles grow only along x.
            posted = FlushRegions(n) && posted;
        }
    }
    return posted;
}

void Clipmap::DeclareParameters(ParameterDeclarationList& list)
{
    // These names must match the ones WriteParameters looks up, and the types the data it copies:
    // STACKDEPTH goes in as a 32-bit integer, the others as floats.
    list.push_back(InputElementDesc::Make("SOURCESIZE", FORMAT_FLOAT2, 1));
    list.push_back(InputElementDesc::Make("STACKCENTER", FORMAT_FLOAT2, 1));
    list.push_back(InputElementDesc::Make("STACKDEPTH", FORMAT_DWORD, 1));
    list.push_back(InputElementDesc::Make("SCALEFACTOR", FORMAT_FLOAT2, 1));
    list.push_back(InputElementDesc::Make("FADE", FORMAT_FLOAT, 1));
}

bool Clipmap::WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t)
{
    if (m_loaded == 0 || target.layout == nullptr || target.memory == nullptr)
        return true;
    bool wrote = false;
    // Declared as two floats, and read so by the effects.
    const float sourceSize[2] = {float(m_sourceWidth), float(m_sourceHeight)};
    Write(target, "SOURCESIZE", sourceSize, sizeof(sourceSize), wrote);
    Write(target, "STACKCENTER", &m_centres[6], 2 * sizeof(float), wrote);
    const std::uint32_t depth = m_levels;
    Write(target, "STACKDEPTH", &depth, sizeof(depth), wrote);
    // Whole-number division, converted afterwards: 16384 / 1024 gives 16, and a remainder is
    // dropped. The divisor must not be 0, which ComputeLevels refuses before m_loaded can be set.
    const float scale[2] = {float(m_sourceWidth / m_stackSize), float(m_sourceHeight / m_stackSize)};
    Write(target, "SCALEFACTOR", scale, sizeof(scale), wrote);
    Write(target, "FADE", &m_fade, sizeof(m_fade), wrote);
    return wrote;
}

std::int32_t Clipmap::GetTextureCount() const
{
    // Counts levels, not texture objects: with 4 levels this is 5, while GetTexture returns null
    // from index 2 on. Callers must expect null.
    return m_loaded != 0 ? m_levels + 1 : 0;
}

Texture* Clipmap::GetTexture(std::int32_t index) const
{
    if (m_loaded == 0)
        return nullptr;
    return index == 0 ? m_pyramid : index == 1 ? m_clipStack : nullptr;
}

bool Clipmap::AreReportedTexturesReady() const
{
    if (m_loaded == 0)
        return false;
    for (std::int32_t i = 0; i < 2; ++i)
    {
        const Texture* texture = GetTexture(i);
        // Null is passed over, so a clipmap without levels, which has no clip stack, is ready as
        // soon as its pyramid is.
        if (texture != nullptr && !texture->IsReady())
            return false;
    }
    return true;
}

bool Clipmap::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    // A counting-only pass is handled like writing: it offers the present strings and leaves the
    // source as it is.
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    char* path = reading ? nullptr : const_cast<char*>(m_sourcePath.c_str());
    char* name = reading ? nullptr : const_cast<char*>(m_sourceName.c_str());
    // The read texts go with the context: the clipmap keeps copies.
    SerializeString(context, &path, reading);
    SerializeString(context, &name, reading);
    context.FlushPendingObjects();
    // Path, name and stack size go through in this order for reading and writing alike; changing
    // it changes the stored layout.
    SerializeUInt32(handle, &m_stackSize);
    context.FlushPendingObjects();
    if (!reading || context.HasFailed())
        return !context.HasFailed();
    SetSourcePath(path);
    m_sourceName = name != nullptr ? name : "";
    m_source.SetName(m_sourceName.c_str());
    // A stack of 0 texels divides the scale by zero and never ends the level count.
    if (m_stackSize == 0)
    {
        Common::DebugPrint("Clipmap %s: a clip stack of 0 texels\n", m_sourcePath.c_str());
        context.Fail("a clipmap's stack size");
        return false;
    }
    // Without a bucket the object is still read successfully, but no load is started and it stays
    // unloaded.
    if (Bucket* bucket = context.GetBucket())
        bucket->LoadClipmap(this, m_stackSize);
    return true;
}

bool Clipmap::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitClipmap(this);
}

Clipmap* NewClipmap()
{
    return new (std::nothrow) Clipmap();
}
}
