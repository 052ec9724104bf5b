/*
 * Passes the menu scripts' LAN calls to the network manager, or to its network object for the
 * broadcast and the node start. A server search takes two calls: RequireServerList empties the
 * lists and sends the query, and CopyServerList copies out what the list holds at that moment.
 */
#include "Flow/CScriptNetwork.h"

#include "Online/CNetManager.h"
#include "Online/QelNetManager.h"

#include <cstdio>

bool CScriptNetwork::IsNetworkGame() const
{
    return m_net.IsNetworkGame();
}

void CScriptNetwork::RequireServerList()
{
    m_net.ClearFoundServers();
    m_net.ClearServerListEntries();
    m_net.GetNet().StartBroadcastNode();  // a port that does not open is logged by the network object
}

std::uint32_t CScriptNetwork::CopyServerList(ServerEntry* outEntries, std::uint32_t capacity) const
{
    if (outEntries == nullptr)
        return 0;
    const auto& list = m_net.GetServerList();
    std::uint32_t count = 0;
    // Stops at the shorter of list and buffer: five servers with a capacity of 3 fill three
    // entries and return 3.
    for (; count < list.Count() && count < capacity; ++count)
    {
        const ServerListEntry& entry = list.At(count);
        ServerEntry& out = outEntries[count];
        out = ServerEntry{};
        // snprintf cuts a text that is too long for the field and still ends it with a zero.
        std::snprintf(out.address, sizeof(out.address), "%s", entry.address.data());
        out.port = static_cast<std::uint16_t>(entry.port);
        std::snprintf(out.mapName, sizeof(out.mapName), "%s", entry.name.data());
        out.id = entry.id;
    }
    return count;
}

void CScriptNetwork::SetWarbandFile(const char* file)
{
    m_net.SetWarbandFile(file);
}

void CScriptNetwork::JoinServerById(std::int32_t id)
{
    m_net.JoinServerById(id);
}

void CScriptNetwork::JoinServerAt(const char* address)
{
    m_net.GetNet().StartServer(address != nullptr ? address : "");
}

bool CScriptNetwork::IsListening() const
{
    return m_net.IsListening();
}

bool CScriptNetwork::TakeOpponentLeftNotice()
{
    return m_net.TakeOpponentLeftNotice();
}

void CScriptNetwork::StopServer()
{
    m_net.StopServer();
}

void CScriptNetwork::InitServer(const char* mapSheetName)
{
    m_net.InitServer(mapSheetName);
}
