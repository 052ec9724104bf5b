#pragma once  // Tools/BattleRunner/BattleRunner.h
#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CActorBattle;
namespace Common
{
struct Dt;
}
class CDataSheetManager;
class CWorld;
class GameDesignData;
class LocalizedStringManager;

// A headless battle between two warband records on a map, run in fixed 50 ms steps from a fixed seed, for tests
// and measurements. Main thread only; one run at a time (a run owns the process's current battle, world, data
// and event history while it lasts).

namespace BattleRunner
{
// What the battle is drawn with (--draw); none: not drawn.
enum class DrawDevice
{
    None,
    Gl,
    Null,
};
}

struct BattleRunnerOptions
{
    static constexpr std::int32_t DEFAULT_MAX_STEPS = 12000;
    static constexpr std::uint32_t DEFAULT_SEED = 12345678u;
    static constexpr std::int32_t DEFAULT_DRAW_FRAME_MS = 33;  // the frame when drawing without --frame-ms

    // The back buffer written as PNG after a step's frames (--shot <step>:<file.png>).
    struct Shot
    {
        std::int32_t step = 0;
        std::string file;
    };
    // A unit selected before the first step (--select <warband>:<unit>, the unit's index in the active list).
    struct Selection
    {
        std::int32_t warband = 0;
        std::int32_t unit = 0;
    };

    std::string dataFolder;  // the "Data" folder the data builder wrote
    std::string mapRecord;
    std::string warbandRecords[2];
    // Side 0 is a human player whose idle units the runner orders to attack (true), or an AI (false). Side 1 is
    // always an AI.
    bool side0Orders = true;
    std::int32_t frameMs = 0;  // a frame update every frameMs of simulated time; 0: none
    std::int32_t maxSteps = DEFAULT_MAX_STEPS;
    std::uint32_t seed = DEFAULT_SEED;
    BattleRunner::DrawDevice draw = BattleRunner::DrawDevice::None;
    std::vector<Shot> shots;
    std::vector<Selection> selections;
    // The drawn view from eye towards target (--eye x,y,z --target x,y,z) in place of the local warband's start
    // camera; both are held inside the ground as the battle's camera points are.
    bool viewGiven = false;
    Math::LocalVector3 eye;
    Math::LocalVector3 target;
};

struct BattleRunnerResult
{
    // "warband 0 won", "warband 1 won", "both beaten" or "step limit"; a finished scenario battle "warband 0 won" or
    // "warband 0 lost" by the local warband's scenario flag.
    std::string outcome;
    std::int32_t steps = 0;       // fixed steps run
    std::uint32_t checksum = 0;   // the battle's sync checksum after the last step
    // The first step (1-based) in which the fight state found a warband's battle over, and the step that reached
    // the finished state; -1 when none did.
    std::int32_t battleOverStep = -1;
    std::int32_t finishedStep = -1;
    std::int32_t ordersGiven = 0;       // attack orders the runner pushed for side 0
    std::uint32_t runtimeRandState = 0;  // the runtime rand's state after the last step
};

// Called after every fixed step (and its frames) with the battle and the 1-based step number; tests watch or
// disturb the battle through it.
using BattleRunnerStepHook = std::function<void(CActorBattle& battle, std::int32_t step)>;

// Runs one frame of the battle in place of the runner's own frame update (battle.Update(dt)), so that a test can
// update what it keeps beside the battle, or watch what the frame asks.
using BattleRunnerFrameHook = std::function<void(CActorBattle& battle, const Common::Dt& dt)>;

// The records, texts and world a battle of a Data folder reads, linked as the process's battle context (the
// sheets of the battle and of the events, the texts, the current world) while it lives; the links are put back
// as they were when it goes. Main thread; one at a time.
class BattleRunnerData
{
public:
    BattleRunnerData();
    ~BattleRunnerData();
    BattleRunnerData(const BattleRunnerData&) = delete;
    BattleRunnerData& operator=(const BattleRunnerData&) = delete;

    // Loads the texts ("en") and the record tables below the folder holding dataFolder, and readies the world on
    // it. False with a one-line reason in error when the folder has no "DataSheet" folder or no game design
    // record loads from it.
    bool Load(const std::string& dataFolder, std::string& error);
    // The folder holding the Data folder, ending in '/' (empty for the working folder). After Load.
    const std::string& GetRoot() const { return m_root; }
    CDataSheetManager& GetSheets() { return *m_sheets; }
    LocalizedStringManager& GetTexts() { return *m_texts; }
    CWorld& GetWorld() { return *m_world; }
    // [opt] none before Load succeeds.
    const GameDesignData* GetDesign() const { return m_design; }

private:
    class Links;
    std::unique_ptr<LocalizedStringManager> m_texts;
    std::unique_ptr<CDataSheetManager> m_sheets;
    std::unique_ptr<CWorld> m_world;
    std::unique_ptr<Links> m_links;
    std::string m_root;
    const GameDesignData* m_design = nullptr;
};

// Reads "<Data folder> <map record> <side-0 warband record> <side-1 warband record> [--side0 orders|ai]
// [--frame-ms N] [--max-steps N] [--seed N] [--draw gl|null] [--shot <step>:<file.png>]... [--select
// <warband>:<unit>]... [--eye x,y,z --target x,y,z]" (args without the program name). False with a one-line reason
// in error for a missing or unknown argument, or a value that is not a number in range (frame-ms >= 0, max-steps
// >= 1, seed 0..2^32-1, a shot's step >= 1 with a file name, warband 0 or 1, unit >= 0), a point that is not three
// finite numbers, --eye without --target or the other way round, an eye on its target, or a shot or a view without
// --draw. With --draw and no --frame-ms the frame is DEFAULT_DRAW_FRAME_MS.
bool ParseBattleRunnerArguments(std::span<const char* const> args, BattleRunnerOptions& out, std::string& error);

// Seeds the shared generator with the seed and the runtime rand with 1 (as a new process has it), loads the data
// and the map's level, builds the battle (side 0 human or AI, side 1 AI), pushes the fight state and runs fixed
// steps until the battle is finished or maxSteps have run. In orders mode, at the start and at every turn
// boundary, each side-0 unit that is idle with no runner order still on its way gets an attack order on the first
// available, visible unit of side 1's active list, through its warband's controller. The event history is written
// to "Event.log" in userFolder. False with a one-line reason in error when the data, the map, its level or a
// warband record does not load.
// With a draw device, a renderer owner draws the battle (before the world is readied, so that it gets its bucket
// and octree): the camera is placed as the play state places it (or at the given view), the selections are made,
// frames run without steps until the renderer has loaded what it was asked for, then every frame does what the
// game's frame does for a battle; the shots are written after their step's frames. Drawing never feeds the fixed
// step: the outcome, steps and checksum are those of the same run undrawn. False also when the renderer does not
// start or load, a selection names no unit, or a shot cannot be written.
bool RunBattle(const BattleRunnerOptions& options, const std::string& userFolder, BattleRunnerResult& result,
               std::string& error, const BattleRunnerStepHook& afterStep = {},
               const BattleRunnerFrameHook& frame = {});

// The three lines the runner prints: "outcome: ...", "steps: <n>", "checksum: <8 hex digits>", each ended by a
// line feed.
std::string FormatBattleRunnerResult(const BattleRunnerResult& result);

// The command line's usage text, the one battle's and the PvP game's.
const char* BattleRunnerUsage();
