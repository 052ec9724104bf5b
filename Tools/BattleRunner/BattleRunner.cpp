/*
 * Plays one battle between two warband records in fixed steps and reports its outcome, step count
 * and checksum. The command line becomes a BattleRunnerOptions, from which RunBattle loads the
 * data, links it into the process-wide contexts, builds the battle and drives the step loop, with
 * optional frames, shots and hooks. The links, the working folder and the renderer belong to
 * scoped objects that undo their changes when they go. Their order of declaration in RunBattle is
 * therefore part of the logic: the battle is declared after what it reads, so it goes while that
 * is still there.
 */
#include "BattleRunner/BattleRunner.h"
#include "BattleRunner/BattleRunnerDraw.h"
#include "BattleRunner/BattleRunnerOrders.h"
#include "BattleRunner/RunnerArguments.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleInit.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"

#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/LocalizedStringManager.h"
#include "Events/CEventLog.h"
#include "Events/EventSubjects.h"
#include "Script/CLuaManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace
{
constexpr Common::Dt STEP(50);
// 3000 frames of at least 5 ms give the renderer 15 seconds or more before the run fails.
constexpr std::int32_t DRAW_LOADING_FRAMES = 3000;  // of at least 5 ms each

using BattleRunner::ParseNumber;

// The fight state's own view: it looks after the warbands' step, so a blow struck by a projectile (which flies
// after them) shows there one step later.
bool HasSeenBattleOver(const CActorBattle& battle)
{
    // The cast gives null while another state is current, so the answer is false then, and
    // RunBattle has to record the first step in which it was true.
    const auto* fight = dynamic_cast<const CStateBattleFight*>(battle.GetCurrentState());
    return fight != nullptr && fight->HasSeenBattleOver();
}

// "<left>:<right>" split at the first colon; false without one.
bool SplitPair(std::string_view text, std::string_view& left, std::string_view& right)
{
    // With "40:C:/a.png" the left part is "40" and the right part "C:/a.png", so a file name may
    // hold colons itself. Both parts are views into text and last no longer than it does.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    left = text.substr(0, colon);
    right = text.substr(colon + 1);
    return true;
}

// The step starts at 1 because the run compares it after counting a step, so 0 would match
// nothing. The file is stored before the step is checked: on false, out may be half filled.
bool ParseShot(std::string_view text, BattleRunnerOptions::Shot& out)
{
    std::string_view step;
    std::string_view file;
    if (!SplitPair(text, step, file) || file.empty())
        return false;
    out.file = std::string(file);
    return ParseNumber<std::int32_t>(step, 1, std::numeric_limits<std::int32_t>::max(), out.step);
}

// "1:0" means the first active unit of warband 1. The number of units on the field is not known
// yet, so RunBattle compares the index with the active list later.
bool ParseSelection(std::string_view text, BattleRunnerOptions::Selection& out)
{
    std::string_view warband;
    std::string_view unit;
    return SplitPair(text, warband, unit) && ParseNumber<std::int32_t>(warband, 0, 1, out.warband) &&
           ParseNumber<std::int32_t>(unit, 0, std::numeric_limits<std::int32_t>::max(), out.unit);
}

// The working folder of a run that plays scripts, which name their files below the folder holding "Data"; the
// previous one is back when it goes. An empty folder changes nothing.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const std::string& folder)
    {
        std::error_code failed;
        if (folder.empty())
            return;
        m_previous = std::filesystem::current_path(failed);
        if (!failed)
            std::filesystem::current_path(folder, failed);
        // failed holds the result of the last call made: if reading the old folder failed, the
        // change was skipped and the error is still set. The destructor then leaves the folder
        // alone.
        m_changed = !failed;
    }
    ~ScopedWorkingFolder()
    {
        std::error_code ignored;
        if (m_changed)
            std::filesystem::current_path(m_previous, ignored);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
    bool m_changed = false;
};

// Links the run's script manager as the battle's, and unlinks it when it goes.
class ScriptLink
{
public:
    // The initialisers read both old pointers before the body replaces them. The manager has to
    // outlive this object, since the context holds its bare address until the destructor runs.
    explicit ScriptLink(CLuaManager& scripts)
        : m_scripts(GetBattleContext().scripts), m_kinematicScripts(GetBattleContext().kinematicScripts)
    {
        GetBattleContext().scripts = &scripts;
        GetBattleContext().kinematicScripts = &scripts;
    }
    ~ScriptLink()
    {
        GetBattleContext().scripts = m_scripts;
        GetBattleContext().kinematicScripts = m_kinematicScripts;
    }
    ScriptLink(const ScriptLink&) = delete;
    ScriptLink& operator=(const ScriptLink&) = delete;

private:
    IBattleScripts* m_scripts;
    IKinematicScripts* m_kinematicScripts;
};
}

// Puts the process-wide links a battle reads back as they were when the data goes, whatever way a run ends.
class BattleRunnerData::Links
{
public:
    Links(CDataSheetManager& sheets, LocalizedStringManager& texts, CWorld& world)
        : m_sheets(GetBattleContext().sheets), m_eventSheets(GetEventContext().sheets),
          m_texts(GetEventContext().texts), m_world(GetCurrentWorld())
    {
        GetBattleContext().sheets = &sheets;
        GetEventContext().sheets = &sheets;
        GetEventContext().texts = &texts;
        SetCurrentWorld(&world);
    }
    ~Links()
    {
        SetCurrentWorld(m_world);
        GetEventContext().texts = m_texts;
        GetEventContext().sheets = m_eventSheets;
        GetBattleContext().sheets = m_sheets;
    }
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

private:
    CDataSheetManager* m_sheets;
    CDataSheetManager* m_eventSheets;
    LocalizedStringManager* m_texts;
    CWorld* m_world;
};

// The three objects exist from here on, so their getters can be used before Load: RunBattle hands
// the world to the renderer while it is not yet readied.
BattleRunnerData::BattleRunnerData()
    : m_texts(std::make_unique<LocalizedStringManager>()), m_sheets(std::make_unique<CDataSheetManager>()),
      m_world(std::make_unique<CWorld>())
{
}

BattleRunnerData::~BattleRunnerData()
{
    m_links.reset();  // the links go back before what they point at
}

bool BattleRunnerData::Load(const std::string& dataFolder, std::string& error)
{
    error.clear();
    m_design = nullptr;
    // The records are read below the folder that holds "Data".
    std::error_code ignored;
    const std::filesystem::path normal = std::filesystem::path(dataFolder).lexically_normal();
    // "Game/Data/" ends in an empty file name, and its parent is "Game/Data". Dropping that empty
    // name first makes the parent_path below give "Game" for both spellings.
    const std::filesystem::path folder = normal.has_filename() ? normal : normal.parent_path();
    if (!std::filesystem::is_directory(folder / "DataSheet", ignored))
    {
        error = "no data in \"" + dataFolder + "\" (no DataSheet folder)";
        return false;
    }
    m_root = folder.parent_path().empty() ? std::string() : folder.parent_path().string() + "/";
    m_texts->Init("en", m_root);
    m_sheets->Init(m_texts.get(), m_root);
    m_design = m_sheets->GetGameDesignData();
    if (m_design == nullptr)
    {
        error = "the game design record does not load from \"" + dataFolder + "\"";
        return false;
    }
    m_world->SetAssetRoot(m_root);
    m_world->Init();
    // Made once: a second Links would save this object's own sheets, texts and world as the
    // previous ones, and later put back pointers to objects about to go.
    if (!m_links)
        m_links = std::make_unique<Links>(*m_sheets, *m_texts, *m_world);
    return true;
}

// The defaults in this text (12000, 12345678, 33 and others) are typed by hand, so a change to the
// constants in BattleRunnerOptions needs the same change here.
const char* BattleRunnerUsage()
{
    return "usage: VarnholdBattleRunner <Data folder> <map record> <side-0 warband record> <side-1 warband record>\n"
           "                            [--side0 orders|ai] [--frame-ms N] [--max-steps N] [--seed N]\n"
           "                            [--draw gl|null] [--shot <step>:<file.png>]... [--select <warband>:<unit>]...\n"
           "                            [--eye x,y,z --target x,y,z]\n"
           "       VarnholdBattleRunner <Data folder> --pvp host|join|lan-host|lan-join|lobby [--alias NAME]\n"
           "                            [--connectivity HOST:PORT] [--lobby HOST:PORT] [--user NAME]\n"
           "                            [--game-port P] [--map MAP] [--units a,b,c,d] [--rounds 1-3]\n"
           "                            [--max-steps N] [--max-seconds N] [--loss PERCENT] [--latency MS]\n"
           "                            [--desync-at-turn N] [--sync-log FILE]\n"
           "One battle (prints its outcome, steps and checksum):\n"
           "  --side0: orders (side 0's idle units attack; the default) or ai. --max-steps: 12000, --seed: 12345678.\n"
           "  --draw: draw with the gl or null device; --frame-ms: a frame every N ms of battle (none; 33 drawn).\n"
           "  --shot: write the back buffer as PNG after that step; --select: select that unit before the first step.\n"
           "  --eye/--target: the drawn view looks from eye at target instead of from the local warband's start\n"
           "                  camera (both points needed, not the same point, with --draw).\n"
           "A PvP game against another runner process (the demo PvP warband; prints each round and the points):\n"
           "  host/join: through the connectivity server under --alias (varnhold), --connectivity 127.0.0.1:41005;\n"
           "  lan-host/lan-join: on the local network by broadcast; lobby: paired by the lobby server at --lobby\n"
           "  (127.0.0.1:8007) as --user, which is needed. --game-port 41005, --map Map_Chal01_Ringfield,\n"
           "  --units 1,2,3,4, --rounds 3, --max-steps 12000 (the whole game), --max-seconds 120.\n"
           "  --loss/--latency: drop that share of received datagrams, delay them; --desync-at-turn: force a desync\n"
           "  at that turn; --sync-log: write \"turn checksum\" per sync check.\n"
           "Exit 0: played; 2: bad arguments or data; 3 (PvP): the opponent was lost or the time ran out.\n";
}

// One pass over the arguments: words without "--" fill the four positional slots in order, and an
// option takes the word after it as its value. A repeated option replaces the earlier value,
// except --shot and --select, which add to their lists. Rules between options are checked after
// the loop, since their order is free.
bool ParseBattleRunnerArguments(std::span<const char* const> args, BattleRunnerOptions& out, std::string& error)
{
    out = BattleRunnerOptions{};
    error.clear();
    std::string* positional[] = {&out.dataFolder, &out.mapRecord, &out.warbandRecords[0], &out.warbandRecords[1]};
    std::size_t positionalCount = 0;
    bool frameMsGiven = false;
    bool eyeGiven = false;
    bool targetGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string_view arg = args[i] != nullptr ? args[i] : "";
        if (!arg.starts_with("--"))
        {
            if (positionalCount == std::size(positional) || arg.empty())
            {
                error = "unexpected argument \"" + std::string(arg) + "\"";
                return false;
            }
            *positional[positionalCount++] = std::string(arg);
            continue;
        }
        // Makes the read of the next word valid. The value itself may start with dashes: in
        // "--draw --seed" the second word is taken as the value of --draw and refused.
        if (i + 1 == args.size() || args[i + 1] == nullptr)
        {
            error = std::string(arg) + " needs a value";
            return false;
        }
        const std::string_view value = args[++i];
        bool ok = true;
        if (arg == "--side0")
        {
            ok = value == "orders" || value == "ai";
            out.side0Orders = value == "orders";
        }
        else if (arg == "--frame-ms")
        {
            ok = ParseNumber<std::int32_t>(value, 0, std::numeric_limits<std::int32_t>::max(), out.frameMs);
            // Remembered apart from the value, because an explicit "--frame-ms 0" stays 0 when
            // drawing, while a missing option gets the default.
            frameMsGiven = true;
        }
        else if (arg == "--draw")
        {
            ok = value == "gl" || value == "null";
            out.draw = value == "gl" ? BattleRunner::DrawDevice::Gl : BattleRunner::DrawDevice::Null;
        }
        else if (arg == "--shot")
            ok = ParseShot(value, out.shots.emplace_back());
        else if (arg == "--select")
            ok = ParseSelection(value, out.selections.emplace_back());
        else if (arg == "--max-steps")
            ok = ParseNumber<std::int32_t>(value, 1, std::numeric_limits<std::int32_t>::max(), out.maxSteps);
        else if (arg == "--seed")
            ok = ParseNumber<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max(), out.seed);
        else if (arg == "--eye")
            ok = eyeGiven = BattleRunner::ParsePoint(args[i], out.eye);
        else if (arg == "--target")
            ok = targetGiven = BattleRunner::ParsePoint(args[i], out.target);
        else
        {
            error = "unknown option " + std::string(arg);
            return false;
        }
        if (!ok)
        {
            error = "bad value \"" + std::string(value) + "\" for " + std::string(arg);
            return false;
        }
    }
    if (positionalCount < std::size(positional))
    {
        error = "missing arguments: a Data folder, a map record and two warband records are needed";
        return false;
    }
    if (eyeGiven != targetGiven)
    {
        error = "--eye and --target go together";
        return false;
    }
    out.viewGiven = eyeGiven;
    // From a point to itself there is no direction to look in, and CRunnerDraw::PlaceCamera would
    // leave such a pair unset.
    if (out.viewGiven && out.eye == out.target)
    {
        error = "--eye and --target are the same point";
        return false;
    }
    if (out.draw == BattleRunner::DrawDevice::None && (!out.shots.empty() || out.viewGiven))
    {
        error = std::string(out.viewGiven ? "--eye" : "--shot") + " needs --draw";
        return false;
    }
    if (out.draw != BattleRunner::DrawDevice::None && !frameMsGiven)
        out.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    return true;
}

// Builds everything first, then steps until the battle is finished or maxSteps is reached, and
// fills in the outcome and checksum at the end. A failure on the way returns false with a reason;
// the locals then go in reverse order and undo the links and folders.
bool RunBattle(const BattleRunnerOptions& options, const std::string& userFolder, BattleRunnerResult& result,
               std::string& error, const BattleRunnerStepHook& afterStep, const BattleRunnerFrameHook& frame)
{
    result = BattleRunnerResult{};
    error.clear();
    // The contexts and the current battle are process-wide, so a second run started inside the
    // first, from a hook for example, would replace what the first one reads.
    if (GetCurrentBattle() != nullptr)
    {
        error = "another battle is running";
        return false;
    }

    // The run works in the folder holding "Data" (the scripts' paths start there): its own paths are made whole.
    std::error_code ignored;
    const std::filesystem::path dataFolder = std::filesystem::absolute(options.dataFolder, ignored);
    const std::string userPath = userFolder.empty() ? std::string()
                                                    : std::filesystem::absolute(userFolder, ignored).string();
    // A shot named relative to the caller's working folder lands there, not beside the data.
    std::vector<BattleRunnerOptions::Shot> shots = options.shots;
    for (BattleRunnerOptions::Shot& shot : shots)
        shot.file = std::filesystem::absolute(shot.file, ignored).string();
    // Drawing: the renderer owner comes before the world is readied, in the folder holding "Data", and goes after
    // the world has gone.
    const std::filesystem::path normalData = dataFolder.lexically_normal();
    const std::filesystem::path dataOnly = normalData.has_filename() ? normalData : normalData.parent_path();
    // Stays empty for an undrawn run. Declared before draw, so the old folder comes back after the
    // renderer has stopped.
    std::optional<ScopedWorkingFolder> drawWorking;
    if (options.draw != BattleRunner::DrawDevice::None)
        drawWorking.emplace(dataOnly.parent_path().string());
    BattleRunner::CRunnerDraw draw;
    BattleRunnerData data;
    // The world exists but is not readied yet: the renderer is linked to it here, and Load calls
    // its Init afterwards.
    if (!draw.Start(options.draw, (dataOnly / "Config.xml").string(), data.GetWorld(), error))
        return false;
    if (!data.Load(dataFolder.string(), error))
        return false;
    CDataSheetManager& sheets = data.GetSheets();
    CWorld& world = data.GetWorld();
    const DataSheet_Map* map = sheets.GetOrLoadMap(options.mapRecord.c_str());
    if (map == nullptr)
    {
        error = "the map record \"" + options.mapRecord + "\" does not load";
        return false;
    }
    for (const std::string& name : options.warbandRecords)
    {
        if (sheets.GetDataSheet<DataSheet_WarBand>(name.c_str()) == nullptr)
        {
            error = "the warband record \"" + name + "\" does not load";
            return false;
        }
    }

    CEventLog history(userPath);
    // The battle's scripts (a scenario level's): data and texts, no screens. It goes after the battle, which resets
    // scripting when it goes.
    ScriptServices services;
    services.sheets = &sheets;
    services.texts = &data.GetTexts();
    services.userFolder = userPath;
    CLuaManager scripts(std::move(services));
    // Declared between the manager and the battle: the battle goes first with its scripts still
    // linked, then the old links come back, then the manager goes.
    const ScriptLink scriptLink(scripts);

    BattleInit init;
    init.warbandCount = 2;
    init.map = map;
    const ControllerType controllers[] = {options.side0Orders ? ControllerType::Human : ControllerType::AI,
                                          ControllerType::AI};
    for (std::size_t i = 0; i < 2; ++i)
        init.warbands[i].Set(static_cast<std::int32_t>(i), controllers[i], options.warbandRecords[i].c_str());
    // The file is looked for before the battle is set up, so a missing level gets its own message
    // instead of the one about navigation below.
    const std::string levelPath = GetBattleLevelPath(world, init);
    if (levelPath.empty() || !std::filesystem::is_regular_file(levelPath, ignored))
    {
        error = "the level of map \"" + options.mapRecord + "\" does not exist (\"" + levelPath + "\")";
        return false;
    }

    const ScopedWorkingFolder working(data.GetRoot());
    scripts.Init();  // its class library is read from the working folder
    // Both generators are set before SetUpBattle, so numbers drawn while the battle is built
    // follow from the seed too. Seeding later would let the start depend on what ran earlier in
    // the process.
    SfmtSeed(options.seed);
    Common::CrtSrand(1);
    std::unique_ptr<CActorBattle> battle = SetUpBattle(world, init, data.GetDesign());
    // The order of the tests matters: the level must be known to exist before its navigation mesh
    // is asked for.
    if (battle == nullptr || world.GetLevel() == nullptr || !world.HasNavigationFile() ||
        world.GetLevel()->GetNavMesh() == nullptr)
    {
        error = "the level \"" + levelPath + "\" does not load with its navigation";
        return false;
    }
    // Tested before the fight starts, so an empty side is reported as an error and not as a
    // battle's outcome.
    for (std::int32_t i = 0; i < 2; ++i)
    {
        if (battle->GetWarband(i) == nullptr || battle->GetWarband(i)->GetActiveUnits().Count() == 0)
        {
            error = "warband " + std::to_string(i) + " (\"" + options.warbandRecords[i] +
                    "\") has no unit on the field";
            return false;
        }
    }
    if (!PushBattleFight(*battle))
    {
        error = "the battle refuses its fight state";
        return false;
    }

    for (const BattleRunnerOptions::Selection& selection : options.selections)
    {
        CActorWarband* warband = battle->GetWarband(selection.warband);
        // A negative index from a caller that did not use the parser becomes a huge one, such as
        // -1 to 4294967295, and fails the count test.
        const std::uint32_t unit = static_cast<std::uint32_t>(selection.unit);
        if (warband == nullptr || unit >= warband->GetActiveUnits().Count())
        {
            error = "--select " + std::to_string(selection.warband) + ":" + std::to_string(selection.unit) +
                    " names no unit on the field";
            return false;
        }
        warband->GetActiveUnits().At(unit)->SetSelected(true);
    }
    // The camera is placed before the wait because the wait already draws frames. No fixed step
    // runs in it.
    if (draw.IsDrawing())
    {
        if (options.viewGiven)
            draw.PlaceCamera(options.eye, options.target);
        else
            draw.PlaceCamera(*battle);
        if (!draw.WaitForLoading(*battle, DRAW_LOADING_FRAMES))
        {
            error = "the renderer did not finish loading";
            return false;
        }
    }

    BattleRunner::AttackOrderGiver orders(0);
    if (options.side0Orders)
        result.ordersGiven += orders.GiveOrders(*battle);
    // Battle time in ms that has been stepped but not yet covered by a frame.
    std::int32_t sinceFrame = 0;
    while (result.steps < options.maxSteps && !BattleRunner::IsFinished(*battle))
    {
        // Kept from before the step, to tell afterwards whether the step began a new turn.
        const std::int32_t turn = battle->GetTurnNumber();
        // The scripts are updated after the battle, so they see it as this step left it.
        draw.Step(STEP);
        battle->Step(STEP);
        scripts.Update(STEP);
        ++result.steps;
        if (options.frameMs > 0)
        {
            // With frames of 33 ms, step 1 brings 50: one frame, 17 left. Step 2 makes 67: two
            // frames, 1 left. Step 3 makes 51: one frame, 18 left. With frames of 100 ms, every
            // second step has one.
            for (sinceFrame += STEP.ms; sinceFrame >= options.frameMs; sinceFrame -= options.frameMs)
            {
                const Common::Dt dt(options.frameMs);
                if (frame)
                    frame(*battle, dt);
                else
                    draw.Frame(*battle, dt);
            }
        }
        for (const BattleRunnerOptions::Shot& shot : shots)
        {
            if (shot.step == result.steps && !draw.WriteShot(shot.file, error))
                return false;
        }
        // The -1 test keeps the first value of battleOverStep. If the fight state sees the end in
        // step 900 and the battle finishes in step 940, the two fields hold 900 and 940.
        if (BattleRunner::IsFinished(*battle))
            result.finishedStep = result.steps;
        else if (result.battleOverStep < 0 && HasSeenBattleOver(*battle))
            result.battleOverStep = result.steps;
        // Runs once the step's result fields are set and before the orders, so a change the hook
        // makes to the battle counts in the test below.
        if (afterStep)
            afterStep(*battle, result.steps);
        // Orders go out when the turn number has changed, not at each step, and not to a battle
        // that is already finished.
        if (options.side0Orders && battle->GetTurnNumber() != turn && !BattleRunner::IsFinished(*battle))
            result.ordersGiven += orders.GiveOrders(*battle);
    }
    result.outcome = BattleRunner::OutcomeOf(*battle);
    result.checksum = battle->ComputeSyncChecksum();
    result.runtimeRandState = Common::CrtGetState();
    return true;
}

std::string FormatBattleRunnerResult(const BattleRunnerResult& result)
{
    char checksum[16];
    // Eight digits and the closing zero need 9 of the 16 bytes. Leading zeros are kept, so 0x1a2b
    // prints as 00001a2b.
    std::snprintf(checksum, sizeof(checksum), "%08x", result.checksum);
    return "outcome: " + result.outcome + "\nsteps: " + std::to_string(result.steps) + "\nchecksum: " + checksum +
           "\n";
}
