/*
 * Writes or reads the head of a cooked asset through a serializer and notes in the header itself
 * whether that worked and, when reading, whether the head was accepted.
 */
#include "QelRenderer/Io/AssetHeader.h"

#include <cstring>

#include "QelRenderer/Io/Serializer.h"

namespace QelRenderer
{
void AssetHeader::Serialize(SerializerContext& context, AssetHeader& header)
{
    // Transfer skips in counting mode by itself.
    context.Transfer(header.record, RECORD_SIZE);
}

void AssetHeader::ReadAndCheck(Serializer& handle, AssetHeader& header)
{
    SerializerContext& context = handle.Context();
    if (context.IsReading())
    {
        // Forced for the head alone; the caller's setting is put back once the checks are done.
        const bool force = context.GetForceTransfer();
        context.SetForceTransfer(true);
        // Wipes the default magic and version, which would otherwise still match if the read
        // filled nothing.
        std::memset(header.record, 0, RECORD_SIZE);
        header.typeId = 0;
        Serialize(context, header);
        SerializeUInt32(handle, &header.typeId);
        header.valid = !context.HasFailed() && std::memcmp(header.record, "QEF", 3) == 0 &&
                       header.record[3] == VERSION_MAJOR && header.record[4] == VERSION_MINOR &&
                       header.record[5] == VERSION_BUILD && header.typeId == header.expectedTypeId;
        context.SetForceTransfer(force);
    }
    else
    {
        Serialize(context, header);
        SerializeUInt32(handle, &header.typeId);
        header.valid = !context.HasFailed();
    }
    context.FlushPendingObjects();
}
}
