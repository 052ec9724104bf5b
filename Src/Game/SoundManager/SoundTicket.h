#pragma once  // Src/Game/SoundManager/SoundTicket.h
#include "Common/CrtRandom.h"
#include "Common/NonCopyable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SoundParams;
struct SoundGroupRecord;
class CSoundGroup;

namespace Sdk
{
class CSound;

// The sounds of one loaded data sheet.
class CSoundGroup : public Common::CNonCopyable
{
public:
    virtual ~CSoundGroup() = default;
    virtual std::int32_t GetCount() const = 0;
    // Null for an index out of range.
    virtual CSound* GetSound(std::int32_t index) const = 0;
};

// What other subsystems hold for a loaded sound sheet: it picks the group's next entry and carries the earliest
// time of its next start. Made and destroyed only by the sound manager. Main thread.
class CSoundTicket : public Common::CNonCopyable
{
public:
    virtual ~CSoundTicket() = default;
    // The next entry's index, or -1 when there is none to play.
    virtual std::int32_t Next() = 0;
    virtual ::CSoundGroup* GetGroup() const = 0;
};
}

// The runtime generator's sequence, one per sound manager, so that its draws never shift the sequence other
// subsystems share.
using CSoundRandom = Common::CCrtRandom;

// One file of a group: its sound (owned by the manager's sound cache) and its own parameters (owned, or null).
struct CSoundGroupEntry
{
    Sdk::CSound* sound = nullptr;
    SoundGroupRecord* owner = nullptr;
    std::unique_ptr<SoundParams> params;
};

class CSoundGroup : public Sdk::CSoundGroup
{
public:
    CSoundGroup(std::string name, SoundGroupRecord* owner);
    ~CSoundGroup() override;
    std::int32_t GetCount() const override { return static_cast<std::int32_t>(m_entries.size()); }
    Sdk::CSound* GetSound(std::int32_t index) const override;
    // Nothing when sound or owner is null; takes params.
    void AddEntry(Sdk::CSound* sound, SoundGroupRecord* owner, std::unique_ptr<SoundParams> params);
    CSoundGroupEntry* GetEntry(std::int32_t index) const;
    const std::string& GetName() const { return m_name; }
    SoundGroupRecord* GetOwner() const { return m_owner; }

    std::uint32_t m_ticketCount = 0;
    std::uint32_t m_playingCount = 0;  // instances alive in the manager

private:
    std::string m_name;  // the sheet's sound name as written
    std::vector<std::unique_ptr<CSoundGroupEntry>> m_entries;
    SoundGroupRecord* m_owner;
};

// The manager's record of a loaded sheet: its group and the group's parameters, both owned.
struct SoundGroupRecord
{
    std::unique_ptr<CSoundGroup> group;
    std::unique_ptr<SoundParams> params;
    ~SoundGroupRecord();
};

// What a ticket's Next may change, kept across one pick.
struct CSoundTicketPick
{
    std::int32_t index = -1;
    std::vector<std::int32_t> used;
    bool full = false;
    bool exhausted = false;
};

// The fields every ticket class shares.
class CSoundTicket : public Sdk::CSoundTicket
{
public:
    explicit CSoundTicket(CSoundRandom& random) : m_random(&random) {}
    ~CSoundTicket() override;
    ::CSoundGroup* GetGroup() const override { return m_group; }
    // Attaches to group (its ticket count + 1). False without a group or when the class cannot draw.
    virtual bool Init(::CSoundGroup* group, void* state) = 0;
    virtual void Detach();
    // A play refused after its pick puts the ticket back as SavePick found it, so that the entry it picked is
    // still the next one (a one-file sequence asked before its file arrived would otherwise never play). The
    // generator the pick drew from is the caller's to put back.
    virtual void SavePick(CSoundTicketPick& pick) const { pick.index = m_index; }
    virtual void RestorePick(const CSoundTicketPick& pick) { m_index = pick.index; }

    std::uint32_t m_nextStart = 0;  // on the manager's total-time clock (ms); 0: no wait
    bool m_playing = false;

protected:
    bool Attach(::CSoundGroup* group);
    CSoundRandom* m_random;
    ::CSoundGroup* m_group = nullptr;
    std::int32_t m_index = -1;
    std::int32_t m_count = 0;
};

// Entries in file order; with the group's loop flag around again, else -1 after the last.
class CSoundTicketSequence : public CSoundTicket
{
public:
    using CSoundTicket::CSoundTicket;
    ~CSoundTicketSequence() override { Detach(); }
    std::int32_t Next() override;
    bool Init(::CSoundGroup* group, void* state) override;
    void Detach() override;
};

// Any entry, repeats allowed.
class CSoundTicketRandom : public CSoundTicket
{
public:
    using CSoundTicket::CSoundTicket;
    ~CSoundTicketRandom() override { Detach(); }
    std::int32_t Next() override;
    bool Init(::CSoundGroup* group, void* state) override;
    void Detach() override;

private:
    bool m_hasState = false;
};

// The indices a pool ticket has drawn in its current cycle.
struct CSoundDrawState
{
    std::vector<std::int32_t> used;  // in draw order
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    bool full = false;
    // A new index not drawn yet. With outAllUsed: -1 and true when every index is used.
    std::int32_t Draw(CSoundRandom& random, bool* outAllUsed);
};

// Every entry once in random order, then a new cycle.
class CSoundTicketRandomPool : public CSoundTicket
{
public:
    using CSoundTicket::CSoundTicket;
    ~CSoundTicketRandomPool() override { CSoundTicketRandomPool::Detach(); }
    std::int32_t Next() override;
    bool Init(::CSoundGroup* group, void* state) override;
    void Detach() override;
    void SavePick(CSoundTicketPick& pick) const override;
    void RestorePick(const CSoundTicketPick& pick) override;

protected:
    std::unique_ptr<CSoundDrawState> m_draw;
};

// Every entry once in random order, then -1 for good.
class CSoundTicketRandomPoolOnce : public CSoundTicketRandomPool
{
public:
    using CSoundTicketRandomPool::CSoundTicketRandomPool;
    ~CSoundTicketRandomPoolOnce() override { CSoundTicketRandomPoolOnce::Detach(); }
    std::int32_t Next() override;
    bool Init(::CSoundGroup* group, void* state) override;
    void Detach() override;
    void SavePick(CSoundTicketPick& pick) const override;
    void RestorePick(const CSoundTicketPick& pick) override;

private:
    bool m_exhausted = false;
};

class ISoundActor;

// The actor a playing instance follows, or none. One per instance.
class CSoundActorInfo
{
public:
    explicit CSoundActorInfo(ISoundActor* actor = nullptr) : m_actor(actor) {}
    virtual ~CSoundActorInfo() = default;
    virtual bool Set(ISoundActor* actor)
    {
        m_actor = actor;
        return true;
    }
    virtual void Clear() { m_actor = nullptr; }
    ISoundActor* GetActor() const { return m_actor; }

private:
    ISoundActor* m_actor;
};
