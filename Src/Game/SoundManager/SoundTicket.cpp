/*
 * Picks which file of a sound group plays next. A group keeps its entries in the order they were
 * added; a ticket is bound to a group by Init, asked for an index by Next and unbound by Detach,
 * and the group turns that index into a sound or an entry. Attach copies the group's entry count
 * into the ticket, so entries added later are not drawn until the ticket attaches again. SavePick
 * and RestorePick bracket a Next whose pick may have to be undone.
 */
#include "SoundManager/SoundTicket.h"

#include "SoundManager/SoundParams.h"

#include <algorithm>

CSoundGroup::CSoundGroup(std::string name, SoundGroupRecord* owner) : m_name(std::move(name)), m_owner(owner)
{
}

CSoundGroup::~CSoundGroup() = default;

Sdk::CSound* CSoundGroup::GetSound(std::int32_t index) const
{
    const CSoundGroupEntry* entry = GetEntry(index);
    return entry != nullptr ? entry->sound : nullptr;
}

CSoundGroupEntry* CSoundGroup::GetEntry(std::int32_t index) const
{
    // The -1 of a ticket's Next ends here as null, so a caller may pass it on unchecked.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_entries[static_cast<std::size_t>(index)].get();
}

void CSoundGroup::AddEntry(Sdk::CSound* sound, SoundGroupRecord* owner, std::unique_ptr<SoundParams> params)
{
    if (sound == nullptr || owner == nullptr)
        return;
    auto entry = std::make_unique<CSoundGroupEntry>();
    entry->sound = sound;
    entry->owner = owner;
    entry->params = std::move(params);
    m_entries.push_back(std::move(entry));
}

SoundGroupRecord::~SoundGroupRecord() = default;

CSoundTicket::~CSoundTicket()
{
    // Derived destructors have detached by now, so m_group is null and the group's count is not
    // lowered twice.
    CSoundTicket::Detach();
}

bool CSoundTicket::Attach(::CSoundGroup* group)
{
    m_group = group;
    if (group == nullptr)
    {
        // A count of 0 makes Next answer -1 in every ticket class.
        m_count = 0;
        return false;
    }
    ++group->m_ticketCount;
    m_count = group->GetCount();
    return true;
}

void CSoundTicket::Detach()
{
    // The second test keeps the unsigned count from wrapping below 0.
    if (m_group != nullptr && m_group->m_ticketCount > 0)
        --m_group->m_ticketCount;
    m_group = nullptr;
    m_count = 0;
}

bool CSoundTicketSequence::Init(::CSoundGroup* group, void*)
{
    // One before the first entry, so that the first Next gives 0.
    m_index = -1;
    return Attach(group);
}

void CSoundTicketSequence::Detach()
{
    CSoundTicket::Detach();
    m_index = 0;
}

std::int32_t CSoundTicketSequence::Next()
{
    if (m_count <= 0)
        return -1;
    const std::int32_t next = m_index + 1;
    const SoundGroupRecord* owner = m_group != nullptr ? m_group->GetOwner() : nullptr;
    // Read anew at each pick, so a changed loop flag counts from the next call on.
    const bool loops = owner != nullptr && owner->params != nullptr && owner->params->loop;
    if (next >= m_count && !loops)
        return -1;  // the index stays: every later call answers -1 too
    // With 3 entries and index 2, next is 3: a looping group wraps to 0, any other has returned -1
    // above.
    m_index = next % m_count;
    return m_index;
}

bool CSoundTicketRandom::Init(::CSoundGroup* group, void*)
{
    m_index = -1;
    m_hasState = true;
    return Attach(group);
}

void CSoundTicketRandom::Detach()
{
    CSoundTicket::Detach();
    m_index = -1;
    m_hasState = false;
}

std::int32_t CSoundTicketRandom::Next()
{
    if (m_count <= 0 || !m_hasState)
        return -1;
    m_index = std::min(m_random->Next() % m_count, m_count - 1);
    return m_index;
}

std::int32_t CSoundDrawState::Draw(CSoundRandom& random, bool* outAllUsed)
{
    const std::int32_t range = maximum - minimum + 1;
    if (range <= 0)
        return -1;
    // A caller that passes outAllUsed is told of a full set and no number is drawn; without it the
    // set is emptied and a new cycle begins.
    if (outAllUsed != nullptr)
    {
        *outAllUsed = used.size() >= static_cast<std::size_t>(range);
        if (*outAllUsed)
            return -1;
    }
    else if (used.size() >= static_cast<std::size_t>(range))
    {
        used.clear();  // never loop for ever on a full set
    }
    std::int32_t drawn = 0;
    // Ends because at least one index is still free here. Each rejected number also advances the
    // generator, so one pick may consume several.
    do
        drawn = minimum + random.Next() % range;
    while (std::find(used.begin(), used.end(), drawn) != used.end());
    used.push_back(drawn);
    // Set by the draw that takes the last free index: with range 3, by the third.
    full = used.size() == static_cast<std::size_t>(range);
    return drawn;
}

bool CSoundTicketRandomPool::Init(::CSoundGroup* group, void*)
{
    m_index = 0;
    if (!Attach(group) || m_count <= 0)
    {
        m_count = 0;
        return false;
    }
    m_draw = std::make_unique<CSoundDrawState>();
    // Both bounds are inclusive: 5 entries give 0 to 4, a range of 5.
    m_draw->maximum = m_count - 1;
    return true;
}

void CSoundTicketRandomPool::Detach()
{
    CSoundTicket::Detach();
    m_index = 0;
    m_draw.reset();
}

std::int32_t CSoundTicketRandomPool::Next()
{
    if (m_count <= 0 || m_draw == nullptr)
        return -1;
    m_index = m_draw->Draw(*m_random, nullptr);
    // Emptied with the last pick of a cycle, so the next cycle may start with the index just
    // played. The full mark stays until the next Draw recomputes it.
    if (m_draw->full)
        m_draw->used.clear();
    return m_index;
}

void CSoundTicketRandomPool::SavePick(CSoundTicketPick& pick) const
{
    CSoundTicket::SavePick(pick);
    if (m_draw == nullptr)
        return;
    // Copied whole, because Next may empty the list as well as append to it.
    pick.used = m_draw->used;
    pick.full = m_draw->full;
}

void CSoundTicketRandomPool::RestorePick(const CSoundTicketPick& pick)
{
    CSoundTicket::RestorePick(pick);
    if (m_draw == nullptr)
        return;
    m_draw->used = pick.used;
    m_draw->full = pick.full;
}

bool CSoundTicketRandomPoolOnce::Init(::CSoundGroup* group, void* state)
{
    CSoundTicketRandomPool::Init(group, state);
    m_exhausted = false;
    return true;
}

void CSoundTicketRandomPoolOnce::Detach()
{
    CSoundTicketRandomPool::Detach();
    m_exhausted = true;
}

std::int32_t CSoundTicketRandomPoolOnce::Next()
{
    if (m_exhausted)
        return -1;
    // With nothing to draw from, the ticket counts as exhausted too.
    if (m_count <= 0 || m_draw == nullptr)
    {
        m_exhausted = true;
        return -1;
    }
    bool allUsed = false;
    const std::int32_t index = m_draw->Draw(*m_random, &allUsed);
    if (allUsed)
    {
        // m_index keeps the last real pick.
        m_exhausted = true;
        return -1;
    }
    m_index = index;
    return index;
}

void CSoundTicketRandomPoolOnce::SavePick(CSoundTicketPick& pick) const
{
    CSoundTicketRandomPool::SavePick(pick);
    pick.exhausted = m_exhausted;
}

void CSoundTicketRandomPoolOnce::RestorePick(const CSoundTicketPick& pick)
{
    CSoundTicketRandomPool::RestorePick(pick);
    m_exhausted = pick.exhausted;
}
