#pragma once  // Src/libs/QelRenderer/Io/AssetHeader.h
#include <cstdint>

namespace QelRenderer
{
class Serializer;
class SerializerContext;

// The head of a cooked asset: "QEF", version 1.1.12, the byte-swap flag of the rest of the file, then the
// 4-byte type id of the root class. One thread.
struct AssetHeader
{
    static constexpr std::uint8_t VERSION_MAJOR = 1;
    static constexpr std::uint8_t VERSION_MINOR = 1;
    static constexpr std::uint8_t VERSION_BUILD = 12;
    static constexpr std::uint32_t RECORD_SIZE = 7;

    std::uint8_t record[RECORD_SIZE] = {'Q', 'E', 'F', VERSION_MAJOR, VERSION_MINOR, VERSION_BUILD, 0};
    std::uint32_t expectedTypeId = 0;  // the root class the reader accepts
    std::uint32_t typeId = 0;          // written, or what was read
    bool valid = false;

    std::uint8_t GetByteSwap() const { return record[6]; }

    // The 7-byte record: skipped in counting mode, else written or read.
    static void Serialize(SerializerContext& context, AssetHeader& header);
    // Reading: the record and the type id (never byte-swapped), then valid only when the magic, the version and
    // the type id are the expected ones and nothing was cut. Writing: the record and the type id. Both end with
    // a flush.
    static void ReadAndCheck(Serializer& handle, AssetHeader& header);
};
}
