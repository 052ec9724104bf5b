#pragma once  // Src/libs/Qelnet/include/QelNet/ConnectivityTarget.h
#include "QelNet/Endpoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
class Buffer;
class ConnectivityTarget;

// What a field walk works on: the buffer and a mode that is only handed on to the per-field tests.
struct SerializationContext
{
    Buffer* buffer = nullptr;
    std::int32_t mode = 0;
};

// One named field of a class that is written and read by walking a table: the member's name (reported when its
// read fails), the name of its type (which decides how it goes on the wire) and where it lives in an object.
struct FieldDescriptor
{
    using Locator = void* (*)(ConnectivityTarget& object);

    std::string memberName;
    std::string typeName;
    Locator locate = nullptr;
};

// The ordered field table of one class. A descriptor whose member name is already listed is not added again, so
// registering twice keeps one entry per field.
class FieldTable
{
public:
    bool Add(const FieldDescriptor& descriptor);
    const std::vector<FieldDescriptor>& GetFields() const { return m_fields; }

private:
    std::vector<FieldDescriptor> m_fields;
};

// A node that an address-translation traversal aims at: how it is named, its node id, the address at which the
// connectivity server sees it and the further addresses at which it may answer. Its wire form has no names, tags
// or overall length: u32 type, u64 node id, the external endpoint, then two lists (u32 count and endpoints) of
// fallback and internal addresses.
class ConnectivityTarget
{
public:
    enum TargetType : std::int32_t
    {
        TARGET_BY_NODE_ID = 0,
        TARGET_BY_ENDPOINT = 1,
        TARGET_NEW = 2,
    };

    ConnectivityTarget();
    ConnectivityTarget(const ConnectivityTarget&) = default;
    ConnectivityTarget& operator=(const ConnectivityTarget&) = default;
    virtual ~ConnectivityTarget() = default;

    // Every field is written and read; the mode is not looked at.
    virtual bool ShouldWriteField(const FieldDescriptor& descriptor, std::int32_t mode) const;
    virtual bool ShouldReadField(const FieldDescriptor& descriptor, std::int32_t mode) const;
    // Writes the fields in table order. The first failed write logs "Error Writing to buffer" (category "Buffer")
    // and ends the walk; no buffer writes nothing. Answers true in every case: failures show only in the log.
    virtual bool Serialize(const SerializationContext& context);
    // Reads the fields in table order. The first field that cannot be read whole logs "Error reading field :NAME"
    // (category "Buffer") and ends the walk: it and the later fields keep what they held, except that a list
    // keeps the endpoints read before the cut. Answers true in every case, so a part-read target is used as read.
    virtual bool Deserialize(const SerializationContext& context);

    // The table, built on first use and kept until the program ends.
    static const FieldTable& GetFieldTable();

    std::int32_t m_eTargetType = TARGET_NEW;
    std::uint64_t m_idNode = 0;
    Endpoint m_endpointExternalAddress;
    std::vector<Endpoint> m_vecFallbackAddresses;
    std::vector<Endpoint> m_vecInternalAddresses;
};
}
