/*
 * Records the state of a battle turn by turn and finds where two runs part. RecordTurn takes a
 * checksum over far more state than it stores, along with the generators' state and the main
 * fields of each unit. FormatTurnRecords writes a run as text holding only the changes from turn
 * to turn, and ParseTurnRecords rebuilds the full turns from it. DescribeFirstDifference then
 * compares two runs by checksum and explains the first mismatch from the stored fields. Floats are
 * handled as their bits throughout, so the smallest deviation counts.
 */
#include "Support/DeterminismHarness.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/CActorAnimSequence.h"
#include "World/CCrowd.h"

#include "Common/Crc32.h"
#include "Common/CrtRandom.h"
#include "Common/Sfmt.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace
{
// Low byte first whatever the host's byte order: 0x12345678 is added as 78 56 34 12.
void AppendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ, while a NaN equals an
// identical NaN.
std::uint32_t Bits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

// Padded to eight digits: 255 gives "000000ff".
std::string Hex(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08" PRIx32, word);
    return text;
}

// The last field is the battle code, an integer; the others are float bits. Nine significant
// digits are enough to tell any two floats apart, and the bits follow in brackets: 1.0f gives "1
// (3f800000)".
std::string FieldText(std::size_t field, std::uint32_t bits)
{
    char text[48];
    if (field + 1 == TurnRecord::FIELD_COUNT)
        std::snprintf(text, sizeof(text), "%" PRId32, static_cast<std::int32_t>(bits));
    else
        std::snprintf(text, sizeof(text), "%.9g (%08" PRIx32 ")", static_cast<double>(std::bit_cast<float>(bits)),
                      bits);
    return text;
}

// The result points into turn.units, so it is good only while that vector is unchanged. Null when
// the turn has no such unit.
const TurnRecord::Unit* FindUnit(const TurnRecord& turn, std::int32_t warband, std::uint32_t index)
{
    for (const TurnRecord::Unit& unit : turn.units)
    {
        if (unit.warband == warband && unit.index == index)
            return &unit;
    }
    return nullptr;
}

// Writes one side of a comparison, with a star before each field that differs from the other side.
// Without another side every field is starred.
void DumpUnit(std::ostringstream& out, const char* side, const TurnRecord::Unit* unit,
              const TurnRecord::Unit* other)
{
    out << "    " << side << ":";
    if (unit == nullptr)
    {
        out << " no such unit\n";
        return;
    }
    for (std::size_t f = 0; f < TurnRecord::FIELD_COUNT; ++f)
    {
        const bool differs = other == nullptr || other->fields[f] != unit->fields[f];
        out << (differs ? " *" : " ") << TurnRecord::FIELD_NAMES[f] << "=" << FieldText(f, unit->fields[f]);
    }
    out << "\n";
}

// Calls visit(warband index, unit index, unit) for every unit of both warbands, in list order.
template <typename Visit>
void ForEachUnit(const CActorBattle& battle, Visit&& visit)
{
    for (std::int32_t w = 0; w < CActorBattle::MAX_WARBANDS; ++w)
    {
        const CActorWarband* warband = battle.GetWarband(w);
        if (warband == nullptr)
            continue;
        for (std::uint32_t i = 0; i < warband->NumUnits(); ++i)
        {
            // An empty entry is skipped but still uses up its index, so the index passed on is the
            // unit's place in the warband's list.
            if (const CActorUnit* unit = warband->GetUnitByIndex(i))
                visit(w, i, *unit);
        }
    }
}

// Every unit's animation: its state's kind (0 for none), and its sequence's step clock, step index and finished
// flag (all bits set without a sequence).
void AppendAnimation(std::vector<std::uint8_t>& bytes, const CActorBattle& battle)
{
    ForEachUnit(battle, [&](std::int32_t, std::uint32_t, const CActorUnit& unit) {
        if (unit.GetAnimComponent() == nullptr)
            return;
        const CActorUnitAnim& anim = *unit.GetAnimComponent();
        const CState* state = anim.GetCurrentState();
        AppendWord(bytes, state != nullptr ? static_cast<std::uint32_t>(state->GetKind()) : 0u);
        const CActorAnimSequence* sequence = anim.GetCurrentSequence();
        if (sequence == nullptr)
        {
            // One word stands in for the three of a running sequence.
            AppendWord(bytes, 0xFFFFFFFFu);
            return;
        }
        AppendWord(bytes, std::bit_cast<std::uint32_t>(sequence->GetStepElapsed()));
        AppendWord(bytes, sequence->GetStepIndex());
        AppendWord(bytes, sequence->IsFinished() ? 1u : 0u);
    });
}

// Every unit's orders: the current command's type (-1 for none) and status, the queued count, the lock count and
// the movement mode.
void AppendOrders(std::vector<std::uint8_t>& bytes, const CActorBattle& battle)
{
    ForEachUnit(battle, [&](std::int32_t, std::uint32_t, const CActorUnit& unit) {
        if (unit.GetQueue() == nullptr)
            return;
        const CActorQueuedList& queue = *unit.GetQueue();
        const GPCommand* command = queue.GetCurrentCommand();
        // All bits set is the -1 of "no command"; a status of 0 follows, so the number of words
        // stays the same with or without a command.
        AppendWord(bytes, command != nullptr ? static_cast<std::uint32_t>(command->GetType()) : 0xFFFFFFFFu);
        AppendWord(bytes, command != nullptr ? static_cast<std::uint32_t>(command->GetStatus()) : 0u);
        AppendWord(bytes, queue.NumQueued());
        AppendWord(bytes, static_cast<std::uint32_t>(queue.GetLockCount()));
        AppendWord(bytes, static_cast<std::uint32_t>(unit.GetMoveComponent()->GetMode()));
    });
}

// Every unit's effects, applied then suspended: type, value, ticks done, time since tick and whether it is in force.
// A unit without effects adds nothing.
void AppendEffects(std::vector<std::uint8_t>& bytes, const CActorBattle& battle)
{
    ForEachUnit(battle, [&](std::int32_t, std::uint32_t, const CActorUnit& unit) {
        const CActorEffectManager* effects = unit.GetEffectManager();
        if (effects == nullptr)
            return;
        // The order within each list counts too: the same effects in another order give another
        // checksum.
        for (const auto* list : {&effects->GetApplied(), &effects->GetSuspended()})
        {
            for (std::uint32_t i = 0; i < list->Count(); ++i)
            {
                const CActorEffect& effect = *list->At(i);
                AppendWord(bytes, static_cast<std::uint32_t>(effect.GetType()));
                AppendWord(bytes, std::bit_cast<std::uint32_t>(effect.GetValue()));
                AppendWord(bytes, static_cast<std::uint32_t>(effect.GetTicksDone()));
                AppendWord(bytes, std::bit_cast<std::uint32_t>(effect.GetTimeSinceTick()));
                // Without this word an effect that moved between the lists could leave the bytes
                // unchanged.
                AppendWord(bytes, list == &effects->GetApplied() ? 1u : 0u);
            }
        }
    });
}
}

// Gathers the state as one run of bytes and takes its CRC. It goes beyond the battle's own sync
// checksum, so that orders, animation, effects, generators or crowd can show a deviation before a
// unit's fields do. What is added here, and in what order, determines the value: after a change,
// checksums recorded earlier no longer match.
std::uint32_t LocalTurnChecksum(const CActorBattle& battle)
{
    std::vector<std::uint8_t> bytes;
    AppendWord(bytes, battle.ComputeSyncChecksum());
    AppendOrders(bytes, battle);
    AppendAnimation(bytes, battle);
    AppendEffects(bytes, battle);
    const std::uint64_t draws = SfmtGetDrawCount();
    // The draw count has 64 bits and goes in as two words, low half first.
    AppendWord(bytes, static_cast<std::uint32_t>(draws));
    AppendWord(bytes, static_cast<std::uint32_t>(draws >> 32));
    AppendWord(bytes, Common::CrtGetState());
    // The crowd's agents: their states and velocities, which the units' positions follow only a step later.
    if (const CCrowd* crowd = battle.GetCrowd())
    {
        for (int i = 0; i < crowd->GetAgentCount(); ++i)
        {
            const CrowdAgent* agent = crowd->GetAgent(i);
            if (!agent->active)
                continue;
            // Inactive agents are skipped, so the index is needed to tell which agent the
            // following words belong to.
            AppendWord(bytes, static_cast<std::uint32_t>(i));
            AppendWord(bytes, agent->state);
            for (float v : agent->velocity)
                AppendWord(bytes, std::bit_cast<std::uint32_t>(v));
        }
    }
    return Crc32Buffer(static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

TurnRecord RecordTurn(const CActorBattle& battle)
{
    TurnRecord turn;
    turn.checksum = LocalTurnChecksum(battle);
    turn.sfmtDraws = SfmtGetDrawCount();
    turn.crtState = Common::CrtGetState();
    ForEachUnit(battle, [&](std::int32_t w, std::uint32_t i, const CActorUnit& unit) {
        const Math::LocalVector3& p = unit.GetPosition();
        const Math::Quaternion& q = unit.GetOrientation();
        // The values must stand in the order of TurnRecord::FIELD_NAMES, with the battle code
        // last, because FieldText prints only the last field as an integer.
        turn.units.push_back({w, i,
                              {Bits(p.x), Bits(p.y), Bits(p.z), Bits(q.x), Bits(q.y), Bits(q.z), Bits(q.w),
                               Bits(unit.GetLife()), Bits(unit.GetMaxLife()), Bits(unit.GetMana()),
                               Bits(unit.GetStamina()), Bits(unit.GetFaith()),
                               static_cast<std::uint32_t>(unit.GetBattleCode())}});
    });
    return turn;
}

// Each turn starts with a line such as "turn 3 0012abcd". After it come an "rng" line if a
// generator moved, a line like "1.2" with the field words for each new or changed unit, and "gone
// 1.2" for a unit that left. Turn 0 has no predecessor, so it is written in full.
std::string FormatTurnRecords(const std::vector<TurnRecord>& turns)
{
    std::ostringstream out;
    const TurnRecord* previous = nullptr;
    for (std::size_t t = 0; t < turns.size(); ++t)
    {
        const TurnRecord& turn = turns[t];
        out << "turn " << t << " " << Hex(turn.checksum) << "\n";
        // When this line is left out, the parser carries over the values of the turn before.
        if (previous == nullptr || previous->sfmtDraws != turn.sfmtDraws || previous->crtState != turn.crtState)
            out << "rng " << turn.sfmtDraws << " " << Hex(turn.crtState) << "\n";
        for (const TurnRecord::Unit& unit : turn.units)
        {
            const TurnRecord::Unit* before = previous != nullptr ? FindUnit(*previous, unit.warband, unit.index) : nullptr;
            if (before != nullptr && *before == unit)
                continue;
            out << unit.warband << "." << unit.index;
            for (std::uint32_t field : unit.fields)
                out << " " << Hex(field);
            out << "\n";
        }
        if (previous != nullptr)
        {
            for (const TurnRecord::Unit& unit : previous->units)
            {
                if (FindUnit(turn, unit.warband, unit.index) == nullptr)
                    out << "gone " << unit.warband << "." << unit.index << "\n";
            }
        }
        // Points into the caller's vector, which does not change during the loop.
        previous = &turn;
    }
    return out.str();
}

// Units keep their place in the record from turn to turn; a line names a unit new to the run or one that changed.
bool ParseTurnRecords(const std::string& text, std::vector<TurnRecord>& turns)
{
    // Undoes FormatTurnRecords. On a false return, turns may still hold what was read up to the
    // bad line.
    turns.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "turn")
        {
            std::size_t number = 0;
            std::string checksum;
            words >> number >> checksum;
            // Turns must count up from 0 without gaps, so a lost or repeated turn line is noticed.
            if (!words || number != turns.size())
                return false;
            // Each turn starts as a copy of the one before, and the lines that follow apply their
            // changes to it.
            TurnRecord turn = turns.empty() ? TurnRecord{} : turns.back();
            turn.checksum = static_cast<std::uint32_t>(std::stoul(checksum, nullptr, 16));
            turns.push_back(std::move(turn));
            continue;
        }
        // A change needs a turn to apply to.
        if (turns.empty())
            return false;
        TurnRecord& turn = turns.back();
        if (head == "rng")
        {
            std::string state;
            words >> turn.sfmtDraws >> state;
            if (!words)
                return false;
            turn.crtState = static_cast<std::uint32_t>(std::stoul(state, nullptr, 16));
            continue;
        }
        // In a "gone" line the unit's name is the second word, so it is read into head and both
        // kinds of line share the parsing below.
        const bool gone = head == "gone";
        if (gone)
            words >> head;
        TurnRecord::Unit unit;
        const std::size_t dot = head.find('.');
        if (dot == std::string::npos)
            return false;
        // The name is warband, dot, index: "1.2" is unit 2 of warband 1.
        unit.warband = std::stoi(head.substr(0, dot));
        unit.index = static_cast<std::uint32_t>(std::stoul(head.substr(dot + 1)));
        if (gone)
        {
            std::erase_if(turn.units, [&unit](const TurnRecord::Unit& held)
                          { return held.warband == unit.warband && held.index == unit.index; });
            continue;
        }
        // A line with fewer words than there are fields is refused; a unit is never updated in
        // part.
        for (std::uint32_t& field : unit.fields)
        {
            std::string word;
            words >> word;
            if (!words)
                return false;
            field = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        }
        bool replaced = false;
        // Overwriting in place keeps the unit's position in the list; only a unit not held yet is
        // appended.
        for (TurnRecord::Unit& held : turn.units)
        {
            if (held.warband == unit.warband && held.index == unit.index)
            {
                held = unit;
                replaced = true;
            }
        }
        if (!replaced)
            turn.units.push_back(unit);
    }
    return true;
}

// Returns an empty string when both runs have the same length and equal checksums. Only the first
// mismatch is described.
std::string DescribeFirstDifference(const std::vector<TurnRecord>& expected, const std::vector<TurnRecord>& actual)
{
    std::ostringstream out;
    const std::size_t common = std::min(expected.size(), actual.size());
    std::size_t t = 0;
    // Only checksums are compared here, since they cover more than the stored fields.
    while (t < common && expected[t].checksum == actual[t].checksum)
        ++t;
    // No mismatch in the shared turns leaves the length as the only possible difference: 10 turns
    // against 8 agree for 8.
    if (t == common)
    {
        if (expected.size() != actual.size())
            out << "the runs agree for " << common << " turns, but the reference has " << expected.size()
                << " turns and this run " << actual.size() << "\n";
        return out.str();
    }
    const TurnRecord& want = expected[t];
    const TurnRecord& got = actual[t];
    out << "first differing turn " << t << " of " << expected.size() << ": checksum expected " << Hex(want.checksum)
        << ", got " << Hex(got.checksum) << "\n";
    bool unitDiffers = false;
    // This pass finds units that changed or are missing from this run; the next one adds those
    // that only this run has.
    for (const TurnRecord::Unit& unit : want.units)
    {
        const TurnRecord::Unit* other = FindUnit(got, unit.warband, unit.index);
        if (other != nullptr && *other == unit)
            continue;
        unitDiffers = true;
        out << "  unit " << unit.warband << "." << unit.index << " (* marks the fields that differ)\n";
        DumpUnit(out, "expected", &unit, other);
        DumpUnit(out, "got     ", other, &unit);
    }
    for (const TurnRecord::Unit& unit : got.units)
    {
        if (FindUnit(want, unit.warband, unit.index) == nullptr)
        {
            unitDiffers = true;
            out << "  unit " << unit.warband << "." << unit.index << " is not in the reference\n";
            DumpUnit(out, "got     ", &unit, nullptr);
        }
    }
    // Equal generators and equal unit fields can still go with unequal checksums, because the
    // checksum also covers state that is not stored in the record, such as orders, effects and
    // crowd agents.
    if (want.sfmtDraws != got.sfmtDraws || want.crtState != got.crtState)
        out << "  generators: expected " << want.sfmtDraws << " SFMT draws and runtime state " << Hex(want.crtState)
            << ", got " << got.sfmtDraws << " and " << Hex(got.crtState) << "\n";
    else if (!unitDiffers)
        out << "  no unit field and no generator differs: the turn state or a command buffer does\n";
    return out.str();
}
