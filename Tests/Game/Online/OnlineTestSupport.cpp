/*
 * Plays a CNetManager against a scripted peer over real loopback sockets, with fakes in place of
 * the game flow and lobby. SetUp finds a port, builds the manager and wires in the fakes; Connect
 * then brings manager and peer together, and PeerSends depends on that because it looks up its
 * target among the peer's connected endpoints. Time passes only in Drive, which alternates one
 * network millisecond with one update of each manager. The packet helpers afterwards pick apart
 * what the peer received.
 */
#include "OnlineTestSupport.h"

#include "Battle/CStateBattle.h"
#include "Online/QelNetManager.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace OnlineTest
{
FakeFlow::FakeFlow() : design(MakeTestDesign()) {}

FakeFlow::~FakeFlow() = default;

void FakeFlow::BuildBattle(std::int32_t localIndex)
{
    BattleInit init;
    init.warbandCount = 2;
    // With localIndex 0, warband 0 is Human and warband 1 Network; with 1 they swap. Any other
    // value makes both Network.
    init.warbands[0].Set(0, localIndex == 0 ? ControllerType::Human : ControllerType::Network, "");
    init.warbands[1].Set(1, localIndex == 1 ? ControllerType::Human : ControllerType::Network, "");
    // The battle gets a raw pointer to design, which is declared before it in the class and so
    // outlives it.
    battle = std::make_unique<CActorBattle>(design.get());
    battle->Init(init);
    PushBattleFight(*battle);
}

std::int32_t FakeLobby::GetPlayerStatInt(const std::string& statistic, const std::string& player) const
{
    const auto found = statistics.find({statistic, player});
    return found != statistics.end() ? found->second : 0;
}

DemoSheets::DemoSheets()
{
    const std::string root = TestSupport::BuiltDataRoot();
    // The texts are set up first because the sheets are handed a pointer to them.
    texts.Init("en", root);
    sheets.Init(&texts, root);
}

namespace
{
// Returns an open socket that the caller must close, or -1. Port 0 lets the system choose a free
// port.
int BindUdp(std::uint16_t port)
{
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    // No address reuse is requested, so binding fails while another socket holds the port;
    // FreePortPair relies on that to detect a taken one.
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}
}

// Keeps the first socket open while trying the next port: given 40000 it tries 40001, and starts
// again if that is taken. Both are closed before returning so the caller can bind them. 0 means
// 100 attempts failed.
std::uint16_t FreePortPair()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const int first = BindUdp(0);
        if (first < 0)
            continue;
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length);
        const std::uint16_t port = ntohs(address.sin_port);
        // 65535 + 1 would wrap to 0, and binding port 0 would succeed on some unrelated port.
        const int second = port < 65535 ? BindUdp(static_cast<std::uint16_t>(port + 1)) : -1;
        ::close(first);
        if (second >= 0)
        {
            ::close(second);
            return port;
        }
    }
    return 0;
}

HeldPort::HeldPort(std::uint16_t port) : m_socket(BindUdp(port)) {}

Bytes HeldPort::Receive()
{
    // Larger than any UDP payload, so a datagram is never cut short.
    Bytes buffer(65536);
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t received =
        ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    // An empty datagram looks the same as none waiting, and the last sender port stays unchanged.
    if (received <= 0)
        return {};
    m_lastSenderPort = ntohs(from.sin_port);
    buffer.resize(static_cast<std::size_t>(received));
    return buffer;
}

HeldPort::~HeldPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

OnlineSettings TestSettings(std::uint16_t gamePort, std::uint16_t connectivityPort)
{
    OnlineSettings settings;
    settings.gamePort = gamePort;
    settings.connectivityServerAddress = "127.0.0.1";
    settings.connectivityServerPort = connectivityPort;
    settings.lobbyAddress = "127.0.0.1";
    settings.lanBroadcastAddress = "127.255.255.255";
    return settings;
}

void MakeTestable(CNetManager& manager, bool everyAddress)
{
    QelNet::SocketSettings socket;
    socket.bindAddress = everyAddress ? "" : "127.0.0.1";
    manager.GetNet().SetNodeSettings(socket, false);
}

bool Drive(NetTest::FakeNet& net, const std::vector<CNetManager*>& managers, const std::function<bool()>& done,
    std::uint32_t maxMs)
{
    const auto deadline = std::chrono::steady_clock::now() + NetTest::DEADLINE;
    const Common::Dt frame(1);
    // The condition is tested before each step, so one that already holds costs no time; the check
    // after the loop covers the final step.
    for (std::uint32_t ms = 0; ms < maxMs && std::chrono::steady_clock::now() < deadline; ++ms)
    {
        if (done())
            return true;
        net.Run(1);
        for (CNetManager* manager : managers)
            manager->Update(frame);
    }
    return done();
}

std::vector<Bytes> PacketsOfKind(const NetTest::TestNode& node, GamePacket kind)
{
    std::vector<Bytes> packets;
    for (const Bytes& payload : node.Received())
    {
        // The first byte of a payload is its kind, so empty payloads must be ruled out before
        // reading it.
        if (!payload.empty() && payload[0] == static_cast<std::uint8_t>(kind))
            packets.push_back(payload);
    }
    return packets;
}

std::int32_t PacketValue(const Bytes& packet)
{
    std::int32_t value = 0;
    std::string reason;
    // Skips the kind byte. The packet must not be empty, since subspan(1) would then be undefined.
    PvpPackets::ReadShort(std::span<const std::uint8_t>(packet).subspan(1), value, reason);
    return value;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
    {
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

void ScriptedPeerTest::SetUp()
{
    ASSERT_TRUE(m_demo.Loaded()) << "build the DemoData target";
    m_port = FreePortPair();
    ASSERT_NE(m_port, 0);
    // The manager keeps company with members declared before it, so it is destroyed ahead of the
    // sheets, seed, flow and lobby it was given.
    m_manager =
        std::make_unique<CNetManager>(CNetManager::Services{TestSettings(m_port), &m_demo.sheets, nullptr, &m_seed});
    MakeTestable(*m_manager);
    m_manager->SetFlow(&m_flow);
    m_manager->SetLobby(&m_lobby);
    m_manager->SetWarbandFile(CNetManager::DEFAULT_PVP_WARBAND);
    // Only the peer is listed here; the manager advances through its own Update in Drive.
    m_net.nodes = {&m_peer};
}

bool ScriptedPeerTest::Drive(const std::function<bool()>& done, std::uint32_t maxMs)
{
    return OnlineTest::Drive(m_net, {m_manager.get()}, done, maxMs);
}

QelNet::Endpoint ScriptedPeerTest::ManagerEndpoint() const
{
    std::vector<QelNet::Endpoint> endpoints;
    m_peer.node.GetConnectedEndpoints(endpoints);
    // Connect reads an empty address as not yet connected.
    return endpoints.empty() ? QelNet::Endpoint() : endpoints[0];
}

void ScriptedPeerTest::PeerSends(const Bytes& packet)
{
    m_peer.node.SendData(ManagerEndpoint(), packet.data(), static_cast<std::uint32_t>(packet.size()));
}

bool ScriptedPeerTest::Connect(bool managerHosts)
{
    if (managerHosts)
    {
        // The manager already occupies m_port, so the peer starts on port 0.
        if (!m_manager->InitServer(CNetManager::DEFAULT_ARENA_MAP) || !m_peer.node.Start(0))
            return false;
        m_peer.node.GetTransport()->Connect(QelNet::Endpoint::Loopback(m_port));
    }
    else
    {
        if (!m_peer.node.Start(m_port))
            return false;
        // Reports the server directly instead of waiting for discovery, then joins by the id the
        // manager assigned.
        m_manager->OnServerFound("Field", "127.0.0.1", m_port);
        if (!m_manager->JoinServerById(m_manager->GetFoundServers().At(0).id))
            return false;
    }
    return Drive(
        [&]
        {
            // When joining, also waits for the manager's three opening payloads, so they cannot
            // arrive in the middle of a test.
            return m_manager->GetOpponent().valid && !ManagerEndpoint().address.empty() &&
                   (managerHosts || m_peer.Received().size() >= 3);
        });
}
}
