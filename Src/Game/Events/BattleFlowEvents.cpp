/*
 * Turns battle-flow events into log texts and maps their codes to text keys. Each Describe wraps
 * the caller's buffer in a DescribeText, appends its pieces and returns the resulting length.
 * Failed actions, chests and achievements go from number to key to localized text; the others
 * format their own fields together with values read from the objects they point at. The text
 * source and the battle are taken from the event context at every call, so one event can read
 * differently later. A command event is the exception once logged, since it then prints copies.
 */
#include "Events/BattleFlowEvents.h"

#include "Database/LocalizedStringManager.h"
#include "Events/DescribeText.h"
#include "Events/EventUnitText.h"

#include <array>

namespace
{
// The position is the EFailedAction value, so the order must follow the enum: code 4 picks
// NotEnoughMana. A key inserted or dropped in the middle would shift the message of every later
// code.
constexpr std::array<const char*, FAILED_ACTION_COUNT> FAILED_ACTION_KEYS = {
    nullptr,
    nullptr,
    "GUI.translationtable:CooldownNotFinished",
    "GUI.translationtable:NotEnoughLife",
    "GUI.translationtable:NotEnoughMana",
    "GUI.translationtable:NotEnoughFaith",
    "GUI.translationtable:NotEnoughStamina",
    "GUI.translationtable:Silenced",
    "GUI.translationtable:Disarmed",
    "GUI.translationtable:WrongWeaponSlot",
    "GUI.translationtable:SkillCatInterdict",
    "GUI.translationtable:CantTargetSelf",
    "GUI.translationtable:CantTargetAlly",
    "GUI.translationtable:CantTargetEnemy",
    "GUI.translationtable:CantTargetCover",
    "GUI.translationtable:CantTargetKO",
    "GUI.translationtable:TargetTooClose",
    "GUI.translationtable:CantSelectUnit",
    "GUI.translationtable:NotEnoughtBandanges",
    "GUI.translationtable:OnlyKoTarget",
    "GUI.translationtable:NeedTarget",
    "GUI.translationtable:OutOfMap",
    "GUI.translationtable:Stun",
    "GUI.translationtable:Root",
    "GUI.translationtable:CantReachTarget",
    "GUI.translationtable:OneAtTime",
    "GUI.translationtable:MaxQueuedReach",
    "GUI.translationtable:CantSaveOnFight",
    "GUI.translationtable:SaveSucess",
    "GUI.translationtable:SkillConditionsFail",
    "GUI.translationtable:TargetImmun",
    "GUI.translationtable:GroundSkill",
    "GUI.translationtable:TargetAgonyOrDead",
    "GUI.translationtable:CantUseSkillOnFight",
    "GUI.translationtable:EventFailCharmed",
    "GUI.translationtable:EventFailSleep",
    "GUI.translationtable:EventFailReversed",
    "GUI.translationtable:EventFailFear",
    "GUI.translationtable:EventFailProvocked",
};

// Indexed by kind; 0 and 1 have none.
constexpr std::array<const char*, 8> CHEST_KEYS = {
    nullptr,
    nullptr,
    "GUI.translationtable:ArmorPointsCollected",
    "GUI.translationtable:GlyphsOffensiveCollected",
    "GUI.translationtable:GlyphsSupportCollected",
    "GUI.translationtable:GlyphsDefensiveCollected",
    "GUI.translationtable:WeaponsPointsCollected",
    "GUI.translationtable:BandagesCollected",
};

// Indexed by kind from 0 with no empty slot, unlike the two tables above.
constexpr std::array<const char*, 4> ACHIEVEMENT_KEYS = {
    "GUI.translationtable:CodexUnitUnlock",
    "GUI.translationtable:CodexChapterUnlock",
    "GUI.translationtable:CodexImageUnlock",
    "GUI.translationtable:CodexChallengeUnlock",
};

// Bounds-checked lookup shared by the three key tables. With the four achievement keys, index 3
// gives the last key, while 4 and -1 both give null.
template <std::size_t N>
const char* KeyAt(const std::array<const char*, N>& keys, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? keys[static_cast<std::size_t>(index)] : nullptr;
}

// Never null.
const char* LocalizedText(const char* key)
{
    // Looked up at each call rather than kept, so a text source that appears or goes away is
    // noticed. The callers test the key for null before they come here.
    LocalizedStringManager* texts = GetEventContext().texts;
    return texts != nullptr ? texts->GetText(key) : LocalizedStringManager::UNKNOWN_TRANSLATION;
}

// Common body of the chest and achievement texts. The message goes through AppendText, not the
// formatting Append, so a percent sign in a translation is not taken for a format specifier.
std::int32_t DescribeKeyed(char* buffer, std::int32_t size, const char* key)
{
    DescribeText text(buffer, size);
    text.AppendText(key != nullptr ? LocalizedText(key) : ".");
    return text.Length();
}
}

const char* GetFailedActionKey(std::int32_t code)
{
    return KeyAt(FAILED_ACTION_KEYS, code);
}

const char* GetActionChestKey(std::int32_t kind)
{
    return KeyAt(CHEST_KEYS, kind);
}

const char* GetAchievementKey(std::int32_t kind)
{
    return KeyAt(ACHIEVEMENT_KEYS, kind);
}

// The history puts this name at the start of the log line, so code 28 logs as "EVENT Save Done
// Step 12: " where any other code gives "EVENT Action Failed Step 12: ".
const char* CEventActionFailed::GetTypeName() const
{
    return m_code == static_cast<std::int32_t>(EFailedAction::SaveSucess) ? SAVE_DONE_TYPE_NAME : TYPE_NAME;
}

std::int32_t CEventActionFailed::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    const char* key = GetFailedActionKey(m_code);
    const char* message = key != nullptr ? LocalizedText(key) : "Unknown Event Failed!";
    // False means the message did not fit, so no suffix is tried after a cut text.
    if (!text.AppendText(message))
        return text.Length();
    // The save code is tested first, so a done save shows its name even if a unit is set. For
    // other codes an empty message also drops the unit label, which would otherwise stand alone in
    // brackets.
    if (m_code == static_cast<std::int32_t>(EFailedAction::SaveSucess))
        text.Append(" (%s)", m_text);
    else if (m_unit != nullptr && message[0] != '\0')
        text.Append(" (%s)", m_unit->GetEventLabel());
    return text.Length();
}

std::int32_t CEventActionChest::Describe(char* buffer, std::int32_t size) const
{
    return DescribeKeyed(buffer, size, GetActionChestKey(m_kind));
}

// Groups the kinds more coarsely than the text keys do: the three glyph kinds share 2. Armour
// points (kind 2) have a text but no group here, so they give 0 like an unknown kind.
std::int32_t CEventActionChest::GetScriptType() const
{
    switch (m_kind)
    {
    case 7:
        return 1;
    case 3:
    case 4:
    case 5:
        return 2;
    case 6:
        return 3;
    default:
        return 0;
    }
}

std::string CEventActionChest::GetScriptText() const
{
    char buffer[64];
    // The returned length is not needed: Describe terminates the buffer, and the string is built
    // up to that terminator.
    Describe(buffer, sizeof(buffer));
    return std::string(buffer);
}

std::int32_t CEventAchievement::Describe(char* buffer, std::int32_t size) const
{
    return DescribeKeyed(buffer, size, GetAchievementKey(m_kind));
}

std::int32_t CEventControlPoint::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    if (!text.Append(" Control point %d log : ", m_controlPoint))
        return text.Length();
    const IEventBattle* battle = GetEventContext().battle;
    // Each lookup depends on the one before, so a missing battle leaves the point null and a
    // missing point leaves the captor null.
    const IEventControlPoint* point = battle != nullptr ? battle->FindEventControlPoint(m_controlPoint) : nullptr;
    const IEventUnit* captor = point != nullptr ? point->GetEventCaptor() : nullptr;
    // Captor and point fall back separately: a point that exists without a captor prints "Natural
    // lose 3" but still shows its own total, owner and state. The reason comes from the event, not
    // from the point.
    text.Append(" %s %d are the captor, point suffer %.3f of influence ( of total %.3f). The point is %s and is owner "
                "are warband%d, point state = %d",
                captor != nullptr ? captor->GetEventName() : "Natural lose",
                captor != nullptr ? captor->GetEventWarbandIndex() : 3, static_cast<double>(m_influenceChange),
                point != nullptr ? static_cast<double>(point->GetEventTotalInfluence()) : 0.0, m_reason,
                point != nullptr ? point->GetEventOwner() : 0, point != nullptr ? point->GetEventState() : 0);
    return text.Length();
}

std::int32_t CEventVictoryPoint::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // The gain is stored in the event while the total is read from the warband: index 1, gain 2
    // and a current total of 5 print " Warband 1 win 2 victory point(s) -> total points : 5 ".
    text.Append(" Warband %d win %d victory point(s) -> total points : %d ",
                m_warband != nullptr ? m_warband->GetEventIndex() : -1, m_points,
                m_warband != nullptr ? m_warband->GetEventVictoryPoints() : 0);
    return text.Length();
}

std::int32_t CEventUnitActivationChange::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // The warband index leads the text, so the unit is given by name without an index after it.
    text.Append(" Warband %d -Unit %s change state ", m_warband != nullptr ? m_warband->GetEventIndex() : -1,
                UnitName(m_unit));
    return text.Length();
}

std::int32_t CEventActivation::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    const std::int32_t id = m_activable != nullptr ? m_activable->GetEventId() : 0;
    // A missing unit selects the map wording, so activable 7 then reads " Map use activable 7".
    if (m_unit != nullptr)
        text.Append(" Unit %s %d use activable %d", m_unit->GetEventName(), m_unit->GetEventWarbandIndex(), id);
    else
        text.Append(" Map use activable %d", id);
    return text.Length();
}

// By the time the history asks for this text, Log has already dropped the command, so the log line
// is made from the kept copies. The live values show only when Describe is called before that.
std::int32_t CEventCommand::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append(" Unit %s %d command type %d, status %d ", UnitName(m_unit), UnitWarband(m_unit),
                m_command != nullptr ? m_command->GetEventTypeId() : m_loggedType,
                m_command != nullptr ? m_command->GetEventStatus() : m_loggedStatus);
    return text.Length();
}

// The copies must be taken before the base Log runs, because that call either has the history
// describe the event or deletes it. The null test keeps earlier copies from being touched when no
// command is held.
void CEventCommand::Log()
{
    if (m_command != nullptr)
    {
        m_loggedType = m_command->GetEventTypeId();
        m_loggedStatus = m_command->GetEventStatus();
        m_command = nullptr;
    }
    CEventInfo::Log();  // the event may be gone after this
}

std::int32_t CEventXp::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // The first text is always tried; the level follows only if it fitted. Its trailing space
    // separates the two, as in "get 12.500 xp Unit reach lvl 4".
    if (text.Append(" Unit %s get %.3f xp ", UnitName(m_unit), static_cast<double>(m_experience)) && m_levelReached)
        text.Append("Unit reach lvl %d", m_unit != nullptr ? m_unit->GetEventLevel() : 0);
    return text.Length();
}
