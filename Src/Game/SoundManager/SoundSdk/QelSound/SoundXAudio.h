#pragma once  // Src/Game/SoundManager/SoundSdk/QelSound/SoundXAudio.h
#include "QelSound/UserData.h"
#include "SoundManager/SoundSdk/SoundSdk.h"

#include <atomic>
#include <memory>
#include <vector>

namespace QelSound
{
class CSoundChannelGroupXAudio;
class CSoundXAudio;
class CSoundChannelXAudio;
class CSoundSystemXAudio;
class CSoundXAudio;
}

// The sound interfaces over the sound library. Each library object handed out gets an adapter, and the library
// object's user data points back to it. Main thread only; the adapters keep no lock of their own.
namespace Sdk
{
class CSoundChannelGroupXAudio;
class CSoundXAudio;

class CSoundSystemXAudio : public CSoundSystem
{
public:
    CSoundSystemXAudio();
    ~CSoundSystemXAudio() override;

    bool Init(const CSoundSystemSettings& settings, std::uint32_t flags) override;
    bool InitMinimal(std::uint32_t flags) override;
    bool Release() override;
    void Lock() override;
    void Unlock() override;
    bool CheckInitialized(int unused) override;
    int GetDriverCount() override;
    char* GetDriverName(char* buffer, int index) override;
    bool SetDriver(int index) override;
    int GetDriver() override;
    bool CheckInitialized(const void* unused, int unused2) override;
    bool Update(const Common::Dt& elapsed) override;
    bool Set3DListener(int listener, const Math::LocalVector3* position, const Math::LocalVector3* velocity,
        const Math::LocalVector3* front, const Math::LocalVector3* top) override;
    bool Get3DListener(int listener, Math::LocalVector3* position, Math::LocalVector3* velocity,
        Math::LocalVector3* front, Math::LocalVector3* top) override;
    void SetVoiceQuality(int level) override;
    int GetAudibleChannelCount() override;
    CSound* CreateSoundFromMemory(std::uint8_t* data, std::uint32_t flags, const CSoundInfo* info) override;
    CSound* CreateSound(const char* fileName, std::uint32_t flags, void* unused) override;
    CSound* CreateEmptySound(const char* unusedName) override;
    void RecreateSound(CSound* sound, std::uint8_t* data, std::uint32_t flags, std::uint32_t length,
        QelSound::CStreamFile* streamFile) override;
    CSoundChannel* PlaySound(CSound* sound, bool paused, void* unused) override;
    CSoundChannelGroup* CreateChannelGroup(const char* name) override;
    CSoundChannelGroup* GetMasterChannelGroup() override;
    int GetRecordDriverCount() override;
    char* GetRecordDriverName(char* buffer, int index) override;
    bool Start(int first, int second, int third) override;
    bool Stop() override;
    bool IsInitialized() override;
    bool SetUserData(void* userData) override;
    bool GetUserData(void** outUserData) override;

    // The library system (null when not initialised): for the video player and tests.
    QelSound::CSoundSystemXAudio* GetLibrarySystem() const { return m_system.get(); }
    bool IsStarted() const override { return m_started; }
    const char* GetLastErrorText() const override { return m_lastError; }

    // The last error; "Sound system is working fine" after construction and after a success.
    char m_lastError[TEXT_CAPACITY];

private:
    bool Fail(const char* message);
    bool CheckResult(bool success);
    bool CheckStarted();
    CSound* WrapSound(QelSound::CSoundXAudio* sound);
    friend class CSoundXAudio;
    CSoundChannelGroup* WrapGroup(QelSound::CSoundChannelGroupXAudio* group);

    std::uint32_t m_flags = 0;
    std::unique_ptr<QelSound::CSoundSystemXAudio> m_system;
    bool m_started = false;
    std::unique_ptr<CSoundChannelGroupXAudio> m_masterGroup;
    // Live sound adapters: their library sounds go with the library system, so none is left pointing at it.
    std::vector<CSoundXAudio*> m_sounds;
};

class CSoundXAudio : public CSound
{
public:
    CSoundXAudio(CSoundSystemXAudio& owner, QelSound::CSoundXAudio* sound);
    ~CSoundXAudio() override;
    bool Release() override;
    CSoundSystem* GetSystem() override;
    char* GetName(char* buffer) override;
    bool GetLength(std::uint32_t* outLength, int unit) override;
    std::uint32_t GetMode() override;
    QelSound::CStreamFile* GetStreamFile() override;

    // Holds its library sound and that sound's system is initialised.
    bool IsLive() const;
    QelSound::CSoundXAudio* GetLibrarySound() const { return m_sound; }
    // Releases the current library sound and takes sound in its place.
    void Replace(QelSound::CSoundXAudio* sound);

private:
    friend class CSoundSystemXAudio;
    CSoundSystemXAudio* m_owner;
    QelSound::CSoundXAudio* m_sound;
};

// Holds its library channel from the play (Attach) until the library takes the channel back (Detach, on the
// sound thread): each call takes the channel's lock and checks that the channel still names this adapter.
class CSoundChannelXAudio : public QelSound::UserData, public CSoundChannel
{
public:
    CSoundChannelXAudio() = default;
    ~CSoundChannelXAudio() override;
    void Attach(QelSound::CSoundChannelXAudio& channel) override;
    void Detach() override;

    CSound* GetCurrentSound() override;
    bool SetChannelGroup(CSoundChannelGroup* group) override;
    CSoundChannelGroup* GetChannelGroup() override;
    bool StopVoice() override;
    bool Stop() override;
    void Lock() override;
    void Unlock() override;
    bool SetPaused(bool paused) override;
    bool GetPaused() override;
    bool SetVolume(float volume) override;
    float GetVolume() override;
    bool SetFrequency(float hz) override;
    float GetFrequency() override;
    bool SetPriority(int priority) override;
    int GetPriority() override;
    bool Set3DAttributes(const Math::LocalVector3* position, const Math::LocalVector3* velocity) override;
    bool Get3DAttributes(Math::LocalVector3* position, Math::LocalVector3* velocity) override;
    bool Set3DOrientation(const Math::LocalVector3* front, const Math::LocalVector3* top) override;
    bool Get3DOrientation(Math::LocalVector3* front, Math::LocalVector3* top) override;
    bool Set3DMinMaxDistance(float minDistance, float maxDistance) override;
    bool Get3DMinMaxDistance(float* minDistance, float* maxDistance) override;
    bool IsPlaying() override;
    std::uint32_t GetMode() override;
    bool IsValid(int unused) override;

    // The library channel while it is still this adapter's (tests and the video player); null after Detach.
    QelSound::CSoundChannelXAudio* GetLibraryChannel() const { return m_channel.load(); }

private:
    std::atomic<QelSound::CSoundChannelXAudio*> m_channel{nullptr};
};

class CSoundChannelGroupXAudio : public CSoundChannelGroup
{
public:
    explicit CSoundChannelGroupXAudio(QelSound::CSoundChannelGroupXAudio* group) : m_group(group) {}
    bool IsValid() override;
    CSoundSystem* GetSystem() override;
    bool SetVolume(float volume) override;
    float GetVolume() override;
    bool AddGroup(CSoundChannelGroup* group) override;
    int GetNumGroups() override;
    CSoundChannelGroup* GetGroup(int index) override;
    char* GetName(char* buffer) override;
    int GetNumChannels() override;
    CSoundChannel* GetChannel(int index) override;
    bool SetUserData(void* userData) override;
    bool GetUserData(void** outUserData) override;

    QelSound::CSoundChannelGroupXAudio* GetLibraryGroup() const { return m_group; }

private:
    QelSound::CSoundChannelGroupXAudio* m_group;
};
}
