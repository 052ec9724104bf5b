/*
 * Puts the units of a campaign warband on a level of their own, where the player hovers, selects
 * and sends them into the next map. The constructor settles the level path, the warband and the
 * fixed data of the placements; Init then joins the controls and the page script, and BuildScene
 * places the units that the level's scenario node lets in. From there Step drives the animations
 * and polls globals that the page script uses to report clicks and the launch, Update dresses
 * models once they have loaded, and the mouse handlers move the outline. These paths share the
 * placements, m_hovered and m_selected, and FindPresent turns an index into a placed unit or null.
 * ReleaseScene takes the scene down again for a failed Init, for Release and for the destructor.
 */
#include "Flow/CStateGuiCampaignWarband.h"

#include "Battle/BattleInit.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorWeaponSlot.h"
#include "Common/DebugOutput.h"
#include "Common/XmlFile.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/FlowScripts.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/ArmourNodeTable.h"
#include "Rendering/CGameCamera.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/PickDistances.h"
#include "Script/CLuaManager.h"
#include "Script/MenuGlobals.h"
#include "World/CLevel.h"
#include "World/CLevelNodeScenario.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Common/Crc32.h"
#include "Common/PathName.h"
#include "Platform/Havok/AnimationControl.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tinyxml.h>
#include <vector>

namespace
{
struct PlaceSpec
{
    // MakeWeapons compares this with 1 alone: 1 takes the first slot's weapons, any other value
    // the second's.
    std::int32_t weaponSet;
    float x, y, z;
    float turn;  // radians about the up axis
};

// Where the twelve units stand on the warband level, in warband order.
constexpr PlaceSpec PLACES[CStateGuiCampaignWarband::PLACEMENT_COUNT] = {
    {1, -0.47795f, -32.4773f, 29.9995f, 0.0f},  {2, 2.09442f, -31.8321f, 30.0f, -0.3f},
    {1, -1.81719f, -31.2306f, 30.0f, 0.0f},     {1, -3.56012f, -29.1736f, 30.0f, 0.2f},
    {2, 1.37953f, -30.1001f, 30.0f, -0.2f},     {1, -1.5619f, -27.5385f, 31.0f, 0.0f},
    {2, -3.06489f, -23.6575f, 32.1354f, 0.26548f}, {1, -3.76606f, -32.0255f, 29.9999f, 0.7f},
    {1, -6.26f, -29.2491f, 31.0f, 0.6619f},     {1, 3.5f, -26.0f, 30.9995f, -0.92919f},
    {1, 1.21096f, -25.7719f, 30.9997f, 0.0f},   {2, -4.87139f, -26.8549f, 30.9997f, 0.5f},
};

// A unit without colours of its own is painted in these.
constexpr float DEFAULT_COLOURS[MotionActorDesc::PAINT_COLOURS][3] = {
    {0.209f, 0.322f, 0.212f}, {0.306f, 1.0f, 0.616f}, {0.763f, 1.0f, 0.835f},
    {0.18f, 0.18f, 0.424f},   {1.0f, 0.281f, 0.0f},   {0.31f, 0.612f, 0.583f},
};

constexpr float HOVER_COLOUR[3] = {1.0f, 0.9f, 0.0f};
constexpr float SELECT_COLOUR[3] = {1.0f, 1.0f, 1.0f};
constexpr std::int32_t IDLE_ANIMATION_INDEX = 31;
constexpr std::int32_t MAX_ARMOUR_LEVEL = 5;

const char* TextOf(const HeapText& text)
{
    return text.get() != nullptr ? text.get() : "";
}

// The first "LevelNode" of the type under the element's nodes, depth first through "Children".
const TiXmlElement* FindNode(const TiXmlElement* parent, std::int32_t type)
{
    // A null parent gives no first node, so the loop is skipped and null comes back. This ends the
    // recursion at a node without "Children" and lets callers pass a missing element straight in.
    for (const TiXmlElement* node = parent != nullptr ? parent->FirstChildElement("LevelNode") : nullptr;
         node != nullptr; node = node->NextSiblingElement("LevelNode"))
    {
        int nodeType = 0;
        // A node whose "Type" is missing or not a number does not match, but its children are
        // still searched.
        if (node->QueryIntAttribute("Type", &nodeType) == TIXML_SUCCESS && nodeType == type)
            return node;
        // The children are searched before the next sibling, so a match deep under the first node
        // wins over a later node at this level.
        if (const TiXmlElement* found = FindNode(node->FirstChildElement("Children"), type))
            return found;
    }
    return nullptr;
}

// Without a script manager the result is false, the same as for a failed hook, so callers need no
// null check of their own.
bool CallSelection(CLuaManager* scripts, const char* hook, const char* unitName, std::int32_t index)
{
    if (scripts == nullptr)
        return false;
    const HookArgument arguments[] = {HookArgument::String(unitName), HookArgument::Number(index)};
    return scripts->CallHook(hook, nullptr, HookTest::SkipNotFunction, arguments);
}

// A forced unit's placement index, then the number (1 to 4) of the scenario slot that holds it: the battle keeps
// that slot's own unit and reads the chosen units of the others by their numbers ("SoloUnit1" to "SoloUnit4"),
// so the page needs to know which numbers are taken.
bool CallForced(CLuaManager* scripts, std::int32_t index, std::int32_t slot)
{
    if (scripts == nullptr)
        return false;
    // The slot index counts from 0 and the page from 1: slot index 2 is sent as 3.
    const HookArgument arguments[] = {HookArgument::Number(index), HookArgument::Number(slot + 1)};
    return scripts->CallHook("SelectForcedUnit", nullptr, HookTest::SkipNotFunction, arguments);
}

// The armour level a record shows: its armour steps that are not open, 1 to 5.
std::int32_t ArmourLevelOf(const DataSheet_Unit& unit)
{
    std::int32_t level = 0;
    // Counts the steps whose state is anything but open. Three such steps give level 3, none is
    // raised to 1, and seven are cut to 5.
    for (std::uint32_t i = 0; i < unit.m_armorEvolution.Num(); ++i)
        level += unit.m_armorEvolution.At(i).m_state != DataSheet_EquipmentEvo::STATE_OPEN ? 1 : 0;
    return std::clamp(level, 1, MAX_ARMOUR_LEVEL);
}

// Takes the pointer by reference to clear the owner's field, so a second ReleaseScene does not
// hand the same actor over for deletion again.
void DeleteActor(CGameMotionActor*& actor)
{
    CGameMotionActor::Delete(actor);
    actor = nullptr;
}
}

// Makes no actors and calls no script hook; that waits for Init. Each of the twelve placements is
// allocated here, which is why later code dereferences m_placements without a null check.
CStateGuiCampaignWarband::CStateGuiCampaignWarband(const DataSheet_Map* map, CDataSheetManager* sheets)
    : CStateGui(KIND_CAMPAIGN_WARBAND), m_map(map), m_sheets(sheets)
{
    m_layer = LISTENER_LAYER;
    const char* level = map != nullptr ? map->GetWarbandLevel() : nullptr;
    if (level != nullptr && Common::HasParentComponent(level))
    {
        Common::DebugPrint("CStateGuiCampaignWarband: the warband level \"%s\" of %s climbs out of the data folder; "
                           "the default level loads\n",
                           level, map->GetName());
        level = nullptr;
    }
    // snprintf keeps the path and its terminator within the buffer, so a path of more than 127
    // characters is cut short. Printing through "%s" keeps a percent sign in the path from being
    // read as a format.
    std::snprintf(m_levelPath, sizeof(m_levelPath), "%s",
                  level != nullptr ? level : CStateGameCampaignWarband::DEFAULT_LEVEL);
    m_warband = map != nullptr ? map->m_warBand : nullptr;
    // m_warband can still be null after this; BuildScene then succeeds with an empty scene.
    if (m_warband == nullptr && sheets != nullptr)
        m_warband = sheets->GetDataSheet<DataSheet_WarBand>(DEFAULT_WARBAND);
    for (std::uint32_t i = 0; i < PLACEMENT_COUNT; ++i)
    {
        auto placement = std::make_unique<Placement>();
        placement->index = static_cast<std::int32_t>(i);
        placement->weaponSet = PLACES[i].weaponSet;
        placement->position = {PLACES[i].x, PLACES[i].y, PLACES[i].z};
        if (PLACES[i].turn != 0.0f)
            placement->orientation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, PLACES[i].turn);
        // A warband may hold fewer units than there are places: with 8 units, placements 8 to 11
        // keep a null unit and BuildScene does not place them.
        DataSheet_Unit* unit = m_warband != nullptr && i < m_warband->m_units.Count() ? m_warband->m_units.At(i)
                                                                                      : nullptr;
        if (unit != nullptr)
        {
            placement->unit = unit;
            // The placement keeps bare pointers to the record, its name and its colours, so the
            // unit records must outlive the placement.
            placement->unitName = unit->GetName();
            placement->nameText = unit->m_name.text;
            placement->colour = unit->m_color;
        }
        m_placements[i] = std::move(placement);
    }
}

CStateGuiCampaignWarband::~CStateGuiCampaignWarband()
{
    // Covers a screen destroyed without Release. After an earlier Release this finds cleared
    // pointers and the listener already removed.
    ReleaseScene();
}

CLuaManager* CStateGuiCampaignWarband::Scripts() const
{
    const CGameActor* game = GetGameActor();
    return game != nullptr ? game->GetServices().scripts : nullptr;
}

std::int32_t CStateGuiCampaignWarband::GetSlotType(const CLevelNodeScenario& scenario, std::int32_t unitIndex)
{
    // A slot that holds the unit decides first; mere presence in the node counts after that and
    // makes the unit optional.
    if (scenario.IsUnitInSlot(unitIndex))
        return scenario.GetSlotTypeOfUnit(unitIndex);
    return scenario.IsPresent(unitIndex) ? SLOT_OPTIONAL : SLOT_ABSENT;
}

// Null for an index of 12 or more and for a place that got no unit. ReleaseScene does not clear
// the descriptions, so they can still be read after it.
const MotionActorDesc* CStateGuiCampaignWarband::GetModelDesc(std::uint32_t index) const
{
    return index < PLACEMENT_COUNT ? m_modelDescs[index].get() : nullptr;
}

bool CStateGuiCampaignWarband::Init()
{
    const CGameActor* game = GetGameActor();
    m_controls = game != nullptr ? game->GetServices().controls : nullptr;
    if (m_controls != nullptr)
    {
        m_controls->AddListener(this);
        // Remembers that a RemoveListener is owed; ReleaseScene tests this flag and clears it.
        m_listening = true;
    }
    CLuaManager* scripts = Scripts();
    if (scripts != nullptr)
    {
        // The warband goes into the Lua state before the script file is loaded, so code that runs
        // during the load can already read "WarbandSheet".
        PushWarbandToLua(scripts->GetState(), "WarbandSheet", m_warband, false, 0);
        scripts->LoadFile(SCRIPT, true);  // a failure is logged by the script manager
    }
    if (!BuildScene())
    {
        // BuildScene may stop after some units were placed; this deletes their actors and also
        // takes the listener off the controls.
        ReleaseScene();
        return false;
    }
    // With no unit placed nothing is selected.
    for (std::uint32_t i = 0; i < PLACEMENT_COUNT; ++i)
    {
        if (!m_placements[i]->present)
            continue;
        // The loop ends at the first present placement, whether its selection works or fails, so
        // at most one unit is selected here.
        if (Select(static_cast<std::int32_t>(i)))
            return true;
        ReleaseScene();
        return false;
    }
    return true;
}

bool CStateGuiCampaignWarband::BuildScene()
{
    // No warband is not an error: the screen opens with no units, and the level file is not read.
    if (m_warband == nullptr)
        return true;
    CWorld* world = GetCurrentWorld();
    // Without a world the root is empty and the level path is used as it stands.
    const std::string path = (world != nullptr ? world->GetAssetRoot() : std::string()) + m_levelPath;
    TiXmlDocument document;
    if (Common::LoadXmlFile(path, document, "CStateGuiCampaignWarband") != Common::XmlLoadResult::Ok ||
        document.FirstChildElement("Layout") == nullptr)
    {
        Common::DebugPrint("CStateGuiCampaignWarband: the warband level %s cannot be read\n", path.c_str());
        return false;
    }
    // -1 means no unit chosen. Step overwrites these entries when the page launches the map.
    m_chosen.fill(-1);
    const TiXmlElement* props = document.FirstChildElement("Layout")->FirstChildElement("Props");
    const TiXmlElement* node = FindNode(props != nullptr ? props->FirstChildElement("Objects") : nullptr,
                                        SCENARIO_NODE_TYPE);
    CLevel* level = world != nullptr ? world->GetLevel() : nullptr;
    // Without a node of the wanted type, or without a loaded level, m_scenario stays null: no unit
    // is placed, yet the scene still counts as built.
    if (node != nullptr && level != nullptr)
        m_scenario = std::make_unique<CLevelNodeScenario>(*level, *node);
    CLuaManager* scripts = Scripts();
    if (m_scenario != nullptr)
    {
        // Takes the smaller of the two counts, since i indexes both the warband's units and the
        // twelve places: 15 units place at most the first 12, and 8 units stop at 8.
        const std::uint32_t count = std::min(m_warband->m_units.Count(), PLACEMENT_COUNT);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            Placement& placement = *m_placements[i];
            // Skipped units leave a gap and the others do not move up, so a placement's index
            // stays equal to its unit's index in the warband. The scenario node and the page
            // script are both given that index.
            if (placement.unit == nullptr || GetSlotType(*m_scenario, static_cast<std::int32_t>(i)) == SLOT_ABSENT)
                continue;
            if (!PlaceUnit(placement, scripts))
                return false;
        }
    }
    // Collected in placement order after the placing is finished. The list is also published when
    // it is empty.
    std::vector<const char*> available;
    for (const std::unique_ptr<Placement>& placement : m_placements)
    {
        if (placement->present)
            available.push_back(placement->unitName);
    }
    FlowScripts::SetGlobalTextList(scripts, "UnitListAvailable", available);
    return true;
}

// Places one unit in dependent steps: script data, painted model, weapons hung on the model,
// selection effect, then the forced mark. A false return can leave actors behind, which Init
// clears through ReleaseScene.
bool CStateGuiCampaignWarband::PlaceUnit(Placement& placement, CLuaManager* scripts)
{
    // The hook runs before any actor is created, so a failure here leaves nothing of this unit to
    // undo.
    if (!FlowScripts::CallHook(scripts, "FillDataSheetUnit", placement.unitName))
    {
        Common::DebugPrint("CStateGuiCampaignWarband: \"FillDataSheetUnit\" is missing or failed for %s\n",
                           placement.unitName);
        return false;
    }
    auto desc = std::make_unique<MotionActorDesc>();
    for (std::size_t c = 0; c < MotionActorDesc::PAINT_COLOURS; ++c)
    {
        for (std::size_t channel = 0; channel < 3; ++channel)
        {
            float value = DEFAULT_COLOURS[c][channel];
            if (placement.colour != nullptr)
            {
                const DataSheet_Color& colour = placement.colour->ColorAt(c);
                const float channels[3] = {colour.m_red, colour.m_green, colour.m_blue};
                // Keeps a record's channel within 0 to 1: 1.3 becomes 1 and -0.2 becomes 0. The
                // default colours skip the clamp because they already lie in that range.
                value = std::clamp(channels[channel], 0.0f, 1.0f);
            }
            desc->paintColours[c][channel] = value;
        }
    }
    BuildModelPaths(*desc, TextOf(placement.unit->m_model), true, false);
    desc->position = Math::FixedVector3::FromLocal(placement.position);
    desc->armyPainter = 1;
    // Set whether or not Create returns a model, so a unit without a body is still listed and can
    // be selected. SetHighlight, StepAnimations and ApplyArmour return early on a null model.
    placement.present = true;
    placement.model = CGameMotionActor::Create(*desc);
    m_modelDescs[static_cast<std::size_t>(placement.index)] = std::move(desc);
    if (placement.model != nullptr && placement.model->GetLink() != nullptr)
    {
        placement.model->GetLink()->SetPosition(Math::FixedVector3::FromLocal(placement.position));
        // The turn is applied through the link alone; the description above is given the position
        // but no rotation.
        placement.model->GetLink()->SetRotation(placement.orientation);
    }
    SetHighlight(placement, false);
    // Must follow the creation of the model, which the weapons take as their parent.
    MakeWeapons(placement);

    const DataSheet_Fx* fx = m_sheets != nullptr ? m_sheets->GetDataSheet<DataSheet_Fx>(SELECTION_EFFECT) : nullptr;
    if (fx != nullptr && fx->m_fx1.m_layout.get() != nullptr)
    {
        MotionActorDesc effect;
        BuildModelPaths(effect, fx->m_fx1.m_layout.get(), false, true);
        effect.position = Math::FixedVector3::FromLocal(placement.position);
        placement.effect = CGameMotionActor::Create(effect);
        // The effect starts hidden for each unit and is shown below for a forced one;
        // ChangePlacementAnimation later switches it.
        if (placement.effect != nullptr)
            placement.effect->SetVisible(false);
    }
    const std::int32_t type = m_scenario != nullptr ? GetSlotType(*m_scenario, placement.index) : SLOT_ABSENT;
    // BuildScene has already skipped absent units, so this separates optional from forced: type 4
    // stays unmarked, while a type such as 2 marks the unit as forced.
    if (type != SLOT_ABSENT && type != SLOT_OPTIONAL)
    {
        if (placement.effect != nullptr)
            placement.effect->SetVisible(true);
        // Besides marking the squad, this flag makes StepAnimations fade towards the stance
        // instead of the idle animation.
        placement.forced = true;
        if (!CallForced(scripts, placement.index, m_scenario->FindSlotOfUnit(placement.index)))
        {
            Common::DebugPrint("CStateGuiCampaignWarband: \"SelectForcedUnit\" is missing or failed\n");
            return false;
        }
    }
    return true;
}

// The weapons of the placement's set: the stance comes from the main weapon's type. A set without a main weapon,
// or a type the table does not know, leaves the unit unarmed and without a stance.
void CStateGuiCampaignWarband::MakeWeapons(Placement& placement)
{
    const DataSheet_Unit& unit = *placement.unit;
    const bool first = placement.weaponSet == 1;
    const DataSheet_Weapon* primary = first ? unit.m_firstSlotPrimary : unit.m_secondSlotPrimary;
    const DataSheet_Weapon* secondary = first ? unit.m_firstSlotSecondary : unit.m_secondSlotSecondary;
    const char* set = primary != nullptr ? CActorWeaponSlot::GetAnimationSet(primary->m_weaponType) : nullptr;
    if (set == nullptr)
    {
        Common::DebugPrint("CStateGuiCampaignWarband: %s has no weapon of a known type in set %d; it stands "
                           "unarmed\n",
                           placement.unitName, placement.weaponSet);
        // -1 keeps StepAnimations from asking for a stance, so the unit stays in its idle
        // animation.
        placement.stanceId = -1;
        return;
    }
    placement.stanceId = static_cast<std::int32_t>(Crc32Strings("Stance_", set, 0));
    // Each hand is made on its own: a missing weapon, bone, weapon model or body gives null for
    // that hand and leaves the other as it is.
    const auto make = [&](const DataSheet_Weapon* weapon, bool offHand) -> CGameMotionActor*
    {
        const char* bone = weapon != nullptr ? CActorWeaponSlot::GetWeaponBone(weapon->m_weaponType, offHand)
                                             : nullptr;
        if (bone == nullptr || placement.model == nullptr || weapon->m_model.get() == nullptr)
            return nullptr;
        MotionActorDesc desc;
        BuildModelPaths(desc, weapon->m_model.get(), false, false);
        desc.attachToParent = 1;
        desc.parent = placement.model;
        CopyActorText(desc.boneName, sizeof(desc.boneName), bone);
        return CGameMotionActor::Create(desc);
    };
    placement.weapons[0] = make(primary, false);
    placement.weapons[1] = make(secondary, true);
}

// The outline is hidden by raising HIGHLIGHT_OFF_FLAG and shown by clearing it, so the two calls
// pass the flag in opposite positions. The colour counts only when switching on.
void CStateGuiCampaignWarband::SetHighlight(Placement& placement, bool on, float red, float green, float blue)
{
    if (placement.model == nullptr)
        return;
    if (on)
    {
        CGameMotionActor::UpdateRenderStep("ArmyPainter", placement.model, HIGHLIGHT_OFF_FLAG, 0);
        placement.model->SetOutlineColor(red, green, blue);
    }
    else
        CGameMotionActor::UpdateRenderStep("ArmyPainter", placement.model, 0, HIGHLIGHT_OFF_FLAG);
}

// Rejects NO_PLACEMENT, indices outside 0 to 11 and places without a unit, so callers can pass an
// index from a script or from m_hovered unchecked.
CStateGuiCampaignWarband::Placement* CStateGuiCampaignWarband::FindPresent(std::int32_t index)
{
    if (index < 0 || index >= static_cast<std::int32_t>(PLACEMENT_COUNT))
        return nullptr;
    Placement* placement = m_placements[static_cast<std::size_t>(index)].get();
    return placement->present ? placement : nullptr;
}

// An index without a placed unit counts as success and changes nothing. An outline on an earlier
// selection is not removed here; Init calls this while nothing is selected yet.
bool CStateGuiCampaignWarband::Select(std::int32_t index)
{
    Placement* placement = FindPresent(index);
    if (placement == nullptr)
        return true;
    if (!CallSelection(Scripts(), "UpdateUnitSelection", placement->unitName, index))
    {
        Common::DebugPrint("CStateGuiCampaignWarband: \"UpdateUnitSelection\" is missing or failed\n");
        return false;
    }
    // Set after the hook has succeeded, so a failure leaves the previous selection in place.
    m_selected = index;
    SetHighlight(*placement, true, SELECT_COLOUR[0], SELECT_COLOUR[1], SELECT_COLOUR[2]);
    return true;
}

// Advances one stage per call: the first starts the idle animation, a later one adds the stance
// once the model is ready, and after that a pending change is blended. A start that returns null
// leaves its field null and is tried again at the next Step.
void CStateGuiCampaignWarband::StepAnimations(Placement& placement)
{
    CGameMotionActor* model = placement.model;
    if (model == nullptr)
        return;
    if (placement.idle != nullptr && placement.stance != nullptr)
    {
        // The flag begins as true, so the first blend runs as soon as both animations exist, and
        // after that once per change.
        if (!placement.animationPending)
            return;
        Havok::AnimationFade& idle = placement.idle->Ease();
        Havok::AnimationFade& stance = placement.stance->Ease();
        // The two fades run in opposite directions over the same 0.2 seconds, so one animation
        // replaces the other without a jump.
        if (placement.forced)
        {
            Havok::StartAnimFadeOut(idle, ANIMATION_FADE_S);
            Havok::StartAnimFadeIn(stance, ANIMATION_FADE_S);
        }
        else
        {
            Havok::StartAnimFadeIn(idle, ANIMATION_FADE_S);
            Havok::StartAnimFadeOut(stance, ANIMATION_FADE_S);
        }
        placement.animationPending = false;
    }
    else if (placement.idle != nullptr)
    {
        if (model->IsReady() && placement.stanceId != -1)
            placement.stance = model->PlayAnimation(false, placement.stanceId, true, ANIMATION_FADE_S, 1.0f);
    }
    else
        placement.idle = model->PlayAnimation(false, AnimationKeys::GetKeyByIndex(IDLE_ANIMATION_INDEX), true,
                                              ANIMATION_FADE_S, 1.0f);
}

// Animations go first, then the globals in a fixed order: portrait click, unit sheet, launch. A
// failed hook returns at once, so the globals after it are not looked at in that call.
bool CStateGuiCampaignWarband::Step(const Common::Dt&)
{
    for (const std::unique_ptr<Placement>& placement : m_placements)
    {
        if (placement->present)
            StepAnimations(*placement);
    }
    CLuaManager* scripts = Scripts();
    if (FlowScripts::ReadBool(scripts, "bIsClicPortrait"))
    {
        std::int32_t index = NO_PLACEMENT;
        if (scripts->GetSelectedUnitId(index))
        {
            // A portrait that names no placed unit changes nothing here.
            if (Placement* chosen = FindPresent(index))
            {
                // The old outline goes before the new one comes. If both are the same unit, the
                // reverse order would leave it without an outline.
                if (Placement* selected = FindPresent(m_selected))
                {
                    SetActorMaterialFloat("HOVER_HIGHLIGHT", 0.0f, selected->model);
                    SetHighlight(*selected, false);
                }
                m_selected = index;
                SetHighlight(*chosen, true, SELECT_COLOUR[0], SELECT_COLOUR[1], SELECT_COLOUR[2]);
            }
        }
        // Called for each reported click, including one that named no placed unit.
        if (!FlowScripts::CallHook(scripts, "ResetHubPortrait"))
            return false;
    }
    // Copied once per Step for the mouse handlers, which ignore hovering and presses while the
    // sheet is open.
    m_unitSheetOpen = FlowScripts::ReadBool(scripts, "bisInUnitSheet");
    if (FlowScripts::ReadBool(scripts, "bHasLeaveUnitSheet"))
    {
        if (Placement* selected = FindPresent(m_selected))
        {
            if (!CallSelection(scripts, "UpdateUnitSelection", selected->unitName, m_selected))
                return false;
        }
        // Cleared after the selection hook has succeeded, so one closing of the sheet refreshes
        // the page once.
        FlowScripts::SetGlobalBool(scripts, "bHasLeaveUnitSheet", false);
    }
    if (FlowScripts::ReadBool(scripts, "bLaunchMapSolo"))
    {
        for (std::size_t i = 0; i < m_chosen.size(); ++i)
        {
            char name[16];
            // The index counts from 0 and the names from 1: entry 0 reads "SoloUnit1" and entry 3
            // reads "SoloUnit4".
            std::snprintf(name, sizeof(name), "SoloUnit%zu", i + 1);
            std::int32_t value = -1;
            // An unset global gives -1, which also wipes a choice left from an earlier launch.
            m_chosen[i] = scripts->GetGlobalInt(name, value) ? value : -1;
        }
        Start();
    }
    return true;
}

void CStateGuiCampaignWarband::Start()
{
    CGameActor* game = GetGameActor();
    if (game == nullptr)
        return;
    BattleInit init;
    init.warbandCount = 0;
    init.difficulty = 1;
    std::int32_t difficulty = 1;
    // The kind check is what makes the static_cast valid. In any other state the difficulty stays
    // 1.
    if (game->IsCurrentKind(CStateGame::KIND_CAMPAIGN_WARBAND))
        difficulty = static_cast<const CStateGameCampaignWarband*>(game->GetCurrentState())->GetDifficulty();
    CStateGameCampaignScenario::FillBattleInitInfos(init, m_map, difficulty, m_sheets);
    // Copied after FillBattleInitInfos, so nothing the fill writes can replace the player's
    // choices.
    std::copy(m_chosen.begin(), m_chosen.end(), init.warbands[0].selectedUnits.begin());
    game->RequestLevelLoad(init, true);
}

void CStateGuiCampaignWarband::ApplyArmour(Placement& placement)
{
    QelRenderer::Link* link = placement.model != nullptr ? placement.model->GetLink() : nullptr;
    // Returning without setting armourDone makes Update try again next frame, until the model has
    // loaded.
    if (placement.armourDone || link == nullptr || !link->IsLoaded())
        return;
    // Set before the table is read, so a refused table is not read again each frame.
    // UpdateArmorVisibility clears the flag to ask for another pass.
    placement.armourDone = true;
    const std::optional<ArmourNodeTable> table = GetArmourNodeTable(*link);
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    if (!table || thread == nullptr)
        return;  // a refused table is logged by its reader; the parts stay as loaded
    // A table may have fewer levels than the unit has earned: level 5 with a table of 3 uses 3.
    const std::int32_t level = std::min(ArmourLevelOf(*placement.unit), table->GetLevelCount());
    for (std::int32_t part = 0; part < table->GetPartCount(); ++part)
    {
        // A part without an entry at this level keeps its current visibility. Changes are posted
        // to the render thread instead of being made here.
        if (const std::optional<ArmourNodeEntry> entry = table->GetEntry(level, part))
            thread->PostSetNodeVisibility(link, entry->node, entry->visible);
    }
}

bool CStateGuiCampaignWarband::Update(const Common::Dt& dt)
{
    if (m_controls != nullptr)
        m_controls->Update(dt);
    for (const std::unique_ptr<Placement>& placement : m_placements)
    {
        if (placement->present)
            ApplyArmour(*placement);
    }
    return true;
}

// The move is left to the controls, which keep the pointer's position for the cursor.
bool CStateGuiCampaignWarband::OnMouseMoved(const CMouseEvent& event)
{
    const CGameActor* game = GetGameActor();
    const CGameCamera* camera = game != nullptr ? game->GetServices().gameCamera : nullptr;
    // While the sheet is open m_hovered keeps its last value, so the outlines do not change under
    // it.
    if (m_unitSheetOpen || camera == nullptr || event.m_state == nullptr)
        return false;
    const Math::Ray ray =
        camera->ScreenToWorldRay(static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_X].m_absolute),
                                 static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_Y].m_absolute));
    // Stretches the ray's direction to the camera's far distance, because the test measures
    // between two finite segments.
    const Math::LocalVector3 reach = {ray.direction.x * CGameCamera::FAR_DISTANCE,
                                      ray.direction.y * CGameCamera::FAR_DISTANCE,
                                      ray.direction.z * CGameCamera::FAR_DISTANCE};
    const Math::LocalVector3 upright = {0.0f, 0.0f, PICK_HEIGHT};
    std::int32_t hovered = NO_PLACEMENT;
    // Starts at the limit, so one comparison both rejects distant units and finds the nearest. The
    // value is squared: 0.5 stands for a distance of about 0.71. On a tie the lower index wins.
    float nearest = PICK_DISTANCE_SQ;
    for (const std::unique_ptr<Placement>& placement : m_placements)
    {
        if (!placement->present)
            continue;
        const float distance = SegmentSegmentDistanceSq(ray.origin, reach, placement->position, upright);
        if (distance < nearest)
        {
            nearest = distance;
            hovered = placement->index;
        }
    }
    if (hovered == m_hovered)
        return false;
    // The selected unit keeps its white outline. With unit 2 selected, moving from 2 to 5 leaves 2
    // white and turns 5 yellow; moving on to empty ground clears 5.
    if (Placement* old = FindPresent(m_hovered); old != nullptr && m_hovered != m_selected)
        SetHighlight(*old, false);
    if (Placement* now = FindPresent(hovered); now != nullptr && hovered != m_selected)
        SetHighlight(*now, true, HOVER_COLOUR[0], HOVER_COLOUR[1], HOVER_COLOUR[2]);
    m_hovered = hovered;
    return false;
}

bool CStateGuiCampaignWarband::OnMouseButtonPressed(const CMouseEvent&, std::uint32_t button)
{
    Placement* hovered = FindPresent(m_hovered);
    // Other buttons, an open sheet or empty ground leave the selection alone, and true is still
    // returned.
    if (button != 0 || m_unitSheetOpen || hovered == nullptr)
        return true;
    // Must come before the new outline is set: pressing the unit that is already selected clears
    // it and then lights it again.
    if (Placement* selected = FindPresent(m_selected))
        SetHighlight(*selected, false);
    m_selected = m_hovered;
    SetHighlight(*hovered, true, SELECT_COLOUR[0], SELECT_COLOUR[1], SELECT_COLOUR[2]);
    // The selection and outline have already moved by now, so a failed hook is reported but does
    // not bring the old selection back.
    return CallSelection(Scripts(), "UpdateUnitSelection", hovered->unitName, m_hovered);
}

// Flips the unit in or out of the squad and leaves the blending to the next StepAnimations.
// m_chosen is not touched, since Step reads the choices from the script at launch.
void CStateGuiCampaignWarband::ChangePlacementAnimation(std::int32_t index)
{
    Placement* placement = FindPresent(index);
    if (placement == nullptr)
        return;
    placement->animationPending = true;
    placement->forced = !placement->forced;
    if (placement->effect != nullptr)
        placement->effect->SetVisible(placement->forced);
    SetActorMaterialFloat("HOVER_HIGHLIGHT", 0.0f, placement->model);
    CGameMotionActor::UpdateRenderStep("ArmyPainter", placement->model, HIGHLIGHT_OFF_FLAG, HIGHLIGHT_OFF_FLAG);
}

void CStateGuiCampaignWarband::UpdateArmorVisibility(const char* unitName)
{
    if (unitName == nullptr)
        return;
    for (const std::unique_ptr<Placement>& placement : m_placements)
    {
        // Compares the text, so the caller's name need not be the same pointer. Placements without
        // a unit have a null name and are passed over.
        if (placement->unitName != nullptr && std::strcmp(placement->unitName, unitName) == 0)
        {
            // Only asks for the work: the next Update applies the armour again if the unit is
            // placed and its model has loaded.
            placement->armourDone = false;
            return;
        }
    }
}

void CStateGuiCampaignWarband::Release()
{
    CStateGui::Release();
    ReleaseScene();
}

// Can be called repeatedly and on a half-built scene, because pointers are cleared as their
// objects go and the listener is tracked by a flag.
void CStateGuiCampaignWarband::ReleaseScene()
{
    m_scenario.reset();
    for (std::unique_ptr<Placement>& placement : m_placements)
    {
        if (placement == nullptr)
            continue;
        if (placement->model != nullptr)
        {
            // Stopped through the model that started them, so this has to come before the model is
            // deleted.
            placement->model->StopAnimation(placement->idle);
            placement->model->StopAnimation(placement->stance);
        }
        placement->idle = nullptr;
        placement->stance = nullptr;
        // The weapons go before the model, because they are attached to it as their parent.
        DeleteActor(placement->weapons[0]);
        DeleteActor(placement->weapons[1]);
        DeleteActor(placement->model);
        DeleteActor(placement->effect);
        // From here FindPresent returns null for this place, so a late mouse event or script call
        // does nothing to it.
        placement->present = false;
    }
    m_selected = NO_PLACEMENT;
    m_hovered = NO_PLACEMENT;
    if (m_listening && m_controls != nullptr)
        m_controls->RemoveListener(this);
    m_listening = false;
}
