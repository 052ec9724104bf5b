/*
 * Checks where a unit's overlay is anchored and that overlays let go of a unit that is destroyed.
 * The first test also follows the reference a unit holds on its equipment modifier. The second
 * works on the shared play overlays, which have to be created before they are fetched and are
 * destroyed at the end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Battle/Unit/CActorUnit.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CGui3D.h"

namespace
{
TEST(CActorUnitOverlay, TheAnchorIsTheDrawnPositionRaisedByTheModelsRootOffsetOrByTwo)
{
    CActorUnit unit;
    unit.CMovableObject::SetPosition({1.0f, 2.0f, 3.0f}, true);
    // No child list is set, so the height is 3 + 2 = 5. With the bound one below, its root offset
    // of 1 counts instead: 3 + 1 = 4.
    EXPECT_EQ(unit.GetOverlayAnchor(), (Math::LocalVector3{1.0f, 2.0f, 5.0f}));

    // A bound child list starts at (0, 0, 1) until a pose places its root bone.
    CHavokChildListModifier* childList = NewHavokChildListModifier();
    ASSERT_NE(childList, nullptr);
    childList->AddRef();
    childList->Bind(nullptr);
    {
        auto holder = std::make_unique<CActorUnit>();
        holder->CMovableObject::SetPosition({1.0f, 2.0f, 3.0f}, true);
        holder->SetEquipmentModifier(childList);
        EXPECT_EQ(childList->GetReferences(), 2);
        EXPECT_EQ(holder->GetOverlayAnchor(), (Math::LocalVector3{1.0f, 2.0f, 4.0f}));
    }
    EXPECT_EQ(childList->GetReferences(), 1);  // the unit gave its reference back when it went
    childList->Release();
}

TEST(CActorUnitOverlay, AUnitDeletedWhileHoveredLeavesNoEntryNamingIt)
{
    CreatePlayOverlays();
    auto hovered = std::make_unique<CActorUnit>();
    CActorUnit attacker;
    CGui3D* name = GetPlayOverlay(PLAY_OVERLAY_NAME);
    CGui3D* chance = GetPlayOverlay(PLAY_OVERLAY_HIT_CHANCE);
    CGui3D* icon = GetPlayOverlay(PLAY_OVERLAY_ICON);
    name->SetTarget(hovered.get());
    icon->SetTarget(hovered.get());
    chance->SetTarget(hovered.get());
    chance->SetSecondObject(&attacker);
    UpdatePlayOverlays();

    hovered.reset();
    EXPECT_EQ(name->GetTarget(), nullptr);
    EXPECT_EQ(icon->GetTarget(), nullptr);
    EXPECT_EQ(chance->GetTarget(), nullptr);
    EXPECT_EQ(chance->GetSecondObject(), &attacker);
    UpdatePlayOverlays();  // follows no freed unit (the sanitizers watch)

    // The attacker going clears the other slot.
    chance->SetTarget(&attacker);
    // The attacker is still alive and now sits in both slots of the entry, so the clearing is
    // called by hand and must empty both.
    ForgetOverlayTarget(&attacker);
    EXPECT_EQ(chance->GetTarget(), nullptr);
    EXPECT_EQ(chance->GetSecondObject(), nullptr);
    DestroyPlayOverlays();
}
}
