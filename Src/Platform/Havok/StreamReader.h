#pragma once  // Src/Platform/Havok/StreamReader.h

namespace Havok
{
class AnimationContainer;

// The kit's byte source: whoever owns the bytes implements it. One thread at a time.
class StreamReader
{
public:
    virtual ~StreamReader() = default;
    // False once a read came up short (or the source failed otherwise).
    virtual bool IsOk() const = 0;
    // Reads up to n bytes into buffer; the number read.
    virtual int Read(void* buffer, int n) = 0;
    // Skips n bytes; the number skipped.
    virtual int Skip(int n) = 0;
};

constexpr int OBJECT_TREE_BUFFER_BYTES = 4096;
// A tree larger than this is refused before anything is allocated for it.
constexpr unsigned OBJECT_TREE_MAX_BYTES = 64u * 1024u * 1024u;

// Reads one object tree (AnimFile.h: kind, length, payload) from reader, through a buffer of 4096 bytes that never
// reads past the tree, into container: a skeleton tree adds a skeleton; an animation tree adds the animation and
// its binding (track i to the bone its track names). False (one log line naming source; container unchanged) for a
// cut tree, a tree over OBJECT_TREE_MAX_BYTES, a payload the tree readers refuse, a kind the kit does not know or a
// thread without kit memory.
bool ReadObjectTree(StreamReader& reader, const char* source, AnimationContainer& container);
}
