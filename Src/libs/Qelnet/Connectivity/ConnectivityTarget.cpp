/*
 * Converts a ConnectivityTarget to and from bytes by walking a table of field descriptors. Each
 * descriptor pairs a member name and a type name with a function that finds the member in an
 * object; WriteField and ReadField choose the wire form from the type name. Serialize and
 * Deserialize walk the same table, so its order is the wire order on both sides. No names or
 * lengths go out with the fields, so both peers need the same table.
 */
#include "QelNet/ConnectivityTarget.h"

#include "QelNet/Buffer.h"
#include "QelNet/Log.h"

#include <algorithm>

namespace QelNet
{
namespace
{
constexpr const char* TYPE_TARGET_TYPE = "TargetType";
constexpr const char* TYPE_NODE_ID = "IdNode";
constexpr const char* TYPE_ENDPOINT = "Endpoint";
constexpr const char* TYPE_ENDPOINT_LIST = "VecEndpoint";

// The locator returns an untyped pointer, so the type name in the descriptor must match the
// member's real type; the casts below rely on it. An unknown type name gives false.
bool WriteField(const FieldDescriptor& field, ConnectivityTarget& object, Buffer& buffer)
{
    void* location = field.locate(object);
    if (field.typeName == TYPE_TARGET_TYPE)
        return buffer.WriteU32(static_cast<std::uint32_t>(*static_cast<std::int32_t*>(location)));
    if (field.typeName == TYPE_NODE_ID)
        return buffer.WriteU64(*static_cast<std::uint64_t*>(location));
    if (field.typeName == TYPE_ENDPOINT)
        return static_cast<Endpoint*>(location)->Write(&buffer);
    if (field.typeName == TYPE_ENDPOINT_LIST)
    {
        const auto& list = *static_cast<std::vector<Endpoint>*>(location);
        // A list is its element count followed by the endpoints, so an empty list still takes four
        // bytes.
        if (!buffer.WriteU32(static_cast<std::uint32_t>(list.size())))
            return false;
        for (const Endpoint& endpoint : list)
        {
            if (!endpoint.Write(&buffer))
                return false;
        }
        return true;
    }
    return false;
}

// The endpoint's own reader logs a line of its own on a short buffer; checking the length first keeps a cut
// payload to the one line that names the field.
bool ReadEndpoint(Buffer& buffer, Endpoint& outEndpoint)
{
    return buffer.GetRemaining() >= Endpoint::WIRE_SIZE && outEndpoint.Read(&buffer);
}

bool ReadField(const FieldDescriptor& field, ConnectivityTarget& object, Buffer& buffer)
{
    void* location = field.locate(object);
    if (field.typeName == TYPE_TARGET_TYPE)
    {
        std::uint32_t value = 0;
        // The value is read into a local first, so a short buffer leaves the member as it was.
        if (!buffer.ReadU32(value))
            return false;
        *static_cast<std::int32_t*>(location) = static_cast<std::int32_t>(value);
        return true;
    }
    if (field.typeName == TYPE_NODE_ID)
        return buffer.ReadU64(*static_cast<std::uint64_t*>(location));
    if (field.typeName == TYPE_ENDPOINT)
        return ReadEndpoint(buffer, *static_cast<Endpoint*>(location));
    if (field.typeName == TYPE_ENDPOINT_LIST)
    {
        auto& list = *static_cast<std::vector<Endpoint>*>(location);
        std::uint32_t count = 0;
        if (!buffer.ReadU32(count))
            return false;
        // Old entries are dropped only once the count has been read. If an endpoint is then cut
        // off, the list keeps those read before it.
        list.clear();
        // The count comes from the wire: room is reserved only for what the remaining bytes can hold.
        list.reserve(std::min<std::uint32_t>(count, buffer.GetRemaining() / Endpoint::WIRE_SIZE));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            Endpoint endpoint;
            if (!ReadEndpoint(buffer, endpoint))
                return false;
            list.push_back(endpoint);
        }
        return true;
    }
    return false;
}
}

bool FieldTable::Add(const FieldDescriptor& descriptor)
{
    // A member name can be listed once. A second descriptor with the same name is refused, which
    // keeps that field from going over the wire twice.
    const bool listed = std::any_of(m_fields.begin(), m_fields.end(),
        [&](const FieldDescriptor& field) { return field.memberName == descriptor.memberName; });
    if (listed)
        return false;
    m_fields.push_back(descriptor);
    return true;
}

ConnectivityTarget::ConnectivityTarget() = default;

const FieldTable& ConnectivityTarget::GetFieldTable()
{
    // Built on the first call and shared by all objects afterwards. Adding, removing or moving an
    // entry changes the wire format. With both address lists empty, a target takes 4 + 8 + 4 + 4 =
    // 20 bytes plus the external endpoint.
    static const FieldTable table = [] {
        FieldTable built;
        built.Add({"m_eTargetType", TYPE_TARGET_TYPE, [](ConnectivityTarget& t) -> void* { return &t.m_eTargetType; }});
        built.Add({"m_idNode", TYPE_NODE_ID, [](ConnectivityTarget& t) -> void* { return &t.m_idNode; }});
        built.Add({"m_endpointExternalAddress", TYPE_ENDPOINT,
            [](ConnectivityTarget& t) -> void* { return &t.m_endpointExternalAddress; }});
        built.Add({"m_vecFallbackAddresses", TYPE_ENDPOINT_LIST,
            [](ConnectivityTarget& t) -> void* { return &t.m_vecFallbackAddresses; }});
        built.Add({"m_vecInternalAddresses", TYPE_ENDPOINT_LIST,
            [](ConnectivityTarget& t) -> void* { return &t.m_vecInternalAddresses; }});
        return built;
    }();
    return table;
}

// The mode is ignored here and in ShouldReadField. The two must agree on each field, or the reader
// would take one field's bytes for another's.
bool ConnectivityTarget::ShouldWriteField(const FieldDescriptor&, std::int32_t) const
{
    return true;
}

bool ConnectivityTarget::ShouldReadField(const FieldDescriptor&, std::int32_t) const
{
    return true;
}

bool ConnectivityTarget::Serialize(const SerializationContext& context)
{
    if (context.buffer == nullptr)
        return true;
    for (const FieldDescriptor& field : GetFieldTable().GetFields())
    {
        if (!ShouldWriteField(field, context.mode))
            continue;
        // The first failure ends the loop, since a field written after a gap would be read as the
        // missing one. The failure goes to the log; the return value stays true.
        if (!WriteField(field, *this, *context.buffer))
        {
            Log::Error("Buffer", "Error Writing to buffer");
            break;
        }
    }
    return true;
}

bool ConnectivityTarget::Deserialize(const SerializationContext& context)
{
    if (context.buffer == nullptr)
        return true;
    for (const FieldDescriptor& field : GetFieldTable().GetFields())
    {
        if (!ShouldReadField(field, context.mode))
            continue;
        // Without field lengths there is no way to skip to the next field, so reading stops here.
        // Fields read earlier keep their new values.
        if (!ReadField(field, *this, *context.buffer))
        {
            Log::Error("Buffer", "Error reading field :%s", field.memberName.c_str());
            break;
        }
    }
    return true;
}
}
