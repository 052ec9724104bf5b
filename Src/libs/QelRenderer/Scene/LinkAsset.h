#pragma once // Src/libs/QelRenderer/Scene/LinkAsset.h
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "QelRenderer/Resources/BufferPoster.h"

namespace QelRenderer
{
class Bucket;
class DrawGeometry;
class Geometry;
class IOSTreamBase;
class Link;
class Property;
class Serializer;
struct LinkImage;
struct Node;
struct UserData;

// Reads a cooked scene object (".qef": asset header, then the Link body and the objects it refers to) into the
// Link. The whole graph is read and checked before anything is kept: a wrong header, a count below 0 or past
// the bytes left, a reference to an object of another kind, a modifier type id without class, a Property whose
// modifier list contradicts its total, a text without its 0, nesting past the serializer's bound or a user-data
// chain that comes back to a node fails the read, which then leaves the Link as it was (not loaded, no draw
// entries, no user data) and frees what it made. On success the objects come from the bucket's pools, the
// Link takes the draw entries and user data, is marked loaded and placed (under its octree's lock when it has
// one), and hands its kind-1 user data to the render thread's visitor unless it is a template. Buffer data go
// to poster when given, else to the bucket's render thread (dropped without one). The stream is closed. The
// caller writes "Failed to load\n" on false. Process thread, or the main thread for a bucket without render
// thread (nothing is posted then).
bool LoadLinkAsset(Bucket& bucket, Link& link, IOSTreamBase& stream, BufferPoster* poster = nullptr);

// The same over the bytes of a whole file.
bool LoadLinkAsset(Bucket& bucket, Link& link, std::span<const std::uint8_t> bytes, BufferPoster* poster = nullptr);

// Writes the Link as a cooked scene object: header (with the byte-swap flag) and body; byteSwap reverses every
// 2-, 4- and 8-byte value after the header. Buffer contents are read back through poster (a BufferDataStore in
// the tools). False (one log line) when a write or a read-back fails. One thread.
bool WriteLinkAsset(const Link& link, IOSTreamBase& stream, std::int32_t byteSwap, BufferPoster* poster);
// The same into bytes (cleared first).
bool WriteLinkAsset(const Link& link, std::int32_t byteSwap, BufferPoster* poster, std::vector<std::uint8_t>& outBytes);

// The bodies of the scene classes in a cooked scene object, both directions. Reading fills scratch objects
// that the context frees; LoadLinkAsset turns them into pooled ones once the whole graph has been read.
class SceneObjectBodies
{
public:
    static void SerializeLink(Serializer& handle, LinkImage& image);
    static void SerializeNode(Serializer& handle, Node& node);
    static void SerializeDrawGeometry(Serializer& handle, DrawGeometry& draw);
    static void SerializeProperty(Serializer& handle, Property& property);
    static void SerializeGeometry(Serializer& handle, Geometry& geometry);
    static void SerializeUserData(Serializer& handle, UserData& node);

    // Moves a read DrawGeometry's fields into a pooled one over its pooled Geometry, registering its range in
    // the Geometry's draw chain; the Property is left to the caller.
    static void MoveRange(const DrawGeometry& read, DrawGeometry& target, Geometry* geometry);
    static Property& ReadProperty(DrawGeometry& draw);
};

template <typename T> struct AssetTraits;

// Links load through the asset loaders: the file read whole on the loading thread, LoadLinkAsset on the process
// thread with the load's bucket (a load without bucket fails).
template <> struct AssetTraits<Link>
{
    static constexpr const char* TYPE_NAME = "QelRenderer::Link";
    static bool Read(Link& link, IOSTreamBase& stream, Bucket* bucket);
};

// Keeps buffer contents in memory, for writing cooked files without a device: posted updates are stored per
// buffer (at their offset, growing the copy) and read-backs are answered from them. One thread.
class BufferDataStore : public BufferPoster
{
public:
    // Replaces the buffer's content.
    void SetData(const BufferReference* buffer, const void* bytes, std::size_t size);
    const std::vector<std::uint8_t>* GetData(const BufferReference* buffer) const;

    bool PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase* query) override;
    bool PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state) override;
    // False when nothing is stored for the buffer or the stored size differs from the record's.
    bool RetrieveDeviceData(BufferUpdate* update) override;

private:
    std::map<const BufferReference*, std::vector<std::uint8_t>> m_data;
};
} // namespace QelRenderer
