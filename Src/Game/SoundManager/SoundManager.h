#pragma once  // Src/Game/SoundManager/SoundManager.h
#include "SoundManager/SoundManagerBase.h"
#include "SoundManager/SoundParams.h"
#include "SoundManager/SoundTicket.h"

#include "Common/Math/LocalVector3.h"
#include "Common/ObjectPool.h"

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDataSheetManager;
class DataSheet_Sound;
class SoundList;
class CStreamFileGame;
class ISoundActor;
class ISoundFog;
class ISoundLoading;
class ISoundLoadQuery;
struct SoundLoadData;

namespace Sdk
{
class CSound;
class CSoundChannel;
class CSoundChannelGroup;
}

// One playing sound. Comes from the manager's pool.
struct SoundInstance
{
    Sdk::CSoundChannel* channel = nullptr;  // owned: deleted by Clear
    SoundParams* params = nullptr;          // owned copy
    Sdk::CSoundTicket* ticket = nullptr;
    std::int32_t state = 0;
    Math::LocalVector3 position;
    float timer = 0.0f;  // seconds left in a timed state
    float volume = 1.0f;
    float frequency = 44100.0f;
    CSoundActorInfo* actorInfo = nullptr;  // owned
    float length = 0.0f;   // seconds
    float elapsed = 0.0f;  // seconds
    bool single = true;    // no continuation when the file ends
    bool releaseTicket = false;
};

// A play held back: its ticket, the actor it follows or its own position.
struct SoundPlayRequest
{
    Sdk::CSoundTicket* ticket = nullptr;
    ISoundActor* actor = nullptr;
    std::optional<Math::LocalVector3> position;
};

// The volumes and language the manager reads from the configuration.
struct SoundManagerConfig
{
    float overall = 1.0f;
    float music = 1.0f;
    float fx = 1.0f;
    float narrator = 1.0f;
    std::string language = "en";
};

// The game's sound manager: tickets, loading, playing instances with their fades and delays, the five category
// groups, pause dimming and the listener. Main thread only; it reaches the sound thread only through the Sdk
// interfaces and the stream files.
class CSoundManager : public Sdk::CSoundManager
{
public:
    static constexpr std::size_t MAX_INSTANCES = 128;
    static constexpr int WARM_INSTANCES = 16;

    CSoundManager();
    ~CSoundManager() override;

    // Environment, set before Init. Null data sheets: no sheet is found; null loading: no file loads (one log
    // line); null fog: nothing is hidden.
    void SetConfig(const SoundManagerConfig& config) { m_config = config; }
    void SetDataSheets(CDataSheetManager* sheets) { m_sheets = sheets; }
    CDataSheetManager* GetDataSheets() const { return m_sheets; }
    void SetLoading(ISoundLoading* loading) { m_loading = loading; }
    void SetFog(const ISoundFog* fog) { m_fog = fog; }
    CSoundRandom& GetRandom() { return m_random; }

    bool Init(int unused) override;
    void Release() override;
    bool Update(const Common::Dt& dt) override;
    Sdk::CSoundTicket* NewTicket(const char* name, int unused) override;
    Sdk::CSoundTicket* CreateTicket(const char* name) override;
    void DestroyTicket(Sdk::CSoundTicket* ticket) override;
    bool Play(Sdk::CSoundTicket* ticket) override;
    bool Stop(Sdk::CSoundTicket* ticket) override;
    virtual bool LoadSoundList(const SoundList* list);
    virtual bool LoadSound(const DataSheet_Sound* sheet);
    virtual bool UnloadSoundList(const SoundList* list);
    virtual bool UnloadSound(const DataSheet_Sound* sheet);
    virtual bool IsFading() const { return m_fading; }
    virtual bool IsTicketPlaying(const Sdk::CSoundTicket* ticket) const;
    virtual Sdk::CSoundTicket* CreateTicketForSheet(const DataSheet_Sound* sheet);
    virtual bool PlayRequest(const SoundPlayRequest& request, bool queueIfHidden);
    // On failure with retry the request waits in the retry list and the answer is false; else true.
    virtual bool PlayAtOrRetry(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position, bool retry);
    // outChannel (optional) gets the channel, which dies with its instance: keep it only to test for none.
    virtual bool PlayAt(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position,
                        Sdk::CSoundChannel** outChannel = nullptr);
    virtual bool PlayOn(Sdk::CSoundTicket* ticket, ISoundActor* actor, Sdk::CSoundChannel** outChannel = nullptr);
    virtual bool PlayGlobal(Sdk::CSoundTicket* ticket, Sdk::CSoundChannel** outChannel = nullptr, bool muted = false);
    virtual bool PlayEntry(Sdk::CSoundTicket* ticket, CSoundGroupEntry* entry, Sdk::CSoundChannel** outChannel);
    virtual bool PlayOnNow(Sdk::CSoundTicket* ticket, ISoundActor* actor);
    virtual void Pause();
    virtual void Resume();
    using InstanceIterator = std::list<SoundInstance*>::iterator;
    virtual InstanceIterator StopInstance(InstanceIterator instance, bool immediate);
    virtual bool StopTicket(Sdk::CSoundTicket* ticket, bool immediate);
    virtual bool StopNow(Sdk::CSoundTicket* ticket) { return StopTicket(ticket, true); }
    virtual void SetGroupVolume(std::int32_t category, float volume);
    virtual float GetGroupVolume(std::int32_t category);
    // Nothing when a coordinate of position is NaN.
    virtual void SetListener(const Math::LocalVector3& position, const Math::LocalVector3& facing);
    virtual bool AreBothSet(int a, int b) const { return a != 0 && b != 0; }
    // Every refusal leaves the ticket and the generator as they were (only the waiting lists keep a request).
    virtual bool PlaySound(Sdk::CSoundTicket* ticket, CSoundGroupEntry* entry, ISoundActor* actor,
                           const Math::LocalVector3* position, Sdk::CSoundChannel** outChannel, bool muted,
                           bool queueIfHidden, bool ignoreWait);
    virtual bool CreateChannelGroups();
    virtual bool LoadSoundSheet(const DataSheet_Sound* sheet);
    virtual bool UnloadSoundGroup(const char* name);
    virtual bool UnloadSoundSheet(const DataSheet_Sound* sheet);
    virtual Sdk::CSoundChannelGroup* GetChannelGroup(std::int32_t category);
    // Null for a ".." component, a second streamed request for one file, or without a loading seam.
    virtual Sdk::CSound* GetSound(const char* fileName, std::uint32_t& flags, CSoundGroup* group);
    virtual SoundGroupRecord* FindSoundGroup(const char* name);
    virtual std::string MakeSoundKey(const char* fileName, std::uint32_t flags) const;
    virtual SoundGroupRecord* NewSoundGroupRecord(const DataSheet_Sound* sheet);
    virtual bool LoadSoundFile(const DataSheet_Sound* sheet, Sdk::CSound** outSound,
                               std::unique_ptr<SoundParams>* outParams, SoundGroupRecord* record, std::uint32_t index);
    virtual std::unique_ptr<SoundParams> NewSoundParams(const DataSheet_Sound* sheetA, const DataSheet_Sound* sheetB,
                                                        const SoundParams* base);
    virtual void FillSoundParams(SoundParams* params, const DataSheet_Sound* sheetA, const DataSheet_Sound* sheetB,
                                 const SoundParams* base);
    virtual Sdk::CSoundChannelGroup* CreateChannelGroup(std::int32_t category);
    virtual SoundParams* GetEntryParams(CSoundGroupEntry* entry, std::uint32_t* outLastStart);
    virtual SoundParams* GetGroupParams(SoundGroupRecord* record, std::uint32_t* outLastStart);
    virtual SoundParams* GetDefaultParams(int) { return m_defaultParams.get(); }
    virtual void RestoreFrequencies(const Common::Dt& dt);

    void FadeOutTicket(Sdk::CSoundTicket* ticket);
    void FadeInTicket(Sdk::CSoundTicket* ticket);
    bool ReleaseTicket(Sdk::CSoundTicket* ticket, bool stopNow);
    void StopSpeakerSounds();
    void StopAllSounds();
    void RetryWaitingStreams();
    CSoundGroupEntry* PickEntry(Sdk::CSoundTicket* ticket);
    static const char* GetCategoryName(std::int32_t category);
    // A sheet by record name, else the first "Activables.soundlist" entry with that sound name (exact case).
    const DataSheet_Sound* FindSoundSheet(const char* name);
    void CreateQueriedSounds();
    // The actor goes: what followed it keeps its last position. Called by ISoundActor's destructor.
    void ForgetActor(ISoundActor* actor);

    // Read-outs for the game and tests.
    bool IsInitialised() const { return !m_notInitialised; }
    bool IsPaused() const { return m_paused; }
    std::uint32_t GetTotalTime() const { return m_totalTime; }
    const std::list<SoundInstance*>& GetInstances() const { return m_instances; }
    std::size_t GetFogCount() const { return m_fogList.size(); }
    std::size_t GetRetryCount() const { return m_retryList.size(); }
    std::size_t GetPendingLoadCount() const { return m_pendingLoads.size(); }
    std::size_t GetOpenStreamCount() const { return m_openStreams.size(); }
    std::size_t GetDeferredDeletionCount() const { return m_deferredDeletions.size(); }
    std::size_t GetCachedSoundCount() const { return m_soundCache.size(); }
    Sdk::CSound* FindCachedSound(const std::string& key) const;
    const Common::Pool::CObjectPool* GetInstancePool() const { return m_instancePool.get(); }
    std::uint32_t GetTicketGroupCount() const;

private:
    struct CachedSound
    {
        Sdk::CSound* sound = nullptr;             // owned
        CStreamFileGame* streamFile = nullptr;
        bool ownsStreamFile = false;  // until the library sound takes the stream file
    };
    struct PendingSoundLoad
    {
        Sdk::CSound* sound = nullptr;
        ISoundLoadQuery* query = nullptr;
        std::uint32_t flags = 0;
        std::unique_ptr<SoundLoadData> data;
        CSoundGroup* group = nullptr;  // cleared when the group goes first
    };
    struct DeferredDeletion
    {
        Sdk::CSound* sound = nullptr;
        CStreamFileGame* streamFile = nullptr;
        bool ownsStreamFile = false;
    };
    struct ListenerSample
    {
        Math::LocalVector3 position;
        float time = 0.0f;
    };
    // Walk cursors that a removal of the element they point at moves on.
    struct WalkCursor
    {
        InstanceIterator next;
    };

    template <typename F>
    void WalkInstances(F&& visit);
    SoundInstance* NewInstance();
    bool InitInstance(SoundInstance& instance, Sdk::CSoundTicket* ticket, Sdk::CSoundChannel* channel,
                      const SoundParams& params, ISoundActor* actor, const Math::LocalVector3* position,
                      float frequency, float volume);
    void ClearInstance(SoundInstance& instance);
    // Clears the instance, gives it back and removes it; its ticket is destroyed when it asked for that.
    InstanceIterator EraseInstance(InstanceIterator instance, bool honourRelease);
    void StopInstanceUnsafe(SoundInstance& instance);
    void ForgetTicketRequests(Sdk::CSoundTicket* ticket);
    void RewindGroupStreams(CSoundGroup* group);
    Math::LocalVector3 GetInstancePosition(SoundInstance& instance);
    Math::LocalVector3 ReadActor(ISoundActor* actor);
    bool IsHidden(const Math::LocalVector3& position) const;
    bool HasFogRequest(const Sdk::CSoundTicket* ticket) const;
    bool InstanceEnded(InstanceIterator& it, bool collected);
    bool StepInstance(InstanceIterator& it, float dtSeconds, const Math::LocalVector3& listener);
    void DeleteCachedSound(CachedSound& cached, bool deferIfReading);
    CStreamFileGame* FindStreamFile(const Sdk::CSound* sound) const;
    std::uint32_t DrawWait(const SoundParams& params);
    void UpdateListener(float dtSeconds);
    void FollowActor(ISoundActor* actor);

    std::unique_ptr<CSoundOptions> m_options;
    std::unique_ptr<SoundParams> m_defaultParams;
    std::map<std::string, std::unique_ptr<SoundGroupRecord>> m_groups;
    std::map<std::string, CachedSound> m_soundCache;
    std::list<SoundInstance*> m_instances;
    bool m_notInitialised = true;
    std::vector<std::unique_ptr<Sdk::CSoundChannelGroup>> m_channelGroups;
    std::vector<PendingSoundLoad> m_pendingLoads;
    std::vector<CStreamFileGame*> m_openStreams;
    std::vector<CStreamFileGame*> m_streamScratch;  // this frame's copy of the open list, kept for its capacity
    std::vector<Sdk::CSound*> m_waitingSounds;
    std::vector<DeferredDeletion> m_deferredDeletions;
    bool m_fading = false;
    bool m_paused = false;
    Math::LocalVector3 m_listenerPosition;
    Math::LocalVector3 m_listenerFacing;
    Math::LocalVector3 m_listenerFront{1.0f, 0.0f, 0.0f};
    Math::LocalVector3 m_listenerTop{0.0f, 0.0f, -1.0f};
    float m_listenerOffset = 0.6f;
    float m_listenerClock = 0.0f;
    std::deque<ListenerSample> m_listenerHistory;
    Math::LocalVector3 m_listenerSum;
    float m_pitchFactor = 1.0f;
    std::uint32_t m_totalTime = 0;
    float m_dimmingTimer = 0.0f;
    std::unique_ptr<Common::Pool::CObjectPool> m_instancePool;
    std::vector<Sdk::CSoundTicket*> m_waitingStreams;
    std::list<SoundPlayRequest> m_fogList;
    std::list<SoundPlayRequest> m_retryList;

    SoundManagerConfig m_config;
    CDataSheetManager* m_sheets = nullptr;
    ISoundLoading* m_loading = nullptr;
    const ISoundFog* m_fog = nullptr;
    CSoundRandom m_random;
    bool m_activablesFetched = false;
    const SoundList* m_activables = nullptr;
    bool m_noLoadingLogged = false;
    std::vector<Sdk::CSoundTicket*> m_destroying;  // tickets inside DestroyTicket
    std::vector<WalkCursor*> m_cursors;
    std::map<ISoundActor*, Math::LocalVector3> m_actors;  // followed actors and their last positions
    std::vector<Sdk::CSoundTicket*> m_tickets;           // every live ticket
};
