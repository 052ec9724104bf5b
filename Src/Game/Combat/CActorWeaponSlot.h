#pragma once  // Src/Game/Combat/CActorWeaponSlot.h
#include "StateMachine/CActor.h"

#include "Common/Containers/CList.h"

#include "Database/GameDesignData.h"
#include "Rendering/MotionActorDesc.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Sdk
{
class CSoundTicket;
}
class CActorEffect;
class CGameMotionActor;
class CSoundManager;
class CActorUnit;
class CEventDamage;
class CEventHitChance;
class DataSheet_Skill;
class DataSheet_Weapon;

// The animation names of a slot's weapons (the keys are their CRC-32).
struct WeaponAnimationNames
{
    std::string stance;
    std::string skill;
    std::string run;
    std::string relax;
    std::vector<std::string> right;
    std::vector<std::string> left;
    std::vector<std::string> both;  // the double attacks
};

// One of a unit's two weapon slots: its weapons, the special-ability timers, whether it is armed, and the
// animation keys of its attacks and stance, and the meshes of its weapons on its unit's model (none without a
// model, so none headless: the meshes are presentation only). Owned by its unit. Main thread only.
class CActorWeaponSlot final : public CActor
{
public:
    // Slot types.
    static constexpr std::int32_t HAND_TO_HAND = 1;
    static constexpr std::int32_t DISTANCE = 2;
    static constexpr std::uint32_t MAX_KEYS = 128;
    static constexpr std::int32_t MAX_WEAPON_TYPE = 20;

    CActorWeaponSlot() = default;
    // Gives the weapons' sound tickets back and deletes the weapon meshes.
    ~CActorWeaponSlot() override;
    CActorWeaponSlot(const CActorWeaponSlot&) = delete;
    CActorWeaponSlot& operator=(const CActorWeaponSlot&) = delete;

    // Stores the slot and weapons with the sound tickets of their "Hit Sfx" and "Whoosh" (each only when the
    // battle's sound manager loads the record), marks two-handed primaries (types 3, 5, 6, 8, 9, 10, 14), resets
    // the timers and builds the animation keys. True.
    bool Init(CActorUnit& owner, std::int32_t slotType, const DataSheet_Weapon* primary,
              const DataSheet_Weapon* secondary, bool meshesShown, std::int32_t slotIndex);
    // The machine's step, then both special timers counted down to 0. True.
    bool Step(const Common::Dt& dt) override;
    // The current state's frame update. False.
    bool Update(const Common::Dt& dt) override;

    bool IsUsable() const { return m_armed; }
    void SetUsable(bool usable) { m_armed = usable; }
    std::int32_t GetMode() const { return m_slotType; }
    const DataSheet_Weapon* GetPrimaryWeapon() const { return m_primary; }
    const DataSheet_Weapon* GetSecondaryWeapon() const { return m_secondary; }
    float GetRange() const;
    bool HasLeftHandAttack() const { return m_leftHandAttack; }
    bool CanHideWeapons() const { return m_showOnRestore; }
    bool AreWeaponsHidden() const { return m_meshesHeldHidden; }
    void SetWeaponsHidden(bool hidden) { m_meshesHeldHidden = hidden; }
    // Hiding first puts both trails at 0. Then, unless the meshes are held hidden, the holder's model nodes of
    // each existing mesh ("WP<slot>_", "WS<slot>_") are shown or hidden; the held-hidden mark is the states' to set.
    void SetWeaponMeshesVisible(bool visible);
    // The trail strength of the secondary and the primary weapon mesh (each that exists).
    void SetTrails(float secondary, float primary);
    // [opt] The primary (false) or secondary (true) weapon mesh.
    CGameMotionActor* GetWeaponMesh(bool secondary) const { return m_meshes[secondary ? 1 : 0]; }
    // The bone a weapon of the type hangs from, as primary or secondary weapon; null outside 0..20.
    static const char* GetWeaponBone(std::int32_t weaponType, bool secondary);
    // Gives (true) or takes (false) the slot skills, then the unit's maxima are recomputed, and once more at the
    // end of its next step when the slot holds skills: a passive one through the unit's weapon passives (its
    // effects come and go), any other through the unit's skill list.
    void ApplySkillsToUnit(bool give);
    // The skills the slot's equipment evolutions give the unit while the slot is current; the unit refills the
    // list whenever it gathers its equipment skills.
    static constexpr std::uint32_t MAX_SLOT_SKILLS = 128;
    using SlotSkillList = CList<const DataSheet_Skill*, MAX_SLOT_SKILLS>;
    const SlotSkillList& GetSlotSkills() const { return m_slotSkills; }
    // Empties the list, then appends the skills in order; beyond MAX_SLOT_SKILLS the rest are dropped with one
    // log line.
    void SetSlotSkills(std::span<const DataSheet_Skill* const> skills);
    std::span<const std::uint32_t> GetRightHandAttackKeys() const { return m_rightKeys; }
    std::span<const std::uint32_t> GetLeftHandAttackKeys() const { return m_leftKeys; }
    std::span<const std::uint32_t> GetDoubleAttackKeys() const { return m_doubleKeys; }
    std::uint32_t GetStanceKey() const { return m_stanceKey; }
    std::uint32_t GetSkillKey() const { return m_skillKey; }
    std::uint32_t GetRunKey() const { return m_runKey; }
    std::uint32_t GetRelaxKey() const { return m_relaxKey; }
    bool IsTwoHanded() const { return m_twoHanded; }

    // Replaces the weapon meshes on the unit's model: nothing without a primary weapon; the primary's when it has a
    // skin, then the secondary's (none when it has no skin); each "3D/Skins/<skin>.fbx" hung from its type's bone,
    // its nodes named "WP<slot>_" or "WS<slot>_", shown or hidden. None is made without the unit's model or for a
    // type outside 0..20.
    void CreateWeaponMeshes(bool shown);
    // For the current slot with show on restore set: the held-hidden mark cleared and the meshes shown.
    void RestoreWeaponMeshes();
    void SetShowOnRestore(bool show) { m_showOnRestore = show; }
    // The keys of the primary weapon's animation set; nothing without a primary weapon or for a type outside
    // 0..20.
    void BuildAnimationKeys();

    std::int32_t GetSlotIndex() const { return m_slotIndex; }
    // [opt] The sound tickets of the primary (false) or secondary (true) weapon; none without that sound.
    Sdk::CSoundTicket* GetHitSound(bool secondary) const { return m_sounds[secondary ? 2 : 0]; }
    Sdk::CSoundTicket* GetWhooshSound(bool secondary) const { return m_sounds[secondary ? 3 : 1]; }
    float GetPrimarySpecialTimer() const { return m_primarySpecialMs; }
    float GetSecondarySpecialTimer() const { return m_secondarySpecialMs; }
    void SetSpecialTimers(float primaryMs, float secondaryMs);

    // The animation set name of a weapon type; null outside 0..20.
    static const char* GetAnimationSet(std::int32_t weaponType);
    // The names of a primary weapon's animations, with left-hand and double attacks when a secondary weapon
    // strikes (secondaryType -1: none). False, out empty, for a primary type outside 0..20.
    static bool MakeAnimationNames(std::int32_t primaryType, std::int32_t secondaryType, WeaponAnimationNames& out);
    static bool IsTwoHandedType(std::int32_t weaponType);
    // Not a flag, an artefact or a buckler (types 18..20); -1 (none) does not strike either.
    static bool IsStrikingSecondType(std::int32_t weaponType);

    // Attack resolution. Draws come from the shared generator in a fixed order: per swing the hit roll and the
    // critic roll (neither in a double attack nor against a defender in agony), then each swinging weapon's
    // special test while its timer is 0.
    // One weapon attack on the defender as the owner's attack component chooses it (double attack, right or
    // left hand); bonusDamage above 0 is added to the blow (-1 from the fight: none). A distance slot shoots,
    // hit or miss; a hand-to-hand slot deals the damage at once. True when the primary hand hit (a double
    // attack: true). defender [opt].
    bool Attack(CActorUnit* defender, float bonusDamage);
    // The hit and critic rolls of one swing, logged in the event; the critic multiplier becomes 1, or the game's
    // critic multiplier on a critic. No defender or no weapon: a hit, nothing drawn.
    bool RollHit(CActorUnit* defender, const DataSheet_Weapon* weapon, float& criticMultiplier,
                 CEventHitChance& event);
    // The hit chance shown to the player against the target [opt]: 100 against a target in agony. Draws nothing.
    float ComputeHitChance(const CActorUnit* target) const;
    // Whether the weapon's special triggers: never while the timer (ms) runs (nothing drawn); else one draw
    // against its launch percentage held to 0..100.
    static bool RollSpecialTrigger(float timerMs, const DataSheet_Weapon* weapon);
    // Fires the weapon's projectile (the game's default one for a weapon without) at the defender's chest; its
    // callback deals the blow on arrival when either hand hit, and a missed shot carries none.
    void ShootProjectile(CActorUnit* defender, const DataSheet_Weapon* weapon, float criticMultiplier,
                         bool primaryHit, bool secondaryHit, bool primarySpecial, bool secondarySpecial,
                         float bonusDamage);
    // The blow of a weapon attack that hit: each hitting weapon's damage, the bonus, the defender's TakeDamage,
    // and a CEventDamage with the terms of the last weapon computed.
    void ComputeDamage(CActorUnit* defender, float criticMultiplier, bool primaryHit, bool secondaryHit,
                       bool primarySpecial, bool secondarySpecial, float bonusDamage);
    // The damage of one weapon, unclamped; fills the event's terms when one is given. defender, event [opt].
    float ComputeWeaponDamage(const CActorUnit* defender, const DataSheet_Weapon* weapon, float criticMultiplier,
                              float heightCoefficient, CEventDamage* event) const;
    // The primary weapon's damage as the unit's statistics show it: no defender, no critic.
    float ComputeDisplayedDamage() const;
    // A blow a skill effect computed, struck with the primary weapon: its special test first, then at once
    // (hand to hand) or by projectile (distance).
    void StrikeWithSkill(CActorUnit* defender, float damage);
    void ApplySkillStrike(CActorUnit* defender, float damage, bool special);
    void ShootSkillStrike(CActorUnit* defender, float damage, bool special);
    CActorUnit* GetOwner() const { return m_owner; }

    // The two halves of a triggered special: each skill of the weapon's list, cast at its own level without a
    // side, by its usage (4 the owner itself, 2 the owner's current target for the launch and the defender for
    // the hit, 3 the ground under that unit; any other usage nothing). The launch half launches without critic
    // and without its hit; the hit half applies the hit at once. A launch that needs the owner's current target
    // launches nothing without one. weapon, defender [opt].
    void LaunchWeaponSkills(const DataSheet_Weapon* weapon);
    void ApplyWeaponSkillsAt(const DataSheet_Weapon* weapon, CActorUnit* defender);
    // The same for the cast of every added skill, on every hit.
    void LaunchAddedSkills();
    void ApplyAddedSkillsAt(CActorUnit* defender);

    // A skill an effect lends the slot's blows while it lasts, cast at the effect's level for its side.
    struct AddedSkill
    {
        const CActorEffect* addingEffect = nullptr;
        const DataSheet_Skill* skill = nullptr;
        std::int32_t level = 0;
        std::int32_t side = 0;
    };
    static constexpr std::uint32_t MAX_ADDED_SKILLS = 128;
    // Appends the entry; false (one log line) without a skill or when MAX_ADDED_SKILLS are held.
    bool AddAddedSkill(const AddedSkill& entry);
    // Removes the last entry of that effect and skill; nothing when none matches.
    void RemoveAddedSkill(const CActorEffect* addingEffect, const DataSheet_Skill* skill);
    const std::vector<AddedSkill>& GetAddedSkills() const { return m_addedSkills; }

private:
    // [opt] A mesh of the weapon on the owner's model.
    CGameMotionActor* CreateWeaponMesh(const DataSheet_Weapon& weapon, bool secondary, bool shown) const;
    const char* GetMeshName(bool secondary, char (&out)[MotionActorDesc::BONE_NAME_SIZE]) const;
    void TakeSoundTickets();
    void ReleaseSoundTickets();
    // The hit sound of a weapon that hit plays on the defender; a weapon of type 1 first cuts its own whoosh.
    void PlayHitSound(bool secondary, CActorUnit& defender) const;

    std::vector<AddedSkill> m_addedSkills;
    // Primary hit, primary whoosh, secondary hit, secondary whoosh; made by m_soundMaker.
    std::array<Sdk::CSoundTicket*, 4> m_sounds{};
    CSoundManager* m_soundMaker = nullptr;
    CActorUnit* m_owner = nullptr;
    std::int32_t m_slotIndex = -1;
    const DataSheet_Weapon* m_primary = nullptr;
    const DataSheet_Weapon* m_secondary = nullptr;
    std::array<CGameMotionActor*, 2> m_meshes{};  // primary, secondary; owned
    bool m_meshesHeldHidden = false;
    float m_primarySpecialMs = 0.0f;
    float m_secondarySpecialMs = 0.0f;
    std::int32_t m_slotType = DISTANCE;
    bool m_armed = true;
    bool m_twoHanded = false;
    bool m_leftHandAttack = false;
    bool m_showOnRestore = true;
    SlotSkillList m_slotSkills;
    std::vector<std::uint32_t> m_rightKeys;
    std::vector<std::uint32_t> m_leftKeys;
    std::vector<std::uint32_t> m_doubleKeys;
    std::uint32_t m_stanceKey = 0xFFFFFFFFu;
    std::uint32_t m_skillKey = 0xFFFFFFFFu;
    std::uint32_t m_runKey = 0xFFFFFFFFu;
    std::uint32_t m_relaxKey = 0xFFFFFFFFu;
};

// The owner's height bonus over the defender from rows ascending by height difference: the first row's bonus for a
// defender that is not below the owner (or none); interpolated between rows; the last row's at or past its
// difference. An empty table gives emptyResult (0 for a hit bonus, 1 for a damage coefficient); rows of equal
// difference give the lower row's bonus. slot, defender [opt].
float ComputeHeightBonus(const CActorWeaponSlot* slot, const CActorUnit* defender,
                         const TNestedList<ArrayHeightBonus, GameDesignData::MAX_TABLE_ENTRIES>& rows,
                         float emptyResult = 0.0f);
// Whether the defender's cover counts for nothing against the slot's owner: not under cover, or a clear line
// on the navigation mesh between them.
bool IgnoresCover(const CActorUnit& defender, const CActorWeaponSlot& slot);
