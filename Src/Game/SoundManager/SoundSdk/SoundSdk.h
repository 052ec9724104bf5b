#pragma once  // Src/Game/SoundManager/SoundSdk/SoundSdk.h
#include "Common/Dt.h"
#include "Common/Math/LocalVector3.h"

#include <cstddef>
#include <cstdint>

namespace QelSound
{
class CStreamFile;
}

// The sound interfaces the game's sound manager and the video player reach sound through. Every operation runs
// on the main thread and reports failure by false, 0 or null; the system keeps a last-error text.
namespace Sdk
{
class CSound;
class CSoundChannel;
class CSoundChannelGroup;

constexpr std::size_t TEXT_CAPACITY = 1024;

// Sound mode flags; the sound library acts on 3D, loop and stream.
constexpr std::uint32_t MODE_3D = 0x2;
constexpr std::uint32_t MODE_LOOP = 0x4;
constexpr std::uint32_t MODE_SOFT = 0x8;
constexpr std::uint32_t MODE_STREAM = 0x20;
constexpr std::uint32_t MODE_CUSTOM_ROLLOFF = 0x80;

// What the sound manager fills before Init; the defaults are the manager's.
struct CSoundSystemSettings
{
    std::int32_t driverIndex = -1;  // -1 keeps the default device
    std::int32_t voices = 32;       // the two counts add up to the real voices
    std::int32_t extraVoices = 32;
    std::int32_t virtualVoices = 16;  // also the first start argument
    std::int32_t updatedVoices = 16;  // voices refilled per pass; 0 lets the voice quality decide
    std::int32_t startArgument2 = 1;
    std::int32_t startArgument3 = 0;
};

// The memory block of CreateSoundFromMemory: its length in bytes is the third field.
struct CSoundInfo
{
    std::int32_t size = 0;
    std::int32_t reserved = 0;
    std::uint32_t length = 0;
};

class CSoundSystem
{
public:
    virtual ~CSoundSystem() = default;
    // InitMinimal, the driver, the voice limits, Start and the user data. False when Start fails.
    virtual bool Init(const CSoundSystemSettings& settings, std::uint32_t flags) = 0;
    // Engine, sound thread and voices without starting the engine. False when initialised already or when the
    // library system cannot be made.
    virtual bool InitMinimal(std::uint32_t flags) = 0;
    // Stops if started, then releases the library system. False when already released or when stopping failed.
    virtual bool Release() = 0;
    // The library system's lock (the sound thread holds it for each pass).
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool CheckInitialized(int unused) = 0;
    virtual int GetDriverCount() = 0;
    // The device's name into buffer (TEXT_CAPACITY characters); "" and an error text out of range.
    virtual char* GetDriverName(char* buffer, int index) = 0;
    virtual bool SetDriver(int index) = 0;
    // The recorded device index, -1 when not initialised.
    virtual int GetDriver() = 0;
    virtual bool CheckInitialized(const void* unused, int unused2) = 0;
    // Advances the library's sound clock by the elapsed milliseconds (the sound thread's housekeeping runs on
    // it): call every frame once started.
    virtual bool Update(const Common::Dt& elapsed) = 0;
    // The listener (index ignored); null vectors are left out.
    virtual bool Set3DListener(int listener, const Math::LocalVector3* position, const Math::LocalVector3* velocity,
        const Math::LocalVector3* front, const Math::LocalVector3* top) = 0;
    virtual bool Get3DListener(int listener, Math::LocalVector3* position, Math::LocalVector3* velocity,
        Math::LocalVector3* front, Math::LocalVector3* top) = 0;
    virtual void SetVoiceQuality(int level) = 0;
    // Channels the sound thread updated on its last housekeeping.
    virtual int GetAudibleChannelCount() = 0;
    // A sound over data (the system takes the block, which must come from the sound library's allocator, on
    // success); MODE_STREAM is refused.
    virtual CSound* CreateSoundFromMemory(std::uint8_t* data, std::uint32_t flags, const CSoundInfo* info) = 0;
    virtual CSound* CreateSound(const char* fileName, std::uint32_t flags, void* unused) = 0;
    virtual CSound* CreateEmptySound(const char* unusedName) = 0;
    // Replaces the library sound of sound: a stream over streamFile (MODE_STREAM), or data; otherwise nothing.
    virtual void RecreateSound(CSound* sound, std::uint8_t* data, std::uint32_t flags, std::uint32_t length,
        QelSound::CStreamFile* streamFile) = 0;
    // A channel playing sound, or null. The caller owns the channel object.
    virtual CSoundChannel* PlaySound(CSound* sound, bool paused, void* unused) = 0;
    // A group under "MASTER" (owned by the library).
    virtual CSoundChannelGroup* CreateChannelGroup(const char* name) = 0;
    virtual CSoundChannelGroup* GetMasterChannelGroup() = 0;
    virtual int GetRecordDriverCount() = 0;
    virtual char* GetRecordDriverName(char* buffer, int index) = 0;
    virtual bool Start(int first, int second, int third) = 0;
    virtual bool Stop() = 0;
    virtual bool IsInitialized() = 0;
    // Set by a successful Start, cleared by Stop and Release: loads and plays need it.
    virtual bool IsStarted() const = 0;
    // The last error text ("Sound system is working fine" while nothing failed).
    virtual const char* GetLastErrorText() const = 0;
    virtual bool SetUserData(void* userData) = 0;
    virtual bool GetUserData(void** outUserData) = 0;
};

class CSound
{
public:
    // Release.
    virtual ~CSound() = default;
    virtual bool Release() = 0;
    virtual CSoundSystem* GetSystem() = 0;
    // The file a streamed sound was opened from (buffer of TEXT_CAPACITY); "" otherwise.
    virtual char* GetName(char* buffer) = 0;
    // Unit 1 sample frames, unit 0 milliseconds; false for other units or an unknown length.
    virtual bool GetLength(std::uint32_t* outLength, int unit) = 0;
    virtual std::uint32_t GetMode() = 0;
    virtual QelSound::CStreamFile* GetStreamFile() = 0;
};

// A playing channel. Once the library takes its channel back (the sound ended or was stopped and collected)
// every operation fails. Setters answer whether the channel still plays a sound.
class CSoundChannel
{
public:
    // Stops the channel.
    virtual ~CSoundChannel() = default;
    virtual CSound* GetCurrentSound() = 0;
    virtual bool SetChannelGroup(CSoundChannelGroup* group) = 0;
    virtual CSoundChannelGroup* GetChannelGroup() = 0;
    virtual bool StopVoice() = 0;
    virtual bool Stop() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool SetPaused(bool paused) = 0;
    virtual bool GetPaused() = 0;
    virtual bool SetVolume(float volume) = 0;
    virtual float GetVolume() = 0;
    virtual bool SetFrequency(float hz) = 0;
    virtual float GetFrequency() = 0;
    virtual bool SetPriority(int priority) = 0;
    virtual int GetPriority() = 0;
    virtual bool Set3DAttributes(const Math::LocalVector3* position, const Math::LocalVector3* velocity) = 0;
    virtual bool Get3DAttributes(Math::LocalVector3* position, Math::LocalVector3* velocity) = 0;
    // The emitter's facing (null: left as it is). A 3D channel starts with the listener's.
    virtual bool Set3DOrientation(const Math::LocalVector3* front, const Math::LocalVector3* top) = 0;
    virtual bool Get3DOrientation(Math::LocalVector3* front, Math::LocalVector3* top) = 0;
    virtual bool Set3DMinMaxDistance(float minDistance, float maxDistance) = 0;
    virtual bool Get3DMinMaxDistance(float* minDistance, float* maxDistance) = 0;
    virtual bool IsPlaying() = 0;
    virtual std::uint32_t GetMode() = 0;
    virtual bool IsValid(int unused) = 0;
};

class CSoundChannelGroup
{
public:
    virtual ~CSoundChannelGroup() = default;
    virtual bool IsValid() = 0;
    virtual CSoundSystem* GetSystem() = 0;
    virtual bool SetVolume(float volume) = 0;
    virtual float GetVolume() = 0;
    // Makes group a child of this one (it leaves its former parent).
    virtual bool AddGroup(CSoundChannelGroup* group) = 0;
    virtual int GetNumGroups() = 0;
    virtual CSoundChannelGroup* GetGroup(int index) = 0;
    virtual char* GetName(char* buffer) = 0;
    // Channels of the sound thread's active list in this group, in list order.
    virtual int GetNumChannels() = 0;
    virtual CSoundChannel* GetChannel(int index) = 0;
    virtual bool SetUserData(void* userData) = 0;
    virtual bool GetUserData(void** outUserData) = 0;
};
}
