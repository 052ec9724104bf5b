#pragma once  // Src/libs/QelSound/System.h
#include "QelSound/SoundTypes.h"
#include "QelSound/Tool/MemSystem.h"
#include "QelSound/Tool/TArray.h"

#include <FAudio.h>

#include <atomic>
#include <cstdint>
#include <string>

struct FAPO;

namespace QelSound
{
class CSoundChannelXAudio;
class CSoundSystemXAudio;
class CSoundXAudio;
class CStreamFile;
class UserData;

// A node of the volume tree under "MASTER". Groups make no voices: a channel's voice gets the product of its own
// volume and its group's and every ancestor's (applied by the sound thread). Changed on the main thread under
// the system's lock, which the sound thread holds while it reads the tree.
class CSoundChannelGroupXAudio
{
public:
    CSoundChannelGroupXAudio(CSoundSystemXAudio& system, const char* name, FAudioVoice* voice);
    // Destroys and frees every child group first.
    ~CSoundChannelGroupXAudio();
    CSoundChannelGroupXAudio(const CSoundChannelGroupXAudio&) = delete;
    CSoundChannelGroupXAudio& operator=(const CSoundChannelGroupXAudio&) = delete;

    // Clamped to 0..1; always true.
    bool SetVolume(float volume);
    float GetVolume() const { return m_volume; }
    // Leaves the former parent's children and joins parent's (nothing when it is the parent already). Null
    // or this group itself or one of its descendants: false, nothing changes.
    bool SetParent(CSoundChannelGroupXAudio* parent);
    CSoundChannelGroupXAudio* GetParent() const { return m_parent; }
    std::size_t GetNumGroups() const { return m_children.Num(); }
    // Child index, or null out of range.
    CSoundChannelGroupXAudio* GetGroup(std::size_t index) const;
    const std::string& GetName() const { return m_name; }
    FAudioVoice* GetVoice() const { return m_voice; }
    CSoundSystemXAudio& GetSystem() const { return m_system; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* userData) { m_userData = userData; }

private:
    void RemoveChild(CSoundChannelGroupXAudio* child);

    FAudioVoice* m_voice;
    void* m_userData = nullptr;
    std::string m_name;
    float m_volume = 1.0f;
    CSoundSystemXAudio& m_system;
    CSoundChannelGroupXAudio* m_parent = nullptr;
    TArray<CSoundChannelGroupXAudio*> m_children;
};

// The sound library's root: the FAudio engine with its mastering voice (44,100 Hz, the device's channels), a
// mono reverb submix, the 3D engine and listener, the group tree, the voice limits and the sound clock the sound
// thread reads. One per adapter; its operations run on the main thread unless said otherwise.
class CSoundSystemXAudio
{
public:
    CSoundSystemXAudio();
    // Release.
    ~CSoundSystemXAudio();
    CSoundSystemXAudio(const CSoundSystemXAudio&) = delete;
    CSoundSystemXAudio& operator=(const CSoundSystemXAudio&) = delete;

    // Engine, sound thread, mastering voice, "MASTER", reverb submix and 3D engine; the engine is not started.
    // False when an engine exists already (nothing changes), or the engine, the mastering voice, the reverb or
    // its submix cannot be made (the system is released again then).
    bool Init();
    // Stops the thread (every channel back to its pool first), frees the groups, the voices and the engine, and
    // empties the pools. False when there was no engine.
    bool Release();

    bool StartEngine();
    void StopEngine();
    bool IsEngineRunning() const { return m_engineRunning.load(); }
    FAudio* GetEngine() const { return m_engine; }

    // Output devices of the engine (0 without one) and the display name of one ("" out of range, without an
    // engine, or for a name of 100 characters or more).
    std::uint32_t GetDeviceCount() const;
    std::string GetDeviceName(std::uint32_t index) const;
    std::int32_t GetDeviceIndex() const { return m_deviceIndex; }
    void SetDeviceIndex(std::int32_t index) { m_deviceIndex = index; }

    // Only while the engine runs; else false and nothing changes. Null vectors are skipped (set) or not written.
    bool SetListener(const Vector3* front, const Vector3* top, const Vector3* position, const Vector3* velocity);
    bool GetListener(Vector3* front, Vector3* top, Vector3* position, Vector3* velocity) const;

    // Sounds (null while the engine is not running). A sound over a memory block takes the block, which must
    // come from the library allocator; it is refused (null, block not taken) with MODE_STREAM.
    CSoundXAudio* CreateSound(std::uint8_t* data, std::uint32_t flags, std::uint32_t length);
    // With MODE_STREAM the sound streams the file (a file that does not open leaves a sound that cannot play);
    // otherwise the whole file is read now; null when it does not open or cannot be read.
    CSoundXAudio* CreateSound(const char* fileName, std::uint32_t flags);
    CSoundXAudio* CreateEmptySound();
    // A streamed sound over a stream file it takes over (MODE_STREAM required).
    CSoundXAudio* CreateStream(CStreamFile* streamFile, std::uint32_t flags);
    // Releases and frees a sound made above. Its channels must have ended first.
    void DestroySound(CSoundXAudio* sound);

    // A channel playing sound (paused: ready but silent until resumed), or null; see CSoundChannelXAudio::Play.
    // userData (may be null) becomes the channel's and is attached before the sound thread can see the channel,
    // so a channel that ends at once is detached from it like any other; when the play fails it is detached.
    CSoundChannelXAudio* PlaySound(CSoundXAudio* sound, bool paused, UserData* userData = nullptr);

    // A group under "MASTER", or null while the engine is not running.
    CSoundChannelGroupXAudio* CreateChannelGroup(const char* name);
    CSoundChannelGroupXAudio* GetMasterGroup() const { return m_masterGroup; }

    void SetVoiceLimits(std::int32_t realVoices, std::int32_t virtualVoices, std::int32_t updatedVoices);
    std::int32_t GetRealVoices() const { return m_realVoices; }
    std::int32_t GetVirtualVoices() const { return m_virtualVoices; }
    std::int32_t GetUpdatedVoices() const { return m_updatedVoices; }
    // Under the system lock, as the sound thread reads them at each housekeeping.
    void SetQualityLevel(std::int32_t level);
    std::int32_t GetQualityLevel() const { return m_qualityLevel; }

    // The sound clock, advanced by the main thread, read by the sound thread.
    void AdvanceClock(std::uint32_t milliseconds) { m_soundClock.fetch_add(milliseconds); }
    std::uint32_t GetClock() const { return m_soundClock.load(); }
    std::int32_t GetAudibleCount() const { return m_audibleCount.load(); }
    void SetAudibleCount(std::int32_t count) { m_audibleCount.store(count); }

    void* GetUserData() const { return m_userData; }
    void SetUserData(void* userData) { m_userData = userData; }

    // Held by the sound thread for each whole pass; the main thread takes it to change what a pass reads.
    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    CMutex& GetLock() { return m_lock; }

    // For the sound thread and channels: the 3D engine, the listener, the outputs.
    const F3DAUDIO_HANDLE& Get3DHandle() const { return *m_3dHandle; }
    const F3DAUDIO_LISTENER& GetListenerUnsafe() const { return *m_listener; }
    bool HasLfe() const { return m_hasLfe; }
    std::uint32_t GetOutputChannels() const { return m_outputChannels; }
    FAudioSubmixVoice* GetReverbVoice() const { return m_reverbVoice; }

private:
    bool Init3DSoundEngine();
    static void EmptyPools();

    FAudio* m_engine = nullptr;
    void* m_userData = nullptr;
    std::int32_t m_deviceIndex = -1;
    std::atomic<bool> m_engineRunning{false};
    std::uint32_t m_outputChannels = 0;
    F3DAUDIO_HANDLE* m_3dHandle = nullptr;
    F3DAUDIO_LISTENER* m_listener = nullptr;
    F3DAUDIO_CONE m_listenerCone{};
    bool m_hasLfe = false;
    FAPO* m_reverbEffect = nullptr;
    FAudioSubmixVoice* m_reverbVoice = nullptr;
    FAudioMasteringVoice* m_masteringVoice = nullptr;
    CSoundChannelGroupXAudio* m_masterGroup = nullptr;
    std::int32_t m_virtualVoices = 16;
    std::int32_t m_realVoices = 16;
    std::int32_t m_updatedVoices = 16;
    std::int32_t m_qualityLevel = -1;
    std::atomic<std::uint32_t> m_soundClock{0};
    std::atomic<std::int32_t> m_audibleCount{0};
    CMutex m_lock;
};
}
