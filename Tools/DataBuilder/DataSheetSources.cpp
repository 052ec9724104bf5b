/*
 * Turns the XML record and text sources into the database files of the game. Reading fills one
 * Sources object with the records, the databases that list them by index, and the names that
 * cannot be resolved yet because their record may come from a later file. ResolveNames then sets
 * the references and checks the text keys, after which the search for reference loops and the
 * record rules run on the linked records. The output folders are emptied only after these checks,
 * so a bad source leaves the previous databases in place. Each database is then written in turn,
 * and the camera curves are copied last.
 */
#include "DataSheetSources.h"

#include "BuilderSupport.h"
#include "CameraShakeFiles.h"
#include "DemoSounds.h"
#include "RecordRules.h"

#include "Common/Crc32.h"
#include "Database/DataFile.h"
#include "Database/DataSheet.h"
#include "Database/DataSheetFields.h"
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace DataBuilder
{
namespace
{
using DataSheetSerializer::DataFile;
using DataSheetSerializer::Table;

// A code is both the name of the element inside a Text and the ending of a text database's name.
// Its position here is the index into SourceText::texts.
constexpr const char* LANGUAGES[] = {"en", "fr"};
constexpr std::size_t LANGUAGE_COUNT = std::size(LANGUAGES);
// A sheet id keeps the database's registry index in 8 bits and the row plus 1 in 24.
constexpr std::size_t MAX_DATABASES = 256;
// The highest row is then 16777213, stored as 16777214, which still fits in 24 bits.
constexpr std::size_t MAX_ROWS = 0xFFFFFF - 1;

// One text key of a database. ReadTextSource leaves the texts empty for a key marked none and
// otherwise requires one in each language.
struct SourceText
{
    std::string key;
    std::string texts[LANGUAGE_COUNT];
    bool none = false;  // a key deliberately without text: an empty "Content" in every language
};

// The vectors keep source order and are written in that order, so the position of a text in texts
// is also its Index in the language files.
struct Database
{
    std::vector<std::size_t> records;  // indices into Sources::records, in source order
    // Names of records in other databases that records of this one refer to. The set writes a name
    // once, however many references share it.
    std::set<std::string> dependencies;
    std::vector<SourceText> texts;
    // Leads to a position in texts and not to an address, since the vector moves its elements as
    // it grows.
    std::map<std::string, std::size_t, std::less<>> textByKey;
};

// The sheet is held through a pointer so that its address stays the same while Sources::records
// grows; pending slots and resolved references point to it.
struct SourceRecord
{
    std::unique_ptr<CDataSheet> sheet;
    std::string database;
    std::string source;
};

// A reference or a text key met while reading a record: checked once every source is read.
struct PendingName
{
    std::string name;
    std::string database;  // of the record that holds it
    // The file, the record and the path of the field, for messages.
    std::string where;
    // Points into the field table of the record's class and is used again in ResolveNames, so that
    // table must outlive the reading.
    const DataSheetElement* element = nullptr;
    // Address of the field inside the record; for a reference, setRef writes the resolved record
    // through it.
    void* slot = nullptr;
    std::size_t owner = 0;  // index into Sources::records of the record that holds it
};

struct Sources
{
    std::vector<SourceRecord> records;
    // Record names are unique across all databases, because a reference gives a name without
    // saying which database holds it.
    std::map<std::string, std::size_t, std::less<>> recordByName;
    std::map<std::string, Database, std::less<>> databases;
    std::vector<PendingName> references;
    std::vector<PendingName> textKeys;
};

// Gives an empty string for an element without text and leaves the judgement to the caller: a
// number field refuses it, a string field accepts it.
const char* TextOf(const TiXmlElement& xml)
{
    const char* text = xml.GetText();
    return text != nullptr ? text : "";
}

// The field name an element stands for: its own name, or the name attribute of a <Field>.
const char* FieldNameOf(const TiXmlElement& xml)
{
    if (std::strcmp(xml.Value(), "Field") == 0)
    {
        // A Field without a name attribute gives an empty name, which FillRecord then looks up
        // like any other.
        const char* name = xml.Attribute("name");
        return name != nullptr ? name : "";
    }
    return xml.Value();
}

// Accepts text only when all of it is one number that fits T. from_chars skips no leading space,
// takes no plus sign and ignores the locale, so " 5", "+5" and "5x" all fail. After a failure
// outValue may still have changed, as with "5x", so it must not be used.
template <typename T>
bool ParseNumber(const std::string& text, T& outValue)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, outValue);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

// Writes the text of one element into a slot. The slot is a bare address, so it must point to the
// C++ type that belongs to element.type, or the casts below go wrong. References and text keys are
// also queued, since what they name may not have been read yet.
bool FillScalar(Sources& sources, const std::string& database, const DataSheetElement& element, void* slot,
    const TiXmlElement& xml, const std::string& where)
{
    const std::string text = TextOf(xml);
    switch (element.type)
    {
    case FieldType::Int32:
        if (!ParseNumber(text, *static_cast<std::int32_t*>(slot)))
            return Fail(where, "is not an int32:", text);
        return true;
    case FieldType::Float32:
        if (!ParseNumber(text, *static_cast<float*>(slot)))
            return Fail(where, "is not a number:", text);
        return true;
    case FieldType::Byte:
    {
        // Read as an int32 so that the range test sees the true value: 256 parses but is refused
        // before the cast could turn it into 0.
        std::int32_t value = -1;
        if (!ParseNumber(text, value) || value < 0 || value > 255)
            return Fail(where, "is not a byte (0..255):", text);
        *static_cast<std::uint8_t*>(slot) = static_cast<std::uint8_t>(value);
        return true;
    }
    case FieldType::Bool:
        // Only these two lower-case words pass; "1", "True" and an empty element are refused.
        if (text != "true" && text != "false")
            return Fail(where, "is not true or false:", text);
        *static_cast<bool*>(slot) = text == "true";
        return true;
    case FieldType::String: *static_cast<std::string*>(slot) = text; return true;
    case FieldType::HeapText:
    {
        // One byte more than the text, for the closing zero. An empty text therefore gives a
        // one-byte buffer and not a null pointer.
        auto heap = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(heap.get(), text.c_str(), text.size() + 1);
        *static_cast<HeapText*>(slot) = std::move(heap);
        return true;
    }
    case FieldType::TextKey:
        static_cast<TextKeyValue*>(slot)->key = text;
        // An empty key is stored but not looked up. The record being read joins Sources::records
        // once it is filled, so the present size is the index it will get.
        if (!text.empty())
            sources.textKeys.push_back({text, database, where, &element, slot, sources.records.size()});
        return true;
    case FieldType::SheetRef:
        // An empty element leaves the reference as the record's class set it.
        if (!text.empty())
            sources.references.push_back({text, database, where, &element, slot, sources.records.size()});
        return true;
    default: return Fail(where, "has a field type that holds no single value");
    }
}

// Declared ahead because FillField and FillRecord call each other for nested records.
bool FillRecord(Sources& sources, const std::string& database, CDataSheet& record, const TiXmlElement& xml,
    const std::string& where);

// Chooses by the shape of the field: a list or array takes one value per Item, a nested record
// goes back through FillRecord, and the rest is a single value for FillScalar. The where text
// grows on the way down, for example by "[2]" for the third item, so a message points at the exact
// place.
bool FillField(Sources& sources, const std::string& database, CDataSheet& record, const DataSheetField& field,
    const TiXmlElement& xml, const std::string& where)
{
    void* address = field.address(record);
    std::uint32_t count = 0;
    switch (field.type)
    {
    case FieldType::List:
    case FieldType::FixedArray:
        for (const TiXmlElement* item = xml.FirstChildElement(); item != nullptr; item = item->NextSiblingElement())
        {
            const std::string itemWhere = where + "[" + std::to_string(count) + "]";
            if (std::strcmp(item->Value(), "Item") != 0)
                return Fail(itemWhere, "is not an <Item>:", item->Value());
            // Tested before a slot is asked for, so a fixed array is not indexed past its end.
            if (count >= field.container.capacity)
                return Fail(where, "holds more items than its capacity", std::to_string(field.container.capacity));
            // A list grows by one slot per item. A fixed array already has its slots, and those
            // beyond the given items keep their earlier values.
            void* slot = field.type == FieldType::List ? field.container.appendSlot(address)
                                                       : field.container.at(address, count);
            if (slot == nullptr)
                return Fail(where, "holds more items than its capacity", std::to_string(field.container.capacity));
            if (!FillScalar(sources, database, field.element, slot, *item, itemWhere))
                return false;
            ++count;
        }
        return true;
    // References inside a nested record count as the outer record's, because Sources::records does
    // not grow while that one is being filled.
    case FieldType::Nested: return FillRecord(sources, database, *field.nested(record), xml, where);
    case FieldType::NestedRecordList:
        for (const TiXmlElement* item = xml.FirstChildElement(); item != nullptr; item = item->NextSiblingElement())
        {
            const std::string itemWhere = where + "[" + std::to_string(count) + "]";
            if (std::strcmp(item->Value(), "Item") != 0)
                return Fail(itemWhere, "is not an <Item>:", item->Value());
            // The new record joins the list before it is filled, because references queued
            // meanwhile keep the address of their slot inside it.
            CDataSheet* element = field.container.appendNew(address);
            if (element == nullptr)
                return Fail(where, "holds more items than its capacity", std::to_string(field.container.capacity));
            if (!FillRecord(sources, database, *element, *item, itemWhere))
                return false;
            ++count;
        }
        return true;
    default: return FillScalar(sources, database, field.element, address, xml, where);
    }
}

// Fields may come in any order and may be left out (they keep the class's defaults); each at most once.
bool FillRecord(Sources& sources, const std::string& database, CDataSheet& record, const TiXmlElement& xml,
    const std::string& where)
{
    const std::span<const DataSheetField> fields = record.GetFieldTable();
    // One flag per entry of the field table, at the same index. A list therefore cannot be split
    // over two elements of the same name.
    std::vector<bool> seen(fields.size(), false);
    for (const TiXmlElement* child = xml.FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
    {
        const std::string name = FieldNameOf(*child);
        std::size_t index = 0;
        while (index < fields.size() && name != fields[index].name)
            ++index;
        if (index == fields.size())
            return Fail(where, "has no field named", "'" + name + "'");
        if (seen[index])
            return Fail(where, "gives this field twice:", name);
        seen[index] = true;
        if (!FillField(sources, database, record, fields[index], *child, where + "." + name))
            return false;
    }
    return true;
}

// Returns 0 when no class has the name, and ReadRecordSource treats 0 as unknown.
std::int32_t ClassIdOf(const std::string& className)
{
    for (std::int32_t id = CDataSheet::MIN_CLASS_ID; id <= CDataSheet::MAX_CLASS_ID; ++id)
    {
        const char* name = GetDataSheetClassName(id);
        // An id within the range may have no class, hence the test for null.
        if (name != nullptr && className == name)
            return id;
    }
    return 0;
}

// One file holds records of a single class but may spread them over several databases, and several
// files may add to the same database.
bool ReadRecordSource(Sources& sources, const std::filesystem::path& path)
{
    const std::string source = path.filename().string();
    TiXmlDocument document;
    if (!LoadXmlSource(path, document))
        return false;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "DataSheets") != 0 || root->Attribute("class") == nullptr)
        return Fail(source, "has no <DataSheets class=\"...\"> root");
    const std::string className = root->Attribute("class");
    const std::int32_t classId = ClassIdOf(className);
    // Creating one record here shows that the class can be made, so the loop below uses
    // CreateDataSheet without testing for null.
    if (classId == 0 || !CreateDataSheet(classId))
        return Fail(source, "names no record class this builder knows:", className);
    for (const TiXmlElement* db = root->FirstChildElement(); db != nullptr; db = db->NextSiblingElement())
    {
        const char* dbName = db->Attribute("name");
        if (std::strcmp(db->Value(), "Database") != 0 || dbName == nullptr || dbName[0] == '\0')
            return Fail(source, "holds something other than <Database name=\"...\">:", db->Value());
        // Created at its first mention, so a database without records exists too and gets its
        // files. Adding others to the map later does not invalidate the reference.
        Database& database = sources.databases[dbName];
        for (const TiXmlElement* xml = db->FirstChildElement(); xml != nullptr; xml = xml->NextSiblingElement())
        {
            const char* name = xml->Attribute("name");
            if (std::strcmp(xml->Value(), "Record") != 0 || name == nullptr || name[0] == '\0')
                return Fail(source, "holds something other than <Record name=\"...\"> in", dbName);
            const std::string where = source + ": " + name;
            // The part of a text key before its first colon names a record, so a record name cannot hold one.
            if (std::strchr(name, ':') != nullptr)
                return Fail(where, "is a record name with a colon");
            // Searches all records read so far, from whichever file or database, since the name
            // must be unique among them.
            auto found = sources.recordByName.find(name);
            if (found != sources.recordByName.end())
                return Fail(where, "is a record name already used in",
                    sources.records[found->second].source + " (" + sources.records[found->second].database + ")");
            SourceRecord record{CreateDataSheet(classId), dbName, source};
            if (!record.sheet->SetName(name))
                return Fail(where, "is not a valid record name (at most 127 characters)");
            if (!FillRecord(sources, dbName, *record.sheet, *xml, where))
                return false;
            // The size is taken before the record is added, so the name, the database's list and
            // the owner of its queued names share one index.
            sources.recordByName.emplace(name, sources.records.size());
            database.records.push_back(sources.records.size());
            sources.records.push_back(std::move(record));
        }
    }
    return true;
}

// The file name without its ending selects the database, which a record source must have created.
// That is why all record sources are read before the first text source.
bool ReadTextSource(Sources& sources, const std::filesystem::path& path)
{
    const std::string source = path.filename().string();
    const std::string dbName = path.stem().string();
    auto db = sources.databases.find(dbName);
    if (db == sources.databases.end())
        return Fail(source, "holds the texts of a database with no records:", dbName);
    TiXmlDocument document;
    if (!LoadXmlSource(path, document))
        return false;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "Texts") != 0)
        return Fail(source, "has no <Texts> root");
    for (const TiXmlElement* xml = root->FirstChildElement(); xml != nullptr; xml = xml->NextSiblingElement())
    {
        const char* key = xml->Attribute("key");
        if (std::strcmp(xml->Value(), "Text") != 0 || key == nullptr || key[0] == '\0')
            return Fail(source, "holds something other than <Text key=\"...\">:", xml->Value());
        const std::string where = source + ": " + key;
        // Looks in this database alone; another one may hold the same key.
        if (db->second.textByKey.count(key) != 0)
            return Fail(where, "is a text key given twice");
        // A prefixed key is looked up in the texts of the database holding the record it names.
        if (const char* colon = std::strchr(key, ':'); colon != nullptr)
        {
            const std::string prefix(key, colon);
            auto record = sources.recordByName.find(prefix);
            if (record == sources.recordByName.end())
                return Fail(where, "is prefixed with no record's name:", prefix);
            // For example, the key "Wolf:Title" in Beasts.xml needs the record "Wolf" to be in the
            // database "Beasts", because ResolveNames will look for it there.
            if (sources.records[record->second].database != dbName)
                return Fail(where, "belongs with the texts of database", sources.records[record->second].database);
        }
        SourceText text;
        text.key = key;
        if (const char* none = xml->Attribute("none"); none != nullptr)
        {
            if (std::strcmp(none, "true") != 0)
                return Fail(where, "has a none attribute other than \"true\":", none);
            // A key marked none may not hold any element, so it cannot carry a text that would
            // silently be left out.
            if (xml->FirstChildElement() != nullptr)
                return Fail(where, "is a key without text, yet holds",
                    "<" + std::string(xml->FirstChildElement()->Value()) + ">");
            text.none = true;
        }
        // Stops at the first language without text, so a key cannot be translated in part. A key
        // marked none skips the loop.
        for (std::size_t i = 0; i < LANGUAGE_COUNT && !text.none; ++i)
        {
            const TiXmlElement* language = xml->FirstChildElement(LANGUAGES[i]);
            if (language == nullptr || TextOf(*language)[0] == '\0')
                return Fail(where, "has no text in language", LANGUAGES[i]);
            text.texts[i] = TextOf(*language);
        }
        // Taken before the text is added, so the map holds the position that the next line fills.
        db->second.textByKey.emplace(text.key, db->second.texts.size());
        db->second.texts.push_back(std::move(text));
    }
    return true;
}

// Second pass over the queued names, run once all records and texts are known. References become
// pointers and give the databases their dependencies, while text keys are only checked, since the
// record keeps the key itself.
bool ResolveNames(Sources& sources)
{
    for (const PendingName& reference : sources.references)
    {
        auto found = sources.recordByName.find(reference.name);
        if (found == sources.recordByName.end())
            return Fail(reference.where, "refers to no record named", "'" + reference.name + "'");
        SourceRecord& target = sources.records[found->second];
        // The class must be exactly the one the field asks for.
        if (target.sheet->GetClassId() != reference.element->refClassId)
            return Fail(reference.where, "refers to a record of another class than",
                GetDataSheetClassName(reference.element->refClassId));
        reference.element->setRef(reference.slot, target.sheet.get());
        // A dependency is the name of the record referred to, not of its database, and references
        // within one database add none.
        if (target.database != reference.database)
            sources.databases[reference.database].dependencies.insert(reference.name);
    }
    const auto findText = [](const Database& database, const std::string& key) -> const SourceText* {
        const auto found = database.textByKey.find(key);
        return found != database.textByKey.end() ? &database.texts[found->second] : nullptr;
    };
    for (const PendingName& key : sources.textKeys)
    {
        const SourceText* text = nullptr;
        if (const auto colon = key.name.find(':'); colon != std::string::npos)
        {
            auto record = sources.recordByName.find(std::string_view(key.name).substr(0, colon));
            if (record == sources.recordByName.end())
                return Fail(key.where, "has a text key prefixed with no record's name:", key.name);
            // The prefix only selects the database; the text is then looked up under the whole
            // key.
            text = findText(sources.databases[sources.records[record->second].database], key.name);
        }
        else
        {
            // The game takes a key without prefix from the first table loaded that holds it, in the byte order
            // of the tables of contents' names.
            std::string first;
            // Goes through all the databases and does not stop at the first hit, because the
            // ending changes the order. "Unit" sorts before "UnitSkin", yet "UnitSkin_toc.db"
            // sorts before "Unit_toc.db", as "S" has a lower byte value than the underscore.
            for (const auto& [name, database] : sources.databases)
            {
                const SourceText* found = findText(database, key.name);
                if (found != nullptr && (text == nullptr || name + "_toc.db" < first))
                {
                    text = found;
                    first = name + "_toc.db";
                }
            }
        }
        if (text == nullptr)
            return Fail(key.where, "has a text key with no text:", key.name);
        // A record shows the text of its key; a key without text is only for what the game asks for by name.
        if (text->none)
            return Fail(key.where, "has a text key marked as having no text:", key.name);
    }
    return true;
}

// Depth-first walk of the references from one record; state 1 is on the current path, 2 done.
bool FindCycleFrom(const Sources& sources, const std::vector<std::vector<std::size_t>>& edges, std::size_t record,
    std::vector<int>& state, std::vector<std::size_t>& path)
{
    state[record] = 1;
    path.push_back(record);
    for (std::size_t target : edges[record])
    {
        // The target is still on the current path, so the part of the path from it onwards is the
        // loop. With Fire, Burn, Smoke on the path and Smoke referring to Burn, the message reads
        // "Burn -> Smoke -> Burn".
        if (state[target] == 1)
        {
            std::string loop;
            auto start = std::find(path.begin(), path.end(), target);
            for (auto it = start; it != path.end(); ++it)
                loop += sources.records[*it].sheet->GetName() + std::string(" -> ");
            loop += sources.records[target].sheet->GetName();
            return Fail(sources.records[target].source + ": " + sources.records[target].sheet->GetName(),
                "reaches itself through its references:", loop);
        }
        // A record in state 2 has been walked to its end without meeting a loop, so it is skipped
        // and the search enters each record at most once.
        if (state[target] == 0 && !FindCycleFrom(sources, edges, target, state, path))
            return false;
    }
    // Not reached after a failure, which is fine because the caller then gives up the whole
    // search.
    path.pop_back();
    state[record] = 2;
    return true;
}

// A loop through records of one class would have the rules start an effect from itself (child and consequence
// effects) or a trap lay itself again (trap skills). Loops across classes are data the game has (a unit and its
// codex page, a totem skill and its unit); the tagged forms of saved files never let a whole one through.
bool CheckNoReferenceCycle(const Sources& sources)
{
    // The records each record refers to, by index, limited to targets of its own class. A
    // reference given twice appears twice, which does no harm to the walk.
    std::vector<std::vector<std::size_t>> edges(sources.records.size());
    for (const PendingName& reference : sources.references)
    {
        // The lookup is used without a test because ResolveNames has already found each of these
        // names, so this check must run after it.
        const std::size_t target = sources.recordByName.find(reference.name)->second;
        if (sources.records[target].sheet->GetClassId() == sources.records[reference.owner].sheet->GetClassId())
            edges[reference.owner].push_back(target);
    }
    std::vector<int> state(sources.records.size(), 0);
    std::vector<std::size_t> path;
    // Starts from each record not yet visited, since the references need not join all records into
    // one graph.
    for (std::size_t record = 0; record < sources.records.size(); ++record)
    {
        if (state[record] == 0 && !FindCycleFrom(sources, edges, record, state, path))
            return false;
    }
    return true;
}

// Identifies the data definition every table of contents is built for: a checksum over the record classes' field
// tables, so that databases built for another layout of the records are told apart.
void HashFields(std::string& description, CDataSheet& record)
{
    // The text follows the order of the table, so moving, renaming or retyping a field changes the
    // checksum, and so does a new capacity or tagged setting.
    for (const DataSheetField& field : record.GetFieldTable())
    {
        description += field.name;
        description += ',' + std::to_string(static_cast<int>(field.type)) + ',' +
                       std::to_string(static_cast<int>(field.element.type)) + ',' +
                       std::to_string(field.element.refClassId) + ',' + std::to_string(field.container.capacity) +
                       (field.tagged == Tagged::Yes ? ",t;" : ";");
        // The fields of nested records are written out in place, so a change inside one also shows
        // in the classes that contain it.
        if (field.type == FieldType::Nested)
            HashFields(description, *field.nested(record));
        else if (field.type == FieldType::NestedRecordList)
        {
            // A list may be empty in a freshly made record, so a scratch element supplies the
            // field table.
            std::unique_ptr<CDataSheet> element = field.container.makeScratch();
            HashFields(description, *element);
        }
    }
}

// Describes the classes that can be created, in id order, and returns the CRC-32 of that text as
// eight upper-case hex digits. WriteDatabase stores the result in the Info table.
std::string DefinitionText()
{
    std::string description;
    for (std::int32_t id = CDataSheet::MIN_CLASS_ID; id <= CDataSheet::MAX_CLASS_ID; ++id)
    {
        std::unique_ptr<CDataSheet> record = CreateDataSheet(id);
        if (!record)
            continue;
        description += std::to_string(id) + ':' + GetDataSheetClassName(id) + '{';
        HashFields(description, *record);
        description += '}';
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%08X",
        Crc32Buffer(static_cast<std::uint32_t>(description.size()), description.data()));
    return text;
}

// Includes the closing zero in the blob: "abc" takes four bytes and an empty text one. Returns
// what AddBlob returns, which callers treat as a failure when negative.
std::int32_t AddText(DataFile& file, const std::string& text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    return file.AddBlob(std::span<const std::uint8_t>(bytes, text.size() + 1));
}

// One row of text cells; false when the file refuses a row or a blob.
bool AddTextRow(DataFile& file, Table& table, std::initializer_list<const std::string*> texts)
{
    // Cells are filled from column 0 in the order of the list and hold the number of the blob, not
    // the text. Columns beyond the list are left for the caller to set.
    const std::int32_t row = table.AddRow();
    if (row < 0)
        return false;
    std::int32_t column = 0;
    for (const std::string* text : texts)
    {
        const std::int32_t blob = AddText(file, *text);
        if (blob < 0 || !table.SetValue(row, column++, blob))
            return false;
    }
    return true;
}

// Writes the file through the game's own format code and reads the image back before it goes to disk.
bool WriteDataFile(DataFile& file, const std::filesystem::path& path)
{
    // The image is built in memory first, so one that fails to serialize or to read back does not
    // replace a file on disk.
    GrowableByteArray image;
    DataSheetWriteArraySerializer writer(&image);
    if (!file.Serialize(writer) || writer.HasFailed())
        return Fail(path.string(), "could not be serialized");
    // A view into image, which must stay unchanged until the bytes are written.
    const std::span<const std::uint8_t> bytes(image.Data(), static_cast<std::size_t>(image.Count()));
    DataFile check(path.filename().string());
    if (!check.ReadImage(bytes) || check.IsBadFormat() || check.IsObsoleteVersion())
        return Fail(path.string(), "does not read back");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test so that a failed flush is noticed as well.
    out.close();
    if (!out)
        return Fail(path.string(), "could not be written");
    return true;
}

// Writes a table of contents and the records to the sheet folder, then the list of text keys and
// one file per language to the localization folder. Rows of the different files belong together by
// position, so their loops must keep the same order.
bool WriteDatabase(const Sources& sources, const std::string& name, const Database& database,
    const std::string& definition, const std::filesystem::path& sheetFolder, const std::filesystem::path& locFolder)
{
    using DataSheetSerializer::COLUMN_TYPE_INTEGER;
    using DataSheetSerializer::COLUMN_TYPE_TEXT;
    // Serialized records are blobs, not texts: they sit in a 4-byte column the reader does not interpret.
    constexpr std::int32_t COLUMN_TYPE_BLOB = 2;

    DataFile toc(name + "_toc.db");
    Table* entries = toc.AddTable("Entries");
    Table* info = toc.AddTable("Info");
    Table* dependencies = toc.AddTable("Dependencies");
    DataFile records(name + ".db");
    Table* contents = records.AddTable("Contents");
    // The calls run from left to right and stop at the first that fails. A table gets its columns
    // before its key column is set, and the definition row is added once Info has its column.
    if (entries == nullptr || info == nullptr || dependencies == nullptr || contents == nullptr ||
        !entries->AddColumn("DataSheetName", false, COLUMN_TYPE_TEXT, 1) || !entries->SetKeyColumn(0) ||
        !info->AddColumn("MD5", false, COLUMN_TYPE_TEXT, 1) ||
        !dependencies->AddColumn("DataSheetName", false, COLUMN_TYPE_TEXT, 1) ||
        !contents->AddColumn("DataSheetName", false, COLUMN_TYPE_TEXT, 1) ||
        !contents->AddColumn("DataStream", false, COLUMN_TYPE_BLOB, 1) || !contents->SetKeyColumn(0) ||
        !AddTextRow(toc, *info, {&definition}))
        return Fail(name, "a table could not be built");
    for (std::size_t index : database.records)
    {
        const SourceRecord& record = sources.records[index];
        const std::string recordName = record.sheet->GetName();
        GrowableByteArray stream;
        DataSheetWriteArraySerializer writer(&stream);
        if (!DataSheetRecordForms::WriteBinary(writer, *record.sheet))
            return Fail(record.source + ": " + recordName, "could not be serialized");
        const std::int32_t blob =
            records.AddBlob(std::span<const std::uint8_t>(stream.Data(), static_cast<std::size_t>(stream.Count())));
        // The name rows are added first, so NumRows() - 1 is the row just made and the blob goes
        // into its second cell. Entries and Contents get their rows in step, and row 3 of both is
        // the same record.
        if (!AddTextRow(toc, *entries, {&recordName}) || !AddTextRow(records, *contents, {&recordName}) || blob < 0 ||
            !contents->SetValue(contents->NumRows() - 1, 1, blob))
            return Fail(name, "a table could not be built");
    }
    for (const std::string& dependency : database.dependencies)
    {
        if (!AddTextRow(toc, *dependencies, {&dependency}))
            return Fail(name, "a table could not be built");
    }

    DataFile locToc(name + "_loc_toc.db");
    Table* keys = locToc.AddTable("Entries");
    if (keys == nullptr || !keys->AddColumn("Key", false, COLUMN_TYPE_TEXT, 1) ||
        !keys->AddColumn("Database", false, COLUMN_TYPE_TEXT, 1) || !keys->SetKeyColumn(0))
        return Fail(name, "a table could not be built");
    // Adds one row per key in the order of texts, paired with the name of the database, so the row
    // number matches the Index written below.
    for (const SourceText& text : database.texts)
    {
        if (!AddTextRow(locToc, *keys, {&text.key, &name}))
            return Fail(name, "a table could not be built");
    }
    if (!WriteDataFile(toc, sheetFolder / toc.FileName()) ||
        !WriteDataFile(records, sheetFolder / records.FileName()) ||
        !WriteDataFile(locToc, locFolder / locToc.FileName()))
        return false;

    for (std::size_t language = 0; language < LANGUAGE_COUNT; ++language)
    {
        DataFile texts(name + "_" + LANGUAGES[language] + ".db");
        Table* table = texts.AddTable("Entries");
        if (table == nullptr || !table->AddColumn("Index", false, COLUMN_TYPE_INTEGER, 1) ||
            !table->AddColumn("Content", false, COLUMN_TYPE_TEXT, 1) || !table->SetKeyColumn(0))
            return Fail(name, "a table could not be built");
        for (std::size_t i = 0; i < database.texts.size(); ++i)
        {
            const SourceText& text = database.texts[i];
            // A key without text still gets its row, so the rows after it keep their numbers in
            // all languages.
            const std::int32_t row = table->AddRow();
            // The game reads an empty blob as no text, and refuses a non-empty one without its zero.
            const std::int32_t blob = text.none ? texts.AddBlob({}) : AddText(texts, text.texts[language]);
            if (row < 0 || blob < 0 || !table->SetValue(row, 0, static_cast<std::int32_t>(i)) ||
                !table->SetValue(row, 1, blob))
                return Fail(name, "a table could not be built");
        }
        if (!WriteDataFile(texts, locFolder / texts.FileName()))
            return false;
    }
    return true;
}

// Deletes the folder and makes it anew, so files of a database that has left the sources do not
// remain. A folder that does not exist yet is no error.
bool ResetFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error)
        std::filesystem::create_directories(folder, error);
    if (error)
        return Fail(folder.string(), "cannot be emptied:", error.message());
    return true;
}
}

bool BuildDataSheets(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    Sources sources;
    // Records come first, because reading a text needs the databases and record names they create.
    for (const std::filesystem::path& path : ListXmlFiles(sourceFolder / "DataSheet"))
    {
        if (!ReadRecordSource(sources, path))
            return false;
    }
    if (sources.databases.empty())
        return Fail((sourceFolder / "DataSheet").string(), "holds no record source");
    if (sources.databases.size() > MAX_DATABASES)
        return Fail("DataSheet", "more databases than a sheet id can number:", std::to_string(MAX_DATABASES));
    for (const std::filesystem::path& path : ListXmlFiles(sourceFolder / "Texts"))
    {
        if (!ReadTextSource(sources, path))
            return false;
    }
    // Checked before anything is written, since rows are numbered with 32-bit values that must
    // also fit the id.
    for (const auto& [name, database] : sources.databases)
    {
        if (database.records.size() > MAX_ROWS || database.texts.size() > MAX_ROWS)
            return Fail(name, "holds more rows than an id can number:", std::to_string(MAX_ROWS));
    }
    // Resolving comes first, because the loop search relies on each reference having a target.
    if (!ResolveNames(sources) || !CheckNoReferenceCycle(sources))
        return false;
    // The curves are checked at this point because the record rules below take the list of shake
    // files.
    std::set<std::string> shakeFiles;
    if (!ReadCameraShakeFiles(sourceFolder, shakeFiles))
        return false;
    // Pairs a pointer to each sheet with its place in the sources. The sheets stay owned by
    // sources, so the list must not outlive it.
    std::vector<RecordSite> sites;
    for (const SourceRecord& record : sources.records)
    {
        sites.emplace_back(record.sheet.get(), record.source + ": " + record.sheet->GetName());
        // Looks at one record at a time; rules that compare records with each other need the whole
        // list and follow after the loop.
        if (!CheckRecordRules(*record.sheet, shakeFiles, sites.back().second))
            return false;
    }
    if (!CheckRecordSet(sites) || !CheckSoundRecords(sites))
        return false;

    const std::filesystem::path sheetFolder = dataFolder / "DataSheet";
    const std::filesystem::path locFolder = dataFolder / "Localization";
    // From here on the previous databases are gone, so a later failure leaves the output
    // incomplete and the build has to be run again.
    if (!ResetFolder(sheetFolder) || !ResetFolder(locFolder))
        return false;
    // Worked out once, so that all databases of a run carry the same definition text.
    const std::string definition = DefinitionText();
    for (const auto& [name, database] : sources.databases)
    {
        if (!WriteDatabase(sources, name, database, definition, sheetFolder, locFolder))
            return false;
    }
    // The curves passed their check above, and copying them last leaves the old ones in place if a
    // database cannot be written.
    return CopyCameraShakeFiles(sourceFolder, dataFolder);
}
}
