#pragma once  // Src/Game/Combat/CActorWeaponSlot.h
#include "Battle/IWeaponSlot.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <vector>

// One of a unit's two weapon slots: its weapons, the special-ability timers, whether it is armed, and the
// animation keys of its attacks and stance. The weapon meshes appear once the renderer gives units models; until
// then only the slot's flags about them act. Owned by its unit. Main thread only.
class CActorWeaponSlot final : public CActor, public IWeaponSlot
{
public:
    static constexpr std::uint32_t MAX_KEYS = 128;
    static constexpr std::int32_t MAX_WEAPON_TYPE = 20;

    // Stores the slot and weapons, marks two-handed primaries (types 3, 5, 6, 8, 9, 10, 14), resets the timers
    // and builds the animation keys. True.
    bool Init(CActorUnit& owner, std::int32_t slotType, const DataSheet_Weapon* primary,
              const DataSheet_Weapon* secondary, bool meshesShown, std::int32_t slotIndex) override;
    // The machine's step, then both special timers counted down to 0. True.
    bool Step(const Common::Dt& dt) override;
    // The current state's frame update. False.
    bool Update(const Common::Dt& dt) override;

    bool IsUsable() const override { return m_armed; }
    void SetUsable(bool usable) override { m_armed = usable; }
    std::int32_t GetMode() const override { return m_slotType; }
    const DataSheet_Weapon* GetPrimaryWeapon() const override { return m_primary; }
    const DataSheet_Weapon* GetSecondaryWeapon() const override { return m_secondary; }
    float GetRange() const override;
    bool HasLeftHandAttack() const override { return m_leftHandAttack; }
    bool CanHideWeapons() const override { return m_showOnRestore; }
    bool AreWeaponsHidden() const override { return m_meshesHeldHidden; }
    void SetWeaponsHidden(bool hidden) override { m_meshesHeldHidden = hidden; }
    // Without meshes nothing is shown or hidden; the held-hidden mark is the states' to set.
    void SetWeaponMeshesVisible(bool visible) override;
    // Gives or takes the slot skills, then the unit's maxima are recomputed.
    void ApplySkillsToUnit(bool give) override;
    std::span<const std::uint32_t> GetRightHandAttackKeys() const override { return m_rightKeys; }
    std::span<const std::uint32_t> GetLeftHandAttackKeys() const override { return m_leftKeys; }
    std::span<const std::uint32_t> GetDoubleAttackKeys() const override { return m_doubleKeys; }
    std::uint32_t GetStanceKey() const override { return m_stanceKey; }
    std::uint32_t GetSkillKey() const override { return m_skillKey; }
    std::uint32_t GetRunKey() const override { return m_runKey; }
    std::uint32_t GetRelaxKey() const override { return m_relaxKey; }
    bool IsTwoHanded() const override { return m_twoHanded; }

    // Replaces the weapon meshes of the unit's model (none exist without one).
    void CreateWeaponMeshes(bool shown);
    // For the current slot with show on restore set: the held-hidden mark cleared and the meshes shown.
    void RestoreWeaponMeshes();
    void SetShowOnRestore(bool show) { m_showOnRestore = show; }
    // The keys of the primary weapon's animation set; nothing without a primary weapon or for a type outside
    // 0..20.
    void BuildAnimationKeys();

    std::int32_t GetSlotIndex() const { return m_slotIndex; }
    float GetPrimarySpecialTimer() const { return m_primarySpecialMs; }
    float GetSecondarySpecialTimer() const { return m_secondarySpecialMs; }
    void SetSpecialTimers(float primaryMs, float secondaryMs);

    // The animation set name of a weapon type; null outside 0..20.
    static const char* GetAnimationSet(std::int32_t weaponType);

private:
    CActorUnit* m_owner = nullptr;
    std::int32_t m_slotIndex = -1;
    const DataSheet_Weapon* m_primary = nullptr;
    const DataSheet_Weapon* m_secondary = nullptr;
    bool m_meshesHeldHidden = false;
    float m_primarySpecialMs = 0.0f;
    float m_secondarySpecialMs = 0.0f;
    std::int32_t m_slotType = DISTANCE;
    bool m_armed = true;
    bool m_twoHanded = false;
    bool m_leftHandAttack = false;
    bool m_showOnRestore = true;
    std::vector<const class DataSheet_Skill*> m_slotSkills;
    std::vector<std::uint32_t> m_rightKeys;
    std::vector<std::uint32_t> m_leftKeys;
    std::vector<std::uint32_t> m_doubleKeys;
    std::uint32_t m_stanceKey = 0xFFFFFFFFu;
    std::uint32_t m_skillKey = 0xFFFFFFFFu;
    std::uint32_t m_runKey = 0xFFFFFFFFu;
    std::uint32_t m_relaxKey = 0xFFFFFFFFu;
};
