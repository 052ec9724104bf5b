#pragma once  // Src/libs/QelRenderer/Threads/AssetLoader.h
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Io/IOSTreamMemory.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
// What the loaders need of an asset class T, given by a specialisation:
//   static constexpr const char* TYPE_NAME;                     its class's full name, hashed into the type id
//   static bool Read(T& target, IOSTreamBase& stream);          deserializes the stream; false on failure
// or, for classes whose reader needs the load's bucket (which may be null),
//   static bool Read(T& target, IOSTreamBase& stream, Bucket* bucket);
// or, for classes read without a stream (their process item is posted with none),
//   static constexpr bool READS_WITHOUT_STREAM = true;  static bool Read(T& target, Bucket* bucket);
// and, for targets the process item holds a reference on while it lives, static void Hold(T&) and Drop(T&).
template <typename T>
struct AssetTraits;

// The model a Link loads in place of one whose name maps to no path (the mapper empties a name with a ".."
// component): at most 2047 characters (longer texts are cut), empty for none. Set by the game's renderer owner
// before loads start; read by the loading thread. Any thread.
void SetFallbackModelPath(const char* path);
std::string GetFallbackModelPath();

// The loading thread's part of every asset load: the source name's file read whole into a memory stream, or
// null after showing "File not found: ..." in a message box titled "error". Direct paths ("Data..." in any case,
// "../QeltechViewer/", "../../Tools/QeltechViewer/Data") are read as they stand; other names are split from
// their cook options at the first blank after their first "." and mapped to their cooked file. A name with a ".."
// component is refused as missing (a Link's maps the fallback model path instead, when one is set), a name of at
// most one character does nothing. Loading thread.
IOSTreamMemory* OpenAssetStream(const char* sourcePath, std::uint32_t typeId);
// Whether the file OpenAssetStream would read for the name exists, by the same rules, without reading it or
// showing anything. False for null, for a name of at most one character and for one with a ".." component.
bool AssetFileExists(const char* sourcePath, std::uint32_t typeId);

// The cook options split off a source name, as the loaders do it: false when there are none. path gets the name
// before the options (at most pathSize - 1 characters), options the rest.
bool SplitCookOptions(const char* source, char* path, std::size_t pathSize, char* options, std::size_t optionsSize);

// Deserializes a loaded stream into its target on the process thread. Its cost is the stream's size. Owns the
// stream; holds one reference on the bucket.
template <typename T>
class ProcessT : public PooledWorker<ProcessT<T>, RenderThread>
{
public:
    ProcessT(T* target, IOSTreamBase* stream, Bucket* bucket) : m_target(target), m_bucket(bucket), m_stream(stream)
    {
        if constexpr (requires { AssetTraits<T>::Hold(*m_target); })
        {
            if (m_target != nullptr)
                AssetTraits<T>::Hold(*m_target);
        }
        if (m_bucket != nullptr)
        {
            m_bucket->AddRef();
            m_bucket->BeginLoad();
        }
    }
    ~ProcessT() override
    {
        delete m_stream;
        if (m_bucket != nullptr)
        {
            m_bucket->EndLoad();
            m_bucket->Release();
        }
        if constexpr (requires { AssetTraits<T>::Drop(*m_target); })
        {
            if (m_target != nullptr)
                AssetTraits<T>::Drop(*m_target);
        }
    }
    bool IsBlocking() const override { return true; }
    void PrepareCost() override { this->m_cost = m_stream != nullptr ? m_stream->GetSize() : 0; }
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread*) override
    {
        if (m_target != nullptr && (m_stream != nullptr || ReadsWithoutStream()) && !Read())
            OutputDebugLocked("Failed to load\n");
        delete m_stream;
        m_stream = nullptr;
        return true;
    }

private:
    static constexpr bool ReadsWithoutStream()
    {
        if constexpr (requires { AssetTraits<T>::READS_WITHOUT_STREAM; })
            return AssetTraits<T>::READS_WITHOUT_STREAM;
        else
            return false;
    }
    bool Read()
    {
        if constexpr (ReadsWithoutStream())
            return AssetTraits<T>::Read(*m_target, m_bucket);
        else if constexpr (requires { AssetTraits<T>::Read(*m_target, *m_stream, m_bucket); })
            return AssetTraits<T>::Read(*m_target, *m_stream, m_bucket);
        else
            return AssetTraits<T>::Read(*m_target, *m_stream);
    }

    T* m_target;
    Bucket* m_bucket;
    IOSTreamBase* m_stream;
};

// Reads an asset's file on the loading thread and hands it to the process thread with the item's own query, so
// the poster's query completes there. Counts itself among the loads in flight until it is destroyed; holds one
// reference on the bucket.
template <typename T>
class LoaderT : public PooledWorker<LoaderT<T>, RenderThread>
{
public:
    static constexpr std::size_t PATH_SIZE = 4096;

    // loadsInFlight: the loading thread's counter, raised by the poster and lowered here when the item goes.
    LoaderT(Bucket* bucket, T* target, std::uint8_t flag, const char* sourcePath,
            std::atomic<std::int32_t>* loadsInFlight)
        : m_bucket(bucket), m_target(target), m_flag(flag), m_loadsInFlight(loadsInFlight)
    {
        std::strncpy(m_sourcePath, sourcePath != nullptr ? sourcePath : "", PATH_SIZE - 1);
        if (m_bucket != nullptr)
        {
            m_bucket->AddRef();
            m_bucket->BeginLoad();
        }
    }
    ~LoaderT() override
    {
        if (m_loadsInFlight != nullptr)
            m_loadsInFlight->fetch_sub(1);
        if (m_bucket != nullptr)
        {
            m_bucket->EndLoad();
            m_bucket->Release();
        }
    }
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override
    {
        IOSTreamMemory* stream = OpenAssetStream(m_sourcePath, NameHash(AssetTraits<T>::TYPE_NAME));
        if (stream == nullptr)
            return true;
        if (m_target == nullptr)
        {
            delete stream;
            return true;
        }
        ProcessThread* process = renderThread->GetProcessThread();
        process->SetPendingQuery(this->GetQuery());
        process->PostWork(new ProcessT<T>(m_target, stream, m_bucket));
        return true;
    }

private:
    Bucket* m_bucket;
    T* m_target;
    std::uint8_t m_flag;
    char m_sourcePath[PATH_SIZE] = {};
    std::atomic<std::int32_t>* m_loadsInFlight;
};
}
