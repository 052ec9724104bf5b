/*
 * Loads sound sheets into groups of cached sounds, hands out tickets on those groups, and plays
 * tickets as instances on library channels that are stepped once a frame. PlaySound turns a
 * ticket's pick into an instance, and StepInstance carries it through delay, fade and end. Plays
 * that cannot start yet wait in m_fogList, m_retryList or m_waitingStreams until Update or an
 * arriving stream tries them again. Erasing an instance can destroy its ticket, which can unload
 * the group and erase further instances, so EraseInstance repairs the cursors of running walks.
 * Init comes before any play, and Release takes things down in order of dependence.
 */
#include "SoundManager/SoundManager.h"

#include "SoundManager/SoundActor.h"
#include "SoundManager/SoundLoading.h"
#include "SoundManager/SoundSdk/SoundSdk.h"
#include "SoundManager/StreamFileGame.h"

#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Sound.h"
#include "QelSound/Thread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

namespace
{
const QelSound::Mem::SourceRecord QUERIED_SOURCE{__FILE__, "CSoundManager::CreateQueriedSounds", __LINE__};
// Passed as the second argument of the Set3DAttributes calls here, and used as the position of a
// 3D instance that got neither a point nor an actor.
const Math::LocalVector3 ZERO;
// A started 3D channel faces along x with z up, whatever the listener faced when the library made its emitter.
const Math::LocalVector3 EMITTER_FRONT{1.0f, 0.0f, 0.0f};
const Math::LocalVector3 EMITTER_TOP{0.0f, 0.0f, 1.0f};

// Group names and cache keys pass through this both when stored and when looked up, so "Steps" and
// "STEPS" meet. The cast to unsigned char is needed because toupper is undefined for negative char
// values.
std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A missing sheet or label gives an empty text instead of null, because callers build a
// std::string or string_view straight from the result.
const char* LabelOf(const DataSheet_Sound* sheet)
{
    return sheet != nullptr && sheet->m_label != nullptr ? sheet->m_label.get() : "";
}

// Splits the name at both kinds of slash and looks for a component that is exactly "..":
// "Sounds/../x" is caught, while "Sounds/a..b" passes.
bool HasParentComponent(const char* name)
{
    const std::string text(name);
    std::size_t start = 0;
    // start may equal the size, after a trailing slash or for an empty name; the component is then
    // empty and the search ends normally.
    while (start <= text.size())
    {
        const std::size_t end = text.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (text.compare(start, stop - start, "..") == 0 && stop - start == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

bool IsFinite(const Math::LocalVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A zero divisor gives 0, so a fade of no length counts as finished: a fade-in level of 1 - 0 is
// full volume and a fade-out level is silence.
float Ratio(float numerator, float divisor)
{
    return divisor != 0.0f ? numerator / divisor : 0.0f;
}
}

ISoundActor::~ISoundActor()
{
    // By now the derived part of the actor is gone and GetSoundPosition can no longer be called,
    // which is why ForgetActor works from the stored position.
    if (m_soundManager != nullptr)
        m_soundManager->ForgetActor(this);
}

CSoundManager::CSoundManager() = default;

// The visit may remove its instance or any other (a destroyed ticket takes its instances with it): the walk goes
// on with the next instance still in the list.
template <typename F>
void CSoundManager::WalkInstances(F&& visit)
{
    // The cursor lives in this call and is listed only while the walk runs. Nested walks each list
    // their own and finish in reverse order, so pop_back removes the right one.
    WalkCursor cursor;
    m_cursors.push_back(&cursor);
    for (auto it = m_instances.begin(); it != m_instances.end(); it = cursor.next)
    {
        // Taken before the visit, which may free the current node. With instances A, B and C, if
        // visiting A also erases B, EraseInstance moves this from B to C.
        cursor.next = std::next(it);
        visit(it);
    }
    m_cursors.pop_back();
}

CSoundManager::~CSoundManager()
{
    CSoundManager::Release();
}

bool CSoundManager::Init(int unused)
{
    // Set before the library starts, so its blocks and the loaded file blocks handed to its sounds
    // come from the same allocator.
    QelSound::Mem::SetAllocator(&QelSoundAllocator::GetInstance());
    if (!Sdk::CSoundManager::Init(unused))
        return false;
    if (m_system->GetMasterChannelGroup() == nullptr)
        return false;
    m_options = std::make_unique<CSoundOptions>();
    if (!m_options->Check())
        return false;
    m_instancePool = std::make_unique<Common::Pool::CObjectPool>(static_cast<std::uint32_t>(sizeof(SoundInstance)),
                                                                 nullptr, alignof(SoundInstance));
    // Warm: 16 instances taken and given back, so the first plays make no chunk.
    std::vector<SoundInstance*> warm;
    for (int i = 0; i < WARM_INSTANCES; ++i)
        warm.push_back(NewInstance());
    // No destructor runs before Free, here or in EraseInstance, so an instance must own nothing
    // beyond what ClearInstance releases.
    for (auto it = warm.rbegin(); it != warm.rend(); ++it)
        if (*it != nullptr)
            m_instancePool->Free(*it);
    m_totalTime = 0;
    m_listenerClock = 0.0f;
    m_listenerSum = {};
    m_pitchFactor = 1.0f;
    m_paused = false;
    m_notInitialised = false;
    // With no defaults left, the first sheet loaded creates them.
    m_defaultParams.reset();
    return CreateChannelGroups();
}

SoundInstance* CSoundManager::NewInstance()
{
    if (m_instancePool == nullptr)
        return nullptr;
    void* memory = m_instancePool->Alloc();
    // Constructing in place gives a reused block its default field values again. Null means no
    // pool or no memory, and PlaySound then refuses the play.
    return memory != nullptr ? new (memory) SoundInstance() : nullptr;
}

void CSoundManager::Release()
{
    // Instances go first because clearing one still uses its channel, its ticket and the ticket's
    // group. Honouring the release flag may erase more of them, so the loop continues from the
    // iterator it gets back.
    for (auto it = m_instances.begin(); it != m_instances.end();)
        it = EraseInstance(it, true);
    m_instances.clear();
    m_fogList.clear();
    m_retryList.clear();
    // The loading threads are stopped before the manager goes, so no read is still writing into
    // these records, whether or not its query finished.
    for (PendingSoundLoad& load : m_pendingLoads)
    {
        if (load.group != nullptr)
            load.sound = nullptr;  // still in the cache, deleted with it below
        if (load.data != nullptr)
            QelSound::Mem::Free(load.data->data, QUERIED_SOURCE);
        if (load.query != nullptr)
            load.query->Release();
    }
    m_pendingLoads.clear();
    m_channelGroups.clear();
    // Tickets nobody destroyed go with the manager that made them.
    for (Sdk::CSoundTicket* ticket : m_tickets)
        delete ticket;
    m_tickets.clear();
    // Groups follow the tickets, because deleting a ticket lowers the ticket count in its group.
    m_groups.clear();
    // Nothing is deferred here: no later frame would come to finish the deletion.
    for (auto& [key, cached] : m_soundCache)
        DeleteCachedSound(cached, false);
    m_soundCache.clear();
    m_openStreams.clear();
    m_waitingStreams.clear();
    m_waitingSounds.clear();
    for (DeferredDeletion& deferred : m_deferredDeletions)
    {
        CachedSound cached{deferred.sound, deferred.streamFile, deferred.ownsStreamFile};
        DeleteCachedSound(cached, false);
    }
    m_deferredDeletions.clear();
    // Actors can outlive the manager; clearing their pointer keeps their destructors from calling
    // into it.
    for (auto& [actor, position] : m_actors)
        actor->m_soundManager = nullptr;
    m_actors.clear();
    // The library is released after the sounds, channels and groups made from it are gone.
    Sdk::CSoundManager::Release();
    m_defaultParams.reset();
    m_instancePool.reset();
    m_options.reset();
    m_notInitialised = true;
    m_listenerPosition = {};
    m_listenerSum = {};
    m_listenerHistory.clear();
    m_listenerClock = 0.0f;
    m_pitchFactor = 1.0f;
}

const char* CSoundManager::GetCategoryName(std::int32_t category)
{
    switch (category)
    {
    case SOUND_CATEGORY_FX: return "FX";
    case SOUND_CATEGORY_VOICE: return "voice";
    case SOUND_CATEGORY_SPEAKER: return "speaker";
    case SOUND_CATEGORY_GLOBAL: return "global";
    // Music and any number outside the named categories share this name.
    default: return "music";
    }
}

Sdk::CSoundChannelGroup* CSoundManager::CreateChannelGroup(std::int32_t category)
{
    return m_system != nullptr ? m_system->CreateChannelGroup(GetCategoryName(category)) : nullptr;
}

bool CSoundManager::CreateChannelGroups()
{
    m_channelGroups.clear();
    m_channelGroups.resize(SOUND_CATEGORY_COUNT);
    // Made before the loop, since most of the other groups are hung under it.
    m_channelGroups[SOUND_CATEGORY_GLOBAL].reset(CreateChannelGroup(SOUND_CATEGORY_GLOBAL));
    Sdk::CSoundChannelGroup* global = m_channelGroups[SOUND_CATEGORY_GLOBAL].get();
    if (global != nullptr)
        global->SetVolume(1.0f);
    // Indexed by category number, so it must hold one value for each category below
    // SOUND_CATEGORY_GLOBAL; two of them share the fx setting.
    const float volumes[4] = {m_config.music, m_config.fx, m_config.fx, m_config.narrator};
    Sdk::CSoundChannelGroup* master = m_system != nullptr ? m_system->GetMasterChannelGroup() : nullptr;
    for (std::int32_t category = 0; category < SOUND_CATEGORY_GLOBAL; ++category)
    {
        m_channelGroups[category].reset(CreateChannelGroup(category));
        Sdk::CSoundChannelGroup* group = m_channelGroups[category].get();
        // A group that could not be made leaves its slot null, and sounds of that category then
        // play without a channel group.
        if (group == nullptr)
            continue;
        group->SetVolume(volumes[category]);
        // Narration hangs under the master group, so pause dimming (on the global group) leaves it alone.
        Sdk::CSoundChannelGroup* parent = category == SOUND_CATEGORY_SPEAKER ? master : global;
        if (parent != nullptr)
            parent->AddGroup(group);
    }
    if (master != nullptr)
        master->SetVolume(m_config.overall);
    return true;
}

Sdk::CSoundChannelGroup* CSoundManager::GetChannelGroup(std::int32_t category)
{
    if (m_channelGroups.empty())
        return nullptr;
    // Out-of-range categories land on the nearest valid slot: -1 reads slot 0, and anything too
    // large reads the last one.
    category = std::clamp<std::int32_t>(category, 0, SOUND_CATEGORY_COUNT - 1);
    return m_channelGroups[static_cast<std::size_t>(category)].get();
}

void CSoundManager::SetGroupVolume(std::int32_t category, float volume)
{
    if (Sdk::CSoundChannelGroup* group = GetChannelGroup(category))
        group->SetVolume(std::clamp(volume, 0.0f, 1.0f));
}

float CSoundManager::GetGroupVolume(std::int32_t category)
{
    Sdk::CSoundChannelGroup* group = GetChannelGroup(category);
    return group != nullptr ? group->GetVolume() : 0.0f;
}

// ---- parameters and sheets ----

std::unique_ptr<SoundParams> CSoundManager::NewSoundParams(const DataSheet_Sound* sheetA,
                                                           const DataSheet_Sound* sheetB, const SoundParams* base)
{
    auto params = std::make_unique<SoundParams>();
    FillSoundParams(params.get(), sheetA, sheetB, base);
    return params;
}

// Parameters are layered: base is copied first, then sheetB, then sheetA, so a field that both
// sheets set keeps sheetA's value. With a null base the existing contents stay underneath, which
// is how LoadSoundSheet updates m_defaultParams in place.
void CSoundManager::FillSoundParams(SoundParams* params, const DataSheet_Sound* sheetA, const DataSheet_Sound* sheetB,
                                    const SoundParams* base)
{
    if (params == nullptr)
        return;
    if (base != nullptr)
        *params = *base;
    if (sheetB != nullptr)
        ApplySoundSheet(sheetB, *params);
    if (sheetA != nullptr)
        ApplySoundSheet(sheetA, *params);
}

SoundParams* CSoundManager::GetGroupParams(SoundGroupRecord* record, std::uint32_t* outLastStart)
{
    // The shared defaults stand in for a missing record, and they are null until a first sheet is
    // loaded. outLastStart is left untouched when there are no parameters to read.
    SoundParams* params = record != nullptr && record->params != nullptr ? record->params.get() : m_defaultParams.get();
    if (outLastStart != nullptr && params != nullptr)
        *outLastStart = params->lastStart;
    return params;
}

// Looks for parameters from the nearest owner outwards: the entry's own, then its group's, then
// the defaults.
SoundParams* CSoundManager::GetEntryParams(CSoundGroupEntry* entry, std::uint32_t* outLastStart)
{
    if (entry == nullptr)
    {
        SoundParams* params = m_defaultParams.get();
        if (outLastStart != nullptr && params != nullptr)
            *outLastStart = params->lastStart;
        return params;
    }
    if (entry->params != nullptr)
    {
        if (outLastStart != nullptr)
            *outLastStart = entry->params->lastStart;
        return entry->params.get();
    }
    return GetGroupParams(entry->owner, outLastStart);
}

// The caller owns the returned record, which is not entered in m_groups. The group keeps a pointer
// to the record, so the record must stay at its address.
SoundGroupRecord* CSoundManager::NewSoundGroupRecord(const DataSheet_Sound* sheet)
{
    if (sheet == nullptr)
        return nullptr;
    auto* record = new SoundGroupRecord();
    record->params = NewSoundParams(sheet, nullptr, m_defaultParams.get());
    record->group = std::make_unique<CSoundGroup>(LabelOf(sheet), record);
    return record;
}

bool CSoundManager::LoadSoundSheet(const DataSheet_Sound* sheet)
{
    if (m_system == nullptr || !m_system->IsStarted() || sheet == nullptr)
        return false;
    // A sheet is applied to the shared defaults even when it has no files or its group exists
    // already. A new group copies the defaults as they stand at its own load, so the order in
    // which sheets are loaded matters.
    if (m_defaultParams != nullptr)
        FillSoundParams(m_defaultParams.get(), nullptr, sheet, nullptr);
    else
        m_defaultParams = NewSoundParams(nullptr, sheet, nullptr);
    if (sheet->m_files.Count() == 0)
        return true;
    const std::string key = UpperCase(LabelOf(sheet));
    if (m_groups.count(key) != 0)
        return true;
    auto record = std::make_unique<SoundGroupRecord>();
    record->params = NewSoundParams(nullptr, sheet, m_defaultParams.get());
    record->group = std::make_unique<CSoundGroup>(LabelOf(sheet), record.get());
    // Moving the unique_ptr into the map leaves the record at the same address, so this pointer
    // and the one inside its group stay valid.
    SoundGroupRecord* made = record.get();
    m_groups.emplace(key, std::move(record));
    for (std::uint32_t index = 0; index < sheet->m_files.Count(); ++index)
    {
        Sdk::CSound* sound = nullptr;
        std::unique_ptr<SoundParams> params;
        // A file that fails is logged and skipped: a sheet of three files with one failure gives a
        // group of two entries and still counts as loaded.
        if (LoadSoundFile(sheet, &sound, &params, made, index))
            made->group->AddEntry(sound, made, std::move(params));
        else
            Common::DebugPrint("Failed to load file %s\n", sheet->m_files.At(index).c_str());
    }
    return true;
}

bool CSoundManager::LoadSoundFile(const DataSheet_Sound* sheet, Sdk::CSound** outSound,
                                  std::unique_ptr<SoundParams>* outParams, SoundGroupRecord* record,
                                  std::uint32_t index)
{
    if (sheet == nullptr || outSound == nullptr || outParams == nullptr)
        return false;
    *outSound = nullptr;
    const std::string& name = sheet->m_files.At(index);
    if (index >= sheet->m_files.Count() || name.empty())
    {
        Common::DebugPrint("Empty sound filename for datasheet %s\n", sheet->GetName());
        return false;
    }
    // For a localized name the first two letters are swapped for the configured language: with
    // language "fr", "en/hello.wav" becomes "Sounds/fr/hello.wav".
    std::string path = "Sounds/" + name;
    // A localized file follows the game's language.
    if (name.rfind("fr", 0) == 0 || name.rfind("en", 0) == 0)
        path = "Sounds/" + m_config.language + name.substr(2);
    *outParams = NewSoundParams(sheet, nullptr, GetGroupParams(record, nullptr));
    (*outParams)->flags |= m_notInitialised ? SoundParams::FLAG_UNINITIALISED : Sdk::MODE_SOFT;
    // GetSound may change the flags it is given; the changes stay in this copy and the stored
    // parameters keep theirs.
    std::uint32_t flags = (*outParams)->flags;
    *outSound = GetSound(path.c_str(), flags, record != nullptr ? record->group.get() : nullptr);
    if (*outSound == nullptr)
    {
        // A failed load hands back neither a sound nor parameters.
        outParams->reset();
        return false;
    }
    return true;
}

bool CSoundManager::LoadSound(const DataSheet_Sound* sheet)
{
    return LoadSoundSheet(sheet);
}

bool CSoundManager::UnloadSound(const DataSheet_Sound* sheet)
{
    return UnloadSoundSheet(sheet);
}

bool CSoundManager::LoadSoundList(const SoundList* list)
{
    if (list != nullptr)
        for (std::uint32_t i = 0; i < list->m_sounds.Count(); ++i)
            LoadSoundSheet(list->m_sounds.At(i));
    return true;
}

bool CSoundManager::UnloadSoundList(const SoundList* list)
{
    if (list != nullptr)
        for (std::uint32_t i = 0; i < list->m_sounds.Count(); ++i)
            UnloadSoundSheet(list->m_sounds.At(i));
    return true;
}

bool CSoundManager::UnloadSoundSheet(const DataSheet_Sound* sheet)
{
    return sheet != nullptr && UnloadSoundGroup(LabelOf(sheet));
}

const DataSheet_Sound* CSoundManager::FindSoundSheet(const char* name)
{
    if (m_sheets == nullptr || name == nullptr)
        return nullptr;
    if (const DataSheet_Sound* sheet = m_sheets->GetSoundSheet(name))
        return sheet;
    // The flag is kept apart from the pointer, so a null answer is remembered and the list is not
    // asked for again.
    if (!m_activablesFetched)
    {
        m_activablesFetched = true;
        m_activables = m_sheets->GetActivableSoundList();
    }
    if (m_activables == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < m_activables->m_sounds.Count(); ++i)
    {
        const DataSheet_Sound* sheet = m_activables->m_sounds.At(i);
        // The label comparison is case-sensitive, unlike the group lookup in FindSoundGroup.
        if (sheet != nullptr && std::string_view(LabelOf(sheet)) == name)
            return sheet;
    }
    return nullptr;
}

SoundGroupRecord* CSoundManager::FindSoundGroup(const char* name)
{
    if (name == nullptr)
        return nullptr;
    auto it = m_groups.find(UpperCase(name));
    return it != m_groups.end() ? it->second.get() : nullptr;
}

// ---- the sound cache and loading ----

std::string CSoundManager::MakeSoundKey(const char* fileName, std::uint32_t flags) const
{
    // The mode flags that need a separate library sound become part of the key, so one file can be
    // cached both as 2D and as looping 3D. "Sounds/a.wav" with MODE_3D and MODE_LOOP gives
    // "Sounds/a.wav3DLoop", which GetSound then turns to upper case.
    std::string key = fileName != nullptr ? fileName : "";
    if ((flags & Sdk::MODE_SOFT) != 0)
        key += "Soft";
    if ((flags & Sdk::MODE_STREAM) != 0)
        key += "Stream";
    key += (flags & Sdk::MODE_3D) != 0 ? "3D" : "2D";
    if ((flags & Sdk::MODE_LOOP) != 0)
        key += "Loop";
    if ((flags & Sdk::MODE_CUSTOM_ROLLOFF) != 0)
        key += "CustomRolloff";
    return key;
}

Sdk::CSound* CSoundManager::FindCachedSound(const std::string& key) const
{
    // The key must be in upper case already, as GetSound stores it.
    auto it = m_soundCache.find(key);
    return it != m_soundCache.end() ? it->second.sound : nullptr;
}

Sdk::CSound* CSoundManager::GetSound(const char* fileName, std::uint32_t& flags, CSoundGroup* group)
{
    if (fileName == nullptr || m_system == nullptr)
        return nullptr;
    if (HasParentComponent(fileName))
    {
        Common::DebugPrint("Refused sound file %s: it climbs out of the data folder\n", fileName);
        return nullptr;
    }
    // This has to happen before the key is made, because MODE_SOFT is part of the key.
    if (m_notInitialised && (flags & Sdk::MODE_SOFT) != 0 && (flags & Sdk::MODE_LOOP) == 0)
        flags = (flags & ~Sdk::MODE_SOFT) | SoundParams::FLAG_UNINITIALISED;
    // Groups can share one cached memory sound, and UnloadSoundGroup keeps it while another group
    // still holds it.
    const std::string key = UpperCase(MakeSoundKey(fileName, flags));
    if (auto it = m_soundCache.find(key); it != m_soundCache.end())
        return (flags & Sdk::MODE_STREAM) != 0 ? nullptr : it->second.sound;  // one stream file per sound
    if (m_loading == nullptr)
    {
        if (!m_noLoadingLogged)
            Log("[Sound]No loading thread: sound files are not loaded\n");
        m_noLoadingLogged = true;
        return nullptr;
    }
    CachedSound cached;
    if ((flags & Sdk::MODE_STREAM) == 0)
    {
        // Set before the flags are copied into the pending load, because the sound is later
        // recreated from the loaded block with those flags.
        flags |= SoundParams::FLAG_MEMORY;
        // The sound is returned while still empty. Its mode stays 0 until CreateQueriedSounds
        // fills it, and PlaySound asks for no channel before that.
        cached.sound = m_system->CreateEmptySound(fileName);
        if (cached.sound == nullptr)
            return nullptr;
        PendingSoundLoad load;
        load.sound = cached.sound;
        load.flags = flags;
        // The record gets a heap block of its own because the loading thread writes through its
        // address, while m_pendingLoads may move its elements as it grows.
        load.data = std::make_unique<SoundLoadData>();
        load.group = group;
        // A null query means nothing was posted; CreateQueriedSounds treats such a load as
        // finished with no data.
        load.query = m_loading->PostLoad(load.data.get(), fileName);
        m_pendingLoads.push_back(std::move(load));
    }
    else
    {
        const std::string name(fileName);
        // Streams open by full data path: "Sounds/a.ogg" becomes "Data/Sounds/a.ogg", and a name
        // already starting with "Data" is kept. The cache key still uses the name as it was passed
        // in.
        const std::string path = name.rfind("Data", 0) == 0 ? name : "Data/" + name;
        cached.sound = m_system->CreateEmptySound(path.c_str());
        if (cached.sound == nullptr)
            return nullptr;
        cached.streamFile = CStreamFileGame::New(cached.sound, flags, *m_loading);
        if (cached.streamFile == nullptr)
        {
            // Nothing has been cached at this point, so a later call for the same file tries
            // again.
            delete cached.sound;
            return nullptr;
        }
        cached.ownsStreamFile = true;
        cached.streamFile->Open(path.c_str());
        m_openStreams.push_back(cached.streamFile);
    }
    m_soundCache.emplace(key, cached);
    return cached.sound;
}

// Searches the whole cache by pointer; null means a memory sound or one that is no longer cached.
CStreamFileGame* CSoundManager::FindStreamFile(const Sdk::CSound* sound) const
{
    for (const auto& [key, cached] : m_soundCache)
        if (cached.sound == sound)
            return cached.streamFile;
    return nullptr;
}

// The stream file belongs to the cache entry until the library sound takes it; deleting the sound then
// deletes it too. One with reads in flight waits in the deferred deletions.
void CSoundManager::DeleteCachedSound(CachedSound& cached, bool deferIfReading)
{
    if (cached.streamFile != nullptr)
    {
        cached.streamFile->Abandon();
        // The loading thread may still be writing into the stream file, so the sound and the
        // stream file are parked together and the caller just drops the cache entry.
        // CreateQueriedSounds deletes them once the read has finished.
        if (deferIfReading && !cached.streamFile->HasNoReadInFlight())
        {
            m_deferredDeletions.push_back({cached.sound, cached.streamFile, cached.ownsStreamFile});
            return;
        }
    }
    delete cached.sound;
    // Once the library sound has taken the stream file, the delete above has freed it already, and
    // a second Delete would free it twice.
    if (cached.ownsStreamFile && cached.streamFile != nullptr)
        cached.streamFile->Delete();
    cached = {};
}

void CSoundManager::CreateQueriedSounds()
{
    // Loads complete as one batch: with two done and one queued, all three wait. STATUS_ABANDONED
    // (4) lies above STATUS_DONE (3), so an abandoned query also counts as finished.
    const bool allDone = std::all_of(m_pendingLoads.begin(), m_pendingLoads.end(), [](const PendingSoundLoad& load) {
        return load.query == nullptr || load.query->GetStatus() >= SoundLoading::STATUS_DONE;
    });
    if (!m_pendingLoads.empty() && allDone)
    {
        for (PendingSoundLoad& load : m_pendingLoads)
        {
            std::uint8_t* data = load.data->data;
            // A group unloaded in the meantime has set group to null; the block is then freed
            // without being used.
            if (load.group != nullptr && load.sound != nullptr && data != nullptr)
            {
                // The mode tells whether the library accepted the data. If it stays 0 the block
                // still belongs to this load and is freed below, and the sound remains empty.
                m_system->RecreateSound(load.sound, data, load.flags, load.data->size, nullptr);
                if (load.sound->GetMode() != 0)
                    data = nullptr;  // the sound took the block
            }
            QelSound::Mem::Free(data, QUERIED_SOURCE);
            if (load.query != nullptr)
                load.query->Release();
        }
        m_pendingLoads.clear();
    }
    std::erase_if(m_deferredDeletions, [this](DeferredDeletion& deferred) {
        if (!deferred.streamFile->HasNoReadInFlight())
            return false;
        CachedSound cached{deferred.sound, deferred.streamFile, deferred.ownsStreamFile};
        DeleteCachedSound(cached, false);
        return true;
    });
    // A copy: a stream that opens retries waiting plays, which can change the open list.
    m_streamScratch.assign(m_openStreams.begin(), m_openStreams.end());
    for (CStreamFileGame* stream : m_streamScratch)
    {
        // An earlier stream in this loop may have started a play that changed the open list. The
        // pointer is only compared until it is found there, because a removed stream may already
        // be deleted.
        if (std::find(m_openStreams.begin(), m_openStreams.end(), stream) == m_openStreams.end())
            continue;
        const CStreamFileGame::PollResult result = stream->Poll();
        if (result.opened)
        {
            m_system->RecreateSound(stream->GetSound(), nullptr, stream->GetFlags(), 0, stream);
            // The sound naming this stream file shows that the library took it. Ownership then
            // passes to the sound, and the cache entry must no longer delete it.
            if (stream->GetSound()->GetStreamFile() == stream)
                for (auto& [key, cached] : m_soundCache)
                    if (cached.streamFile == stream)
                        cached.ownsStreamFile = false;
            RetryWaitingStreams();
        }
        // Finished work may have delivered what a refused play was missing, so the waiting tickets
        // are tried again; those refused once more return to the list.
        if (result.anything)
        {
            if (QelSound::CThreadXAudio* thread = QelSound::CThreadXAudio::Get(); thread != nullptr &&
                                                                                  !thread->IsStopping())
                thread->Wake();
            RetryWaitingStreams();
        }
    }
}

// ---- tickets ----

Sdk::CSoundTicket* CSoundManager::NewTicket(const char* name, int)
{
    return CreateTicket(name);
}

Sdk::CSoundTicket* CSoundManager::CreateTicket(const char* name)
{
    if (m_system == nullptr || !m_system->IsStarted())
        return nullptr;
    SoundGroupRecord* record = FindSoundGroup(name);
    if (record == nullptr)
        return nullptr;
    const SoundParams* params = GetGroupParams(record, nullptr);
    CSoundTicket* ticket = nullptr;
    // List mode 1 gives the sequence ticket and mode 3 a pool ticket whose kind depends on loop.
    // Other values, like the 2 used without parameters, give the plain random ticket.
    const std::int32_t mode = params != nullptr ? params->listMode : 2;
    if (mode == 1)
        ticket = new CSoundTicketSequence(m_random);
    else if (mode == 3 && params->loop)
        ticket = new CSoundTicketRandomPool(m_random);
    else if (mode == 3)
        ticket = new CSoundTicketRandomPoolOnce(m_random);
    else
        ticket = new CSoundTicketRandom(m_random);
    // Listed before Init because DestroyTicket ignores tickets it does not find in m_tickets, and
    // a failed Init relies on it to delete this one.
    m_tickets.push_back(ticket);
    if (ticket->Init(record->group.get(), nullptr))
        return ticket;
    DestroyTicket(ticket);
    return nullptr;
}

Sdk::CSoundTicket* CSoundManager::CreateTicketForSheet(const DataSheet_Sound* sheet)
{
    return sheet != nullptr ? CreateTicket(LabelOf(sheet)) : nullptr;
}

std::uint32_t CSoundManager::GetTicketGroupCount() const
{
    return static_cast<std::uint32_t>(m_tickets.size());
}

void CSoundManager::DestroyTicket(Sdk::CSoundTicket* ticket)
{
    // Stopping a ticket erases its instances, and one flagged for release calls back here with the
    // same ticket. This test ends that inner call, so the ticket is deleted once.
    if (ticket == nullptr || std::find(m_destroying.begin(), m_destroying.end(), ticket) != m_destroying.end())
        return;
    // An unknown ticket is ignored; only the pointer is compared, so a ticket that has already
    // been destroyed is not read.
    auto known = std::find(m_tickets.begin(), m_tickets.end(), ticket);
    if (known == m_tickets.end())
        return;
    m_destroying.push_back(ticket);
    StopTicket(ticket, true);
    // Read before the delete, which lowers the group's ticket count; a count of zero afterwards
    // means this was the last ticket.
    CSoundGroup* group = ticket->GetGroup();
    m_tickets.erase(std::find(m_tickets.begin(), m_tickets.end(), ticket));
    delete ticket;
    if (group != nullptr && group->m_ticketCount == 0)
    {
        // Only the last ticket abandons the group's streams: the others' streamed sound would stay silent.
        std::erase_if(m_openStreams, [group](CStreamFileGame* stream) {
            for (std::int32_t i = 0; i < group->GetCount(); ++i)
                if (group->GetSound(i) == stream->GetSound())
                {
                    stream->Abandon();
                    return true;
                }
            return false;
        });
        // The last ticket takes its group along, so CreateTicket returns null for this name until
        // the sheet is loaded again.
        UnloadSoundGroup(group->GetName().c_str());
    }
    m_destroying.erase(std::find(m_destroying.begin(), m_destroying.end(), ticket));
}

bool CSoundManager::UnloadSoundGroup(const char* name)
{
    if (name == nullptr)
        return false;
    // The name is read only here. It may point into the group's own name, which dies with the
    // erase at the end.
    auto found = m_groups.find(UpperCase(name));
    if (found == m_groups.end())
        return false;
    if (found->second == nullptr || found->second->group == nullptr)
    {
        m_groups.erase(found);
        return true;
    }
    CSoundGroup* group = found->second->group.get();
    auto usedBy = [](const CSoundGroup& g, const Sdk::CSound* sound) {
        for (std::int32_t i = 0; i < g.GetCount(); ++i)
            if (g.GetSound(i) == sound)
                return true;
        return false;
    };
    // The group's instances go first: clearing one lowers its group's playing count.
    WalkInstances([&](InstanceIterator it) {
        SoundInstance* instance = *it;
        Sdk::CSound* playing = instance->channel != nullptr ? instance->channel->GetCurrentSound() : nullptr;
        // Two ways to belong: the instance's ticket is on the group, or its channel plays a sound
        // the group holds, even when a ticket of another group started it.
        const bool ours = (instance->ticket != nullptr && instance->ticket->GetGroup() == group) ||
                          (playing != nullptr && usedBy(*group, playing));
        if (!ours)
            return;
        if (instance->ticket != nullptr)
            static_cast<CSoundTicket*>(instance->ticket)->m_playing = false;
        // The release flag is not honoured, since destroying a ticket here could unload a group in
        // the middle of this unload.
        EraseInstance(it, false);
    });
    for (auto it = m_soundCache.begin(); it != m_soundCache.end();)
    {
        Sdk::CSound* sound = it->second.sound;
        bool elsewhere = false;
        for (const auto& [key, record] : m_groups)
            if (record != nullptr && record->group != nullptr && record->group.get() != group &&
                usedBy(*record->group, sound))
                elsewhere = true;
        // A sound shared by groups A and B survives the unloading of A and is deleted when B is
        // unloaded later.
        if (!usedBy(*group, sound) || elsewhere)
        {
            ++it;
            continue;
        }
        for (PendingSoundLoad& load : m_pendingLoads)
            if (load.sound == sound)
            {
                load.sound = nullptr;  // its data is freed when it arrives
                load.group = nullptr;
            }
        // Both lists hold plain pointers, so the sound and its stream file leave them before they
        // are deleted.
        std::erase(m_waitingSounds, sound);
        std::erase(m_openStreams, it->second.streamFile);
        DeleteCachedSound(it->second, true);
        it = m_soundCache.erase(it);
    }
    // Tickets still on the group (an unload by sheet) are left empty rather than pointing at it.
    for (Sdk::CSoundTicket* ticket : m_tickets)
        if (ticket->GetGroup() == group)
        {
            std::erase(m_waitingStreams, ticket);
            static_cast<CSoundTicket*>(ticket)->Detach();
        }
    for (PendingSoundLoad& load : m_pendingLoads)
        if (load.group == group)
            load.group = nullptr;
    // Last, because group points into this record and is used by the steps above.
    m_groups.erase(found);
    return true;
}

CSoundGroupEntry* CSoundManager::PickEntry(Sdk::CSoundTicket* ticket)
{
    CSoundGroup* group = ticket != nullptr ? ticket->GetGroup() : nullptr;
    if (group == nullptr)
        return nullptr;
    // Next moves the ticket on, which is why PlaySound saves the ticket's state before picking and
    // restores it on a refusal.
    return group->GetEntry(ticket->Next());
}

bool CSoundManager::IsTicketPlaying(const Sdk::CSoundTicket* ticket) const
{
    return ticket != nullptr && static_cast<const CSoundTicket*>(ticket)->m_playing;
}

// ---- actors and fog ----

void CSoundManager::FollowActor(ISoundActor* actor)
{
    if (actor == nullptr)
        return;
    actor->m_soundManager = this;
    // An actor already known keeps its stored position; ReadActor is the one that overwrites it.
    m_actors.try_emplace(actor, actor->GetSoundPosition());
}

Math::LocalVector3 CSoundManager::ReadActor(ISoundActor* actor)
{
    const Math::LocalVector3 position = actor->GetSoundPosition();
    actor->m_soundManager = this;
    // The stored position is refreshed on each read and is what instances and requests fall back
    // on when the actor goes.
    m_actors[actor] = position;
    return position;
}

void CSoundManager::ForgetActor(ISoundActor* actor)
{
    auto known = m_actors.find(actor);
    if (known == m_actors.end())
        return;
    // Copied out before the entry is erased at the end.
    const Math::LocalVector3 last = known->second;
    for (SoundInstance* instance : m_instances)
        if (instance->actorInfo != nullptr && instance->actorInfo->GetActor() == actor)
        {
            instance->position = last;
            instance->actorInfo->Clear();
        }
    for (std::list<SoundPlayRequest>* list : {&m_fogList, &m_retryList})
        for (SoundPlayRequest& request : *list)
            if (request.actor == actor)
            {
                request.actor = nullptr;
                // A request that came with a position of its own keeps it; one without takes the
                // actor's last position, so it can still be played.
                if (!request.position)
                    request.position = last;
            }
    m_actors.erase(known);
}

bool CSoundManager::IsHidden(const Math::LocalVector3& position) const
{
    // Without a fog object nothing is hidden.
    return m_fog != nullptr && m_fog->IsHidden(position);
}

bool CSoundManager::HasFogRequest(const Sdk::CSoundTicket* ticket) const
{
    return std::any_of(m_fogList.begin(), m_fogList.end(),
                       [ticket](const SoundPlayRequest& request) { return request.ticket == ticket; });
}

Math::LocalVector3 CSoundManager::GetInstancePosition(SoundInstance& instance)
{
    ISoundActor* actor = instance.actorInfo != nullptr ? instance.actorInfo->GetActor() : nullptr;
    // The instance keeps a copy, so its last position remains usable after the actor has gone.
    if (actor != nullptr)
        instance.position = ReadActor(actor);
    return instance.position;
}

// ---- playing ----

std::uint32_t CSoundManager::DrawWait(const SoundParams& params)
{
    // A minimum of 0 means no wait, whatever the maximum says. With 100 and 300 the draw is 100 +
    // Next() % 201, so both 100 and 300 can come up; a maximum not above the minimum gives the
    // minimum.
    if (params.minWait == 0)
        return 0;
    if (params.minWait < params.maxWait)
        return params.minWait + static_cast<std::uint32_t>(m_random.Next()) % (params.maxWait - params.minWait + 1);
    return params.minWait;
}

// True means the play started, is waiting for its start delay or was parked in the fog list; in
// the parked case *outChannel stays null, so callers that need the channel must test it. The
// checks that change nothing come first, then the pick from the ticket, then the channel and the
// instance.
bool CSoundManager::PlaySound(Sdk::CSoundTicket* ticket, CSoundGroupEntry* entry, ISoundActor* actor,
                              const Math::LocalVector3* position, Sdk::CSoundChannel** outChannel, bool muted,
                              bool queueIfHidden, bool ignoreWait)
{
    if (outChannel != nullptr)
        *outChannel = nullptr;
    if (m_instances.size() >= MAX_INSTANCES || ticket == nullptr || m_system == nullptr)
        return false;
    CSoundGroup* group = ticket->GetGroup();
    if (group == nullptr)
        return false;
    SoundParams* params = GetGroupParams(group->GetOwner(), nullptr);
    if (params == nullptr)
        return false;
    auto* soundTicket = static_cast<CSoundTicket*>(ticket);
    if (params->Is3D())
    {
        // An actor's current position wins over a given one, and a 3D play with neither is
        // refused.
        std::optional<Math::LocalVector3> test;
        if (actor != nullptr)
            test = ReadActor(actor);
        else if (position != nullptr)
            test = *position;
        if (!test)
            return false;
        if (!params->playInFog && IsHidden(*test))
        {
            // A ticket has at most one parked request. The actor is followed so that the request's
            // pointer is cleared if the actor goes while it waits.
            if (!queueIfHidden || HasFogRequest(ticket))
                return false;
            FollowActor(actor);
            m_fogList.push_back({ticket, actor, position != nullptr ? std::optional(*position) : std::nullopt});
            return true;
        }
        if (params->playInFog)
        {
            Math::LocalVector3 listener;
            m_system->Get3DListener(0, &listener, nullptr, nullptr, nullptr);
            // Out of earshot, the play is parked whatever queueIfHidden says. When Update tries it
            // again and it is still too far away, the existing request is found, the answer is
            // false and the request stays where it is.
            if (listener.Distance(*test) > params->distanceMax)
            {
                if (HasFogRequest(ticket))
                    return false;
                FollowActor(actor);
                m_fogList.push_back({ticket, actor, test});
                return true;
            }
        }
    }
    if (group->m_playingCount >= params->maxInstances)
        return false;
    if (params->category < 0 || params->category >= SOUND_CATEGORY_COUNT)
        return false;
    Sdk::CSoundChannelGroup* channelGroup = GetChannelGroup(params->category);
    // A silent category takes no channel at all, and the sound does not start later when the
    // volume is raised.
    if (channelGroup != nullptr && channelGroup->GetVolume() <= 0.0f)
        return false;
    // Zero means no start time has been set; otherwise the ticket waits for the moment worked out
    // after its last start.
    if (soundTicket->m_nextStart != 0 && m_totalTime < soundTicket->m_nextStart)
        return false;
    // Past this point a refusal takes the pick back: the ticket and the generator are left as they were.
    const bool picks = entry == nullptr;
    CSoundTicketPick pick;
    const CSoundRandom randomBeforePick = m_random;
    if (picks)
    {
        soundTicket->SavePick(pick);
        entry = PickEntry(ticket);
    }
    // Update may try the same request every frame. Without the restore, each refusal would move a
    // sequence ticket on by one entry. An entry given by the caller was not picked, so nothing is
    // restored for it.
    auto refuse = [&]
    {
        if (picks)
        {
            soundTicket->RestorePick(pick);
            m_random = randomBeforePick;
        }
        return false;
    };
    if (entry == nullptr)
        return refuse();
    // A group limited to one instance plays with the group's parameters; only a higher limit lets
    // the entry's own count.
    SoundParams* instanceParams = params->maxInstances > 1 ? GetEntryParams(entry, nullptr) : params;
    if (instanceParams == nullptr || entry->sound == nullptr)
        return refuse();
    Sdk::CSound* sound = entry->sound;
    // A sound still empty (its memory file loading, its stream not yet open) is one the library cannot read: it
    // takes the no-channel way below without asking, so a stream still waits for its open.
    Sdk::CSoundChannel* channel = sound->GetMode() != 0 ? m_system->PlaySound(sound, true, nullptr) : nullptr;
    if (channel == nullptr)
    {
        CStreamFileGame* stream = FindStreamFile(sound);
        // A streamed sound with no channel queues its ticket once and restarts its stream. The
        // answer is still false; RetryWaitingStreams plays the ticket when data arrives.
        if ((instanceParams->flags & Sdk::MODE_STREAM) != 0 && !muted)
        {
            if (std::find(m_waitingStreams.begin(), m_waitingStreams.end(), ticket) != m_waitingStreams.end())
                return refuse();
            if (stream != nullptr)
                stream->Restart();
            m_waitingStreams.push_back(ticket);
            return refuse();
        }
        // A muted play restarts the stream once only: m_waitingSounds remembers the sound until a
        // play of it gets a channel.
        if (!muted || std::find(m_waitingSounds.begin(), m_waitingSounds.end(), sound) != m_waitingSounds.end())
            return refuse();
        m_waitingSounds.push_back(sound);
        if (stream != nullptr)
            stream->Restart();
        return refuse();
    }
    std::erase(m_waitingSounds, sound);
    float frequency = channel->GetFrequency();
    // Drawn evenly between the two limits: with 40000 and 48000, a draw of 0 gives 40000 and one
    // of 32767 gives 48000. If either limit is not positive, the channel keeps its own frequency.
    if (instanceParams->frequencyMin > 0.0f && instanceParams->frequencyMax > 0.0f)
        frequency = instanceParams->frequencyMin + (instanceParams->frequencyMax - instanceParams->frequencyMin) *
                                                       (static_cast<float>(m_random.Next()) / 32767.0f);
    if (instanceParams->category != SOUND_CATEGORY_MUSIC)
        channel->SetFrequency(frequency);
    // Muting applies to 2D sounds only; 3D instances have their level worked out from distance in
    // StepInstance.
    const bool silent = !instanceParams->Is3D() && muted;
    channel->SetVolume(silent ? 0.0f : instanceParams->volume);
    channel->SetPriority(instanceParams->priority);
    if (channelGroup != nullptr)
    {
        // The older speaker sounds are stopped before the new instance is listed; afterwards the
        // new one would be stopped as well.
        if (instanceParams->category == SOUND_CATEGORY_SPEAKER)
            StopSpeakerSounds();
        channel->SetChannelGroup(channelGroup);
    }
    SoundInstance* instance = NewInstance();
    if (instance == nullptr)
    {
        delete channel;
        return refuse();
    }
    if (!InitInstance(*instance, ticket, channel, *instanceParams, actor, position, frequency,
                      silent ? 0.0f : instanceParams->volume))
    {
        // Initialisation fails before the instance has taken anything, so giving back its memory
        // is enough.
        m_instancePool->Free(instance);
        delete channel;
        return refuse();
    }
    m_instances.push_back(instance);
    // The channel was made paused. With a start delay it stays so, and StepInstance unpauses it
    // when the delay runs out.
    if (instanceParams->startDelay <= 0.0f)
    {
        channel->SetPaused(false);
        soundTicket->m_playing = true;
        std::uint32_t lengthMs = 0;
        sound->GetLength(&lengthMs, 0);
        instanceParams->lastStart = m_totalTime;
        params->lastStart = m_totalTime;
        // The next start waits for the sound's length plus the drawn wait: started at 10000 ms
        // with a length of 2000 and a wait of 500, the ticket is refused until 12500. ignoreWait
        // sets no new time, but the check above still applies to it.
        if (!ignoreWait)
            soundTicket->m_nextStart = m_totalTime + lengthMs + DrawWait(*params);
    }
    if (outChannel != nullptr)
        *outChannel = channel;
    return true;
}

bool CSoundManager::InitInstance(SoundInstance& instance, Sdk::CSoundTicket* ticket, Sdk::CSoundChannel* channel,
                                 const SoundParams& params, ISoundActor* actor, const Math::LocalVector3* position,
                                 float frequency, float volume)
{
    if (channel == nullptr)
        return false;
    instance.channel = channel;
    instance.ticket = ticket;
    // A private copy, so loading or unloading a sheet does not change an instance that is already
    // running.
    instance.params = new SoundParams(params);
    instance.volume = volume;
    instance.frequency = frequency;
    // ClearInstance takes this back, and the count is what maxInstances is tested against.
    if (CSoundGroup* group = ticket->GetGroup())
        ++group->m_playingCount;
    FollowActor(actor);
    instance.actorInfo = new CSoundActorInfo(actor);
    // States used from here on: 1 waits for the start delay, 2 fades in, 3 plays, 4 waits for the
    // stop delay, 5 fades out, 7 fades out without ending, and 0 has ended. The delay is tested
    // first, because StepInstance goes on from 1 to 2 when there is also a fade-in.
    if (params.startDelay > 0.0f)
    {
        instance.state = 1;
        instance.timer = params.startDelay;
        channel->SetVolume(0.0f);
    }
    else if (params.fadeIn > 0.0f)
    {
        instance.state = 2;
        instance.timer = params.fadeIn;
        channel->SetVolume(0.0f);
    }
    else
    {
        instance.state = 3;
        instance.timer = 0.0f;
        channel->SetVolume(volume);
    }
    std::uint32_t lengthMs = 0;
    const bool hasLength = channel->GetCurrentSound() != nullptr && channel->GetCurrentSound()->GetLength(&lengthMs, 0);
    // Milliseconds become seconds, the unit of elapsed and the fades: 2500 gives 2.5.
    instance.length = static_cast<float>(lengthMs) * 0.001f;
    if (params.Is3D())
    {
        // A given point wins for the start, but an actor that is also present takes over in the
        // first StepInstance that reaches the 3D part.
        instance.position = position != nullptr ? *position : actor != nullptr ? ReadActor(actor) : ZERO;
        channel->Set3DAttributes(&instance.position, &ZERO);
        channel->Set3DOrientation(&EMITTER_FRONT, &EMITTER_TOP);
        channel->Set3DMinMaxDistance(params.distanceMin, params.distanceMax);
    }
    // Decides whether InstanceEnded may start the ticket again. In list mode 2 stepLoop is enough,
    // while modes 1 and 3 need loop as well. A sound without a known length is not marked single.
    const bool continues = (params.stepLoop && params.listMode == 2) ||
                           (params.loop && params.stepLoop && (params.listMode == 1 || params.listMode == 3));
    instance.single = !continues && hasLength;
    instance.elapsed = 0.0f;
    return true;
}

void CSoundManager::ClearInstance(SoundInstance& instance)
{
    // Done while the ticket is still set, since the group is reached through it. The test for a
    // positive count keeps it from going below zero.
    CSoundGroup* group = instance.ticket != nullptr ? instance.ticket->GetGroup() : nullptr;
    if (group != nullptr && group->m_playingCount > 0)
        --group->m_playingCount;
    delete instance.actorInfo;
    instance.actorInfo = nullptr;
    delete instance.params;
    instance.params = nullptr;
    if (instance.channel != nullptr)
    {
        instance.channel->StopVoice();
        instance.channel->Stop();
        delete instance.channel;  // the adapter dies with its instance
    }
    instance.channel = nullptr;
    instance.ticket = nullptr;
    instance.volume = 1.0f;
    instance.state = 0;
    instance.frequency = 44100.0f;
    instance.elapsed = 0.0f;
}

CSoundManager::InstanceIterator CSoundManager::EraseInstance(InstanceIterator it, bool honourRelease)
{
    SoundInstance* instance = *it;
    // The ticket and the flag are read before ClearInstance resets the instance and its memory is
    // freed.
    Sdk::CSoundTicket* ticket = instance->ticket;
    const bool release = instance->releaseTicket;
    ClearInstance(*instance);
    m_instancePool->Free(instance);
    // Walks about to visit this node move past it while it is still linked; after the erase their
    // iterator would be dead.
    for (WalkCursor* cursor : m_cursors)
        if (cursor->next == it)
            ++cursor->next;
    WalkCursor next{m_instances.erase(it)};
    // Destroying the ticket may erase further instances, so the result is guarded by a cursor too.
    // If A and B share a ticket and A is erased with the release flag, B goes as well and the
    // returned iterator ends up past both.
    if (honourRelease && release)
    {
        m_cursors.push_back(&next);
        DestroyTicket(ticket);
        m_cursors.pop_back();
    }
    return next.next;
}

// A stopped ticket must not come back through a parked play, and a destroyed one must leave no
// pointer behind in these lists.
void CSoundManager::ForgetTicketRequests(Sdk::CSoundTicket* ticket)
{
    auto same = [ticket](const SoundPlayRequest& request) { return request.ticket == ticket; };
    m_fogList.remove_if(same);
    m_retryList.remove_if(same);
    std::erase(m_waitingStreams, ticket);
}

void CSoundManager::RewindGroupStreams(CSoundGroup* group)
{
    if (group == nullptr)
        return;
    // Rewinding at the stop lets the next play start at the beginning of the file instead of where
    // the last read ended.
    for (CStreamFileGame* stream : m_openStreams)
        for (std::int32_t i = 0; i < group->GetCount(); ++i)
            if (group->GetSound(i) == stream->GetSound())
                stream->Rewind();
}

void CSoundManager::StopInstanceUnsafe(SoundInstance& instance)
{
    // Marked first, so that the instance does not step on to another play when it ends, even if it
    // was already stopping.
    instance.single = true;
    // An instance already ended or stopping keeps its timer, so repeated stops do not lengthen the
    // fade. One with neither a stop delay nor a fade-out keeps its state and plays to its end.
    if (instance.state == 0 || instance.state == 4 || instance.state == 5)
        return;
    if (instance.params->stopDelay > 0.0f)
    {
        instance.state = 4;
        instance.timer = instance.params->stopDelay;
    }
    else if (instance.params->fadeOut > 0.0f)
    {
        instance.state = 5;
        instance.timer = instance.params->fadeOut;
    }
}

CSoundManager::InstanceIterator CSoundManager::StopInstance(InstanceIterator it, bool immediate)
{
    if (it == m_instances.end())
        return it;
    SoundInstance* instance = *it;
    Sdk::CSoundTicket* ticket = instance->ticket;
    ForgetTicketRequests(ticket);
    RewindGroupStreams(ticket != nullptr ? ticket->GetGroup() : nullptr);
    // A gentle stop leaves the instance in the list for StepInstance to finish. An immediate one
    // erases it, and the returned iterator may lie beyond other instances of the same ticket.
    if (!immediate)
    {
        StopInstanceUnsafe(*instance);
        return std::next(it);
    }
    if (ticket != nullptr)
        static_cast<CSoundTicket*>(ticket)->m_playing = false;
    return EraseInstance(it, true);
}

bool CSoundManager::StopTicket(Sdk::CSoundTicket* ticket, bool immediate)
{
    if (ticket == nullptr)
        return false;
    ForgetTicketRequests(ticket);
    RewindGroupStreams(ticket->GetGroup());
    WalkInstances([&](InstanceIterator it) {
        if ((*it)->ticket != ticket)
            return;
        if (immediate)
        {
            // Cleared before the erase, which may delete the ticket. The remaining visits compare
            // its pointer without reading it.
            static_cast<CSoundTicket*>(ticket)->m_playing = false;
            EraseInstance(it, true);
        }
        else
        {
            StopInstanceUnsafe(**it);
        }
    });
    return true;
}

bool CSoundManager::Play(Sdk::CSoundTicket* ticket)
{
    return PlaySound(ticket, nullptr, nullptr, nullptr, nullptr, false, false, false);
}

bool CSoundManager::Stop(Sdk::CSoundTicket* ticket)
{
    return StopTicket(ticket, false);
}

bool CSoundManager::PlayRequest(const SoundPlayRequest& request, bool queueIfHidden)
{
    if (request.ticket == nullptr)
        return false;
    // The stored position counts only without an actor, because an actor's position is read anew
    // by PlaySound.
    const Math::LocalVector3* position =
        request.actor == nullptr && request.position ? &*request.position : nullptr;
    return PlaySound(request.ticket, nullptr, request.actor, position, nullptr, false, queueIfHidden, false);
}

bool CSoundManager::PlayAtOrRetry(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position, bool retry)
{
    if (PlaySound(ticket, nullptr, nullptr, &position, nullptr, false, true, false))
        return true;
    // False is returned only when the play was filed for retry. A caller that wants no retry gets
    // true even though nothing started.
    if (!retry)
        return true;
    m_retryList.push_back({ticket, nullptr, position});
    return false;
}

bool CSoundManager::PlayAt(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position,
                           Sdk::CSoundChannel** outChannel)
{
    return PlaySound(ticket, nullptr, nullptr, &position, outChannel, false, false, false);
}

bool CSoundManager::PlayOn(Sdk::CSoundTicket* ticket, ISoundActor* actor, Sdk::CSoundChannel** outChannel)
{
    return PlaySound(ticket, nullptr, actor, nullptr, outChannel, false, false, false);
}

bool CSoundManager::PlayGlobal(Sdk::CSoundTicket* ticket, Sdk::CSoundChannel** outChannel, bool muted)
{
    return PlaySound(ticket, nullptr, nullptr, nullptr, outChannel, muted, false, false);
}

bool CSoundManager::PlayEntry(Sdk::CSoundTicket* ticket, CSoundGroupEntry* entry, Sdk::CSoundChannel** outChannel)
{
    return PlaySound(ticket, entry, nullptr, nullptr, outChannel, false, false, false);
}

bool CSoundManager::PlayOnNow(Sdk::CSoundTicket* ticket, ISoundActor* actor)
{
    return PlaySound(ticket, nullptr, actor, nullptr, nullptr, false, false, true);
}

void CSoundManager::FadeOutTicket(Sdk::CSoundTicket* ticket)
{
    for (SoundInstance* instance : m_instances)
        if (instance->ticket == ticket)
        {
            // State 7 keeps the instance alive, unlike state 5, so that FadeInTicket can bring it
            // back.
            instance->state = 7;
            instance->timer = instance->params->fadeOut;
        }
}

void CSoundManager::FadeInTicket(Sdk::CSoundTicket* ticket)
{
    for (SoundInstance* instance : m_instances)
        if (instance->ticket == ticket)
        {
            instance->state = 2;
            instance->timer = instance->params->fadeIn;
            // Taken from the parameters again, because an instance started muted has a volume of 0
            // and would otherwise fade in to silence.
            instance->volume = instance->params->volume;
        }
}

bool CSoundManager::ReleaseTicket(Sdk::CSoundTicket* ticket, bool stopNow)
{
    if (ticket == nullptr)
        return true;
    auto it = std::find_if(m_instances.begin(), m_instances.end(),
                           [ticket](const SoundInstance* instance) { return instance->ticket == ticket; });
    if (it == m_instances.end())
    {
        // With nothing playing there is no instance to carry the flag, so the ticket goes at once.
        DestroyTicket(ticket);
        return true;
    }
    SoundInstance* instance = *it;
    if (stopNow)
        StopInstance(it, false);
    // The gentle stop above does not erase, so the pointer is still good. One flagged instance is
    // enough: when it goes, EraseInstance destroys the ticket, which ends its other instances
    // immediately.
    instance->releaseTicket = true;
    return true;
}

void CSoundManager::StopSpeakerSounds()
{
    for (auto it = m_instances.begin(); it != m_instances.end();)
    {
        // The gentle stop erases nothing, so this loop needs no cursor.
        if ((*it)->channel != nullptr && (*it)->params->category == SOUND_CATEGORY_SPEAKER)
            it = StopInstance(it, false);
        else
            ++it;
    }
}

void CSoundManager::StopAllSounds()
{
    WalkInstances([this](InstanceIterator it) { StopInstance(it, true); });
}

void CSoundManager::RetryWaitingStreams()
{
    // A copy, because a refused play puts its ticket back in m_waitingStreams and a loop over the
    // live list could go on without end.
    const std::vector<Sdk::CSoundTicket*> waiting = m_waitingStreams;
    for (Sdk::CSoundTicket* ticket : waiting)
    {
        // An earlier play in this loop may have taken this ticket off, as a speaker sound does
        // when it stops the ones before it.
        if (std::find(m_waitingStreams.begin(), m_waitingStreams.end(), ticket) == m_waitingStreams.end())
            continue;
        std::erase(m_waitingStreams, ticket);  // a play that still finds no channel files it again
        Play(ticket);
    }
}

void CSoundManager::Pause()
{
    if (m_system == nullptr || !m_system->IsStarted())
        return;
    m_paused = true;
    // Dimming runs at 4000 ms for a full unit of volume, from the current level down to 0.5. From
    // 1.0 that is 2000 ms and from 0.75 it is 1000, so pausing during a rise continues without a
    // jump.
    m_dimmingTimer = (GetGroupVolume(SOUND_CATEGORY_GLOBAL) - 0.5f) * 4000.0f;
}

void CSoundManager::Resume()
{
    if (m_system == nullptr || !m_system->IsStarted())
        return;
    m_paused = false;
    // The same rate upwards: from 0.5 the rise to 1.0 takes 2000 ms. At a level of 1.0 the timer
    // is 0 and nothing runs.
    m_dimmingTimer = (1.0f - GetGroupVolume(SOUND_CATEGORY_GLOBAL)) * 4000.0f;
}

void CSoundManager::SetListener(const Math::LocalVector3& position, const Math::LocalVector3& facing)
{
    // One NaN would stay in the running sum of UpdateListener for good, so such a position is
    // dropped together with its facing.
    if (std::isnan(position.x) || std::isnan(position.y) || std::isnan(position.z))
        return;
    m_listenerPosition = position;
    m_listenerFacing = facing;
}

void CSoundManager::RestoreFrequencies(const Common::Dt&)
{
    // A factor of 1 means there is nothing to restore.
    if (m_pitchFactor == 1.0f)
        return;
    m_pitchFactor = 1.0f;
    for (SoundInstance* instance : m_instances)
        instance->channel->SetFrequency(instance->frequency);
}

// ---- the frame ----

// State 0: the file ended (or the library collected the channel). True when the instance left the list.
bool CSoundManager::InstanceEnded(InstanceIterator& it, bool collected)
{
    SoundInstance* instance = *it;
    const SoundParams& params = *instance->params;
    auto* ticket = static_cast<CSoundTicket*>(instance->ticket);
    if (params.stepLoop && !instance->single && !instance->releaseTicket)
    {
        const Math::LocalVector3 position = GetInstancePosition(*instance);
        const bool hidden = params.Is3D() && !params.playInFog && IsHidden(position);
        // A looping file on a live, visible channel carries on in the same instance. If the
        // library took the channel back or the spot is hidden, a new play has to be requested
        // instead.
        if ((params.flags & Sdk::MODE_LOOP) != 0 && !hidden && !collected)
        {
            instance->state = 3;
            instance->volume = params.volume;
            instance->elapsed = 0.0f;
            return false;
        }
        // The request keeps the actor if there is one and the last position for 3D sounds. A
        // hidden one waits for the fog to lift; the others are tried again in the next Update.
        SoundPlayRequest request{ticket, instance->actorInfo != nullptr ? instance->actorInfo->GetActor() : nullptr,
                                 params.Is3D() ? std::optional(position) : std::nullopt};
        (hidden ? m_fogList : m_retryList).push_back(request);
    }
    // Update drops fog requests whose ticket counts as playing, so this must be cleared for the
    // request filed above to survive.
    if (ticket != nullptr)
        ticket->m_playing = false;
    EraseInstance(it, true);
    return true;
}

// One instance's frame; true when it left the list.
bool CSoundManager::StepInstance(InstanceIterator& it, float dtSeconds, const Math::LocalVector3& listener)
{
    SoundInstance* instance = *it;
    Sdk::CSoundChannel* channel = instance->channel;
    const SoundParams& params = *instance->params;
    if (!channel->IsValid(0))
        return InstanceEnded(it, true);  // the library took the channel back
    if (params.category == SOUND_CATEGORY_FX)
    {
        // Pausing silences effects completely, while other categories play on. Returning before
        // the timers freezes fades and elapsed time, and state 1 stays paused because its delay is
        // still running.
        channel->SetPaused(m_paused || instance->state == 1);
        if (m_paused)
            return false;
    }
    // A start delay keeps its channel paused on purpose: only other paused channels are skipped.
    if (instance->state != 1 && channel->GetPaused())
        return false;
    switch (instance->state)
    {
    case 0:
        return InstanceEnded(it, false);
    case 1:
        m_fading = true;
        instance->timer -= dtSeconds;
        if (instance->timer <= 0.0f)
        {
            if (params.fadeIn > 0.0f)
            {
                instance->state = 2;
                // The fade starts from the present level: at volume 0.8 with a fade-in of 2 s, a
                // silent channel gets the full 2 s and one already at 0.4 gets 1 s.
                instance->timer = (1.0f - Ratio(channel->GetVolume(), instance->volume)) * params.fadeIn;
            }
            else
            {
                instance->timer = 0.0f;
                instance->state = 3;
                channel->SetVolume(instance->volume);
            }
            channel->SetPaused(false);
        }
        break;
    case 2:
        m_fading = true;
        instance->timer -= dtSeconds;
        // Linear in the time left: with 0.5 s of 2 s remaining and a volume of 0.8, the level is
        // (1 - 0.25) * 0.8 = 0.6.
        if (instance->timer > 0.0f)
            channel->SetVolume((1.0f - Ratio(instance->timer, params.fadeIn)) * instance->volume);
        else
        {
            instance->timer = 0.0f;
            instance->state = 3;
            channel->SetVolume(instance->volume);
        }
        break;
    case 4:
        m_fading = true;
        instance->timer -= dtSeconds;
        if (instance->timer <= 0.0f)
        {
            // With no fade-out the instance is erased directly, not through InstanceEnded, so no
            // further play is requested for it.
            if (params.fadeOut <= 0.0f)
            {
                if (instance->ticket != nullptr)
                    static_cast<CSoundTicket*>(instance->ticket)->m_playing = false;
                EraseInstance(it, true);
                return true;
            }
            instance->state = 5;
            // A channel that is already quieter gets a shorter fade: at half the instance's
            // volume, 2 s become 1 s.
            instance->timer = params.fadeOut * Ratio(channel->GetVolume(), instance->volume);
        }
        break;
    case 5:
        m_fading = true;
        instance->timer -= dtSeconds;
        // The factor is applied to the channel's present volume, so a 2D sound falls faster than a
        // straight line: from 1.0 with a 1 s fade in steps of 0.25 s it goes to 0.75, 0.375 and
        // about 0.09. A 3D level is worked out afresh below.
        if (instance->timer > 0.0f)
            channel->SetVolume(std::min(1.0f, std::max(0.0f, channel->GetVolume() * Ratio(instance->timer,
                                                                                             params.fadeOut))));
        else
        {
            instance->state = 0;
            channel->SetVolume(0.0f);
            // A fade that came from the end of one entry, not from a stop, can still step on to
            // the next play here.
            return InstanceEnded(it, false);
        }
        break;
    case 7:
        m_fading = true;
        instance->timer -= dtSeconds;
        // This fade starts from the instance's own volume, so it is linear and does not depend on
        // the previous frame's level.
        if (instance->timer > 0.0f)
            channel->SetVolume(std::min(1.0f, std::max(0.0f, instance->volume * Ratio(instance->timer,
                                                                                         params.fadeOut))));
        else
        {
            instance->state = 3;
            instance->timer = params.fadeIn;
            channel->SetVolume(0.0f);  // keeps playing silently
        }
        break;
    default:
        break;
    }
    if (params.Is3D() && instance->state != 0)
    {
        ISoundActor* actor = instance->actorInfo != nullptr ? instance->actorInfo->GetActor() : nullptr;
        if (actor != nullptr)
        {
            instance->position = ReadActor(actor);
            // Sounds without an actor keep the position they were given in InitInstance.
            channel->Set3DAttributes(&instance->position, &ZERO);
        }
        const float distance = listener.Distance(instance->position);
        // The fade is worked out again from the instance's volume, because the channel's volume
        // already contains last frame's distance falloff and using it would apply that falloff
        // twice.
        float base = instance->volume;
        if (instance->state == 5)
            base = instance->volume * Ratio(instance->timer, params.fadeOut);
        else if (instance->state == 2)
            base = (1.0f - Ratio(instance->timer, params.fadeIn)) * instance->volume;
        float level = base;
        // Full level up to distanceMin, silent from distanceMax, linear in between: with 10 and
        // 50, a listener 30 away hears (50 - 30) / 40 = 0.5 of the level. The last branch is
        // reached only when the maximum exceeds the minimum, so the divisor is positive.
        if (distance >= params.distanceMax)
            level = 0.0f;
        else if (distance > params.distanceMin)
            level = base * (params.distanceMax - distance) / (params.distanceMax - params.distanceMin);
        level = std::clamp(level, 0.0f, 1.0f);
        if (!params.playInFog && instance->state == 3 && IsHidden(instance->position))
        {
            instance->state = 5;
            instance->timer = params.fadeOut;
            FadeOutTicket(instance->ticket);
        }
        channel->SetVolume(level);
    }
    // Frames spent paused returned earlier and do not count towards the sound's length.
    instance->elapsed += dtSeconds;
    if (instance->elapsed > instance->length)
    {
        instance->state = 0;
        return InstanceEnded(it, false);
    }
    CSoundGroup* group = instance->ticket != nullptr ? instance->ticket->GetGroup() : nullptr;
    // In a group of several entries the end of one is faded: with a length of 10 s and a fade-out
    // of 2 s this starts after 8 s. The test for state 5 keeps the timer from being set again
    // every frame.
    if (instance->elapsed > instance->length - params.fadeOut && instance->state != 5 && group != nullptr &&
        group->GetCount() > 1)
    {
        instance->state = 5;
        instance->timer = params.fadeOut;
    }
    return false;
}

void CSoundManager::UpdateListener(float dtSeconds)
{
    // The listener is placed at the average of its positions over the last half second, which
    // smooths camera jumps. The sum is adjusted as samples enter and leave, so the history is not
    // added up again each frame.
    m_listenerClock += dtSeconds;
    m_listenerHistory.push_back({m_listenerPosition, m_listenerClock});
    m_listenerSum = {m_listenerSum.x + m_listenerPosition.x, m_listenerSum.y + m_listenerPosition.y,
                     m_listenerSum.z + m_listenerPosition.z};
    // At a clock of 10.0 s, samples taken at 9.5 or earlier are dropped. The sample just added is
    // newer than that and stays.
    while (!m_listenerHistory.empty() && m_listenerHistory.front().time <= m_listenerClock - 0.5f)
    {
        const Math::LocalVector3& dropped = m_listenerHistory.front().position;
        m_listenerSum = {m_listenerSum.x - dropped.x, m_listenerSum.y - dropped.y, m_listenerSum.z - dropped.z};
        m_listenerHistory.pop_front();
    }
    Math::LocalVector3 average = m_listenerPosition;
    if (!m_listenerHistory.empty())
    {
        const float count = static_cast<float>(m_listenerHistory.size());
        average = {m_listenerSum.x / count, m_listenerSum.y / count, m_listenerSum.z / count};
    }
    // The offset moves the listener along its facing, using the facing at the length it was given.
    const Math::LocalVector3 position{average.x + m_listenerOffset * m_listenerFacing.x,
                                      average.y + m_listenerOffset * m_listenerFacing.y,
                                      average.z + m_listenerOffset * m_listenerFacing.z};
    // A facing that cannot be normalised (zero, vertical, not finite) keeps the last valid front and top.
    Math::LocalVector3 front{m_listenerFacing.x, m_listenerFacing.y, -m_listenerFacing.z};
    // Horizontal and at right angles to front; its length is 0 when front is vertical. The test
    // below compares it with the length of front, so the scale of the facing does not matter.
    Math::LocalVector3 right{front.y, -front.x, 0.0f};
    const float frontLength = front.Length();
    const float rightLength = right.Length();
    if (IsFinite(front) && frontLength > 0.0f && std::isfinite(rightLength) && rightLength > 1e-6f * frontLength)
    {
        front = {front.x / frontLength, front.y / frontLength, front.z / frontLength};
        right.Normalize();
        m_listenerFront = front;
        // The cross product of front and right, both of unit length and perpendicular, so the
        // result needs no normalising.
        m_listenerTop = {front.y * right.z - front.z * right.y, front.z * right.x - front.x * right.z,
                         front.x * right.y - front.y * right.x};
    }
    const Math::LocalVector3 velocity;
    m_system->Set3DListener(0, &position, &velocity, &m_listenerFront, &m_listenerTop);
}

bool CSoundManager::Update(const Common::Dt& dt)
{
    if (m_system != nullptr)
        m_system->Update(dt);
    // A negative step counts as zero, since converting it to unsigned would throw the clock far
    // ahead and release all waiting tickets at once.
    m_totalTime += static_cast<std::uint32_t>(std::max(0, dt.ms));
    const float dtSeconds = static_cast<float>(dt.ms) * 0.001f;
    for (auto it = m_fogList.begin(); it != m_fogList.end();)
    {
        if (IsTicketPlaying(it->ticket))
        {
            it = m_fogList.erase(it);
            continue;
        }
        const SoundPlayRequest request = *it;
        bool played = false;
        // Starts as true so that a request without an actor goes straight to its stored position.
        bool actorHidden = true;
        if (request.actor != nullptr)
        {
            actorHidden = IsHidden(ReadActor(request.actor));
            if (!actorHidden)
                played = PlayRequest(request, false);
        }
        // The stored position is the second choice, used when the actor is gone or hidden and the
        // position itself can be seen.
        if (!played && actorHidden && request.position && !IsHidden(*request.position))
        {
            SoundPlayRequest byPosition{request.ticket, nullptr, request.position};
            played = PlayRequest(byPosition, false);
        }
        it = played ? m_fogList.erase(it) : std::next(it);
    }
    for (auto it = m_retryList.begin(); it != m_retryList.end();)
    {
        const SoundPlayRequest request = *it;
        // Queueing is allowed here: a retry whose spot turns out to be hidden moves to the fog
        // list, and the true it gets removes it from this one.
        it = PlayRequest(request, true) ? m_retryList.erase(it) : std::next(it);
    }
    CreateQueriedSounds();
    // Cleared before the walk, where StepInstance sets it again if a delay or fade is running.
    m_fading = false;
    if (m_dimmingTimer > 0.0f)
    {
        m_dimmingTimer -= static_cast<float>(dt.ms);
        const float t = m_dimmingTimer / 4000.0f;
        float level = m_paused ? t + 0.5f : 1.0f - t;
        // The last step can overshoot: paused with 8 ms left and a 16 ms frame, t is -0.002 and
        // the level 0.498, which is held at 0.5.
        level = level >= 1.0f ? 1.0f : level <= 0.5f ? 0.5f : level;
        SetGroupVolume(SOUND_CATEGORY_GLOBAL, level);
    }
    if (m_system != nullptr)
    {
        // The listener moves only in UpdateListener, after the walk: one read serves every instance.
        Math::LocalVector3 listener;
        m_system->Get3DListener(0, &listener, nullptr, nullptr, nullptr);
        // The answer of StepInstance is not needed, because the walk's cursor already knows the
        // next instance even if this one left the list.
        WalkInstances([&](InstanceIterator it) { StepInstance(it, dtSeconds, listener); });
        UpdateListener(dtSeconds);
    }
    RestoreFrequencies(dt);
    return true;
}
