#pragma once  // Src/libs/Qelnet/include/QelNet/Message.h
#include "QelNet/ClassInfo.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace QelNet
{
// Root of every message of the library. Messages are heap objects whose ownership travels with them: whoever
// holds one last deletes it. Class tests and names are used on the thread that pumps the node.
class Message : public Described
{
public:
    QELNET_DECLARE_CLASS()

    Message() = default;
    virtual ~Message() = default;
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;

    // "Message Type : " and the class name; classes with fields append theirs.
    virtual std::string ToString() const;
};

// An ordered list of owned messages.
using MessageList = std::deque<std::unique_ptr<Message>>;

// The text of a session result code (0 "Ok" .. 21 "InSession"); "UNMATCHED ENUM VALUE" for any other value.
const char* ResultCodeToString(std::uint32_t code);
}
