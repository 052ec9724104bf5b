#pragma once  // Src/Game/SoundManager/SoundPlayer.h
#include "QelGui/SoundPlayer.h"

#include <map>
#include <string>

class CSoundManager;
namespace Sdk
{
class CSoundTicket;
}

// The GUI's sound player over the game's sound manager: a name becomes a ticket on its first use and keeps it.
// Names are case-sensitive here. Main thread; the manager outlives the player.
class CSoundPlayer : public QelGui::SoundPlayer
{
public:
    explicit CSoundPlayer(CSoundManager& manager) : m_manager(&manager) {}
    // Destroys every ticket it made.
    ~CSoundPlayer() override;
    // The manager's Play of the name's ticket; false without one.
    bool Play(const char* name) override;
    // Makes the name's ticket ahead of its first play.
    void Preload(const char* name) override { GetTicket(name); }
    // The name's ticket: made on first use (its sheet loaded); a sheet whose ticket cannot be made is kept as
    // none. Null, and nothing kept, when no sheet carries the name or it cannot be loaded.
    Sdk::CSoundTicket* GetTicket(const char* name);

private:
    CSoundManager* m_manager;
    std::map<std::string, Sdk::CSoundTicket*> m_tickets;
};
