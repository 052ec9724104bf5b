// A small demonstration of the network library.
//   VarnholdNetDemo xhm HOST:PORT NAME PAYLOAD-FILE
// Connects to an XHM server, sends one frame named NAME carrying the file's bytes, then prints every frame that
// comes back (name, token and payload size, never the payload) until Ctrl+C.
#include "QelNet/Endpoint.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s xhm HOST:PORT NAME PAYLOAD-FILE\n", program);
    return 2;
}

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
    return static_cast<bool>(file.read(outBytes.data(), length)) || length == 0;
}

int RunXhm(const std::string& target, const std::string& name, const char* payloadPath)
{
    const std::size_t colon = target.rfind(':');
    char* end = nullptr;
    const unsigned long port = colon != std::string::npos ? std::strtoul(target.c_str() + colon + 1, &end, 10) : 0;
    if (colon == std::string::npos || end == target.c_str() + colon + 1 || *end != '\0' || port == 0 || port > 65535)
    {
        std::fprintf(stderr, "%s is not HOST:PORT\n", target.c_str());
        return 2;
    }
    std::vector<char> payload;
    if (!ReadPayload(payloadPath, payload))
        return 1;
    if (!QelNet::InitWinsock())
        return 1;
    const QelNet::Endpoint server(target.substr(0, colon), static_cast<std::uint16_t>(port), true);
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
        std::fflush(stdout);
    }
    return 0;
}
}

int main(int argc, char** argv)
{
    if (argc != 5 || std::strcmp(argv[1], "xhm") != 0)
        return Usage(argv[0]);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    return RunXhm(argv[2], argv[3], argv[4]);
}
