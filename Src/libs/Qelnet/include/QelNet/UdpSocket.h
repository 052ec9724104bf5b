#pragma once  // Src/libs/Qelnet/include/QelNet/UdpSocket.h
#include "QelNet/Datagram.h"
#include "QelNet/Endpoint.h"

#include <cstdint>
#include <deque>
#include <string>

namespace QelNet
{
// The transport's one non-blocking UDP socket. Each Poll reads the waiting datagrams (at most
// MAX_DATAGRAMS_PER_POLL) into pooled datagrams; it can drop a share of them and hold them back by a fixed
// delay, to try the transport on a bad network. Used by one thread at a time (the transport's, inside its
// connection-table lock); the settings are made before Open.
class UdpSocket
{
public:
    // A flood that never lets the socket run dry must not keep a tick from its channel work.
    static constexpr std::uint32_t MAX_DATAGRAMS_PER_POLL = 1024;
    static constexpr int BUFFER_BYTES = 1048576;
    // Datagrams read by one system call of a poll.
    static constexpr std::uint32_t READ_BATCH = 32;

    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds the socket on the port (0: any free port, then read back into GetLocalPort). False with an
    // Error line under "Sockets" when any step fails; the socket is then closed.
    bool Open(std::uint16_t port);
    void Close();
    // True when the datagram was handed to the platform. False without a line when the socket would block;
    // false with a line for an endpoint that is not a dotted address or any other error.
    bool SendTo(const Endpoint& endpoint, const std::uint8_t* bytes, std::uint32_t length);
    // Reads one datagram into `buffer` (MAX_DATAGRAM_SIZE bytes). True with `outLength` > 0 for a datagram, true
    // with length 0 when nothing was read (`outMore` false when the socket is empty), false for an error that
    // ends the poll (logged).
    bool ReceiveFrom(std::uint32_t& outLength, std::uint8_t* buffer, Endpoint& outEndpoint, bool& outMore);
    // Fills the received list; releases the delayed datagrams whose time has passed.
    void Poll();
    // Waits at most timeoutMs for a datagram (or a pending error) to read, or for `wake` to be signalled
    // (WSA_INVALID_EVENT: the socket alone); does not reset `wake`. True when either happened or the time passed;
    // false at once when the platform refuses the wait. `outSignalled`: `wake` was found set (true too when the
    // wait was refused, as then nothing is known). Any thread, while the socket stays open.
    bool WaitForData(std::uint32_t timeoutMs, Winsock::WSAEVENT wake, bool& outSignalled) const;
    // The oldest received datagram, or null.
    DatagramPtr PopReceived();

    // 0 to 100: share of received datagrams dropped (0: none).
    void SetLossPercent(float percent) { m_lossPercent = percent; }
    // Milliseconds received datagrams are held back (0: none).
    void SetAddedLatency(std::uint32_t milliseconds) { m_addedLatency = milliseconds; }
    // The local address to bind, as dotted text; empty (the default) binds every address.
    void SetBindAddress(const std::string& dotted) { m_bindAddress = dotted; }
    float GetLossPercent() const { return m_lossPercent; }
    std::uint32_t GetAddedLatency() const { return m_addedLatency; }
    std::uint16_t GetLocalPort() const { return m_localPort; }
    bool IsOpen() const { return m_handle != 0; }

private:
    struct Delayed
    {
        std::uint32_t releaseTime = 0;
        DatagramPtr datagram;
    };

    // The endpoint of a datagram's sender.
    void SourceOf(const sockaddr_in& from, Endpoint& outEndpoint);
    // Drops a read datagram by the loss share, or queues it (held back by the added latency). Empty ones are
    // ignored.
    void Take(const std::uint8_t* bytes, std::uint32_t length, const sockaddr_in& from, std::uint32_t now);

    Winsock::SOCKET m_handle = 0;
    std::deque<DatagramPtr> m_received;
    std::deque<Delayed> m_delayed;
    float m_lossPercent = 0.0f;
    std::uint32_t m_addedLatency = 0;
    std::uint16_t m_localPort = 0;
    std::string m_bindAddress;
    // The last conversions between endpoints and socket addresses, kept for the next datagram of the same peer.
    Endpoint m_lastSource;
    std::string m_destinationText;
    std::uint32_t m_destinationIp = 0;
    bool m_destinationValid = false;
};
}
