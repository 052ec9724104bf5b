/*
 * Logs each play a battle asks for, then passes it to the real sound manager and notes whether it
 * started. CreateTicketForSheet remembers the sheet name behind each ticket; PlayAt and PlayOn
 * find it again through Record and add the subject. SoundRequestContext installs such a log in the
 * battle context, and its queries filter the requests and instances gathered since.
 */
#include "Support/SoundRequestLog.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CMovableObject.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/UnitRef.h"
#include "Database/DataSheet_Sound.h"
#include "Support/LevelFixtures.h"

#include "Common/Dt.h"

#include <cstdio>
#include <memory>

namespace TestSupport
{
// Positions are compared exactly, with no tolerance, so two runs match only when they place the
// sound at identical coordinates.
bool SoundRequest::SameAsk(const SoundRequest& other) const
{
    return step == other.step && sheet == other.sheet && subject == other.subject && unit == other.unit &&
           position.x == other.position.x && position.y == other.position.y && position.z == other.position.z &&
           frame == other.frame;
}

std::string SoundRequest::Format() const
{
    char subjectText[96] = "none";
    if (subject == Subject::Unit)
        std::snprintf(subjectText, sizeof(subjectText), "unit 0x%02x", unit);
    else if (subject == Subject::Position)
        std::snprintf(subjectText, sizeof(subjectText), "at %.3f %.3f %.3f", position.x, position.y, position.z);
    return "step " + std::to_string(step) + (frame ? " frame " : " fixed ") + sheet + " " + subjectText +
           (started ? " started" : " refused");
}

SoundRequestLog::SoundRequestLog() : m_loading(BuiltDataRoot())
{
    m_loading.m_immediate = true;
    SetSystemFactory([this] {
        auto system = std::make_unique<FakeSoundSystem>();
        // Ownership leaves with the returned pointer; m_system only observes, so it is good for as
        // long as the manager keeps the system.
        m_system = system.get();
        return system;
    });
    SetLoading(&m_loading);
    SetLog([](const char*) {});
}

SoundRequestLog::~SoundRequestLog()
{
    // The loading fake goes before the manager's own destructor runs.
    Release();
    SetLoading(nullptr);
}

bool SoundRequestLog::Start()
{
    return Init(0);
}

Sdk::CSoundTicket* SoundRequestLog::CreateTicketForSheet(const DataSheet_Sound* sheet)
{
    // Refusal is checked when a ticket is made, so tickets already handed out for that name still
    // play.
    if (sheet != nullptr && m_refused.count(sheet->GetName()) != 0)
        return nullptr;
    Sdk::CSoundTicket* ticket = CSoundManager::CreateTicketForSheet(sheet);
    // Tickets are keyed by address. If a new ticket reuses an old address, this assignment
    // replaces the old name.
    if (ticket != nullptr && sheet != nullptr)
        m_sheetOf[ticket] = sheet->GetName();
    return ticket;
}

SoundRequest& SoundRequestLog::Record(Sdk::CSoundTicket* ticket)
{
    // The entry is added before the manager is called, so the log follows the order of asking. The
    // returned reference lasts only until the next entry is added, as the vector may move.
    SoundRequest& request = m_requests.emplace_back();
    const CActorBattle* battle = GetCurrentBattle();
    const std::int32_t done = battle != nullptr ? battle->GetStepCount() : 0;
    // The count covers finished steps. With 11 done, a request from within a step belongs to step
    // 12, while one from a frame update belongs to step 11. With no battle, done is 0.
    request.step = m_inFrame ? done : done + 1;
    request.frame = m_inFrame;
    const auto sheet = m_sheetOf.find(ticket);
    request.sheet = sheet != m_sheetOf.end() ? sheet->second : "?";
    return request;
}

bool SoundRequestLog::PlayAt(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position,
                             Sdk::CSoundChannel** outChannel)
{
    SoundRequest& request = Record(ticket);
    request.subject = SoundRequest::Subject::Position;
    request.position = position;
    const bool started = CSoundManager::PlayAt(ticket, position, outChannel);
    m_requests.back().started = started;
    return started;
}

bool SoundRequestLog::PlayOn(Sdk::CSoundTicket* ticket, ISoundActor* actor, Sdk::CSoundChannel** outChannel)
{
    SoundRequest& request = Record(ticket);
    // The unit test comes first, so an actor matching both types is logged by its unit reference.
    // An actor of neither type, or a null one, keeps Subject::None.
    if (const auto* unit = dynamic_cast<const CActorUnit*>(actor))
    {
        request.subject = SoundRequest::Subject::Unit;
        request.unit = MakeUnitRef(unit);
    }
    else if (const auto* object = dynamic_cast<const CMovableObject*>(actor))
    {
        // Its place in the battle, not where it is drawn: the same at every frame rate.
        request.subject = SoundRequest::Subject::Position;
        request.position = object->GetPosition();
    }
    const bool started = CSoundManager::PlayOn(ticket, actor, outChannel);
    m_requests.back().started = started;
    return started;
}

std::string SoundRequestLog::Format() const
{
    std::string text;
    for (const SoundRequest& request : m_requests)
        text += request.Format() + "\n";
    return text;
}

SoundRequestContext::SoundRequestContext() : m_previousContext(GetBattleContext())
{
    m_soundSheets.Init(nullptr, BuiltDataRoot());
    // The log keeps using these sheets, so m_soundSheets is declared before m_sound and is
    // destroyed after it.
    m_sound.SetDataSheets(&m_soundSheets);
    // A failed start is not reported here; tests have to check m_soundStarted.
    m_soundStarted = m_sound.Start();
    GetBattleContext().sound = &m_sound;
}

SoundRequestContext::~SoundRequestContext()
{
    // Runs before the members are destroyed, so the context never points at a dead log. The whole
    // context is put back, which also undoes changes made to its other fields meanwhile.
    GetBattleContext() = m_previousContext;
}

const DataSheet_Sound* SoundRequestContext::Sheet(const char* name)
{
    return m_soundSheets.GetSoundSheet(name);
}

std::vector<SoundRequest> SoundRequestContext::Asked(const char* sheet) const
{
    std::vector<SoundRequest> found;
    for (const SoundRequest& request : m_sound.GetRequests())
        if (request.sheet == sheet)
            found.push_back(request);
    return found;
}

std::vector<const SoundInstance*> SoundRequestContext::InstancesOf(const Sdk::CSoundTicket* ticket) const
{
    std::vector<const SoundInstance*> found;
    // These are the manager's own objects, not copies, so read them before a later SoundFrame can
    // end them.
    for (const SoundInstance* instance : m_sound.GetInstances())
        if (instance->ticket == ticket)
            found.push_back(instance);
    return found;
}
}
