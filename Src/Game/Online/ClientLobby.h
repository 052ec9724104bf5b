#pragma once  // Src/Game/Online/ClientLobby.h
#include "QelNet/MessageProcessor.h"

#include <array>
#include <cstdint>
#include <vector>

// A client of the lobby's service (id 0x83) inside a node: reads the register, game-list, chat, login and entry
// answers. The game makes one and never attaches it to a node, so in play it receives nothing. Main thread.
class ClientLobby : public QelNet::ServiceClient
{
public:
    QELNET_DECLARE_CLASS()

    static constexpr std::uint8_t SERVICE_ID = 0x83;
    static constexpr std::uint32_t GAME_RECORD_SIZE = 624;
    static constexpr std::uint32_t ENTRY_RECORD_SIZE = 264;
    static constexpr std::size_t NAME_SIZE = 256;

    struct Game
    {
        std::array<char, NAME_SIZE> mapName{};
        std::array<char, NAME_SIZE> userName{};
        std::array<std::uint8_t, GAME_RECORD_SIZE - 2 * NAME_SIZE> rest{};  // not interpreted
    };
    using Entry = std::array<std::uint8_t, ENTRY_RECORD_SIZE>;  // not interpreted

    // Reads incoming data addressed to service 0x83 by its kind (2, 4, 7, 9, 11; others ignored). A record is read
    // only while the buffer still holds all of it; a cut record ends the reading. Never consumes: false always.
    bool OnMessage(QelNet::Message& message) override;

    const std::vector<Game>& GetGames() const { return m_games; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

private:
    std::vector<Game> m_games;
    std::vector<Entry> m_entries;
};
