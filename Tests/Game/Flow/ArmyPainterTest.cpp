// The army painter: its screen over the real GUI system, script manager, data sheets, save manager and the demo
// data's warbands and skins, with the renderer owner on the null device (whose texture read-back the chart reads
// through); and its camera over a game actor and a 64 x 64 ground.
#include "Flow/CGameActor.h"
#include "Flow/CGameScreens.h"
#include "Flow/CStateCameraArmyPainter.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGameSideScreens.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiArmyPainter.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorCamera.h"
#include "Battle/CStateCamera.h"
#include "Common/Crc32.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/LocalizedStringManager.h"
#include "DataBuilder/ColourChart.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"
#include "Platform/Havok/AnimationControl.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CRenderer.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "World/CHeightMap.h"
#include "World/CSunLight.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Game/Battle/WorldSceneFixture.h"
#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ArmyPainter
{
namespace fs = std::filesystem;
const Common::Dt FIXED_STEP(50);
using Colour = CStateGuiArmyPainter::Colour;

// The script hooks' calls, as the test reads them back: "RecupInfoColor" appends "r,g,b;", "UpdateSchemeList"
// counts.
constexpr const char* RECORDING = R"(
reports = ""
function RecupInfoColor(r, g, b) reports = reports .. r .. "," .. g .. "," .. b .. ";" end
schemeLists = 0
function UpdateSchemeList() schemeLists = schemeLists + 1 end
)";

// The painter's screen on the demo data: a working folder whose Data links the build's (its GuiLua file by file,
// so that a test may replace one), the renderer owner on the null device with the world over it, and a game actor.
class PainterScreenTest : public BattleTest::WorldSceneTest
{
protected:
    void SetUp() override
    {
        const fs::path built = fs::path(TestSupport::BuiltDataRoot()) / "Data";
        const fs::path data = fs::path(m_tree.Path()) / "Data";
        fs::create_directories(data / "Script" / "GuiLua");
        for (const fs::directory_entry& entry : fs::directory_iterator(built))
            if (entry.path().filename() != "Script")
                fs::create_directory_symlink(entry.path(), data / entry.path().filename());
        for (const fs::directory_entry& entry : fs::directory_iterator(built / "Script"))
            if (entry.path().filename() != "GuiLua")
                fs::create_directory_symlink(entry.path(), data / "Script" / entry.path().filename());
        for (const fs::directory_entry& entry : fs::directory_iterator(built / "Script" / "GuiLua"))
            fs::create_symlink(entry.path(), data / "Script" / "GuiLua" / entry.path().filename());

        WorldSceneTest::SetUp();
        m_folder.reset();
        m_folder.emplace(m_tree.Path());
        m_previousWorld = GetCurrentWorld();
        m_previousContext = GetBattleContext();
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target";
        m_world->SetAssetRoot(root);
        SetCurrentWorld(m_world.get());
        m_gui = QelGui::GuiSystem::GetInstance(m_renderer->GetDevice(), m_renderer->GetRenderThread());
        std::snprintf(m_gui->m_textureFolder, sizeof(m_gui->m_textureFolder), "%s", "Data/Gui/Textures");
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        GetBattleContext().sheets = &m_sheets;
    }

    void ReleaseScene() override
    {
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();
        m_saves.reset();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }

    CGameActor& Start()
    {
        CGameActor::Services services;
        services.world = m_world.get();
        services.sheets = &m_sheets;
        services.gui.controls = &m_controls;
        services.saves = m_saves.get();
        services.scripts = m_lua.get();
        services.texts = &m_texts;
        services.controls = &m_controls;
        services.loadingFinished = []() { return true; };
        services.gameCamera = m_gameCamera;
        CGameControls* controls = &m_controls;
        services.cameraHooks.add = [controls](CGameControlsListener* listener) { controls->AddListener(listener); };
        services.cameraHooks.remove = [controls](CGameControlsListener* listener) { controls->RemoveListener(listener); };
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        m_screens.SetGameActor(m_game.get());
        return *m_game;
    }

    // The game in the painter: its screen current, its first body loaded, the hooks recorded.
    CStateGuiArmyPainter& Open(bool record = true)
    {
        Start();
        EXPECT_TRUE(ChangeStateOrDelete(*m_game, new CStateGameArmyPainter(nullptr)));
        CStateGuiArmyPainter* painter = Painter();
        EXPECT_NE(painter, nullptr);
        if (record)
            Run(RECORDING);
        if (painter != nullptr)
            LoadShown(*painter);
        return *painter;
    }
    CStateGuiArmyPainter* Painter() { return dynamic_cast<CStateGuiArmyPainter*>(m_game->GetGui()->GetCurrentState()); }

    // Frames until the shown unit's body and weapons have loaded.
    void LoadShown(CStateGuiArmyPainter& painter)
    {
        if (painter.GetCurrentPreviewIndex() < 0)
            return;
        const CStateGuiArmyPainter::UnitPreview& preview = painter.GetPreview(painter.GetCurrentPreviewIndex());
        for (CGameMotionActor* actor : {preview.body, preview.primaryMain, preview.primaryOffHand,
                                        preview.secondaryMain, preview.secondaryOffHand})
        {
            if (actor != nullptr)
            {
                ASSERT_TRUE(LoadFully(*actor));
            }
        }
        Frame();
    }
    // One game frame: the game's update, the loads and Link commands, the renderer's frame drawn to its end.
    void GameFrame()
    {
        m_game->Update(Common::Dt(16));
        CGameMotionActor::UpdateLoading();
        Frame();
        m_renderer->Render(Common::Dt(16));
        Settle();
    }
    void Step()
    {
        m_game->Step(FIXED_STEP);
        Frame();
    }
    void Run(const char* chunk)
    {
        struct Errors : LuaErrorHandler
        {
            void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
        } errors;
        ASSERT_TRUE(m_lua->LoadBuffer(chunk, &errors)) << chunk;
    }
    std::string Global(const char* name)
    {
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    // The global as the script's tostring gives it ("nil", "true", ...).
    std::string Shown(const char* name)
    {
        Run((std::string("shownValue = tostring(") + name + ")").c_str());
        return Global("shownValue");
    }
    std::string TakeReports()
    {
        const std::string reports = Global("reports");
        Run("reports = ''");
        return reports;
    }
    QelGui::BaseObj* Find(const std::string& name)
    {
        return m_gui->FindObject((std::string(CStateGuiArmyPainter::PAGE) + "/" + name).c_str());
    }
    QelGui::ImgInfo* MiddleImageOf(const char* name)
    {
        auto* image = dynamic_cast<QelGui::ImageObj*>(Find(name));
        QelGui::ImgSubObj* part = image != nullptr ? image->GetImagePart() : nullptr;
        auto* state = part != nullptr ? dynamic_cast<QelGui::StateImgSubObj*>(part->GetCurrentState()) : nullptr;
        return state != nullptr ? state->GetImgInfo(QelGui::StateImgSubObj::MIDDLE) : nullptr;
    }
    std::uint32_t TintOf(const char* name)
    {
        const QelGui::ImgInfo* info = MiddleImageOf(name);
        return info != nullptr ? info->m_colour : 0u;
    }
    std::string LabelText(const char* name)
    {
        auto* label = dynamic_cast<QelGui::LabelObj*>(Find(name));
        return label != nullptr ? label->GetText() : "(none)";
    }
    static Colour Parameter(const CGameMotionActor* body, const char* name)
    {
        Colour value{-1.0f, -1.0f, -1.0f};
        if (body != nullptr && body->GetMaterial() != nullptr)
            body->GetMaterial()->GetParameter(name, value.data(), 1, 0, sizeof(value));
        return value;
    }
    const DataSheet_WarBand* Warband(const char* name) { return m_sheets.GetDataSheet<DataSheet_WarBand>(name); }
    std::string UnitName(const char* warband, std::uint32_t index)
    {
        const DataSheet_Unit* unit = Warband(warband)->m_units.At(index);
        return unit->m_name.text != nullptr ? unit->m_name.text : "";
    }
    // The visible flags of the shown body's draw entries whose names hold the text.
    std::vector<bool> EntriesHolding(const CGameMotionActor& body, const char* text)
    {
        std::vector<bool> visible;
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        for (const QelRenderer::Node& entry : body.GetLink()->GetHead().drawEntries)
            if (entry.name != nullptr && std::strstr(entry.name, text) != nullptr)
                visible.push_back(entry.IsVisible());
        return visible;
    }
    void WriteScript(const char* file, const std::string& text)
    {
        const fs::path path = fs::path(m_tree.Path()) / "Data/Script/GuiLua" / file;
        fs::remove(path);
        if (!text.empty())
            TestSupport::TempFolder::WriteFile(path.string(), text);
    }
    std::string LuaLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }

    TestSupport::TempFolder m_tree;
    TestSupport::TempFolder m_user;
    CWorld* m_previousWorld = nullptr;
    BattleContext m_previousContext;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    std::unique_ptr<CSaveManager> m_saves;
    CGameScreens m_screens;
    std::unique_ptr<CLuaManager> m_lua;
    CGameCamera* m_gameCamera = nullptr;  // the game actor's picking camera, when a test gives one
    std::unique_ptr<CGameActor> m_game;
};

void ExpectColour(const Colour& actual, const Colour& expected, const char* what)
{
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << what << " channel " << i;
}

TEST_F(PainterScreenTest, InitTintsTheSwatchesAndShowsTheFirstVeskarWhoseArmyTheListNames)
{
    CStateGuiArmyPainter& painter = Open();
    const std::uint32_t tints[] = {0xFFA33D0Au, 0xFFFFCC84u, 0xFF000066u, 0xFF66996Eu, 0xFF004866u, 0xFFFFFF95u};
    for (int slot = 0; slot < CStateGuiArmyPainter::SLOT_COUNT; ++slot)
    {
        const std::string swatch = "ImgCol" + std::to_string(slot);
        EXPECT_EQ(TintOf(swatch.c_str()), tints[slot]) << slot;
        // A tint without a picture under it draws nothing: the swatch is a white image, tinted.
        const QelGui::ImgInfo* image = MiddleImageOf(swatch.c_str());
        ASSERT_TRUE(image != nullptr && image->GetImage() != nullptr) << swatch << " has no picture to tint";
        EXPECT_EQ(image->GetImage()->GetName(), std::string("WhiteBG")) << swatch;
    }
    EXPECT_EQ(painter.GetUnitCount(0), 6);
    EXPECT_EQ(painter.GetUnitCount(1), 4);
    EXPECT_EQ(painter.GetUnitCount(2), 3);  // the Hrolmars are counted third, the Ukras fourth
    EXPECT_EQ(painter.GetUnitCount(3), 3);
    EXPECT_EQ(painter.GetCurrentWarband(), Warband("AP_Warband_Veskars.warband"));
    EXPECT_EQ(painter.GetCurrentPreviewIndex(), 0);
    EXPECT_EQ(LabelText("LabelNameUnit"), UnitName("AP_Warband_Veskars.warband", 0));

    auto* list = dynamic_cast<QelGui::ListboxObj*>(Find("ListboxUnits"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 6u);
    for (std::uint32_t i = 0; i < list->GetItemCount(); ++i)
    {
        auto* label = dynamic_cast<QelGui::LabelObj*>(list->GetItem(static_cast<std::int32_t>(i))->FindChild("Label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label->GetText()), UnitName("AP_Warband_Veskars.warband", i));
        auto* state = dynamic_cast<QelGui::StateTextSubObj*>(label->GetTextPart()->GetCurrentState());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->m_colour, i == 0 ? 0xFF00A0C8u : 0xFFA0A0A0u) << i;
        EXPECT_EQ(label->GetTextPart()->GetVerticalAlignment(), QelGui::TextSubObj::V_CENTER);
    }

    // An army and a unit asked in one step: only the army changes, to its first unit.
    Run("apArmySelected = 1 bChangeArmy = true apUnitSelected = 2 bChangeUnits = true");
    Step();
    EXPECT_EQ(painter.GetCurrentWarband(), Warband("AP_Warband_Tyrraks.warband"));
    EXPECT_EQ(painter.GetUnitIndex(), 0);
    EXPECT_EQ(painter.GetCurrentPreviewIndex(), 6);
    EXPECT_EQ(LabelText("LabelNameUnit"), UnitName("AP_Warband_Tyrraks.warband", 0));
    EXPECT_EQ(Shown("bChangeArmy"), "false") << "cleared by the script's ResetBoolArmyPainter";
    EXPECT_EQ(list->GetItemCount(), 4u);
}

// Every object of the page lies on the 1280 x 720 screen.
TEST_F(PainterScreenTest, ThePageFitsTheScreen)
{
    Open();
    TestSupport::RunGuiFrames(*m_gui, 1, 16);
    QelGui::BaseObj* page = m_gui->FindObject("DrawnObjRoot/HomePage/ArmyPainterMain");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(TestSupport::ChildrenPast(*page, 1280.0f, 720.0f), std::vector<std::string>{});
}

TEST_F(PainterScreenTest, SlotRequestsSetReportHoldAndRandomiseTheColoursOnTheShownBody)
{
    CStateGuiArmyPainter& painter = Open();
    CGameMotionActor* body = painter.GetShownBody();
    ASSERT_NE(body, nullptr);
    ExpectColour(Parameter(body, "PAINTCOLOR20"), {0.0f, 0.0f, 0.4f}, "default slot 2");

    Run("ColorRToSend = 255 ColorGToSend = 0 ColorBToSend = 0 apGetColor = 2 bColorToSend = true");
    Step();
    ExpectColour(painter.GetSlot(2), {1.0f, 0.0f, 0.0f}, "slot 2");
    EXPECT_EQ(TintOf("ImgCol2"), 0xFFFF0000u);
    ExpectColour(Parameter(body, "PAINTCOLOR20"), {1.0f, 0.0f, 0.0f}, "on the body");

    // Reporting slot 2 holds its colour; a slot outside 0 to 5 reports 20 x 255 and changes nothing.
    Run("apGetColor = 2 bGetInfoColor = true");
    Step();
    EXPECT_EQ(TakeReports(), "255,0,0;");
    ExpectColour(painter.GetHeldColour(), {1.0f, 0.0f, 0.0f}, "held");
    Run("apGetColor = 7 bGetInfoColor = true");
    Step();
    EXPECT_EQ(TakeReports(), "5100,5100,5100;");
    ExpectColour(painter.GetHeldColour(), {1.0f, 0.0f, 0.0f}, "held kept");

    // Random colours: eighteen draws of the shared generator, then the six parameters reported in slot order.
    SfmtSeed(77);
    std::array<std::uint32_t, 18> draws{};
    for (std::uint32_t& draw : draws)
        draw = SfmtNext32();
    SfmtSeed(77);
    Run("bNeedRandomAll = true");
    Step();
    for (int slot = 0; slot < 6; ++slot)
    {
        Colour colour{};
        for (int channel = 0; channel < 3; ++channel)
        {
            const std::uint32_t draw = draws[static_cast<std::size_t>(slot * 3 + channel)];
            const std::uint32_t value = slot % 2 == 0 ? draw % 129u : 128u + draw % 128u;
            colour[static_cast<std::size_t>(channel)] = static_cast<float>(value) / 255.0f;
        }
        SCOPED_TRACE(slot);
        ExpectColour(painter.GetSlot(slot), colour, "slot");
        ExpectColour(Parameter(body, CStateGuiArmyPainter::PAINT_PARAMETERS[slot]), colour, "parameter");
    }
    // The reports read the block before the posted writes ran: they carry what the body held before.
    const std::string reports = TakeReports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), ';'), 6) << reports;

    // Reset puts the held colour back into the selected slot and clears its flag.
    Run("apGetColor = 2 bResetColor = true");
    Step();
    ExpectColour(painter.GetSlot(2), {1.0f, 0.0f, 0.0f}, "reset");
    EXPECT_EQ(TakeReports(), "255,0,0;");
    EXPECT_EQ(Shown("bResetColor"), "false");

    // Without "ResetBoolArmyPainter" a request ends the step early.
    Run("ResetBoolArmyPainter = nil bGetInfoColor = true apGetColor = 0");
    EXPECT_FALSE(painter.Step(FIXED_STEP));
    Run("bGetInfoColor = false");
    EXPECT_TRUE(painter.Step(FIXED_STEP));
}
}

namespace ArmyPainter
{
// The Link drawn: not hidden.
bool IsLinkShown(const QelRenderer::Link* link)
{
    return link != nullptr && !link->HasFlags(QelRenderer::Link::FLAG_HIDDEN);
}

TEST_F(PainterScreenTest, AShownUnitStartsItsRelaxAnimationsThenSwitchesItsWeaponNodesThenCrossFades)
{
    CStateGuiArmyPainter& painter = Open();
    const CStateGuiArmyPainter::UnitPreview& preview = painter.GetPreview(0);
    ASSERT_NE(preview.body, nullptr);
    EXPECT_EQ(preview.relaxSet1, Crc32Strings("Relax_1HSword", nullptr, 0));
    EXPECT_EQ(preview.relaxSet2, Crc32Strings("Relax_Crossbow", nullptr, 0));
    // The warden has no off-hand weapon: two weapon actors.
    EXPECT_NE(preview.primaryMain, nullptr);
    EXPECT_EQ(preview.primaryOffHand, nullptr);
    EXPECT_NE(preview.secondaryMain, nullptr);
    EXPECT_EQ(preview.secondaryOffHand, nullptr);
    EXPECT_FALSE(IsLinkShown(preview.body->GetLink())) << "built hidden";
    EXPECT_EQ(preview.body->GetLink()->GetScale(), 1.7f);

    Step();
    ASSERT_NE(preview.controlSet1, nullptr);
    ASSERT_NE(preview.controlSet2, nullptr);
    EXPECT_TRUE(painter.IsSwapPending());
    EXPECT_FALSE(IsLinkShown(preview.body->GetLink()));
    Step();
    EXPECT_FALSE(painter.IsSwapPending());
    EXPECT_TRUE(preview.nodeListApplied);
    EXPECT_TRUE(preview.fadePending);
    EXPECT_TRUE(IsLinkShown(preview.body->GetLink()));
    Step();
    EXPECT_FALSE(preview.fadePending);
    // Set 1 eases in and set 2 out (a fade-in reversed before it moved ends out at once).
    EXPECT_LE(preview.controlSet1->Ease().status, Havok::AnimationFade::IN);
    EXPECT_GE(preview.controlSet2->Ease().status, Havok::AnimationFade::FADING_OUT);

    // The swap key reverses the sets: the patterns again, the fade a step later.
    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_W, 0, 0));
    EXPECT_EQ(painter.GetWeaponSet(), 2);
    EXPECT_TRUE(painter.IsSwapPending());
    Step();
    EXPECT_TRUE(preview.fadePending);
    Step();
    EXPECT_GE(preview.controlSet1->Ease().status, Havok::AnimationFade::FADING_OUT);
    EXPECT_LE(preview.controlSet2->Ease().status, Havok::AnimationFade::IN);
    Run("bSwapWeapon = true");
    Step();
    EXPECT_EQ(painter.GetWeaponSet(), 1);
    EXPECT_EQ(Shown("bSwapWeapon"), "false");
}

// What the posts do to the shown warden's body once the render thread has run them: with the first weapon set the
// first set's meshes ("WP") show and the second's ("WS") hide, the swap key turns that round; his armour shows the
// painter's level 5, which his three-row table holds as its last row (the pauldrons without the mail: the battle's
// level 1 is the other way round).
TEST_F(PainterScreenTest, TheShownBodysWeaponMeshesFollowTheWeaponSetAndItsArmourTheLastLevelRow)
{
    CStateGuiArmyPainter& painter = Open();
    const CStateGuiArmyPainter::UnitPreview& preview = painter.GetPreview(0);
    ASSERT_NE(preview.body, nullptr);
    Step();
    Step();
    ASSERT_TRUE(preview.nodeListApplied);
    GameFrame();
    const auto all = [](const std::vector<bool>& entries, bool shown) {
        return !entries.empty() && std::all_of(entries.begin(), entries.end(), [shown](bool v) { return v == shown; });
    };
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "WP1_"), true));
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "WS1_"), false));
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "Armour_Mail"), false));
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "Armour_Pauldrons"), true));

    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_W, 0, 0));
    Step();
    GameFrame();
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "WP1_"), false));
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "WS1_"), true));
    EXPECT_TRUE(all(EntriesHolding(*preview.body, "Armour_Pauldrons"), true)) << "posted once, kept";
}

TEST_F(PainterScreenTest, BuiltUnitsAreShownAgainWithTheCurrentColoursAndEachFactionHasItsOwnEntries)
{
    CStateGuiArmyPainter& painter = Open();
    CGameMotionActor* first = painter.GetShownBody();
    painter.ChangeUnit(1);
    LoadShown(painter);
    CGameMotionActor* second = painter.GetShownBody();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsLinkShown(first->GetLink()));
    painter.SetSlotColour({0.5f, 0.25f, 0.125f}, 4);
    painter.ChangeUnit(0);
    Frame();
    EXPECT_EQ(painter.GetShownBody(), first) << "reused, not built again";
    EXPECT_TRUE(IsLinkShown(first->GetLink()));
    EXPECT_FALSE(IsLinkShown(second->GetLink()));
    ExpectColour(Parameter(first, "PAINTCOLOR30"), {0.5f, 0.25f, 0.125f}, "the current colours");

    painter.ChangeUnit(1000);
    EXPECT_EQ(painter.GetUnitIndex(), 5);
    EXPECT_EQ(painter.GetCurrentUnit(), Warband("AP_Warband_Veskars.warband")->m_units.At(5));

    // An Ukra and a Hrolmar unit: the Ukras follow the Veskars and the Tyrraks, the Hrolmars the Ukras too.
    painter.ChangeArmy(3);
    EXPECT_EQ(painter.GetCurrentPreviewIndex(), 10);
    EXPECT_NE(painter.GetPreview(10).body, nullptr);
    painter.ChangeArmy(2);
    EXPECT_EQ(painter.GetCurrentPreviewIndex(), 13);
    EXPECT_NE(painter.GetPreview(13).body, nullptr);

    // The Tyrrak raider has no second set's weapon: no actor, no relax animation, and it is shown all the same.
    painter.ChangeArmy(1);
    LoadShown(painter);
    const CStateGuiArmyPainter::UnitPreview& raider = painter.GetPreview(6);
    EXPECT_EQ(raider.secondaryMain, nullptr);
    EXPECT_EQ(raider.relaxSet2, 0u);
    Step();
    Step();
    EXPECT_TRUE(IsLinkShown(raider.body->GetLink()));

    // A warband of a faction outside 1 to 4 shows nothing and builds nothing.
    DataSheet_WarBand* veskars = m_sheets.GetDataSheet<DataSheet_WarBand>("AP_Warband_Veskars.warband");
    veskars->m_race = 5;
    painter.ChangeArmy(0);
    veskars->m_race = 1;
    EXPECT_EQ(painter.GetShownBody(), nullptr);
    EXPECT_EQ(painter.GetCurrentPreviewIndex(), -1);
    EXPECT_FALSE(IsLinkShown(raider.body->GetLink()));
    auto* list = dynamic_cast<QelGui::ListboxObj*>(Find("ListboxUnits"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 6u) << "the list still names the units";
    Step();  // nothing to animate
}

TEST_F(PainterScreenTest, AParameterWiderThanThreeFloatsGivesTwelveBytesAndANarrowOneLeavesTheRest)
{
    QelRenderer::Material wide;
    const QelRenderer::InputElementDesc four[] = {QelRenderer::InputElementDesc::Make("PAINTCOLOR10", 116)};
    ASSERT_TRUE(wide.DeclareParameters(four, 1));
    const float values[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    wide.SetParameter("PAINTCOLOR10", values, 1, 0);
    Colour read{9.0f, 9.0f, 9.0f};
    CStateGuiArmyPainter::ReadMaterialParameter(&wide, "PAINTCOLOR10", read);
    ExpectColour(read, {0.1f, 0.2f, 0.3f}, "wide");
    Colour absent{9.0f, 9.0f, 9.0f};
    CStateGuiArmyPainter::ReadMaterialParameter(&wide, "PAINTCOLOR11", absent);
    ExpectColour(absent, {9.0f, 9.0f, 9.0f}, "absent");
    CStateGuiArmyPainter::ReadMaterialParameter(nullptr, "PAINTCOLOR10", absent);
    ExpectColour(absent, {9.0f, 9.0f, 9.0f}, "no material");
}

TEST_F(PainterScreenTest, ThePainterTakesEveryKeyAndTheMiddleButtonLetsTheArrowsTurnTheCamera)
{
    Open();
    CActorCamera& camera = *m_game->GetCamera();
    ASSERT_EQ(camera.GetCurrentState()->GetKind(), CStateCamera::KIND_ARMY_PAINTER);
    struct Layer1 : CGameControlsListener
    {
        bool OnKeyPressed(const CKeyEvent&) override { return ++heard, false; }
        bool OnKeyReleased(const CKeyEvent&) override { return ++heard, false; }
        int heard = 0;
    } later;
    later.m_layer = 1;
    m_controls.AddListener(&later);
    for (std::uint32_t key : {KeyCodes::KEY_LEFT, KeyCodes::KEY_ESCAPE, KeyCodes::KEY_A + 5, KeyCodes::KEY_LALT})
    {
        m_controls.KeyPressed(CKeyEvent(nullptr, key, 0, 0));
        m_controls.KeyReleased(CKeyEvent(nullptr, key, 0, 0));
    }
    EXPECT_EQ(later.heard, 0);
    m_controls.RemoveListener(&later);

    const auto yaw = [&camera]
    {
        const Math::LocalVector3 view = camera.m_target.Subtract(camera.m_eye);
        return std::atan2(view.y, view.x);
    };
    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_LEFT, 0, 0));
    const float before = yaw();
    camera.Update(Common::Dt(16));
    EXPECT_FLOAT_EQ(yaw(), before) << "without the middle button";
    CMouseState mouse;
    mouse.m_buttons = 1 << 2;
    m_controls.MouseButtonPressed(CMouseEvent(nullptr, &mouse), 2);
    EXPECT_EQ(m_controls.m_mouseCapture, &camera);
    camera.Update(Common::Dt(16));
    EXPECT_NEAR(yaw() - before, -4.0f * std::atan(1.0f) / 256.0f, 1e-5f);
    m_controls.MouseButtonReleased(CMouseEvent(nullptr, &mouse), 2);
    m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_LEFT, 0, 0));
}
}

namespace ArmyPainter
{
// The chart's texels are 2 x 2 pixels of its 256 x 128 button.
constexpr std::uint32_t CHART_WIDTH = 128;
constexpr std::uint32_t CHART_HEIGHT = 64;

class PainterChartTest : public PainterScreenTest
{
protected:
    // The pointer at the centre of the chart's texel (x, y), moved there through the controls and a GUI frame.
    void PointAt(std::uint32_t x, std::uint32_t y, bool leftHeld)
    {
        QelGui::BaseObj* chart = Find("ButtonColorPicker");
        ASSERT_NE(chart, nullptr);
        const QelGui::Vector2 position = chart->GetPixelPosition();
        const QelGui::Vector2 size = chart->GetPixelSize();
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute =
            static_cast<std::int32_t>(position.x + (static_cast<float>(x) + 0.5f) * size.x / CHART_WIDTH);
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute =
            static_cast<std::int32_t>(position.y + (static_cast<float>(y) + 0.5f) * size.y / CHART_HEIGHT);
        m_mouse.m_buttons = leftHeld ? 1 : 0;
        m_controls.MouseMoved(CMouseEvent(nullptr, &m_mouse));
        TestSupport::RunGuiFrames(*m_gui, 1, 16);
    }
    void Press()
    {
        m_mouse.m_buttons = 1;
        m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), 0);
    }
    void ReleaseButton()
    {
        m_mouse.m_buttons = 0;
        m_controls.MouseButtonReleased(CMouseEvent(nullptr, &m_mouse), 0);
    }
    // Frames until the painter has collected its read (bounded).
    bool Collect(CStateGuiArmyPainter& painter)
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        for (int i = 0; i < 200 && painter.GetReadsDone() != painter.GetReadsSent(); ++i)
        {
            thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);  // a scene takes the read's query
            thread->PostEndScene(false);
            GameFrame();
        }
        return painter.GetReadsDone() == painter.GetReadsSent();
    }
    static Colour ChartColour(std::uint32_t x, std::uint32_t y)
    {
        const std::uint32_t argb = DataBuilder::ColourChartTexel(x, y, CHART_WIDTH, CHART_HEIGHT);
        return {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
                static_cast<float>(argb & 0xFFu) / 255.0f};
    }

    CMouseState m_mouse;
};

TEST_F(PainterChartTest, APressStartsOneReadWhoseTexelPaintsTheSelectedSlotAndTheUnit)
{
    CStateGuiArmyPainter& painter = Open();
    ASSERT_NE(painter.GetChartTexture(), nullptr);
    for (int i = 0; i < 200 && !painter.GetChartTexture()->IsReady(); ++i)
        GameFrame();
    ASSERT_TRUE(painter.GetChartTexture()->IsReady());
    Run("apGetColor = 3");
    PointAt(40, 20, false);  // the pointer enters the chart: the script marks it hovered
    Step();
    ASSERT_TRUE(painter.IsPickerHovered());
    PointAt(40, 20, false);
    const std::int32_t pointerX = painter.GetPointerX();
    const std::int32_t pointerY = painter.GetPointerY();
    Press();
    EXPECT_EQ(painter.GetReadsSent(), 1);
    // While it is outstanding neither a drag nor a second press starts one, and each frame reports the slot.
    PointAt(90, 10, true);
    ReleaseButton();
    Press();
    EXPECT_EQ(painter.GetReadsSent(), 1);
    ReleaseButton();
    TakeReports();
    m_game->Update(Common::Dt(16));
    EXPECT_EQ(TakeReports(), "102,153,110;") << "slot 3's default colour";
    ASSERT_TRUE(Collect(painter));

    const Colour texel = ChartColour(40, 20);
    // The channel boxes end on the picked texel; the body's material takes it only frames later, so a report read
    // from there alone left them on the slot's colour from before the pick.
    std::string channels;
    for (int channel = 0; channel < 3; ++channel)
        channels += std::to_string(static_cast<int>(texel[channel] * 255.0f)) + (channel < 2 ? "," : ";");
    const std::string reports = TakeReports();
    EXPECT_TRUE(reports.ends_with(channels)) << reports << " against " << channels;
    ExpectColour(painter.GetSlot(3), texel, "the slot");
    EXPECT_EQ(TintOf("ImgCol3"), 0xFF000000u | DataBuilder::ColourChartTexel(40, 20, CHART_WIDTH, CHART_HEIGHT));
    Frame();
    ExpectColour(Parameter(painter.GetShownBody(), "PAINTCOLOR21"), texel, "the unit");
    QelGui::BaseObj* cursor = Find("ImgCursorColorPicker");
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->m_visible);
    EXPECT_EQ(cursor->m_position.xOffset, static_cast<float>(painter.GetPointerX()));
    EXPECT_EQ(cursor->m_position.yOffset, static_cast<float>(painter.GetPointerY()));
    EXPECT_NE(painter.GetPointerX(), pointerX) << "the last move, not the press";
    (void)pointerY;

    // The texel just collected can be read again.
    PointAt(40, 20, false);
    Press();
    EXPECT_EQ(painter.GetReadsSent(), 2);
    ReleaseButton();
    ASSERT_TRUE(Collect(painter));
}

TEST_F(PainterScreenTest, SchemesAreSavedFromTheBodyAndLoadedIntoTheBodySlotsAndSwatches)
{
    CStateGuiArmyPainter& painter = Open();
    m_saves->CreateProfile("Player");
    m_saves->SelectProfile("Player");
    Run("ColorRToSend = 255 ColorGToSend = 0 ColorBToSend = 0 apGetColor = 2 bColorToSend = true");
    Step();
    Run("szSchemeName = 'Blue' bSave = true");
    Step();
    EXPECT_EQ(Shown("bSave"), "false");
    EXPECT_EQ(Global("szSchemeName"), "");
    EXPECT_EQ(Global("schemeLists"), "1");
    const std::string saves = m_user / "Profiles/Player/Saves";
    const std::string file = saves + "/ArmyPainter/Blue";
    const std::string bytes = TestSupport::TempFolder::ReadFile(file);
    ASSERT_EQ(bytes.size(), 72u);
    std::array<float, 18> channels{};
    std::memcpy(channels.data(), bytes.data(), 72);
    for (int slot = 0; slot < 6; ++slot)
        ExpectColour({channels[slot * 3], channels[slot * 3 + 1], channels[slot * 3 + 2]}, painter.GetSlot(slot),
                     CStateGuiArmyPainter::PAINT_PARAMETERS[slot]);

    // Loading it back after other changes restores parameters, slots and swatches.
    Run("apGetColor = 2 bGetInfoColor = true");
    Step();
    Run("ColorRToSend = 0 ColorGToSend = 255 ColorBToSend = 0 apGetColor = 2 bColorToSend = true");
    Step();
    TakeReports();
    Run("szSchemeName = 'Blue' bLoad = true");
    Step();
    EXPECT_EQ(Shown("bLoad"), "false");
    ExpectColour(painter.GetSlot(2), {1.0f, 0.0f, 0.0f}, "slot");
    ExpectColour(Parameter(painter.GetShownBody(), "PAINTCOLOR20"), {1.0f, 0.0f, 0.0f}, "parameter");
    EXPECT_EQ(TintOf("ImgCol2"), 0xFFFF0000u);
    EXPECT_EQ(TakeReports(), "255,0,0;255,0,0;255,0,0;255,0,0;255,0,0;255,0,0;") << "the held colour six times";

    // An unknown name changes nothing but reports all the same; an empty one keeps the flag.
    Run("ColorRToSend = 0 ColorGToSend = 255 ColorBToSend = 0 apGetColor = 2 bColorToSend = true");
    Step();
    TakeReports();
    Run("szSchemeName = 'Nobody' bLoad = true");
    Step();
    ExpectColour(painter.GetSlot(2), {0.0f, 1.0f, 0.0f}, "unknown");
    EXPECT_EQ(TakeReports(), "255,0,0;255,0,0;255,0,0;255,0,0;255,0,0;255,0,0;");
    Run("szSchemeName = '' bSave = true");
    Step();
    EXPECT_EQ(Shown("bSave"), "true");

    // A name that climbs out is refused by the save manager; nothing is written.
    Run("szSchemeName = '../x' bSave = true");
    Step();
    EXPECT_FALSE(fs::exists(fs::path(saves) / "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(saves) / "ArmyPainter"), fs::directory_iterator()), 1);

    // Without a shown body nothing is read, so nothing replaces the player's file.
    DataSheet_WarBand* veskars = m_sheets.GetDataSheet<DataSheet_WarBand>("AP_Warband_Veskars.warband");
    veskars->m_race = 5;
    painter.ChangeArmy(0);
    veskars->m_race = 1;
    ASSERT_EQ(painter.GetShownBody(), nullptr);
    Run("szSchemeName = 'Blue' bSave = true");
    Step();
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(file), bytes);
    EXPECT_EQ(Global("schemeLists"), "3") << "the list is refreshed all the same";
}
}

namespace ArmyPainter
{
class PainterScriptTest : public PainterScreenTest, public testing::WithParamInterface<std::pair<const char*, const char*>>
{
};

TEST_P(PainterScriptTest, ABrokenOrMissingScriptIsLoggedAndTheScreenRunsWithoutItsPageUntilBack)
{
    const auto& [text, logged] = GetParam();
    WriteScript("InitArmyPainter.lua", text);
    CStateGuiArmyPainter& painter = Open(false);
    const std::string log = LuaLog();
    EXPECT_NE(log.find(std::string("error Loading file 'Data/Script/GuiLua/InitArmyPainter.lua'")), std::string::npos)
        << log;
    EXPECT_NE(log.find(logged), std::string::npos) << log;
    EXPECT_EQ(m_gui->FindObject(CStateGuiArmyPainter::PAGE), nullptr) << "no page";
    EXPECT_NE(painter.GetShownBody(), nullptr) << "the preview is built all the same";
    Step();
    Step();
    Run("bReturnToMenu = true");
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_EQ(m_renderer->GetSceneMode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, PainterScriptTest,
                         testing::Values(std::make_pair("local page = {\nfunction(", "InitArmyPainter.lua:2:"),
                                         std::make_pair("", "InitArmyPainter.lua")));

TEST_F(PainterScreenTest, TheGameStatesCameraFlagsTurnFirstAndThenPlaceTheStartView)
{
    Open();
    CActorCamera& camera = *m_game->GetCamera();
    auto* state = dynamic_cast<CStateCameraArmyPainter*>(camera.GetCurrentState());
    ASSERT_NE(state, nullptr);
    Run("bZoom = true fZoomDirection = 1");
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(Shown("bZoom"), "false") << "ResetCameraBool ran";
    Run("bRotateCamera = true fRotateDirection = 1 bRebootCamera = true");
    m_game->Step(FIXED_STEP);
    EXPECT_NEAR(camera.m_eye.x, CStateCameraArmyPainter::START_EYE.x, 1e-4f);
    EXPECT_NEAR(camera.m_eye.y, CStateCameraArmyPainter::START_EYE.y, 1e-4f);
    EXPECT_NEAR(camera.m_eye.z, CStateCameraArmyPainter::START_EYE.z, 1e-4f);
    EXPECT_EQ(state->GetZoomOffset(), 0.0f);
    EXPECT_EQ(Shown("bRotateCamera"), "false");

    // Leaving the painter clears the fog and the light colours its level set, on the renderer and the world; the
    // sky then has the empty world's grey, which the menu's pages show where they draw nothing (it stayed black).
    m_renderer->CreateRenderContexts();
    QelRenderer::Material* frame = m_renderer->GetFrameMaterial();
    CFogContext* fog = m_renderer->GetFog();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(fog->GetGlobalFogMaterial(), nullptr);
    const float level[3] = {0.25f, 0.375f, 0.125f};  // none of them the empty world's
    frame->SetParameter("FOGCOLOR", level, 1, 0);
    frame->SetParameter("FOGSTART", level, 1, 0, 4);
    fog->GetGlobalFogMaterial()->SetParameter("GLOBALFOG_MAXALPHA", level, 1, 0, 4);
    for (auto setter : {&CWorld::SetSkyColor, &CWorld::SetShadowColor, &CWorld::SetHazeColor, &CWorld::SetSunColor})
        (m_world.get()->*setter)(level);
    Run("bReturnToMenu = true");
    m_game->Step(FIXED_STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    Settle();
    const auto first = [](const QelRenderer::Material* material, const char* name)
    {
        float value = -1.0f;
        material->GetParameter(name, &value, 1, 0, sizeof(value));
        return value;
    };
    for (const char* name : {"FOGCOLOR", "FOGSTART", "FOGEXTENT", "SHADOWCOLOR", "HAZECOLOR", "SUNCOLOR"})
        EXPECT_EQ(first(frame, name), 0.0f) << name;
    EXPECT_EQ(first(fog->GetGlobalFogMaterial(), "GLOBALFOG_MAXALPHA"), 0.0f);
    const Colour grey{CWorld::EMPTY_SKY_COLOR[0], CWorld::EMPTY_SKY_COLOR[1], CWorld::EMPTY_SKY_COLOR[2]};
    Colour sky{-1.0f, -1.0f, -1.0f};
    frame->GetParameter("SKYCOLOR", sky.data(), 1, 0, 3 * sizeof(float));
    ExpectColour(sky, grey, "the frame's sky");
    const CSunLight& sun = *m_world->GetSunLight();
    for (const float* colour : {sun.sunColor, sun.shadowColor, sun.hazeColor})
        ExpectColour({colour[0], colour[1], colour[2]}, {0.0f, 0.0f, 0.0f}, "the sun record");
    ExpectColour({sun.skyColor[0], sun.skyColor[1], sun.skyColor[2]}, grey, "the sun record's sky");
    EXPECT_EQ(camera.m_minPitch, -1.5707964f);
}

// The painter's camera over a game actor whose world has a 64 x 64 ground (the box: x and y within 10.8, z below
// 14.8), with a renderer object holding the flags the camera switches.
class PainterCameraTest : public testing::Test
{
protected:
    PainterCameraTest() : m_previousRenderer(GetCurrentRenderer()), m_previousWorld(GetCurrentWorld())
    {
        SetCurrentRenderer(&m_renderer);
        SetCurrentWorld(&m_world);
    }
    ~PainterCameraTest() override
    {
        m_game.reset();
        SetCurrentWorld(m_previousWorld);
        SetCurrentRenderer(m_previousRenderer);
    }
    CStateCameraArmyPainter& Start(bool ground = true)
    {
        if (ground)
        {
            m_world.Init();  // the ground (and the sun record)
            EXPECT_TRUE(m_world.SetMapSize(
                64, 64, std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f), nullptr, nullptr));
        }
        CGameActor::Services services;
        services.world = &m_world;
        services.controls = &m_controls;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        EXPECT_TRUE(ChangeStateOrDelete(Camera(), new CStateCameraArmyPainter(*m_game)));
        return *static_cast<CStateCameraArmyPainter*>(Camera().GetCurrentState());
    }
    CActorCamera& Camera() { return *m_game->GetCamera(); }
    void Wheel(std::int32_t delta, std::int32_t dx = 0, std::int32_t buttons = 0)
    {
        CMouseState state;
        state.m_axes[CMouseState::AXIS_WHEEL].m_delta = delta;
        state.m_axes[CMouseState::AXIS_X].m_delta = dx;
        state.m_buttons = buttons;
        EXPECT_TRUE(Camera().OnMouseMoved(CMouseEvent(nullptr, &state)));
    }
    float Yaw()
    {
        const Math::LocalVector3 view = Camera().m_target.Subtract(Camera().m_eye);
        return std::atan2(view.y, view.x);
    }
    float Distance() { return Camera().m_target.Subtract(Camera().m_eye).Length(); }

    CRenderer* m_previousRenderer;
    CWorld* m_previousWorld;
    CRenderer m_renderer;
    CWorld m_world;
    CGameControls m_controls{false};
    std::unique_ptr<CGameActor> m_game;
};

void ExpectPoint(const Math::LocalVector3& actual, const Math::LocalVector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

TEST_F(PainterCameraTest, TheWheelZoomsWithinTheDistanceLimitsAndTheGroundsBoxShiftingTheView)
{
    CStateCameraArmyPainter& state = Start();
    ExpectPoint(Camera().m_eye, {0.2f, -8.0f, 4.2f}, "eye");
    ExpectPoint(Camera().m_target, {0.2f, 0.2f, 3.0f}, "target");
    ExpectPoint(Camera().m_viewOffset, {-3.0f, 0.0f, 0.0f}, "offset");
    EXPECT_EQ(Camera().m_minPitch, 0.05f);
    const float start = Distance();
    for (int step = 1; step <= 6; ++step)
        Wheel(120);
    EXPECT_NEAR(Distance(), start - 3.0f, 1e-4f);
    ExpectPoint(Camera().m_viewOffset, {-1.5f, 0.0f, 0.0f}, "six in");
    Wheel(120);  // under the minimum distance of 5
    EXPECT_NEAR(Distance(), start - 3.0f, 1e-4f);
    EXPECT_EQ(state.GetZoomOffset(), 1.5f);

    state.Place(CStateCameraArmyPainter::START_EYE, CStateCameraArmyPainter::START_TARGET);
    state.SetZoomOffset(0.0f);
    for (int step = 1; step <= 5; ++step)
        Wheel(-120);
    EXPECT_NEAR(Distance(), start + 2.5f, 1e-4f);
    ExpectPoint(Camera().m_viewOffset, {-4.25f, 0.0f, 0.0f}, "five out");
    const Math::LocalVector3 eye = Camera().m_eye;
    Wheel(-120);  // the eye would reach y -10.97, outside the box
    ExpectPoint(Camera().m_eye, eye, "refused by the box");
    EXPECT_EQ(state.GetZoomOffset(), -1.25f);

    // A wheel and a drag in one event only zoom.
    const float yaw = Yaw();
    Wheel(120, 500, 1 << 1);
    EXPECT_NEAR(Yaw(), yaw, 1e-5f);
    EXPECT_NEAR(Distance(), start + 2.0f, 1e-4f);
}

TEST_F(PainterCameraTest, DragsAndTurnsRotateTheYawAndTheKeysNeedAltOrThePainter)
{
    CStateCameraArmyPainter& state = Start();
    const float pi = 4.0f * std::atan(1.0f);
    const float yaw = Yaw();
    Wheel(0, 2048, 1 << 1);
    EXPECT_NEAR(std::remainder(Yaw() - yaw + pi, 2.0f * pi), 0.0f, 1e-4f) << "a turn of -pi";
    const float before = Yaw();
    state.TurnPositive();
    EXPECT_NEAR(std::remainder(Yaw() - before - 30.0f * pi / 256.0f, 2.0f * pi), 0.0f, 1e-4f);
    EXPECT_TRUE(Camera().OnMouseButtonPressed(CMouseEvent(nullptr, nullptr), 2));
    EXPECT_FALSE(Camera().OnMouseButtonPressed(CMouseEvent(nullptr, nullptr), 1));
    EXPECT_TRUE(Camera().OnMouseButtonReleased(CMouseEvent(nullptr, nullptr), 2));

    // Without Alt, F and X do nothing; the swap key with another screen current does nothing.
    const std::int32_t displayMode = m_world.GetDisplayMode();
    EXPECT_FALSE(Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_A + 5, 0, 0)));
    EXPECT_FALSE(Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_A + 23, 0, 0)));
    EXPECT_FALSE(Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_W, 0, 0)));
    EXPECT_EQ(Camera().GetCurrentState(), &state);
    EXPECT_EQ(m_world.GetDisplayMode(), displayMode);
    EXPECT_TRUE(Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_LEFT, 0, 0))) << "a camera key is taken";
    // With Alt: X toggles the display mode, F gives the editor camera.
    Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_LALT, 0, 0));
    Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_A + 23, 0, 0));
    EXPECT_EQ(m_world.GetDisplayMode(), 2);
    Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_A + 23, 0, 0));
    EXPECT_EQ(m_world.GetDisplayMode(), 0);
    Camera().OnKeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_A + 5, 0, 0));
    m_game->GetCamera()->Step(Common::Dt(50));
    EXPECT_EQ(Camera().GetCurrentState()->GetKind(), CStateCamera::KIND_EDITOR);
    // The painter's exit put the pitch limit back and cleared the light colours; its release the view offset.
    EXPECT_EQ(Camera().m_minPitch, -1.5707964f);
    ASSERT_NE(m_world.GetSunLight(), nullptr);
    const CSunLight& sun = *m_world.GetSunLight();
    for (const float* colour : {sun.sunColor, sun.skyColor, sun.shadowColor, sun.hazeColor})
        ExpectPoint({colour[0], colour[1], colour[2]}, {0.0f, 0.0f, 0.0f}, "a light colour");
    ExpectPoint(Camera().m_viewOffset, {0.0f, 0.0f, 0.0f}, "the released view offset");
}

TEST_F(PainterCameraTest, WithoutAGroundAZoomChangesNothing)
{
    CStateCameraArmyPainter& state = Start(false);
    ASSERT_EQ(m_world.GetGround(), nullptr);
    const Math::LocalVector3 eye = Camera().m_eye;
    state.TryZoom(-0.5f, -1.0f);
    ExpectPoint(Camera().m_eye, eye, "no ground");
    EXPECT_EQ(state.GetZoomOffset(), 0.0f);
    ExpectPoint(Camera().m_viewOffset, {-3.0f, 0.0f, 0.0f}, "offset kept");
}
}

namespace ArmyPainter
{
// Without its chart texture the painter starts no read, however the chart is pressed.
TEST_F(PainterChartTest, AMissingChartTextureStartsNoRead)
{
    // The tree's Gui folder links the build's, but for the chart's folder.
    const fs::path built = fs::path(TestSupport::BuiltDataRoot()) / "Data" / "Gui";
    const fs::path gui = fs::path(m_tree.Path()) / "Data" / "Gui";
    fs::remove(gui);
    fs::create_directories(gui / "Textures");
    for (const fs::directory_entry& entry : fs::directory_iterator(built))
        if (entry.path().filename() != "Textures")
            fs::create_directory_symlink(entry.path(), gui / entry.path().filename());
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "Textures"))
        if (entry.path().filename() != "Components")
            fs::create_symlink(entry.path(), gui / "Textures" / entry.path().filename());

    CStateGuiArmyPainter& painter = Open();
    for (int i = 0; i < 20; ++i)
        GameFrame();
    PointAt(40, 20, false);
    Step();
    ASSERT_TRUE(painter.IsPickerHovered());
    PointAt(40, 20, false);
    Press();
    ReleaseButton();
    PointAt(41, 21, true);
    EXPECT_EQ(painter.GetReadsSent(), 0);
    m_game->Update(Common::Dt(16));
    EXPECT_EQ(TakeReports(), "") << "no read, no reports";
}
}

#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/CStateGuiCampaignWarband.h"
#include "Database/DataSheet_Evolution.h"
#include "Rendering/CGameCamera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"

namespace ArmyPainter
{
// The campaign warband page over the same renderer-backed world (the painter's is the one fixture whose game actor
// has a real renderer on the null device): its placed units have models, so what the page posts to them, outline
// colour, selection effect and armour parts, can be read back.
class WarbandSceneTest : public PainterScreenTest
{
protected:
    CStateGuiCampaignWarband* OpenWarband()
    {
        m_gameCamera = &m_camera;
        Start();
        m_world->LoadLevel(m_world->GetAssetRoot() + CStateGameCampaignWarband::DEFAULT_LEVEL);
        if (!ChangeStateOrDelete(*m_game->GetGui(),
                                 new CStateGuiCampaignWarband(m_sheets.GetOrLoadMap("Map_Camp02_Gatehold"), &m_sheets)))
            return nullptr;
        auto* screen = dynamic_cast<CStateGuiCampaignWarband*>(m_game->GetGui()->GetCurrentState());
        if (screen == nullptr)
            return nullptr;
        for (std::uint32_t i = 0; i < CStateGuiCampaignWarband::PLACEMENT_COUNT; ++i)
        {
            const CStateGuiCampaignWarband::Placement& placement = screen->GetPlacement(i);
            for (CGameMotionActor* actor : {placement.model, placement.effect})
            {
                if (placement.present && actor != nullptr)
                {
                    EXPECT_TRUE(LoadFully(*actor)) << i;
                }
            }
        }
        GameFrame();
        GameFrame();
        // The page's view (the level's camera), as the frame would set it.
        m_camera.SetView(Math::FixedVector3::FromLocal({-1.108f, -38.891f, 33.043f}),
                         Math::FixedVector3::FromLocal({-0.984f, -34.42f, 32.533f}));
        m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());
        return screen;
    }
    // The pointer over the upright middle of a placement, through the controls.
    void PointAt(const CStateGuiCampaignWarband& screen, std::uint32_t index)
    {
        const Math::LocalVector3& at = screen.GetPlacement(index).position;
        float x = 0.0f;
        float y = 0.0f;
        m_camera.WorldToScreen(Math::FixedVector3::FromLocal({at.x, at.y, at.z + 0.45f}), x, y);
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = static_cast<std::int32_t>(x);
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = static_cast<std::int32_t>(y);
        m_controls.MouseMoved(CMouseEvent(nullptr, &m_mouse));
    }
    Colour Outline(const CStateGuiCampaignWarband& screen, std::uint32_t index)
    {
        GameFrame();
        return Parameter(screen.GetPlacement(index).model, "OUTLINE_COLOR");
    }

    CGameCamera m_camera{[]() { return CGameCamera::BackBuffer{1280, 720}; }};
    CMouseState m_mouse;
};

TEST_F(WarbandSceneTest, AHoveredUnitIsOutlinedYellowASelectedOneWhiteItsEffectFollowsTheForcedFlagAndItsArmourTheRecord)
{
    CStateGuiCampaignWarband* screen = OpenWarband();
    ASSERT_NE(screen, nullptr);
    ASSERT_GE(screen->GetSelected(), 0);
    ASSERT_NE(screen->GetPlacement(4).model, nullptr);
    // The material's own outline is white as well: the hover's yellow shows the posts land, the press's white
    // that it is put back.
    ASSERT_NE(screen->GetSelected(), 4);
    PointAt(*screen, 4);
    ASSERT_EQ(screen->GetHovered(), 4);
    ExpectColour(Outline(*screen, 4), {1.0f, 0.9f, 0.0f}, "hovered");
    m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), 0);
    ASSERT_EQ(screen->GetSelected(), 4);
    ExpectColour(Outline(*screen, 4), {1.0f, 1.0f, 1.0f}, "selected");
    const CStateGuiCampaignWarband::Placement& selected = screen->GetPlacement(4);

    ASSERT_NE(selected.effect, nullptr);
    const bool forced = selected.forced;
    EXPECT_EQ(IsLinkShown(selected.effect->GetLink()), forced);
    Run(("SelectionWarband_UnitChangeAnimation(" + std::to_string(selected.index) + ")").c_str());
    GameFrame();
    EXPECT_EQ(selected.forced, !forced);
    EXPECT_EQ(IsLinkShown(selected.effect->GetLink()), !forced);

    // The warden's armour (the demo's one armoured skin): level 1 (mail) with no evolution taken; after two taken
    // and "UpdateArmorVisuel" with his record's name, level 2 (mail and pauldrons) at the next update.
    const CStateGuiCampaignWarband::Placement* warden = nullptr;
    for (std::uint32_t i = 0; i < CStateGuiCampaignWarband::PLACEMENT_COUNT && warden == nullptr; ++i)
    {
        const CStateGuiCampaignWarband::Placement& placement = screen->GetPlacement(i);
        if (placement.present && placement.model != nullptr && !EntriesHolding(*placement.model, "Armour_Mail").empty())
            warden = &placement;
    }
    ASSERT_NE(warden, nullptr);
    ASSERT_GE(warden->unit->m_armorEvolution.Num(), 2u);
    EXPECT_TRUE(warden->armourDone);
    EXPECT_EQ(EntriesHolding(*warden->model, "Armour_Mail"), std::vector<bool>({true}));
    EXPECT_EQ(EntriesHolding(*warden->model, "Armour_Pauldrons"), std::vector<bool>({false}));
    for (std::uint32_t i = 0; i < 2; ++i)
        warden->unit->m_armorEvolution.At(i).m_state = DataSheet_EquipmentEvo::STATE_LEFT;
    Run((std::string("UpdateArmorVisuel('") + warden->unitName + "')").c_str());
    EXPECT_FALSE(warden->armourDone);
    GameFrame();
    GameFrame();
    EXPECT_TRUE(warden->armourDone);
    EXPECT_EQ(EntriesHolding(*warden->model, "Armour_Mail"), std::vector<bool>({true}));
    EXPECT_EQ(EntriesHolding(*warden->model, "Armour_Pauldrons"), std::vector<bool>({true}));
}
}
