/*
 * Tests the lobby server in two ways: as a separate process that echoes frames to an
 * XHMessageProtocol client, and in-process, where the test itself turns the server's loop against
 * a plain socket. The first run checks order, content, shutdown and what the log reveals. The
 * second feeds one malformed frame per case and expects a closed connection with a logged reason.
 * The last test checks how names are made printable.
 */
#include "NetTestSupport.h"
#include "Support/ServerProcess.h"

#include "LobbyServer/LobbyServer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace QelNet;
using Clock = std::chrono::steady_clock;

TEST(LobbyServerProcess, EchoesFiftyFramesInOrderAndEndsOnSigterm)
{
    NetTest::LoopbackOnly loopback;
    ASSERT_TRUE(InitWinsock());
    TestSupport::ServerProcess server;
    ASSERT_TRUE(server.Start(VARNHOLD_LOBBY_SERVER_PATH, {"--port", "0", "--exit-after", "60"}));
    std::uint16_t port = 0;
    ASSERT_TRUE(server.ReadListeningPort(port)) << server.Output();

    XHMessageProtocol client;
    ASSERT_TRUE(client.Connect(Endpoint::Loopback(port)));
    constexpr int FRAMES = 50;
    std::vector<std::string> payloads;
    std::vector<std::int32_t> tokens;
    for (int i = 0; i < FRAMES; ++i)
    {
        // Sizes grow evenly from 0 to 200000: frame 1 has 200000 / 49 = 4081 bytes. Multiplying
        // before dividing makes the last frame hit 200000 exactly, and frame 0 covers the empty
        // payload.
        payloads.push_back(NetTest::PatternPayload(static_cast<std::size_t>(i) * 200000 / (FRAMES - 1), i));
        tokens.push_back(client.SendFrame("Echo" + std::to_string(i), payloads.back().data(),
            static_cast<std::uint32_t>(payloads.back().size())));
    }

    int received = 0;
    std::string seen;
    // Five megabytes each way through a sanitized server process: on a loaded machine that outlasts the ten seconds
    // an in-process exchange is given.
    const auto deadline = Clock::now() + TestSupport::ServerProcess::DEADLINE;
    // `received` is also the index of the frame expected next, so a lost, doubled or swapped echo
    // fails at once. The poll count and the clock both bound the loop.
    for (int polls = 0; received < FRAMES && polls < 20000000 && Clock::now() < deadline; ++polls)
    {
        std::unique_ptr<Message> event = client.Poll();
        if (event == nullptr)
            continue;
        // Names of other events are gathered as well, so a timeout can show what arrived instead
        // of the frames.
        seen += event->GetClassName() + " ";
        if (!IsA<MessageXHMData>(*event))
            continue;
        const auto& frame = static_cast<const MessageXHMData&>(*event);
        ASSERT_EQ(frame.header.MessageName, "Echo" + std::to_string(received));
        ASSERT_EQ(frame.GetPayload(), payloads[static_cast<std::size_t>(received)]) << "frame " << received;
        ++received;
    }
    ASSERT_EQ(received, FRAMES) << seen.substr(0, 2000);
    client.Disconnect();

    int status = 0;
    ASSERT_TRUE(server.Terminate(status)) << server.Output();
    // Separates a normal exit from death by a signal; the exit status has meaning only in the
    // first case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Names, tokens and client numbers only: no payload byte (all of them are above 0x7F) reaches the log.
    std::istringstream lines(server.Output());
    std::string line;
    int frameLines = 0;
    while (std::getline(lines, line))
    {
        unsigned client = 0;
        unsigned frame = 0;
        int token = 0;
        int answer = 0;
        unsigned a = 0;
        unsigned b = 0;
        char end = 0;
        // The final %c in the patterns catches trailing text. A clean connect line converts 2
        // values, but one extra character makes it 3, and the line counts as unknown.
        const bool known = line.rfind("listening on 127.0.0.1:", 0) == 0 || line == "stopping" ||
                           std::sscanf(line.c_str(), "client %u connected from 127.0.0.1:%u%c", &a, &b, &end) == 2 ||
                           std::sscanf(line.c_str(), "client %u frame Echo%u token %d answered with token %d%c",
                               &client, &frame, &token, &answer, &end) == 4 ||
                           line.rfind("client 1 closed: ", 0) == 0;
        EXPECT_TRUE(known) << line;
        // The cast matters where char is signed: a byte such as 0x90 would be negative there and
        // pass the comparison.
        for (char c : line)
            EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << line;
        frameLines += line.find(" frame ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(frameLines, FRAMES);
    EXPECT_NE(server.Output().find("frame Echo0 token " + std::to_string(tokens[0]) + " answered with token 1"),
        std::string::npos)
        << server.Output();
}

// The server's closing rules, run in-process against a raw socket.
struct BadFrame
{
    const char* name;
    std::string bytes;
    std::string reason;
};
// Prefixes the header with its length as four bytes, low byte first: "<Header" has 7 characters
// and gets 07 00 00 00.
std::string WithLength(const std::string& header)
{
    std::string word(4, '\0');
    const auto length = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i)
        word[i] = static_cast<char>(length >> (8 * i));
    return word + header;
}
// The first entry passes its length explicitly because the text contains zero bytes. It reads as
// 0x1001, 4097, one above the limit, and has no header behind it, so the length alone must cause
// the refusal.
const BadFrame BAD_FRAMES[] = {
    {"HeaderTooLong", std::string("\x01\x10\x00\x00", 4), "header length 4097 above 4096"},
    {"Unparsable", WithLength("<Header"), "header does not parse"},
    {"NegativeSize", WithLength("<H><D MessageName=\"A\" size=\"-1\"/></H>"), "payload size -1 outside 0 to 4194304"},
    {"Compressed", WithLength("<H><D MessageName=\"A\" size=\"0\" zipped=\"yes\"/></H>"), "compressed frame"},
};
class LobbyServerClosing : public testing::TestWithParam<BadFrame> {};
TEST_P(LobbyServerClosing, ClientWhoseFrameBreaksTheRulesIsClosed)
{
    // Declared before the server because the server's log callback refers to it and must not
    // outlive it.
    std::vector<std::string> lines;
    LobbyServer::CLobbyServer server([&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(server.Open(0));

    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.GetPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Server and client share this thread. The connect can finish before RunOnce has run, since
    // the system completes connections to a listening socket on its own.
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::send(socket, GetParam().bytes.data(), GetParam().bytes.size(), MSG_NOSIGNAL),
        static_cast<ssize_t>(GetParam().bytes.size()));

    char byte = 0;
    ssize_t result = -1;
    const auto deadline = Clock::now() + NetTest::DEADLINE;
    for (int rounds = 0; rounds < 100000 && Clock::now() < deadline; ++rounds)
    {
        server.RunOnce(1);
        // Without waiting, recv gives -1 while nothing has come and 0 once the peer has closed. A
        // positive result would mean the server sent something, and a timeout leaves -1; both fail
        // the check below.
        result = ::recv(socket, &byte, 1, MSG_DONTWAIT);
        if (result >= 0)
            break;
    }
    ::close(socket);
    EXPECT_EQ(result, 0);  // closed by the server, nothing sent
    EXPECT_EQ(server.GetClientCount(), 0u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "client 1 closed: " + GetParam().reason);
}
// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique.
INSTANTIATE_TEST_SUITE_P(LobbyServer, LobbyServerClosing, testing::ValuesIn(BAD_FRAMES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LobbyServer, PrintableNamesHideControlBytes)
{
    // A control byte becomes one question mark, so a name cannot break a log line in two. Long
    // names are cut to 128 characters.
    EXPECT_EQ(LobbyServer::PrintableName("Req\nuest\x1b"), "Req?uest?");
    EXPECT_EQ(LobbyServer::PrintableName(std::string(300, 'n')).size(), 128u);
}
}
