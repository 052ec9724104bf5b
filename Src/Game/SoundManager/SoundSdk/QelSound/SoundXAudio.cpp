/*
 * Adapts the game's Sdk sound interfaces to the XAudio sound library. The system adapter makes
 * library sounds, groups and channels and wraps them; the library object keeps its adapter as user
 * data, so a library pointer can be turned back into an adapter. Sound adapters register with the
 * system, whose release deletes their library sounds and leaves the adapters empty. A channel can
 * return to its pool while its adapter lives on, so channel settings and reads go through
 * CHeldChannel. Creating and playing need a successful Start; RecreateSound needs only a library
 * system.
 */
#include "SoundManager/SoundSdk/QelSound/SoundXAudio.h"

#include "Common/DebugOutput.h"
#include "QelSound/Channel.h"
#include "QelSound/Sound.h"
#include "QelSound/System.h"
#include "QelSound/Thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Sdk
{
namespace
{
// The error text while nothing has failed; CheckResult puts it back after a success.
constexpr const char* WORKING_FINE = "Sound system is working fine";

// The buffer must hold TEXT_CAPACITY characters; longer text is cut to fit.
char* CopyText(char* buffer, const std::string& text)
{
    if (buffer == nullptr)
        return nullptr;
    std::snprintf(buffer, TEXT_CAPACITY, "%s", text.c_str());
    return buffer;
}

QelSound::Vector3 ToLibrary(const Math::LocalVector3& vector)
{
    return {vector.x, vector.y, vector.z};
}

Math::LocalVector3 FromLibrary(const QelSound::Vector3& vector)
{
    Math::LocalVector3 result;
    result.x = vector.x;
    result.y = vector.y;
    result.z = vector.z;
    return result;
}

// The user data must be the pointer WrapGroup stored, as it is cast straight back to the concrete
// adapter type.
CSoundChannelGroupXAudio* GroupAdapterOf(const QelSound::CSoundChannelGroupXAudio* group)
{
    return group != nullptr ? static_cast<CSoundChannelGroupXAudio*>(group->GetUserData()) : nullptr;
}

// Holds a library channel's lock while the channel still names the adapter as its user data. The channel's lock
// belongs to its pool slot, so it may be taken even when the sound thread is handing the channel back.
class CHeldChannel
{
public:
    // The pointer is read once, since Detach may clear it meanwhile. The owner test has to come
    // after the lock: before it, the channel could still go back to its pool and be given to
    // another adapter, so an earlier match would prove nothing.
    CHeldChannel(std::atomic<QelSound::CSoundChannelXAudio*>& pointer, const QelSound::UserData* owner)
        : m_channel(pointer.load())
    {
        if (m_channel == nullptr)
            return;
        m_channel->Lock();
        if (m_channel->GetUserData() != owner)
        {
            m_channel->Unlock();
            m_channel = nullptr;
        }
    }
    ~CHeldChannel() { Release(); }
    CHeldChannel(const CHeldChannel&) = delete;
    CHeldChannel& operator=(const CHeldChannel&) = delete;

    // Leaves the lock early for calls that must run outside it. The held pointer becomes null, so
    // the destructor does not unlock again and a caller that still needs the channel must take Get
    // first.
    void Release()
    {
        if (m_channel != nullptr)
            m_channel->Unlock();
        m_channel = nullptr;
    }
    QelSound::CSoundChannelXAudio* operator->() const { return m_channel; }
    explicit operator bool() const { return m_channel != nullptr; }
    QelSound::CSoundChannelXAudio* Get() const { return m_channel; }

private:
    QelSound::CSoundChannelXAudio* m_channel;
};

using LibrarySetter = bool (QelSound::CSoundChannelXAudio::*)(const QelSound::Vector3*, const QelSound::Vector3*);
using LibraryGetter = bool (QelSound::CSoundChannelXAudio::*)(QelSound::Vector3*, QelSound::Vector3*) const;

// Two of the emitter's vectors through the adapter's channel (null: left as it is); true while a sound plays.
bool SetVectorPair(std::atomic<QelSound::CSoundChannelXAudio*>& pointer, const QelSound::UserData* owner,
    LibrarySetter set, const Math::LocalVector3* first, const Math::LocalVector3* second)
{
    CHeldChannel channel(pointer, owner);
    if (!channel)
        return false;
    // A null input is passed on as null below, so the zero vector built for it here is not used.
    const QelSound::Vector3 libraryFirst = first != nullptr ? ToLibrary(*first) : QelSound::Vector3{};
    const QelSound::Vector3 librarySecond = second != nullptr ? ToLibrary(*second) : QelSound::Vector3{};
    (channel.Get()->*set)(first != nullptr ? &libraryFirst : nullptr, second != nullptr ? &librarySecond : nullptr);
    // Tells whether the channel has a current sound, not whether the library took the vectors.
    return channel->GetCurrentSound() != nullptr;
}

bool GetVectorPair(std::atomic<QelSound::CSoundChannelXAudio*>& pointer, const QelSound::UserData* owner,
    LibraryGetter get, Math::LocalVector3* first, Math::LocalVector3* second)
{
    CHeldChannel channel(pointer, owner);
    if (!channel)
        return false;
    QelSound::Vector3 libraryFirst{};
    QelSound::Vector3 librarySecond{};
    // When the library's getter fails, the caller's vectors keep their old values, though the
    // result can still be true.
    if ((channel.Get()->*get)(&libraryFirst, &librarySecond))
    {
        if (first != nullptr)
            *first = FromLibrary(libraryFirst);
        if (second != nullptr)
            *second = FromLibrary(librarySecond);
    }
    return channel->GetCurrentSound() != nullptr;
}
}

CSoundSystemXAudio::CSoundSystemXAudio()
{
    std::snprintf(m_lastError, sizeof(m_lastError), "%s", WORKING_FINE);
}

CSoundSystemXAudio::~CSoundSystemXAudio()
{
    if (m_system != nullptr)
        Release();
    // Sound adapters may outlive the system. Without this their destructors would erase themselves
    // from a list that no longer exists.
    for (CSoundXAudio* sound : m_sounds)
        sound->m_owner = nullptr;
}

// Returns false so that a caller can record the text and fail in one expression.
bool CSoundSystemXAudio::Fail(const char* message)
{
    std::snprintf(m_lastError, sizeof(m_lastError), "%s", message);
    return false;
}

// Library failures share one text that names no cause, and it also goes to the debug output. A
// success overwrites an earlier error.
bool CSoundSystemXAudio::CheckResult(bool success)
{
    if (success)
    {
        std::snprintf(m_lastError, sizeof(m_lastError), "%s", WORKING_FINE);
        return true;
    }
    Fail("XAudio error : ");
    OutputDebugLocked(m_lastError);
    return false;
}

bool CSoundSystemXAudio::CheckStarted()
{
    return m_started || Fail("Sound system has not been started");
}

// Makes the library system but leaves the adapter not started. m_system is set only after the
// library's Init succeeds, so a non-null m_system is one that initialised.
bool CSoundSystemXAudio::InitMinimal(std::uint32_t flags)
{
    if (m_system != nullptr)
        return Fail("Sound system is already initialized");
    m_flags = flags;
    m_started = false;
    m_masterGroup.reset();
    auto system = std::make_unique<QelSound::CSoundSystemXAudio>();
    if (!system->Init())
        return false;
    m_system = std::move(system);
    return true;
}

bool CSoundSystemXAudio::Init(const CSoundSystemSettings& settings, std::uint32_t flags)
{
    // A failure here shows up in Start, which refuses without a library system.
    InitMinimal(flags);
    // With -1 the library keeps the device index it has.
    if (settings.driverIndex != -1)
        SetDriver(settings.driverIndex);
    if (m_system != nullptr)
        m_system->SetVoiceLimits(settings.voices + settings.extraVoices, settings.virtualVoices,
            settings.updatedVoices);
    if (!Start(settings.virtualVoices, settings.startArgument2, settings.startArgument3))
        return false;
    SetUserData(this);
    return true;
}

// Takes the parts down in order of dependency. When the library reports a failure, m_system stays
// set, although the sound adapters have already lost their library sounds.
bool CSoundSystemXAudio::Release()
{
    m_masterGroup.reset();
    if (m_started)
    {
        Stop();
        if (m_started)
            return Fail("Sound system has not been stopped");
    }
    if (m_system == nullptr)
        return Fail("Sound system is already released");
    // Every channel goes back to its pool inside the library's release; the sounds go after them.
    const bool released = m_system->Release();
    for (CSoundXAudio* sound : m_sounds)
    {
        QelSound::Mem::Delete(sound->m_sound, {__FILE__, "Sdk::CSoundXAudio::Release", __LINE__});
        // The adapter itself stays with its holder. With null here IsLive is false, so a later
        // release or play of it does nothing.
        sound->m_sound = nullptr;
    }
    if (!CheckResult(released))
        return false;
    m_system.reset();
    m_flags = 0;
    m_started = false;
    // After a successful release the text is empty, not the working text, until a later call
    // writes one.
    m_lastError[0] = '\0';
    return true;
}

void CSoundSystemXAudio::Lock()
{
    if (m_system != nullptr)
        m_system->Lock();
}

void CSoundSystemXAudio::Unlock()
{
    if (m_system != nullptr)
        m_system->Unlock();
}

// The parameters of both forms are ignored; the only test is for a library system.
bool CSoundSystemXAudio::CheckInitialized(int)
{
    return m_system != nullptr || Fail("Sound system has not been initialized");
}

bool CSoundSystemXAudio::CheckInitialized(const void*, int)
{
    return CheckInitialized(0);
}

int CSoundSystemXAudio::GetDriverCount()
{
    if (!CheckInitialized(0))
        return 0;
    return static_cast<int>(m_system->GetDeviceCount());
}

char* CSoundSystemXAudio::GetDriverName(char* buffer, int index)
{
    if (buffer == nullptr)
        return nullptr;
    // Emptied before the checks, so a failure still leaves the caller a terminated string.
    buffer[0] = '\0';
    if (!CheckInitialized(0))
        return buffer;
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_system->GetDeviceCount())
    {
        Fail("Bad parameter : driver id");
        return buffer;
    }
    return CopyText(buffer, m_system->GetDeviceName(static_cast<std::uint32_t>(index)));
}

bool CSoundSystemXAudio::SetDriver(int index)
{
    if (!CheckInitialized(0) || m_system->GetEngine() == nullptr || index < 0
        || static_cast<std::uint32_t>(index) >= m_system->GetDeviceCount() || m_system->GetMasterGroup() == nullptr)
        return false;
    m_system->SetDeviceIndex(index);
    return true;
}

int CSoundSystemXAudio::GetDriver()
{
    // No device is -1, the same value that makes Init leave the device alone.
    if (!CheckInitialized(0) || m_system->GetEngine() == nullptr)
        return -1;
    return m_system->GetDeviceIndex();
}

bool CSoundSystemXAudio::Update(const Common::Dt& elapsed)
{
    if (!CheckStarted())
        return false;
    // An engine that no longer runs after a successful Start counts as a library error, with its
    // own text.
    if (!m_system->IsEngineRunning())
        return CheckResult(false);
    // A negative step counts as 0. Cast straight to unsigned, -1 ms would move the clock on by
    // 4294967295 ms.
    m_system->AdvanceClock(static_cast<std::uint32_t>(std::max(0, elapsed.ms)));
    return CheckResult(true);
}

bool CSoundSystemXAudio::Set3DListener(int, const Math::LocalVector3* position, const Math::LocalVector3* velocity,
    const Math::LocalVector3* front, const Math::LocalVector3* top)
{
    if (!CheckStarted())
        return false;
    // The library's order is front, top, position, velocity, unlike this method's parameters. A
    // null argument is passed on as null, not as a zero vector.
    QelSound::Vector3 values[4];
    const Math::LocalVector3* given[4] = {front, top, position, velocity};
    for (int i = 0; i < 4; ++i)
        if (given[i] != nullptr)
            values[i] = ToLibrary(*given[i]);
    return m_system->SetListener(front != nullptr ? &values[0] : nullptr, top != nullptr ? &values[1] : nullptr,
        position != nullptr ? &values[2] : nullptr, velocity != nullptr ? &values[3] : nullptr);
}

bool CSoundSystemXAudio::Get3DListener(int, Math::LocalVector3* position, Math::LocalVector3* velocity,
    Math::LocalVector3* front, Math::LocalVector3* top)
{
    if (!CheckStarted())
        return false;
    QelSound::Vector3 values[4] = {};
    if (!m_system->GetListener(&values[0], &values[1], &values[2], &values[3]))
        return false;
    // Same library order as in Set3DListener. Null outputs are skipped, and a failed read above
    // leaves all four as they were.
    Math::LocalVector3* wanted[4] = {front, top, position, velocity};
    for (int i = 0; i < 4; ++i)
        if (wanted[i] != nullptr)
            *wanted[i] = FromLibrary(values[i]);
    return true;
}

void CSoundSystemXAudio::SetVoiceQuality(int level)
{
    if (m_system != nullptr)
        m_system->SetQualityLevel(level);
}

int CSoundSystemXAudio::GetAudibleChannelCount()
{
    return m_system != nullptr ? m_system->GetAudibleCount() : 0;
}

// Null in gives null out, so the create methods can pass a failed library call straight through.
// The system lists the adapter but does not delete it. The user data is stored as CSound*, so a
// reader must cast the void pointer to CSound* before going down to CSoundXAudio.
CSound* CSoundSystemXAudio::WrapSound(QelSound::CSoundXAudio* sound)
{
    if (sound == nullptr)
        return nullptr;
    auto* adapter = new CSoundXAudio(*this, sound);
    if (m_system != nullptr)
        sound->SetUserData(static_cast<CSound*>(adapter));
    return adapter;
}

CSound* CSoundSystemXAudio::CreateSoundFromMemory(std::uint8_t* data, std::uint32_t flags, const CSoundInfo* info)
{
    if (!CheckStarted())
        return nullptr;
    if ((flags & MODE_STREAM) != 0)
    {
        Fail("Bad parameter : cannot create a stream from a data buffer");
        return nullptr;
    }
    // Without info the library gets a length of 0.
    return WrapSound(m_system->CreateSound(data, flags, info != nullptr ? info->length : 0));
}

CSound* CSoundSystemXAudio::CreateSound(const char* fileName, std::uint32_t flags, void*)
{
    if (!CheckStarted())
        return nullptr;
    return WrapSound(m_system->CreateSound(fileName, flags));
}

// The adapter made here can get its real library sound later through RecreateSound, while its
// holders keep the same pointer.
CSound* CSoundSystemXAudio::CreateEmptySound(const char*)
{
    if (!CheckStarted())
        return nullptr;
    return WrapSound(m_system->CreateEmptySound());
}

// The new library sound is made before the old one goes, so a failure leaves the adapter as it
// was. A stream needs streamFile and any other sound needs data; when the flag and the given
// source do not match, neither branch runs and nothing changes.
void CSoundSystemXAudio::RecreateSound(CSound* sound, std::uint8_t* data, std::uint32_t flags, std::uint32_t length,
    QelSound::CStreamFile* streamFile)
{
    if (!CheckInitialized(0) || sound == nullptr)
        return;
    QelSound::CSoundXAudio* made = nullptr;
    if ((flags & MODE_STREAM) != 0 && streamFile != nullptr)
        made = m_system->CreateStream(streamFile, flags);
    else if ((flags & MODE_STREAM) == 0 && data != nullptr)
        made = m_system->CreateSound(data, flags, length);
    if (made == nullptr)
        return;
    // A channel's GetCurrentSound and IsValid reach the adapter through this pointer, so the new
    // library sound must carry it as the old one did.
    made->SetUserData(sound);
    static_cast<CSoundXAudio*>(sound)->Replace(made);
}

CSoundChannel* CSoundSystemXAudio::PlaySound(CSound* sound, bool paused, void*)
{
    if (!CheckStarted())
        return nullptr;
    auto* adapter = static_cast<CSoundXAudio*>(sound);
    // After a system release a sound adapter can still be around with no library sound behind it.
    if (adapter == nullptr || !adapter->IsLive())
        return nullptr;
    // The adapter is the channel's before the sound thread sees the channel: a channel pooled at once detaches it.
    auto channelAdapter = std::make_unique<CSoundChannelXAudio>();
    // On failure the unique_ptr deletes the channel adapter. On success the caller gets it, and
    // deleting it stops the channel.
    if (m_system->PlaySound(adapter->GetLibrarySound(), paused, channelAdapter.get()) == nullptr)
        return nullptr;
    return channelAdapter.release();
}

CSoundChannelGroup* CSoundSystemXAudio::WrapGroup(QelSound::CSoundChannelGroupXAudio* group)
{
    if (group == nullptr)
        return nullptr;
    auto* adapter = new CSoundChannelGroupXAudio(group);
    // Stored as the concrete type, which is what GroupAdapterOf casts back to. SetUserData stores
    // nothing when the library system has no engine.
    adapter->SetUserData(adapter);
    return adapter;
}

CSoundChannelGroup* CSoundSystemXAudio::CreateChannelGroup(const char* name)
{
    if (!CheckStarted())
        return nullptr;
    return WrapGroup(m_system->CreateChannelGroup(name));
}

CSoundChannelGroup* CSoundSystemXAudio::GetMasterChannelGroup()
{
    if (!CheckStarted())
        return nullptr;
    // Wrapped on the first request and kept until Release, so repeated calls give the same
    // adapter. The system owns this one, unlike the groups from CreateChannelGroup.
    if (m_masterGroup == nullptr && m_system->IsEngineRunning() && m_system->GetMasterGroup() != nullptr)
        m_masterGroup.reset(static_cast<CSoundChannelGroupXAudio*>(WrapGroup(m_system->GetMasterGroup())));
    return m_masterGroup.get();
}

// This adapter offers no recording, so the manager's Init ends after logging that no record driver
// was detected.
int CSoundSystemXAudio::GetRecordDriverCount()
{
    return 0;
}

char* CSoundSystemXAudio::GetRecordDriverName(char* buffer, int)
{
    if (buffer != nullptr)
        buffer[0] = '\0';
    return buffer;
}

// The arguments are ignored, as Init has already set the voice limits. An engine that is running
// already counts as a success.
bool CSoundSystemXAudio::Start(int, int, int)
{
    if (m_system == nullptr)
        return Fail("Sound system has not been initialized");
    if (m_started)
        return Fail("Sound system is already started");
    const bool running = m_system->IsEngineRunning() || m_system->StartEngine();
    if (!CheckResult(running))
        return false;
    m_started = true;
    return true;
}

// The engine may have stopped by itself before this. m_started is cleared either way, and Release
// tests it after the call.
bool CSoundSystemXAudio::Stop()
{
    if (!m_started)
        return Fail("Sound system is already stopped");
    OutputDebugLocked("--------\n");
    if (m_system != nullptr && m_system->IsEngineRunning())
        m_system->StopEngine();
    OutputDebugLocked("--------\n");
    m_started = false;
    return true;
}

bool CSoundSystemXAudio::IsInitialized()
{
    return m_system != nullptr;
}

// GetSystem of the sound and group adapters casts this pointer to CSoundSystem, so storing any
// other kind of pointer here breaks both.
bool CSoundSystemXAudio::SetUserData(void* userData)
{
    if (!CheckInitialized(0))
        return false;
    m_system->SetUserData(userData);
    return true;
}

bool CSoundSystemXAudio::GetUserData(void** outUserData)
{
    if (outUserData == nullptr || !CheckInitialized(0))
        return false;
    *outUserData = m_system->GetUserData();
    return true;
}

CSoundXAudio::CSoundXAudio(CSoundSystemXAudio& owner, QelSound::CSoundXAudio* sound) : m_owner(&owner), m_sound(sound)
{
    owner.m_sounds.push_back(this);
}

CSoundXAudio::~CSoundXAudio()
{
    Release();
    if (m_owner != nullptr)
        std::erase(m_owner->m_sounds, this);
}

// Needs a library sound and an engine in that sound's system; the name, the length, playing and
// release all depend on it.
bool CSoundXAudio::IsLive() const
{
    return m_sound != nullptr && m_sound->GetSystem().GetEngine() != nullptr;
}

// A second call returns false, since the first one cleared m_sound.
bool CSoundXAudio::Release()
{
    if (!IsLive())
        return false;
    m_sound->GetSystem().DestroySound(m_sound);
    m_sound = nullptr;
    return true;
}

// Takes over the given library sound, which goes later through this adapter's Release or the
// system's.
void CSoundXAudio::Replace(QelSound::CSoundXAudio* sound)
{
    Release();
    m_sound = sound;
}

CSoundSystem* CSoundXAudio::GetSystem()
{
    return m_sound != nullptr ? static_cast<CSoundSystem*>(m_sound->GetSystem().GetUserData()) : nullptr;
}

char* CSoundXAudio::GetName(char* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    buffer[0] = '\0';
    return IsLive() ? CopyText(buffer, m_sound->GetFileName()) : buffer;
}

// Unit 1 asks for frames and unit 0 for milliseconds; other units fail and leave outLength
// untouched. At 44100 Hz, 22050 frames give 22050 * 1000 / 44100 = 500 ms. The product is 64-bit
// because 32 bits would overflow at that rate after about 97 seconds.
bool CSoundXAudio::GetLength(std::uint32_t* outLength, int unit)
{
    if (outLength == nullptr || !IsLive())
        return false;
    const std::uint32_t frames = m_sound->GetLength();
    const FAudioWaveFormatEx* format = m_sound->GetFormat();
    const std::uint32_t rate = format != nullptr ? format->nSamplesPerSec : 0;
    // A missing format counts as rate 0, which must not reach the division below.
    if (frames == 0 || rate == 0)
        return false;
    if (unit == 1)
        *outLength = frames;
    else if (unit == 0)
        *outLength = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames) * 1000 / rate);
    else
        return false;
    return true;
}

std::uint32_t CSoundXAudio::GetMode()
{
    return m_sound != nullptr ? m_sound->GetFlags() : 0;
}

QelSound::CStreamFile* CSoundXAudio::GetStreamFile()
{
    return m_sound != nullptr ? m_sound->GetStreamFile() : nullptr;
}

// Deleting the adapter ends its sound. The user data is cleared under the lock, so from then on
// the channel no longer leads to this object.
CSoundChannelXAudio::~CSoundChannelXAudio()
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return;  // pooled already: the pool cleared the channel's user data
    channel->SetUserData(nullptr);
    m_channel = nullptr;
    const bool queue = channel->StopLockedUnsafe();
    // Taken before Release clears the held pointer; queueing has to wait until the channel's lock
    // is left, as in Stop.
    QelSound::CSoundChannelXAudio* library = channel.Get();
    channel.Release();
    if (queue)
        library->QueueForRelease();
}

// PlaySound hands the adapter to the library and does not attach the returned channel itself, so
// this is where the adapter gets its channel.
void CSoundChannelXAudio::Attach(QelSound::CSoundChannelXAudio& channel)
{
    m_channel = &channel;
}

// From here on CHeldChannel finds no channel, and the calls give their answers for a missing one.
void CSoundChannelXAudio::Detach()
{
    m_channel = nullptr;
}

// The adapter comes from the library sound's user data, so after RecreateSound it is still the
// same object.
CSound* CSoundChannelXAudio::GetCurrentSound()
{
    CHeldChannel channel(m_channel, this);
    if (!channel || channel->GetCurrentSound() == nullptr)
        return nullptr;
    return static_cast<CSound*>(channel->GetCurrentSound()->GetUserData());
}

bool CSoundChannelXAudio::SetChannelGroup(CSoundChannelGroup* group)
{
    auto* adapter = static_cast<CSoundChannelGroupXAudio*>(group);
    if (adapter == nullptr || adapter->GetLibraryGroup() == nullptr)
        return false;
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    // Already in that group: true without asking the library to move it.
    if (channel->GetGroup() == adapter->GetLibraryGroup())
        return true;
    return channel->SetGroup(adapter->GetLibraryGroup());
}

CSoundChannelGroup* CSoundChannelXAudio::GetChannelGroup()
{
    CHeldChannel channel(m_channel, this);
    return channel ? GroupAdapterOf(channel->GetGroup()) : nullptr;
}

// Unlike Stop, this does not queue the channel for release, so the adapter keeps it.
bool CSoundChannelXAudio::StopVoice()
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->StopVoice();
    return channel->GetCurrentSound() != nullptr;
}

bool CSoundChannelXAudio::Stop()
{
    CHeldChannel channel(m_channel, this);
    // A channel that is already gone counts as stopped, so Stop may be repeated.
    if (!channel)
        return true;
    // Must be called with the channel's lock held; the result says whether the channel still has
    // to be queued for release.
    const bool queue = channel->StopLockedUnsafe();
    QelSound::CSoundChannelXAudio* library = channel.Get();
    channel.Release();  // a stop queues after leaving the channel's lock
    if (queue)
        library->QueueForRelease();
    return true;
}

void CSoundChannelXAudio::Lock()
{
    if (QelSound::CSoundChannelXAudio* channel = m_channel.load())
        channel->Lock();
}

void CSoundChannelXAudio::Unlock()
{
    if (QelSound::CSoundChannelXAudio* channel = m_channel.load())
        channel->Unlock();
}

// As with the other setters, false means that the channel is gone or has no current sound. In the
// second case the value has still been passed on.
bool CSoundChannelXAudio::SetPaused(bool paused)
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->SetPaused(paused);
    return channel->GetCurrentSound() != nullptr;
}

// With a voice, any state other than playing counts as paused. A channel that is gone or has no
// voice is neither paused nor playing.
bool CSoundChannelXAudio::GetPaused()
{
    CHeldChannel channel(m_channel, this);
    return channel && channel->HasVoice() && channel->GetState() != QelSound::CSoundChannelXAudio::STATE_PLAYING;
}

bool CSoundChannelXAudio::SetVolume(float volume)
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->SetVolume(volume);
    return channel->GetCurrentSound() != nullptr;
}

// Without a voice this is 0, which a caller cannot tell from a volume set to 0.
float CSoundChannelXAudio::GetVolume()
{
    CHeldChannel channel(m_channel, this);
    return channel && channel->HasVoice() ? channel->GetVolume() : 0.0f;
}

bool CSoundChannelXAudio::SetFrequency(float hz)
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->SetFrequency(hz);
    return channel->GetCurrentSound() != nullptr;
}

// Needs only the channel and no voice, unlike GetVolume.
float CSoundChannelXAudio::GetFrequency()
{
    CHeldChannel channel(m_channel, this);
    return channel ? channel->GetFrequency() : 0.0f;
}

bool CSoundChannelXAudio::SetPriority(int priority)
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->SetPriority(priority);
    return channel->GetCurrentSound() != nullptr;
}

int CSoundChannelXAudio::GetPriority()
{
    CHeldChannel channel(m_channel, this);
    return channel ? channel->GetPriority() : 0;
}

bool CSoundChannelXAudio::Set3DAttributes(const Math::LocalVector3* position, const Math::LocalVector3* velocity)
{
    return SetVectorPair(m_channel, this, &QelSound::CSoundChannelXAudio::Set3DAttributes, position, velocity);
}

bool CSoundChannelXAudio::Get3DAttributes(Math::LocalVector3* position, Math::LocalVector3* velocity)
{
    return GetVectorPair(m_channel, this, &QelSound::CSoundChannelXAudio::Get3DAttributes, position, velocity);
}

bool CSoundChannelXAudio::Set3DOrientation(const Math::LocalVector3* front, const Math::LocalVector3* top)
{
    return SetVectorPair(m_channel, this, &QelSound::CSoundChannelXAudio::Set3DOrientation, front, top);
}

bool CSoundChannelXAudio::Get3DOrientation(Math::LocalVector3* front, Math::LocalVector3* top)
{
    return GetVectorPair(m_channel, this, &QelSound::CSoundChannelXAudio::Get3DOrientation, front, top);
}

bool CSoundChannelXAudio::Set3DMinMaxDistance(float minDistance, float maxDistance)
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->SetMinMaxDistance(minDistance, maxDistance);
    return channel->GetCurrentSound() != nullptr;
}

// The caller's pointers go straight to the library, without the null tests of the vector getters.
// They stay unwritten when the channel is gone.
bool CSoundChannelXAudio::Get3DMinMaxDistance(float* minDistance, float* maxDistance)
{
    CHeldChannel channel(m_channel, this);
    if (!channel)
        return false;
    channel->GetMinMaxDistance(minDistance, maxDistance);
    return channel->GetCurrentSound() != nullptr;
}

bool CSoundChannelXAudio::IsPlaying()
{
    CHeldChannel channel(m_channel, this);
    return channel && channel->GetState() == QelSound::CSoundChannelXAudio::STATE_PLAYING;
}

// These are the flags of the current sound, not of the channel. 0 also stands for a missing
// channel, voice or sound.
std::uint32_t CSoundChannelXAudio::GetMode()
{
    CHeldChannel channel(m_channel, this);
    if (!channel || !channel->HasVoice() || channel->GetCurrentSound() == nullptr)
        return 0;
    return channel->GetCurrentSound()->GetFlags();
}

// The whole chain must hold: the channel still names this adapter, it has a current sound, and
// that sound has a live adapter. The cast goes through CSound* because WrapSound stored the
// pointer as that type.
bool CSoundChannelXAudio::IsValid(int)
{
    CHeldChannel channel(m_channel, this);
    if (!channel || channel->GetCurrentSound() == nullptr)
        return false;
    auto* sound = static_cast<CSoundXAudio*>(static_cast<CSound*>(channel->GetCurrentSound()->GetUserData()));
    return sound != nullptr && sound->IsLive();
}

bool CSoundChannelGroupXAudio::IsValid()
{
    return m_group != nullptr;
}

CSoundSystem* CSoundChannelGroupXAudio::GetSystem()
{
    return m_group != nullptr ? static_cast<CSoundSystem*>(m_group->GetSystem().GetUserData()) : nullptr;
}

bool CSoundChannelGroupXAudio::SetVolume(float volume)
{
    return m_group != nullptr && m_group->SetVolume(volume);
}

float CSoundChannelGroupXAudio::GetVolume()
{
    return m_group != nullptr ? m_group->GetVolume() : 0.0f;
}

// The link is made from the child's side, by giving it this group as its parent.
bool CSoundChannelGroupXAudio::AddGroup(CSoundChannelGroup* group)
{
    auto* child = static_cast<CSoundChannelGroupXAudio*>(group);
    if (m_group == nullptr || child == nullptr || child->m_group == nullptr)
        return false;
    return child->m_group->SetParent(m_group);
}

int CSoundChannelGroupXAudio::GetNumGroups()
{
    return m_group != nullptr ? static_cast<int>(m_group->GetNumGroups()) : 0;
}

// A negative index is refused before the cast, where -1 would become the largest possible index.
CSoundChannelGroup* CSoundChannelGroupXAudio::GetGroup(int index)
{
    if (m_group == nullptr || index < 0)
        return nullptr;
    return GroupAdapterOf(m_group->GetGroup(static_cast<std::size_t>(index)));
}

char* CSoundChannelGroupXAudio::GetName(char* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    buffer[0] = '\0';
    return m_group != nullptr ? CopyText(buffer, m_group->GetName()) : buffer;
}

namespace
{
// The index-th channel of the active list in group (index -1: none, just the count).
int WalkGroupChannels(QelSound::CSoundChannelGroupXAudio* group, int index, QelSound::UserData** outFound)
{
    QelSound::CThreadXAudio* thread = QelSound::CThreadXAudio::Get();
    if (group == nullptr || thread == nullptr)
        return 0;
    // The lock order is system, sound thread, then one channel at a time. The thread's lock has to
    // stay held for the whole walk over its active list.
    QelSound::MT::CScopeLock threadLock(group->GetSystem().GetLock());
    thread->Lock();
    int count = 0;
    for (QelSound::CSoundChannelXAudio* channel : thread->GetActiveListUnsafe())
    {
        QelSound::MT::CScopeLock channelLock(channel->GetLock());
        // Skipped channels are not counted, so the index is relative to the group. With channels
        // of groups A, B and A in the list, index 1 in A finds the third.
        if (channel->GetGroup() != group)
            continue;
        if (count == index && outFound != nullptr)
            *outFound = channel->GetUserData();
        // The walk goes on after a match, so the result is the full count in either use.
        ++count;
    }
    thread->Unlock();
    return count;
}
}

int CSoundChannelGroupXAudio::GetNumChannels()
{
    return WalkGroupChannels(m_group, -1, nullptr);
}

// Null when the index is past the group's last channel, or when that channel has no adapter any
// more. The index follows the active list, so it may name a different channel once one starts or
// ends.
CSoundChannel* CSoundChannelGroupXAudio::GetChannel(int index)
{
    if (index < 0)
        return nullptr;
    QelSound::UserData* found = nullptr;
    WalkGroupChannels(m_group, index, &found);
    return static_cast<CSoundChannelXAudio*>(found);
}

// The same slot carries the adapter pointer that WrapGroup stored. Any other value here breaks
// GetGroup and a channel's GetChannelGroup, which cast it back to the adapter type.
bool CSoundChannelGroupXAudio::SetUserData(void* userData)
{
    if (m_group == nullptr || m_group->GetSystem().GetEngine() == nullptr)
        return false;
    m_group->SetUserData(userData);
    return true;
}

// Gives the adapter itself unless SetUserData has replaced it.
bool CSoundChannelGroupXAudio::GetUserData(void** outUserData)
{
    if (outUserData == nullptr || m_group == nullptr || m_group->GetSystem().GetEngine() == nullptr)
        return false;
    *outUserData = m_group->GetUserData();
    return true;
}
}
