/*
 * Stands in for the sound library and the file loader in tests: sounds, groups and channels just
 * store what they are told, and loading reads real files when the test allows it. Sounds and
 * channels enter themselves in their system's lists on construction and leave them on destruction,
 * so the system must outlive them. Loading calls wrap their work in a closure that Post queues and
 * Step runs on the calling thread, writing results through the caller's pointers, which must stay
 * valid until then. A query is deleted once both the caller and the queue have released it.
 */
#include "Game/SoundManager/SoundManagerFakes.h"

#include "Common/AssetPathMapper.h"
#include "Common/DebugOutput.h"
#include "QelSound/StreamFile.h"
#include "QelSound/Tool/MemSystem.h"
#include "Platform/Win32/Files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace TestSupport
{
namespace
{
const QelSound::Mem::SourceRecord FAKE_SOURCE{__FILE__, "TestSupport fakes", __LINE__};

char* CopyName(char* buffer, const std::string& text)
{
    const std::size_t n = std::min(text.size(), Sdk::TEXT_CAPACITY - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}
}

FakeSound::FakeSound(FakeSoundSystem& system, std::string name, std::uint32_t lengthMs)
    : m_system(&system), m_name(std::move(name)), m_lengthMs(lengthMs)
{
    system.m_sounds.push_back(this);
}

FakeSound::~FakeSound()
{
    Release();
    std::erase(m_system->m_sounds, this);
}

// Frees the data and the stream this sound owns and nulls both pointers, so that a later call,
// such as the destructor's, does not free them twice. Name, length and mode stay as they were.
bool FakeSound::Release()
{
    QelSound::Mem::Free(m_data, FAKE_SOURCE);
    m_data = nullptr;
    if (m_stream != nullptr)
        m_stream->Delete();
    m_stream = nullptr;
    return true;
}

Sdk::CSoundSystem* FakeSound::GetSystem()
{
    return m_system;
}

char* FakeSound::GetName(char* buffer)
{
    return CopyName(buffer, m_name);
}

bool FakeSound::GetLength(std::uint32_t* outLength, int unit)
{
    if (outLength == nullptr || unit != 0 || m_mode == 0)
        return false;
    *outLength = m_lengthMs;
    return true;
}

FakeChannelGroup::~FakeChannelGroup()
{
    // Unlinks in both directions, so parents and children can be deleted in either order. The
    // master group is not in m_groups, and for it the erase finds nothing.
    std::erase(m_system->m_groups, this);
    if (m_parent != nullptr)
        std::erase(m_parent->m_children, this);
    for (Sdk::CSoundChannelGroup* child : m_children)
        static_cast<FakeChannelGroup*>(child)->m_parent = nullptr;
}

Sdk::CSoundSystem* FakeChannelGroup::GetSystem()
{
    return m_system;
}

bool FakeChannelGroup::AddGroup(Sdk::CSoundChannelGroup* group)
{
    auto* child = static_cast<FakeChannelGroup*>(group);
    // Leaving the old parent first keeps a group in one child list at a time. Adding it again to
    // the same parent moves it to the end instead of listing it twice.
    if (child->m_parent != nullptr)
        std::erase(child->m_parent->m_children, child);
    child->m_parent = this;
    m_children.push_back(child);
    return true;
}

char* FakeChannelGroup::GetName(char* buffer)
{
    return CopyName(buffer, m_name);
}

FakeChannel::FakeChannel(FakeSoundSystem& system, FakeSound& sound, bool paused)
    : m_system(&system), m_sound(&sound), m_paused(paused), m_front(system.m_listenerFront),
      m_top(system.m_listenerTop)
{
    system.m_channels.push_back(this);
}

FakeChannel::~FakeChannel()
{
    std::erase(m_system->m_channels, this);
}

FakeSoundSystem::FakeSoundSystem() = default;

FakeSoundSystem::~FakeSoundSystem()
{
    // The manager deletes its sounds, channels and groups before its system: anything left is a leak the
    // sanitizers report.
    m_master.m_children.clear();
}

bool FakeSoundSystem::InitMinimal(std::uint32_t)
{
    // Success here does not set m_started: sounds, plays and groups stay refused until Init
    // succeeds.
    if (m_failMinimal)
    {
        m_lastError = "Fake minimal failure";
        return false;
    }
    return true;
}

bool FakeSoundSystem::Init(const Sdk::CSoundSystemSettings& settings, std::uint32_t)
{
    m_settings = settings;
    if (m_failInit)
    {
        m_lastError = "Fake start failure";
        return false;
    }
    m_started = true;
    return true;
}

bool FakeSoundSystem::Release()
{
    m_started = false;
    return true;
}

char* FakeSoundSystem::GetDriverName(char* buffer, int index)
{
    return CopyName(buffer, index >= 0 && index < GetDriverCount() ? m_drivers[static_cast<std::size_t>(index)] : "");
}

bool FakeSoundSystem::Set3DListener(int, const Math::LocalVector3* position, const Math::LocalVector3*,
                                    const Math::LocalVector3* front, const Math::LocalVector3* top)
{
    if (position != nullptr)
        m_listenerPosition = *position;
    if (front != nullptr)
        m_listenerFront = *front;
    if (top != nullptr)
        m_listenerTop = *top;
    ++m_listenerSets;
    return true;
}

bool FakeSoundSystem::Get3DListener(int, Math::LocalVector3* position, Math::LocalVector3*, Math::LocalVector3* front,
                                    Math::LocalVector3* top)
{
    if (position != nullptr)
        *position = m_listenerPosition;
    if (front != nullptr)
        *front = m_listenerFront;
    if (top != nullptr)
        *top = m_listenerTop;
    return true;
}

Sdk::CSound* FakeSoundSystem::CreateEmptySound(const char* name)
{
    if (!m_started)
        return nullptr;
    const std::string text = name != nullptr ? name : "";
    // The length is looked up once, at creation, so changing m_lengths or m_defaultLengthMs later
    // does not affect sounds already made. A null name is looked up as the empty string.
    auto length = m_lengths.find(text);
    return new FakeSound(*this, text, length != m_lengths.end() ? length->second : m_defaultLengthMs);
}

// Fills a sound with a stream or with memory, depending on MODE_STREAM in the flags, and takes
// ownership of what it stores. When it refuses, or the flags do not match the pointer given, the
// sound keeps its old content and the caller still owns the new one; nothing is returned, so the
// outcome has to be read from the sound.
void FakeSoundSystem::RecreateSound(Sdk::CSound* sound, std::uint8_t* data, std::uint32_t flags,
                                    std::uint32_t length, QelSound::CStreamFile* streamFile)
{
    auto* fake = static_cast<FakeSound*>(sound);
    if (fake == nullptr || m_refuseRecreate)
        return;
    if ((flags & Sdk::MODE_STREAM) != 0 && streamFile != nullptr)
    {
        fake->Release();
        fake->m_stream = streamFile;
        fake->m_mode = flags;
    }
    else if ((flags & Sdk::MODE_STREAM) == 0 && data != nullptr)
    {
        fake->Release();
        fake->m_data = data;
        fake->m_size = length;
        fake->m_mode = flags;
    }
}

Sdk::CSoundChannel* FakeSoundSystem::PlaySound(Sdk::CSound* sound, bool paused, void*)
{
    auto* fake = static_cast<FakeSound*>(sound);
    if (fake != nullptr && fake->m_mode == 0)
        ++m_emptyPlays;
    if (!m_started || fake == nullptr || fake->m_mode == 0)
        return nullptr;
    return new FakeChannel(*this, *fake, paused);
}

Sdk::CSoundChannelGroup* FakeSoundSystem::CreateChannelGroup(const char* name)
{
    if (!m_started)
        return nullptr;
    auto* group = new FakeChannelGroup(this, name != nullptr ? name : "");
    m_groups.push_back(group);
    m_master.AddGroup(group);
    return group;
}

bool FakeSoundFog::IsHidden(const Math::LocalVector3& position) const
{
    if (!m_enabled)
        return false;
    for (const Circle& circle : m_circles)
    {
        const float dx = position.x - circle.x;
        const float dy = position.y - circle.y;
        // Distance is measured in x and y, and z is ignored. The comparison is strict, so the rim
        // stays hidden: for the circle {20, 20, 5}, the point (24, 20) gives 16 < 25 and is
        // revealed, while (25, 20) gives 25 < 25 and is not.
        if (dx * dx + dy * dy < circle.radius * circle.radius)
            return false;
    }
    return true;
}

// ---- the loading fake ----

class FakeSoundLoading::Query : public ISoundLoadQuery
{
public:
    int GetStatus() override { return m_status.load(); }
    void AddRef() override { ++m_references; }
    void Release() override
    {
        if (--m_references == 0)
            delete this;
    }
    std::atomic<int> m_status{SoundLoading::STATUS_QUEUED};
    std::atomic<int> m_references{2};  // the caller's and the queue's
};

namespace
{
struct FakeFileHandle : SoundFileHandle
{
    std::ifstream file;
    std::atomic<int>* openHandles = nullptr;
    ~FakeFileHandle() override { --*openHandles; }
};

// Reads up to size bytes, zeros after the end of the file.
void ReadOrZero(std::ifstream& file, void* buffer, std::uint32_t size)
{
    std::memset(buffer, 0, size);
    file.read(static_cast<char*>(buffer), size);
    // A short read sets the fail bit, which would make later seeks do nothing. Keeping just the
    // end-of-file bit lets seekg work again, while another read at the end delivers zeros.
    if (!file)
        file.clear(std::ios::eofbit);
}
}

FakeSoundLoading::~FakeSoundLoading()
{
    RunAll();
}

ISoundLoadQuery* FakeSoundLoading::Post(std::function<void()> work)
{
    auto* query = new Query();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace_back(query, std::move(work));
    }
    // The lock is released by now, as Step takes the same non-recursive mutex. The query survives
    // finishing inside this call because the caller's reference is still held.
    if (m_immediate)
        RunAll();
    return query;
}

bool FakeSoundLoading::Step()
{
    std::pair<Query*, std::function<void()>> item;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty())
            return false;
        item = std::move(m_queue.front());
        m_queue.pop_front();
    }
    item.first->m_status = SoundLoading::STATUS_RUNNING;
    item.second();
    // Set even when the work found no file, so a caller learns of failure from its own outputs,
    // not from the status.
    item.first->m_status = SoundLoading::STATUS_DONE;
    // Comes last, since dropping the queue's reference may delete the query.
    item.first->Release();
    return true;
}

void FakeSoundLoading::RunAll()
{
    while (Step())
    {
    }
}

std::size_t FakeSoundLoading::Queued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

ISoundLoadQuery* FakeSoundLoading::PostLoad(SoundLoadData* record, const char* path)
{
    return Post([this, record, source = std::string(path)] {
        std::string file = source;
        if (strncasecmp(source.c_str(), "Data", 4) != 0)
        {
            AssetRequest request;
            std::strncpy(request.m_path, source.c_str(), AssetRequest::PATH_SIZE - 1);
            AssetPathMapper::GetInstance().MapAssetPath(request);
            file = request.m_path;
        }
        std::ifstream in(::Win32::ResolvePath(m_root + file), std::ios::binary);
        if (!in)
        {
            Common::DebugPrint("File not found: %s\n", source.c_str());
            return;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Allocated with QelSound::Mem because FakeSound::Release frees its data with the matching
        // Free.
        record->data = static_cast<std::uint8_t*>(QelSound::Mem::Allocate(bytes.size(), FAKE_SOURCE));
        std::memcpy(record->data, bytes.data(), bytes.size());
        record->size = static_cast<std::uint32_t>(bytes.size());
    });
}

ISoundLoadQuery* FakeSoundLoading::PostOpen(SoundFileHandle** handle, void* buffer, std::uint32_t size,
                                            void* endBuffer, std::uint32_t endSize, std::uint32_t* fileSize,
                                            const char* path)
{
    return Post([=, this, source = std::string(path)] {
        auto* opened = new FakeFileHandle();
        opened->openHandles = &m_openHandles;
        ++m_openHandles;
        opened->file.open(::Win32::ResolvePath(m_root + source), std::ios::binary);
        if (!opened->file)
        {
            Common::DebugPrint("File not found: %s\n", source.c_str());
            delete opened;
            return;
        }
        opened->file.seekg(0, std::ios::end);
        const auto total = static_cast<std::uint32_t>(opened->file.tellg());
        // With a file of 100 bytes and endSize 40, tail is 40 and the read starts at byte 60; with
        // a file of 30 bytes it is 30 from byte 0, and the last 10 bytes of endBuffer are left as
        // they were.
        const std::uint32_t tail = std::min(total, endSize);
        opened->file.seekg(total - tail);
        ReadOrZero(opened->file, endBuffer, tail);
        opened->file.seekg(0);
        ReadOrZero(opened->file, buffer, size);
        *fileSize = total;
        *handle = opened;
    });
}

ISoundLoadQuery* FakeSoundLoading::PostRead(SoundFileHandle** handle, void* buffer, std::uint32_t size)
{
    return Post([=, this] {
        ++m_reads;
        // The handle slot is read when the work runs, not when it is posted, so a read may be
        // queued behind the open that fills the slot.
        if (*handle != nullptr)
            ReadOrZero(static_cast<FakeFileHandle*>(*handle)->file, buffer, size);
    });
}

ISoundLoadQuery* FakeSoundLoading::PostRewind(SoundFileHandle** handle)
{
    return Post([=] {
        if (*handle != nullptr)
        {
            auto& file = static_cast<FakeFileHandle*>(*handle)->file;
            file.clear();
            file.seekg(0);
        }
    });
}

void FakeSoundLoading::CloseHandle(SoundFileHandle* handle)
{
    // Happens at once, not through the queue: work still waiting must not find this handle in its
    // slot. The virtual destructor counts m_openHandles down.
    delete handle;
}
}
