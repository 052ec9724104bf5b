#pragma once  // Src/Game/World/CLevelNodeSound.h
#include "World/CLevelNode.h"
#include "World/LevelMusic.h"
#include "World/LevelSoundSlot.h"

#include <memory>

// The two nodes of a level that name a sound record by its "SheetName" (126 characters read): the sound node
// (type 27) plays its sound at its position, the music node (type 29) gives the battle a track under its name.
// Each holds a ticket of the level's sound manager while its record's sounds load. Main thread.
class CLevelNodeSheetSound : public CLevelNode
{
public:
    static constexpr std::size_t SHEET_NAME_READ = CLevelSoundSlot::NAME_SIZE - 1;  // with the terminator

    // Takes the sheet: the old ticket goes; a name of a sound record whose sounds load gives a new one.
    void SetSheetName(const std::string& name) { m_sheet.Set(name, CLevelSoundSlot::Lookup::SoundRecord); }
    const std::string& GetSheetName() const { return m_sheet.GetName(); }
    const DataSheet_Sound* GetRecord() const { return m_sheet.GetRecord(); }
    Sdk::CSoundTicket* GetTicket() const { return m_sheet.GetTicket(); }

protected:
    CLevelNodeSheetSound(CLevel& level, const TiXmlElement& element, std::int32_t type);

    CLevelSoundSlot m_sheet;
};

class CLevelNodeSound final : public CLevelNodeSheetSound
{
public:
    CLevelNodeSound(CLevel& level, const TiXmlElement& element);

    // Plays the sound once at the node's position; what cannot start now (hidden in the fog, no free instance)
    // the sound manager keeps and starts later.
    void Play();
    // Stops the sound by its fade.
    void OnBattleEnd() override;
    TiXmlElement Save() const override;
    bool IsSoundEnabled() const { return m_soundEnabled; }

private:
    bool m_soundEnabled = false;  // "Enable": read and saved, nothing else reads it
};

class CLevelNodeMusic final : public CLevelNodeSheetSound
{
public:
    CLevelNodeMusic(CLevel& level, const TiXmlElement& element);
    // Gives the track back and leaves the level music (the map and the current track).
    ~CLevelNodeMusic() override;

    // With a ticket: enters the track in the level music under the node's name (a later node of the same name
    // takes the name over).
    void OnBattleStart(ILevelBattleObjects& battle) override;
    // Stops the track by its fade and leaves the level music.
    void OnBattleEnd() override;
    TiXmlElement Save() const override;
    const LevelMusicEntry* GetEntry() const { return m_entry.get(); }

private:
    void LeaveLevelMusic();

    std::unique_ptr<LevelMusicEntry> m_entry;
};
