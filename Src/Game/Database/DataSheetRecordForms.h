#pragma once  // Src/Game/Database/DataSheetRecordForms.h
#include "Database/DataSheetResolver.h"

#include <cstddef>
#include <cstdint>
#include <map>

class CDataSheet;
namespace DataSheetSerializer
{
class ISerializer;
}

// The two record forms, driven by each class's field table. The binary form is positional (class id, then every
// field); the tagged form names each field it carries (class id, per field 0x1D, the name and the value, then
// 0xFF). Malformed input fails through the serializer's flag, which callers check. Main thread only.
namespace DataSheetRecordForms
{
// A class is written when the map holds its id with true.
using ClassIdFilter = std::map<std::int32_t, bool>;

constexpr std::uint8_t FIELD_MARKER = 0x1D;
constexpr std::uint8_t END_MARKER = 0xFF;
// Deepest nesting of tagged records, the outermost counting 1: far above what the saved files hold (a saved
// warband nests four deep), and low enough that reading or writing never strains the stack.
constexpr std::size_t MAX_TAGGED_DEPTH = 64;

// Reads a record from its database over a default object. A list count below 1 reads nothing. False (nothing cached) for a null record, a class id
// of 0 or below, or one other than the record's ("Un-supported class id : %d\n" for an id outside 1..47). With
// cacheFirst the record is cached under sheetId before its fields are read. Check the serializer's flag too.
bool ReadBinary(IDataSheetResolver& resolver, DataSheetSerializer::ISerializer& serializer, CDataSheet* record,
                std::int32_t sheetId, bool cacheFirst);
// Reads a record again over the cached object: numbers, bools and references are overwritten (references
// reloaded once per visited set), texts are read and the first load's kept. False as ReadBinary, and when the
// cache does not hold this record under sheetId.
bool ReadBinaryInto(IDataSheetResolver& resolver, DataSheetSerializer::ISerializer& serializer, CDataSheet* record,
                    std::int32_t sheetId, VisitedSheets& visited);
// Writes the binary form (for the data builder). False when the serializer failed.
bool WriteBinary(DataSheetSerializer::ISerializer& serializer, CDataSheet& record);

// Reads a tagged record over an existing object. False when the record is null or the stream's class id differs
// (4 bytes consumed, the record unchanged; an int32 0 is a filtered record). Unknown or out-of-order names,
// reference cycles, records nested deeper than MAX_TAGGED_DEPTH and counts below 0 or past the stream fail the
// serializer. outDropped [opt] is set when a list held more elements
// than its capacity (the extras are read and dropped, one log line).
bool ReadTagged(IDataSheetResolver& resolver, CDataSheet* record, DataSheetSerializer::ISerializer& serializer,
                bool* outDropped = nullptr);
// Writes a tagged record; true when written, false when an int32 0 stood for it (null or filtered out). A
// reference cycle along the current path, or records nested deeper than MAX_TAGGED_DEPTH, fail the serializer.
bool WriteTagged(CDataSheet* record, DataSheetSerializer::ISerializer& serializer, const ClassIdFilter& filter);
}
