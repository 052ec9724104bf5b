/*
 * Runs one side of a networked match without the game's own states: it reads the command line,
 * loads the data, wires up the network manager, the flow and the battle context, and loops until
 * the match is decided, cut short or lost. Each pass updates the manager, then the flow, and then
 * takes at most one fixed battle step. The battle talks to the manager through RunnerNetwork, and
 * the lobby mode adds an account, a login and a registration. A side that is done lingers, still
 * updating the manager, before the results are read and the parts are unhooked from each other.
 */
#include "BattleRunner/PvpRunner.h"

#include "BattleRunner/BattleRunner.h"
#include "BattleRunner/BattleRunnerOrders.h"
#include "BattleRunner/RunnerArguments.h"
#include "BattleRunner/CPvpRunnerFlow.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleNetwork.h"
#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Config/ConfigSections.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_WarBand.h"
#include "Events/CEventLog.h"
#include "Online/CLobbyManager.h"
#include "Online/CNetManager.h"
#include "Online/QelNetManager.h"
#include "QelNet/Transport.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

namespace
{
// A battle step gets STEP and a manager or lobby update gets FRAME, neither measured against the
// clock: the loop steps the battle as fast as the peer's turns allow.
constexpr Common::Dt STEP(50);
constexpr Common::Dt FRAME(1);
// Turns a paused battle still plays after a desync, so that the peer hears of it too.
constexpr std::int32_t TURNS_AFTER_DESYNC = 10;
// How long a side that is done keeps its link up, so that its last packets reach the peer; the peer that is done
// first ends it sooner.
constexpr std::chrono::milliseconds LINGER{3000};
// Reaching this ends the match even when more rounds are allowed: with three rounds asked for, 2-0
// stops after the second.
constexpr std::int32_t POINTS_TO_WIN = 2;
// A LAN query finds only a host already listening: it goes out again at this interval until one answers.
constexpr std::chrono::milliseconds SEARCH_INTERVAL{500};

using BattleRunner::ParseNumber;

// Names are matched exactly, case included; out keeps its value when none fits.
bool ParseMode(std::string_view text, PvpRunnerOptions::Mode& out)
{
    using Mode = PvpRunnerOptions::Mode;
    const std::pair<std::string_view, Mode> modes[] = {
        {"host", Mode::Host}, {"join", Mode::Join}, {"lan-host", Mode::LanHost}, {"lan-join", Mode::LanJoin},
        {"lobby", Mode::Lobby}};
    for (const auto& [name, mode] : modes)
    {
        if (text == name)
        {
            out = mode;
            return true;
        }
    }
    return false;
}

// Reads exactly four numbers from 0 to 12, separated by commas, as in "3,0,2,1". On failure out
// may already hold the numbers read so far.
bool ParseUnits(std::string_view text, std::array<std::int32_t, 4>& out)
{
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == out.size();
        // A comma must follow each of the first three numbers and none may follow the fourth.
        // "1,2,3" fails at the third, where no comma is left, and "1,2,3,4,5" at the fourth, where
        // one still is.
        if (last != (comma == std::string_view::npos))
            return false;
        // For the last number comma is npos, and substr then takes all the remaining text.
        if (!ParseNumber<std::int32_t>(text.substr(0, comma), 0, 12, out[i]))
            return false;
        text = last ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

bool ParseHostPort(std::string_view text, std::string& outHost, std::int32_t& outPort)
{
    // Split at the last colon, so a host with colons of its own stays whole: "::1:80" gives "::1"
    // and 80. An empty host is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    outHost = std::string(text.substr(0, colon));
    return ParseNumber<std::int32_t>(text.substr(colon + 1), 1, 65535, outPort);
}

// The manager as the battle's network, with the runner's two additions: a forced divergence before the sync check
// of one turn, and a line per local sync check in the sync log.
class RunnerNetwork : public IBattleNetwork
{
public:
    RunnerNetwork(CNetManager& net, std::int32_t desyncAtTurn, std::FILE* syncLog)
        : m_net(net), m_desyncAtTurn(desyncAtTurn), m_syncLog(syncLog)
    {
    }
    bool IsNetworkGame() const override { return m_net.IsNetworkGame(); }
    bool IsHost() const override { return m_net.IsHost(); }
    std::int32_t GetPlayerIndex() const override { return m_net.GetPlayerIndex(); }
    void SendTurnCommands(std::span<const GPCommand* const> commands, std::int32_t warband,
        std::int32_t turn) override
    {
        m_net.SendTurnCommands(commands, warband, turn);
    }
    void SendSyncCheck(std::int32_t turn) override
    {
        // Draws one extra number, which moves this side's generator one ahead of the peer's. It
        // has to come before the send, so that the divergence is in place when this turn is
        // checked.
        if (turn == m_desyncAtTurn)
            SfmtNext32();
        // The log line follows the send because it reads back the checksum just sent. It holds the
        // turn and the checksum, so the logs of two runners can be compared line by line.
        m_net.SendSyncCheck(turn);
        if (m_syncLog != nullptr && m_net.GetPlayerIndex() != CNetManager::PLAYER_NONE)
            std::fprintf(m_syncLog, "%d %d\n", turn, m_net.GetLastSyncSent().checksum);
    }

private:
    CNetManager& m_net;
    std::int32_t m_desyncAtTurn;
    std::FILE* m_syncLog;
};

// Puts the battle context's network and user folder back as they were, however the run ends.
class ContextScope
{
public:
    // The initialisers save the old values before the body replaces them; the folder is kept as a
    // copy, since the context's own string is overwritten.
    ContextScope(IBattleNetwork* network, const std::string& userFolder)
        : m_network(GetBattleContext().network), m_userFolder(GetBattleContext().userFolder)
    {
        GetBattleContext().network = network;
        GetBattleContext().userFolder = userFolder;
    }
    ~ContextScope()
    {
        GetBattleContext().network = m_network;
        GetBattleContext().userFolder = m_userFolder;
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    IBattleNetwork* m_network;
    std::string m_userFolder;
};

// Begins the session in the way the mode asks for. True means only that the start was accepted:
// the opponent comes later, while the main loop updates the manager. In the LanJoin mode just the
// search starts here, and the loop joins the host it finds.
bool StartSession(const PvpRunnerOptions& options, const std::string& map, CNetManager& net, std::string& error)
{
    using Mode = PvpRunnerOptions::Mode;
    bool started = false;
    switch (options.mode)
    {
    case Mode::Host:
        started = net.StartHosting(map.c_str(), options.alias.c_str());
        break;
    case Mode::Join:
        started = net.JoinSession(options.alias.c_str());
        break;
    case Mode::LanHost:
        started = net.InitServer(map.c_str());
        break;
    case Mode::LanJoin:
        // Old results must go before the search, because the main loop joins the first entry of
        // the found list.
        net.ClearFoundServers();
        net.ClearServerListEntries();
        started = net.GetNet().StartBroadcastNode();
        break;
    case Mode::Lobby:
        started = true;  // the lobby starts the session once it has paired the runner
        break;
    }
    if (!started)
        error = "the network session does not start (game port " + std::to_string(options.gamePort) + ")";
    return started;
}

// A password for the run's account: never printed, gone with the run.
std::string DrawPassword()
{
    std::random_device device;
    std::string password;
    for (int i = 0; i < 4; ++i)
    {
        // Eight hex digits and the closing null. The zero padding keeps each part at eight, so
        // four parts make 32 characters.
        char part[9];
        std::snprintf(part, sizeof(part), "%08x", device());
        password += part;
    }
    return password;
}

// The account, the login and then the automatch registration, each as the lobby's state allows.
class LobbyRoad
{
public:
    // The login is sent right after the account request, without waiting for an answer, so the
    // order of the two sends matters. Both carry the same password, which is not kept after the
    // constructor.
    LobbyRoad(CLobbyManager& lobby, const std::string& user) : m_lobby(lobby)
    {
        const std::string password = DrawPassword();
        Lobby::RequestCreateAccount account;
        account.accountCreationData.user = user;
        account.accountCreationData.password = password;
        m_lobby.Send(account);
        Lobby::RequestLogin login;
        login.user = user;
        login.password = password;
        m_lobby.Send(login);
    }
    void Frame()
    {
        m_lobby.Update(FRAME);
        // The login state is polled on each frame, and the flag limits the registration to a
        // single send.
        if (!m_registered && m_lobby.IsLoggedIn())
        {
            m_lobby.SendAutomatchRegister();
            m_registered = true;
        }
    }

private:
    CLobbyManager& m_lobby;
    bool m_registered = false;
};
}

// Tells only whether the option occurs among the arguments; its value and all the others are
// checked by ParsePvpRunnerArguments.
bool IsPvpRunnerCommand(std::span<const char* const> args)
{
    for (const char* arg : args)
    {
        if (arg != nullptr && std::string_view(arg) == "--pvp")
            return true;
    }
    return false;
}

// Takes one folder and any number of option and value pairs, in any order. The reset of out gives
// options left out their defaults, and a repeated option takes its last value, while a second
// folder is an error. After a failure out may be partly filled, so it is of use only when the
// result is true.
bool ParsePvpRunnerArguments(std::span<const char* const> args, PvpRunnerOptions& out, std::string& error)
{
    out = PvpRunnerOptions{};
    error.clear();
    bool haveFolder = false;
    bool haveMode = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // A null argument is read as an empty one, which the test below refuses.
        const std::string_view arg = args[i] != nullptr ? args[i] : "";
        if (!arg.starts_with("--"))
        {
            if (haveFolder || arg.empty())
            {
                error = "unexpected argument \"" + std::string(arg) + "\"";
                return false;
            }
            out.dataFolder = std::string(arg);
            haveFolder = true;
            continue;
        }
        // Every option takes a value, and the next argument is taken as that value whatever it
        // looks like: "--alias --map" makes the alias "--map".
        if (i + 1 == args.size() || args[i + 1] == nullptr)
        {
            error = std::string(arg) + " needs a value";
            return false;
        }
        const std::string_view value = args[++i];
        constexpr std::int32_t MAX_INT = std::numeric_limits<std::int32_t>::max();
        bool ok = true;
        if (arg == "--pvp")
            ok = haveMode = ParseMode(value, out.mode);
        else if (arg == "--alias")
        {
            ok = !value.empty();
            out.alias = std::string(value);
        }
        else if (arg == "--connectivity")
            ok = ParseHostPort(value, out.connectivityAddress, out.connectivityPort);
        else if (arg == "--lobby")
            ok = ParseHostPort(value, out.lobbyAddress, out.lobbyPort);
        else if (arg == "--user")
        {
            ok = !value.empty();
            out.user = std::string(value);
        }
        else if (arg == "--game-port")
            ok = ParseNumber<std::int32_t>(value, 1, 65534, out.gamePort);
        else if (arg == "--map")
        {
            ok = !value.empty();
            out.map = std::string(value);
        }
        else if (arg == "--units")
            ok = ParseUnits(value, out.units);
        else if (arg == "--rounds")
            ok = ParseNumber<std::int32_t>(value, 1, 3, out.rounds);
        else if (arg == "--max-steps")
            ok = ParseNumber<std::int32_t>(value, 1, MAX_INT, out.maxSteps);
        else if (arg == "--max-seconds")
            ok = ParseNumber<std::int32_t>(value, 1, MAX_INT, out.maxSeconds);
        else if (arg == "--loss")
        {
            // Parsed as a whole number and kept in percent: "5" becomes 5.0, not 0.05.
            std::int32_t percent = 0;
            ok = ParseNumber<std::int32_t>(value, 0, 100, percent);
            out.lossPercent = static_cast<float>(percent);
        }
        else if (arg == "--latency")
            ok = ParseNumber<std::int32_t>(value, 0, 10000, out.latencyMs);
        else if (arg == "--desync-at-turn")
            ok = ParseNumber<std::int32_t>(value, 0, MAX_INT, out.desyncAtTurn);
        else if (arg == "--sync-log")
        {
            ok = !value.empty();
            out.syncLog = std::string(value);
        }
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
    if (!haveFolder || !haveMode)
    {
        error = "missing arguments: a Data folder and --pvp host|join|lan-host|lan-join|lobby are needed";
        return false;
    }
    // Checked after the loop, so that --user may stand before or after --pvp.
    if (out.mode == PvpRunnerOptions::Mode::Lobby && out.user.empty())
    {
        error = "missing argument: --pvp lobby needs --user NAME";
        return false;
    }
    return true;
}

// The checks that can return BadArguments all come before the context is changed or a session is
// started. From then on no path returns early: failures set exit and error and go through the
// common ending. Done also covers a match stopped by the step limit or by a desync, so a caller
// has to look at desyncTurn in the result to tell the latter.
PvpRunnerExit RunPvpBattle(
    const PvpRunnerOptions& options, const std::string& userFolder, PvpRunnerResult& result, std::string& error)
{
    result = PvpRunnerResult{};
    error.clear();
    if (GetCurrentBattle() != nullptr)
    {
        error = "another battle is running";
        return PvpRunnerExit::BadArguments;
    }
    BattleRunnerData data;
    if (!data.Load(options.dataFolder, error))
        return PvpRunnerExit::BadArguments;
    const std::string map = options.map.empty() ? CNetManager::DEFAULT_ARENA_MAP : options.map;
    // Loaded here already, so that a wrong map name ends the run as a bad argument and not in the
    // middle of a session.
    if (data.GetSheets().GetOrLoadMap(map.c_str()) == nullptr)
    {
        error = "the map record \"" + map + "\" does not load";
        return PvpRunnerExit::BadArguments;
    }
    if (data.GetSheets().GetDataSheet<DataSheet_WarBand>(CNetManager::DEFAULT_PVP_WARBAND) == nullptr)
    {
        error = std::string("the warband record \"") + CNetManager::DEFAULT_PVP_WARBAND + "\" does not load";
        return PvpRunnerExit::BadArguments;
    }
    // Opened as the last of the checks, since a later early return would leave the file open; it
    // is closed at the very end. Mode "w" empties a log left by an earlier run.
    std::FILE* syncLog = nullptr;
    if (!options.syncLog.empty() && (syncLog = std::fopen(options.syncLog.c_str(), "w")) == nullptr)
    {
        error = "the sync log \"" + options.syncLog + "\" cannot be written";
        return PvpRunnerExit::BadArguments;
    }

    CEventLog history(userFolder);
    // Both generators start from fixed values, so what ran earlier in the process does not change
    // the draws.
    SfmtSeed(BattleRunnerOptions::DEFAULT_SEED);
    Common::CrtSrand(1);
    ConfigNetwork network;
    network.gamePort = options.gamePort;
    network.connectivityServerAddress = options.connectivityAddress;
    network.connectivityServerPort = options.connectivityPort;
    network.lobbyAddress = options.lobbyAddress;
    network.lobbyPort = options.lobbyPort;
    // Declared before net, which is given its address, so that it outlives net.
    std::uint32_t seedInUse = 0;
    CNetManager net(CNetManager::Services{MakeOnlineSettings(network), &data.GetSheets(), nullptr, &seedInUse});
    QelNet::SocketSettings socket;
    socket.lossPercent = options.lossPercent;
    socket.addedLatency = static_cast<std::uint32_t>(options.latencyMs);
    // Set before the session starts, so that the loss and latency asked for are in place when its
    // traffic begins.
    net.GetNet().SetNodeSettings(socket, true);
    net.SetWarbandFile(CNetManager::DEFAULT_PVP_WARBAND);
    CPvpRunnerFlow flow(data.GetWorld(), data.GetDesign(), net, options.units);
    net.SetFlow(&flow);
    RunnerNetwork link(net, options.desyncAtTurn, syncLog);
    // Declared after link and therefore destroyed before it: the context gets its old network back
    // while link still exists.
    ContextScope context(&link, userFolder);
    std::unique_ptr<CLobbyManager> lobby;
    std::optional<LobbyRoad> lobbyRoad;
    if (options.mode == PvpRunnerOptions::Mode::Lobby)
    {
        // The manager and the lobby are each given a pointer to the other. The lobby is declared
        // later and so destroyed first, which is why the manager's pointer is cleared at the end.
        lobby = std::make_unique<CLobbyManager>(MakeOnlineSettings(network));
        lobby->SetNetwork(&net);
        net.SetLobby(lobby.get());
        lobby->Init();
        lobbyRoad.emplace(*lobby, options.user);
    }

    PvpRunnerExit exit = PvpRunnerExit::Done;
    // Counted from here, so the loading of the data above does not use up the time. The same
    // deadline also bounds the wait for the lobby report after the loop. A steady clock is not
    // moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.maxSeconds);
    if (!StartSession(options, map, net, error))
        exit = PvpRunnerExit::Lost;
    bool searching = options.mode == PvpRunnerOptions::Mode::LanJoin;
    // StartSession has just sent the first query, so the next one is due a full interval from now.
    auto lastQuery = std::chrono::steady_clock::now();
    std::optional<BattleRunner::AttackOrderGiver> orders;
    std::int32_t stepsBefore = 0;  // simulated steps of the finished rounds
    std::int32_t endAfterTurn = -1;
    std::optional<std::chrono::steady_clock::time_point> lingerUntil;
    bool lostBeforeTheEnd = false;
    while (exit == PvpRunnerExit::Done)
    {
        const auto now = std::chrono::steady_clock::now();
        // During the linger a lost opponent is the expected end, as the peer may close first. This
        // comes before the deadline test, so a linger that is over is not reported as a timeout.
        if (lingerUntil.has_value() && (net.IsOpponentLost() || now >= *lingerUntil))
            break;
        if (now >= deadline)
        {
            error = "the game did not end within " + std::to_string(options.maxSeconds) + " s";
            exit = PvpRunnerExit::Lost;
            break;
        }
        // The manager goes first, so that what it has received is there when the flow and the
        // battle take their turn in the same pass.
        net.Update(FRAME);
        if (lobbyRoad.has_value())
            lobbyRoad->Frame();
        if (searching && net.GetFoundServers().Count() == 0 && now - lastQuery >= SEARCH_INTERVAL)
        {
            lastQuery = now;
            if (!net.GetNet().StartBroadcastNode())
            {
                error = "the LAN search does not start (game port " + std::to_string(options.gamePort) + ")";
                exit = PvpRunnerExit::Lost;
                break;
            }
        }
        // The first server found is joined. The search flag is cleared before the attempt, so no
        // further query or join follows.
        if (searching && net.GetFoundServers().Count() > 0)
        {
            searching = false;
            if (!net.JoinServerById(net.GetFoundServers().At(0).id))
            {
                error = "the LAN server found does not answer";
                exit = PvpRunnerExit::Lost;
                break;
            }
        }
        flow.Frame();
        if (!lingerUntil.has_value() && net.IsOpponentLost())
        {
            error = "the opponent was lost";
            exit = PvpRunnerExit::Lost;
            break;
        }
        // Fetched anew on each pass, because the flow owns the battle and may have replaced it
        // since the last one; an older pointer could be dangling.
        CActorBattle* battle = flow.GetBattle();
        // A new battle needs a new giver: the old one's map is keyed by units of the deleted
        // battle and holds that battle's turn numbers.
        if (flow.TakeNewBattle())
            orders.emplace(net.GetPlayerIndex());
        // With nothing to step, the pass ends here, but the network was already updated above,
        // which is what keeps the link alive while lingering or between rounds. The sleep stops
        // the loop from spinning.
        if (lingerUntil.has_value() || !flow.IsPlaying() || battle == nullptr || BattleRunner::IsFinished(*battle))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The opening orders go in before the first step; later ones follow at each change of
        // turn. If the battle stalls before its first step, this is reached again, and the giver's
        // map prevents double orders.
        if (battle->GetStepCount() == 0 && battle->GetStepsInTurn() == 0 && orders.has_value())
            orders->GiveOrders(*battle);

        const std::int32_t turn = battle->GetTurnNumber();
        const std::int32_t stepsBeforeStep = battle->GetStepCount();
        battle->Step(STEP);
        if (battle->GetStepCount() == stepsBeforeStep)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // stalled: the peer's turn is not here

        bool done = false;
        // Counted from the desync's own turn, which both sides see, so that both stop at the same boundary; from
        // the turn of noticing, the side a turn ahead would wait for a turn the peer never plays.
        if (net.GetFirstDesyncTurn() >= 0 && endAfterTurn < 0)
            endAfterTurn = net.GetFirstDesyncTurn() + 1 + TURNS_AFTER_DESYNC;
        // A desync in turn 7 ends the match when the battle reaches turn 18, which is 7 + 1 + 10.
        // As this is tested first, a round that finishes in the same step is not counted.
        if (endAfterTurn >= 0 && battle->GetTurnNumber() >= endAfterTurn)
            done = true;
        else if (BattleRunner::IsFinished(*battle))
        {
            PvpRunnerResult::Round round{BattleRunner::OutcomeOf(*battle), battle->GetStepCount()};
            CActorWarband* local = battle->GetWarband(net.GetPlayerIndex());
            // The record the lobby's report reads, kept as the PvP set-up keeps it between rounds.
            PvpBattleInfo& info = net.GetBattleInfo();
            // Each finished round gives one point: to the local side if its warband has beaten the
            // opponent's, to the opponent in every other case.
            if (local != nullptr && local->IsBattleOver())
            {
                ++result.localPoints;
                ++info.localPoints;
            }
            else
            {
                ++result.opponentPoints;
                ++info.opponentPoints;
            }
            ++info.currentRound;
            result.rounds.push_back(round);
            std::printf("round %zu: outcome: %s steps: %d\n", result.rounds.size(), round.outcome.c_str(),
                round.steps);
            // Flushed so that a program reading the output through a pipe sees the round at once.
            std::fflush(stdout);
            // The step limit spans all rounds: with a limit of 5000 and a first round of 3000
            // steps, the second is stopped at 2000.
            stepsBefore += battle->GetStepCount();
            // When another round follows, EnterNextRound ends the play, so the finished battle
            // stays in place but is not stepped until the flow is set playing again.
            if (static_cast<std::int32_t>(result.rounds.size()) >= options.rounds ||
                result.localPoints >= POINTS_TO_WIN || result.opponentPoints >= POINTS_TO_WIN)
                done = true;
            else
                flow.EnterNextRound();
        }
        else if (stepsBefore + battle->GetStepCount() >= options.maxSteps)
            done = true;
        else if (battle->GetTurnNumber() != turn && orders.has_value())
            orders->GiveOrders(*battle);
        if (done)
        {
            // From here on the battle is not stepped any more. Whether the opponent was already
            // lost is noted now, because a loss during the linger means only that the peer
            // finished first.
            lingerUntil = std::chrono::steady_clock::now() + LINGER;
            lostBeforeTheEnd = net.IsOpponentLost();
        }
    }
    // The side that finishes its linger first closes its link, which the other may see before its own linger
    // ends: a peer gone after the match was decided has not disconnected from it.
    if (lingerUntil.has_value() && !lostBeforeTheEnd)
        net.ClearOpponentLost();
    // Copied before EndPvpGame, so that the result does not depend on what ending the game does to
    // these counters.
    result.syncCompared = net.GetSyncChecksCompared();
    result.syncMismatched = net.GetSyncMismatches();
    result.desyncTurn = net.GetFirstDesyncTurn();
    net.EndPvpGame(false);
    if (lobby)
    {
        // The report went into the link's queue: the run ends once the link has written it.
        const std::uint32_t queued = lobby->GetFramesSent() + static_cast<std::uint32_t>(lobby->GetPendingFrames());
        while (lobby->GetFramesSent() < queued && std::chrono::steady_clock::now() < deadline)
        {
            lobby->Update(FRAME);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A run that was already lost keeps its first error text.
        if (lobby->GetFramesSent() < queued && exit == PvpRunnerExit::Done)
        {
            error = "the game report was not sent within " + std::to_string(options.maxSeconds) + " s";
            exit = PvpRunnerExit::Lost;
        }
        net.SetLobby(nullptr);
    }
    net.SetFlow(nullptr);
    // Deleted explicitly while the world, the manager and the battle context's network are all
    // still in place.
    flow.DeleteBattle();
    if (syncLog != nullptr)
        std::fclose(syncLog);
    return exit;
}

// One line for the points, one for the sync checks, and a third only after a desync, since a
// negative turn means there was none. Two rounds won and one lost read "points: 2-1".
std::string FormatPvpRunnerResult(const PvpRunnerResult& result)
{
    std::string text = "points: " + std::to_string(result.localPoints) + "-" + std::to_string(result.opponentPoints) +
                       "\nsync checks: " + std::to_string(result.syncCompared) + " compared, " +
                       std::to_string(result.syncMismatched) + " mismatched\n";
    if (result.desyncTurn >= 0)
        text += "desync at turn " + std::to_string(result.desyncTurn) + "\n";
    return text;
}
