#pragma once  // Tests/libs/Qelnet/NetTestSupport.h
#include "QelNet/Log.h"
#include "QelNet/Message.h"
#include "Support/Waits.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QelNet
{
class Buffer;
class TcpClient;
}

namespace NetTest
{
// Every wait on a socket or a process gives up after this.
constexpr std::chrono::milliseconds DEADLINE = TestSupport::HANG_LIMIT;

// Registers itself with the network log hub for its lifetime and keeps every line it is given.
class CapturedLog : public QelNet::LogOutput
{
public:
    explicit CapturedLog(std::int32_t threshold = QelNet::LOG_DEBUG);
    ~CapturedLog() override;
    void Write(const std::string& line) override { lines.push_back(line); }
    bool Contains(const std::string& line) const;
    // The lines that contain the text anywhere.
    std::size_t CountContaining(const std::string& text) const;
    std::string Joined() const;

    std::vector<std::string> lines;
};

// Replaces the library's millisecond clock and wall clock for its lifetime.
class FakeClock
{
public:
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static void SetMilliseconds(std::uint32_t value);
    // The wall clock as a UTC calendar time.
    static void SetUtc(int year, int month, int day, int hour, int minute, int second);
};

// Points the local address lookup at the loopback address for its lifetime.
class LoopbackOnly
{
public:
    LoopbackOnly();
    ~LoopbackOnly();

private:
    bool m_hadValue = false;
    std::string m_previous;
};

// A raw TCP peer on 127.0.0.1 for the client tests: a listener on a free port, then one accepted connection.
// Every wait is bounded by DEADLINE and reports what it saw.
class RawPeer
{
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Waits for the client's connection (polling `client` meanwhile so its connect completes).
    bool Accept(QelNet::TcpClient& client, QelNet::MessageList& events);
    bool SendAll(const void* bytes, std::size_t length);
    bool SendAll(const std::string& bytes) { return SendAll(bytes.data(), bytes.size()); }
    // Receives exactly `length` bytes, polling `client` meanwhile so its sends go out.
    bool ReceiveExactly(QelNet::TcpClient& client, std::size_t length, std::string& outBytes,
        QelNet::MessageList& events);
    void CloseConnection();
    void CloseListener();

private:
    int m_listener = -1;
    int m_connection = -1;
    std::uint16_t m_port = 0;
};

// Polls the client until `count` events have come out (kept in order in `events`), the deadline passes or
// `maxPolls` polls were made. True when the count was reached.
bool PollForEvents(QelNet::TcpClient& client, std::size_t count, QelNet::MessageList& events,
    std::size_t maxPolls = 2000000);
// Polls `polls` times and keeps whatever comes out.
void PollTimes(QelNet::TcpClient& client, std::size_t polls, QelNet::MessageList& events);
// The class names of the events, joined by blanks, for failure messages.
std::string Names(const QelNet::MessageList& events);
// All of a buffer's bytes from offset 0, for comparing with a wire image.
std::vector<std::uint8_t> BufferBytes(const QelNet::Buffer& buffer);
// A payload of `length` bytes that no text of a log line would contain by chance.
std::string PatternPayload(std::size_t length, std::uint32_t seed);
}
