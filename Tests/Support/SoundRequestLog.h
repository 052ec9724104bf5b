#pragma once  // Tests/Support/SoundRequestLog.h
#include "Game/SoundManager/SoundManagerFakes.h"
#include "SoundManager/SoundManager.h"

#include "Battle/BattleContext.h"
#include "Common/Dt.h"
#include "Common/Math/LocalVector3.h"
#include "Database/CDataSheetManager.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class DataSheet_Sound;

namespace TestSupport
{
// One play the battle asked of the sound manager.
struct SoundRequest
{
    enum class Subject
    {
        None,
        Unit,      // on a unit: its reference byte
        Position,  // at a point, or on an object that is no unit (its position in the battle)
    };
    std::int32_t step = 0;  // the step being run, or in a frame the last step run
    std::string sheet;      // the sound record's name; "?" for a ticket the log did not see made
    Subject subject = Subject::None;
    std::uint8_t unit = 0;
    Math::LocalVector3 position;
    bool frame = false;    // a frame update asked it
    bool started = false;  // the manager started an instance

    // The request without the manager's answer: what the battle asked.
    bool SameAsk(const SoundRequest& other) const;
    // "step 12 fixed Sfx_FireRoar unit 0x21 started", "... at 1.500 -2.000 0.000 refused", "... none ...".
    std::string Format() const;
};

// The real sound manager over the recording fakes of the sound interfaces, loading the build's Data folder at
// once, that keeps every play the battle asks of it (on an actor, or at a position) in order. The step numbers
// come from the running battle. Main thread.
class SoundRequestLog : public CSoundManager
{
public:
    SoundRequestLog();
    ~SoundRequestLog() override;

    // Starts the manager; false when it does not start.
    bool Start();
    // The frame updates around a battle's Update set this, so that what they ask is told apart.
    void SetInFrame(bool inFrame) { m_inFrame = inFrame; }
    // From now on no ticket is made for the record of that name, as for a record the data lacks.
    void RefuseSheet(const std::string& name) { m_refused.insert(name); }

    Sdk::CSoundTicket* CreateTicketForSheet(const DataSheet_Sound* sheet) override;
    bool PlayAt(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position,
                Sdk::CSoundChannel** outChannel = nullptr) override;
    bool PlayOn(Sdk::CSoundTicket* ticket, ISoundActor* actor, Sdk::CSoundChannel** outChannel = nullptr) override;

    const std::vector<SoundRequest>& GetRequests() const { return m_requests; }
    // One line per request.
    std::string Format() const;
    FakeSoundSystem* GetSystem() const { return m_system; }
    FakeSoundLoading& GetLoading() { return m_loading; }

private:
    SoundRequest& Record(Sdk::CSoundTicket* ticket);

    FakeSoundLoading m_loading;
    FakeSoundSystem* m_system = nullptr;
    std::map<const Sdk::CSoundTicket*, std::string> m_sheetOf;
    std::set<std::string> m_refused;
    std::vector<SoundRequest> m_requests;
    bool m_inFrame = false;
};

// A started log over the build's data sheets, made the battle context's sound manager while it lives; the context
// is put back as it was when it goes. Make it before the battle (a base or member declared first), so that the
// battle's tickets go back to it.
class SoundRequestContext
{
public:
    SoundRequestContext();
    ~SoundRequestContext();
    SoundRequestContext(const SoundRequestContext&) = delete;
    SoundRequestContext& operator=(const SoundRequestContext&) = delete;

    // [opt] The build's sound record of that name.
    const DataSheet_Sound* Sheet(const char* name);
    // One frame of the manager: loaded files arrive, instances advance and end.
    void SoundFrame(int ms = 50) { m_sound.Update(Common::Dt(ms)); }
    // The requests of the sheet, in order.
    std::vector<SoundRequest> Asked(const char* sheet) const;
    // The manager's instances of the ticket.
    std::vector<const SoundInstance*> InstancesOf(const Sdk::CSoundTicket* ticket) const;

    CDataSheetManager m_soundSheets;
    SoundRequestLog m_sound;
    bool m_soundStarted = false;

private:
    BattleContext m_previousContext;
};
}
