/*
 * Gives the sound manager's tests a sound library, a fog, an actor and a file loader whose state
 * the test can read and change directly. FakeSoundSystem hands out sounds, groups and channels as
 * new objects that it lists but does not own, so whoever asked for one must delete it before the
 * system goes. Playing a sound yields a FakeChannel, which stores volume, position and the like
 * instead of producing audio. Time does not end a channel: Update just adds to a clock, and the
 * code under test has to decide when a sound is over.
 */
#pragma once  // Tests/Support/SoundManagerFakes.h
#include "SoundManager/SoundActor.h"
#include "SoundManager/SoundLoading.h"
#include "SoundManager/SoundSdk/SoundSdk.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
// Declared ahead because sounds, groups and channels point back to the system, while the system
// holds a FakeChannelGroup by value and must be defined after it.
class FakeSoundSystem;

// A sound of the recording system: empty until filled with data or a stream file (which it then owns).
class FakeSound : public Sdk::CSound
{
public:
    FakeSound(FakeSoundSystem& system, std::string name, std::uint32_t lengthMs);
    ~FakeSound() override;
    bool Release() override;
    Sdk::CSoundSystem* GetSystem() override;
    char* GetName(char* buffer) override;
    bool GetLength(std::uint32_t* outLength, int unit) override;
    std::uint32_t GetMode() override { return m_mode; }
    QelSound::CStreamFile* GetStreamFile() override { return m_stream; }

    FakeSoundSystem* m_system;
    std::string m_name;
    std::uint32_t m_lengthMs;
    // 0 means empty: GetLength and PlaySound refuse until RecreateSound stores nonzero flags here.
    std::uint32_t m_mode = 0;
    // Owned; freed with QelSound::Mem::Free, so it must come from QelSound::Mem::Allocate.
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    QelSound::CStreamFile* m_stream = nullptr;
};

class FakeChannelGroup : public Sdk::CSoundChannelGroup
{
public:
    explicit FakeChannelGroup(FakeSoundSystem* system, std::string name) : m_system(system), m_name(std::move(name)) {}
    ~FakeChannelGroup() override;
    bool IsValid() override { return true; }
    Sdk::CSoundSystem* GetSystem() override;
    bool SetVolume(float volume) override
    {
        m_volume = volume;
        return true;
    }
    float GetVolume() override { return m_volume; }
    bool AddGroup(Sdk::CSoundChannelGroup* group) override;
    int GetNumGroups() override { return static_cast<int>(m_children.size()); }
    // A bad index throws std::out_of_range; a negative one becomes a huge unsigned value and
    // throws as well.
    Sdk::CSoundChannelGroup* GetGroup(int index) override { return m_children.at(static_cast<std::size_t>(index)); }
    char* GetName(char* buffer) override;
    // Channels are not tracked by their group: a channel keeps its own group pointer, and the
    // group reports none.
    int GetNumChannels() override { return 0; }
    Sdk::CSoundChannel* GetChannel(int) override { return nullptr; }
    bool SetUserData(void*) override { return true; }
    bool GetUserData(void** out) override
    {
        *out = nullptr;
        return true;
    }

    FakeSoundSystem* m_system;
    std::string m_name;
    float m_volume = 1.0f;
    FakeChannelGroup* m_parent = nullptr;
    // Not owned. The entries must be FakeChannelGroup objects, as the destructor casts them back
    // to clear their parent.
    std::vector<Sdk::CSoundChannelGroup*> m_children;
};

// A channel that records what the manager sets. "valid" false stands for a channel the library collected.
class FakeChannel : public Sdk::CSoundChannel
{
public:
    FakeChannel(FakeSoundSystem& system, FakeSound& sound, bool paused);
    ~FakeChannel() override;
    Sdk::CSound* GetCurrentSound() override { return m_sound; }
    bool SetChannelGroup(Sdk::CSoundChannelGroup* group) override
    {
        m_group = group;
        return true;
    }
    Sdk::CSoundChannelGroup* GetChannelGroup() override { return m_group; }
    bool StopVoice() override { return true; }
    bool Stop() override
    {
        // Marks the channel and no more: it stays in the system's m_channels until it is deleted.
        m_stopped = true;
        return true;
    }
    void Lock() override {}
    void Unlock() override {}
    bool SetPaused(bool paused) override
    {
        m_paused = paused;
        return true;
    }
    bool GetPaused() override { return m_paused; }
    bool SetVolume(float volume) override
    {
        m_volume = volume;
        return true;
    }
    float GetVolume() override { return m_volume; }
    bool SetFrequency(float hz) override
    {
        m_frequency = hz;
        // Tells a channel whose frequency was never set from one set to the default 44100.
        ++m_frequencySets;
        return true;
    }
    float GetFrequency() override { return m_frequency; }
    bool SetPriority(int priority) override
    {
        m_priority = priority;
        return true;
    }
    int GetPriority() override { return m_priority; }
    bool Set3DAttributes(const Math::LocalVector3* position, const Math::LocalVector3*) override
    {
        if (position != nullptr)
            m_position = *position;
        // Logged even for a null position, so m_calls shows the calls made, not the values
        // changed.
        m_calls.push_back("3DAttributes");
        return true;
    }
    bool Get3DAttributes(Math::LocalVector3* position, Math::LocalVector3*) override
    {
        if (position != nullptr)
            *position = m_position;
        return true;
    }
    bool Set3DOrientation(const Math::LocalVector3* front, const Math::LocalVector3* top) override
    {
        if (front != nullptr)
            m_front = *front;
        if (top != nullptr)
            m_top = *top;
        m_calls.push_back("3DOrientation");
        return true;
    }
    bool Get3DOrientation(Math::LocalVector3* front, Math::LocalVector3* top) override
    {
        if (front != nullptr)
            *front = m_front;
        if (top != nullptr)
            *top = m_top;
        return true;
    }
    bool Set3DMinMaxDistance(float minimum, float maximum) override
    {
        m_min = minimum;
        m_max = maximum;
        return true;
    }
    bool Get3DMinMaxDistance(float* minimum, float* maximum) override
    {
        *minimum = m_min;
        *maximum = m_max;
        return true;
    }
    // Pausing does not count as ending, and neither does reaching the sound's length: a channel
    // plays until Stop is called or a test clears m_valid.
    bool IsPlaying() override { return m_valid && !m_stopped; }
    // Read from the sound at the time of the call, so the sound must still be alive then.
    std::uint32_t GetMode() override { return m_sound->m_mode; }
    bool IsValid(int) override { return m_valid; }

    FakeSoundSystem* m_system;
    FakeSound* m_sound;
    Sdk::CSoundChannelGroup* m_group = nullptr;
    bool m_paused;
    bool m_stopped = false;
    // Nothing in the fake clears it; a test does, to end an instance from outside.
    bool m_valid = true;
    float m_volume = 1.0f;
    float m_frequency = 44100.0f;
    int m_frequencySets = 0;
    int m_priority = 0;
    Math::LocalVector3 m_position;
    Math::LocalVector3 m_front;  // the listener's when made, as the library's emitter starts
    Math::LocalVector3 m_top;
    std::vector<std::string> m_calls;  // the 3D setters, in the order they came
    float m_min = 0.0f;
    float m_max = 0.0f;
};

// The four Sdk interfaces as a recording fake: no engine, no thread.
class FakeSoundSystem : public Sdk::CSoundSystem
{
public:
    FakeSoundSystem();
    ~FakeSoundSystem() override;
    bool Init(const Sdk::CSoundSystemSettings& settings, std::uint32_t flags) override;
    bool InitMinimal(std::uint32_t flags) override;
    bool Release() override;
    void Lock() override {}
    void Unlock() override {}
    bool CheckInitialized(int) override { return m_started; }
    int GetDriverCount() override { return static_cast<int>(m_drivers.size()); }
    char* GetDriverName(char* buffer, int index) override;
    bool SetDriver(int) override { return true; }
    int GetDriver() override { return 0; }
    bool CheckInitialized(const void*, int) override { return m_started; }
    bool Update(const Common::Dt& elapsed) override
    {
        m_clock += elapsed.ms;
        return true;
    }
    bool Set3DListener(int, const Math::LocalVector3* position, const Math::LocalVector3*,
                       const Math::LocalVector3* front, const Math::LocalVector3* top) override;
    bool Get3DListener(int, Math::LocalVector3* position, Math::LocalVector3*, Math::LocalVector3* front,
                       Math::LocalVector3* top) override;
    void SetVoiceQuality(int) override {}
    int GetAudibleChannelCount() override { return 0; }
    // Sounds are made empty with CreateEmptySound and filled by RecreateSound; the direct ways to
    // create one yield null.
    Sdk::CSound* CreateSoundFromMemory(std::uint8_t*, std::uint32_t, const Sdk::CSoundInfo*) override
    {
        return nullptr;
    }
    Sdk::CSound* CreateSound(const char*, std::uint32_t, void*) override { return nullptr; }
    Sdk::CSound* CreateEmptySound(const char* name) override;
    void RecreateSound(Sdk::CSound* sound, std::uint8_t* data, std::uint32_t flags, std::uint32_t length,
                       QelSound::CStreamFile* streamFile) override;
    Sdk::CSoundChannel* PlaySound(Sdk::CSound* sound, bool paused, void*) override;
    Sdk::CSoundChannelGroup* CreateChannelGroup(const char* name) override;
    // Null until Init has succeeded and again after Release.
    Sdk::CSoundChannelGroup* GetMasterChannelGroup() override { return m_started ? &m_master : nullptr; }
    int GetRecordDriverCount() override { return 0; }
    char* GetRecordDriverName(char* buffer, int) override
    {
        buffer[0] = '\0';
        return buffer;
    }
    bool Start(int, int, int) override { return true; }
    bool Stop() override { return true; }
    bool IsInitialized() override { return m_started; }
    bool IsStarted() const override { return m_started; }
    const char* GetLastErrorText() const override { return m_lastError.c_str(); }
    bool SetUserData(void*) override { return true; }
    bool GetUserData(void** out) override
    {
        *out = nullptr;
        return true;
    }

    // Test knobs.
    std::vector<std::string> m_drivers{"Fake output"};
    bool m_failMinimal = false;
    bool m_failInit = false;
    bool m_refuseRecreate = false;  // RecreateSound makes nothing (the library refused)
    // One second, which the tests' timing builds on: 21 frames of 50 ms make 1050 ms and pass the
    // end of a sound.
    std::uint32_t m_defaultLengthMs = 1000;
    std::map<std::string, std::uint32_t> m_lengths;  // by the name CreateEmptySound got
    std::string m_lastError = "Sound system is working fine";

    // Records.
    bool m_started = false;
    std::int64_t m_clock = 0;
    Sdk::CSoundSystemSettings m_settings;
    Math::LocalVector3 m_listenerPosition;
    Math::LocalVector3 m_listenerFront;
    Math::LocalVector3 m_listenerTop;
    int m_listenerSets = 0;
    int m_emptyPlays = 0;  // plays asked of a sound still empty, which the library refuses with a line
    std::vector<FakeSound*> m_sounds;      // alive
    std::vector<FakeChannel*> m_channels;  // alive
    std::vector<FakeChannelGroup*> m_groups;  // alive, made by CreateChannelGroup
    // Declared last so that it is destroyed first: its destructor searches m_groups, which must
    // still exist then.
    FakeChannelGroup m_master{this, "MASTER"};
};

// A 3D position the test moves; says so when it goes.
class FakeSoundActor : public ISoundActor
{
public:
    explicit FakeSoundActor(Math::LocalVector3 position = {}) : m_position(position) {}
    Math::LocalVector3 GetSoundPosition() const override
    {
        ++m_reads;
        return m_position;
    }
    Math::LocalVector3 m_position;
    mutable int m_reads = 0;
};

// Hidden everywhere but inside the revealed circles (x, y, radius), as the fog's reveal set answers.
class FakeSoundFog : public ISoundFog
{
public:
    // With the fog disabled nothing is hidden; enabled with no circles, everything is.
    bool IsHidden(const Math::LocalVector3& position) const override;
    bool m_enabled = true;
    struct Circle
    {
        // No z: a circle reveals a column of any height.
        float x, y, radius;
    };
    std::vector<Circle> m_circles;
};

// The loading seam over real files under root: work waits in one queue until the test steps it (or runs at once
// with m_immediate). The asset names are mapped as the loaders map them.
class FakeSoundLoading : public ISoundLoading
{
public:
    // The root is put before file names without a separator, so it or the name must bring one.
    explicit FakeSoundLoading(std::string root) : m_root(std::move(root)) {}
    ~FakeSoundLoading() override;
    ISoundLoadQuery* PostLoad(SoundLoadData* record, const char* path) override;
    ISoundLoadQuery* PostOpen(SoundFileHandle** handle, void* buffer, std::uint32_t size, void* endBuffer,
                              std::uint32_t endSize, std::uint32_t* fileSize, const char* path) override;
    ISoundLoadQuery* PostRead(SoundFileHandle** handle, void* buffer, std::uint32_t size) override;
    ISoundLoadQuery* PostRewind(SoundFileHandle** handle) override;
    void CloseHandle(SoundFileHandle* handle) override;

    // Runs the oldest queued work; false when none waits.
    bool Step();
    // Runs everything queued, also what the work posts.
    void RunAll();
    // Counts waiting work; an item being run has already left the queue.
    std::size_t Queued();

    // Work then runs inside the Post call, after anything queued earlier, so its results are in
    // place when the call returns.
    bool m_immediate = false;
    // Counts reads that have run, including those that found a null handle.
    std::atomic<int> m_reads{0};
    // Goes up when an open is tried and down when a handle is destroyed, so 0 means that no handle
    // is left open.
    std::atomic<int> m_openHandles{0};

private:
    class Query;
    ISoundLoadQuery* Post(std::function<void()> work);

    std::string m_root;
    // Guards m_queue alone and is not held while work runs, which lets the work post again.
    std::mutex m_mutex;
    // Each entry holds one reference to its query, given up after its work has run.
    std::deque<std::pair<Query*, std::function<void()>>> m_queue;
};
}
