// The battle's skill areas, totems and traps, and the area queries over its units.
#include "Battle/CActorBattle.h"
#include "Battle/IUnitGoneListener.h"
#include "Battle/BattleContext.h"
#include "Battle/CActorActivable.h"
#include "Battle/CActorControlPoint.h"
#include "Battle/CActorCover.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/CActorTotem.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleScripts.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorTrap.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Skill.h"

#include <bit>

namespace
{
// Linear search with ==, so for the pointer lists here two entries match only when they are the
// same object. The Collect methods run it against the whole list, so entries the caller already
// had also count as duplicates.
template <typename T, std::uint32_t N>
bool Holds(const CList<T, N>& list, const T& value)
{
    for (std::uint32_t i = 0; i < list.Count(); ++i)
    {
        if (list.At(i) == value)
            return true;
    }
    return false;
}

// Lowest byte first whatever the machine's own byte order: 0x54524150 is appended as 50 41 52 54.
void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// A list that holds something: its tag and its count; an empty one adds nothing.
void AppendListHeader(std::vector<std::uint8_t>& out, std::uint32_t tag, std::uint32_t count)
{
    if (count == 0)
        return;
    AppendWord(out, tag);
    AppendWord(out, count);
}

// Twelve bytes, the exact bit patterns of x, y and z. Nothing is rounded, so a difference in the
// last bit, or 0.0 against -0.0, already changes the checksum.
void AppendPosition(std::vector<std::uint8_t>& out, const Math::LocalVector3& position)
{
    AppendWord(out, std::bit_cast<std::uint32_t>(position.x));
    AppendWord(out, std::bit_cast<std::uint32_t>(position.y));
    AppendWord(out, std::bit_cast<std::uint32_t>(position.z));
}
}

// Candidates come in warband order, then in the order of each warband's active list, so equal
// battles give equal lists.
void CActorBattle::CollectUnitsInArea(CActorArea::UnitList& list, const CArea& area) const
{
    for (std::int32_t w = 0; w < MAX_WARBANDS; ++w)
    {
        const CActorWarband* warband = GetWarband(w);
        if (warband == nullptr)
            continue;
        const auto& active = warband->GetActiveUnits();
        for (std::uint32_t i = 0; i < active.Count(); ++i)
        {
            CActorUnit* unit = active.At(i);
            // The shape is tested first; the list is searched only for units inside it.
            if (area.ContainsUnit(*unit) && !Holds(list, unit))
                list.InsertAt(list.Count(), unit);
        }
    }
}

// A trap is tested by its position alone. A finished trap still counts as a candidate until
// UpdateTraps deletes it.
void CActorBattle::CollectTrapsInArea(CActorArea::TrapList& list, const CArea& area) const
{
    for (std::uint32_t i = 0; i < m_traps.Count(); ++i)
    {
        CActorTrap* trap = m_traps.At(i);
        if (area.ContainsPoint(trap->GetPosition()) && !Holds(list, trap))
            list.InsertAt(list.Count(), trap);
    }
}

// An expired totem remains a candidate until the next UpdateTotems takes it off the list.
void CActorBattle::CollectTotemsInArea(CActorArea::TotemList& list, const CArea& area) const
{
    for (std::uint32_t i = 0; i < m_totems.Count(); ++i)
    {
        CActorTotem* totem = m_totems.At(i);
        if (area.ContainsPoint(totem->GetPosition()) && !Holds(list, totem))
            list.InsertAt(list.Count(), totem);
    }
}

// Takes ownership in every case: a refused area is destroyed with the parameter.
bool CActorBattle::AddSkillArea(std::unique_ptr<CActorSkillArea> area)
{
    if (area == nullptr)
        return false;
    if (!HasRoomForSkillArea())
    {
        Common::DebugPrint("CActorBattle::AddSkillArea: %u skill areas already, the area of \"%s\" is dropped\n",
                           m_skillAreas.Count(), area->GetSkill() != nullptr ? area->GetSkill()->GetName() : "");
        return false;
    }
    // UpdateSkillAreas reads the count afresh on every turn of its loop, so an area added by
    // another area's step is itself stepped in the same pass.
    m_skillAreas.InsertAt(m_skillAreas.Count(), area.release());
    return true;
}

// The list only refers to the totem, so a refused one is not deleted here. Add a totem once: no
// duplicate test is made, and two entries would age it twice per step.
bool CActorBattle::AddTotem(CActorTotem* totem)
{
    if (totem == nullptr)
        return false;
    if (!HasRoomForTotem())
    {
        Common::DebugPrint("CActorBattle::AddTotem: %u totems already\n", m_totems.Count());
        return false;
    }
    m_totems.InsertAt(m_totems.Count(), totem);
    return true;
}

bool CActorBattle::AddTrap(std::unique_ptr<CActorTrap> trap)
{
    if (trap == nullptr)
        return false;
    if (!HasRoomForTrap())
    {
        Common::DebugPrint("CActorBattle::AddTrap: %u traps already, the trap is dropped\n", m_traps.Count());
        return false;
    }
    m_traps.InsertAt(m_traps.Count(), trap.release());
    return true;
}

// Caster and skill are compared by address and both must match. The index advances only past areas
// that stay, because a removal moves the next area into the same position.
void CActorBattle::RemoveSkillAreasOf(const CActorUnit* caster, const DataSheet_Skill* skill)
{
    for (std::uint32_t i = 0; i < m_skillAreas.Count();)
    {
        CActorSkillArea* area = m_skillAreas.At(i);
        if (area->GetCaster() != caster || area->GetSkill() != skill)
        {
            ++i;
            continue;
        }
        // An area's handler may be what asked (its effect ended a maintained skill): never delete under it.
        if (m_updatingSkillAreas)
        {
            area->MarkForRemoval();
            ++i;
            continue;
        }
        // Unlisted before it is deleted, so that whatever its destructor sets off no longer finds
        // it in the list.
        m_skillAreas.RemoveAt(i);
        delete area;
    }
}

void CActorBattle::UpdateSkillAreas(const Common::Dt& dt)
{
    // While this is set, RemoveSkillAreasOf only marks, so positions shift only through the
    // removals made in this method. With areas A, B and C, if B's step marks the other two, C is
    // deleted unstepped when the walk reaches it and A by the second loop.
    m_updatingSkillAreas = true;
    for (std::uint32_t i = 0; i < m_skillAreas.Count();)
    {
        CActorSkillArea* area = m_skillAreas.At(i);
        if (area->IsMarkedForRemoval() || area->IsFinished())
        {
            // The next area takes this position and is examined in the same pass. Its destruction may take
            // effects back and so end maintained skills: still marked only.
            m_skillAreas.RemoveAt(i);
            delete area;
            continue;
        }
        area->Step(dt);
        // Only the mark is tested after the step. An area that merely finished in this step stays
        // listed, and in the checksum, until the next update.
        if (area->IsMarkedForRemoval())
        {
            m_skillAreas.RemoveAt(i);
            delete area;
            continue;
        }
        ++i;
    }
    // Areas marked behind the walk's position by a later area's step.
    for (std::uint32_t i = 0; i < m_skillAreas.Count();)
    {
        CActorSkillArea* area = m_skillAreas.At(i);
        if (!area->IsMarkedForRemoval())
        {
            ++i;
            continue;
        }
        m_skillAreas.RemoveAt(i);
        delete area;
    }
    // Cleared only after the second loop, whose deletions can mark further areas. One marked
    // behind that loop's position stays listed and is deleted, unstepped, by the next update.
    m_updatingSkillAreas = false;
}

void CActorBattle::UpdateTotems(const Common::Dt& dt)
{
    // Milliseconds to seconds: a 50 ms step adds 0.05.
    const float seconds = static_cast<float>(dt.ms) * 0.001f;
    for (std::uint32_t i = 0; i < m_totems.Count();)
    {
        CActorTotem* totem = m_totems.At(i);
        if (totem->IsExpired())
        {
            // Off the list before the damage, so that what its death sets off cannot find it here
            // and the index still points at the next totem.
            m_totems.RemoveAt(i);
            totem->TakeDamage(TOTEM_END_DAMAGE, nullptr, false, true);
            continue;
        }
        // Its warband has stepped it already: stepping it again would run its clocks twice as fast. Only its age
        // is kept here.
        if (!totem->IsPermanent())
        {
            // Age is tested before it grows, and the damage follows one step after the flag. A
            // lifetime of 0.1 s with 50 ms steps: two steps bring the age to 0.1, the third sets
            // the flag, the fourth deals the damage.
            if (totem->GetLifetime() <= totem->GetElapsed())
                totem->SetExpired(true);
            else
                totem->AddElapsed(seconds);
        }
        ++i;
    }
}

void CActorBattle::DeleteTrapAt(std::uint32_t position)
{
    CActorTrap* trap = m_traps.RemoveAt(position);
    // Every registered area drops the trap while its pointer is still valid. The delete must wait
    // until this walk is over, since destroying an area can unregister it and so change m_areas.
    for (CActorArea* area : m_areas)
        area->ForgetTrap(trap);
    delete trap;
}

void CActorBattle::UpdateTraps(const Common::Dt& dt)
{
    for (std::uint32_t i = 0; i < m_traps.Count();)
    {
        CActorTrap* trap = m_traps.At(i);
        if (trap->IsFinished())
        {
            DeleteTrapAt(i);
            continue;
        }
        // A trap that finishes in this step is deleted by the next update, so its finished state
        // is seen by one checksum in between if a turn ends there.
        trap->Step(dt);
        ++i;
    }
}

// Must be called while the unit still exists, as the pointer is handed on to each holder.
void CActorBattle::ForgetUnit(const CActorUnit* gone)
{
    if (gone == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_activables.Count(); ++i)
        m_activables.At(i)->ForgetUnit(gone);
    // No area may be made or destroyed from within these calls: that would change m_areas during
    // the walk.
    for (CActorArea* area : m_areas)
        area->ForgetUnit(gone);
    for (const std::unique_ptr<CActorControlPoint>& point : m_controlPoints)
        point->ForgetUnit(gone);
    for (const std::unique_ptr<CActorCover>& cover : m_covers)
        cover->ForgetUnit(gone);
    for (std::uint32_t i = 0; i < m_totems.Count();)
    {
        CActorTotem* totem = m_totems.At(i);
        // The totem is converted to its unit base so that both sides compare as the same type. The
        // departing totem is only unlisted; the others are told in case it was their summoner.
        if (static_cast<const CActorUnit*>(totem) == gone)
        {
            m_totems.RemoveAt(i);
            continue;
        }
        totem->ForgetSummoner(gone);
        ++i;
    }
    if (IBattleScripts* scripts = GetBattleContext().scripts)
        scripts->ForgetUnit(gone);
    // Last, so the listener finds the battle's own lists already free of the unit.
    if (m_unitGoneListener != nullptr)
        m_unitGoneListener->OnUnitGone(gone);
}

void CActorBattle::RegisterArea(CActorArea* area)
{
    if (area != nullptr)
        m_areas.push_back(area);
}

void CActorBattle::UnregisterArea(CActorArea* area)
{
    // Removes every entry equal to the pointer and keeps the order of the rest; an area that is
    // not listed changes nothing.
    std::erase(m_areas, area);
}

void CActorBattle::DeleteBattleObjects()
{
    // Each list is emptied before its objects go, so that what their destruction sets off finds none of them.
    CList<CActorSkillArea*, MAX_SKILL_AREAS> areas = m_skillAreas;
    // The copy keeps the pointers for the loop below, which deletes the newest area first.
    m_skillAreas.Clear();
    for (std::uint32_t i = areas.Count(); i-- > 0;)
        delete areas.At(i);
    CList<CActorTrap*, MAX_TRAPS> traps = m_traps;
    m_traps.Clear();
    for (std::uint32_t i = traps.Count(); i-- > 0;)
        delete traps.At(i);
    m_totems.Clear();  // their warbands delete them with the other units
    // Areas kept elsewhere outlive the battle: from now on they have none.
    const std::vector<CActorArea*> others = std::move(m_areas);
    // If an area unregisters itself while being detached, it meets this empty list and cannot
    // disturb the walk over the local one.
    m_areas.clear();
    for (CActorArea* area : others)
        area->DetachFromBattle();
}

// Each list that holds something adds its tag, its count and its objects; a battle without any adds nothing, so
// its checksums stay those of a battle that has no such objects at all.
void CActorBattle::AppendBattleObjects(std::vector<std::uint8_t>& bytes) const
{
    constexpr std::uint32_t SKILL_AREAS_TAG = 0x41524541u;  // "AREA"
    constexpr std::uint32_t TOTEMS_TAG = 0x544F5445u;       // "TOTE"
    constexpr std::uint32_t TRAPS_TAG = 0x54524150u;        // "TRAP"
    // Objects are written in list order, so both peers must have added them in the same order to
    // get equal checksums. Each skill area takes seven words, so two of them with the header make
    // 64 bytes.
    AppendListHeader(bytes, SKILL_AREAS_TAG, m_skillAreas.Count());
    for (std::uint32_t i = 0; i < m_skillAreas.Count(); ++i)
    {
        const CActorSkillArea& area = *m_skillAreas.At(i);
        AppendPosition(bytes, area.GetPosition());
        AppendWord(bytes, static_cast<std::uint32_t>(area.GetKind()));
        AppendWord(bytes, static_cast<std::uint32_t>(area.GetTicksDone()));
        AppendWord(bytes, std::bit_cast<std::uint32_t>(area.GetTickTimer()));
        // One byte per count, then the active flag in bit 24: 3 units, 1 trap and 2 totems in an
        // active area give 0x01020103. A count must stay below 256 to keep out of the next byte.
        AppendWord(bytes, area.GetUnits().Count() | (area.GetTraps().Count() << 8) | (area.GetTotems().Count() << 16) |
                              (area.IsActive() ? 1u << 24 : 0u));
    }
    AppendListHeader(bytes, TOTEMS_TAG, m_totems.Count());
    for (std::uint32_t i = 0; i < m_totems.Count(); ++i)
    {
        const CActorTotem& totem = *m_totems.At(i);
        // Identifies the totem by indices, since addresses differ between peers: warband 1, index
        // 5 gives 0x105.
        AppendWord(bytes, static_cast<std::uint32_t>(totem.GetWarbandIndex()) << 8 | totem.GetIndex());
        AppendWord(bytes, std::bit_cast<std::uint32_t>(totem.GetElapsed()));
        AppendWord(bytes, totem.IsExpired() ? 1u : 0u);
    }
    AppendListHeader(bytes, TRAPS_TAG, m_traps.Count());
    for (std::uint32_t i = 0; i < m_traps.Count(); ++i)
    {
        const CActorTrap& trap = *m_traps.At(i);
        AppendPosition(bytes, trap.GetPosition());
        AppendWord(bytes, std::bit_cast<std::uint32_t>(trap.GetElapsed()));
        // Three flags in the low bits and the unit count from bit 8: a trap set off and detected,
        // not finished, with 2 units gives 1 + 4 + 512 = 517.
        AppendWord(bytes, (trap.IsSetOff() ? 1u : 0u) | (trap.IsFinished() ? 2u : 0u) | (trap.IsDetected() ? 4u : 0u) |
                              (trap.GetUnits().Count() << 8));
    }
}
