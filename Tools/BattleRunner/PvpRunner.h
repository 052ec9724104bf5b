#pragma once  // Tools/BattleRunner/PvpRunner.h
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A PvP battle between two runner processes, each headless: one hosts (through the connectivity server under an
// alias, or on the LAN), the other joins, and both play the rounds of the demo's PvP warband on the map in
// lockstep, each side's idle units ordered to attack. Main thread; one run at a time.

struct PvpRunnerOptions
{
    enum class Mode
    {
        Host,
        Join,
        LanHost,
        LanJoin,
        Lobby,  // the lobby server pairs the runner with another and starts the game
    };
    static constexpr std::int32_t DEFAULT_MAX_STEPS = 12000;
    static constexpr std::int32_t DEFAULT_MAX_SECONDS = 120;

    std::string dataFolder;
    Mode mode = Mode::Host;
    std::string alias = "varnhold";
    std::string connectivityAddress = "127.0.0.1";
    std::int32_t connectivityPort = 41005;
    std::string lobbyAddress = "127.0.0.1";
    std::int32_t lobbyPort = 8007;
    std::string user;  // the lobby account, created for the run
    std::int32_t gamePort = 41005;
    std::string map;  // empty: the default arena
    std::array<std::int32_t, 4> units = {1, 2, 3, 4};
    std::int32_t rounds = 3;
    std::int32_t maxSteps = DEFAULT_MAX_STEPS;  // simulated steps of the whole game
    std::int32_t maxSeconds = DEFAULT_MAX_SECONDS;
    float lossPercent = 0.0f;
    std::int32_t latencyMs = 0;
    std::int32_t desyncAtTurn = -1;  // -1: none
    std::string syncLog;             // empty: none
};

struct PvpRunnerResult
{
    struct Round
    {
        std::string outcome;
        std::int32_t steps = 0;
    };
    std::vector<Round> rounds;
    std::int32_t localPoints = 0;
    std::int32_t opponentPoints = 0;
    std::int32_t syncCompared = 0;
    std::int32_t syncMismatched = 0;
    std::int32_t desyncTurn = -1;
};

// Exit codes of the PvP mode.
enum class PvpRunnerExit : int
{
    Done = 0,
    BadArguments = 2,
    Lost = 3,  // the opponent was lost or the time ran out
};

// True when the arguments ask for the PvP mode (a "--pvp" among them).
bool IsPvpRunnerCommand(std::span<const char* const> args);
// Reads "<Data folder> --pvp host|join|lan-host|lan-join|lobby [--alias NAME] [--connectivity HOST:PORT]
// [--lobby HOST:PORT] [--user NAME] [--game-port P] [--map MAP] [--units a,b,c,d] [--rounds 1-3] [--max-steps N]
// [--max-seconds N] [--loss PERCENT] [--latency MS] [--desync-at-turn N] [--sync-log FILE]"; the lobby mode needs
// --user. False with a one-line reason for a missing, unknown or bad argument.
bool ParsePvpRunnerArguments(std::span<const char* const> args, PvpRunnerOptions& out, std::string& error);
// Plays the game; the event history goes to userFolder, and the desync replay too. Prints each round's line as
// it ends. In the lobby mode the runner creates its account with a password drawn for the run (kept in memory
// only), logs in, registers for automatch and plays the game the lobby starts; at the end it reports the result
// and waits for the report to be written to the link. Done, BadArguments (the data or map does not load; error says why) or Lost (error says why).
PvpRunnerExit RunPvpBattle(const PvpRunnerOptions& options, const std::string& userFolder, PvpRunnerResult& result,
    std::string& error);
// "points: <local>-<opponent>", "sync checks: <c> compared, <m> mismatched" and, after a desync, "desync at turn
// <T>", each ended by a line feed.
std::string FormatPvpRunnerResult(const PvpRunnerResult& result);
