/*
 * Switches the level's music between tracks that are started silent together, so that a change is
 * normally one fade out and one fade in. The process-wide LevelMusicState is shared by the
 * functions below: its map resolves node names to entries by binary search, and its current
 * pointer marks the track being heard. Setting a name reaches PlayLevelMusic only when the track
 * of the old name was the current one. Entries are held as bare pointers and nothing here deletes
 * them.
 */
#include "World/LevelMusic.h"

#include "SoundManager/SoundManager.h"

#include <algorithm>

namespace
{
// An entry without a manager counts as not running. StartSilent refuses it as well, which keeps
// PlayLevelMusic from using a null sound.
bool IsRunning(const LevelMusicEntry& entry)
{
    return entry.sound != nullptr && entry.sound->IsTicketPlaying(entry.ticket);
}

// A track starts silent and not positioned; the fades make it heard.
bool StartSilent(const LevelMusicEntry& entry)
{
    return entry.sound != nullptr && entry.sound->PlayGlobal(entry.ticket, nullptr, true);
}

void FadeOutCurrent(LevelMusicState& music)
{
    if (music.current != nullptr && music.current->sound != nullptr)
        music.current->sound->FadeOutTicket(music.current->ticket);
    music.current = nullptr;
}

// The exploration and the fight names follow the same rules, each with its own default.
bool SetMusicName(std::string& slot, const char* fallback, const std::string& name)
{
    LevelMusicState& music = GetLevelMusic();
    if (FindLevelMusic(name) != nullptr)
    {
        // Taken before the slot is overwritten, because the old name is what gets looked up. The
        // null test keeps an unknown old name from matching when nothing plays.
        const bool wasCurrent = music.current != nullptr && FindLevelMusic(slot) == music.current;
        slot = name.substr(0, LevelMusicState::MUSIC_NAME_SIZE - 1);
        if (wasCurrent)
            PlayLevelMusic(slot);
        return true;
    }
    if (slot == fallback)
        return false;
    // Both may be none: then the default track is asked for as well.
    const bool restart = FindLevelMusic(slot) == music.current;
    // Faded here because PlayLevelMusic returns before its own fade when the default track is not
    // entered, which would leave the old one sounding. Example: with "boss" as fight name and
    // current track, an unknown name fades "boss" out, and "fight" is then asked for.
    if (restart)
        FadeOutCurrent(music);
    slot = fallback;
    if (restart)
        PlayLevelMusic(slot);
    return false;
}
}

void LevelMusicMap::Insert(const std::string& name, LevelMusicEntry* entry)
{
    const std::string kept = name.substr(0, NAME_SIZE - 1);
    auto at = std::lower_bound(m_items.begin(), m_items.end(), kept,
                               [](const Item& item, const std::string& key) { return item.name < key; });
    if (at != m_items.end() && at->name == kept)
    {
        at->entry = entry;
        return;
    }
    // Inserting at the lower bound keeps the order the searches rely on. It can move the items, so
    // references into Items() do not survive it; the entry pointers do.
    m_items.insert(at, Item{kept, entry});
}

LevelMusicEntry* LevelMusicMap::Find(const std::string& name) const
{
    if (name.empty() || m_items.empty())
        return nullptr;
    auto at = std::lower_bound(m_items.begin(), m_items.end(), name,
                               [](const Item& item, const std::string& key) { return item.name < key; });
    return at != m_items.end() && at->name == name ? at->entry : nullptr;
}

void LevelMusicMap::Forget(const std::string& name, const LevelMusicEntry* entry)
{
    auto at = std::lower_bound(m_items.begin(), m_items.end(), name.substr(0, NAME_SIZE - 1),
                               [](const Item& item, const std::string& key) { return item.name < key; });
    // When a later node of the same name has replaced the pointer, the departing node's call
    // changes nothing.
    if (at != m_items.end() && at->entry == entry)
        at->entry = nullptr;
}

LevelMusicState& GetLevelMusic()
{
    static LevelMusicState state;
    return state;
}

void ResetLevelMusic()
{
    LevelMusicState& music = GetLevelMusic();
    FadeOutCurrent(music);
    ResetLevelMusicNames();
    // A failed start is ignored here, since PlayLevelMusic starts a track that is not running.
    for (const LevelMusicMap::Item& item : music.map.Items())
    {
        if (item.entry != nullptr && item.entry->ticket != nullptr)
            StartSilent(*item.entry);
    }
}

void ResetLevelMusicNames()
{
    LevelMusicState& music = GetLevelMusic();
    music.explorationName = LevelMusicState::DEFAULT_EXPLORATION;
    music.fightName = LevelMusicState::DEFAULT_FIGHT;
}

LevelMusicEntry* FindLevelMusic(const std::string& name)
{
    return GetLevelMusic().map.Find(name);
}

bool PlayLevelMusic(const std::string& name)
{
    LevelMusicState& music = GetLevelMusic();
    // Looked up before any fade, so an unknown name leaves the current track playing.
    LevelMusicEntry* entry = FindLevelMusic(name);
    if (entry == nullptr)
        return false;
    if (entry == music.current)
        return true;
    FadeOutCurrent(music);
    // On failure the old track is already fading and current is null, so a repeated call tries the
    // start again.
    if (!IsRunning(*entry) && !StartSilent(*entry))
        return false;
    entry->sound->FadeInTicket(entry->ticket);
    music.current = entry;
    return true;
}

bool SetExplorationMusic(const std::string& name)
{
    return SetMusicName(GetLevelMusic().explorationName, LevelMusicState::DEFAULT_EXPLORATION, name);
}

bool SetFightMusic(const std::string& name)
{
    return SetMusicName(GetLevelMusic().fightName, LevelMusicState::DEFAULT_FIGHT, name);
}

bool StopLevelMusic()
{
    FadeOutCurrent(GetLevelMusic());
    return true;
}
