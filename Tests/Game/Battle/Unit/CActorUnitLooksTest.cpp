// The presentation of battle units with real skins on the null device: the hover display (outline step and colour,
// the play screen's overlay texts and icon), the states that hide the overhead attachment, the explored points,
// the cloak rule, the armour look, the knocked-out and petrified looks, the weapon meshes and the skill preloads.
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorAnimSequenceAttack.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/UnitAnimStates.h"
#include "Combat/UnitConditionStates.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/ArmourNodeTable.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CWater.h"
#include "World/FxLayoutInstances.h"
#include "World/WorldContext.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "QelRenderer/Materials/Material.h"
#include "Rendering/CGui3D.h"
#include "Rendering/IOverlayTarget.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UnitLooksTest
{
// Bit 8 of a draw item's step mask. A hover adds it to the mask the skin was created with.
constexpr std::uint32_t OUTLINE_STEP = 1u << 8;

// Gives a record its own heap copy of the literal. The extra byte is for the terminator that
// strcpy writes.
HeapText Text(const char* value)
{
    auto out = std::make_unique<char[]>(std::strlen(value) + 1);
    std::strcpy(out.get(), value);
    return out;
}

// Battle units drawn with the demo skin in an empty world, the demo font loaded for the overlay texts.
class UnitSceneTest : public BattleTest::WorldSceneTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since the font is loaded through the renderer it sets up.
        WorldSceneTest::SetUp();
        ASSERT_TRUE(RenderingTest::LoadDemoFont(*m_renderer));
    }

    // The battle, built on first use with two AI controllers unless Build came first.
    UnitBattleFixture& Battle()
    {
        if (!m_battle)
            Build(ControllerType::AI, ControllerType::AI);
        return *m_battle;
    }
    // To get other controllers than two AIs, call this before the first AddUnit, which goes
    // through Battle() and would otherwise settle on the default. A later call replaces the
    // battle, because emplace destroys the one held before.
    void Build(ControllerType first, ControllerType second)
    {
        m_battle.emplace();
        m_battle->SetControllerTypes(first, second);
        m_battle->Build();
    }

    // The overlays keep pointers to the hovered unit and its attacker, so they go before the
    // battle that holds the units. The guiDisplay hook is global and is cleared so that one test's
    // hook does not reach the next.
    void ReleaseScene() override
    {
        DestroyPlayOverlays();
        GetBattleContext().guiDisplay = nullptr;
        m_battle.reset();
    }

    // A unit of the warband with the demo skin, loaded.
    CActorUnit& AddUnit(std::int32_t warband, const char* name, const Math::LocalVector3& position = {},
                        const std::function<void(DataSheet_Unit&)>& dress = nullptr)
    {
        // The dress callback runs after the defaults and can override them. The record is then
        // moved into the battle, so later changes have to go through the unit's GetRecord().
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_name.text = name;
        record->m_model = Text("unit_veskar_warden");
        if (dress)
            dress(*record);
        CActorUnit* unit = Battle().AddUnit(warband, std::move(record), position);
        // EXPECT is used because gtest's ASSERT macros return without a value, which a function
        // returning a reference cannot do.
        EXPECT_NE(unit, nullptr);
        EXPECT_NE(unit->GetModel(), nullptr);
        EXPECT_TRUE(LoadFully(*unit->GetModel()));
        return *unit;
    }

    // The colour starts at -1, so a parameter the material does not hold gives a result that none
    // of the expected colours can equal.
    std::array<float, 3> OutlineColour(const CActorUnit& unit)
    {
        std::array<float, 3> colour{-1.0f, -1.0f, -1.0f};
        unit.GetModel()->GetMaterial()->GetParameter("OUTLINE_COLOR", colour.data(), 1, 0, sizeof(colour));
        return colour;
    }

    // Replaces the Link's user data by a blob with the slot as slot 2 (the armour table's).
    void SetUserDataSlot(QelRenderer::Link& link, const std::vector<std::uint8_t>& slot)
    {
        // The two empty slots in front put the given bytes at index 2.
        const std::vector<std::uint8_t> blob = QelRenderer::BuildUserDataBlob({{}, {}, slot});
        QelRenderer::UserData* node = m_world->GetBucket()->NewUserData();
        ASSERT_NE(node, nullptr);
        node->size = static_cast<std::uint32_t>(blob.size());
        // The node gets an array of its own, as the vector that built the blob dies at the end of
        // this function.
        node->blob = new std::uint8_t[blob.size()];
        std::memcpy(node->blob, blob.data(), blob.size());
        link.SetUserDataList(node);
    }

    // The draw entries are read under the octree's lock. An index past the last entry throws from
    // at() instead of reading beyond the list.
    bool EntryVisible(const QelRenderer::Link& link, std::int32_t entry)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        return link.GetHead().drawEntries.at(static_cast<std::size_t>(entry)).IsVisible();
    }

    // Forces the visibility of every draw entry by hand. The armour test uses it to set a state
    // that a newly posted look would change, which tells a frame that posted from one that did
    // not.
    void ShowEntries(QelRenderer::Link& link, bool show = true)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        for (QelRenderer::Node& entry : link.GetHead().drawEntries)
        {
            if (show)
                entry.Show();
            else
                entry.Hide();
        }
    }

    // An element that is missing or has no Link counts as hidden too, since there is nothing of it
    // to draw.
    static bool IsHidden(const CGui3D* element)
    {
        return element == nullptr || element->GetLink() == nullptr ||
               element->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN);
    }

    // Stays empty until Battle() or Build fills it, which leaves a test free to choose its
    // controllers first.
    std::optional<UnitBattleFixture> m_battle;
    // Owns the weapon sheets that the units' records point to. Being declared after m_battle it is
    // destroyed first, so the battle has to be released through ReleaseScene before the members
    // go.
    std::vector<std::unique_ptr<DataSheet_Weapon>> m_weapons;
};

TEST_F(UnitSceneTest, HoverPutsTheModelIntoTheOutlineStepInItsColourAndTakesItOutAgain)
{
    CActorUnit& unit = AddUnit(1, "Hovered");
    // The mask as created is the reference for the whole test: a hover may add the outline bit and
    // nothing else, and leaving must give back exactly this value.
    const std::uint32_t created = StepMaskOf(*unit.GetModel(), "ArmyPainter");
    ASSERT_NE(created, 0u) << "the skin has army-painter items";
    EXPECT_EQ(created & OUTLINE_STEP, 0u);

    // The second argument turns the hover on or off, and the third chooses white instead of red
    // for the outline. The draw items are looked at only after a Frame.
    unit.ShowHoverInfo(nullptr, true, false);
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter"), created | OUTLINE_STEP);
    EXPECT_EQ(OutlineColour(unit), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    unit.ShowHoverInfo(nullptr, true, true);
    Frame();
    EXPECT_EQ(OutlineColour(unit), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));

    unit.ShowHoverInfo(nullptr, false, false);
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter"), created);

    // With the GUI display switched off a hover shows nothing.
    GetBattleContext().guiDisplay = [] { return false; };
    unit.ShowHoverInfo(nullptr, true, false);
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter"), created);
}

// Takes the overlays through a whole hover: none exist at first, then they are filled for Warden,
// kept when another unit leaves, and emptied when Warden itself leaves. The overlays remember
// their target, which is how a call for a different unit can be told apart.
TEST_F(UnitSceneTest, HoverFillsThePlayOverlaysAndHidingEmptiesOnlyTheHoveredUnitsEntries)
{
    CActorUnit& hovered = AddUnit(1, "Warden", {3.0f, 0.0f, 0.0f});
    CActorUnit& attacker = AddUnit(0, "Attacker");
    CActorUnit& other = AddUnit(0, "Other", {-3.0f, 0.0f, 0.0f});
    // The icon index expected further down is this role number.
    hovered.GetRecord()->m_role = 4;
    hovered.GetBattleComponent()->SetAgony();  // every slot hits a unit in agony
    hovered.ShowHoverInfo(&attacker, true, true);  // no play screen: only the outline
    Frame();

    CreatePlayOverlays();
    CGuiText3D* name = GetPlayOverlayText(PLAY_OVERLAY_NAME);
    CGuiText3D* chance = GetPlayOverlayText(PLAY_OVERLAY_HIT_CHANCE);
    CGuiIcon3D* icon = GetPlayOverlayIcon();
    EXPECT_STREQ(name->GetText(), "");
    hovered.ShowHoverInfo(&attacker, true, false);
    Frame();
    EXPECT_STREQ(name->GetText(), "Warden");
    EXPECT_STREQ(chance->GetText(), "100%");
    EXPECT_EQ(icon->GetIconIndex(), 4);
    EXPECT_FALSE(IsHidden(icon));
    for (CGui3D* element : {static_cast<CGui3D*>(name), static_cast<CGui3D*>(chance), static_cast<CGui3D*>(icon)})
        EXPECT_EQ(element->GetTarget(), &hovered);
    EXPECT_EQ(chance->GetSecondObject(), &attacker);
    // The name is placed at the unit's overhead position, which has to be converted to fixed point
    // to be compared with the Link's.
    EXPECT_EQ(name->GetLink()->GetPosition(), Math::FixedVector3::FromLocal(hovered.GetOverheadPosition()));

    other.ShowHoverInfo(nullptr, false, false);  // another unit leaving the field
    EXPECT_STREQ(name->GetText(), "Warden");
    EXPECT_EQ(icon->GetTarget(), &hovered);

    hovered.ShowHoverInfo(&attacker, false, false);
    Frame();
    EXPECT_STREQ(name->GetText(), "");
    EXPECT_STREQ(chance->GetText(), "");
    EXPECT_TRUE(IsHidden(name));
    EXPECT_TRUE(IsHidden(icon));
    for (CGui3D* element : {static_cast<CGui3D*>(name), static_cast<CGui3D*>(chance), static_cast<CGui3D*>(icon)})
        EXPECT_EQ(element->GetTarget(), nullptr);
    // Both pointers, the target and the attacker as second object, have to be dropped on hiding,
    // or the text would go on referring to units that may be gone.
    EXPECT_EQ(chance->GetSecondObject(), nullptr);
}

TEST_F(UnitSceneTest, RolesOneToFourGiveTheirIconsAndOthersNone)
{
    CActorUnit& unit = AddUnit(1, "Roles");
    CreatePlayOverlays();
    CGuiIcon3D* icon = GetPlayOverlayIcon();
    struct Case
    {
        std::int32_t role;
        const char* name;  // null: no icon
    };
    // Roles 0, 7 and -1 cover the default, a number past the last icon and a negative one.
    const Case cases[] = {{1, "Fighter"}, {2, "Mage"}, {3, "Support"}, {4, "Tank"}, {0, nullptr}, {7, nullptr},
                          {-1, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.role);
        unit.GetRecord()->m_role = c.role;
        // A role without an icon hides the element but leaves its index alone. After role 4, for
        // example, role 0 still reads index 4 on a hidden icon.
        const std::int32_t before = icon->GetIconIndex();
        unit.ShowHoverInfo(nullptr, true, false);
        Frame();
        if (c.name != nullptr)
        {
            EXPECT_STREQ(CActorUnit::GetRoleIcon(c.role), c.name);
            EXPECT_EQ(icon->GetIconIndex(), c.role);
            EXPECT_FALSE(IsHidden(icon));
        }
        else
        {
            EXPECT_EQ(icon->GetIconIndex(), before);
            EXPECT_TRUE(IsHidden(icon));
        }
        // Ends the hover so that the next role fills the overlays from their empty state.
        unit.ShowHoverInfo(nullptr, false, false);
    }
    // Role 0 yields an empty string while a role past the last one yields null, so a caller has to
    // be ready for both.
    EXPECT_STREQ(CActorUnit::GetRoleIcon(0), "");
    EXPECT_EQ(CActorUnit::GetRoleIcon(5), nullptr);
}

// An attacker whose chance is set, on a target the overlays place.
class FixedChance : public IOverlayTarget
{
public:
    Math::LocalVector3 GetOverlayAnchor() const override { return {1.0f, 2.0f, 3.0f}; }
    // The target is ignored: the test sets the chance directly, without any combat rules in
    // between.
    float GetHitChanceOn(const IOverlayTarget&) const override { return chance; }
    CGuiPanel3D* GetGaugePanel3D() const override { return nullptr; }
    // Takes ownership and lets the panel go at once, which agrees with GetGaugePanel3D always
    // answering null.
    void SetGaugePanel3D(std::unique_ptr<CGuiPanel3D>) override {}
    float chance = 0.0f;
};

TEST_F(UnitSceneTest, TheHitChanceIsRoundedToAWholePercentInAtMostFourCharacters)
{
    // The value is rounded first, so 42.4 gives 42 and 99.6 gives 100. The text is then cut to
    // four characters: 12345 would read "12345%" and ends as "1234", losing its percent sign,
    // while "100%" just fits. Negative values are not clamped to 0.
    const std::pair<float, const char*> cases[] = {
        {100.0f, "100%"}, {42.4f, "42%"}, {99.6f, "100%"}, {0.0f, "0%"}, {12345.0f, "1234"}, {-3.0f, "-3%"}};
    CGuiText3D text;
    FixedChance target;
    FixedChance attacker;
    for (const auto& [value, shown] : cases)
    {
        SCOPED_TRACE(value);
        attacker.chance = value;
        ShowHitChanceText(text, target, attacker);
        EXPECT_STREQ(text.GetText(), shown);
    }
}

TEST_F(UnitSceneTest, EveryStateThatTakesTheUnitOutOfPlayHidesItsOverheadAttachment)
{
    struct Case
    {
        std::string name;
        std::function<void(CActorUnitBattle&)> enter;
    };
    const Case cases[] = {
        {"Reinforcement", [](CActorUnitBattle& battle) { battle.SetRenforcement(); }},
        {"DisabledNotSpawned", [](CActorUnitBattle& battle) { battle.SetDisableNotSpawn(); }},
        {"Disabled", [](CActorUnitBattle& battle) { battle.SetDisable(); }},
        {"Rout", [](CActorUnitBattle& battle) { battle.SetRout(); }},
        {"Dead", [](CActorUnitBattle& battle) { battle.SetDead(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnit& unit = AddUnit(1, c.name.c_str());
        // The panel is made and shown by hand first, and the assertion before the state change
        // confirms it is visible. Without that, a panel that had never been shown would pass the
        // hidden check.
        CGuiPanel3D* panel = EnsureGaugePanel3D(unit);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->GetLink(), nullptr);
        unit.SetAttachmentShown(true);
        panel->GetLink()->Show();
        Frame();
        ASSERT_FALSE(panel->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
        // Each case has a new unit, so no state is entered from one that has already hidden the
        // attachment.
        c.enter(*unit.GetBattleComponent());
        Frame();
        EXPECT_FALSE(unit.IsAttachmentShown());
        EXPECT_TRUE(panel->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    }
}

const Common::Dt LOOKS_FRAME(16);

TEST_F(UnitSceneTest, AUnitOffersAnExploredPointOnceItMovedMoreThanThreeUnits)
{
    // The fog context is fetched from the renderer after its render contexts have been created.
    m_renderer->CreateRenderContexts();
    CFogOfWarContext* fog = m_renderer->GetFogOfWar();
    ASSERT_NE(fog, nullptr);
    CActorUnit& unit = AddUnit(0, "Walker");
    // The starting point lies so far off that a unit near the origin offers its position on its
    // first frame.
    EXPECT_EQ(unit.GetLastExploredPoint(), (std::array<float, 2>{-1000.0f, -1000.0f}));
    struct Case
    {
        std::string name;
        Math::LocalVector3 position;
        bool offered;
    };
    // The distance is taken on the ground from the last offered point, not from the last position.
    // From (0, 0), x = 3 at height 5 is exactly 3 and not enough, (2, 2) is 2.83, and 3.01 is past
    // the limit and becomes the new point.
    const Case cases[] = {
        {"First frame", {0.0f, 0.0f, 0.0f}, true},
        {"Exactly three", {3.0f, 0.0f, 5.0f}, false},
        {"Diagonal within three", {2.0f, 2.0f, 0.0f}, false},
        {"Past three", {3.01f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = fog->GetPathPoints().size();
        const std::array<float, 2> last = unit.GetLastExploredPoint();
        // The qualified name calls the base class version directly, without virtual dispatch to an
        // override in CActorUnit.
        unit.CMovableObject::SetPosition(c.position, true);
        unit.UpdateFrame(LOOKS_FRAME);
        ASSERT_EQ(fog->GetPathPoints().size(), before + (c.offered ? 1 : 0));
        if (c.offered)
        {
            EXPECT_FLOAT_EQ(fog->GetPathPoints().back().x, c.position.x);
            EXPECT_FLOAT_EQ(fog->GetPathPoints().back().y, c.position.y);
            EXPECT_EQ(unit.GetLastExploredPoint(), (std::array<float, 2>{c.position.x, c.position.y}));
        }
        else
        {
            // A refused position must not become the reference point, or a unit moving in small
            // steps would never get more than three away from it.
            EXPECT_EQ(unit.GetLastExploredPoint(), last);
        }
    }
    // The point went in with radius 2: another within 2 of it is refused by the pass.
    EXPECT_FALSE(fog->AddPathPoint(4.0f, 0.0f, 2.0f));

    CActorUnit& scripted = AddUnit(1, "Scripted", {20.0f, 0.0f, 0.0f});
    // At (20, 0) the unit is well clear of the earlier points and its own reference is still the
    // far starting one, so being scripted is what keeps it from offering.
    scripted.SetScripted(true);
    const std::size_t before = fog->GetPathPoints().size();
    scripted.UpdateFrame(LOOKS_FRAME);
    EXPECT_EQ(fog->GetPathPoints().size(), before);
}

TEST_F(UnitSceneTest, NoExploredPointIsOfferedInANetworkBattle)
{
    m_renderer->CreateRenderContexts();
    // Has to come before AddUnit, which would otherwise build the battle with two AI controllers.
    Build(ControllerType::Human, ControllerType::Network);
    ASSERT_TRUE(Battle().Battle().IsNetworkBattle());
    CActorUnit& unit = AddUnit(0, "Walker");
    unit.UpdateFrame(LOOKS_FRAME);
    EXPECT_TRUE(m_renderer->GetFogOfWar()->GetPathPoints().empty());
    // The reference point stays at its starting value as well, so nothing was taken as explored on
    // the unit's side either.
    EXPECT_EQ(unit.GetLastExploredPoint(), (std::array<float, 2>{-1000.0f, -1000.0f}));
}

TEST_F(UnitSceneTest, InvisibleUnitsAreCloakedOrNotDrawnBySideAndUncloakingRestoresEveryStepBit)
{
    CActorUnit& own = AddUnit(0, "Own");
    CActorUnit& enemy = AddUnit(1, "Enemy", {4.0f, 0.0f, 0.0f});
    enemy.SetScripted(true);  // not played by this machine
    // The marker has to be allowed before it is set. Its actor is used near the end of the test to
    // see whether markers hide together with the model.
    enemy.SetAllowedMarkers(CMovableObject::ALL_MARKERS);
    enemy.SetMarkers(CMovableObject::MARKER_ENEMY_SELECTED, CMovableObject::MARKER_ENEMY_SELECTED);
    ASSERT_NE(enemy.GetMarkerActor(3), nullptr);
    // The masks from before any cloak, kept to show at the end that uncloaking gives back every
    // bit, including those outside the forward and opaque steps.
    const std::uint32_t painter = StepMaskOf(*own.GetModel(), "ArmyPainter");
    const std::uint32_t attach = StepMaskOf(*own.GetModel(), "UnifiedShaderAttach");
    const std::uint32_t forward = CGameMotionActor::FORWARD_STEPS;
    const std::uint32_t opaque = CGameMotionActor::OPAQUE_STEPS;
    struct Case
    {
        std::string name;
        CActorUnit* unit;
        bool invisible;
        bool detected;
        bool drawn;
        bool cloaked;
    };
    // Both units wear one skin; each case leaves the other unit's steps as they were, so both are cloaked at once
    // from the detected enemy until the own unit is visible again.
    const Case cases[] = {
        {"Invisible own unit", &own, true, false, true, true},
        {"Invisible undetected enemy", &enemy, true, false, false, false},
        {"Detected enemy", &enemy, true, true, true, true},
        {"Own unit visible again", &own, false, false, true, false},
        {"Enemy visible again", &enemy, false, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnit& bystander = c.unit == &own ? enemy : own;
        // Taken before the change, since the other unit may be cloaked itself at this point and
        // only has to stay as it was.
        const std::uint32_t bystanderSteps = StepMaskOf(*bystander.GetModel(), "ArmyPainter");
        c.unit->SetInvisible(c.invisible);
        c.unit->SetDetected(c.detected);
        c.unit->UpdateFrame(LOOKS_FRAME);
        Frame();
        EXPECT_EQ(StepMaskOf(*bystander.GetModel(), "ArmyPainter"), bystanderSteps) << "the unit of the same skin";
        CGameMotionActor& model = *c.unit->GetModel();
        EXPECT_EQ(model.GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN), !c.drawn);
        EXPECT_EQ(c.unit->IsHiddenFromView(), !c.drawn);
        EXPECT_EQ(model.IsArmyPainterOn(), c.cloaked);
        // Of the forward and opaque bits a cloaked unit keeps exactly the forward ones, so it
        // leaves the opaque passes. An uncloaked unit has the bits it was created with.
        EXPECT_EQ(StepMaskOf(model, "ArmyPainter") & (forward | opaque), c.cloaked ? forward : (painter & (forward | opaque)));
    }
    // The enemy's marker hid with its model and shows again with it.
    enemy.SetInvisible(true);
    // The last case left the enemy undetected, so being invisible hides it entirely instead of
    // cloaking it.
    enemy.UpdateFrame(LOOKS_FRAME);
    Frame();
    EXPECT_TRUE(enemy.GetMarkerActor(3)->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    enemy.SetInvisible(false);
    enemy.UpdateFrame(LOOKS_FRAME);
    Frame();
    EXPECT_FALSE(enemy.GetMarkerActor(3)->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    for (CActorUnit* unit : {&own, &enemy})
    {
        EXPECT_EQ(StepMaskOf(*unit->GetModel(), "ArmyPainter"), painter);
        EXPECT_EQ(StepMaskOf(*unit->GetModel(), "UnifiedShaderAttach"), attach);
    }
    // A forced cloak holds whatever the unit's invisibility.
    own.SetCloakForced(true);
    // The own unit has been visible again since the fourth case, so the forced flag alone accounts
    // for the cloak.
    own.UpdateFrame(LOOKS_FRAME);
    EXPECT_TRUE(own.GetModel()->IsArmyPainterOn());
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The tests count log lines by their prefix with it.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Slot 2 of the Link's user data: an armour table of parts x levels, entry (level l, part j) naming node j with
// visibility (l + j) odd.
std::vector<std::uint8_t> ArmourSlot(std::int32_t parts, std::int32_t levels, std::size_t cut = 0)
{
    // The layout is an 8-byte header with the two counts, then 8 bytes an entry, level after
    // level: the node as four bytes, the visibility in byte 4, the rest padding. Two parts on
    // three levels take 8 + 6 * 8 = 56 bytes.
    std::vector<std::uint8_t> slot(8 + static_cast<std::size_t>(parts * levels) * 8, 0);
    std::memcpy(slot.data(), &parts, 4);
    std::memcpy(slot.data() + 4, &levels, 4);
    for (std::int32_t l = 0; l < levels; ++l)
        for (std::int32_t j = 0; j < parts; ++j)
        {
            std::uint8_t* entry = slot.data() + 8 + static_cast<std::size_t>(l * parts + j) * 8;
            std::memcpy(entry, &j, 4);
            entry[4] = (l + j) % 2 == 1 ? 1 : 0;
            entry[5] = 0xAB;  // padding is not read
        }
    // Cutting bytes off the end leaves the header promising more entries than there are, which is
    // how the tests make a table that is too short.
    slot.resize(slot.size() - cut);
    return slot;
}

TEST(ArmourNodeTable, ATableIsReadWithinItsBytesAndLevelsAreLimitedToItsOwn)
{
    const std::vector<std::uint8_t> bytes = ArmourSlot(2, 3);
    const std::optional<ArmourNodeTable> table = ArmourNodeTable::FromBytes(bytes);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetPartCount(), 2);
    EXPECT_EQ(table->GetLevelCount(), 3);
    struct Case
    {
        std::int32_t level;
        std::int32_t part;
        bool exists;
        bool visible;
    };
    // Levels count from 1 and are limited to the table's, while l in the table counts from 0.
    // Level 5 of 3 becomes row 2, where part 1 gives 2 + 1 = 3, odd and so visible; level 0 is
    // read as level 1. Parts are not limited: 2 and -1 give no entry.
    const Case cases[] = {{1, 0, true, false}, {1, 1, true, true}, {2, 0, true, true}, {3, 1, true, true},
                          {5, 1, true, true}, {3, 0, true, false}, {0, 0, true, false}, {1, 2, false, false},
                          {1, -1, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " part " << c.part);
        const std::optional<ArmourNodeEntry> entry = CActorUnit::GetArmourVariantEntry(c.level, *table, c.part);
        ASSERT_EQ(entry.has_value(), c.exists);
        if (c.exists)
        {
            EXPECT_EQ(entry->node, c.part);
            EXPECT_EQ(entry->visible, c.visible);
        }
    }
    testing::internal::CaptureStderr();
    // Each of the four tables is refused for a reason of its own, with one line logged for each: a
    // byte short, no parts, no levels, and four bytes that do not even hold the header.
    EXPECT_FALSE(ArmourNodeTable::FromBytes(ArmourSlot(2, 3, 1)));
    EXPECT_FALSE(ArmourNodeTable::FromBytes(ArmourSlot(0, 3)));
    EXPECT_FALSE(ArmourNodeTable::FromBytes(ArmourSlot(2, 0)));
    EXPECT_FALSE(ArmourNodeTable::FromBytes(std::span<const std::uint8_t>(bytes.data(), 4)));
    EXPECT_EQ(Occurrences(testing::internal::GetCapturedStderr(), "ArmourNodeTable:"), 4u);
}

TEST_F(UnitSceneTest, TheArmourLookPostsTheRowOfTheChosenEvolutionsOnceAndAgainAfterAChoice)
{
    DataSheet_Armor armour;
    DataSheet_Skill granted;
    struct Case
    {
        std::string name;
        std::int32_t chosen;  // evolutions of state 2 (the others open)
        std::int32_t levels;
        std::int32_t row;  // expected, from 1
    };
    // The row is not simply the number of evolutions chosen. Two give row 2 and six on six levels
    // give row 5, while five on three levels stop at the last row, 3.
    const Case cases[] = {
        {"None chosen", 0, 3, 1}, {"Two", 2, 3, 2}, {"Five on three levels", 5, 3, 3}, {"Six on six", 6, 6, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnit& unit = AddUnit(0, c.name.c_str(), {}, [&](DataSheet_Unit& record) {
            record.m_armor = &armour;
            // Six evolutions are added in every case, and the first c.chosen of them get state 2.
            for (std::int32_t i = 0; i < 6; ++i)
            {
                DataSheet_EquipmentEvo* evolution = record.m_armorEvolution.AppendNew();
                evolution->m_state = i < c.chosen ? 2 : DataSheet_EquipmentEvo::STATE_OPEN;
            }
        });
        QelRenderer::Link& link = *unit.GetModel()->GetLink();
        // The lambda limits the lock to the reading of the size, so it is free again before the
        // calls below that take it themselves.
        const std::size_t entries = [&] {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            return link.GetHead().drawEntries.size();
        }();
        ASSERT_GE(entries, 1u);
        // Entry j of the table names node j, so the table may not have more parts than the model
        // has draw entries. Two are enough to see the visibility alternate.
        const std::int32_t parts = static_cast<std::int32_t>(std::min<std::size_t>(entries, 2));
        // The table has to be on the Link before the first UpdateFrame, which is the one that
        // chooses the look.
        SetUserDataSlot(link, ArmourSlot(parts, c.levels));
        unit.UpdateFrame(LOOKS_FRAME);
        Frame();
        EXPECT_TRUE(unit.IsArmourVariantChosen());
        // The row counts from 1 and the table's levels from 0, hence the minus one. In row 2, part
        // 0 gives 1 and is visible, and part 1 gives 2 and is hidden.
        for (std::int32_t j = 0; j < parts; ++j)
            EXPECT_EQ(EntryVisible(link, j), (c.row - 1 + j) % 2 == 1) << "part " << j;

        // Once posted, a frame posts nothing more.
        ShowEntries(link);
        // Rows 1, 3 and 5 hide part 0, so if the look were posted a second time, the entry just
        // shown by hand would be hidden again.
        unit.UpdateFrame(LOOKS_FRAME);
        Frame();
        EXPECT_TRUE(EntryVisible(link, 0));
        // Row 2 is the one case whose part 0 is visible. With everything hidden by hand first,
        // only a newly posted look can bring it back.
        if (c.chosen == 2)
        {
            // A choice that grants a skill: the look is chosen again at the next frame.
            DataSheet_EquipmentEvo& evolution = unit.GetRecord()->m_armorEvolution.At(0);
            evolution.m_leftSkill = &granted;
            // Collecting the skills finds the one now granted by the chosen evolution and clears
            // the unit's mark that its look is chosen, so the next frame chooses again.
            unit.CollectEquipmentSkills(false);
            EXPECT_FALSE(unit.IsArmourVariantChosen());
            ShowEntries(link, false);
            unit.UpdateFrame(LOOKS_FRAME);
            Frame();
            EXPECT_EQ(EntryVisible(link, 0), (c.row - 1) % 2 == 1);
        }
    }
}

TEST_F(UnitSceneTest, AShortArmourTableGivesNoLookAndOneLine)
{
    CActorUnit& unit = AddUnit(0, "Short");
    QelRenderer::Link& link = *unit.GetModel()->GetLink();
    // One part on two levels needs 8 + 16 = 24 bytes, and four of them are cut off.
    SetUserDataSlot(link, ArmourSlot(1, 2, 4));
    testing::internal::CaptureStderr();
    unit.UpdateFrame(LOOKS_FRAME);
    // The second frame must not read the refused table again, or the line would be logged on every
    // frame.
    unit.UpdateFrame(LOOKS_FRAME);
    Frame();
    EXPECT_EQ(Occurrences(testing::internal::GetCapturedStderr(), "ArmourNodeTable:"), 1u);
    EXPECT_TRUE(EntryVisible(link, 0));
}

// Starts at -1, which differs from both 0 (not petrified) and 1 (petrified), so a missing
// parameter cannot pass for either.
float PetrifyOf(const CActorUnit& unit)
{
    float value = -1.0f;
    unit.GetModel()->GetMaterial()->GetParameter("PETRIFY", &value, 1, 0, sizeof(value));
    return value;
}

TEST_F(UnitSceneTest, KnockedOutUnitsWearTheirLookUntilResetOrVanishing)
{
    constexpr std::uint32_t KO_STEP = 1u << 7;
    CActorUnit& unit = AddUnit(0, "Fallen");
    // The reference mask is read after a Reset because a later Reset is expected to lead back to
    // exactly this value.
    unit.Reset(false);
    Frame();
    const std::uint32_t created = StepMaskOf(*unit.GetModel(), "ArmyPainter");
    ASSERT_NE(created, 0u);
    EXPECT_EQ(created & KO_STEP, 0u);
    CActorUnitAnim& anim = *unit.GetAnimComponent();
    anim.ChangeState(new CStateUnitAnimKo(anim));
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter"), created | KO_STEP);
    unit.Reset(false);
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter"), created);

    anim.ChangeState(new CStateUnitAnimKo(anim));
    Frame();
    ASSERT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter") & KO_STEP, KO_STEP);
    // The cast holds because ChangeState has just made this the current state. Vanishing ends the
    // look while the unit stays in the state, and only the one bit is compared here, not the whole
    // mask.
    static_cast<CStateUnitAnimKo*>(anim.GetCurrentState())->Vanish();
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "ArmyPainter") & KO_STEP, 0u);
}

TEST_F(UnitSceneTest, AStunnedUnitIsPetrifiedOnceItStandsAndTheStunsEndLiftsIt)
{
    CActorUnit& standing = AddUnit(0, "Standing");
    // A standing unit is petrified by SetStun itself, with no battle step needed.
    standing.GetBattleComponent()->SetStun();
    Frame();
    EXPECT_FLOAT_EQ(PetrifyOf(standing), 1.0f);

    CActorUnit& reversed = AddUnit(0, "Reversed", {3.0f, 0.0f, 0.0f});
    CActorUnitPhysic& physic = *reversed.GetPhysicComponent();
    // A unit lying on the ground puts the look off: SetStun leaves it unchanged, and each battle
    // step checks again until the unit is up.
    physic.ChangeState(new CStateUnitPhysicReversed(physic, 10.0f));
    ASSERT_TRUE(physic.IsReversed());
    const float before = PetrifyOf(reversed);
    reversed.GetBattleComponent()->SetStun();
    reversed.GetBattleComponent()->Step(Common::Dt(50));
    Frame();
    EXPECT_FLOAT_EQ(PetrifyOf(reversed), before) << "still lying";
    // Ends the reversal but does not touch the material. The battle step after it finds the unit
    // standing and petrifies it.
    physic.SetAvailable();
    reversed.GetBattleComponent()->Step(Common::Dt(50));
    Frame();
    EXPECT_FLOAT_EQ(PetrifyOf(reversed), 1.0f);
    reversed.GetBattleComponent()->SetAvailable();
    Frame();
    EXPECT_FLOAT_EQ(PetrifyOf(reversed), 0.0f);
}

// Two units of one skin: what changes the look of one (its steps, its material) leaves the other's draw items as
// they were.
TEST_F(UnitSceneTest, EachUnitOfASkinWearsItsOwnLook)
{
    struct Case
    {
        std::string name;
        std::function<void(CActorUnit&)> change;
    };
    // The four changes reach the draw items in different ways: the cloak and the knocked-out look
    // through the step mask, petrification through a material parameter, and the hover through
    // both.
    const Case cases[] = {
        {"Hover outline", [](CActorUnit& unit) { unit.ShowHoverInfo(nullptr, true, true); }},
        {"Cloak",
         [](CActorUnit& unit)
         {
             unit.SetInvisible(true);
             unit.UpdateFrame(LOOKS_FRAME);
         }},
        {"Knocked out",
         [](CActorUnit& unit)
         {
             CActorUnitAnim& anim = *unit.GetAnimComponent();
             anim.ChangeState(new CStateUnitAnimKo(anim));
         }},
        {"Petrified", [](CActorUnit& unit) { unit.GetBattleComponent()->SetStun(); }},
    };
    // Units of earlier cases stay in the battle, so each new pair stands 3 further along.
    float x = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnit& changed = AddUnit(0, "Changed", {x, 0.0f, 0.0f});
        CActorUnit& other = AddUnit(0, "Other", {x, 3.0f, 0.0f});
        x += 3.0f;
        for (CActorUnit* unit : {&changed, &other})
            unit->Reset(false);
        Frame();
        const auto looks = [&](const CActorUnit& unit)
        { return BattleTest::LooksOf(*m_world->GetOctree(), *unit.GetModel(), "ArmyPainter"); };
        const std::vector<BattleTest::ItemLook> changedBefore = looks(changed);
        const std::vector<BattleTest::ItemLook> otherBefore = looks(other);
        // With no draw items the equality at the end would compare two empty lists and prove
        // nothing.
        ASSERT_FALSE(otherBefore.empty());
        c.change(changed);
        Frame();
        EXPECT_NE(looks(changed), changedBefore);
        EXPECT_EQ(looks(other), otherBefore);
    }
}

// Both sides of a network battle fielding one warband: each side's draw items hold that side's colours only.
TEST_F(UnitSceneTest, OneWarbandOnBothSidesOfANetworkBattleWearsEachSidesColours)
{
    Build(ControllerType::Human, ControllerType::Network);
    ASSERT_TRUE(Battle().Battle().IsNetworkBattle());
    CActorUnit& own = AddUnit(0, "Warden");
    CActorUnit& opponent = AddUnit(1, "Warden", {4.0f, 0.0f, 0.0f});
    Frame();
    // Six colours of three values make 18 floats. They are compared as one list with what
    // ChooseArmyColours writes, so the names have to stand here in the order in which it writes
    // them.
    static constexpr BattleTest::LookParameter PAINT[] = {{"PAINTCOLOR10", 3}, {"PAINTCOLOR11", 3},
                                                          {"PAINTCOLOR20", 3}, {"PAINTCOLOR21", 3},
                                                          {"PAINTCOLOR30", 3}, {"PAINTCOLOR31", 3}};
    std::vector<float> sides[2];
    for (CActorUnit* unit : {&own, &opponent})
    {
        std::vector<float>& chosen = sides[unit == &own ? 0 : 1];
        chosen.resize(CMovableObject::PAINT_VALUES);
        unit->ChooseArmyColours(chosen.data());
        std::size_t painted = 0;
        for (const BattleTest::ItemLook& look :
             BattleTest::LooksOf(*m_world->GetOctree(), *unit->GetModel(), "ArmyPainter", PAINT))
        {
            for (const std::vector<float>& material : look.materials)
            {
                // A parameter the material does not have is reported as -1, so a list of nothing
                // but -1 belongs to an item that takes no army colours.
                if (std::all_of(material.begin(), material.end(), [](float value) { return value == -1.0f; }))
                    continue;  // a material without paint
                EXPECT_EQ(material, chosen) << (unit == &own ? "own side" : "opponent");
                ++painted;
            }
        }
        // Guards against every item having been skipped above, in which case no colour would have
        // been compared.
        EXPECT_GT(painted, 0u);
    }
    EXPECT_NE(sides[0], sides[1]) << "set A and set B";
}

// The entries of the Link whose names begin with the prefix, and how many of them are visible.
std::pair<std::size_t, std::size_t> PrefixedEntries(QelRenderer::LOctreeRoot& octree, const QelRenderer::Link& link,
                                                    const char* prefix)
{
    // The lock is held for the whole walk. Entries without a name are skipped, as strncmp must not
    // be given null.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
    std::size_t count = 0;
    std::size_t visible = 0;
    for (const QelRenderer::Node& entry : link.GetHead().drawEntries)
    {
        if (entry.name == nullptr || std::strncmp(entry.name, prefix, std::strlen(prefix)) != 0)
            continue;
        ++count;
        visible += entry.IsVisible() ? 1 : 0;
    }
    return {count, visible};
}

// Arms units and looks at their weapons through the holder's model. A loaded weapon mesh adds its
// draw entries to the holder's Link under a prefix: WP1_ and WP2_ for the primaries of slots 1 and
// 2, WS1_ for the secondary of slot 1. The tests count entries, and the visible ones among them,
// by that prefix.
class UnitWeaponsTest : public UnitSceneTest
{
protected:
    // The sheets are held by pointer, so an address handed out earlier stays valid when the vector
    // grows.
    DataSheet_Weapon* Weapon(std::int32_t type, const char* skin)
    {
        m_weapons.push_back(std::make_unique<DataSheet_Weapon>());
        m_weapons.back()->m_weaponType = type;
        m_weapons.back()->m_model = Text(skin);
        return m_weapons.back().get();
    }

    // A unit holding the weapons, its weapon meshes loaded and attached.
    CActorUnit& Armed(DataSheet_Weapon* first, DataSheet_Weapon* second, DataSheet_Weapon* firstSecondary = nullptr)
    {
        // Any of the weapons may be null. The slot then has no mesh for that hand, and the loading
        // loop below skips it.
        CActorUnit& unit = AddUnit(0, "Armed", {}, [&](DataSheet_Unit& record) {
            record.m_firstSlotType = 1;
            record.m_firstSlotPrimary = first;
            record.m_firstSlotSecondary = firstSecondary;
            record.m_secondSlotType = 1;
            record.m_secondSlotPrimary = second;
        });
        for (CActorWeaponSlot* slot : {unit.GetWeaponSlot1(), unit.GetWeaponSlot2()})
        {
            for (bool secondary : {false, true})
            {
                if (CGameMotionActor* mesh = slot->GetWeaponMesh(secondary))
                {
                    EXPECT_TRUE(LoadFully(*mesh));
                }
            }
        }
        // The entries are looked up on the holder's Link after this frame, once the meshes are
        // loaded.
        Frame();
        return unit;
    }

    std::pair<std::size_t, std::size_t> Entries(const CActorUnit& unit, const char* prefix)
    {
        return PrefixedEntries(*m_world->GetOctree(), *unit.GetModel()->GetLink(), prefix);
    }
};

TEST_F(UnitWeaponsTest, TheCurrentSlotsWeaponsAreShownOnTheModelAndTheOtherSlotsHidden)
{
    CActorUnit& unit = Armed(Weapon(2, "wpn_longsword"), Weapon(4, "wpn_hammer"));
    ASSERT_NE(unit.GetWeaponSlot1()->GetWeaponMesh(false), nullptr);
    // Wrapped in std::string so that the characters are compared and not the two pointers.
    EXPECT_EQ(unit.GetWeaponSlot1()->GetWeaponMesh(false)->GetDesc().boneName, std::string("Bip01 Link_epee"));
    EXPECT_STREQ(unit.GetWeaponSlot1()->GetWeaponMesh(false)->GetDesc().modelPath, "3D/Skins/wpn_longsword.fbx");
    const auto [first, firstShown] = Entries(unit, "WP1_");
    const auto [second, secondShown] = Entries(unit, "WP2_");
    // The counts are checked to be above 0 because the comparison of visible entries with all
    // entries would hold for none at all.
    EXPECT_GT(first, 0u);
    EXPECT_EQ(firstShown, first);
    EXPECT_GT(second, 0u);
    EXPECT_EQ(secondShown, 0u);

    // A swap hides the old slot's and shows the new slot's.
    unit.ChangeWeaponSlot(false);
    Frame();
    EXPECT_EQ(Entries(unit, "WP1_").second, 0u);
    EXPECT_EQ(Entries(unit, "WP2_").second, second);
    // Restoring shows only the current slot's.
    unit.GetWeaponSlot1()->RestoreWeaponMeshes();
    unit.GetWeaponSlot2()->RestoreWeaponMeshes();
    Frame();
    EXPECT_EQ(Entries(unit, "WP1_").second, 0u);
    EXPECT_EQ(Entries(unit, "WP2_").second, second);
}

// The weapon's entries on the holder's Link: its swing trail's take the trail modifier alone, the blade's the bone
// matrix and the highlight, and leave the forward steps the holder's own skin is drawn in. Each has room in its
// parameter buffers for what it is fed: the blade the bone matrix, the trail its samples, time and opacity, these
// in the per-frame buffer.
TEST_F(UnitWeaponsTest, TheTrailEntriesTakeOnlyTheTrailAndTheBladesTheBoneAndHighlightOutsideTheForwardSteps)
{
    m_renderer->CreateRenderContexts();  // the effects' registered declarations
    CActorUnit& unit = Armed(Weapon(2, "wpn_longsword"), nullptr);
    CGameMotionActor* mesh = unit.GetWeaponSlot1()->GetWeaponMesh(false);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->GetTrail(), nullptr);
    ASSERT_NE(mesh->GetAttachment(), nullptr);
    ASSERT_NE(mesh->GetMaterial(), nullptr);
    std::size_t trails = 0;
    std::size_t blades = 0;
    // Held to the end of the test, since the loop reads the entries and their properties directly
    // from the Link.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
    for (const QelRenderer::Node& entry : unit.GetModel()->GetLink()->GetHead().drawEntries)
    {
        // The holder's own skin shares this Link, so the prefix picks out the weapon's entries.
        // Those without geometry have no property to examine.
        if (entry.name == nullptr || std::strncmp(entry.name, "WP1_", 4) != 0 || entry.drawGeometry == nullptr)
            continue;
        SCOPED_TRACE(entry.name);
        const QelRenderer::Property& property = entry.drawGeometry->GetProperty();
        // Looks for this very modifier object by address, so an equal modifier from another mesh
        // would not count.
        const auto carries = [&](const QelRenderer::PropertyModifier* modifier)
        {
            for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
                if (property.GetEntry(i).modifier == modifier)
                    return true;
            return false;
        };
        // Each entry is either a trail or a blade, told apart by its effect. The three checks
        // after it then require the trail modifier on one kind, the attachment and material on the
        // other, and none of them on both.
        const bool trail = IsEffectNamed(property.GetEffect(), "WeaponTrail");
        EXPECT_TRUE(trail || IsEffectNamed(property.GetEffect(), "UnifiedShaderAttach"));
        EXPECT_EQ(carries(mesh->GetTrail()), trail);
        EXPECT_EQ(carries(mesh->GetAttachment()), !trail);
        EXPECT_EQ(carries(mesh->GetMaterial()), !trail);
        // The trail is added in the forward-alpha step; the blade is drawn with the opaque passes only.
        EXPECT_EQ(property.GetStepMask() & CGameMotionActor::FORWARD_STEPS,
                  trail ? CGameMotionActor::FORWARD_STEPS : 0u);
        // The buffer that holds the name: 0 static, 1 per-frame, -1 neither.
        const auto declaredIn = [&](const char* name)
        {
            // The size stays 0 when a layout does not hold the name. The static buffer is asked
            // first, so a name found in both would be reported as 0.
            for (std::int32_t b = 0; b < 2; ++b)
            {
                const QelRenderer::BufferReference* buffer = property.GetBuffer(b);
                std::uint32_t size = 0;
                if (buffer != nullptr && buffer->m_layout != nullptr)
                    buffer->m_layout->GetOffset(name, &size, false);
                if (size != 0)
                    return b;
            }
            return -1;
        };
        const std::vector<const char*> parameters =
            trail ? std::vector<const char*>{"TRAILTRANSFORMS", "CURRENTTIME", "OPACITY"}
                  : std::vector<const char*>{"BONEMAT", "HOVER_HIGHLIGHT", "OUTLINE_COLOR"};
        // The trail's values move every frame: only the per-frame buffer is written again by each drawn item.
        for (const char* name : parameters)
        {
            EXPECT_GE(declaredIn(name), 0) << name;
            if (trail)
                EXPECT_EQ(declaredIn(name), 1) << name;
        }
        ++(trail ? trails : blades);
    }
    // Both kinds must have turned up, or the checks for one of them would never have run.
    EXPECT_GT(trails, 0u);
    EXPECT_GT(blades, 0u);
}

// A hover takes the weapons in the unit's hands into the outline step with its skin, and out of it again; the
// rim colour the hover sets on the unit (red, or white) reaches the weapon's own material.
TEST_F(UnitWeaponsTest, TheWeaponsJoinTheOutlineStepOnlyWhileTheirHolderIsHovered)
{
    CActorUnit& unit = Armed(Weapon(2, "wpn_longsword"), nullptr);
    // Read from the holder's model, not from the weapon mesh, because the blade's entries are
    // drawn as part of the holder's Link.
    const std::uint32_t created = StepMaskOf(*unit.GetModel(), "UnifiedShaderAttach");
    ASSERT_NE(created, 0u) << "the blade joined the holder's Link";
    EXPECT_EQ(created & OUTLINE_STEP, 0u);
    QelRenderer::Material* material = unit.GetWeaponSlot1()->GetWeaponMesh(false)->GetMaterial();
    ASSERT_NE(material, nullptr);
    const auto rim = [&] {
        std::array<float, 3> colour{-1.0f, -1.0f, -1.0f};
        material->GetParameter("OUTLINE_COLOR", colour.data(), 1, 0, sizeof(colour));
        return colour;
    };
    // The rim is white from the start, so it is the red hover that shows the colour being passed
    // on. The white hover then has to replace the red.
    EXPECT_EQ(rim(), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    unit.ShowHoverInfo(nullptr, true, false);
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "UnifiedShaderAttach"), created | OUTLINE_STEP);
    EXPECT_EQ(rim(), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    unit.ShowHoverInfo(nullptr, true, true);
    Frame();
    EXPECT_EQ(rim(), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    unit.ShowHoverInfo(nullptr, false, false);
    Frame();
    EXPECT_EQ(StepMaskOf(*unit.GetModel(), "UnifiedShaderAttach"), created);
}

TEST_F(UnitWeaponsTest, HidingPutsTheTrailsOutAndHeldHiddenMeshesStayHidden)
{
    CActorUnit& unit = Armed(Weapon(2, "wpn_longsword"), nullptr, Weapon(7, "wpn_ember_axe"));
    CActorWeaponSlot& slot = *unit.GetWeaponSlot1();
    ASSERT_NE(slot.GetWeaponMesh(true), nullptr);
    ASSERT_NE(slot.GetWeaponMesh(false)->GetTrail(), nullptr);
    // The first value goes to the secondary weapon's trail and the second to the primary's, which
    // the two different numbers make visible.
    unit.SetWeaponTrails(0.25f, 0.75f);
    EXPECT_FLOAT_EQ(slot.GetWeaponMesh(false)->GetTrail()->GetOpacity(), 0.75f);
    EXPECT_FLOAT_EQ(slot.GetWeaponMesh(true)->GetTrail()->GetOpacity(), 0.25f);
    EXPECT_GT(Entries(unit, "WS1_").second, 0u);

    // Hiding has to set the trail opacities to 0 as well, beside hiding the entries.
    slot.SetWeaponMeshesVisible(false);
    Frame();
    EXPECT_FLOAT_EQ(slot.GetWeaponMesh(false)->GetTrail()->GetOpacity(), 0.0f);
    EXPECT_FLOAT_EQ(slot.GetWeaponMesh(true)->GetTrail()->GetOpacity(), 0.0f);
    EXPECT_EQ(Entries(unit, "WP1_").second, 0u);
    EXPECT_EQ(Entries(unit, "WS1_").second, 0u);

    // The hold outranks a later request to show: SetWeaponMeshesVisible(true) changes nothing
    // while it is on.
    slot.SetWeaponsHidden(true);
    slot.SetWeaponMeshesVisible(true);
    Frame();
    EXPECT_EQ(Entries(unit, "WP1_").second, 0u);
    slot.RestoreWeaponMeshes();  // the current slot: the hold ends
    Frame();
    EXPECT_FALSE(slot.AreWeaponsHidden());
    EXPECT_EQ(Entries(unit, "WP1_").second, Entries(unit, "WP1_").first);
}

// A swing lights the trail of the striking hand's weapon: the primary's for the main hand (list choice 2), the
// secondary's for the other hand (1), both for a special attack (3), at 0, 0.5, 1 and 0 a quarter, 35 %, 45 % and
// 60 % into the swing; the sequence's release puts both out.
TEST_F(UnitWeaponsTest, TheSwingLightsTheStrikingHandsTrailAndTheSequencesReleasePutsItOut)
{
    DataSheet_Weapon* sword = Weapon(2, "wpn_longsword");
    sword->m_attackSpeed = 1.0f;  // a swing of a second
    CActorUnit& unit = Armed(sword, nullptr, Weapon(7, "wpn_ember_axe"));
    const CTrailModifier* primary = unit.GetWeaponSlot1()->GetWeaponMesh(false)->GetTrail();
    const CTrailModifier* secondary = unit.GetWeaponSlot1()->GetWeaponMesh(true)->GetTrail();
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    CActorUnitAttack& attack = *unit.GetAttackComponent();
    struct Case
    {
        const char* name;
        bool mainHand;
        bool special;
        std::int32_t listChoice;
        bool primaryLit;
        bool secondaryLit;
    };
    const Case cases[] = {
        {"main hand", true, false, 2, true, false},
        {"other hand", false, false, 1, false, true},
        {"special attack", true, true, 3, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Ends what the previous case left running before the hand is chosen anew.
        attack.Stop();
        attack.SetMainHand(c.mainHand);
        // Counted successes until the third makes the next strike special.
        for (int roll = 0; roll < 1000 && c.special && !attack.IsSpecial(); ++roll)
        {
            attack.RollAmbidexterity();
            attack.UpdateSpecialAttack();
        }
        ASSERT_EQ(attack.IsSpecial(), c.special);
        // Created after the hand and the special flag are set, since its list choice is expected
        // to reflect both.
        auto sequence = std::make_unique<CActorAnimSequenceAttack>(unit);
        ASSERT_EQ(sequence->GetListChoice(), c.listChoice);
        const AttackRecord record = sequence->GetFrameRecord();
        const float p = record.playTimeMs;
        ASSERT_GT(p, 100.0f);
        // The frame that reaches the swing's start starts it; the swing's time counts from the next.
        sequence->Update(Common::Dt(static_cast<std::int32_t>(std::ceil(record.startTimeMs))));
        float swing = 0.0f;
        const std::pair<float, float> points[] = {{0.25f, 0.0f}, {0.35f, 0.5f}, {0.45f, 1.0f}, {0.6f, 0.0f}};
        for (const auto& [fraction, strength] : points)
        {
            // Subtracts the whole milliseconds already spent, so rounding errors do not add up
            // from point to point. With a play time of 1000 the updates would be 250, 100, 100 and
            // 150 ms.
            const auto ms = static_cast<std::int32_t>(std::lround(fraction * p - swing));
            sequence->Update(Common::Dt(ms));
            swing += static_cast<float>(ms);
            EXPECT_NEAR(primary->GetOpacity(), c.primaryLit ? strength : 0.0f, 0.01f) << fraction;
            EXPECT_NEAR(secondary->GetOpacity(), c.secondaryLit ? strength : 0.0f, 0.01f) << fraction;
        }
        // Back to the peak, then the release.
        unit.SetWeaponTrails(1.0f, 1.0f);
        sequence.reset();
        EXPECT_EQ(primary->GetOpacity(), 0.0f);
        EXPECT_EQ(secondary->GetOpacity(), 0.0f);
    }
}

TEST_F(UnitWeaponsTest, NoMeshIsMadeWithoutASkinARowOrAPrimaryWeapon)
{
    struct Case
    {
        std::string name;
        DataSheet_Weapon* primary;
        DataSheet_Weapon* secondary;
        bool primaryMesh;
        bool secondaryMesh;
    };
    // A secondary weapon depends on the primary: without one it gets no mesh, even with a skin and
    // a type that would do. The reverse does not hold, as a secondary whose type has no row leaves
    // the primary's mesh in place.
    const Case cases[] = {
        {"Empty skin", Weapon(2, ""), nullptr, false, false},
        {"Type without a row", Weapon(21, "wpn_longsword"), nullptr, false, false},
        {"No primary", nullptr, Weapon(2, "wpn_longsword"), false, false},
        {"Secondary of no row", Weapon(2, "wpn_longsword"), Weapon(-1, "wpn_sling"), true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnit& unit = Armed(c.primary, nullptr, c.secondary);
        EXPECT_EQ(unit.GetWeaponSlot1()->GetWeaponMesh(false) != nullptr, c.primaryMesh);
        EXPECT_EQ(unit.GetWeaponSlot1()->GetWeaponMesh(true) != nullptr, c.secondaryMesh);
    }
    EXPECT_EQ(CActorWeaponSlot::GetWeaponBone(13, true), std::string("Bip01 L Hand"));
    // A type without a row yields null and not an empty name, so the result has to be checked
    // before it is used as a string.
    EXPECT_EQ(CActorWeaponSlot::GetWeaponBone(21, false), nullptr);
}

TEST(AttackTrails, TheTrailRisesFromAQuarterOfTheSwingAndIsOutAt60Percent)
{
    const float p = 800.0f;
    // The strength rises evenly from 0.25 to 0.45 of the swing and falls back to 0 at 0.6. At 0.35
    // that is 0.1 / 0.2 = 0.5, and at 0.5 it is 0.1 / 0.15 = 0.6667. For a swing of 800 ms these
    // are the times 280 and 400.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},  {0.25f, 0.0f}, {0.35f, 0.5f},
                                             {0.45f, 1.0f}, {0.5f, 0.6667f}, {0.6f, 0.0f}, {0.9f, 0.0f}};
    for (const auto& [fraction, strength] : cases)
        EXPECT_NEAR(CActorAnimSequenceAttack::GetTrailStrength(fraction * p, p), strength, 1e-3f) << fraction;
}

TEST(WaterRings, ARingOnEnteringThenEachTimeTheWalkerIsMoreThan06FromTheLast)
{
    FxLayoutInstances ring("3D/FX/Water_Ring.layout", 3, 0);
    WaterContact contact;
    struct Case
    {
        bool inWater;
        float x;
        bool spawned;
    };
    // The distance is measured from the last ring, not the last position: 0.5 and 0.6 are both
    // compared with the ring at 0, and 0.61 is the first beyond it. Leaving the water spawns
    // nothing, and stepping in again at 3 counts as a new entry whatever the distance.
    const Case cases[] = {{false, 0.0f, false}, {true, 0.0f, true},  {true, 0.5f, false}, {true, 0.6f, false},
                          {true, 0.61f, true},  {false, 3.0f, false}, {true, 3.0f, true}};
    std::uint32_t spawns = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        const float point[3] = {c.x, 0.0f, 1.01f};
        EXPECT_EQ(SpawnWaterRing(&ring, c.inWater, contact, point), c.spawned);
        EXPECT_EQ(contact.inWater, c.inWater);
        spawns += c.spawned ? 1 : 0;
        EXPECT_EQ(ring.GetSpawnCount(), spawns);
    }
    // The contact keeps the point of the latest ring, here the one made on entering again at 3.
    EXPECT_FLOAT_EQ(contact.lastRing[0], 3.0f);
    EXPECT_FLOAT_EQ(contact.lastRing[2], 1.01f);
    // Three live entries at most: the oldest is reused.
    ASSERT_EQ(ring.GetLiveCount(), 3u);
    const float point[3] = {9.0f, 9.0f, 0.0f};
    // The fourth spawn takes over entry 0, the oldest, which makes entry 1 the oldest now.
    ring.Spawn(point);
    EXPECT_EQ(ring.GetLiveCount(), 3u);
    EXPECT_EQ(ring.GetOldest(), 1u);
    // Without a render scene no Link was loaded: the step retires the entries one by one.
    ring.Step();
    // One step retired entry 1 alone. Entry 2 is the oldest left, followed by the reused entry 0.
    EXPECT_EQ(ring.GetLiveCount(), 2u);
    EXPECT_EQ(ring.GetOldest(), 2u);
}

TEST_F(UnitSceneTest, AUnitWadingIntoTheSeaSpawnsRingsOutOfTheFogOnly)
{
    CWorld* previous = GetCurrentWorld();
    // The unit's frame takes the fog from the current world, so the scene's world has to be made
    // current before any unit is updated. The former one is put back at the end.
    SetCurrentWorld(m_world.get());
    m_world->GetFowInfo().disabled = 1;
    // The water surface is at height 1. The rings are expected at 1.01, just above it.
    m_world->GetWater()->Build(*m_world, 1.0f);
    ASSERT_TRUE(m_world->GetWater()->IsBuilt());
    ASSERT_NE(m_world->GetWaterRing(), nullptr);
    CActorUnit& unit = AddUnit(0, "Wader", {0.0f, 0.0f, 2.0f});
    const FxLayoutInstances& ring = *m_world->GetWaterRing();
    struct Case
    {
        std::string name;
        Math::LocalVector3 position;
        bool fog;
        std::uint32_t spawns;
    };
    // The second ring comes at 0.7 from the first. In the fog the unit is 2.3 past that one and
    // still gets none; the same spot out of the fog then gives the third.
    const Case cases[] = {
        {"Above the water", {0.0f, 0.0f, 2.0f}, false, 0}, {"Entering", {0.0f, 0.0f, 0.5f}, false, 1},
        {"Near the last ring", {0.5f, 0.0f, 0.5f}, false, 1}, {"Past 0.6", {0.7f, 0.0f, 0.5f}, false, 2},
        {"In the fog", {3.0f, 0.0f, 0.5f}, true, 2}, {"Out of it again", {3.0f, 0.0f, 0.5f}, false, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_world->GetFowInfo().disabled = c.fog ? 0 : 1;  // no circle: everything is hidden while the fog is on
        unit.CMovableObject::SetPosition(c.position, true);
        unit.UpdateFrame(LOOKS_FRAME);
        EXPECT_EQ(unit.IsHiddenInFog(), c.fog);
        EXPECT_EQ(ring.GetSpawnCount(), c.spawns);
    }
    EXPECT_FLOAT_EQ(unit.GetWaterContact().lastRing[2], 1.01f);
    Frame();
    ASSERT_NE(ring.GetLink(0), nullptr);
    // The first ring stays where it was spawned while the unit walks on: entry 0 still lies at x =
    // 0 although the unit is now at 3.
    EXPECT_EQ(ring.GetLink(0)->GetPosition(), Math::FixedVector3::FromLocal({0.0f, 0.0f, 1.01f}));
    SetCurrentWorld(previous);
}

TEST_F(UnitSceneTest, SkillsPreloadEveryLayoutTheyMayShowOnceEvenWhenEffectsNameEachOther)
{
    CWorld* previous = GetCurrentWorld();
    SetCurrentWorld(m_world.get());
    DataSheet_Fx first;
    first.m_fx1.m_layout = Text("Gameplay/Cursor_Base");
    DataSheet_Fx second;
    second.m_fx2.m_layout = Text("Gameplay/Cursor_Target");
    DataSheet_Effect a;
    DataSheet_Effect b;
    a.m_fx = &first;
    b.m_fx = &second;
    // The two effects form a cycle, a leading to b as a child and b back to a as a consequence. A
    // walk that did not remember the effects it had visited would never end.
    a.m_childEffects.InsertAt(0, &b);
    b.m_consequenceEffects.InsertAt(0, &a);
    DataSheet_Skill skill;
    // The skill names only effect a, so the layout of b is found only by following a's children.
    skill.m_effectsTarget.AppendNew()->m_effect = &a;

    CActorUnit& unit = AddUnit(0, "Caster");
    auto actor = std::make_unique<CActorUnitSkill>(false);
    actor->Init(&unit, &skill);
    ASSERT_TRUE(unit.AddSkill(std::move(actor)));
    unit.PreloadSkills();
    // One layout from the first sheet's m_fx1 and one from the second's m_fx2, so both fields are
    // searched and neither layout is counted twice.
    EXPECT_EQ(m_world->GetPreloadedFxCount(), 2u);

    CActorUnit& other = AddUnit(0, "Second caster", {3.0f, 0.0f, 0.0f});
    auto same = std::make_unique<CActorUnitSkill>(false);
    // A separate skill actor on the same data sheet: the world keeps the list of preloaded
    // layouts, so a second unit with this skill adds nothing to it.
    same->Init(&other, &skill);
    ASSERT_TRUE(other.AddSkill(std::move(same)));
    other.PreloadSkills();
    EXPECT_EQ(m_world->GetPreloadedFxCount(), 2u) << "nothing new";
    m_world->ClearPreloadedFx();
    EXPECT_EQ(m_world->GetPreloadedFxCount(), 0u);
    SetCurrentWorld(previous);
}
}
