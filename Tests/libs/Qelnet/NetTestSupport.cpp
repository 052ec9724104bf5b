/*
 * Supplies the network tests with a log capture, settable clocks, an address override, a raw TCP
 * peer and polling loops for a TcpClient. The first three install themselves in the constructor
 * and withdraw in the destructor, so they have to live as long as the code they influence. The
 * peer's accept and receive loops poll the client between socket calls, so one thread can drive
 * both ends. Events that come out on the way are appended to the caller's list and not lost.
 */
#include "NetTestSupport.h"

#include "Platform/Winsock/Winsock.h"
#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/TcpClient.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace NetTest
{
namespace
{
// The clock sources are plain functions without an object, so their values live here and are
// shared by the whole process. Being atomic, they can be read from other threads while a test
// changes them.
std::atomic<std::uint32_t> g_milliseconds{0};
std::atomic<std::uint64_t> g_fileTime{0};

std::uint32_t FakeMilliseconds()
{
    return g_milliseconds.load();
}

std::uint64_t FakeFileTime()
{
    return g_fileTime.load();
}

using Clock = std::chrono::steady_clock;
}

CapturedLog::CapturedLog(std::int32_t threshold)
{
    // Set before registering, so the hub never meets this output with another level.
    minLevel = threshold;
    QelNet::Log::GetInstance().AddOutput(this);
}

CapturedLog::~CapturedLog()
{
    // The hub was given this object's address, which must not outlive it.
    QelNet::Log::GetInstance().RemoveOutput(this);
}

bool CapturedLog::Contains(const std::string& line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t CapturedLog::CountContaining(const std::string& text) const
{
    // Counts lines, not occurrences: a line holding the text twice adds one.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
        [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::string CapturedLog::Joined() const
{
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    return joined;
}

FakeClock::FakeClock()
{
    // Both values are in place before the functions are installed, so the first reading is already
    // 0 ms and the fixed date.
    g_milliseconds.store(0);
    SetUtc(2011, 11, 5, 9, 4, 7);
    QelNet::SetClockSourcesForTesting(FakeMilliseconds, FakeFileTime);
}

FakeClock::~FakeClock()
{
    QelNet::SetClockSourcesForTesting(nullptr, nullptr);
}

void FakeClock::SetMilliseconds(std::uint32_t value)
{
    g_milliseconds.store(value);
}

void FakeClock::SetUtc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so November 2011 is stored as 111 and 10.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm takes the fields as UTC, so the machine's time zone has no influence.
    const std::uint64_t unixSeconds = static_cast<std::uint64_t>(::timegm(&parts));
    // Shifts the Unix time to the 1601 epoch in microseconds, then scales to units of 100 ns. Unix
    // second 0 becomes 116444736000000000.
    g_fileTime.store((unixSeconds * 1000000ull + 11644473600000000ull) * 10ull);
}

LoopbackOnly::LoopbackOnly()
{
    if (const char* previous = std::getenv("VARNHOLD_NET_LOCAL_ADDRESSES"))
    {
        // The flag keeps a variable that was set but empty apart from one that was not set; the
        // destructor restores the first and removes the second.
        m_hadValue = true;
        m_previous = previous;
    }
    ::setenv("VARNHOLD_NET_LOCAL_ADDRESSES", "127.0.0.1", 1);
}

LoopbackOnly::~LoopbackOnly()
{
    if (m_hadValue)
        ::setenv("VARNHOLD_NET_LOCAL_ADDRESSES", m_previous.c_str(), 1);
    else
        ::unsetenv("VARNHOLD_NET_LOCAL_ADDRESSES");
}

RawPeer::RawPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system choose a free one, which getsockname then reports. If a call
    // fails, m_port stays 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

RawPeer::~RawPeer()
{
    CloseConnection();
    CloseListener();
}

bool RawPeer::Accept(QelNet::TcpClient& client, QelNet::MessageList& events)
{
    CloseConnection();
    const auto deadline = Clock::now() + DEADLINE;
    while (Clock::now() < deadline)
    {
        // Waits at most 1 ms, so the client is polled again soon and its connect can go on.
        pollfd entry{m_listener, POLLIN, 0};
        if (::poll(&entry, 1, 1) > 0)
        {
            m_connection = ::accept(m_listener, nullptr, nullptr);
            return m_connection >= 0;
        }
        if (auto event = client.Poll())
            events.push_back(std::move(event));
    }
    return false;
}

bool RawPeer::SendAll(const void* bytes, std::size_t length)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::size_t sent = 0;
    const auto deadline = Clock::now() + DEADLINE;
    while (sent < length && Clock::now() < deadline)
    {
        // MSG_NOSIGNAL turns a broken connection into an error instead of a signal that ends the
        // process, and MSG_DONTWAIT keeps the deadline effective. The client is not polled here.
        const ssize_t count = ::send(m_connection, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0)
            sent += static_cast<std::size_t>(count);
        else if (count < 0 && errno != EAGAIN)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return sent == length;
}

bool RawPeer::ReceiveExactly(QelNet::TcpClient& client, std::size_t length, std::string& outBytes,
    QelNet::MessageList& events)
{
    outBytes.clear();
    const auto deadline = Clock::now() + DEADLINE;
    char chunk[65536];
    while (outBytes.size() < length && Clock::now() < deadline)
    {
        if (auto event = client.Poll())
            events.push_back(std::move(event));
        // Never asks for more than is still due, so later bytes stay in the socket for the next
        // call. For 70000 bytes the first request is 65536.
        const ssize_t count =
            ::recv(m_connection, chunk, std::min(sizeof(chunk), length - outBytes.size()), MSG_DONTWAIT);
        // A negative count is retried until the deadline, while 0 means the other end has closed.
        if (count > 0)
            outBytes.append(chunk, static_cast<std::size_t>(count));
        else if (count == 0)
            return false;
    }
    return outBytes.size() == length;
}

void RawPeer::CloseConnection()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

void RawPeer::CloseListener()
{
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

bool PollForEvents(QelNet::TcpClient& client, std::size_t count, QelNet::MessageList& events, std::size_t maxPolls)
{
    const auto deadline = Clock::now() + DEADLINE;
    // Events already in the list count too: with two present, a count of 3 waits for one more.
    // Only an idle poll sleeps, and only at polls 63, 127 and so on, to keep the loop quick.
    for (std::size_t polls = 0; events.size() < count && polls < maxPolls && Clock::now() < deadline; ++polls)
    {
        if (auto event = client.Poll())
            events.push_back(std::move(event));
        else if (polls % 64 == 63)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return events.size() >= count;
}

void PollTimes(QelNet::TcpClient& client, std::size_t polls, QelNet::MessageList& events)
{
    for (std::size_t i = 0; i < polls; ++i)
    {
        if (auto event = client.Poll())
            events.push_back(std::move(event));
    }
}

std::string Names(const QelNet::MessageList& events)
{
    std::string names;
    for (const auto& event : events)
        names += event->GetClassName() + " ";
    return names;
}

std::vector<std::uint8_t> BufferBytes(const QelNet::Buffer& buffer)
{
    return std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

std::string PatternPayload(std::size_t length, std::uint32_t seed)
{
    std::string payload(length, '\0');
    // The same seed gives the same bytes, and the unsigned arithmetic wraps by design.
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : payload)
    {
        state = state * 214013u + 2531011u;
        c = static_cast<char>(0x80 | ((state >> 16) & 0x7F));  // high bytes only: never a printable log text
    }
    return payload;
}
}
