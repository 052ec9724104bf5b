#pragma once  // Src/Game/World/LevelMusic.h
#include <string>
#include <vector>

class CSoundManager;
namespace Sdk
{
class CSoundTicket;
}

// One music node's track while a battle runs: the ticket and the manager that made it. Whether the track runs is
// asked of the manager (IsTicketPlaying): a channel pointer would die with its instance.
struct LevelMusicEntry
{
    CSoundManager* sound = nullptr;
    Sdk::CSoundTicket* ticket = nullptr;
};

// The music nodes' tracks by node name, in ascending byte order of the names. A name once entered stays; a
// departing node only clears its pointer.
class LevelMusicMap
{
public:
    static constexpr std::size_t NAME_SIZE = 1024;
    struct Item
    {
        std::string name;  // at most NAME_SIZE - 1 characters
        LevelMusicEntry* entry = nullptr;
    };

    // Enters the name (cut to NAME_SIZE - 1) before the first greater one; an equal name only takes the pointer.
    void Insert(const std::string& name, LevelMusicEntry* entry);
    // The entry of exactly that name, or none (also for an empty name or a cleared pointer).
    LevelMusicEntry* Find(const std::string& name) const;
    // Clears the pointer of the name when it still points at entry.
    void Forget(const std::string& name, const LevelMusicEntry* entry);
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// The level music of the process: the map, the track playing now and the names the battle plays out of a fight
// and in one. Main thread only; it lives for the process.
struct LevelMusicState
{
    static constexpr std::size_t MUSIC_NAME_SIZE = 256;
    static constexpr const char* DEFAULT_EXPLORATION = "exploration";
    static constexpr const char* DEFAULT_FIGHT = "fight";

    LevelMusicMap map;
    LevelMusicEntry* current = nullptr;
    std::string explorationName = DEFAULT_EXPLORATION;
    std::string fightName = DEFAULT_FIGHT;
};

LevelMusicState& GetLevelMusic();

// Fades the current track out and forgets it, resets both names, then starts every entered track silent (not
// positioned), each from the start. Called by the level once every node has seen the battle start.
void ResetLevelMusic();
// Only the two names back to "exploration" and "fight" (the battle does this once the nodes have started).
void ResetLevelMusicNames();
// [opt] The track of that node name; none for an empty name, an unknown one or a cleared one.
LevelMusicEntry* FindLevelMusic(const std::string& name);
// Makes the named track the one heard: the current one fades out, the named one (started silent first when it
// does not run) fades in. True when it is current already or now; false for no such track, or when it cannot
// start (the battle asks again on its next frame).
bool PlayLevelMusic(const std::string& name);
// Sets the track played out of a fight (in a fight) to a known name, switching over when the old one was heard;
// true. An unknown name gives false: the name goes back to "exploration" ("fight"), and when the old name's track
// was the current one the default one plays instead; nothing changes when the name was the default already.
bool SetExplorationMusic(const std::string& name);
bool SetFightMusic(const std::string& name);
// Fades the current track out and forgets it; true.
bool StopLevelMusic();
