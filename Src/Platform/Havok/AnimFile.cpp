#include "Platform/Havok/AnimFile.h"

#include "Platform/Win32/DebugOutput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Havok
{
namespace
{
// Bounds-checked little-endian reads with a sticky failure flag.
class Reader
{
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }
    std::size_t Remaining() const { return m_bytes.size() - m_offset; }
    std::size_t Offset() const { return m_offset; }

    std::uint32_t U32()
    {
        if (!m_ok || Remaining() < 4)
        {
            m_ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | m_bytes[m_offset + static_cast<std::size_t>(i)];
        m_offset += 4;
        return value;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32()
    {
        const std::uint32_t raw = U32();
        float value = 0.0f;
        std::memcpy(&value, &raw, sizeof(value));
        return value;
    }
    std::uint8_t U8()
    {
        if (!m_ok || Remaining() < 1)
        {
            m_ok = false;
            return 0;
        }
        return m_bytes[m_offset++];
    }
    std::span<const std::uint8_t> Bytes(std::size_t count)
    {
        if (!m_ok || Remaining() < count)
        {
            m_ok = false;
            return {};
        }
        const auto span = m_bytes.subspan(m_offset, count);
        m_offset += count;
        return span;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& bytes, float value)
{
    std::uint32_t raw = 0;
    std::memcpy(&raw, &value, sizeof(raw));
    PutU32(bytes, raw);
}

// The reflected CRC-32 of the names, started at all ones and complemented at the end.
std::uint32_t NameKey(std::span<const std::uint8_t> name)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : name)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Tree
{
    std::uint32_t kind = 0;
    std::span<const std::uint8_t> payload;
};

bool ReadTree(Reader& reader, Tree& out)
{
    out.kind = reader.U32();
    const std::uint32_t length = reader.U32();
    out.payload = reader.Bytes(length);
    return reader.Ok();
}

bool ReadAnimation(std::span<const std::uint8_t> payload, AnimFileAnimation& out)
{
    Reader reader(payload);
    out.lengthS = reader.F32();
    out.frameCount = reader.I32();
    const std::uint32_t tagCount = reader.U32();
    if (!reader.Ok() || tagCount > reader.Remaining() / 8)
        return false;
    out.tags.resize(tagCount);
    for (AnimFileTag& tag : out.tags)
    {
        tag.key = reader.U32();
        tag.value = reader.I32();
    }
    return reader.Ok();
}

// A cast or a fall lasts the animation's length: one that is negative, infinite or not a number never ends.
bool HasPlayableLength(const AnimFileAnimation& animation)
{
    return std::isfinite(animation.lengthS) && animation.lengthS >= 0.0f && animation.frameCount >= 0;
}
}

bool ReadAnimFile(std::span<const std::uint8_t> bytes, const char* source, AnimFile& out)
{
    out = AnimFile{};
    Reader reader(bytes);
    const std::int32_t version = reader.I32();
    if (!reader.Ok() || version != ANIM_FILE_VERSION)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: version %d, not %d\n", source, version, ANIM_FILE_VERSION);
        return false;
    }
    Tree skeleton;
    if (!ReadTree(reader, skeleton) || skeleton.kind != ANIM_TREE_SKELETON)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: no skeleton tree\n", source);
        return false;
    }
    Reader skeletonReader(skeleton.payload);
    out.boneCount = skeletonReader.U32();
    if (!skeletonReader.Ok() || out.boneCount == 0)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: the skeleton has no bones\n", source);
        return false;
    }
    const std::int32_t count = reader.I32();
    // Every name takes at least 2 bytes and every tree 8: a count beyond what is left is refused before use.
    if (!reader.Ok() || count < 0 || static_cast<std::size_t>(count) > reader.Remaining() / 10)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: animation count %d with %zu bytes left\n", source, count,
                     reader.Remaining());
        return false;
    }
    std::vector<std::span<const std::uint8_t>> names(static_cast<std::size_t>(count));
    for (auto& name : names)
    {
        const std::uint8_t length = reader.U8();
        const auto text = reader.Bytes(length);
        if (!reader.Ok() || length == 0 || text[length - 1] != 0)
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: a name is cut or has no terminating zero at byte %zu\n", source,
                         reader.Offset());
            return false;
        }
        name = text.first(length - 1u);
    }
    for (const auto& name : names)
    {
        Tree tree;
        if (!ReadTree(reader, tree))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: an animation tree runs past the file's end\n", source);
            out = AnimFile{};
            return false;
        }
        AnimFileAnimation animation;
        if (tree.kind != ANIM_TREE_ANIMATION || !ReadAnimation(tree.payload, animation))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: the tree of \"%.*s\" holds no animation; skipped\n", source,
                         static_cast<int>(name.size()), reinterpret_cast<const char*>(name.data()));
            continue;
        }
        if (!HasPlayableLength(animation))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: \"%.*s\" lasts %g s over %d frames; the file is refused\n",
                                     source, static_cast<int>(name.size()), reinterpret_cast<const char*>(name.data()),
                                     static_cast<double>(animation.lengthS), animation.frameCount);
            out = AnimFile{};
            return false;
        }
        animation.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
        animation.key = NameKey(name);
        out.animations.push_back(std::move(animation));
    }
    if (reader.Remaining() != 0)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: %zu bytes after the last tree\n", source, reader.Remaining());
        out = AnimFile{};
        return false;
    }
    return true;
}

bool WriteAnimFile(const AnimFile& file, std::vector<std::uint8_t>& outBytes)
{
    outBytes.clear();
    if (file.boneCount == 0)
    {
        Win32::OutputDebugFormat("WriteAnimFile: a skeleton needs a bone\n");
        return false;
    }
    PutU32(outBytes, static_cast<std::uint32_t>(ANIM_FILE_VERSION));
    PutU32(outBytes, ANIM_TREE_SKELETON);
    PutU32(outBytes, 4);
    PutU32(outBytes, file.boneCount);
    PutU32(outBytes, static_cast<std::uint32_t>(file.animations.size()));
    for (const AnimFileAnimation& animation : file.animations)
    {
        if (animation.name.size() > 254)
        {
            Win32::OutputDebugFormat("WriteAnimFile: the name \"%.40s...\" is longer than 254 bytes\n",
                         animation.name.c_str());
            outBytes.clear();
            return false;
        }
        outBytes.push_back(static_cast<std::uint8_t>(animation.name.size() + 1));
        outBytes.insert(outBytes.end(), animation.name.begin(), animation.name.end());
        outBytes.push_back(0);
    }
    for (const AnimFileAnimation& animation : file.animations)
    {
        PutU32(outBytes, ANIM_TREE_ANIMATION);
        PutU32(outBytes, static_cast<std::uint32_t>(12 + 8 * animation.tags.size()));
        PutF32(outBytes, animation.lengthS);
        PutU32(outBytes, static_cast<std::uint32_t>(animation.frameCount));
        PutU32(outBytes, static_cast<std::uint32_t>(animation.tags.size()));
        for (const AnimFileTag& tag : animation.tags)
        {
            PutU32(outBytes, tag.key);
            PutU32(outBytes, static_cast<std::uint32_t>(tag.value));
        }
    }
    return true;
}
}
