#pragma once  // Src/Game/Battle/CActorArea.h
#include "Battle/CArea.h"

#include "Common/Containers/CList.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <memory>

class CActorBattle;
class CActorTotem;
class CActorTrap;
class CActorUnit;
class CMovableObject;

// An actor that keeps track of the units, traps and totems inside its shape and hears them enter and leave: the
// base of skill areas, traps and scenario check points. Its candidates come from the battle it was made for; a
// shape may follow a movable object. Each member list keeps the first 32 objects found. An inactive area keeps
// its lists as they were and does not update them. Objects that are deleted leave its lists through the battle's
// ForgetUnit and ForgetTrap, without a left call. Main thread only, inside the battle's fixed step.
class CActorArea : public CActor
{
public:
    static constexpr std::uint32_t MAX_MEMBERS = 32;
    using UnitList = CList<CActorUnit*, MAX_MEMBERS>;
    using TrapList = CList<CActorTrap*, MAX_MEMBERS>;
    using TotemList = CList<CActorTotem*, MAX_MEMBERS>;

    // battle [opt]: without one the area finds no candidates. Empty lists, no shape, nothing attached, active. The
    // battle knows the area until it is deleted.
    explicit CActorArea(CActorBattle* battle);
    ~CActorArea() override;
    CActorArea(const CActorArea&) = delete;
    CActorArea& operator=(const CActorArea&) = delete;

    // Takes the shape (owned), the object it follows [opt] and the active flag, then updates the members with the
    // two notify flags.
    virtual void SetShape(std::unique_ptr<CArea> shape, CMovableObject* attached, bool notifyEntries, bool notifyExits,
                          bool active);
    // The shape's position and rotation; the origin and the identity without a shape.
    virtual Math::LocalVector3 GetPosition() const;
    virtual Math::Quaternion GetRotation() const;
    virtual const UnitList& GetUnits() const { return m_units; }
    virtual const TrapList& GetTraps() const { return m_traps; }
    virtual const TotemList& GetTotems() const { return m_totems; }
    // The handlers; nothing here.
    virtual void OnUnitEntered(CActorUnit& /*unit*/) {}
    virtual void OnTrapEntered(CActorTrap& /*trap*/) {}
    virtual void OnTotemEntered(CActorTotem& /*totem*/) {}
    virtual void OnUnitLeft(CActorUnit& /*unit*/) {}
    virtual void OnTrapLeft(CActorTrap& /*trap*/) {}
    virtual void OnTotemLeft(CActorTotem& /*totem*/) {}

    // The lists made again from the battle's candidates, units then traps then totems; newcomers get the entered
    // handler with notifyEntries, those gone the left handler with notifyExits. Nothing while inactive or
    // without a shape.
    void UpdateMembers(bool notifyEntries, bool notifyExits);
    // Inactive; every member gets its left handler and the lists are emptied.
    void Deactivate();
    // Active again; the members are found by the next update.
    void Activate() { m_active = true; }
    // The machine's step; the shape moves to the attached object; the members updated with both notifications.
    // True.
    bool Step(const Common::Dt& dt) override;

    // An object about to be deleted leaves the lists without a left call; an attached one leaves the shape where
    // it is.
    virtual void ForgetUnit(const CActorUnit* gone);
    void ForgetTrap(const CActorTrap* gone);

    // The battle goes first: the lists are emptied without left calls and no candidates come any more.
    void DetachFromBattle();
    CActorBattle* GetBattle() const { return m_battle; }
    CArea* GetShape() const { return m_shape.get(); }
    CMovableObject* GetAttached() const { return m_attached; }
    bool IsActive() const { return m_active; }

protected:
    // The shape follows the attached object.
    void FollowAttached();

private:
    CActorBattle* m_battle = nullptr;
    CMovableObject* m_attached = nullptr;
    UnitList m_units;
    TrapList m_traps;
    TotemList m_totems;
    std::unique_ptr<CArea> m_shape;
    bool m_active = true;
};
