// Writes seed inputs for the targets whose input the data builder does not write (packets, messages, datagrams,
// saves and script states), built by the writers the game itself sends or saves with, as the tests build them.
// Usage: VarnholdFuzzSeeds <seed folder> [<folder holding the built Data>]; one folder per target below the seed
// folder. Without the built data no save is written (the writer needs the demo records).
#include "CheckingSaveHost.h"
#include "FuzzSupport.h"

#include "Support/RecordBytes.h"

#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Database/LocalizedStringManager.h"
#include "Online/LobbyMessages/LobbyMessages.h"
#include "Online/PvpPackets.h"
#include "Script/CLuaManager.h"

#include "Battle/GPCommand.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

std::string g_folder;
int g_written = 0;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes)
{
    FuzzSupport::WriteFile(g_folder + "/" + target + "/" + name, bytes);
    ++g_written;
}

void Seed(const std::string& target, const std::string& name, const std::string& text)
{
    Seed(target, name, Bytes(text.begin(), text.end()));
}

void WritePvpPackets()
{
    PvpPackets::StartBattle start;
    start.mapName = "Map_Chal01_Ringfield";
    start.warbandFile = "PVP_Warband_Veskars.warband";
    start.seed = 99;
    start.userName = "bo";
    start.colours.SetName("Tyrrak red");
    Seed("pvp_packet", "start-battle", PvpPackets::WriteStartBattle(start));
    PvpPackets::BattleInfo info;
    info.warbandFile = "AP_Warband_Tyrraks.warband";
    info.userName = "ana";
    info.colours.SetName("Tyrrak red");
    info.colours.ColorAt(0).m_red = 0.5f;
    Seed("pvp_packet", "battle-info", PvpPackets::WriteBattleInfo(info));
    Seed("pvp_packet", "selected-units", PvpPackets::WriteSelectedUnits({3, 5, -1, 7}));
    Seed("pvp_packet", "battle-ready", PvpPackets::WriteShort(GamePacket::BattleReady, 1));
    Seed("pvp_packet", "new-round", PvpPackets::WriteShort(GamePacket::NewRound, 1));
    Seed("pvp_packet", "pvp-state", PvpPackets::WriteShort(GamePacket::PvpState, 2));
    Seed("pvp_packet", "turn-commands", PvpPackets::WriteTurnCommands(4, 1, {}));
    Seed("pvp_packet", "sync-check", PvpPackets::WriteSyncCheck(4, 0x1234567));
}

template <typename TMessage>
void WriteLobbyMessage(const std::string& name, const TMessage& message)
{
    Seed("lobby_message", name, message.Name + "\n" + message.ToXmlString());
}

void WriteLobbyMessages()
{
    Lobby::ResponseGetPlayerRankingPage page;
    page.statName = "Wins <&>";
    page.playerName = "ana";
    page.pageSize = 10;
    page.totalRecords = 2;
    page.lstRanking.resize(2);
    page.lstRanking[0].key = "ana";
    page.lstRanking[0].rank = 1;
    page.lstRanking[1].key = "bo";
    page.lstRanking[1].floatVal = 0.5f;
    page.lstRanking[1].rank = 2;
    page.callResult.result = 1;
    WriteLobbyMessage("ranking-page", page);
    Lobby::NotificationChat chat;
    chat.msgfrom = "ana";
    chat.msgto = "bo";
    chat.message = "gg";
    WriteLobbyMessage("chat", chat);
    Lobby::ResponseLogin login;
    login.callResult.result = 1;
    login.xmlServerParams = "<Params/>";
    WriteLobbyMessage("login", login);
    Lobby::NotificationAutomatchOpponentFound found;
    WriteLobbyMessage("opponent-found", found);
    Lobby::RequestReportGameFinished finished;
    finished.idSession = "session-7";
    for (const char* key : {"NbRounds", "WarbandName", "Winner"})
    {
        Lobby::GameReportItem item;
        item.key = key;
        item.intVal = 3;
        item.strVal = "PVP_Warband_Veskars.warband";
        finished.report.lstItems.push_back(item);
    }
    WriteLobbyMessage("report-game-finished", finished);
    Lobby::NotificationGameInvitations invitations;
    WriteLobbyMessage("game-invitations", invitations);
}

void WriteLanDatagrams()
{
    Seed("lan_datagram", "found-server", std::string("fMap_Chal01_Ringfield"));
    Seed("lan_datagram", "query", std::string("g"));
}

void WriteScriptStates()
{
    ScriptServices services;
    services.userFolder = FuzzSupport::ScratchFolder();
    CLuaManager lua(std::move(services));
    lua.Init();
    const char* scripts[] = {
        "swCount = 3; swName = 'Ringfield'; swFlag = true",
        "swTable = {x = 'y', [2] = {true, 3.5, -0.0}, nested = {deep = {1, 2, 3}}}",
        "shared = {1}; swA = {ref = shared}; swB = {ref = shared}; swSelf = {}; swSelf.me = swSelf",
        "swPrint = print; swMath = math.floor; swString = string.format",
    };
    int index = 0;
    for (const char* script : scripts)
    {
        lua.Release();
        lua.Init();
        if (!lua.LoadBuffer(script, nullptr))
            continue;
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        if (lua.Save(writer))
            Seed("script_state", "globals-" + std::to_string(index), RecordBytes::Written(array));
        ++index;
    }
}

void WriteSaves(const std::string& dataRoot)
{
    if (dataRoot.empty())
        return;
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    texts.Init("en", dataRoot + "/");
    sheets.Init(&texts, dataRoot + "/");
    const std::string user = FuzzSupport::ScratchFolder() + "/user";
    CSaveManager saves(user, &sheets);
    FuzzSupport::CheckingSaveHost host("Camp01_Ashford");
    saves.SetHost(&host);
    if (!saves.Save("campaign", "CAMP_OfficialWarband.warband"))
        return;
    std::ifstream in(user + "/Profiles/Default/Saves/campaign.save", std::ios::binary);
    Seed("save_game", "campaign", Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder> [<folder holding the built Data>]\n", argv[0]);
        return 2;
    }
    g_folder = argv[1];
    WritePvpPackets();
    WriteLobbyMessages();
    WriteLanDatagrams();
    WriteScriptStates();
    WriteSaves(argc > 2 ? argv[2] : "");
    std::printf("%d seeds written below %s\n", g_written, g_folder.c_str());
    return 0;
}
