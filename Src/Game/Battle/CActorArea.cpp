/*
 * Keeps three member lists, for units, traps and totems, in line with what the battle reports
 * inside the area's shape. Step moves the shape to the attached object, then UpdateMembers refills
 * each list through UpdateKind, which compares old and new members and calls the entered and left
 * handlers. The area registers with its battle on construction and unregisters on destruction,
 * unless DetachFromBattle has cut the link first.
 */
#include "Battle/CActorArea.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorTotem.h"
#include "Battle/CMovableObject.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorTrap.h"

namespace
{
// One kind's pass: the list refilled from the battle's candidates, entries and exits reported through the two
// handlers. The previous members wait in a list of their own, so a member found again is taken out of it and what
// is left there at the end has gone.
template <typename T>
void UpdateKind(CActorArea& area, CList<T*, CActorArea::MAX_MEMBERS>& members, const CActorBattle* battle,
                void (CActorBattle::*collect)(CList<T*, CActorArea::MAX_MEMBERS>&, const CArea&) const,
                const CArea& shape, bool notifyEntries, bool notifyExits, void (CActorArea::*entered)(T&),
                void (CActorArea::*left)(T&))
{
    CList<T*, 64> previous;
    previous.AppendAll(members);
    members.Clear();
    // Without a battle the list stays empty, so every earlier member counts as gone.
    if (battle != nullptr)
        (battle->*collect)(members, shape);
    for (std::uint32_t i = 0; i < members.Count(); ++i)
    {
        T* member = members.At(i);
        // Remove stands first in the test so that it runs even with notifyEntries off; otherwise a
        // member that stayed would be left in previous and be reported as gone below.
        if (!previous.Remove(member) && notifyEntries)
            (area.*entered)(*member);
    }
    if (!notifyExits)
        return;
    for (std::uint32_t i = 0; i < previous.Count(); ++i)
        (area.*left)(*previous.At(i));
}
}

CActorArea::CActorArea(CActorBattle* battle) : m_battle(battle)
{
    if (m_battle != nullptr)
        m_battle->RegisterArea(this);
}

CActorArea::~CActorArea()
{
    if (m_battle != nullptr)
        m_battle->UnregisterArea(this);
}

void CActorArea::DetachFromBattle()
{
    // With the pointer null the destructor skips UnregisterArea, so the area may outlive its
    // battle.
    m_battle = nullptr;
    m_attached = nullptr;
    m_units.Clear();
    m_traps.Clear();
    m_totems.Clear();
}

void CActorArea::SetShape(std::unique_ptr<CArea> shape, CMovableObject* attached, bool notifyEntries,
                          bool notifyExits, bool active)
{
    m_shape = std::move(shape);
    m_attached = attached;
    m_active = active;
    // With active false or a null shape this returns at once, and members found with the earlier
    // shape stay listed.
    UpdateMembers(notifyEntries, notifyExits);
}

Math::LocalVector3 CActorArea::GetPosition() const
{
    return m_shape ? m_shape->GetPosition() : Math::LocalVector3{};
}

Math::Quaternion CActorArea::GetRotation() const
{
    return m_shape ? m_shape->GetRotation() : Math::Quaternion{};
}

void CActorArea::UpdateMembers(bool notifyEntries, bool notifyExits)
{
    if (!m_active || !m_shape)
        return;
    const CArea& shape = *m_shape;
    UpdateKind(*this, m_units, m_battle, &CActorBattle::CollectUnitsInArea, shape, notifyEntries, notifyExits,
               &CActorArea::OnUnitEntered, &CActorArea::OnUnitLeft);
    UpdateKind(*this, m_traps, m_battle, &CActorBattle::CollectTrapsInArea, shape, notifyEntries, notifyExits,
               &CActorArea::OnTrapEntered, &CActorArea::OnTrapLeft);
    UpdateKind(*this, m_totems, m_battle, &CActorBattle::CollectTotemsInArea, shape, notifyEntries, notifyExits,
               &CActorArea::OnTotemEntered, &CActorArea::OnTotemLeft);
}

void CActorArea::Deactivate()
{
    m_active = false;
    // Copies: a handler must not see a list shrink under the walk.
    const UnitList units = m_units;
    const TrapList traps = m_traps;
    const TotemList totems = m_totems;
    // Emptied before the handlers run, so one that reads the area's lists finds no members.
    m_units.Clear();
    m_traps.Clear();
    m_totems.Clear();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
        OnUnitLeft(*units.At(i));
    for (std::uint32_t i = 0; i < traps.Count(); ++i)
        OnTrapLeft(*traps.At(i));
    for (std::uint32_t i = 0; i < totems.Count(); ++i)
        OnTotemLeft(*totems.At(i));
}

void CActorArea::FollowAttached()
{
    if (m_attached != nullptr && m_shape)
        m_shape->SetPosition(m_attached->GetPosition());
}

bool CActorArea::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // The shape moves before the members are collected, so they are tested against this step's
    // place.
    FollowAttached();
    UpdateMembers(true, true);
    return true;
}

void CActorArea::ForgetUnit(const CActorUnit* gone)
{
    if (gone == nullptr)
        return;
    if (m_attached == static_cast<const CMovableObject*>(gone))
        m_attached = nullptr;
    m_units.Remove(const_cast<CActorUnit*>(gone));
    for (std::uint32_t i = 0; i < m_totems.Count(); ++i)
    {
        // A totem is a unit too, so its deletion arrives here and has to be looked for in both
        // lists.
        if (static_cast<const CActorUnit*>(m_totems.At(i)) == gone)
        {
            m_totems.RemoveAt(i);
            break;
        }
    }
}

void CActorArea::ForgetTrap(const CActorTrap* gone)
{
    m_traps.Remove(const_cast<CActorTrap*>(gone));
}
