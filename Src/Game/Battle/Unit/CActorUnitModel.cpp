// The unit's model: its army colours, its making at Init with the equipment modifier, the selection markers and
// the drawn side of the frame update. Nothing here reaches the simulation.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CUnitMotionModel.h"
#include "Battle/Unit/UnitGauge.h"
#include "Combat/CActorWeaponSlot.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/CWater.h"
#include "Rendering/RendererViews.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <algorithm>

namespace
{
using Palette = float[CMovableObject::PAINT_VALUES];

// Set A for the local player, set B for the opponent and whenever no record gives colours.
constexpr Palette COLOURS_A = {0.609f, 0.322f, 0.612f, 0.506f, 0.416f, 1.0f,   0.363f, 0.8f,   0.435f,
                               0.328f, 0.218f, 0.824f, 0.263f, 0.481f, 0.6f,   0.411f, 0.512f, 0.183f};
constexpr Palette COLOURS_B = {0.209f, 0.322f, 0.212f, 0.306f, 1.0f,   0.616f, 0.763f, 1.0f,   0.835f,
                               0.18f,  0.18f,  0.424f, 1.0f,   0.281f, 0.0f,   0.31f,  0.612f, 0.583f};

void CopyPalette(const float* source, float* out)
{
    std::copy(source, source + CMovableObject::PAINT_VALUES, out);
}

void CopyRecord(const DataSheet_ArmyColor& record, bool clamp, float* out)
{
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        const DataSheet_Color& colour = record.ColorAt(i);
        const float channels[3] = {colour.m_red, colour.m_green, colour.m_blue};
        for (std::size_t c = 0; c < 3; ++c)
            out[i * 3 + c] = clamp ? std::clamp(channels[c], 0.0f, 1.0f) : channels[c];
    }
}

// The unit's gauge goes to its overhead panel.
class CUnitGaugePanel final : public IUnitGaugePanel
{
public:
    explicit CUnitGaugePanel(CActorUnit& unit) : m_unit(unit) {}
    void Show(const UnitGauge& gauge) override
    {
        float start1[3], end1[3], start2[3] = {0.0f, 0.0f, 0.0f}, end2[3] = {0.0f, 0.0f, 0.0f};
        for (std::size_t c = 0; c < 3; ++c)
        {
            start1[c] = gauge.life.first[c] / 255.0f;
            end1[c] = gauge.life.second[c] / 255.0f;
            if (gauge.second)
            {
                start2[c] = gauge.second->first[c] / 255.0f;
                end2[c] = gauge.second->second[c] / 255.0f;
            }
        }
        UpdateGaugePanel3D(m_unit, start1, end1, gauge.life.ratio, start2, end2,
                           gauge.second ? gauge.second->ratio : 0.0f);
        m_unit.SetAttachmentShown(true);
    }

private:
    CActorUnit& m_unit;
};
}

void CActorUnit::ChooseArmyColours(float* out) const
{
    const CActorBattle* battle = GetBattle();
    const BattleContext& context = GetBattleContext();
    if (battle != nullptr && battle->IsNetworkBattle())
    {
        const CActorController* controller = m_warband != nullptr ? m_warband->GetController() : nullptr;
        const bool local = controller != nullptr && controller->IsLocal();
        const DataSheet_ArmyColor* record = context.networkArmyColours ? context.networkArmyColours(local) : nullptr;
        if (record == nullptr || record->ColorAt(0).m_red == DataSheet_Color::UNSET_CHANNEL)
            CopyPalette(local ? COLOURS_A : COLOURS_B, out);
        else
            CopyRecord(*record, false, out);
        return;
    }
    const DataSheet_ArmyColor* record = m_record != nullptr ? m_record->m_color : nullptr;
    if (record == nullptr && m_warband != nullptr && m_warband->GetSheet() != nullptr)
        record = m_warband->GetSheet()->m_armyColor;
    if (record != nullptr)
        CopyRecord(*record, true, out);
    else
        CopyPalette(COLOURS_B, out);
}

// Headless (no octree) no model is made, and with it no modifier nor animation model.
void CActorUnit::CreateUnitModel(const Math::LocalVector3& position)
{
    float colours[PAINT_VALUES];
    ChooseArmyColours(colours);
    if (!CGameMotionActor::HasRenderScene())
    {
        // What CreateModel does for the simulation: place the unit where the warband said.
        SetPosition(position, true);
        SetHiddenInFog(false);
        return;
    }
    CreateModel(position, m_record->m_model.get(), true, colours, false);
    QelRenderer::Link* link = GetModelLink();
    if (link == nullptr)
        return;
    link->SetScale(m_record->m_scale);

    CRenderer* renderer = GetCurrentRenderer();
    IRenderWorld* world = renderer != nullptr ? renderer->GetWorld() : nullptr;
    CHavokChildListModifier* modifier = NewHavokChildListModifier();
    if (modifier == nullptr || renderer == nullptr)
        return;
    SetEquipmentModifier(modifier);
    modifier->Bind(renderer->GetAnimManager());
    // The modifier reaches every draw entry but the equipment's own ("Eq_").
    if (QelRenderer::RenderThread* thread = CurrentRenderThread())
        thread->PostAttachLinkPropertyModifier(link, modifier, world != nullptr ? world->GetBucket() : nullptr,
                                               nullptr, "Eq_", false, false, false);
    m_ownAnimModel = std::make_unique<CUnitMotionModel>(*GetModel());
    m_animModel = m_ownAnimModel.get();
    m_ownGaugePanel = std::make_unique<CUnitGaugePanel>(*this);
    m_gaugePanel = m_ownGaugePanel.get();
}

void CActorUnit::SetSelected(bool selected)
{
    const CActorBattle* battle = GetBattle();
    const bool local = battle != nullptr && m_warband != nullptr && battle->GetLocalWarband() == m_warband;
    const bool selectable = m_battle != nullptr && (m_battle->IsAvailable() || IsStateUnitBattleStun(*m_battle));
    if (selectable)
    {
        if (local)
            SetMarkers(MARKER_SELECTED | MARKER_BASE | MARKER_ENEMY_SELECTED, selected ? MARKER_SELECTED : MARKER_BASE);
        else
            SetMarkers(selected ? MARKER_SELECTED | MARKER_BASE | MARKER_ENEMY_SELECTED : MARKER_ENEMY_SELECTED,
                       selected ? MARKER_ENEMY_SELECTED : 0);
        return;
    }
    if (local)
        SetMarkers(MARKER_SELECTED | MARKER_BASE, 0);
    else
        SetMarkers(MARKER_ENEMY_SELECTED, 0);
}

// Steps 7 to 11 of the frame: the model follows the drawn position, takes its cloak look, shows with the unit, gets
// its armour look once loaded, and the markers and the overhead attachment follow.
void CActorUnit::UpdateModelFrame()
{
    PlaceModel();
    m_hiddenFromView = false;
    if (CGameMotionActor* model = GetModel())
    {
        UpdateCloak(*model);
        const bool shown = m_shown && !IsHiddenInFog() && !m_hiddenFromView;
        model->SetVisible(shown);
        if (CGui3D* attachment = GetOverheadAttachment(); attachment != nullptr && attachment->GetLink() != nullptr)
        {
            const CActorBattle* battle = GetBattle();
            const bool fighting =
                battle != nullptr && dynamic_cast<const CStateBattleFight*>(battle->GetCurrentState()) != nullptr;
            attachment->GetLink()->SetHidden(!(shown && IsAttachmentShown() && fighting && IsGuiDisplayOn()));
        }
        UpdateArmourLook(*model);
    }
    UpdateAttachments(GetRenderPosition(), GetOverheadPosition());
}

// A forced cloak always; a unit of this machine that plays on its own is cloaked while hidden from the other side;
// any other unit is not drawn while hidden from this side, and cloaked once detected.
void CActorUnit::UpdateCloak(CGameMotionActor& model)
{
    bool cloaked = false;
    if (m_cloakForced)
        cloaked = true;
    else if (!m_scripted && IsControlledLocally())
        cloaked = IsHidden();
    else
    {
        m_hiddenFromView = IsHidden();
        cloaked = m_detected;
    }
    model.SetArmyPainterMode(cloaked);
}

std::int32_t CActorUnit::GetArmourLevel() const
{
    std::int32_t chosen = 0;
    if (m_record != nullptr)
    {
        const DataSheet_Unit::EvolutionList& evolutions = m_record->m_armorEvolution;
        for (std::uint32_t i = 0; i < evolutions.Num(); ++i)
            chosen += evolutions.At(i).m_state != DataSheet_EquipmentEvo::STATE_OPEN ? 1 : 0;
    }
    return std::clamp(chosen, 1, 5);
}

std::optional<ArmourNodeEntry> CActorUnit::GetArmourVariantEntry(std::int32_t level, const ArmourNodeTable& table,
                                                                 std::int32_t part)
{
    return table.GetEntry(level, part);
}

// Once the model's Link has loaded: each part of the armour level's row shown or hidden.
void CActorUnit::UpdateArmourLook(CGameMotionActor& model)
{
    QelRenderer::Link* link = model.GetLink();
    if (m_armourVariantChosen || link == nullptr || !link->IsLoaded())
        return;
    m_armourVariantChosen = true;
    const std::optional<ArmourNodeTable> table = GetArmourNodeTable(*link);
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    if (!table || thread == nullptr)
        return;
    const std::int32_t level = std::min(GetArmourLevel(), table->GetLevelCount());
    for (std::int32_t part = 0; part < table->GetPartCount(); ++part)
    {
        if (const std::optional<ArmourNodeEntry> entry = GetArmourVariantEntry(level, *table, part))
            thread->PostSetNodeVisibility(link, entry->node, entry->visible);
    }
}

void CActorUnit::SetKoLook(bool normal)
{
    SetArmyPainterStep(GetModel(), !normal);
}

// Explored points are offered to this machine's fog of war: never for a scripted unit or in a network battle.
void CActorUnit::UpdateExploredPoint()
{
    constexpr float MIN_MOVE_SQUARED = 9.0f;
    constexpr float POINT_RADIUS = 2.0f;
    const CActorBattle* battle = GetBattle();
    if (m_scripted || (battle != nullptr && battle->IsNetworkBattle()))
        return;
    const Math::LocalVector3& drawn = GetRenderPosition();
    const float dx = drawn.x - m_lastExplored[0];
    const float dy = drawn.y - m_lastExplored[1];
    if (dx * dx + dy * dy <= MIN_MOVE_SQUARED)
        return;
    m_lastExplored = {drawn.x, drawn.y};
    CRenderer* renderer = GetCurrentRenderer();
    if (CFogOfWarContext* fog = renderer != nullptr ? renderer->GetFogOfWar() : nullptr)
        fog->AddPathPoint(drawn.x, drawn.y, POINT_RADIUS);
}

// Rings where the unit walks in the sea, out of the fog.
void CActorUnit::UpdateWaterContact()
{
    CWorld* world = GetCurrentWorld();
    const CWater* water = world != nullptr ? world->GetWater() : nullptr;
    if (water == nullptr || IsHiddenInFog())
        return;
    const Math::LocalVector3& drawn = GetRenderPosition();
    const bool under = water->IsBuilt() && drawn.z < water->GetHeight();
    const float point[3] = {drawn.x, drawn.y, water->GetHeight() + 0.01f};
    SpawnWaterRing(world->GetWaterRing(), under, m_waterContact, point);
}

void CActorUnit::SetWeaponTrails(float secondary, float primary)
{
    if (m_currentSlot != nullptr)
        m_currentSlot->SetTrails(secondary, primary);
}
