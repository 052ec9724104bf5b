#pragma once  // Src/libs/QelRenderer/Threads/Bucket.h
#include <atomic>
#include <cstdint>

namespace QelRenderer
{
class RenderThread;

// A group of renderer resources that live and die together (one per level, and the render thread's "Default").
// Reference-counted with interlocked operations: the last reference hands the bucket to its render thread,
// which deletes it on the render thread. Any thread.
class Bucket
{
public:
    static constexpr std::size_t NAME_SIZE = 256;

    // name: copied, cut to 255 characters (null: empty). index: the bucket's place in the render thread's list.
    Bucket(RenderThread* owner, const char* name, std::uint32_t index);
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;
    ~Bucket();

    void AddRef() { m_references.fetch_add(1); }
    // Nothing at 0 references. The last one posts the bucket's deletion to its render thread (deleted at once
    // without one).
    void Release();
    std::int32_t GetReferences() const { return m_references.load(); }

    RenderThread* GetOwner() const { return m_owner; }
    std::uint32_t GetIndex() const { return m_index; }
    const char* GetName() const { return m_name; }
    const char* GetBasePath() const { return m_basePath; }

    // Loader and process work items aimed at the bucket count themselves here from creation to destruction.
    void BeginLoad() { m_loadsInFlight.fetch_add(1); }
    void EndLoad() { m_loadsInFlight.fetch_sub(1); }
    std::int32_t GetLoadsInFlight() const { return m_loadsInFlight.load(); }

private:
    RenderThread* m_owner;
    std::uint32_t m_index;
    char m_name[NAME_SIZE] = {};
    char m_basePath[NAME_SIZE] = ".\\";
    std::atomic<std::int32_t> m_loadsInFlight{0};
    std::atomic<std::int32_t> m_references{0};
};
}
