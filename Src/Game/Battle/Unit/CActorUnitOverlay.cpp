/*
 * Fills and empties the display shown over a hovered unit, and supplies the hit chance and role
 * icon that go with it. The text and icon elements can pass from one unit to another, so each
 * carries the unit it shows as its target. Showing claims an element by setting that target;
 * hiding clears it only if no other unit has claimed it since. The gauge panel is different: it is
 * the unit's own overhead attachment and goes with ReleaseOverlays.
 */
#include "Battle/Unit/CActorUnit.h"

#include "Battle/BattleContext.h"
#include "Combat/CActorWeaponSlot.h"
#include "Common/DebugOutput.h"
#include "Database/DataSheet_Unit.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"
#include "Rendering/ActorMaterials.h"

namespace
{
// The role icons by the record's role; 0 has none.
constexpr const char* ROLE_ICONS[] = {"", "Fighter", "Mage", "Support", "Tank"};
// Counted from the table, so a new icon extends the valid roles by itself; five entries allow
// roles 0 to 4.
constexpr std::int32_t ROLE_COUNT = static_cast<std::int32_t>(sizeof(ROLE_ICONS) / sizeof(ROLE_ICONS[0]));

// Hiding empties an element only while it shows this unit, or nobody: another unit's display stays.
bool Shows(const CGui3D* element, const IOverlayTarget* unit)
{
    return element != nullptr && (element->GetTarget() == unit || element->GetTarget() == nullptr);
}
}

// Without a weapon slot the chance is 100 against a unit in agony and 0 against anything else.
float CActorUnit::GetHitChanceOn(const IOverlayTarget& target) const
{
    const auto* unit = dynamic_cast<const CActorUnit*>(&target);
    if (const CActorWeaponSlot* slot = GetCurrentWeaponSlot())
        return slot->ComputeHitChance(unit);
    return unit != nullptr && unit->IsInAgony() ? 100.0f : 0.0f;
}

// Null when nothing is attached or the attachment is of another type.
CGuiPanel3D* CActorUnit::GetGaugePanel3D() const
{
    return dynamic_cast<CGuiPanel3D*>(GetOverheadAttachment());
}

void CActorUnit::SetGaugePanel3D(std::unique_ptr<CGuiPanel3D> panel)
{
    SetOverheadAttachment(std::move(panel));
}

// The equipment modifier stays until the object goes: the effects on the unit's bones let go of it first.
void CActorUnit::ReleaseOverlays()
{
    ForgetOverlayTarget(this);
    SetOverheadAttachment(nullptr);
}

const char* CActorUnit::GetRoleIcon(std::int32_t role)
{
    if (role >= 0 && role < ROLE_COUNT)
        return ROLE_ICONS[role];
    // Shared by all units: only the first unknown role is printed, as this can be asked at every
    // hover.
    static bool reported = false;
    if (!reported)
    {
        reported = true;
        Common::DebugPrint("CActorUnit: role %d has no icon\n", role);
    }
    return nullptr;
}

void CActorUnit::ShowHoverInfo(CActorUnit* attacker, bool show, bool whiteOutline)
{
    // With the display off, a request to show becomes a hide.
    show = show && IsGuiDisplayOn();
    if (CGameMotionActor* model = GetModel())
    {
        // Hovered, the model and the weapons in its hands join the outline step in its outline colour; otherwise
        // they stay out of it.
        const std::uint32_t outline = CGameMotionActor::OUTLINE_STEP;
        for (const char* effect : {"ArmyPainter", "UnifiedShaderAttach"})
            CGameMotionActor::UpdateRenderStep(effect, model, show ? 0 : outline, show ? outline : 0);
        if (show)
        {
            // Fills green and blue: 1 gives a white outline (1, 1, 1), 0 a red one (1, 0, 0).
            const float w = whiteOutline ? 1.0f : 0.0f;
            SetActorMaterialFloat3("OUTLINE_COLOR", model, 1.0f, w, w);
        }
    }
    CGuiText3D* name = GetPlayOverlayText(PLAY_OVERLAY_NAME);
    CGuiText3D* chance = GetPlayOverlayText(PLAY_OVERLAY_HIT_CHANCE);
    CGuiIcon3D* icon = GetPlayOverlayIcon();
    if (show)
    {
        const Math::FixedVector3 overhead = Math::FixedVector3::FromLocal(GetOverheadPosition());
        if (name != nullptr)
        {
            name->SetText(GetEventName(), 0.0f, 1.0f, 0);
            name->SetPosition(overhead);
            name->SetTarget(this);
        }
        // Without an attacker there is no chance to work out, and the element is left as it is.
        if (chance != nullptr && attacker != nullptr)
        {
            ShowHitChanceText(*chance, *this, *attacker);
            chance->SetTarget(this);
            chance->SetSecondObject(attacker);
        }
        if (icon != nullptr)
        {
            const std::int32_t role = m_record != nullptr ? m_record->m_role : 0;
            const char* iconName = GetRoleIcon(role);
            icon->SetIcon(iconName, iconName != nullptr ? role : 0);
            icon->SetPosition(overhead);
            icon->SetTarget(this);
        }
        // Leaves before the hiding part, which would empty the elements just claimed.
        return;
    }
    for (CGuiText3D* text : {name, chance})
    {
        if (!Shows(text, this))
            continue;
        text->SetText("", 0.0f, 0.0f, 0);
        text->SetTarget(nullptr);
        text->SetSecondObject(nullptr);
    }
    if (Shows(icon, this))
    {
        icon->SetIcon(nullptr, 0);
        icon->SetTarget(nullptr);
    }
}
