/*
 * Moves a sound slot from one name to the next: the held ticket is given back first, then the
 * record is looked up, its sounds are loaded and a ticket is made.
 */
#include "World/LevelSoundSlot.h"

#include "Database/CDataSheetManager.h"
#include "SoundManager/SoundManager.h"

CLevelSoundSlot::~CLevelSoundSlot()
{
    DestroyTicket();
}

void CLevelSoundSlot::DestroyTicket()
{
    if (m_sound != nullptr && m_ticket != nullptr)
        m_sound->DestroyTicket(m_ticket);
    m_ticket = nullptr;
}

bool CLevelSoundSlot::Set(const std::string& name, Lookup lookup)
{
    m_name = name.substr(0, NAME_SIZE - 1);
    // Runs before the early return below, so an empty name still gives the old ticket back.
    DestroyTicket();
    m_record = nullptr;
    if (m_name.empty() || m_sound == nullptr)
        return false;
    if (lookup == Lookup::SoundRecordOrList)
        m_record = m_sound->FindSoundSheet(m_name.c_str());
    else if (CDataSheetManager* sheets = m_sound->GetDataSheets())
        m_record = sheets->GetSoundSheet(m_name.c_str());
    if (m_record != nullptr && m_sound->LoadSoundSheet(m_record))
        m_ticket = m_sound->CreateTicketForSheet(m_record);
    return m_ticket != nullptr;
}
