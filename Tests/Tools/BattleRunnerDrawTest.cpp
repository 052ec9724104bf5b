// The battle runner drawing its battle on the null device: its options, its selections, its shots, and a battle
// that ends as it does undrawn.
#include "BattleRunner/BattleRunner.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorKinematic.h"
#include "Battle/CKinematicData.h"
#include "Battle/CKinematicPresentation.h"
#include "Battle/CStateBattleKinematic.h"
#include "Battle/CActorWarband.h"
#include "Battle/CMovableObject.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/UnitGauge.h"
#include "Combat/CActorWeaponSlot.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CGui3D.h"
#include "QelRenderer/Materials/Material.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"
#include "Rendering/RendererViews.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "Support/Image.h"
#include "Support/ServerProcess.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace
{
BattleRunnerOptions FirstMap(std::int32_t steps)
{
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.mapRecord = "Map_Camp01_Ashford";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
    options.maxSteps = steps;
    return options;
}

bool RunQuietly(const BattleRunnerOptions& options, BattleRunnerResult& result, std::string& error,
         const BattleRunnerStepHook& hook = {})
{
    TestSupport::TempFolder user;
    testing::internal::CaptureStderr();
    const bool ran = RunBattle(options, user.Path(), result, error, hook);
    testing::internal::GetCapturedStderr();
    return ran;
}

TEST(BattleRunnerDrawArguments, DrawingTakesADeviceShotsSelectionsAViewAndA33MsFrame)
{
    BattleRunnerOptions options;
    std::string error;
    const std::vector<const char*> args = {"Data", "Map_A", "W0", "W1", "--draw", "null", "--shot", "20:units.png",
                                           "--select", "0:0", "--target", "-4,5.5,0", "--select", "1:3", "--shot",
                                           "40:later.png", "--eye", "1,2,3"};
    ASSERT_TRUE(ParseBattleRunnerArguments(args, options, error)) << error;
    EXPECT_EQ(options.draw, BattleRunner::DrawDevice::Null);
    EXPECT_TRUE(options.viewGiven);
    EXPECT_EQ(options.eye, (Math::LocalVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(options.target, (Math::LocalVector3{-4.0f, 5.5f, 0.0f}));
    EXPECT_EQ(options.frameMs, 33);
    ASSERT_EQ(options.shots.size(), 2u);
    EXPECT_EQ(options.shots[0].step, 20);
    EXPECT_EQ(options.shots[0].file, "units.png");
    EXPECT_EQ(options.shots[1].file, "later.png");
    ASSERT_EQ(options.selections.size(), 2u);
    EXPECT_EQ(options.selections[1].warband, 1);
    EXPECT_EQ(options.selections[1].unit, 3);

    ASSERT_TRUE(ParseBattleRunnerArguments(std::vector<const char*>{"Data", "Map_A", "W0", "W1", "--draw", "gl",
                                                                    "--frame-ms", "16"},
                                           options, error))
        << error;
    EXPECT_EQ(options.draw, BattleRunner::DrawDevice::Gl);
    EXPECT_EQ(options.frameMs, 16);  // a given frame stays
    EXPECT_FALSE(options.viewGiven);  // the start camera
}

// Drawn on the null device the battle ends as it does headless: the frames feed nothing back. The run leaves the
// process's renderer and device choice as it found them.
TEST(BattleRunnerDraw, ABattleDrawnOnTheNullDeviceEndsAsItDoesUndrawn)
{
    const char* deviceBefore = std::getenv("VARNHOLD_D3D9");
    const std::string before = deviceBefore != nullptr ? deviceBefore : "<unset>";
    BattleRunnerOptions options = FirstMap(60);
    BattleRunnerResult plain;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, plain, error)) << error;

    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    BattleRunnerResult drawn;
    bool drawing = false;
    ASSERT_TRUE(RunQuietly(options, drawn, error, [&](CActorBattle&, std::int32_t step) {
        if (step == 1)
            drawing = GetCurrentRenderer() != nullptr;
    })) << error;
    EXPECT_TRUE(drawing);
    EXPECT_EQ(FormatBattleRunnerResult(drawn), FormatBattleRunnerResult(plain));
    EXPECT_EQ(drawn.runtimeRandState, plain.runtimeRandState);
    EXPECT_EQ(GetCurrentRenderer(), nullptr);
    const char* deviceAfter = std::getenv("VARNHOLD_D3D9");
    EXPECT_EQ(deviceAfter != nullptr ? deviceAfter : "<unset>", before);
}

TEST(BattleRunnerDraw, SelectedUnitsWearTheSelectedMarkerAndAnUnknownUnitIsRefused)
{
    BattleRunnerOptions options = FirstMap(2);
    options.selections.push_back({0, 0});
    BattleRunnerResult result;
    std::string error;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step != 1)
            return;
        first = battle.GetWarband(0)->GetActiveUnits().At(0)->GetMarkers();
        second = battle.GetWarband(0)->GetActiveUnits().At(1)->GetMarkers();
    })) << error;
    EXPECT_EQ(first & CMovableObject::MARKER_SELECTED, CMovableObject::MARKER_SELECTED);
    EXPECT_EQ(second & CMovableObject::MARKER_SELECTED, 0u);

    options.selections = {{1, 99}};
    EXPECT_FALSE(RunQuietly(options, result, error));
    EXPECT_NE(error.find("--select 1:99 names no unit"), std::string::npos) << error;
}

TEST(BattleRunnerDraw, AShotIsWrittenAfterItsStepAtTheRenderersSize)
{
    TestSupport::TempFolder folder;
    BattleRunnerOptions options = FirstMap(3);
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    options.shots.push_back({2, folder / "units.png"});
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, result, error)) << error;
    TestSupport::Image shot;
    ASSERT_TRUE(TestSupport::LoadImage(folder / "units.png", shot, error)) << error;
    EXPECT_GT(shot.width, 0);
    EXPECT_GT(shot.height, 0);

    options.shots = {{2, folder / "missing/units.png"}};  // no such folder
    EXPECT_FALSE(RunQuietly(options, result, error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
}

// The draw entries of a unit's model by name: whether each is shown (several of one name: shown if any is).
std::map<std::string, bool> EntriesShown(const CActorUnit& unit)
{
    std::map<std::string, bool> shown;
    const CGameMotionActor* model = unit.GetModel();
    CWorld* world = GetCurrentWorld();
    if (model == nullptr || model->GetLink() == nullptr || world == nullptr || world->GetOctree() == nullptr)
        return shown;
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*world->GetOctree());
    for (const QelRenderer::Node& entry : model->GetLink()->GetHead().drawEntries)
    {
        if (entry.name != nullptr)
            shown[entry.name] = shown[entry.name] || entry.IsVisible();
    }
    return shown;
}

bool HasEntryStartingWith(const std::map<std::string, bool>& entries, const char* prefix, bool shown)
{
    for (const auto& [name, visible] : entries)
    {
        if (name.rfind(prefix, 0) == 0 && visible == shown)
            return true;
    }
    return false;
}

// The official warband's swordsman holds the demo longsword in his first slot: its meshes hang on his model, shown,
// and the crossbow of his second slot hidden; his armour shows the level-1 row of the demo table (the mail, not
// the pauldrons).
TEST(BattleRunnerDraw, TheOfficialSwordsmanShowsHisSwordAndArmourAndHidesHisSecondSlot)
{
    BattleRunnerOptions options = FirstMap(8);
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    BattleRunnerResult result;
    std::string error;
    std::map<std::string, bool> entries;
    bool found = false;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step != options.maxSteps)
            return;
        const CActorWarband* warband = battle.GetWarband(0);
        for (std::uint32_t i = 0; i < warband->GetActiveUnits().Count(); ++i)
        {
            const CActorUnit* unit = warband->GetActiveUnits().At(i);
            const DataSheet_Weapon* primary = unit->GetWeaponSlot1()->GetPrimaryWeapon();
            if (found || primary == nullptr || std::strcmp(primary->GetName(), "Weapon_Longsword") != 0)
                continue;
            found = true;
            EXPECT_EQ(unit->GetCurrentWeaponSlot(), unit->GetWeaponSlot1());
            ASSERT_NE(unit->GetWeaponSlot1()->GetWeaponMesh(false), nullptr);
            EXPECT_STREQ(unit->GetWeaponSlot1()->GetWeaponMesh(false)->GetDesc().modelPath,
                         "3D/Skins/wpn_longsword.fbx");
            entries = EntriesShown(*unit);
        }
    })) << error;
    ASSERT_TRUE(found);
    EXPECT_TRUE(HasEntryStartingWith(entries, "WP1_", true));
    EXPECT_FALSE(HasEntryStartingWith(entries, "WP1_", false));
    EXPECT_TRUE(HasEntryStartingWith(entries, "WP2_", false));
    EXPECT_FALSE(HasEntryStartingWith(entries, "WP2_", true));
    EXPECT_TRUE(entries.at("Skin"));
    EXPECT_TRUE(entries.at("Armour_Mail"));
    EXPECT_FALSE(entries.at("Armour_Pauldrons"));
}

// The pinned first battle drawn on the null device: every unit of the official warband wears its skin at its
// record's scale, loaded by the first step, with its equipment modifier and animation model; and the battle ends
// as the undrawn runs pin it.
TEST(BattleRunnerDraw, TheOfficialWarbandWearsItsModelsAndThePinnedBattleEndsAsUndrawn)
{
    BattleRunnerOptions options = FirstMap(BattleRunnerOptions::DEFAULT_MAX_STEPS);
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = 50;
    struct Seen
    {
        std::string name;
        bool model = false;
        float linkScale = 0.0f;
        float recordScale = 0.0f;
        bool modifier = false;
        bool animModel = false;
        bool ready = false;
    };
    std::vector<Seen> seen;
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        const CActorWarband& home = *battle.GetWarband(0);
        if (step == 1)
            seen.resize(home.GetActiveUnits().Count());
        if (step != 1 && step != 10)
            return;
        for (std::uint32_t i = 0; i < home.GetActiveUnits().Count() && i < seen.size(); ++i)
        {
            const CActorUnit& unit = *home.GetActiveUnits().At(i);
            Seen& s = seen[i];
            s.name = unit.GetRecord() != nullptr ? unit.GetRecord()->GetName() : "?";
            s.model = unit.GetModel() != nullptr;
            s.linkScale = s.model ? unit.GetModel()->GetLink()->GetScale() : 0.0f;
            s.recordScale = unit.GetRecord() != nullptr ? unit.GetRecord()->m_scale : 0.0f;
            s.modifier = unit.GetEquipmentModifier() != nullptr;
            s.animModel = unit.GetAnimModel() != nullptr;
            s.ready = s.model && unit.GetModel()->IsReady();
        }
    })) << error;
    EXPECT_EQ(FormatBattleRunnerResult(result), "outcome: warband 0 won\nsteps: 677\nchecksum: c05a8d0e\n");
    ASSERT_FALSE(seen.empty());
    for (const Seen& s : seen)
    {
        EXPECT_TRUE(s.model) << s.name;
        EXPECT_GT(s.recordScale, 0.0f) << s.name;
        EXPECT_FLOAT_EQ(s.linkScale, s.recordScale) << s.name;
        EXPECT_TRUE(s.modifier) << s.name;
        EXPECT_TRUE(s.animModel) << s.name;
        EXPECT_TRUE(s.ready) << s.name;
    }
}

// The overhead panels of a drawn battle, in a suite of their own: the drawn suite's pinned battles take most of a
// suite's time on a loaded machine.
// Every frame each available unit's gauge goes to its overhead attachment, which is its gauge panel: the panel's
// bars are the gauge the unit computes, colours in 255ths brought to 0-1, a missing second bar empty. By the last
// steps looked at the ordered fight has wounded units.
TEST(BattleRunnerOverlays, AnAvailableUnitsOverheadAttachmentIsItsGaugePanelShowingTheUnitsBars)
{
    BattleRunnerOptions options = FirstMap(500);
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = 50;
    std::size_t checked = 0;
    std::size_t wounded = 0;
    std::size_t secondBars = 0;
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step % 100 != 0)
            return;
        for (std::int32_t side = 0; side < 2; ++side)
        {
            for (std::uint32_t i = 0; i < battle.GetWarband(side)->GetActiveUnits().Count(); ++i)
            {
                const CActorUnit& unit = *battle.GetWarband(side)->GetActiveUnits().At(i);
                if (!unit.IsAvailable())
                    continue;
                SCOPED_TRACE("step " + std::to_string(step) + ", warband " + std::to_string(side) + ", unit " +
                             std::to_string(i));
                const CGuiPanel3D* panel = unit.GetGaugePanel3D();
                ASSERT_NE(unit.GetGaugePanel(), nullptr);
                ASSERT_NE(panel, nullptr);
                EXPECT_EQ(unit.GetOverheadAttachment(), panel);
                EXPECT_TRUE(unit.IsAttachmentShown());
                EXPECT_TRUE(panel->IsShown());
                ASSERT_NE(panel->GetMaterial(), nullptr);
                std::array<float, 2> values{};
                std::array<std::array<float, 3>, 2> starts{};
                std::array<std::array<float, 3>, 2> ends{};
                panel->GetMaterial()->GetParameter("GUIPANELVALUES", values.data(), 2, 0, sizeof(values));
                panel->GetMaterial()->GetParameter("GUIPANELSTARTCOLORS", starts.data(), 2, 0, sizeof(starts));
                panel->GetMaterial()->GetParameter("GUIPANELENDCOLORS", ends.data(), 2, 0, sizeof(ends));
                const UnitGauge gauge = ComputeUnitGauge(unit);
                const UnitGaugeBar none;
                const UnitGaugeBar* bars[2] = {&gauge.life, gauge.second ? &*gauge.second : &none};
                for (std::size_t bar = 0; bar < 2; ++bar)
                {
                    EXPECT_FLOAT_EQ(values[bar], bars[bar]->ratio) << bar;
                    for (std::size_t c = 0; c < 3; ++c)
                    {
                        EXPECT_FLOAT_EQ(starts[bar][c], bars[bar]->first[c] / 255.0f) << bar;
                        EXPECT_FLOAT_EQ(ends[bar][c], bars[bar]->second[c] / 255.0f) << bar;
                    }
                }
                ++checked;
                wounded += gauge.life.ratio < 1.0f ? 1 : 0;
                secondBars += gauge.second ? 1 : 0;
            }
        }
    })) << error;
    EXPECT_GT(checked, 4u);
    EXPECT_GT(wounded, 0u);
    EXPECT_GT(secondBars, 0u);
}

// On the third campaign map, drawn on the null device, a cut scene played without the game camera hides the
// overhead panels shown in the fight (the scenario's slot units', the enemies') and shows its camera track as a
// camera model at each key's eye and a box at its target, made once and moved along the keys; the scene's end
// deletes them (the leak checker sees none left).
TEST(BattleRunnerOverlays, ACutSceneWithoutTheGameCameraHidesThePanelsAndPreviewsItsCameraTrack)
{
    CKinematicPresentation presentation;
    struct PresentationLink
    {
        IKinematicPresentation* previous = GetBattleContext().kinematicPresentation;
        explicit PresentationLink(IKinematicPresentation* own) { GetBattleContext().kinematicPresentation = own; }
        ~PresentationLink() { GetBattleContext().kinematicPresentation = previous; }
    } link(&presentation);
    BattleRunnerOptions options = FirstMap(60);
    options.mapRecord = "Map_Camp03_Sunkenkeep";
    options.warbandRecords[1] = "CAMP_Enemy_Map3.warband";
    options.side0Orders = false;
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = 50;
    CKinematicData scene;
    scene.m_fadeAtStart = false;
    const std::int32_t track = scene.AddCameraTrack();
    KinematicCommand key;
    key.key = track;
    key.type = KinematicCommand::CAMERA_JUMP;
    key.time = 0.0f;
    key.position = {0.0f, -10.0f, 10.0f};
    key.target = {0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(scene.AddCommand(track, key));
    key.type = KinematicCommand::CAMERA_LINEAR;
    key.time = 1000.0f;
    key.position = {10.0f, 0.0f, 10.0f};
    ASSERT_TRUE(scene.AddCommand(track, key));
    KinematicCommand stop;
    stop.key = 0;
    stop.type = KinematicCommand::STOP;
    stop.time = 1500.0f;
    ASSERT_TRUE(scene.AddCommand(0, stop));

    std::size_t shownBefore = 0;
    std::size_t hiddenPanels = 0;
    std::size_t shownPanels = 0;
    std::vector<float> eyesX;
    bool previewMovedOnce = true;
    CGameMotionActor* firstCamera = nullptr;
    bool inSceneSeen = false;
    bool previewsAfterEnd = true;
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        const bool inScene = dynamic_cast<const CStateBattleKinematic*>(battle.GetCurrentState()) != nullptr;
        if (step == 5)
        {
            const auto& home = battle.GetWarband(0)->GetActiveUnits();  // the enemies are in the fog
            for (std::uint32_t i = 0; i < home.Count(); ++i)
            {
                const CGui3D* panel = home.At(i)->GetOverheadAttachment();
                shownBefore += panel != nullptr && panel->GetLink() != nullptr &&
                                       !panel->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN)
                                   ? 1
                                   : 0;
            }
            battle.GetKinematic()->SetUseGameCamera(false);
            battle.GetKinematic()->Start(scene);
            return;
        }
        if (step > 5 && inScene)
        {
            inSceneSeen = true;
            for (std::int32_t side = 0; side < 2; ++side)
            {
                const auto& units = battle.GetWarband(side)->GetActiveUnits();
                for (std::uint32_t i = 0; i < units.Count(); ++i)
                {
                    const CGui3D* panel = units.At(i)->GetOverheadAttachment();
                    // The gauge marks the panel shown again each frame; outside the fight its Link stays hidden.
                    const bool hidden = panel != nullptr && panel->GetLink() != nullptr &&
                                        panel->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN);
                    (hidden ? hiddenPanels : shownPanels) += 1;
                }
            }
            CGameMotionActor* camera = presentation.GetPreviewCamera(track);
            if (camera != nullptr && camera->GetLink() != nullptr)
            {
                if (firstCamera == nullptr)
                    firstCamera = camera;
                previewMovedOnce = previewMovedOnce && camera == firstCamera && presentation.NumPreviews() == 1;
                eyesX.push_back(camera->GetLink()->GetPosition().ToLocal().x);
            }
        }
        if (step > 5 && !inScene && inSceneSeen)
            previewsAfterEnd = previewsAfterEnd && presentation.NumPreviews() == 0;
    })) << error;
    EXPECT_GT(shownBefore, 0u);
    EXPECT_TRUE(inSceneSeen);
    EXPECT_GT(hiddenPanels, 0u);
    EXPECT_EQ(shownPanels, 0u);
    ASSERT_GE(eyesX.size(), 2u);
    EXPECT_TRUE(previewMovedOnce);
    EXPECT_LT(eyesX.front(), 2.0f);  // the first key's eye (x 0), a frame or two into the swing
    EXPECT_GT(eyesX.back(), eyesX.front() + 1.0f) << "the camera model follows the keys";
    EXPECT_TRUE(previewsAfterEnd);
    EXPECT_EQ(presentation.NumPreviews(), 0u);
}

// Drawn on the gl device (SDL's offscreen driver), the equipment modifier publishes the skeleton's overhead bone
// ("Dummy01", 2.1 above the root) as the units' overhead point, times their scale; the null device draws nothing
// that would publish it.
TEST(BattleRunnerDrawGl, TheOverheadPointIsTheSkeletonsOverheadBoneTimesTheScale)
{
    TestSupport::OffscreenVideo video;
    if (const auto why = TestSupport::GlUnavailable())
        GTEST_SKIP() << *why;
    BattleRunnerOptions options = FirstMap(6);
    options.draw = BattleRunner::DrawDevice::Gl;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    std::vector<std::pair<float, float>> overheads;  // above the drawn feet, and the record's scale
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step != options.maxSteps)
            return;
        const CActorWarband& home = *battle.GetWarband(0);
        for (std::uint32_t i = 0; i < home.GetActiveUnits().Count(); ++i)
        {
            const CActorUnit& unit = *home.GetActiveUnits().At(i);
            overheads.emplace_back(unit.GetOverheadPosition().z - unit.GetRenderPosition().z,
                                   unit.GetRecord()->m_scale);
        }
    })) << error;
    ASSERT_FALSE(overheads.empty());
    for (const auto& [overhead, scale] : overheads)
        EXPECT_NEAR(overhead, 2.1f * scale, 0.01f);
}

// The runner program on a fresh user folder draws on the gl device (SDL's offscreen driver) as a tool run: no
// first run's graphics auto-detection, which would ask for a restart and leave nothing drawn.
TEST(BattleRunnerDrawGl, TheRunnerProgramDrawsOnGlFromAFreshUserFolder)
{
    {
        TestSupport::OffscreenVideo video;
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
    }
    TestSupport::TempFolder user;
    TestSupport::TempFolder folder;
    const std::string shot = folder / "shot.png";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // What Mesa's driver keeps at its unload lies in no module the leak checker can name.
    const std::string leaks = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    const std::vector<std::string> arguments = {TestSupport::BuiltDataRoot() + "Data", "Map_Camp01_Ashford",
                                                "CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband",
                                                "--max-steps", "2", "--draw", "gl", "--shot", "2:" + shot};
    TestSupport::ServerProcess runner;
    ASSERT_TRUE(runner.Start(VARNHOLD_BATTLE_RUNNER_PATH, arguments, true,
                             {"VARNHOLD_USER_DIR=" + user.Path(), "SDL_VIDEODRIVER=offscreen", "VARNHOLD_HEADLESS=0",
                              leaks}));
    int status = -1;
    ASSERT_TRUE(runner.WaitForExit(status, std::chrono::seconds(240))) << runner.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << runner.Output();
    EXPECT_NE(runner.Output().find("outcome: step limit\nsteps: 2\nchecksum: "), std::string::npos)
        << runner.Output();
    TestSupport::Image image;
    std::string error;
    EXPECT_TRUE(TestSupport::LoadImage(shot, image, error)) << error;
}
}
