/*
 * Decodes lobby answers out of a node's incoming data. OnMessage checks a two-byte header, the
 * service id and then the kind, and the kind decides how the rest is read: a text is printed to
 * standard output, a list goes through ReadRecords into m_games or m_entries. A list answer
 * replaces the previous list, so references to its elements do not outlast the next answer of that
 * kind.
 */
#include "Online/ClientLobby.h"

#include "QelNet/Buffer.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>
#include <cstdio>
#include <string>

QELNET_DEFINE_CLASS(ClientLobby, "ClientLobby", QelNet::ServiceClient)

namespace
{
enum LobbyKind : std::uint8_t
{
    KIND_REGISTER_GAME = 2,
    KIND_GAME_LIST = 4,
    KIND_CHAT = 7,
    KIND_LOGIN = 9,
    KIND_ENTRIES = 11,
};

// Reads `count` records of `size` bytes while the buffer holds whole ones. The count reserves no more than the
// bytes behind it can hold.
template <typename Record, typename Fill>
void ReadRecords(QelNet::Buffer& buffer, std::vector<Record>& records, std::uint32_t size, Fill fill)
{
    // Cleared before the count is read, so an answer too short to hold a count leaves the list
    // empty.
    records.clear();
    std::uint32_t count = 0;
    if (!buffer.ReadU32(count))
        return;
    // With a count of 1000 and 1300 bytes left, 624-byte records reserve 1300 / 624 = 2 places;
    // the loop then reads two and leaves 52 bytes. The size must not be 0.
    records.reserve(std::min<std::uint32_t>(count, buffer.GetRemaining() / size));
    for (std::uint32_t i = 0; i < count && buffer.GetRemaining() >= size; ++i)
    {
        const std::uint32_t position = buffer.GetPosition();
        records.emplace_back();
        fill(records.back(), buffer.GetData() + position);
        // The fill reads through a raw pointer, which does not move the buffer, so the step to the
        // next record is made here.
        buffer.SetPosition(position + size);
    }
}
}

bool ClientLobby::OnMessage(QelNet::Message& message)
{
    if (!QelNet::IsA<QelNet::MessageIncomingData>(message))
        return false;
    auto& data = static_cast<QelNet::MessageIncomingData&>(message);
    QelNet::Buffer* buffer = data.GetData();
    std::uint8_t service = 0;
    std::uint8_t kind = 0;
    if (buffer == nullptr || buffer->GetSize() < 2 || !buffer->ReadU8(service) || service != SERVICE_ID ||
        !buffer->ReadU8(kind))
        return false;
    std::string text;
    switch (kind)
    {
    case KIND_REGISTER_GAME:
        if (buffer->ReadString(text))
            std::printf("ResponseRegisterGame received : %s\n", text.c_str());
        break;
    case KIND_GAME_LIST:
        ReadRecords(*buffer, m_games, GAME_RECORD_SIZE,
            [](Game& game, const std::uint8_t* bytes)
            {
                std::copy(bytes, bytes + NAME_SIZE, reinterpret_cast<std::uint8_t*>(game.mapName.data()));
                std::copy(
                    bytes + NAME_SIZE, bytes + 2 * NAME_SIZE, reinterpret_cast<std::uint8_t*>(game.userName.data()));
                // The remaining 624 - 2 * 256 = 112 bytes, kept as they came.
                std::copy(bytes + 2 * NAME_SIZE, bytes + GAME_RECORD_SIZE, game.rest.begin());
                game.mapName.back() = '\0';  // the names are read as texts: never past their arrays
                game.userName.back() = '\0';
            });
        break;
    case KIND_CHAT:
        if (buffer->ReadString(text))
            std::printf("%s: %s\n", data.endpoint.ToString().c_str(), text.c_str());
        break;
    case KIND_LOGIN:
        if (buffer->ReadString(text))
            std::printf("ResponseLogin received : %s\n", text.c_str());
        break;
    case KIND_ENTRIES:
        ReadRecords(*buffer, m_entries, ENTRY_RECORD_SIZE,
            [](Entry& entry, const std::uint8_t* bytes)
            { std::copy(bytes, bytes + ENTRY_RECORD_SIZE, entry.begin()); });
        break;
    default:
        break;
    }
    return false;
}
