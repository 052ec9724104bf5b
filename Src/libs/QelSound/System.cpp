/*
 * Owns the life of the FAudio engine and what hangs on it: the mastering voice, a mono reverb
 * submix, the 3D handle and listener, the tree of volume groups, and the worker thread that
 * services the channels. Init builds these in order of dependency and falls back on Release when a
 * step fails; Release takes them down so that a voice goes before the one it plays into. New
 * sounds, plays and groups are refused until StartEngine has set m_engineRunning. The listener,
 * the voice limits and the group tree are changed under m_lock, because the worker holds it for a
 * whole pass; Release must not hold it while it waits for the worker.
 */
#include "QelSound/System.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Unicode.h"
#include "Platform/Win32/Windows.h"
#include "QelSound/Channel.h"
#include "QelSound/Sound.h"
#include "QelSound/SoundReader/SoundReader.h"
#include "QelSound/StreamFile.h"
#include "QelSound/Thread.h"
#include "QelSound/UserData.h"

#include <FAPO.h>
#include <FAudioFX.h>

#include <algorithm>
#include <cstring>

namespace QelSound
{
namespace
{
// F3DAudioInitialize takes the speed in world units per second, so this value makes one unit of
// position a metre and gives velocities in metres per second.
constexpr float SPEED_OF_SOUND = 343.5f;
constexpr std::uint32_t LFE_SPEAKER_BIT = 0x8;
constexpr std::size_t MAX_DEVICE_NAME = 100;

// The line has to come from the caller: __LINE__ written in here would give this helper's own line
// for every allocation.
Mem::SourceRecord Source(const char* function, int line)
{
    return {__FILE__, function, line};
}
}

CSoundChannelGroupXAudio::CSoundChannelGroupXAudio(CSoundSystemXAudio& system, const char* name, FAudioVoice* voice)
    : m_voice(voice), m_name(name != nullptr ? name : ""), m_system(system)
{
}

CSoundChannelGroupXAudio::~CSoundChannelGroupXAudio()
{
    // A parent owns its children, so deleting "MASTER" frees the whole tree by recursion. A
    // child's destructor does not touch its parent's list, so the list stays unchanged while this
    // loop walks it.
    for (CSoundChannelGroupXAudio* child : m_children)
    {
        child->m_parent = nullptr;
        Mem::Delete(child, Source("QelSound::CSoundChannelGroupXAudio::~CSoundChannelGroupXAudio", __LINE__));
    }
    m_children.Free();
}

bool CSoundChannelGroupXAudio::SetVolume(float volume)
{
    MT::CScopeLock lock(m_system.GetLock());
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    return true;
}

// Walks from the new parent up to the root and refuses if it meets this group. With B under A,
// A.SetParent(B) visits B, then A, which is this group, and returns false. A null parent skips the
// walk and is refused just after it.
bool CSoundChannelGroupXAudio::SetParent(CSoundChannelGroupXAudio* parent)
{
    for (const CSoundChannelGroupXAudio* up = parent; up != nullptr; up = up->m_parent)
        if (up == this)
            return false;  // a loop would make the tree a cycle
    if (parent == nullptr)
        return false;
    if (parent == m_parent)
        return true;
    MT::CScopeLock lock(m_system.GetLock());
    // Joining the new list comes before leaving the old one: if the append fails, the group is
    // still whole under its former parent. The lock covers both steps, so a pass of the sound
    // thread cannot see the group in two lists.
    if (!parent->m_children.Append(this))
        return false;
    if (m_parent != nullptr)
        m_parent->RemoveChild(this);
    m_parent = parent;
    return true;
}

void CSoundChannelGroupXAudio::RemoveChild(CSoundChannelGroupXAudio* child)
{
    const std::ptrdiff_t index = m_children.Find(child);
    if (index >= 0)
        m_children.RemoveAt(static_cast<std::size_t>(index));
}

CSoundChannelGroupXAudio* CSoundChannelGroupXAudio::GetGroup(std::size_t index) const
{
    return index < m_children.Num() ? m_children[index] : nullptr;
}

CSoundSystemXAudio::CSoundSystemXAudio() = default;

CSoundSystemXAudio::~CSoundSystemXAudio()
{
    Release();
}

// Static because the pools belong to the library and not to one system. In Release it runs last,
// once the worker has handed its channels back.
void CSoundSystemXAudio::EmptyPools()
{
    EmptyChannelPools();
    EmptyReaderPools();
    MT::CScopeLock lock(GetPoolLock());
    GetMemoryStreamPool().Empty();
}

bool CSoundSystemXAudio::Init()
{
    if (m_engine != nullptr)
        return false;
    EmptyPools();
    Release();
    // The clock must be back at zero before the worker starts, since its loop takes the current
    // clock as its starting point. The 16 updated voices set here take precedence over the quality
    // level, which counts only once that limit is 0 or less.
    m_engineRunning = false;
    m_masterGroup = nullptr;
    m_soundClock = 0;
    m_qualityLevel = -1;
    m_realVoices = 16;
    m_virtualVoices = 16;
    m_updatedVoices = 16;

    bool created = false;
    {
        // The engine's first reference starts SDL's audio, and with it SDL's event queue, which the window layer
        // pumps from other threads: SDL subsystems start and stop only under the window layer's lock.
        const Win32::VideoLock lock;
        created = FAudioCreate(&m_engine, 0, FAUDIO_DEFAULT_PROCESSOR) == 0 && m_engine != nullptr;
    }
    if (!created)
    {
        Common::DebugPrint("QelSound::CSoundSystemXAudio::Init: the engine cannot be created\n");
        m_engine = nullptr;
        return false;
    }
    m_deviceIndex = 0;
    // The worker starts before there is a mastering voice or a group. Its passes return early
    // while m_masterGroup is null, so they touch no channel's 3D state until the tree exists.
    CThreadXAudio* thread = CThreadXAudio::Create(*this);
    if (thread != nullptr)
        thread->Start();

    // The thread runs from here on: what its passes read is set under the lock they hold (and released outside
    // it, as the release waits for the thread).
    bool made = false;
    {
        MT::CScopeLock lock(m_lock);
        if (FAudio_CreateMasteringVoice(m_engine, &m_masteringVoice, FAUDIO_DEFAULT_CHANNELS, OUTPUT_RATE, 0,
                static_cast<std::uint32_t>(m_deviceIndex), nullptr)
            != 0)
        {
            Common::DebugPrint("QelSound::CSoundSystemXAudio::Init: the mastering voice cannot be created\n");
            m_masteringVoice = nullptr;
        }
        else
        {
            // The group only refers to the mastering voice and does not destroy it; Release does
            // that separately, after the group is gone.
            m_masterGroup = Mem::New<CSoundChannelGroupXAudio>(
                Source("QelSound::CSoundSystemXAudio::Init", __LINE__), *this, "MASTER", m_masteringVoice);
            made = m_masterGroup != nullptr && Init3DSoundEngine();
        }
    }
    // By now m_lock has been let go. Release joins the worker, which may itself be waiting for
    // that lock to begin a pass, so calling it inside the block above could deadlock.
    if (!made)
    {
        Release();
        return false;
    }
    return true;
}

// The reverb submix (mono, the I3DL2 default room), the 3D engine and the listener with its cone.
bool CSoundSystemXAudio::Init3DSoundEngine()
{
    // The steps stop at the first failure and leave what was already made in the members, for Init
    // to clear through Release. A failed creation therefore sets its pointer back to null, as
    // Release destroys whatever is not null.
    FAudioDeviceDetails details{};
    if (FAudio_GetDeviceDetails(m_engine, 0, &details) != 0)
    {
        Common::DebugPrint("QelSound::CSoundSystemXAudio::Init3DSoundEngine: no details of device 0\n");
        return false;
    }
    if (FAudioCreateReverb(&m_reverbEffect, 0) != 0 || m_reverbEffect == nullptr)
    {
        Common::DebugPrint("QelSound::CSoundSystemXAudio::Init3DSoundEngine: the reverb cannot be created\n");
        m_reverbEffect = nullptr;
        return false;
    }
    // The room goes to the effect itself before the submix takes it: FAudio keeps a voice-level parameter copy
    // until the effect next processes, and a submix that never processes would never free it.
    const FAudioFXReverbI3DL2Parameters preset = FAUDIOFX_I3DL2_PRESET_DEFAULT;
    FAudioFXReverbParameters native{};
    ReverbConvertI3DL2ToNative(&preset, &native);
    m_reverbEffect->SetParameters(m_reverbEffect, &native, sizeof(native));
    // The effect starts enabled and puts out one channel, matching the submix's single input
    // channel. The submix is given no send list, so it plays into the mastering voice, which has
    // to exist before this.
    FAudioEffectDescriptor effect{m_reverbEffect, 1, 1};
    FAudioEffectChain chain{1, &effect};
    if (FAudio_CreateSubmixVoice(m_engine, &m_reverbVoice, 1, OUTPUT_RATE, 0, 0, nullptr, &chain) != 0)
    {
        Common::DebugPrint("QelSound::CSoundSystemXAudio::Init3DSoundEngine: the reverb submix cannot be created\n");
        m_reverbVoice = nullptr;
        return false;
    }

    const std::uint32_t mask = details.OutputFormat.dwChannelMask;
    Mem::Free(m_3dHandle, Source("QelSound::CSoundSystemXAudio::Init3DSoundEngine", __LINE__));
    m_3dHandle = static_cast<F3DAUDIO_HANDLE*>(
        Mem::Allocate(sizeof(F3DAUDIO_HANDLE), Source("QelSound::CSoundSystemXAudio::Init3DSoundEngine", __LINE__)));
    if (m_3dHandle == nullptr)
        return false;
    std::memset(m_3dHandle, 0, sizeof(F3DAUDIO_HANDLE));
    F3DAudioInitialize(mask, SPEED_OF_SOUND, *m_3dHandle);
    // A 5.1 device has the mask 0x3F, and 0x3F & 0x8 is 8, so it has a low-frequency speaker;
    // plain stereo has 0x3, which gives 0.
    m_hasLfe = (mask & LFE_SPEAKER_BIT) != 0;

    Mem::Free(m_listener, Source("QelSound::CSoundSystemXAudio::Init3DSoundEngine", __LINE__));
    m_listener = static_cast<F3DAUDIO_LISTENER*>(
        Mem::Allocate(sizeof(F3DAUDIO_LISTENER), Source("QelSound::CSoundSystemXAudio::Init3DSoundEngine", __LINE__)));
    if (m_listener == nullptr)
        return false;
    std::memset(m_listener, 0, sizeof(F3DAUDIO_LISTENER));
    // The angles are full widths: sources up to 90 degrees either side of the front are heard at
    // full volume, those beyond 135 degrees at half, with a blend between. At 112.5 degrees,
    // midway, the volume factor is 0.75. The remaining pairs set the low-pass and reverb values
    // for the inner and outer cone.
    m_listenerCone = {F3DAUDIO_PI, F3DAUDIO_PI * 1.5f, 1.0f, 0.5f, 0.0f, 0.25f, 0.708f, 1.0f};
    // The listener points into this object, so the cone must live as long as the listener does;
    // copying the system is deleted, which keeps the pointer true.
    m_listener->pCone = &m_listenerCone;
    m_outputChannels = details.OutputFormat.Format.nChannels;
    return true;
}

bool CSoundSystemXAudio::Release()
{
    // The worker is shared by the whole library, so it is stopped only if it serves this system;
    // another system's worker is left running.
    if (CThreadXAudio* thread = CThreadXAudio::Get(); thread != nullptr && &thread->GetSystem() == this)
    {
        // Queueing has to come before Destroy, because a stopping thread accepts nothing more. It
        // need not empty the lists: housekeeping waits for the sound clock, and Destroy returns
        // whatever is still listed.
        thread->QueueAllForRelease();
        thread->Wake();
        CThreadXAudio::Destroy();
    }
    if (m_masterGroup != nullptr)
    {
        MT::CScopeLock lock(m_lock);
        Mem::Delete(m_masterGroup, Source("QelSound::CSoundSystemXAudio::Release", __LINE__));
        m_masterGroup = nullptr;
    }
    if (m_engineRunning)
        StopEngine();
    if (m_engine == nullptr)
        return false;
    Mem::Free(m_listener, Source("QelSound::CSoundSystemXAudio::Release", __LINE__));
    m_listener = nullptr;
    Mem::Free(m_3dHandle, Source("QelSound::CSoundSystemXAudio::Release", __LINE__));
    m_3dHandle = nullptr;
    // A voice that others still send to cannot be destroyed, so the order is fixed: the channels'
    // voices went with the worker, then the reverb submix goes, then the mastering voice it feeds.
    if (m_reverbVoice != nullptr)
        FAudioVoice_DestroyVoice(m_reverbVoice);
    m_reverbVoice = nullptr;
    if (m_masteringVoice != nullptr)
        FAudioVoice_DestroyVoice(m_masteringVoice);
    m_masteringVoice = nullptr;
    {
        // The last engine reference stops SDL's audio; where nothing else holds SDL's events (headless, no video)
        // that tears down the event queue, and a render thread pumping it meanwhile could lock the queue's
        // freed mutex and hang.
        const Win32::VideoLock lock;
        FAudio_Release(m_engine);
    }
    // This is the reference kept since FAudioCreateReverb. It is dropped only after the submix and
    // the engine are gone, so no processing can still be using the effect.
    if (m_reverbEffect != nullptr)
        m_reverbEffect->Release(m_reverbEffect);
    m_engine = nullptr;
    m_reverbEffect = nullptr;
    m_engineRunning = false;
    m_userData = nullptr;
    EmptyPools();
    return true;
}

bool CSoundSystemXAudio::StartEngine()
{
    if (m_engine == nullptr)
        return false;
    if (m_engineRunning)
        return true;
    if (FAudio_StartEngine(m_engine) != 0)
        return false;
    m_engineRunning = true;
    return true;
}

void CSoundSystemXAudio::StopEngine()
{
    if (m_engine != nullptr && m_engineRunning)
        FAudio_StopEngine(m_engine);
    m_engineRunning = false;
}

std::uint32_t CSoundSystemXAudio::GetDeviceCount() const
{
    std::uint32_t count = 0;
    if (m_engine == nullptr || FAudio_GetDeviceCount(m_engine, &count) != 0)
        return 0;
    return count;
}

std::string CSoundSystemXAudio::GetDeviceName(std::uint32_t index) const
{
    if (index >= GetDeviceCount())
        return {};
    FAudioDeviceDetails details{};
    if (FAudio_GetDeviceDetails(m_engine, index, &details) != 0)
        return {};
    std::u16string name;
    // The name ends at the first zero or at the end of the array, whichever comes first, so an
    // unterminated name is not read past its end. The limit below counts UTF-16 units: 99 pass,
    // 100 give an empty string.
    for (std::size_t i = 0; i < std::size(details.DisplayName) && details.DisplayName[i] != 0; ++i)
        name.push_back(static_cast<char16_t>(details.DisplayName[i]));
    if (name.size() >= MAX_DEVICE_NAME)
        return {};
    return Win32::Utf16ToUtf8(name);
}

bool CSoundSystemXAudio::SetListener(const Vector3* front, const Vector3* top, const Vector3* position,
    const Vector3* velocity)
{
    if (!m_engineRunning || m_listener == nullptr)
        return false;
    // The sound thread reads the listener during a pass, so the lock makes it see all the vectors
    // of one call together and not a new position with an old orientation.
    MT::CScopeLock lock(m_lock);
    if (front != nullptr)
        m_listener->OrientFront = *front;
    if (top != nullptr)
        m_listener->OrientTop = *top;
    if (position != nullptr)
        m_listener->Position = *position;
    if (velocity != nullptr)
        m_listener->Velocity = *velocity;
    return true;
}

bool CSoundSystemXAudio::GetListener(Vector3* front, Vector3* top, Vector3* position, Vector3* velocity) const
{
    if (!m_engineRunning || m_listener == nullptr)
        return false;
    if (front != nullptr)
        *front = m_listener->OrientFront;
    if (top != nullptr)
        *top = m_listener->OrientTop;
    if (position != nullptr)
        *position = m_listener->Position;
    if (velocity != nullptr)
        *velocity = m_listener->Velocity;
    return true;
}

CSoundXAudio* CSoundSystemXAudio::CreateSound(std::uint8_t* data, std::uint32_t flags, std::uint32_t length)
{
    if (!m_engineRunning || (flags & MODE_STREAM) != 0)
        return nullptr;
    CSoundXAudio* sound =
        Mem::New<CSoundXAudio>(Source("QelSound::CSoundSystemXAudio::CreateSound", __LINE__), *this, flags);
    // The block is handed over only by SetData, after this check. On a null return it still
    // belongs to the caller, who must free it.
    if (sound == nullptr || sound->GetFormatForPlay() == nullptr)
    {
        Mem::Delete(sound, Source("QelSound::CSoundSystemXAudio::CreateSound", __LINE__));
        return nullptr;
    }
    sound->SetData(data, length);
    return sound;
}

// A streamed sound only gets the file name here. Otherwise the whole file goes into one block from
// the library allocator, which the memory overload then takes over.
CSoundXAudio* CSoundSystemXAudio::CreateSound(const char* fileName, std::uint32_t flags)
{
    if (!m_engineRunning || fileName == nullptr)
        return nullptr;
    if ((flags & MODE_STREAM) != 0)
    {
        CSoundXAudio* sound =
            Mem::New<CSoundXAudio>(Source("QelSound::CSoundSystemXAudio::CreateSound", __LINE__), *this, flags);
        if (sound != nullptr)
            sound->SetAsStream(fileName);
        return sound;
    }
    CStreamFileQelSound file;
    if (!file.Open(fileName))
    {
        Common::DebugPrint("QelSound::CSoundSystemXAudio::CreateSound: cannot open %s\n", fileName);
        return nullptr;
    }
    const std::uint32_t size = file.GetSize();
    auto* block = static_cast<std::uint8_t*>(Mem::Allocate(size, Source("QelSound::CSoundSystemXAudio::CreateSound", __LINE__)));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t got = file.Read(block, size);
    file.Close();
    // A short read counts as failure, so a sound is never built over a block whose tail was not
    // filled.
    if (got != size)
    {
        Common::DebugPrint("QelSound::CSoundSystemXAudio::CreateSound: read %u of the %u bytes of %s\n", got, size,
            fileName);
        Mem::Free(block, Source("QelSound::CSoundSystemXAudio::CreateSound", __LINE__));
        return nullptr;
    }
    CSoundXAudio* sound = CreateSound(block, flags, size);
    // The memory overload leaves the block alone when it refuses, so it is freed here; after
    // success it belongs to the sound.
    if (sound == nullptr)
        Mem::Free(block, Source("QelSound::CSoundSystemXAudio::CreateSound", __LINE__));
    return sound;
}

CSoundXAudio* CSoundSystemXAudio::CreateEmptySound()
{
    if (!m_engineRunning)
        return nullptr;
    return Mem::New<CSoundXAudio>(Source("QelSound::CSoundSystemXAudio::CreateEmptySound", __LINE__), *this, 0u);
}

CSoundXAudio* CSoundSystemXAudio::CreateStream(CStreamFile* streamFile, std::uint32_t flags)
{
    if (!m_engineRunning || (flags & MODE_STREAM) == 0)
        return nullptr;
    CSoundXAudio* sound =
        Mem::New<CSoundXAudio>(Source("QelSound::CSoundSystemXAudio::CreateStream", __LINE__), *this, flags);
    if (sound != nullptr)
        sound->SetStreamFile(streamFile);
    return sound;
}

void CSoundSystemXAudio::DestroySound(CSoundXAudio* sound)
{
    Mem::Delete(sound, Source("QelSound::CSoundXAudio::Release", __LINE__));
}

CSoundChannelXAudio* CSoundSystemXAudio::PlaySound(CSoundXAudio* sound, bool paused, UserData* userData)
{
    if (!m_engineRunning || sound == nullptr || m_engine == nullptr)
        return nullptr;
    CSoundChannelXAudio* channel = TakeChannel();
    if (channel == nullptr)
        return nullptr;
    // This must come before Play, which can make the channel visible to the sound thread. Attached
    // later, the user data could miss the end of a very short sound.
    if (userData != nullptr)
    {
        MT::CScopeLock lock(channel->GetLock());
        channel->SetUserData(userData);
        userData->Attach(*channel);
    }
    // The channel was taken from the pool above, so a failed play has to give it back or the pool
    // would lose it.
    if (!channel->Play(*this, *sound, paused))
    {
        ReturnChannel(channel);
        return nullptr;
    }
    return channel;
}

CSoundChannelGroupXAudio* CSoundSystemXAudio::CreateChannelGroup(const char* name)
{
    if (!m_engineRunning || m_masterGroup == nullptr)
        return nullptr;
    // The group gets a null voice, as only "MASTER" carries one; its volume takes effect through
    // the channels' own voices.
    CSoundChannelGroupXAudio* group = Mem::New<CSoundChannelGroupXAudio>(
        Source("QelSound::CSoundSystemXAudio::CreateChannelGroup", __LINE__), *this, name, nullptr);
    if (group == nullptr)
        return nullptr;
    // Once this succeeds the master group owns the new one and deletes it with the tree. On
    // failure it is in no list, so it can be deleted here.
    if (!group->SetParent(m_masterGroup))
    {
        Mem::Delete(group, Source("QelSound::CSoundSystemXAudio::CreateChannelGroup", __LINE__));
        return nullptr;
    }
    return group;
}

// The three limits change under one lock, so a housekeeping never mixes old and new ones. Negative
// real or virtual counts are treated as 0 there, and an updated count of 0 or less hands the
// choice to the quality level.
void CSoundSystemXAudio::SetVoiceLimits(std::int32_t realVoices, std::int32_t virtualVoices,
    std::int32_t updatedVoices)
{
    MT::CScopeLock lock(m_lock);
    m_realVoices = realVoices;
    m_virtualVoices = virtualVoices;
    m_updatedVoices = updatedVoices;
}

void CSoundSystemXAudio::SetQualityLevel(std::int32_t level)
{
    MT::CScopeLock lock(m_lock);
    m_qualityLevel = level;
}
}
