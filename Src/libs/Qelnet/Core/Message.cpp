/*
 * Gives messages a printable class name and turns numeric result, mode and state codes into text
 * through one table.
 */
#include "QelNet/Message.h"

#include <iterator>

namespace QelNet
{
QELNET_DEFINE_ROOT_CLASS(Message, "QelNet::Message")

std::string Message::ToString() const
{
    return "Message Type : " + GetClassName();
}

const char* ResultCodeToString(std::uint32_t code)
{
    // 0 to 14 are join results; 15 to 17 connectivity modes and 18 to 21 session states share the table.
    static const char* const NAMES[] = {
        "Ok",
        "Pending",
        "CouldNotConnectHost",
        "NoResponseFromHost",
        "CouldNotConnectAllMembers",
        "RefusedByHost",
        "ErrorInProcess",
        "AliasNotFound",
        "CannotConnectConnectivityServer",
        "NoAliasResolutionResponse",
        "SessionLeft",
        "RemovedByHost",
        "LostConnectionWithHost",
        "SessionEstablishementError",
        "SessionOver",
        "Unset",
        "AllToAll",
        "AllToHost",
        "Offline",
        "Hosting",
        "ConnectSessionPending",
        "InSession",
    };
    // The table has 22 entries, so 21 still gives "InSession" and 22 is the first code refused.
    // The code is unsigned, so a negative value cast by a caller is refused here too.
    if (code >= std::size(NAMES))
        return "UNMATCHED ENUM VALUE";
    return NAMES[code];
}
}
