#pragma once  // Src/Game/Battle/CActorActivable.h
#include "Events/EventSubjects.h"
#include "StateMachine/CActor.h"

#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstdint>
#include <string>

class CActorActivable;
class CActorBattle;
class CActorUnit;
class CGameMotionActor;
class CSoundManager;
class TilePrototype;
struct PropCollision;
namespace Havok
{
class DefaultAnimationControl;
}
namespace Sdk
{
class CSoundTicket;
}

// The visible states of an activable.
enum class ActivableState : std::int32_t
{
    Active = 0,
    Inactive = 1,
    Neutral = 2,
};

// The kind of activable, which decides the class the creator makes. Kind 4 is a second switch.
enum class ActivableType : std::int32_t
{
    PushButton = 0,
    MaintainedButton = 1,
    SwitchButton = 2,
    Chest = 3,
    SwitchButtonAlt = 4,
};

// The script side of an activable: told of every state change, after the battle event, and of the activable's
// deletion (it must not be reached after). Not owned.
class IActivableScript
{
public:
    virtual void OnActivation(CActorActivable& activable) = 0;
    virtual void OnActivableGone() = 0;

protected:
    ~IActivableScript() = default;
};

// What the creator fills before Init.
struct ActivableInit
{
    Math::LocalVector3 position;         // of the object, in level units
    Math::LocalVector3 operatingOffset;  // where a unit stands to work it, in the object's own frame
    Math::Quaternion orientation;        // of the object
    std::uint32_t guid = 0;              // the level tile prototype whose model it shows
    float activationTime = 0.0f;         // seconds of work for one activation
    ActivableState initialState = ActivableState::Active;
    ActivableType type = ActivableType::PushButton;
    bool once = false;         // usable for one state change only
    bool freeOpening = false;  // a unit works it from its position itself (offset ignored)
    IActivableScript* scriptObject = nullptr;  // [opt]
};

// An object of the battlefield that a unit works for a while to change its state: a push button, a button held
// while worked, a switch, a chest of bandages. The creator constructs it, calls Init, then sets canUse and (for a
// chest) the bandage bounds; the battle then owns it, steps it in its fight state and finds it by id. Units work it
// through their use state: StartActivation, a wait while the work time grows, then CancelActivation once ended.
// Every state change is a CEventActivation and a call to the script object. On screen it shows the model of its
// level tile prototype, plays the model's transition animation at each change and the state's loop after it, sounds
// through four tickets named after the model (ambient, while worked, entering Active, entering Inactive) and has an
// outline the scripts switch. None of that is read back by the fixed step: the model's place is the Init position,
// which the unit's use state reads. Main thread only.
class CActorActivable : public CActor, public IEventActivable
{
public:
    static constexpr std::int32_t NO_ID = -1;

    CActorActivable() = default;
    ~CActorActivable() override;

    // Lists the activable in the current battle (its id is its place there) and takes the init's values; the
    // state starts as the init's, coming from Neutral. False (one log line, nothing listed) without a current
    // battle or when its list holds 128 activables already: the creator then deletes it.
    bool Init(const ActivableInit& init);
    // A unit starts working it: user = unit [not null], activating, not ended. The worked time is kept.
    virtual void StartActivation(CActorUnit* unit);
    // The work stops: worked time 0, not activating, ended.
    virtual void CancelActivation();
    // The work time was reached. Base: nothing.
    virtual void OnActivated();
    // The state changes (the same state counts as a change): the event is posted, the script told, ended set,
    // and a once-activable is disabled.
    void SetState(ActivableState state);

    // The fixed step: while activating and not ended, the activation completes on the first step whose worked
    // time has reached the activation time; otherwise the worked time grows by the step. True.
    bool Step(const Common::Dt& dt) override;
    // The frame update. True.
    bool Update(const Common::Dt& dt) override;

    // Clears the user when that unit is about to go, and stops the work it was doing.
    void ForgetUnit(const CActorUnit* gone);

    // The outline on or off; ClearHighlight switches it off. Nothing without a model.
    void SetHighlight(bool on);
    void ClearHighlight();

    std::int32_t GetId() const { return m_id; }
    CActorBattle* GetBattle() const { return m_battle; }
    // [opt] The unit that started the last activation; kept after it.
    CActorUnit* GetUser() const { return m_user; }
    float GetElapsed() const { return m_elapsed; }
    float GetActivationTime() const { return m_activationTime; }
    ActivableState GetState() const { return m_state; }
    ActivableState GetPreviousState() const { return m_previousState; }
    bool IsActivating() const { return m_activating; }
    bool IsEnded() const { return m_ended; }
    bool CanUse() const { return m_canUse; }
    void SetCanUse(bool canUse) { m_canUse = canUse; }
    // Usable and not being worked: a unit may start on it.
    bool IsFree() const { return m_canUse && !m_activating; }
    const Math::LocalVector3& GetOperatingPoint() const { return m_operatingPoint; }
    const Math::LocalVector3& GetOperatingOffset() const { return m_operatingOffset; }
    // Where the object stands (its model's place once it has one).
    const Math::LocalVector3& GetPosition() const { return m_position; }
    const Math::Quaternion& GetOrientation() const { return m_orientation; }
    std::uint32_t GetGuid() const { return m_guid; }
    bool IsOnce() const { return m_once; }
    bool IsFreeOpening() const { return m_freeOpening; }
    ActivableType GetType() const { return m_type; }
    IActivableScript* GetScriptObject() const { return m_scriptObject; }
    // [opt] Replaces the script object told of the state changes (none: nothing is told).
    void SetScriptObject(IActivableScript* object) { m_scriptObject = object; }
    bool IsAmbientStopped() const { return m_ambientStopped; }
    std::uint32_t GetFrameElapsedMs() const { return m_animElapsedMs; }
    // When not 0: the frame milliseconds after which the state's loop (and the ambient sound) start.
    std::uint32_t GetAnimDurationMs() const { return m_animDurationMs; }
    bool IsTransitionStarted() const { return m_transitionStarted; }
    bool IsInitialised() const { return m_initialised; }
    // [opt] The tile prototype the GUID names in the current world's level.
    TilePrototype* GetTilePrototype() const { return m_tilePrototype; }
    // [opt] The model, made when a prototype exists and the renderer runs.
    CGameMotionActor* GetModel() const { return m_model; }
    // [opt] The model's animation table (the prototype's collision record with its slot 3).
    const PropCollision* GetAnimTable() const { return m_animTable; }
    // [opt] The control of the animation the model plays.
    Havok::DefaultAnimationControl* GetAnimControl() const { return m_animControl; }
    Sdk::CSoundTicket* GetAmbientTicket() const { return m_ambientTicket; }
    Sdk::CSoundTicket* GetPrepareTicket() const { return m_prepareTicket; }
    Sdk::CSoundTicket* GetActiveTicket() const { return m_activeTicket; }
    Sdk::CSoundTicket* GetInactiveTicket() const { return m_inactiveTicket; }

    // The activables' sound names: the model file's base name (after the last "/", else after the last "\", up to
    // the next ".") in "ACTIVABLE_" + name + suffix, cut to 255 characters.
    static std::string SoundSheetName(const std::string& modelPath, const char* suffix);

    // IEventActivable.
    std::int32_t GetEventId() const override { return m_id; }

private:
    void MakeModel(const ActivableInit& init);
    void MakeTickets();
    void PlayTransition();
    void PlayStateLoop();
    void SwitchOutline(bool on);
    void PlayTicket(Sdk::CSoundTicket* ticket) const;
    void StopTicket(Sdk::CSoundTicket* ticket, bool immediate) const;

    CActorUnit* m_user = nullptr;
    std::int32_t m_id = NO_ID;
    CActorBattle* m_battle = nullptr;
    float m_elapsed = 0.0f;
    float m_activationTime = 0.0f;
    ActivableState m_state = ActivableState::Active;
    ActivableState m_previousState = ActivableState::Active;
    bool m_activating = false;
    bool m_ended = false;
    bool m_canUse = true;
    TilePrototype* m_tilePrototype = nullptr;
    CGameMotionActor* m_model = nullptr;  // owned
    const PropCollision* m_animTable = nullptr;  // the prototype's
    Math::LocalVector3 m_operatingPoint{0.0f, 1.0f, 0.0f};
    Math::LocalVector3 m_operatingOffset;
    Math::LocalVector3 m_position;
    Math::Quaternion m_orientation;
    std::uint32_t m_guid = 0;
    bool m_once = false;
    bool m_freeOpening = false;
    ActivableType m_type = ActivableType::PushButton;
    IActivableScript* m_scriptObject = nullptr;
    Havok::DefaultAnimationControl* m_animControl = nullptr;
    bool m_transitionStarted = false;
    std::uint32_t m_animElapsedMs = 0;
    std::uint32_t m_animDurationMs = 0;
    bool m_initialised = false;
    Sdk::CSoundTicket* m_ambientTicket = nullptr;
    bool m_ambientStopped = false;
    Sdk::CSoundTicket* m_prepareTicket = nullptr;
    Sdk::CSoundTicket* m_activeTicket = nullptr;
    Sdk::CSoundTicket* m_inactiveTicket = nullptr;
    CSoundManager* m_soundMaker = nullptr;  // made the tickets
};

// Goes Active when worked.
class CActorPushButton : public CActorActivable
{
public:
    void OnActivated() override;
};

// Active while worked; back to Inactive when the work stops.
class CActorMaintainedButton final : public CActorActivable
{
public:
    void CancelActivation() override;
    void OnActivated() override;
};

// Active and Inactive in turn; Neutral goes Active.
class CActorSwitchButton final : public CActorActivable
{
public:
    void OnActivated() override;
};

// A push button that gives its user's warband a number of bandages drawn between its bounds, then gives the gallery
// its chance of an unlock.
class CActorChest final : public CActorPushButton
{
public:
    void OnActivated() override;
    std::uint32_t GetMaxBandages() const { return m_maxBandages; }
    std::uint32_t GetMinBandages() const { return m_minBandages; }
    void SetBandageBounds(std::uint32_t maxBandages, std::uint32_t minBandages)
    {
        m_maxBandages = maxBandages;
        m_minBandages = minBandages;
    }

private:
    std::uint32_t m_maxBandages = 0;
    std::uint32_t m_minBandages = 0;
};

// The animation of an activable's table for a change between two states, found by the states' names ("Active",
// "Inactive", "Neutral"; a name the table lacks is its first entry): entry (to, from), which for to == from is the
// state's loop. 0 (none) for a table of no states.
std::int32_t FindActivableAnimation(const PropCollision& table, ActivableState to, ActivableState from);

// The creation the script layer runs: the class of the type constructed, Init, then canUse and, for a chest, its
// bandage bounds. None (one log line) when Init refuses; the battle owns what comes back.
CActorActivable* CreateActivable(const ActivableInit& init, bool canUse, std::uint32_t chestMaxBandages,
                                 std::uint32_t chestMinBandages);
