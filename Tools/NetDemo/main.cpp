// A small demonstration of the network library.
//   VarnholdNetDemo xhm HOST:PORT NAME PAYLOAD-FILE
// Connects to an XHM server, sends one frame named NAME carrying the file's bytes, then prints every frame that
// comes back (name, token and payload size, never the payload) until Ctrl+C.
//   VarnholdNetDemo udp-echo --port P [--loss PCT]
// A node on UDP port P that sends every message it receives back to its sender, until Ctrl+C; then prints the
// messages it echoed and the transport's statistics.
//   VarnholdNetDemo udp-send HOST:PORT --count N --size S [--loss PCT]
// Connects a node to HOST:PORT, sends N reliable messages of S bytes, waits for their echoes (checked byte for
// byte), and prints the messages delivered, the time taken and the transport's statistics.
// --loss drops that share of the datagrams the node receives.
//   VarnholdNetDemo host ALIAS --server HOST:PORT [--port P]
// Opens a session (members connected to the host only), registers ALIAS with the connectivity server and prints
// every message it gets until Ctrl+C, which closes the session.
//   VarnholdNetDemo join ALIAS --server HOST:PORT [--port P]
// Joins the session registered as ALIAS and prints every message it gets; Ctrl+C leaves the session (the host
// then shows the member destroyed). Ends by itself when the join fails or the session ends.
// Both take a free UDP port unless --port is given.
#include "QelNet/ClientConnectivity.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Node.h"
#include "QelNet/P2PSessionManagerHost.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Written by the signal handler and polled by the loops of every command; volatile sig_atomic_t is
// the kind of object a handler may write. Nothing sets it back to 0, so a Ctrl+C that lands during
// setup still ends the first loop at its first test.
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

// Returns 2, the exit code for a bad command line; the commands return 1 for what fails at run
// time.
int Usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s xhm HOST:PORT NAME PAYLOAD-FILE\n"
        "       %s udp-echo --port P [--loss PCT]\n"
        "       %s udp-send HOST:PORT --count N --size S [--loss PCT]\n"
        "       %s host ALIAS --server HOST:PORT [--port P]\n"
        "       %s join ALIAS --server HOST:PORT [--port P]\n",
        program, program, program, program, program);
    return 2;
}

// "HOST:PORT" with a port of 1 to 65535.
bool SplitTarget(const std::string& target, std::string& outHost, std::uint16_t& outPort)
{
    // The last colon splits the text, so a host may hold colons itself: "::1:8000" gives the host
    // "::1" and the port 8000.
    const std::size_t colon = target.rfind(':');
    char* end = nullptr;
    const unsigned long port = colon != std::string::npos ? std::strtoul(target.c_str() + colon + 1, &end, 10) : 0;
    // The missing colon is tested first, because end is still null then and *end must not be read.
    // "host:" leaves end where the digits should start and "host:80x" leaves it on the x; both are
    // refused. A number too large for unsigned long comes back as the largest value and fails the
    // 65535 test. The outputs are written only after all of this has passed.
    if (colon == std::string::npos || end == target.c_str() + colon + 1 || *end != '\0' || port == 0 || port > 65535)
    {
        std::fprintf(stderr, "%s is not HOST:PORT\n", target.c_str());
        return false;
    }
    outHost = target.substr(0, colon);
    outPort = static_cast<std::uint16_t>(port);
    return true;
}

// Takes the length from the end of the file and checks it before the buffer is sized, so outBytes
// never grows past MAX_PAYLOAD_SIZE. RunXhm relies on that limit when it casts the size to 32
// bits.
bool ReadPayload(const char* path, std::vector<char>& outBytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0 || length > QelNet::XHMHeader::MAX_PAYLOAD_SIZE)
    {
        std::fprintf(stderr, "%s is larger than a frame may carry (%d bytes)\n", path, QelNet::XHMHeader::MAX_PAYLOAD_SIZE);
        return false;
    }
    file.seekg(0, std::ios::beg);
    outBytes.resize(static_cast<std::size_t>(length));
    // A read that comes up short sets the stream's fail state and gives false. An empty file is a
    // valid payload of 0 bytes.
    return static_cast<bool>(file.read(outBytes.data(), length)) || length == 0;
}

// The arguments and the payload file are checked before the network is touched. Only a stop signal
// ends the loop with 0; a failed, lost or closed connection returns 1.
int RunXhm(const std::string& target, const std::string& name, const char* payloadPath)
{
    std::string host;
    std::uint16_t port = 0;
    if (!SplitTarget(target, host, port))
        return 2;
    std::vector<char> payload;
    if (!ReadPayload(payloadPath, payload))
        return 1;
    if (!QelNet::InitWinsock())
        return 1;
    // Built after InitWinsock, because a name lookup on Windows needs Winsock to be up.
    const QelNet::Endpoint server(host, port, true);
    if (server.status != QelNet::Endpoint::STATUS_VALID)
    {
        std::fprintf(stderr, "cannot resolve %s\n", server.host.c_str());
        return 1;
    }

    QelNet::XHMessageProtocol link;
    if (!link.Connect(server))
    {
        std::fprintf(stderr, "cannot connect to %s\n", server.ToString().c_str());
        return 1;
    }
    // The frame is handed over as soon as Connect returns, without waiting for the
    // MessageConnectionAccepted that the loop reports later. The token is kept so that the "sent"
    // line can show it. The payload vector lives until the function returns, so its bytes outlast
    // the loop.
    const std::int32_t token = link.SendFrame(name, payload.data(), static_cast<std::uint32_t>(payload.size()));
    bool sent = false;
    while (g_stop == 0)
    {
        std::unique_ptr<QelNet::Message> event = link.Poll();
        if (event == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The static_cast below checks nothing at run time, so this IsA test has to come first.
        if (QelNet::IsA<QelNet::MessageXHMData>(*event))
        {
            const auto& frame = static_cast<const QelNet::MessageXHMData&>(*event);
            std::printf("frame %s token %d payload %u bytes\n", frame.header.MessageName.c_str(),
                frame.header.MessageToken, frame.payloadLength);
        }
        else if (QelNet::IsA<QelNet::MessageConnectionAccepted>(*event))
        {
            std::printf("connected to %s\n", server.ToString().c_str());
        }
        else if (QelNet::IsA<QelNet::MessageDataSent>(*event) && !sent)
        {
            // Only the first MessageDataSent prints the line; later ones match no branch and are
            // dropped.
            sent = true;
            std::printf("sent %s token %d payload %zu bytes\n", name.c_str(), token, payload.size());
        }
        else if (QelNet::IsA<QelNet::MessageConnectionFailed>(*event) ||
                 QelNet::IsA<QelNet::MessageConnectionLost>(*event) ||
                 QelNet::IsA<QelNet::MessageDisconnection>(*event))
        {
            std::printf("%s\n", event->GetClassName().c_str());
            return 1;
        }
        // A stdout that goes to a pipe or a file is buffered in blocks; the flush lets a reader
        // see each event as it happens.
        std::fflush(stdout);
    }
    return 0;
}

// The options after the command: "--name value" pairs.
bool ReadOptions(int argc, char** argv, int first, std::map<std::string, std::string>& outOptions)
{
    // Steps through name and value together, so a last name without a value fails. With "--port
    // 5000 --loss 10" the map gets port=5000 and loss=10. A name given twice keeps its later
    // value.
    for (int i = first; i < argc; i += 2)
    {
        if (std::strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc)
            return false;
        outOptions[argv[i] + 2] = argv[i + 1];
    }
    return true;
}

// An absent option leaves outValue as the caller set it, which is how the defaults work, and
// passes unless it is required. A value that is present is stored before it is checked, so
// outValue counts only when the result is true.
bool ReadNumber(const std::map<std::string, std::string>& options, const char* name, unsigned long maximum,
    unsigned long& outValue, bool required)
{
    const auto found = options.find(name);
    if (found == options.end())
        return !required;
    char* end = nullptr;
    outValue = std::strtoul(found->second.c_str(), &end, 10);
    // The empty text needs its own test: strtoul reads it as 0 and leaves end on the terminator,
    // which looks like a complete number. "12a" stops on the a and is refused.
    if (found->second.empty() || *end != '\0' || outValue > maximum)
    {
        std::fprintf(stderr, "--%s %s is not a number from 0 to %lu\n", name, found->second.c_str(), maximum);
        return false;
    }
    return true;
}

// Both callers print before Node::Stop, while the node's transport is still running.
void PrintStatistics(QelNet::Node& node)
{
    for (const auto& [key, value] : node.GetTransport()->GetStatistics())
        std::printf("  %s = %g\n", key.c_str(), value);
}

// The socket settings are given to the node before Start opens the socket. Port 0 asks for a free
// port. Since Winsock is brought up here, the callers resolve their Endpoints only after this has
// succeeded.
bool StartNode(QelNet::Node& node, std::uint16_t port, unsigned long lossPercent)
{
    QelNet::SocketSettings settings;
    settings.lossPercent = static_cast<float>(lossPercent);
    node.SetSocketSettings(settings);
    if (!QelNet::InitWinsock() || !node.Start(port))
    {
        std::fprintf(stderr, "cannot open UDP port %u\n", port);
        return false;
    }
    return true;
}

int RunUdpEcho(const std::map<std::string, std::string>& options)
{
    unsigned long port = 0;
    unsigned long loss = 0;
    if (!ReadNumber(options, "port", 65535, port, true) || !ReadNumber(options, "loss", 100, loss, false))
        return 2;
    QelNet::Node node;
    node.SetName("Echo Node");
    if (!StartNode(node, static_cast<std::uint16_t>(port), loss))
        return 1;
    // The port is asked of the transport rather than taken from the option: with --port 0 the
    // system picks it, and this line is where the user learns it.
    std::printf("echoing on UDP port %u\n", node.GetTransport()->GetLocalPort());
    std::fflush(stdout);
    unsigned long echoed = 0;
    while (g_stop == 0)
    {
        std::unique_ptr<QelNet::Message> message = node.PopMessage();
        if (message == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // An unchecked cast: event may be used only inside a branch whose IsA test has passed.
        auto* event = static_cast<QelNet::TransportMessage*>(message.get());
        if (QelNet::IsA<QelNet::MessageIncomingData>(*message))
        {
            QelNet::Buffer* data = event->GetData();
            node.SendData(event->endpoint, data->GetData(), data->GetSize());
            ++echoed;
        }
        else if (QelNet::IsA<QelNet::TransportMessage>(*message))
        {
            std::printf("%s %s\n", message->GetClassName().c_str(), event->endpoint.ToString().c_str());
            std::fflush(stdout);
        }
    }
    std::printf("echoed %lu messages\n", echoed);
    PrintStatistics(node);
    node.Stop();
    return 0;
}

// Sends the whole batch once the connection is accepted, then counts what comes back until
// delivered reaches count. With --count 0 the loop never runs and the result is 0.
int RunUdpSend(const std::string& target, const std::map<std::string, std::string>& options)
{
    std::string host;
    std::uint16_t port = 0;
    unsigned long count = 0;
    unsigned long size = 0;
    unsigned long loss = 0;
    if (!SplitTarget(target, host, port) || !ReadNumber(options, "count", 10000000, count, true) ||
        !ReadNumber(options, "size", 1048576, size, true) || !ReadNumber(options, "loss", 100, loss, false))
        return 2;
    QelNet::Node node;
    node.SetName("Sending Node");
    if (!StartNode(node, 0, loss))
        return 1;
    const QelNet::Endpoint peer(host, port, true);
    if (peer.status != QelNet::Endpoint::STATUS_VALID)
    {
        std::fprintf(stderr, "cannot resolve %s\n", host.c_str());
        return 1;
    }
    node.GetTransport()->Connect(peer);
    std::vector<std::uint8_t> payload(size);
    // The pattern starts 7, 38, 69 and wraps at a byte: index 9 gives 286, stored as 30. As 31 is
    // odd, it repeats only after 256 bytes, so an echo with its bytes shifted by less than that
    // doesn't compare equal.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // The clock starts before the connection is accepted, so the printed time holds the connecting
    // as well as the sending and the echoes.
    const auto started = std::chrono::steady_clock::now();
    unsigned long delivered = 0;
    unsigned long wrong = 0;
    bool sent = false;
    while (g_stop == 0 && delivered < count)
    {
        std::unique_ptr<QelNet::Message> message = node.PopMessage();
        if (message == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        auto* event = static_cast<QelNet::TransportMessage*>(message.get());
        // The sent flag keeps a second acceptance from queueing the batch again.
        if (QelNet::IsA<QelNet::MessageConnectionAccepted>(*message) && !sent)
        {
            std::printf("connected to %s\n", peer.ToString().c_str());
            for (unsigned long i = 0; i < count; ++i)
                node.SendData(peer, payload.data(), static_cast<std::uint32_t>(size));
            sent = true;
        }
        else if (QelNet::IsA<QelNet::MessageIncomingData>(*message))
        {
            QelNet::Buffer* data = event->GetData();
            // The sizes are compared first; std::equal reads size bytes from the buffer and must
            // not run on a shorter one.
            const bool same = data->GetSize() == size &&
                              std::equal(payload.begin(), payload.end(), data->GetData());
            wrong += same ? 0 : 1;
            // A wrong echo counts as delivered too, so the loop can still finish; it is the wrong
            // counter that turns the exit code into 1.
            ++delivered;
        }
        else if (QelNet::IsA<QelNet::MessageConnectionFailed>(*message) ||
                 QelNet::IsA<QelNet::MessageConnectionLost>(*message) ||
                 QelNet::IsA<QelNet::MessageDisconnection>(*message))
        {
            std::printf("%s\n", message->GetClassName().c_str());
            // Leaves only the loop, so the totals and the statistics are still printed for a
            // broken connection. The exit code is then 1, as delivered is below count.
            break;
        }
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("delivered %lu of %lu messages of %lu bytes (%lu not as sent) in %lld ms\n", delivered, count, size,
        wrong, static_cast<long long>(elapsed));
    PrintStatistics(node);
    node.GetTransport()->Disconnect(peer);
    node.Stop();
    return delivered == count && wrong == 0 ? 0 : 1;
}

// The node's next message, printed; null (after a millisecond's sleep) when there is none.
std::unique_ptr<QelNet::Message> PrintNextMessage(QelNet::Node& node)
{
    std::unique_ptr<QelNet::Message> message = node.PopMessage();
    if (message == nullptr)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return nullptr;
    }
    std::printf("%s\n", message->ToString().c_str());
    std::fflush(stdout);
    return message;
}

// Hosts (`hosting`) or joins the session registered as `alias`.
int RunSession(bool hosting, const std::string& alias, const std::map<std::string, std::string>& options)
{
    std::string serverHost;
    std::uint16_t serverPort = 0;
    unsigned long port = 0;
    // ReadOptions only collects the pairs, so a missing --server has to be noticed here.
    const auto server = options.find("server");
    if (server == options.end())
    {
        std::fprintf(stderr, "--server HOST:PORT is required\n");
        return 2;
    }
    if (!SplitTarget(server->second, serverHost, serverPort) || !ReadNumber(options, "port", 65535, port, false))
        return 2;
    QelNet::Node node;
    node.SetName(hosting ? "Session Host" : "Session Peer");
    if (!StartNode(node, static_cast<std::uint16_t>(port), 0))
        return 1;
    const QelNet::Endpoint serverEndpoint(serverHost, serverPort, true);
    if (serverEndpoint.status != QelNet::Endpoint::STATUS_VALID)
    {
        std::fprintf(stderr, "cannot resolve %s\n", serverHost.c_str());
        return 1;
    }

    // The connectivity client goes first, so the session manager finds it when it is attached.
    QelNet::ClientConnectivity client;
    client.SetServerEndpoint(serverEndpoint);
    node.AddService(&client);
    QelNet::P2PSessionManagerHost host;
    QelNet::P2PSessionManagerPeer peer;
    // Both managers exist but only the chosen one is attached to the node. The cast on host gives
    // the two branches a common type, to which peer then converts.
    QelNet::P2PSessionManager& manager = hosting ? static_cast<QelNet::P2PSessionManager&>(host) : peer;
    manager.SetLocalName(hosting ? "Host" : "Peer");
    node.AddService(&manager);
    std::printf("%s on UDP port %u, connectivity server %s\n", hosting ? "hosting" : "joining",
        node.GetTransport()->GetLocalPort(), serverEndpoint.ToString().c_str());
    if (hosting)
    {
        // The session is open before its alias is registered, so the alias doesn't name a closed
        // one.
        host.SetSessionOpen(true);
        client.RegisterAlias(alias);
    }
    else
    {
        peer.JoinSession(alias);
    }
    std::fflush(stdout);

    int result = 0;
    while (g_stop == 0)
    {
        std::unique_ptr<QelNet::Message> message = PrintNextMessage(node);
        // A host runs on whatever arrives and stops only on the signal; the tests below are for a
        // joining peer.
        if (message == nullptr || hosting)
            continue;
        // A result of 0 is a successful join and the loop goes on. Any other ends the program with
        // 1, while a session that ends or a Ctrl+C gives 0.
        const bool joinFailed = QelNet::IsA<QelNet::MessageResponseJoinSession>(*message) &&
                                static_cast<const QelNet::MessageResponseJoinSession&>(*message).result != 0;
        if (joinFailed || QelNet::IsA<QelNet::MessageSessionEnd>(*message))
        {
            result = joinFailed ? 1 : 0;
            break;
        }
    }
    // A peer leaves only if its state says it is in a session; after a failed join there is none
    // to leave.
    if (hosting)
        host.SetSessionOpen(false);
    else if (peer.GetState() == QelNet::P2PSessionManager::STATE_IN_SESSION)
        peer.LeaveSession(QelNet::LEAVE_LOCAL);
    // The last words: the disconnects going out and what they bring back.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Runs on the clock alone, since g_stop is usually set by now, and keeps popping and printing
    // what the goodbyes bring.
    while (std::chrono::steady_clock::now() < end)
        PrintNextMessage(node);
    // The client and the managers are locals declared after node, so they are destroyed before it.
    // They are detached here so that node keeps no pointer to them. The early returns above all
    // come before the first AddService.
    node.RemoveAllServices();
    node.Stop();
    return result;
}
}

// Chooses the command by argv[1] and by the number of arguments. Options start at index 2 for
// udp-echo and at 3 for the commands that take a target or an alias first. The handlers are
// installed before any command runs. A command with missing arguments or a broken option list
// matches no branch and falls through to Usage.
int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage(argv[0]);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::map<std::string, std::string> options;
    if (std::strcmp(argv[1], "xhm") == 0 && argc == 5)
        return RunXhm(argv[2], argv[3], argv[4]);
    if (std::strcmp(argv[1], "udp-echo") == 0 && ReadOptions(argc, argv, 2, options))
        return RunUdpEcho(options);
    if (std::strcmp(argv[1], "udp-send") == 0 && argc >= 3 && ReadOptions(argc, argv, 3, options))
        return RunUdpSend(argv[2], options);
    const bool session = std::strcmp(argv[1], "host") == 0 || std::strcmp(argv[1], "join") == 0;
    if (session && argc >= 3 && ReadOptions(argc, argv, 3, options))
        return RunSession(std::strcmp(argv[1], "host") == 0, argv[2], options);
    return Usage(argv[0]);
}
