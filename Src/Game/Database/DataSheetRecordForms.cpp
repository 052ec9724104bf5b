/*
 * Reads and writes data-sheet records in two forms, a positional binary one and a tagged one, by
 * walking the field table each record supplies. The public functions at the end build a Context
 * for one run, and the recursive helpers pass it down with the serializer, the reload state and
 * the path of open tagged records. Both forms share ReadScalar and WriteScalar, while lists,
 * nested records and references are handled per form. Reader and writer must visit fields and
 * elements in the same order, because the binary form carries no names. Stream errors set the
 * serializer's flag, which the read loops test before going on.
 */
#include "Database/DataSheetRecordForms.h"

#include "Database/DataSheetFields.h"
#include "Database/DataSheetSerializer.h"

#include "Common/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace DataSheetRecordForms
{
namespace
{
using DataSheetSerializer::ISerializer;
using DataSheetSerializer::ReadSerializer;

enum class Mode
{
    Load,    // a first read: every field stored
    Reload,  // over a cached record: texts kept from the first load
};

// State of one read or write. The constructor derives keepTexts from mode, but the two can part
// later: ReadBinaryField clears keepTexts while it rebuilds a nested list and then restores it,
// whereas mode stays Reload, so references inside rebuilt elements are still reloaded.
struct Context
{
    Context(IDataSheetResolver* r, ISerializer& s, Mode m = Mode::Load, VisitedSheets* v = nullptr)
        : resolver(r), serializer(s), mode(m), visited(v), keepTexts(m == Mode::Reload)
    {
    }
    // Null when writing the tagged form, which never looks a name up.
    IDataSheetResolver* resolver = nullptr;
    ISerializer& serializer;
    Mode mode = Mode::Load;
    // Set only by ReadBinaryInto and owned by its caller; it is handed on to ReloadSheet so that
    // one set spans the whole pass.
    VisitedSheets* visited = nullptr;
    bool keepTexts = false;  // a reload keeps the texts of the first load, except in elements it makes anew
    std::vector<const CDataSheet*> path;  // tagged forms: records being read or written, outermost first
    // Raised by NoteDropped and copied out by ReadTagged. It does not fail the read.
    bool dropped = false;
};

// Throw-away storage for one element of any scalar type.
struct Scratch
{
    std::int32_t i = 0;
    float f = 0.0f;
    bool b = false;
    std::uint8_t byte = 0;
    std::string s;
    HeapText text;
    TextKeyValue key;
    CDataSheet* ref = nullptr;
};

// Returns the member whose type matches the cast ReadScalar makes for this field type, so a value
// with no place in the record can still be consumed from the stream. The default case serves
// SheetRef, whose slot goes to setRef.
void* ScratchSlot(Scratch& scratch, FieldType type)
{
    switch (type)
    {
    case FieldType::Int32: return &scratch.i;
    case FieldType::Float32: return &scratch.f;
    case FieldType::Bool: return &scratch.b;
    case FieldType::Byte: return &scratch.byte;
    case FieldType::String: return &scratch.s;
    case FieldType::HeapText: return &scratch.text;
    case FieldType::TextKey: return &scratch.key;
    default: return &scratch.ref;
    }
}

bool IsText(FieldType type)
{
    return type == FieldType::String || type == FieldType::HeapText || type == FieldType::TextKey;
}

// The first test only adds a log line; the refusal comes from the second, which wants an id above
// 0 and equal to the record's own. For a record of class 7, a stream id of 0 or 5 is refused and 7
// passes.
bool IsClassIdRefused(std::int32_t classId, const CDataSheet& record)
{
    if (classId > CDataSheet::MAX_CLASS_ID)
        Common::DebugPrint("Un-supported class id : %d\n", classId);
    if (classId <= 0 || classId != record.GetClassId())
    {
        Common::DebugPrint("(DataSheet) class id %d refused for a record of class %d \"%s\"\n", classId,
                           record.GetClassId(), record.GetName());
        return true;
    }
    return false;
}

// Refuses a count below 0 or one whose elements cannot fit in what the reader still holds.
bool AcceptCount(Context& context, std::int32_t count, std::size_t minElementBytes, const char* fieldName)
{
    if (context.serializer.HasFailed())
        return false;
    // Only a ReadSerializer is asked how many bytes remain; with another serializer just the sign
    // of the count is checked. The product is taken in 64 bits so it cannot wrap for a valid
    // count: ten elements of 4 bytes need 40, so with 36 left the count is refused before a list
    // grows for it.
    const auto* reader = dynamic_cast<const ReadSerializer*>(&context.serializer);
    const bool fits = reader == nullptr || static_cast<std::uint64_t>(count) * minElementBytes <= reader->Remaining();
    if (count < 0 || !fits)
    {
        Common::DebugPrint("(DataSheet) field \"%s\": count %d refused\n", fieldName, count);
        context.serializer.Fail();
        return false;
    }
    return true;
}

// The count of a binary list: one below 1 reads nothing (the list ends up empty and the next field follows), one
// the stream cannot hold fails it. -1 when nothing is to be read.
std::int32_t ReadBinaryCount(Context& context, std::size_t minElementBytes, const char* fieldName)
{
    std::int32_t count = 0;
    context.serializer.SerializeInt32(&count);
    // Clamping comes before the check, so a stored -3 is treated as an empty list and not as an
    // error. The result is -1 only when the serializer has failed, by now or through an oversized
    // count.
    return AcceptCount(context, std::max(count, 0), minElementBytes, fieldName) ? std::max(count, 0) : -1;
}

// Nesting of tagged records (members, list elements, references and the throw-away records of references that
// no longer resolve) is bounded, so that a crafted stream cannot exhaust the stack.
bool IsTooDeep(Context& context)
{
    // Called before the record is pushed, so the path holds only the enclosing ones: with 63 open
    // the 64th is accepted, and with 64 open the next is refused.
    if (context.path.size() < MAX_TAGGED_DEPTH)
        return false;
    Common::DebugPrint("(DataSheet) tagged records nested deeper than %zu; refused\n", MAX_TAGGED_DEPTH);
    context.serializer.Fail();
    return true;
}

// Smallest number of stream bytes one element can take, for AcceptCount. A Bool travels as an
// int32, and texts and references begin with a 4-byte length even when empty, so only Byte needs
// less than 4.
std::size_t MinBytes(FieldType type)
{
    return type == FieldType::Byte ? 1 : 4;
}

void ReadString(ISerializer& serializer, std::string& text)
{
    serializer.SerializeString(&text);
}

// Copies the text by its size and adds the terminator. An empty string gives a one-byte buffer
// holding just the terminator, not a null pointer.
HeapText ToHeapText(const std::string& text)
{
    HeapText heap(new char[text.size() + 1]);
    std::memcpy(heap.get(), text.data(), text.size());
    heap[text.size()] = '\0';
    return heap;
}

// Declared ahead because records, fields and references call each other recursively.
bool ReadBinaryFields(Context& context, CDataSheet& record);
bool ReadTaggedRecord(Context& context, CDataSheet* record);
void ReadTaggedRecordBody(Context& context, CDataSheet& record);
bool WriteTaggedRecord(Context& context, CDataSheet* record, const ClassIdFilter& filter);

// One scalar value in the binary form, or in the tagged form for all but sheet references (whose tagged value
// is followed by the record, handled by the callers).
void ReadScalar(Context& context, const DataSheetElement& element, void* slot)
{
    ISerializer& s = context.serializer;
    // When texts are kept they are still read into a local and discarded, since skipping the read
    // would leave the stream at the wrong place for the next field.
    const bool keepText = context.keepTexts;
    switch (element.type)
    {
    case FieldType::Int32: s.SerializeInt32(static_cast<std::int32_t*>(slot)); break;
    case FieldType::Float32: s.SerializeFloat(static_cast<float*>(slot)); break;
    case FieldType::Byte: s.SerializeByte(static_cast<std::uint8_t*>(slot)); break;
    case FieldType::Bool:
    {
        // Stored as a whole int32, and only 1 counts as true: a stored 2 reads as false.
        std::int32_t value = 0;
        s.SerializeInt32(&value);
        *static_cast<bool*>(slot) = value == 1;
        break;
    }
    case FieldType::String:
    {
        std::string text;
        ReadString(s, text);
        if (!keepText)
            *static_cast<std::string*>(slot) = std::move(text);
        break;
    }
    case FieldType::HeapText:
    {
        std::string text;
        ReadString(s, text);
        // A failed read leaves the old buffer in place, unlike the String case above, which stores
        // whatever ReadString left.
        if (!keepText && !s.HasFailed())
            *static_cast<HeapText*>(slot) = ToHeapText(text);
        break;
    }
    case FieldType::TextKey:
    {
        std::string key;
        ReadString(s, key);
        if (!keepText && !s.HasFailed() && context.resolver != nullptr)
        {
            // Translation must come before the move, which empties the local key. Both parts are
            // set together so the text matches its key.
            auto& value = *static_cast<TextKeyValue*>(slot);
            value.text = context.resolver->TranslateTextKey(key);
            value.key = std::move(key);
        }
        break;
    }
    case FieldType::SheetRef:
    {
        std::string name;
        ReadString(s, name);
        CDataSheet* sheet = nullptr;
        if (!s.HasFailed() && !name.empty() && context.resolver != nullptr)
            sheet = context.resolver->GetOrLoadSheet(element.refClassId, name);
        // Stored even when null, so a name that is empty or does not resolve clears an earlier
        // reference instead of leaving it.
        element.setRef(slot, sheet);
        // The test is on mode and not on keepTexts, which may be off inside a rebuilt list. The
        // visited set stops records that refer to each other from being reloaded without end.
        if (sheet != nullptr && context.mode == Mode::Reload && context.visited != nullptr)
            context.resolver->ReloadSheet(*sheet, *context.visited);
        break;
    }
    default: break;
    }
}

// Counterpart of ReadScalar; each case must write the layout that one reads. Slots are not
// changed, though the serializer takes non-const pointers because the same calls also read.
void WriteScalar(ISerializer& s, const DataSheetElement& element, void* slot)
{
    switch (element.type)
    {
    case FieldType::Int32: s.SerializeInt32(static_cast<std::int32_t*>(slot)); break;
    case FieldType::Float32: s.SerializeFloat(static_cast<float*>(slot)); break;
    case FieldType::Byte: s.SerializeByte(static_cast<std::uint8_t*>(slot)); break;
    case FieldType::Bool:
    {
        std::int32_t value = *static_cast<bool*>(slot) ? 1 : 0;
        s.SerializeInt32(&value);
        break;
    }
    case FieldType::String: s.SerializeString(static_cast<std::string*>(slot)); break;
    case FieldType::HeapText:
    {
        const HeapText& heap = *static_cast<HeapText*>(slot);
        // A null text is written as an empty string, so reading it back gives an empty buffer and
        // the difference is lost.
        std::string text = heap ? heap.get() : "";
        s.SerializeString(&text);
        break;
    }
    // Only the key is written; the reader gets the text again from the resolver.
    case FieldType::TextKey: s.SerializeString(&static_cast<TextKeyValue*>(slot)->key); break;
    case FieldType::SheetRef:
    {
        // A reference is stored by name alone, with an empty name for null. The tagged writer adds
        // the record itself afterwards.
        const CDataSheet* sheet = element.getRef(slot);
        std::string name = sheet != nullptr ? sheet->GetName() : "";
        s.SerializeString(&name);
        break;
    }
    default: break;
    }
}

// Binary form of one nested element: a presence word, then its fields when not 0.
void ReadBinaryNestedElement(Context& context, const DataSheetField& field, void* container, bool reuse,
                             std::uint32_t index)
{
    // An absent element uses up one of the count but adds nothing: a count of 3 whose second word
    // is 0 leaves two records in a rebuilt list. When reading in place, the record at that index
    // keeps its values.
    std::int32_t present = 0;
    context.serializer.SerializeInt32(&present);
    if (present == 0 || context.serializer.HasFailed())
        return;
    CDataSheet* element = reuse ? field.container.sheetAt(container, index) : field.container.appendNew(container);
    std::unique_ptr<CDataSheet> scratch;
    if (element == nullptr)
    {
        // With no record to fill, the fields are read into a throw-away one so that the stream
        // still moves past them.
        scratch = field.container.makeScratch();
        element = scratch.get();
    }
    ReadBinaryFields(context, *element);
}

// Reads one field in the layout WriteBinaryFields gives it. Each branch must consume exactly the
// bytes written for the field, even for values it does not keep, because the next field starts
// right after them.
void ReadBinaryField(Context& context, const DataSheetField& field, CDataSheet& record)
{
    ISerializer& s = context.serializer;
    void* address = field.address(record);
    switch (field.type)
    {
    case FieldType::List:
    {
        const std::int32_t count = ReadBinaryCount(context, MinBytes(field.element.type), field.name);
        if (count < 0)
            return;
        // A kept text list is neither cleared nor appended to; its new elements all go to scratch
        // storage. Lists of other types are emptied and filled again, on a reload too.
        const bool keep = context.keepTexts && IsText(field.element.type);
        if (!keep)
            field.container.clear(address);
        for (std::int32_t i = 0; i < count && !s.HasFailed(); ++i)
        {
            Scratch scratch;
            // A null slot means the text is being kept or the list takes no more elements. Either
            // way the value is read into scratch, made afresh for each element.
            void* slot = keep ? nullptr : field.container.appendSlot(address);
            ReadScalar(context, field.element, slot != nullptr ? slot : ScratchSlot(scratch, field.element.type));
        }
        return;
    }
    case FieldType::FixedArray:
        // No count is stored for a fixed array, so changing its capacity changes the layout of the
        // data.
        for (std::uint32_t i = 0; i < field.container.capacity && !s.HasFailed(); ++i)
            ReadScalar(context, field.element, field.container.at(address, i));
        return;
    case FieldType::Nested:
    {
        // A presence word of 0 means no fields follow, and the member keeps the values it had.
        std::int32_t present = 0;
        s.SerializeInt32(&present);
        if (present != 0 && !s.HasFailed())
            ReadBinaryFields(context, *field.nested(record));
        return;
    }
    case FieldType::NestedRecordList:
    {
        const std::int32_t count = ReadBinaryCount(context, 4, field.name);
        if (count < 0)
            return;
        // A reload reads over the elements in place when the counts agree; otherwise it rebuilds the list from the
        // stream, reading the new elements whole, so the list matches the data and the fields after it stay in step.
        const std::uint32_t current = field.container.count(address);
        const bool inPlace = context.mode == Mode::Reload && static_cast<std::uint32_t>(count) == current;
        if (context.mode == Mode::Reload && !inPlace)
            Common::DebugPrint("(DataSheet) field \"%s\": reload count %d differs from %u, list rebuilt\n", field.name,
                               count, current);
        const bool keepTexts = context.keepTexts;
        if (!inPlace)
        {
            // New elements have no texts from a first load to keep, so keepTexts is switched off
            // until the loop is done. It also covers lists nested inside these elements.
            field.container.clear(address);
            context.keepTexts = false;
        }
        for (std::int32_t i = 0; i < count && !s.HasFailed(); ++i)
            ReadBinaryNestedElement(context, field, address, inPlace, static_cast<std::uint32_t>(i));
        // Restored for the fields that follow in the enclosing record, whose texts are still to be
        // kept.
        context.keepTexts = keepTexts;
        return;
    }
    default: ReadScalar(context, field.element, address); return;
    }
}

// Table order is stream order. The walk stops at the first failure, leaving later fields as they
// were, while those already read keep their new values.
bool ReadBinaryFields(Context& context, CDataSheet& record)
{
    for (const DataSheetField& field : record.GetFieldTable())
    {
        if (context.serializer.HasFailed())
            return false;
        ReadBinaryField(context, field, record);
    }
    return !context.serializer.HasFailed();
}

// Mirror of ReadBinaryField. Failures are not tested along the way; WriteBinary looks at the
// serializer's flag once at the end.
void WriteBinaryFields(ISerializer& s, CDataSheet& record)
{
    for (const DataSheetField& field : record.GetFieldTable())
    {
        void* address = field.address(record);
        switch (field.type)
        {
        case FieldType::List:
        {
            std::int32_t count = static_cast<std::int32_t>(field.container.count(address));
            s.SerializeInt32(&count);
            for (std::int32_t i = 0; i < count; ++i)
                WriteScalar(s, field.element, field.container.at(address, static_cast<std::uint32_t>(i)));
            break;
        }
        case FieldType::FixedArray:
            for (std::uint32_t i = 0; i < field.container.capacity; ++i)
                WriteScalar(s, field.element, field.container.at(address, i));
            break;
        case FieldType::Nested:
        {
            // The word is written as 1 here and for list elements, as members and elements exist
            // by then; the reader also accepts 0.
            std::int32_t present = 1;
            s.SerializeInt32(&present);
            WriteBinaryFields(s, *field.nested(record));
            break;
        }
        case FieldType::NestedRecordList:
        {
            std::int32_t count = static_cast<std::int32_t>(field.container.count(address));
            s.SerializeInt32(&count);
            for (std::int32_t i = 0; i < count; ++i)
            {
                std::int32_t present = 1;
                s.SerializeInt32(&present);
                WriteBinaryFields(s, *field.container.sheetAt(address, static_cast<std::uint32_t>(i)));
            }
            break;
        }
        default: WriteScalar(s, field.element, address); break;
        }
    }
}

// Tagged value of a sheet reference: the name, then (when it resolves) the record read over the cached one.
// An unresolvable name is followed by whatever the writer had: a whole record, read into a throw-away object of
// the class id it carries, or the int32 0 of a filtered one.
void ReadTaggedReference(Context& context, const DataSheetElement& element, void* slot)
{
    ISerializer& s = context.serializer;
    std::string name;
    ReadString(s, name);
    if (s.HasFailed())
        return;
    CDataSheet* sheet = nullptr;
    if (!name.empty() && context.resolver != nullptr)
        sheet = context.resolver->GetOrLoadSheet(element.refClassId, name);
    // Set before the record is read, so the reference holds even when the record itself turns out
    // to be filtered.
    element.setRef(slot, sheet);
    // The writer puts no record after an empty name, so reading on would take bytes of the next
    // field.
    if (name.empty())
        return;
    if (sheet != nullptr)
    {
        // The result is not needed: for a filtered record this consumes the int32 0 and leaves the
        // cached one unchanged.
        ReadTaggedRecord(context, sheet);
        return;
    }
    std::int32_t classId = 0;
    s.SerializeInt32(&classId);
    if (classId == 0 || s.HasFailed())
        return;
    Common::DebugPrint("(DataSheet) reference \"%s\" of class %d not found; its record is skipped\n", name.c_str(),
                       element.refClassId);
    // The class id in the stream picks the type, as only that class's field table can tell how
    // long the record is. Without such a class the rest cannot be skipped, and the read has to
    // fail.
    std::unique_ptr<CDataSheet> scratch = CreateDataSheet(classId);
    if (scratch == nullptr)
    {
        Common::DebugPrint("(DataSheet) no record class for class id %d\n", classId);
        s.Fail();
        return;
    }
    if (IsTooDeep(context))
        return;
    // The class id is already consumed, so the body is read directly and the path kept by hand. No
    // cycle test is needed for an object just created, but it counts towards the depth.
    context.path.push_back(scratch.get());
    ReadTaggedRecordBody(context, *scratch);
    context.path.pop_back();
}

void ReadTaggedElement(Context& context, const DataSheetElement& element, void* slot)
{
    if (element.type == FieldType::SheetRef)
        ReadTaggedReference(context, element, slot);
    else
        ReadScalar(context, element, slot);
}

// Too many elements is not an error. The caller goes on reading all of them, so the stream stays
// in step.
void NoteDropped(Context& context, const DataSheetField& field, std::int32_t count)
{
    Common::DebugPrint("(DataSheet) field \"%s\": %d elements for a capacity of %u, the extras dropped\n", field.name,
                       count, field.container.capacity);
    context.dropped = true;
}

void ReadTaggedValue(Context& context, const DataSheetField& field, CDataSheet& record)
{
    ISerializer& s = context.serializer;
    void* address = field.address(record);
    switch (field.type)
    {
    case FieldType::List:
    {
        std::int32_t count = 0;
        s.SerializeInt32(&count);
        if (!AcceptCount(context, count, MinBytes(field.element.type), field.name))
            return;
        if (static_cast<std::uint32_t>(count) > field.container.capacity)
            NoteDropped(context, field, count);
        field.container.clear(address);
        for (std::int32_t i = 0; i < count && !s.HasFailed(); ++i)
        {
            Scratch scratch;
            // Once the list is full the slot is null and the value goes to scratch: with a
            // capacity of 3 and a count of 5, three are stored and two are read and discarded.
            void* slot = field.container.appendSlot(address);
            ReadTaggedElement(context, field.element, slot != nullptr ? slot : ScratchSlot(scratch, field.element.type));
        }
        return;
    }
    case FieldType::FixedArray:
        for (std::uint32_t i = 0; i < field.container.capacity && !s.HasFailed(); ++i)
            ReadTaggedElement(context, field.element, field.container.at(address, i));
        return;
    case FieldType::Nested: ReadTaggedRecord(context, field.nested(record)); return;
    case FieldType::NestedRecordList:
    {
        std::int32_t count = 0;
        s.SerializeInt32(&count);
        // Each element takes at least 4 bytes, since even a filtered record leaves its int32 0.
        if (!AcceptCount(context, count, 4, field.name))
            return;
        const std::uint32_t n = static_cast<std::uint32_t>(count);
        if (n > field.container.capacity)
            NoteDropped(context, field, count);
        // The list is trimmed or grown to the stream's count (at most its capacity; elements past it are read into
        // throw-aways) and read over in place: an element keeps the values of the fields its tagged record does
        // not carry (or all of them when the record was filtered out).
        while (field.container.count(address) > n)
            field.container.removeLast(address);
        // Ends at the stream's count or at the first append that gives null, so the list may stay
        // shorter than n. The loop below then reads the remaining elements into throw-away
        // records.
        while (field.container.count(address) < n && field.container.appendNew(address) != nullptr)
        {
        }
        for (std::uint32_t i = 0; i < n && !s.HasFailed(); ++i)
        {
            std::unique_ptr<CDataSheet> scratch;
            CDataSheet* element = nullptr;
            if (i < field.container.count(address))
                element = field.container.sheetAt(address, i);
            else
            {
                scratch = field.container.makeScratch();
                element = scratch.get();
            }
            ReadTaggedRecord(context, element);
        }
        return;
    }
    case FieldType::SheetRef: ReadTaggedReference(context, field.element, address); return;
    default: ReadScalar(context, field.element, address); return;
    }
}

// After the class id: markers, names and values in the class's order until 0xFF.
void ReadTaggedRecordBody(Context& context, CDataSheet& record)
{
    ISerializer& s = context.serializer;
    const auto fields = record.GetFieldTable();
    // Index of the first table entry that may still match. It only moves forward, which is what
    // enforces the order.
    std::size_t next = 0;
    std::uint8_t marker = 0;
    s.SerializeByte(&marker);
    while (marker != END_MARKER && !s.HasFailed())
    {
        std::string name;
        ReadString(s, name);
        if (s.HasFailed())
            return;
        // Fields the stream leaves out are passed over and keep their values. With a table of A,
        // B, C, a stream holding A then C skips B; a B after that, or a second C, finds no entry
        // and fails. An entry marked Tagged::No never matches, even by name.
        while (next < fields.size() && (fields[next].tagged == Tagged::No || name != fields[next].name))
            ++next;
        if (next == fields.size())
        {
            Common::DebugPrint("(DataSheet) field \"%s\" unknown or out of order in a record of class %d\n",
                               name.c_str(), record.GetClassId());
            s.Fail();
            return;
        }
        ReadTaggedValue(context, fields[next], record);
        ++next;
        s.SerializeByte(&marker);
    }
}

// Compares addresses, not names, and only with records still open. A record reached twice through
// two sibling references is therefore no cycle, because the first visit has already been popped.
bool OnPath(const Context& context, const CDataSheet* record)
{
    if (std::find(context.path.begin(), context.path.end(), record) == context.path.end())
        return false;
    Common::DebugPrint("(DataSheet) record \"%s\" of class %d refers back to itself\n", record->GetName(),
                       record->GetClassId());
    context.serializer.Fail();
    return true;
}

// Always consumes the class id, even for a null record. True means the ids matched and the body
// was begun, not that it was read without error; the serializer's flag tells that.
bool ReadTaggedRecord(Context& context, CDataSheet* record)
{
    ISerializer& s = context.serializer;
    std::int32_t classId = 0;
    s.SerializeInt32(&classId);
    if (record == nullptr || s.HasFailed() || classId != record->GetClassId())
        return false;
    if (OnPath(context, record) || IsTooDeep(context))
        return false;
    // Push and pop must stay paired, or a later sibling would be taken for a cycle and the depth
    // would be counted wrongly.
    context.path.push_back(record);
    ReadTaggedRecordBody(context, *record);
    context.path.pop_back();
    return true;
}

void WriteTaggedValue(Context& context, const DataSheetField& field, CDataSheet& record, const ClassIdFilter& filter)
{
    ISerializer& s = context.serializer;
    void* address = field.address(record);
    // Shared by single values, lists and arrays. A non-null reference is followed by its record,
    // or by the int32 0 that stands for a filtered one; ReadTaggedReference relies on one of them
    // coming after a non-empty name.
    auto writeElement = [&](void* slot) {
        WriteScalar(s, field.element, slot);
        if (field.element.type == FieldType::SheetRef)
        {
            CDataSheet* sheet = field.element.getRef(slot);
            if (sheet != nullptr)
                WriteTaggedRecord(context, sheet, filter);
        }
    };
    switch (field.type)
    {
    case FieldType::List:
    case FieldType::NestedRecordList:
    {
        std::int32_t count = static_cast<std::int32_t>(field.container.count(address));
        s.SerializeInt32(&count);
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i)
        {
            if (field.type == FieldType::List)
                writeElement(field.container.at(address, i));
            else
                WriteTaggedRecord(context, field.container.sheetAt(address, i), filter);
        }
        return;
    }
    case FieldType::FixedArray:
        for (std::uint32_t i = 0; i < field.container.capacity; ++i)
            writeElement(field.container.at(address, i));
        return;
    case FieldType::Nested: WriteTaggedRecord(context, field.nested(record), filter); return;
    default: writeElement(address); return;
    }
}

// Writes the class id, or 0 in its place when the record is null, its class is not in the filter
// or is mapped to false. The filter is applied at each level, so a written record can hold
// filtered ones.
bool WriteTaggedRecord(Context& context, CDataSheet* record, const ClassIdFilter& filter)
{
    ISerializer& s = context.serializer;
    std::int32_t classId = 0;
    if (record != nullptr)
    {
        const auto found = filter.find(record->GetClassId());
        if (found != filter.end() && found->second)
            classId = record->GetClassId();
    }
    s.SerializeInt32(&classId);
    // A non-zero id implies a non-null record, so the later tests can use it. They run after the
    // id is written; a cycle or too deep a nesting thus leaves a partial record, with the
    // serializer marked as failed.
    if (classId == 0 || OnPath(context, record) || IsTooDeep(context))
        return false;
    context.path.push_back(record);
    for (const DataSheetField& field : record->GetFieldTable())
    {
        if (field.tagged == Tagged::No)
            continue;
        std::uint8_t marker = FIELD_MARKER;
        s.SerializeByte(&marker);
        std::string name = field.name;
        s.SerializeString(&name);
        WriteTaggedValue(context, field, *record, filter);
    }
    std::uint8_t end = END_MARKER;
    s.SerializeByte(&end);
    context.path.pop_back();
    return true;
}

// Common start of both binary reads: takes the class id and checks it before a field is touched,
// so a refused record keeps its contents.
bool ReadBinaryCommon(Context& context, CDataSheet* record, std::int32_t& outClassId)
{
    outClassId = 0;
    if (record == nullptr)
    {
        Common::DebugPrint("(DataSheet) binary read into no record\n");
        return false;
    }
    context.serializer.SerializeInt32(&outClassId);
    if (context.serializer.HasFailed())
        return false;
    return !IsClassIdRefused(outClassId, *record);
}
}

bool ReadBinary(IDataSheetResolver& resolver, ISerializer& serializer, CDataSheet* record, std::int32_t sheetId,
                bool cacheFirst)
{
    Context context(&resolver, serializer);
    std::int32_t classId = 0;
    if (!ReadBinaryCommon(context, record, classId))
        return false;
    // Must come after the class check, so a refused record is not cached, and before the fields,
    // whose references may lead back to this record. A false result can therefore also come after
    // caching.
    if (cacheFirst)
        resolver.CacheSheet(sheetId, *record);
    return ReadBinaryFields(context, *record);
}

bool ReadBinaryInto(IDataSheetResolver& resolver, ISerializer& serializer, CDataSheet* record, std::int32_t sheetId,
                    VisitedSheets& visited)
{
    Context context(&resolver, serializer, Mode::Reload, &visited);
    std::int32_t classId = 0;
    if (!ReadBinaryCommon(context, record, classId))
        return false;
    // Checked before the fields are read, so an object that is not the cached one is left
    // unchanged.
    if (!resolver.IsCachedAs(sheetId, *record))
    {
        Common::DebugPrint("(DataSheet) record \"%s\" is not cached under sheet id %d\n", record->GetName(), sheetId);
        return false;
    }
    return ReadBinaryFields(context, *record);
}

bool WriteBinary(ISerializer& serializer, CDataSheet& record)
{
    std::int32_t classId = record.GetClassId();
    serializer.SerializeInt32(&classId);
    WriteBinaryFields(serializer, record);
    return !serializer.HasFailed();
}

// Uses Mode::Load, so texts are overwritten too. outDropped is cleared first and set again after
// the read, whether or not that succeeded.
bool ReadTagged(IDataSheetResolver& resolver, CDataSheet* record, ISerializer& serializer, bool* outDropped)
{
    if (outDropped != nullptr)
        *outDropped = false;
    Context context(&resolver, serializer);
    const bool read = ReadTaggedRecord(context, record);
    if (outDropped != nullptr)
        *outDropped = context.dropped;
    return read;
}

bool WriteTagged(CDataSheet* record, ISerializer& serializer, const ClassIdFilter& filter)
{
    Context context(nullptr, serializer);
    return WriteTaggedRecord(context, record, filter);
}
}
