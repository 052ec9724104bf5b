#pragma once  // Src/libs/QelSound/Channel.h
#include "QelSound/SoundTypes.h"
#include "QelSound/Tool/MemSystem.h"

#include <FAudio.h>

#include <atomic>
#include <cstdint>

namespace QelSound
{
class CSoundChannelGroupXAudio;
class CSoundChannelXAudio;
class CSoundReader;
class CSoundSystemXAudio;
class CSoundXAudio;
class UserData;

// FAudio's voice callback for one channel. FAudio calls it on SDL's audio thread: it only marks the channel
// ended and wakes the sound thread, taking no lock.
class CSoundChannelXAudioCallback : public FAudioVoiceCallback
{
public:
    CSoundChannelXAudioCallback(CSoundChannelXAudio& channel, bool streamed);

    CSoundChannelXAudio& m_channel;
    bool m_streamed;
};

// The part of a channel's pool slot that outlives the channel: its lock and the user data the channel was
// taken for. ReturnChannel clears the user data under the lock, so a thread that loaded the channel before it
// went back and then waited on the lock finds no owner, rather than the last one left in the dead object.
struct CSoundChannelSlot
{
    CMutex lock;
    UserData* userData = nullptr;
};

// One playing sound: an FAudio source voice fed by the channel's own reader, with volume, priority and a 3D
// emitter. Channels come from a pool (TakeChannel) and go back to it through the sound thread; the channel's
// lock outlives that (it belongs to the pool slot), so another thread waiting on it finds the channel reset.
//
// Threads: setters run on the main thread under the channel's lock, the sound thread reads under it; the state
// is also written by the voice callback. A caller holding the lock never takes the thread or pool lock (the
// lock order is system, thread, pool, channel), so a stop queues the channel after leaving it.
class CSoundChannelXAudio
{
public:
    enum State : int
    {
        STATE_STOPPED = 0,
        STATE_PLAYING = 1,
        STATE_PAUSED = 2,
        STATE_ENDED = 3,
    };
    static constexpr float MIN_FREQUENCY = 1000.0f;
    static constexpr float MAX_FREQUENCY = 200000.0f;
    static constexpr int MAX_PRIORITY = 256;
    // Two channels at most: the emitter's azimuths.
    static constexpr std::uint32_t MAX_3D_CHANNELS = 2;

    explicit CSoundChannelXAudio(CSoundChannelSlot& slot);
    // Destroys the voice and returns the callback and the reader to their pools. Under the lock.
    ~CSoundChannelXAudio();
    CSoundChannelXAudio(const CSoundChannelXAudio&) = delete;
    CSoundChannelXAudio& operator=(const CSoundChannelXAudio&) = delete;

    // Starts sound on this channel (from its data or its stream file, with a reader of its own), in "MASTER",
    // and adds the channel to the sound thread's list. False when no reader fits the data, the reader refuses
    // it, or the voice cannot be made for its format; the channel is then back in its stopped state.
    bool Play(CSoundSystemXAudio& system, CSoundXAudio& sound, bool paused);

    // Stops (state 0, no sound, no group) and queues the channel for the sound thread to pool. Always true.
    bool Stop();
    // The stopping part of Stop for a caller holding the lock: true when the channel must then be queued.
    bool StopLockedUnsafe();
    void QueueForRelease();
    // Stops the voice's output with its tails, keeping the state: true when FAudio took the call.
    bool StopVoice();
    // Playing to paused (the voice stops), paused to playing (the voice starts); anything else changes nothing.
    // False without a voice.
    bool SetPaused(bool paused);
    // Clamped to 0..1; the voice gets it on the sound thread's next housekeeping. False without a voice.
    bool SetVolume(float volume);
    float GetVolume() const { return m_volume; }
    // Clamped to 1,000..200,000 Hz; the voice's source rate changes (FAudio refuses while buffers are queued)
    // unless it has that rate already. False without a voice or when FAudio refused.
    bool SetFrequency(float hz);
    // The voice's input rate, 0 without a voice or when stopped.
    float GetFrequency() const;
    // Clamped to 0..256 (lower plays first).
    void SetPriority(int priority);
    int GetPriority() const { return m_priority; }
    // Emitter position and velocity (null: left as it is); false without a voice.
    bool Set3DAttributes(const Vector3* position, const Vector3* velocity);
    bool Get3DAttributes(Vector3* position, Vector3* velocity) const;
    // Emitter front and top (null: left as it is); false without a voice. Play copies the listener's.
    bool Set3DOrientation(const Vector3* front, const Vector3* top);
    bool Get3DOrientation(Vector3* front, Vector3* top) const;
    // Taken only with a voice and while the current minimum is above 0; the emitter's curves scale to max.
    bool SetMinMaxDistance(float minDistance, float maxDistance);
    bool GetMinMaxDistance(float* minDistance, float* maxDistance) const;
    // Moves the channel to group (null: false).
    bool SetGroup(CSoundChannelGroupXAudio* group);
    CSoundChannelGroupXAudio* GetGroup() const { return m_group; }

    // The channel volume times its group's and every ancestor's; 0 without a voice.
    float GetEffectiveVolume() const;
    // The effective volume, for a 3D sound fading linearly from min to max distance from the listener.
    float GetAudibility() const;

    // Sound thread: the sort key of the last housekeeping (lower plays first) and its computation, which also
    // gives the voice the audibility as its volume. Takes the lock.
    float ComputeSortKey();
    float GetSortKey() const { return m_sortKey; }
    // Sound thread, under the lock: 3D calculation into the voice's frequency, matrices and filters.
    void Run3DPassUnsafe();
    // Sound thread, under the lock: one more buffer for the voice; false when no more is wanted or to be had.
    bool RefillUnsafe();
    // Sound thread, under the lock: outputs restored (real) or cut (virtual).
    void SetVirtualUnsafe(bool isVirtual);
    // Sound thread, under the thread lock: at a stream's end, a new reader from the first sample for a looping
    // sound. True when the channel plays on or must be looked at again later; false when it is to be stopped.
    bool CheckEnd();

    // Voice callback: playing or paused to ended. Any thread.
    void MarkEnded();

    int GetState() const { return m_state.load(); }
    bool HasVoice() const { return m_voice != nullptr; }
    FAudioSourceVoice* GetVoice() const { return m_voice; }
    CSoundXAudio* GetCurrentSound() const { return m_sound; }
    CSoundReader* GetReader() const { return m_reader; }
    bool IsVirtual() const { return m_virtual; }
    float GetAppliedVolume() const { return m_appliedVolume; }
    // Under the lock.
    UserData* GetUserData() const { return m_slot.userData; }
    void SetUserData(UserData* userData) { m_slot.userData = userData; }
    CMutex& GetLock() const { return m_slot.lock; }
    void Lock() const { m_slot.lock.Lock(); }
    void Unlock() const { m_slot.lock.Unlock(); }

private:
    using EmitterVector = Vector3 F3DAUDIO_EMITTER::*;
    // Two of the emitter's vectors under the lock (null: left as it is); false without a voice.
    bool SetEmitterPair(EmitterVector first, EmitterVector second, const Vector3* firstValue,
        const Vector3* secondValue);
    bool GetEmitterPair(EmitterVector first, EmitterVector second, Vector3* firstValue, Vector3* secondValue) const;
    bool MakeReader(CSoundXAudio& sound, FAudioWaveFormatEx& format, bool* outStarved);
    bool CreateSourceVoice(CSoundSystemXAudio& system, CSoundXAudio& sound, const FAudioWaveFormatEx& format);
    bool SetSends(bool withOutputs);
    void Init3D(const FAudioWaveFormatEx& format);
    void DestroyVoiceUnsafe();

    std::atomic<int> m_state{STATE_STOPPED};
    FAudioSourceVoice* m_voice = nullptr;
    CSoundSystemXAudio* m_system = nullptr;
    CSoundXAudio* m_sound = nullptr;
    CSoundChannelGroupXAudio* m_group = nullptr;
    CSoundChannelXAudioCallback* m_callback = nullptr;
    float m_volume = 1.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 100.0f;
    int m_priority = MAX_PRIORITY;
    float m_sortKey = 0.0f;
    float m_appliedVolume = 1.0f;
    bool m_virtual = false;
    CSoundReader* m_reader = nullptr;
    CSoundChannelSlot& m_slot;
    F3DAUDIO_DSP_SETTINGS m_dsp{};
    F3DAUDIO_EMITTER m_emitter{};
    F3DAUDIO_CONE m_emitterCone{};
    float m_azimuths[MAX_3D_CHANNELS] = {};
    // Source x output channels; sized for 2 sources on the widest device FAudio drives.
    float m_matrix[MAX_3D_CHANNELS * FAUDIO_MAX_AUDIO_CHANNELS] = {};
};

// A channel from the pool (takes the pool lock), reset to its defaults; null when the pool cannot grow.
CSoundChannelXAudio* TakeChannel();
// Detaches and clears the user data and gives the channel back to the pool: its voice, reader and callback go.
// Takes the pool lock, then the channel's.
void ReturnChannel(CSoundChannelXAudio* channel);
// Channels and callbacks counted in use in their pools (under the pool lock).
std::size_t GetChannelsInUse();
std::size_t GetCallbacksInUse();
// Source voices alive, over all systems.
std::size_t GetLiveVoiceCount();
// Empties the channel and callback pools whatever is in use (only when none is alive).
void EmptyChannelPools();
}
