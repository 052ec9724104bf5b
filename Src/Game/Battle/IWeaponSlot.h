#pragma once  // Src/Game/Battle/IWeaponSlot.h
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace Common
{
struct Dt;
}
class CActorUnit;
class DataSheet_Weapon;

// What a unit reads and drives of one of its two weapon slots. The combat rules implement it (meshes, strikes,
// hit rolls); a battle given no factory makes the combat rules' own slots. Owned by its unit. Main thread only.
class IWeaponSlot
{
public:
    // Slot types.
    static constexpr std::int32_t HAND_TO_HAND = 1;
    static constexpr std::int32_t DISTANCE = 2;

    virtual ~IWeaponSlot() = default;

    // Fills the slot from the unit record: slot 1 with its meshes shown, slot 2 hidden. True.
    virtual bool Init(CActorUnit& owner, std::int32_t slotType, const DataSheet_Weapon* primary,
                      const DataSheet_Weapon* secondary, bool meshesShown, std::int32_t slotIndex) = 0;
    virtual bool Step(const Common::Dt& dt) = 0;
    virtual bool Update(const Common::Dt& dt) = 0;

    // Armed: the slot can strike. Stuns and disarming effects clear it.
    virtual bool IsUsable() const = 0;
    virtual void SetUsable(bool usable) = 0;
    // HAND_TO_HAND or DISTANCE.
    virtual std::int32_t GetMode() const = 0;
    // [opt] none when the slot holds no weapon there.
    virtual const DataSheet_Weapon* GetPrimaryWeapon() const = 0;
    virtual const DataSheet_Weapon* GetSecondaryWeapon() const = 0;
    // The primary weapon's range, in level units.
    virtual float GetRange() const = 0;
    // Two weapons that strike in turn: the unit alternates hands and can earn special attacks.
    virtual bool HasLeftHandAttack() const = 0;
    // Whether the unit's states may hide the slot's weapons, and whether they are hidden now.
    virtual bool CanHideWeapons() const = 0;
    virtual bool AreWeaponsHidden() const = 0;
    virtual void SetWeaponsHidden(bool hidden) = 0;
    virtual void SetWeaponMeshesVisible(bool visible) = 0;
    // Gives the slot's skills to the unit (true) or takes them away (false).
    virtual void ApplySkillsToUnit(bool give) = 0;
    // The animation keys of the slot's weapons: three lists of attack keys (right hand, left hand, double), the
    // stance, skill, run and relax keys (all bits set before Init), and whether the primary weapon takes both hands.
    virtual std::span<const std::uint32_t> GetRightHandAttackKeys() const = 0;
    virtual std::span<const std::uint32_t> GetLeftHandAttackKeys() const = 0;
    virtual std::span<const std::uint32_t> GetDoubleAttackKeys() const = 0;
    virtual std::uint32_t GetStanceKey() const = 0;
    virtual std::uint32_t GetSkillKey() const = 0;
    virtual std::uint32_t GetRunKey() const = 0;
    virtual std::uint32_t GetRelaxKey() const = 0;
    virtual bool IsTwoHanded() const = 0;
};

// Makes an empty slot for a unit; without one a battle makes CActorWeaponSlots.
using WeaponSlotFactory = std::function<std::unique_ptr<IWeaponSlot>()>;
