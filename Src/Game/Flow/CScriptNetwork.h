#pragma once  // Src/Game/Flow/CScriptNetwork.h
#include "Script/ScriptGuiSeams.h"

class CNetManager;

// The LAN rows of the menu scripts over the game's network manager and its network object. Main thread.
class CScriptNetwork final : public IScriptNetwork
{
public:
    explicit CScriptNetwork(CNetManager& net) : m_net(net) {}
    virtual ~CScriptNetwork() = default;

    bool IsNetworkGame() const override;
    // Both server lists emptied, then the LAN query broadcast.
    void RequireServerList() override;
    std::uint32_t CopyServerList(ServerEntry* outEntries, std::uint32_t capacity) const override;
    void SetWarbandFile(const char* file) override;
    void JoinServerById(std::int32_t id) override;
    // The node restarted under that name; it connects nowhere (a game is joined through the LAN list or the
    // lobby).
    void JoinServerAt(const char* address) override;
    bool IsListening() const override;
    bool TakeOpponentLeftNotice() override;
    void StopServer() override;
    void InitServer(const char* mapSheetName) override;

private:
    CNetManager& m_net;
};
