// A frame from the lobby server: its header as the link reads it, then the text handed to the lobby manager's
// callbacks under a message name (the input's first line, the rest is the message text), and the same text read as
// every request the lobby server takes.
#include "FuzzSupport.h"

#include "Online/CLobbyManager.h"
#include "Online/CNetManager.h"
#include "Online/LobbyMessages/LobbyMessages.h"

#include "QelNet/XHMessageProtocol.h"

#include <string>

namespace
{
template <typename... TMessage>
void ReadAs(const std::string& text)
{
    (TMessage().FromXmlString(text), ...);
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QelNet::XHMHeader header;
    header.ReadXml(data, static_cast<std::uint32_t>(size));

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::string name = end == std::string::npos ? input : input.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : input.substr(end + 1);
    CLobbyManager lobby{OnlineSettings{}};
    lobby.Init();
    lobby.DispatchXml(name, text.c_str());

    using namespace Lobby;
    ReadAs<RequestCreateAccount, RequestLogin, RequestLogout, RequestChat, RequestConnectedUserList,
           RequestAutomatchRegister, RequestAutomatchLeave, RequestInvitePlayerToGame, RequestCancelInvitation,
           RequestReplyToGameInvitation, RequestSignalGameStarted, RequestSignalConnectionFailed,
           RequestReportGameFinished, RequestGetPlayerStats, RequestGetRankingPage, RequestGetPlayerRankingPage>(
        text);
    return 0;
}
