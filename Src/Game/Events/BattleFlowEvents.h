#pragma once  // Src/Game/Events/BattleFlowEvents.h
#include "Events/CEventPool.h"

#include <cstdint>
#include <string>

// Events of the battle's flow around the fighting. Several carry a text key instead of a fixed text because the
// scripts and screens show them to the player: their log text is the key's localized text, copied as it stands.
// Without localized texts (none in the event context) such a text is "*** Unknown Translation ***". A unit in a
// log text is "<name> <warband index>". Main thread only.

// Why an order was refused, as the scripts know it.
enum class EFailedAction : std::int32_t
{
    None = 0,
    Undefined = 1,
    CooldownNotFinished = 2,
    NotEnoughLife = 3,
    NotEnoughMana = 4,
    NotEnoughFaith = 5,
    NotEnoughStamina = 6,
    Silenced = 7,
    Disarmed = 8,
    WrongWeaponSlot = 9,
    SkillCatInterdict = 10,
    CantTargetSelf = 11,
    CantTargetAlly = 12,
    CantTargetEnemy = 13,
    CantTargetCover = 14,
    CantTargetKO = 15,
    TargetTooClose = 16,
    CantSelectUnit = 17,
    NotEnoughtBandanges = 18,
    OnlyKoTarget = 19,
    NeedTarget = 20,
    OutOfMap = 21,
    Stun = 22,
    Root = 23,
    CantReachTarget = 24,
    OneAtTime = 25,
    MaxQueuedReach = 26,
    CantSaveOnFight = 27,
    SaveSucess = 28,
    SkillConditionsFail = 29,
    TargetImmun = 30,
    GroundSkill = 31,
    TargetAgonyOrDead = 32,
    CantUseSkillOnFight = 33,
    EventFailCharmed = 34,
    EventFailSleep = 35,
    EventFailReversed = 36,
    EventFailFear = 37,
    EventFailProvocked = 38,
};
constexpr std::int32_t FAILED_ACTION_COUNT = 39;

// The text key of a failure code ("GUI.translationtable:<name>"), or null for 0, 1 and anything outside 2..38.
// The key is static.
const char* GetFailedActionKey(std::int32_t code);
// The text key of what a chest gave (kinds 2..7), or null for any other kind. Static.
const char* GetActionChestKey(std::int32_t kind);
// The text key of an unlocked codex entry (kinds 0..3), or null for any other kind. Static.
const char* GetAchievementKey(std::int32_t kind);

// An order was refused, or a save refused (27) or done (28). Posted by the unit's order checks and states, the order
// queue, the skill use and charge states, the walk state, the save operation and scripts. No subject; m_unit is
// the unit concerned, if any.
class CEventActionFailed : public CEventPool<CEventActionFailed>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::ActionFailed;
    static constexpr const char* TYPE_NAME = "Action Failed";
    // The type name a done save (code 28) is logged under: it is no failure.
    static constexpr const char* SAVE_DONE_TYPE_NAME = "Save Done";
    static constexpr EventScope SCOPE = EventScope::General;
    const char* GetTypeName() const override;
    // The code's localized text ("Unknown Event Failed!" for a code without key), then, when it fitted,
    // " (<m_text>)" for code 28 or " (<unit label>)" for any other code with a unit.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    std::int32_t m_code = static_cast<std::int32_t>(EFailedAction::Undefined);  // scripts may set any value
    IEventUnit* m_unit = nullptr;
    char m_text[32] = {};  // the saved game's name, for code 28
};

// Items were collected from a chest (bandages, kind 7) or given by a script. No subject.
class CEventActionChest : public CEventPool<CEventActionChest>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::ActionChest;
    static constexpr const char* TYPE_NAME = "Action Chest";
    static constexpr EventScope SCOPE = EventScope::General;
    // The kind's localized text, "." for a kind without key; the amount is not printed.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    // For the script view: 1 bandages, 2 any glyphs, 3 weapon points, 0 anything else.
    std::int32_t GetScriptType() const;
    // For the script view: the Describe text, cut at 63 characters.
    std::string GetScriptText() const;
    // For the script view: the amount.
    std::int32_t GetScriptNb() const { return m_amount; }

    // 2 armour points, 3 offensive, 4 support, 5 defensive glyphs, 6 weapon points, 7 bandages.
    std::int32_t m_kind = 1;
    std::int32_t m_amount = 0;
};

// A codex entry was unlocked, by the battle or a script. No subject. The poster sets the kind and that kind's entry.
class CEventAchievement : public CEventPool<CEventAchievement>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Achievement;
    static constexpr const char* TYPE_NAME = "Achievement";
    static constexpr EventScope SCOPE = EventScope::General;
    // The kind's localized text, "." for a kind without key.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    std::int32_t m_kind = 0;  // 0 unit, 1 chapter, 2 image, 3 challenge
    // Names in the codex data, not owned.
    const char* m_unitEntry = nullptr;
    const char* m_chapterEntry = nullptr;
    const char* m_imageEntry = nullptr;
    const char* m_challengeEntry = nullptr;
};

// A control point's influence changed; posted by its influence update. Battle scope.
class CEventControlPoint : public CBattleEventInfo<CEventControlPoint>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::ControlPoint;
    static constexpr const char* TYPE_NAME = "Control Point";
    // Looks the point up in the running battle and reads its captor, total, owner and state now. No battle or no
    // such point reads as no captor ("Natural lose", warband 3) and 0 for the rest.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    std::int32_t m_controlPoint = 0;  // the point's id in the battle
    float m_influenceChange = 0.0f;
    char m_reason[32] = {};  // "Influenced" or "Natural lose"
};

// A warband won victory points. Subject: the warband.
class CEventVictoryPoint : public CWarbandEventInfo<CEventVictoryPoint>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::VictoryPoint;
    static constexpr const char* TYPE_NAME = "Victory Point";
    // Reads the warband's total now; without warband index -1 and total 0.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    std::int32_t m_points = 0;
};

// A unit of a warband was activated. Subject: the warband.
class CEventUnitActivationChange : public CWarbandEventInfo<CEventUnitActivationChange>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::UnitActivationChange;
    static constexpr const char* TYPE_NAME = "Unit activation change";
    // Without warband its index prints as -1.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    IEventUnit* m_unit = nullptr;
};

// An activable object was used. Subject: the user, or none when the map itself triggered it.
class CEventActivation : public CUnitEventInfo<CEventActivation>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Activation;
    static constexpr const char* TYPE_NAME = "Activation";
    // Without activable its id prints as 0.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    IEventActivable* m_activable = nullptr;
};

// The current command of a unit's order queue changed status. Subject: that unit. The queue deletes a command
// once it is done with it, while the history keeps the event for 100 more: so the event holds the command only
// until it is logged, and keeps the type and status the command had then.
class CEventCommand : public CUnitEventInfo<CEventCommand>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Command;
    static constexpr const char* TYPE_NAME = "Command";
    // Reads the command's status now while the event holds it, else the type and status kept when it was logged;
    // an event never given a command prints 0 for both.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
    // Keeps the command's type and status, lets go of the command, then hands the event to the history.
    void Log() override;

    // The command while the event is dispatched (its listeners read it); none once the event is logged.
    IEventCommand* m_command = nullptr;
    std::int32_t m_loggedType = 0;
    std::int32_t m_loggedStatus = 0;
};

// A unit gained experience. Subject: that unit.
class CEventXp : public CUnitEventInfo<CEventXp>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Xp;
    static constexpr const char* TYPE_NAME = "Xp";
    // With a level reached, the unit's record level (read now; 0 without unit) follows.
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    float m_experience = 0.0f;
    bool m_levelReached = false;
};
