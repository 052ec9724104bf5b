#pragma once  // Src/Game/Battle/Unit/CActorUnit.h
#include "Battle/CMovableObject.h"
#include "Battle/ICommandUnit.h"
#include "Battle/Unit/UnitInit.h"

#include "Common/Containers/CList.h"
#include "Common/CrtRandom.h"
#include "Events/EventSubjects.h"
#include "Rendering/ArmourNodeTable.h"
#include "Rendering/IOverlayTarget.h"
#include "World/FxLayoutInstances.h"
#include "World/ILevelUnit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Common
{
struct Dt;
}
class IUnitGaugePanel;
class CHavokChildListModifier;
namespace Sdk
{
class CSoundTicket;
}
namespace DataSheetSerializer
{
class ISerializer;
}
class CActorBattle;
class CActorEffectManager;
class CActorQueuedList;
class CActorUnitAnim;
class CActorUnitAttack;
class CActorUnitBasic;
class CActorUnitBattle;
class CActorUnitMental;
class CActorUnitMove;
class CActorUnitPhysic;
class CActorUnitSkill;
class CActorWarband;
class CActorWeaponSlot;
class CAnimTimingTable;
class IUnitAnimModel;
class IUnitScriptObject;
class CCrowd;
class CStateUnit;
class DataSheet_EquipmentEvo;
class DataSheet_Skill;
class DataSheet_Unit;
class DataSheet_WarBand;
class GameDesignData;
class IBattleStatistics;
enum class EFailedAction : std::int32_t;
struct CrowdAgent;

// One unit of a warband in a battle. It is not a state machine itself: it owns seven component actors, each a
// machine with its own family of states (battle condition, physical condition, mental condition, movement,
// weapon attack, the action machine, animation), and drives them in a fixed order in its fixed step. Its battle
// condition gates the others: physical only while available, mental only while physically available, the action
// machine only while mentally available. Agony and death are asked for through pending flags and applied at the
// start of the unit's own next step, never in the middle of another actor's work.
//
// Its resources (life, mana, stamina, faith) and characteristics are single-precision floats computed from its
// record, the game design data and its 67-slot modifier array; only the current resources and their maxima are
// kept. Everything here is simulation state and must step identically on every peer.
//
// Orders reach it as commands through ReceiveCommand, at the turn the lockstep scheduler executes them, and wait in
// its command queue; the queue's commands call the order operations, which start the action states.
//
// Created, initialised, reset, stepped and deleted by its warband. Main thread only.
class CActorUnit : public CMovableObject,
                   public IEventUnit,
                   public ILevelUnit,
                   public ICommandUnit,
                   public IOverlayTarget
{
public:
    static constexpr std::uint32_t MODIFIER_COUNT = 67;
    static constexpr std::uint32_t MAX_MODIFIERS = 128;
    static constexpr std::uint32_t MAX_SKILLS = 128;
    static constexpr std::uint32_t MAX_PASSIVE_SKILLS = 64;
    static constexpr float HEIGHT_PER_SCALE = 1.83f;
    static constexpr float RESPAWN_DELAY_MS = 10000.0f;  // dead or routed before a unit can come back
    // Energy types of the record's CompetenceType.
    static constexpr std::int32_t ENERGY_STAMINA = 1;
    static constexpr std::int32_t ENERGY_MANA = 2;
    static constexpr std::int32_t ENERGY_FAITH = 3;
    // Modifier indices read here.
    static constexpr std::uint32_t MODIFIER_ATTACK_SPEED = 43;
    static constexpr std::uint32_t MODIFIER_WALK_SPEED = 44;
    static constexpr std::uint32_t MODIFIER_MANA_REGEN = 50;
    static constexpr std::uint32_t MODIFIER_FAITH_REGEN = 51;
    static constexpr std::uint32_t MODIFIER_STAMINA_REGEN = 52;
    static constexpr std::uint32_t MODIFIER_AMBIDEXTERITY = 65;
    // Kinds of an action on a target.
    static constexpr std::int32_t ACTION_PICK_UP = 3;
    static constexpr std::int32_t ACTION_RETREAT = 4;
    static constexpr std::int32_t ACTION_SWAP_SLOT = 5;
    static constexpr std::int32_t ACTION_STOP = 6;
    static constexpr std::int32_t ACTION_ENTER_FIELD = 7;
    static constexpr std::int32_t ACTION_FIRST_AID = 8;
    // Action codes of the skills 1 to 6: entry code - FIRST_SKILL_ACTION of the skill list.
    static constexpr std::int32_t FIRST_SKILL_ACTION = 9;
    static constexpr std::int32_t LAST_SKILL_ACTION = 14;

    CActorUnit();
    // Releases the unit (when that was not done), then deletes the components, skills and weapon slots.
    ~CActorUnit() override;

    // Builds the unit from its init record: resources full, components in their first states, the battle
    // component in the state of the start state. The record must be set; false (one log line) otherwise.
    bool Init(const UnitInit& init);
    // Back to every component's first state, as when a unit (re)enters the battle; with refill, resources full.
    void Reset(bool refill);
    // Brought up to date with a record that changed under it (the unit sheet): the effects' pending changes
    // applied, the passives and equipment skills gathered afresh as Reset does, the skill list rebuilt and the
    // maxima recomputed; resources are not refilled and the components keep their states.
    void RefreshFromRecord();
    // The fixed step: pending agony or death first, then the components, regeneration, slots and skills, the
    // respawn timer and the free flag. True.
    bool Step(const Common::Dt& dt);
    // The frame update: the components' frame updates and the drawn position. True.
    bool UpdateFrame(const Common::Dt& dt);
    // Places the unit; any move order ends (its movement mode becomes none).
    void SetPosition(const Math::LocalVector3& position, bool teleport) override;
    // Lets go of battle-wide services before the warband deletes the unit: clears every component, battle
    // condition first. Harmless twice, and before Init.
    void Release();

    // On: the warband activates the unit and its battle condition becomes available. Off: the warband takes it
    // off the field (disabled and not spawned) and its markers go off.
    void SetSpawnedAvailable(bool on);
    bool IsSpawnedAvailable() const { return m_spawnedAvailable; }

    // The unit's part of a saved warband: position, orientation, life, energy, active, spawned available,
    // battle code, record name, first slot current, stance, knocked out.
    void SaveState(DataSheetSerializer::ISerializer& serializer) const;
    // Puts the battle component into the state of a saved code minus 1 (0 available ... 7 agony) unless it is
    // there already; 3 and values outside 0..7 change nothing.
    void RestoreBattleState(std::int32_t codeMinusOne);
    // The battle code of the current battle condition (Other for rout or none).
    UnitBattleCode GetBattleCode() const;

    // Offers an interruption reason to the movement component, then to the given action state or the current
    // one. True when the command queue was suspended by it.
    bool Interrupt(std::uint32_t reason, CStateUnit* state = nullptr);
    // The unit can act on its own: not stunned and mobile.
    bool CanAct() const;

    // Asks for agony or death at the start of the unit's next step.
    void RequestAgony() { m_pendingAgony = true; }
    void RequestDeath() { m_pendingDeath = true; }
    bool IsAgonyPending() const { return m_pendingAgony; }
    bool IsDeathPending() const { return m_pendingDeath; }
    // Asks for RecomputeMaxValues at the end of the next step.
    void RequestRecomputeMaxValues() { m_recomputeMaxWanted = true; }

    // A blow: ignored while dead, routed, not taking blows or with agony or death pending, and (after its
    // attacker is noted) while in agony. A fatal blow runs the agony test; any other leaves at least 1 life. A
    // blow below 0 counts as 0. attacker may be none. physical: a weapon's or a strike's blow.
    void TakeDamage(float damage, CActorUnit* attacker, bool flag, bool physical);
    // Decides a fatal blow with one draw of the shared generator: true when the unit falls (agony pending at life
    // 1 for a unit that may lie in agony and is no totem, else death pending at life 0). attacker may be none.
    bool AgonyTest(float damage, CActorUnit* attacker);
    // A scenario check point: resources full, a unit in agony raised, every condition available again.
    void RestoreAtCheckPoint();

    // The timing of the unit's skin (lengths, frames, tags); an empty table when none was given. Not owned: the
    // battle keeps it for the whole battle.
    const CAnimTimingTable& GetAnimTimings() const;
    void SetAnimTimings(const CAnimTimingTable* timings) { m_animTimings = timings; }
    // [opt] The drawn model that plays the animations; none headless or before the renderer binds it. Not owned.
    IUnitAnimModel* GetAnimModel() const { return m_animModel; }
    void SetAnimModel(IUnitAnimModel* model) { m_animModel = model; }

    // IOverlayTarget. The anchor is the overhead point.
    Math::LocalVector3 GetOverlayAnchor() const override { return GetOverheadPosition(); }
    // The current weapon slot's hit chance against the target unit; without slot 100 on a target in agony, else 0.
    float GetHitChanceOn(const IOverlayTarget& target) const override;
    // The gauge panel is the overhead attachment.
    CGuiPanel3D* GetGaugePanel3D() const override;
    void SetGaugePanel3D(std::unique_ptr<CGuiPanel3D> panel) override;
    // The unit goes: no play overlay keeps it, and its gauge panel goes.
    void ReleaseOverlays();

    // The six army-painter colours (PAINT_VALUES floats) of the unit's model: in a network battle the network
    // record of the local player or of the opponent (the built-in set A or B when its first red is -1 or there is
    // none), as they are; otherwise the unit record's colours, else its warband record's, clamped to [0, 1]; set B
    // when neither has any.
    void ChooseArmyColours(float* out) const;
    // Selection markers: for the local warband's units bits 0 (selected) or 1; for others bit 3 (selected); none
    // outside the available and stunned states. Presentation only: read by no simulation code.
    void SetSelected(bool selected);
    // The hover display (presentation only). Showing, while the GUI display switch is on: the model joins the
    // outline step in a white (whiteOutline) or red outline, and the play screen's overlay table, when there is one,
    // shows the unit's name, the attacker's [opt] hit chance on it and its role icon at its overhead point. Hiding:
    // the model leaves the outline step, and the entries that show this unit (or none) are emptied and forget it.
    void ShowHoverInfo(CActorUnit* attacker, bool show, bool whiteOutline);
    // The knocked-out look: normal takes the model's "ArmyPainter" items out of render step 7, otherwise puts
    // them in. Nothing without a model.
    void SetKoLook(bool normal);
    // The trail strength of the current slot's secondary and primary weapon meshes (0 none, 1 full).
    void SetWeaponTrails(float secondary, float primary);
    // [opt] The entry of a part at an armour level (limited to the table's levels); none for a part outside it.
    static std::optional<ArmourNodeEntry> GetArmourVariantEntry(std::int32_t level, const ArmourNodeTable& table,
                                                                std::int32_t part);
    // The armour level of the record: its armour evolutions whose choice is made, limited to 1 .. 5.
    std::int32_t GetArmourLevel() const;
    // The armour look is posted once the model has loaded; cleared, it is chosen again at the next frame.
    bool IsArmourVariantChosen() const { return m_armourVariantChosen; }
    // Hidden from this machine's view: an enemy that is invisible and not detected (the frame's cloak rule).
    bool IsHiddenFromView() const { return m_hiddenFromView; }
    // The horizontal point where the unit last offered an explored point; (-1000, -1000) after Init.
    const std::array<float, 2>& GetLastExploredPoint() const { return m_lastExplored; }
    // Whether the unit stood in the water at its last frame, and where its last ring was spawned.
    const WaterContact& GetWaterContact() const { return m_waterContact; }
    // [opt] The icon name of a record's role: "" for 0, "Fighter", "Mage", "Support", "Tank" for 1 to 4; none
    // outside (logged once).
    static const char* GetRoleIcon(std::int32_t role);

    // Battle condition queries.
    bool IsDead() const;
    bool IsAvailable() const;
    bool IsInAgony() const;
    bool IsRouted() const;
    bool IsStunned() const;

    // Components. Never none between Init and the destructor.
    CActorUnitBattle* GetBattleComponent() const { return m_battle.get(); }
    CActorUnitPhysic* GetPhysicComponent() const { return m_physic.get(); }
    CActorUnitMental* GetMentalComponent() const { return m_mental.get(); }
    CActorUnitMove* GetMoveComponent() const { return m_move.get(); }
    CActorUnitAttack* GetAttackComponent() const { return m_attack.get(); }
    CActorUnitBasic* GetBasicComponent() const { return m_basic.get(); }
    CActorUnitAnim* GetAnimComponent() const { return m_anim.get(); }
    // The command queue; never none between Init and the destructor.
    CActorQueuedList* GetQueue() const { return m_queue.get(); }

    CActorWarband* GetWarband() const { return m_warband; }
    // [opt] none while the warband is not part of a battle.
    CActorBattle* GetBattle() const;
    // [opt] none when the battle has none.
    const GameDesignData* GetGameDesignData() const;
    std::int32_t GetWarbandIndex() const;
    std::uint8_t GetIndex() const { return m_index; }
    DataSheet_Unit* GetRecord() const { return m_record; }
    float GetHeight() const { return m_height; }

    // Weapon slots: none for a unit made outside a battle. The current one is one of the two, or none.
    CActorWeaponSlot* GetWeaponSlot1() const { return m_slot1.get(); }
    CActorWeaponSlot* GetWeaponSlot2() const { return m_slot2.get(); }
    CActorWeaponSlot* GetCurrentWeaponSlot() const { return m_currentSlot; }
    bool IsFirstSlotCurrent() const { return m_currentSlot != nullptr && m_currentSlot == m_slot1.get(); }
    // Makes slot 1 (first) or slot 2 current: the old slot's weapons hide and its skills go, the new slot's
    // show and come. Nothing when that slot does not exist or is current already.
    void ChangeWeaponSlot(bool first);

    // The unit this one attacks, helps or faces; not owned. Cleared when that unit goes (ForgetUnit).
    CActorUnit* GetTarget() const { return m_target; }
    void SetTarget(CActorUnit* target) { m_target = target; }
    CActorUnit* GetLastAttacker() const { return m_lastAttacker; }
    void SetLastAttacker(CActorUnit* attacker) { m_lastAttacker = attacker; }
    CActorUnit* GetCarriedBy() const { return m_carriedBy; }
    // Where the unit's gauge is shown, not owned; none at construction (nothing is computed then).
    void SetGaugePanel(IUnitGaugePanel* panel) { m_gaugePanel = panel; }
    IUnitGaugePanel* GetGaugePanel() const { return m_gaugePanel; }
    void SetCarriedBy(CActorUnit* unit) { m_carriedBy = unit; }
    // Clears every pointer this unit keeps to another that is about to be deleted.
    void ForgetUnit(const CActorUnit* gone);

    // Flags.
    bool IsMobile() const { return m_mobile; }
    void SetMobile(bool mobile) { m_mobile = mobile; }
    bool IsSilenced() const { return m_silenced; }
    void SetSilenced(bool silenced) { m_silenced = silenced; }
    bool IsFallen() const { return m_fallen; }
    void SetFallen(bool fallen) { m_fallen = fallen; }
    float GetRespawnTimer() const { return m_respawnTimerMs; }
    void SetRespawnTimer(float milliseconds) { m_respawnTimerMs = milliseconds; }
    // The script object that stands for the unit, or none. Setting one frees the script reference held by the
    // previous one; the unit tells the one it holds when it is deleted.
    void SetScriptObject(IUnitScriptObject* object);
    IUnitScriptObject* GetScriptObject() const { return m_scriptObject; }

    bool IsScripted() const { return m_scripted; }
    void SetScripted(bool scripted) { m_scripted = scripted; }
    bool MayFallIntoAgony() const { return m_mayFallIntoAgony; }
    bool IsKnockedOut() const { return m_knockedOut; }
    void SetKnockedOut(bool knockedOut) { m_knockedOut = knockedOut; }
    bool IsTotem() const { return m_totem; }
    void SetTotem(bool totem) { m_totem = totem; }
    // No running order other than a move, no target, and the effects agree.
    bool IsFree() const { return m_free; }
    // Free but for a running skill order and the target that order set (computed with the free flag).
    bool IsFreeButForSkillOrder() const { return m_freeButForSkillOrder; }
    // What the unit's warband saw of it when it last took its snapshot (CActorWarband::TakeFreeSnapshot).
    struct FreeSnapshot
    {
        std::uint64_t serial = 0;  // the warband's snapshot the flags belong to; 0: none
        bool free = true;
        bool freeButForSkillOrder = true;
    };
    const FreeSnapshot& GetFreeSnapshot() const { return m_freeSnapshot; }
    void SetFreeSnapshot(const FreeSnapshot& snapshot) { m_freeSnapshot = snapshot; }
    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    bool IsInvisible() const { return m_invisible; }
    void SetInvisible(bool invisible) { m_invisible = invisible; }
    // Kept cloaked by a script whatever its effects do.
    bool IsCloakForced() const { return m_cloakForced; }
    void SetCloakForced(bool forced) { m_cloakForced = forced; }
    bool IsUnderCover() const { return m_underCover; }
    void SetUnderCover(bool underCover) { m_underCover = underCover; }
    // Standing in a scenario check point (set and cleared by the check point).
    bool IsInCheckPoint() const { return m_inCheckPoint; }
    void SetInCheckPoint(bool inCheckPoint) { m_inCheckPoint = inCheckPoint; }
    // The unit of a scenario slot that cannot be replaced (set by the warband).
    bool IsNotReplaceable() const { return m_notReplaceable; }
    // Made and owned by a cut scene, in none of its warband's lists.
    bool IsSpawned() const { return m_spawnedByCutScene; }
    void SetNotReplaceable(bool notReplaceable) { m_notReplaceable = notReplaceable; }
    // The stance the behaviour order flips; automatic engagement only while it is set.
    bool GetStance() const { return m_stance; }
    void SetStance(bool stance) { m_stance = stance; }
    // The automatic-behaviour switches: skill use, automatic help and engagement, taking blows.
    bool IsAutoSkillOn() const { return m_autoSkill; }
    void SetAutoSkill(bool on) { m_autoSkill = on; }
    // A unit whose automatic skill use is off (a cut scene's) is no combatant: its skills cost nothing, launch
    // wherever it stands and apply no linked effects.
    bool IsCombatant() const { return m_autoSkill; }
    bool IsAutoHelpOn() const { return m_autoHelp; }
    void SetAutoHelp(bool on) { m_autoHelp = on; }
    bool IsTakingDamage() const { return m_takeDamage; }
    void SetTakeDamage(bool on) { m_takeDamage = on; }
    std::uint32_t GetActivableId() const { return m_activableId; }
    void SetActivableId(std::uint32_t id) { m_activableId = id; }
    // The automatic-help delay, in milliseconds, counted down by the step while armed.
    float GetHelpDelay() const { return m_helpDelayMs; }
    bool IsHelpDelayArmed() const { return m_helpDelayArmed; }
    void ArmHelpDelay(float milliseconds);
    void DisarmHelpDelay() { m_helpDelayArmed = false; }
    // The automatic help of an idle unit that may act on its own: without other (the idle state's call), the
    // nearest enemy an ally fights within AutoHelpMaxDistance along the ground, once the help delay armed at the
    // first sighting has run out; with other (a scripted attacker, after a blow or a missed swing), that
    // attacker, at once when it attacks this unit (and every ally is asked too), else after the delay. The unit
    // then defends against its new target. other [opt].
    void AutoHelp(CActorUnit* other);
    // The crowd agent's index, -1 for none.
    std::int32_t GetCrowdAgent() const { return m_crowdAgent; }
    void SetCrowdAgent(std::int32_t agent) { m_crowdAgent = agent; }
    // [opt] The battle's crowd; none outside a battle.
    CCrowd* GetCrowd() const;
    // [opt] The unit's agent in the battle's crowd; none when its index names no agent.
    CrowdAgent* GetCrowdAgentRecord() const;
    // Hidden from the other side: invisible and not detected.
    bool IsHidden() const { return m_invisible && !m_detected; }
    void SetDetected(bool detected) { m_detected = detected; }
    bool IsDetected() const { return m_detected; }
    // Cleared: an idle unit does not react to enemies by itself (while invisible).
    bool IsAutoReaction() const { return m_autoReaction; }
    void SetAutoReaction(bool on) { m_autoReaction = on; }

    // The effects on the unit; made at Init, null before.
    CActorEffectManager* GetEffectManager() const { return m_effects.get(); }
    // A skill ended while the unit is invisible: the invisibility is expired (it runs out at the manager's next
    // step), unless endingSkill [opt] is the skill that made it.
    void EndInvisibilityAfterSkill(const DataSheet_Skill* endingSkill);
    // A unit under an invisibility that acts gives itself the game design's detection effect.
    void RevealIfInvisible();
    // The game design's first-aid hinder put on the unit, and taken off.
    void ApplyFirstAidHinder();
    void RemoveFirstAidHinder();
    // A condition that takes the unit ends its invisibility.
    void BreakInvisibility();

    // Skills: the actors of the skills 1 to 6 by action code order, and of the passive skills; owned.
    std::uint32_t GetSkillCount() const { return m_skills.Count(); }
    CActorUnitSkill* GetSkill(std::uint32_t index) const { return m_skills.At(index); }
    // Takes the skill actor; false (deleted, one log line) when the list is full.
    bool AddSkill(std::unique_ptr<CActorUnitSkill> skill);
    std::uint32_t GetPassiveSkillCount() const { return m_passiveSkills.Count(); }
    CActorUnitSkill* GetPassiveSkill(std::uint32_t index) const { return m_passiveSkills.At(index); }
    // Skill actors that left the skill list; kept, owned, until the unit goes.
    std::uint32_t GetRetiredSkillCount() const { return m_retiredSkills.Count(); }
    CActorUnitSkill* GetRetiredSkill(std::uint32_t index) const { return m_retiredSkills.At(index); }
    // The skill list made again from the record's skill evolutions (the current skill of each one the level
    // unlocks, in their order): a skill still there keeps its actor and cooldown; then the weapon slots' skills
    // carry on after them as they were; the others are retired.
    void RebuildSkills();
    // A passive actor for the current skill of every unlocked skill evolution that is passive.
    void CollectSkillEvolutionPassives();
    // The equipment evolutions' skill lists made again (armour, slot 1, slot 2: glyph skills, then the granted
    // skill; the armour's only with an armour), then a passive actor for every passive skill of the current
    // weapons, the current slot's evolutions and the armour; the maxima are recomputed at the next step.
    // Applying their effects is the effect rules' part.
    void CollectEquipmentSkills(bool apply);
    // Takes out of the passive list every actor of a skill the equipment gives (armour and its evolutions, both
    // slots' evolutions and primary weapons).
    void RemoveEquipmentSkills();
    // The passive actor of a weapon's skill, made when the unit holds none (none when the list is full); its
    // skill is applied either way.
    CActorUnitSkill* AddWeaponPassive(const DataSheet_Skill* skill);
    // A passive skill takes effect: its launcher effects on the unit, and for an aura (an area skill at the
    // launcher, "AreaLocation" 2) a skill area that follows the unit. An area skill placed anywhere else does
    // nothing as a passive.
    void ApplyPassiveSkill(const DataSheet_Skill* skill);
    // Every passive that is no area skill applied; once until RemovePassiveSkills.
    void ApplyPassiveSkills();
    // Their effects on the unit end.
    void RemovePassiveSkills();
    // Every aura applied; once until RemoveAuras. The available condition switches them on.
    void ApplyAuras();
    // Their effects on the unit end and their skill areas go.
    void RemoveAuras();
    bool ArePassivesApplied() const { return m_passivesApplied; }
    // An area skill ("BehaviourTarget" 4 to 6) whose area is at its launcher ("AreaLocation" 2).
    static bool IsAura(const DataSheet_Skill& skill);
    bool AreAurasOn() const { return m_aurasOn; }
    // The effects a passive skill made on the unit end, and for an aura its skill areas too; the passive list
    // itself is left as it is.
    void RemovePassiveSkill(const DataSheet_Skill* skill);
    // A skill taken from the unit: the launcher effects it put on the unit end, and an area skill's areas go; its
    // weapon-skill actor stays in the list, withdrawn.
    void WithdrawSkill(const DataSheet_Skill* skill);
    // [opt] The unit's actor of the skill in the skill list, no longer withdrawn, else a new weapon-skill actor
    // appended to it; none without a skill or when the list is full.
    CActorUnitSkill* GrantSkill(const DataSheet_Skill* skill);
    // Every effect layout the skills of actions 9 to 14 may show goes into the current world's preload cache: their
    // five effect lists' effects (each effect's placements, then its child and consequence effects, each effect
    // once per call), then the hit effects of their projectile and the four effects of their presentation record.
    // Presentation only; nothing without a world.
    void PreloadSkills();
    // Set when the skill list is rebuilt; the next step preloads.
    bool IsPreloadWanted() const { return m_preloadWanted; }
    // The armour evolutions' skills as last gathered (the slots' own are their slot skills).
    const std::vector<const DataSheet_Skill*>& GetEvolutionSkills() const { return m_evolutionSkills; }

    // Characteristics: the record's base and given points plus the modifier (2 Force ... 8 Bravery).
    float GetForce() const;
    float GetConstitution() const;
    float GetAgility() const;
    float GetVivacity() const;
    float GetIntelligence() const;
    float GetWisdom() const;
    float GetBravery() const;
    // Kind 2..8; 0 for any other kind.
    float GetCharacteristic(std::int32_t kind) const;

    // Resources.
    float GetLife() const { return m_life; }
    float GetMaxLife() const { return m_maxLife; }
    float GetMana() const { return m_mana; }
    float GetMaxMana() const { return m_maxMana; }
    float GetStamina() const { return m_stamina; }
    float GetMaxStamina() const { return m_maxStamina; }
    float GetFaith() const { return m_faith; }
    float GetMaxFaith() const { return m_maxFaith; }
    // Sets life as it is (no bound): the damage rules and the saved-game loader use it.
    void SetLife(float life) { m_life = life; }
    // (Level - 1) x LifeMulti + Life, plus Constitution x HpConst for a unit that is not scripted.
    float ComputeMaxLife() const;
    float ComputeMaxMana() const;
    float ComputeMaxFaith() const;
    // Never takes life below 1.
    void SpendLife(float amount);
    // Never below 0.
    void SpendMana(float amount);
    void SpendFaith(float amount);
    void SpendStamina(float amount);
    // Nothing for an amount not above 0; life stops at its maximum, and a heal event carries the whole amount.
    void Heal(float amount);
    // Nothing for an amount not above 0; the value stops at its maximum.
    void RestoreMana(float amount);
    void RestoreStamina(float amount);
    void RestoreFaith(float amount);
    // The resource of the record's energy type; 0 without energy.
    float GetEnergy() const;
    float GetMaxEnergy() const;
    float GetEnergyRegen() const;
    // The energy becomes the amount limited to its maximum; an amount not above 0 gives 0.
    void SetEnergy(float amount);
    // The maxima recomputed from the level; the current values move by the same amounts. Stamina stays.
    void RecomputeMaxValues();
    // Regeneration per second.
    float GetStaminaRegen() const;
    float GetManaRegen() const;
    float GetFaithRegen() const;
    // One step of regeneration: stamina, mana and faith, then life when the battle has settled out of fight.
    void Regenerate(const Common::Dt& dt);

    // Speeds: walking in level units per second, attack period in seconds.
    float GetMoveSpeed() const;
    float GetAttackSpeed() const;

    // The modifier array: 0 for an index below 1 or past the array; adding past the array does nothing.
    float GetModifier(std::uint32_t index) const;
    void AddModifier(std::uint32_t index, float amount);
    std::uint32_t GetModifierCount() const { return m_modifiers.Count(); }
    // Modifiers 54..58 for skill kinds 2..6; 0 otherwise.
    float GetResistModifier(std::int32_t skillKind) const;
    // What the unit's armour lets through of a damage type (1..9), never below 0. attacker may be none.
    float GetArmorModifier(std::int32_t damageType, const CActorUnit* attacker) const;
    // The unit's general plus specific damage bonus for a damage type; 0 outside 1..9.
    float GetDamageTypeModifier(std::int32_t damageType) const;

    // Other units of the warband, and units of the opposing warband, within the game design ProximityRange.
    std::int32_t CountAlliesNear() const;
    std::int32_t CountEnemiesNear() const;

    // Distance tests between unit centres, corrected by the radii, with a free line of sight in the level.
    static bool IsInRange(const CActorUnit& unit, const CActorUnit* other, float extraA, float extraB);
    static bool IsPointInRange(const CActorUnit& unit, const Math::LocalVector3& point, float extraA, float extraB);
    static float GetEdgeDistance(const CActorUnit& unit, const CActorUnit& other);
    static float GetPointEdgeDistance(const Math::LocalVector3& point, const CActorUnit& unit);
    // The record's radius.
    float GetRadius() const;

    // The walking distance from the unit to the point along the level's navigation mesh, less the unit's radius;
    // +infinity when no path joins them (also without a mesh).
    static float GetPathLengthTo(const CActorUnit& unit, const Math::LocalVector3& point);
    // GetPathLengthTo the other's position, less the other's radius.
    static float GetPathDistance(const CActorUnit& unit, const CActorUnit& other);
    // The skill of an action code (9..14: entry code - 9 of the skill list), or none.
    CActorUnitSkill* GetSkillForAction(std::int32_t actionCode) const;

    // The skill checks. Each gives the first rule that fails; with report, and when the unit's controller plays
    // on this machine, the failure code is posted as a CEventActionFailed (no code: nothing posted).
    // skill [opt]: none fails; a withdrawn one fails with the wrong weapon slot. A stunned unit answers 22 for the
    // silence and disarm rules.
    // asCaster: asked by the unit's own skill-use state, for which the out-of-fight rule does not count the unit's
    // running skill order and its target (CActorBattle::IsExplorationButForCaster).
    bool CanUseSkill(const CActorUnitSkill* skill, bool report, bool asCaster = false);
    // skill, target [opt]: none fails (code 1, resp. 20 after the usage rule).
    bool CanTargetWithSkill(const DataSheet_Skill* skill, const CActorUnit* target, bool report);
    bool CanUseSkillOnGround(const DataSheet_Skill* skill, const Math::LocalVector3& point, bool report);
    // The range tests, with margin added to the reach; nothing is reported. A range of 0 is no limit.
    bool IsTargetInSkillRange(const DataSheet_Skill* skill, const CActorUnit* target, float margin) const;
    bool IsGroundInSkillRange(const DataSheet_Skill* skill, const Math::LocalVector3& point, float margin) const;

    // Point spending on records, between battles as well as in them; each answers whether it changed anything.
    // What a characteristic (kind 2 Force .. 8 Bravery) costs: 2 x floor(given / limit) when that is above 0,
    // else 1 (a limit of 0 or less, no record or another kind: 1).
    static std::int32_t GetCharacteristicCost(const DataSheet_Unit* record, std::int32_t kind);
    // One point more in the characteristic for its cost in characteristic points. statistics [opt].
    static bool AddStatsPoints(DataSheet_Unit* record, std::int32_t kind, IBattleStatistics* statistics);
    // Unlocks the next skill of skill evolution index for 1 skill point (2 from the fourth unlocked skill on).
    static bool UpgradeSkill(DataSheet_Unit* record, std::int32_t index);
    // Records choice on the first open, unlocked evolution of the weapon slot (or the armour) whose cost the
    // warband's runes cover (2 at index 4, else 1), and pays when the choice grants a skill. statistics [opt].
    static bool UpgradeSlot1(DataSheet_Unit* record, DataSheet_WarBand* warband, const GameDesignData* design,
                             std::int32_t choice, IBattleStatistics* statistics);
    static bool UpgradeSlot2(DataSheet_Unit* record, DataSheet_WarBand* warband, const GameDesignData* design,
                             std::int32_t choice, IBattleStatistics* statistics);
    static bool UpgradeArmor(DataSheet_Unit* record, DataSheet_WarBand* warband, const GameDesignData* design,
                             std::int32_t choice, IBattleStatistics* statistics);
    // [opt] The skill an equipment evolution grants: none while its choice is open, else its left or right skill.
    static const DataSheet_Skill* GetEvolutionSkill(const DataSheet_EquipmentEvo& evolution);

    // Orders (the commands' side of the unit). Each reports its command's status to the queue; a refusal reports
    // its failure code to local controllers only, and never for a scripted unit.
    // ICommandUnit.
    std::int32_t GetCommandWarbandIndex() const override { return GetWarbandIndex(); }
    std::int32_t GetCommandUnitIndex() const override { return m_index; }
    CActorUnit* GetCommandActor() override { return this; }
    // A stance change is carried out at once; any other command is cloned into the queue.
    void ReceiveCommand(const GPCommand& command) override;
    void OrderMove(const Math::FixedVector3& destination, bool moveMode, float speed) override;
    void OrderAttack(ICommandUnit* target) override;
    void OrderActionTarget(std::int32_t kind, ICommandUnit* target) override;
    // A ready unit runs the skill's use check (and, on a unit, its target check), which report their failure
    // unless the unit is scripted, and refuses (status 5) when one fails; otherwise the order runs (status 1): a
    // cast under way is stopped and the unit enters a new skill use with the skill and the target.
    void OrderSkillOnUnit(std::int32_t actionCode, ICommandUnit* target) override;
    void OrderSkillOnGround(std::int32_t actionCode, const Math::FixedVector3& point) override;
    // A ready unit that is no totem takes the object's id; when the battle lets it use the object (a control point
    // that is not busy, an activable that is enabled and free) the order runs (status 1) in the influence state or
    // the use state (a new approach when it works an activable already); otherwise it is refused (status 5).
    void OrderUseObject(std::int32_t objectId, bool controlPoint) override;
    void SwitchStance() override { m_stance = !m_stance; }
    // Makes the other slot current when it is usable and holds a primary weapon; otherwise writes "Slots are
    // locked" and changes nothing. True when the slot changed.
    bool SwapWeaponSlot();
    // Makes the slot [one of the unit's own] current (ChangeWeaponSlot) and finishes a running swap order.
    void SetCurrentSlot(CActorWeaponSlot* slot);
    // Mentally and battle-available, neither asleep, charmed nor charging.
    bool CanBeStopped() const;
    // A skill use under way is interrupted (a new order takes its place); nothing in any other action state.
    void StopSkillCast();
    // The failure code of a silenced or disarmed unit: 22 while stunned, else 7 or 8.
    EFailedAction GetSilenceFailure() const;
    EFailedAction GetDisarmFailure() const;
    // Battle, physical and mental conditions available, neither charmed nor asleep: the unit can obey.
    bool IsReady() const;
    // Its warband's controller plays on this machine (human or AI).
    bool IsControlledLocally() const;
    // Posts a CEventActionFailed with the code for this unit.
    void PostActionFailed(EFailedAction code);
    // PostActionFailed, only for a unit that is not scripted and whose controller plays on this machine.
    void ReportActionFailed(EFailedAction code);
    // Turns the unit about +Z so that its forward direction points horizontally at the point; nothing when it
    // stands on it.
    void FacePoint(const Math::LocalVector3& point);

    // ILevelUnit.
    Math::LocalVector3 GetSimulationPosition() const override { return GetPosition(); }

    // IEventUnit.
    const char* GetEventName() const override;
    const char* GetEventLabel() const override;
    std::int32_t GetEventWarbandIndex() const override { return GetWarbandIndex(); }
    float GetEventLife() const override { return m_life; }
    float GetEventCharacteristic(std::int32_t characteristic) const override
    {
        return GetCharacteristic(characteristic);
    }
    float GetEventModifier(std::int32_t modifier) const override;
    std::int32_t GetEventLevel() const override;
    float GetEventSkillCost(const DataSheet_Skill& skill, Cost cost) const override;

    // The unit's sounds, by the record's five sheets; a ticket is none when the battle has no sound manager or
    // the sheet is absent or does not load.
    enum class SoundSlot
    {
        Hit,
        Agony,
        Death,
        Interjection,
        Attack,
        Count,
    };
    Sdk::CSoundTicket* GetSoundTicket(SoundSlot slot) const { return m_soundTickets[static_cast<std::size_t>(slot)]; }
    // Plays that sound on the unit; false without ticket or manager, or when the manager refuses.
    bool PlaySoundOn(SoundSlot slot);
    // Stops that sound's playing instances, at once or each by its fade.
    void StopSound(SoundSlot slot, bool immediate);
    // The unit's voice line becomes the ticket [opt]: the previous line's instances stop at once, then the ticket
    // plays on the unit.
    void SetVoice(Sdk::CSoundTicket* ticket);
    Sdk::CSoundTicket* GetVoice() const { return m_voice; }
    // What the unit's presentation draws from (the voice picks): seeded at Init from the unit's reference, read
    // by nothing the fixed step computes.
    Common::CCrtRandom& GetPresentationRandom() { return m_presentationRandom; }

private:
    void CreateWeaponSlots();
    void CreateSoundTickets();
    void DestroySoundTickets();
    // Puts each condition and action component back into its first state; the animation asks for idle.
    void ResetComponents();
    // Reset's passive refresh: the passives and equipment skills of the last time removed, then gathered again and
    // every passive that is no aura applied.
    void RefreshPassives();
    void FillResources();
    // Makes the free flag from the target (and, as they come, the order and the effects).
    void UpdateFreeFlag();
    bool IsRegenerationStopped(std::int32_t effectType) const;
    // Turns an available, standing unit towards its target.
    void UpdateFacing();
    // A refused move or attack: a stunned local unit reports 22 and keeps its status, a stunned scripted one is
    // refused; everything else gets the blocked report.
    void RefuseMoveOrAttack();
    // For a local, non-scripted unit, the failure of the state that blocks it (none yet), then status 5.
    void ReportBlocked();
    // Non-scripted and controlled locally: its refusals are reported.
    bool ReportsFailures() const;
    // The skill checks' refusal: the code posted with report for a local controller; false.
    bool FailSkillCheck(EFailedAction code, bool report);
    void Retire(CActorUnitSkill* skill);
    // [opt] A new passive actor appended; none (one log line) when the list is full.
    CActorUnitSkill* AppendPassive(const DataSheet_Skill* skill);
    CActorUnitSkill* FindPassive(const DataSheet_Skill* skill) const;
    void GatherEquipmentEvolutionSkills();

    // The seven components, stepped and cleared in their own orders.
    std::unique_ptr<CActorUnitBattle> m_battle;
    std::unique_ptr<CActorUnitPhysic> m_physic;
    std::unique_ptr<CActorUnitMental> m_mental;
    std::unique_ptr<CActorUnitMove> m_move;
    std::unique_ptr<CActorUnitAttack> m_attack;
    std::unique_ptr<CActorUnitBasic> m_basic;
    std::unique_ptr<CActorUnitAnim> m_anim;
    std::unique_ptr<CActorEffectManager> m_effects;
    std::unique_ptr<CActorQueuedList> m_queue;  // deleted after the weapon slots

    CActorWarband* m_warband = nullptr;
    IUnitScriptObject* m_scriptObject = nullptr;
    std::uint8_t m_index = 0;
    DataSheet_Unit* m_record = nullptr;
    std::array<Sdk::CSoundTicket*, static_cast<std::size_t>(SoundSlot::Count)> m_soundTickets{};
    Sdk::CSoundTicket* m_voice = nullptr;  // one of the unit's own tickets, or none
    Common::CCrtRandom m_presentationRandom;

    float m_life = 0.0f;
    float m_maxLife = 0.0f;
    float m_mana = 0.0f;
    float m_maxMana = 0.0f;
    float m_stamina = 0.0f;
    float m_maxStamina = 0.0f;
    float m_faith = 0.0f;
    float m_maxFaith = 0.0f;

    CList<CActorUnitSkill*, MAX_PASSIVE_SKILLS> m_passiveSkills;  // owned
    CList<CActorUnitSkill*, MAX_SKILLS> m_skills;                 // owned; entry i serves action code 9 + i
    CList<CActorUnitSkill*, MAX_SKILLS> m_retiredSkills;          // owned
    std::vector<const DataSheet_Skill*> m_evolutionSkills;

    bool m_mobile = true;
    float m_height = 0.0f;
    CActorUnit* m_target = nullptr;
    bool m_silenced = false;
    CList<float, MAX_MODIFIERS> m_modifiers;
    bool m_fallen = false;
    CActorUnit* m_lastAttacker = nullptr;
    bool m_invisible = false;
    bool m_detected = false;
    bool m_cloakForced = false;
    bool m_autoReaction = true;

    std::unique_ptr<CActorWeaponSlot> m_slot1;
    std::unique_ptr<CActorWeaponSlot> m_slot2;
    CActorWeaponSlot* m_currentSlot = nullptr;

    bool m_underCover = false;
    bool m_inCheckPoint = false;
    bool m_notReplaceable = false;
    bool m_autoSkill = true;
    bool m_spawnedByCutScene = false;
    bool m_autoHelp = true;
    bool m_takeDamage = true;
    bool m_stance = true;
    std::uint32_t m_activableId = 0;
    float m_respawnTimerMs = 0.0f;
    bool m_mayFallIntoAgony = false;
    bool m_scripted = false;
    CActorUnit* m_carriedBy = nullptr;
    IUnitGaugePanel* m_gaugePanel = nullptr;
    bool m_knockedOut = false;
    bool m_spawnedAvailable = false;
    bool m_totem = false;
    bool m_free = false;
    bool m_freeButForSkillOrder = false;
    FreeSnapshot m_freeSnapshot;
    float m_helpDelayMs = 0.0f;
    bool m_helpDelayArmed = false;
    bool m_shown = true;
    std::int32_t m_crowdAgent = -1;
    bool m_pendingDeath = false;
    bool m_pendingAgony = false;
    bool m_recomputeMaxWanted = false;
    bool m_passivesApplied = false;
    bool m_aurasOn = false;
    const CAnimTimingTable* m_animTimings = nullptr;
    IUnitAnimModel* m_animModel = nullptr;
    std::unique_ptr<IUnitAnimModel> m_ownAnimModel;  // over the unit's model, when it has one
    std::unique_ptr<IUnitGaugePanel> m_ownGaugePanel;

    // Init's model, with its equipment modifier and what plays and shows on it.
    void CreateUnitModel(const Math::LocalVector3& position);
    // The model's part of the frame update.
    void UpdateModelFrame();
    // The frame's explored point and water rings.
    void UpdateExploredPoint();
    void UpdateWaterContact();
    // The frame's cloak rule (sets hidden from view) and the armour look.
    void UpdateCloak(CGameMotionActor& model);
    void UpdateArmourLook(CGameMotionActor& model);

    bool m_hiddenFromView = false;
    std::array<float, 2> m_lastExplored{-1000.0f, -1000.0f};
    WaterContact m_waterContact;
    bool m_armourVariantChosen = false;
    bool m_preloadWanted = false;
};
