/*
 * Keeps one manager ticket per sound name, so a later play needs only a map lookup. A failed sheet
 * search or load stores nothing and is tried again on the next call, while a null ticket is stored
 * and not retried.
 */
#include "SoundManager/SoundPlayer.h"

#include "SoundManager/SoundManager.h"

CSoundPlayer::~CSoundPlayer()
{
    for (auto& [name, ticket] : m_tickets)
        m_manager->DestroyTicket(ticket);
    m_tickets.clear();
}

Sdk::CSoundTicket* CSoundPlayer::GetTicket(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::string key(name);
    if (auto it = m_tickets.find(key); it != m_tickets.end())
        return it->second;
    const DataSheet_Sound* sheet = m_manager->FindSoundSheet(name);
    if (sheet == nullptr || !m_manager->LoadSound(sheet))
        return nullptr;
    Sdk::CSoundTicket* ticket = m_manager->CreateTicketForSheet(sheet);
    m_tickets.emplace(key, ticket);
    return ticket;
}

bool CSoundPlayer::Play(const char* name)
{
    return m_manager->Play(GetTicket(name));
}
