/*
 * Connects level nodes to the sound manager through a sheet name that yields a ticket. Playing,
 * stopping and entering the level music all need that ticket, and without one they do nothing. The
 * sound node plays on request, while the music node lists an entry of its own in the shared level
 * music from battle start until battle end or its destruction.
 */
#include "World/CLevelNodeSound.h"

#include "World/CLevel.h"
#include "World/LevelXml.h"

#include "SoundManager/SoundManager.h"

#include <tinyxml.h>

CLevelNodeSheetSound::CLevelNodeSheetSound(CLevel& level, const TiXmlElement& element, std::int32_t type)
    : CLevelNode(level, element, type), m_sheet(level.GetSoundManager())
{
}

CLevelNodeSound::CLevelNodeSound(CLevel& level, const TiXmlElement& element)
    : CLevelNodeSheetSound(level, element, TYPE_SOUND)
{
    std::string name;
    LevelXml::ReadString(element, "SheetName", name, SHEET_NAME_READ);
    LevelXml::ReadBool(element, "Enable", m_soundEnabled);
    // The name is read into a local first because SetSheetName also looks up the record and takes
    // the ticket.
    SetSheetName(name);
}

void CLevelNodeSound::Play()
{
    if (CSoundManager* sound = m_sheet.GetSoundManager(); sound != nullptr && GetTicket() != nullptr)
        sound->PlayAtOrRetry(GetTicket(), m_position, true);
}

void CLevelNodeSound::OnBattleEnd()
{
    if (CSoundManager* sound = m_sheet.GetSoundManager(); sound != nullptr && GetTicket() != nullptr)
        sound->StopTicket(GetTicket(), false);
}

TiXmlElement CLevelNodeSound::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteText(element, "SheetName", GetSheetName());
    LevelXml::WriteBool(element, "Enable", m_soundEnabled);
    return element;
}

CLevelNodeMusic::CLevelNodeMusic(CLevel& level, const TiXmlElement& element)
    : CLevelNodeSheetSound(level, element, TYPE_MUSIC)
{
    std::string name;
    LevelXml::ReadString(element, "SheetName", name, SHEET_NAME_READ);
    SetSheetName(name);
}

// The ticket goes with the slot after the entry has left the level music.
CLevelNodeMusic::~CLevelNodeMusic()
{
    LeaveLevelMusic();
}

void CLevelNodeMusic::OnBattleStart(ILevelBattleObjects& /*battle*/)
{
    if (GetTicket() == nullptr)
        return;
    // The level music holds a plain pointer to the entry. On a second battle start the old entry
    // must be taken out before the assignment below frees it.
    LeaveLevelMusic();
    m_entry = std::make_unique<LevelMusicEntry>(LevelMusicEntry{m_sheet.GetSoundManager(), GetTicket()});
    GetLevelMusic().map.Insert(m_name, m_entry.get());
}

void CLevelNodeMusic::OnBattleEnd()
{
    if (CSoundManager* sound = m_sheet.GetSoundManager(); sound != nullptr && GetTicket() != nullptr)
        sound->StopTicket(GetTicket(), false);
    LeaveLevelMusic();
}

void CLevelNodeMusic::LeaveLevelMusic()
{
    if (!m_entry)
        return;
    LevelMusicState& music = GetLevelMusic();
    // Both places that may point to the entry are cleared before it is freed.
    if (music.current == m_entry.get())
        music.current = nullptr;
    // The entry is passed along with the name, because a later node of the same name may have
    // taken the name over.
    music.map.Forget(m_name, m_entry.get());
    m_entry.reset();
}

TiXmlElement CLevelNodeMusic::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteText(element, "SheetName", GetSheetName());
    return element;
}
