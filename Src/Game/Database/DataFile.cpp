/*
 * Holds a database file in memory and moves it to or from an ISerializer in one pass: header
 * texts, tables (columns, row bytes, key column), then blob sizes and one shared byte pool. Rows
 * are packed little-endian bytes. A text cell stores a blob index, which a table resolves through
 * its owning DataFile, so the owner link must be in place before text can be read. After a read
 * the tables are linked, their text cells checked and their key indexes built, in that order; a
 * damaged image leaves the object empty. In-memory building goes columns first, then rows, then
 * cell values.
 */
#include "Database/DataFile.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheetSerializer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <source_location>

namespace DataSheetSerializer
{
namespace
{
// Kept as 64 bits so that sums and products can be compared with it before they are narrowed to
// the int32 the file stores.
constexpr std::int64_t INT32_LIMIT = std::numeric_limits<std::int32_t>::max();
// Both sizes must equal the lengths of FORMAT_TEXT and VERSION_TEXT: the header comparison covers
// the length too, so a mismatch would refuse every file.
constexpr std::size_t MAGIC_SIZE = 19;
constexpr std::size_t VERSION_SIZE = 10;
// Byte blocks are read in steps of this size, so a size claimed by a short file allocates at most one step more
// than the file holds.
constexpr std::size_t READ_STEP = 64 * 1024;

// The default argument is evaluated at the call, so the label carries the caller's file and line
// rather than this function's. The label lives on the stack and is gone once Checkpoint returns.
void CheckpointHere(ISerializer& serializer, std::source_location where = std::source_location::current())
{
    char label[128];
    std::snprintf(label, sizeof(label), "%s:%u", where.file_name(), static_cast<unsigned>(where.line()));
    serializer.Checkpoint(label);
}

// Reading: fills the block with size bytes; writing: sends the block, whose size is size.
void SerializeBlock(ISerializer& serializer, std::vector<std::uint8_t>& block, std::int32_t size)
{
    if (!serializer.IsReading())
    {
        serializer.SerializeBytes(block.data(), size);
        return;
    }
    // A size of 150000 is read as 65536, 65536 and 18928 bytes. When the serializer fails the loop
    // stops with the block partly filled, so callers must look at HasFailed before they rely on
    // the content.
    block.clear();
    const auto wanted = static_cast<std::size_t>(size);
    std::size_t done = 0;
    while (done < wanted && !serializer.HasFailed())
    {
        const std::size_t step = std::min(READ_STEP, wanted - done);
        block.resize(done + step);
        serializer.SerializeBytes(block.data() + done, static_cast<std::int32_t>(step));
        done += step;
    }
}

// Bytes 2C 01 00 00 give 300 and four FF bytes give -1. Widths below 4 are zero-extended, so a
// single FF byte gives 255. Assembling byte by byte also allows cells at unaligned offsets.
std::int32_t ReadLittleEndian(const std::uint8_t* bytes, std::size_t width)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < width; ++i)
        bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}
}

// A type that is neither COLUMN_TYPE_BYTES nor within 0 to 5 is not refused: its elements have
// width 0, so LocateCell finds no cell in such a column.
std::int32_t Column::ElementWidth(std::int32_t type)
{
    if (type == COLUMN_TYPE_BYTES)
        return 1;
    return type >= 0 && type <= 5 ? 4 : 0;
}

// ---- Table -----------------------------------------------------------------------------------------------------

const Column* Table::GetColumn(std::int32_t column) const
{
    // The pointer leads into m_columns, so a later AddColumn can leave it dangling.
    return column >= 0 && column < NumColumns() ? &m_columns[static_cast<std::size_t>(column)] : nullptr;
}

// The -1 for an unknown name can be passed on unchecked: GetColumn turns it into null and the cell
// functions into "no cell".
std::int32_t Table::GetColumnIndex(std::string_view name) const
{
    const auto found = m_columnByName.find(name);
    return found != m_columnByName.end() ? found->second : -1;
}

// The two failures differ: a bad row gives an empty reference, while a good row with a bad column
// gives one that still names this table, with both indices -1.
CellRef Table::GetCellRef(std::int32_t row, std::int32_t column) const
{
    if (row < 0 || row >= m_rowCount)
        return {};
    if (column < 0 || column >= NumColumns())
        return {this, -1, -1};
    return {this, row, column};
}

// GetValue and SetValue both reach the row bytes through this check. With rows of 12 bytes and a
// column at offset 8, row 2 is found at 2 * 12 + 8 = 32.
bool Table::LocateCell(std::int32_t row, std::int32_t column, std::size_t& outOffset, std::size_t& outWidth) const
{
    outOffset = 0;
    outWidth = 0;
    const Column* info = GetColumn(column);
    if (info == nullptr || row < 0 || row >= m_rowCount)
        return false;
    // Cell access works on one int32, so of a wider column only the first four bytes are reached.
    const auto width = static_cast<std::size_t>(std::min<std::int64_t>(info->Width(), 4));
    const std::size_t offset =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(m_rowSize) + static_cast<std::size_t>(info->offset);
    // The offset is computed in size_t, so row times row size does not overflow an int32 before it
    // is compared with the bytes actually held.
    if (width == 0 || offset + width > m_rows.size())
        return false;
    outOffset = offset;
    outWidth = width;
    return true;
}

// For a text column the value is the blob index, not the text. outValue is 0 whenever the result
// is false.
bool Table::GetValue(std::int32_t row, std::int32_t column, std::int32_t& outValue) const
{
    outValue = 0;
    std::size_t offset = 0;
    std::size_t width = 0;
    if (!LocateCell(row, column, offset, width))
        return false;
    outValue = ReadLittleEndian(m_rows.data() + offset, width);
    return true;
}

// Fails while m_owner is unset, which is the case for a table still being read. The span views the
// owner's pool, so adding a blob or reading the file again can invalidate it.
bool Table::GetBlob(std::int32_t row, std::int32_t column, std::span<const std::uint8_t>& outBlob) const
{
    outBlob = {};
    std::int32_t index = 0;
    return m_owner != nullptr && GetValue(row, column, index) && m_owner->GetBlob(index, outBlob);
}

// The column's type is not looked at: a cell whose value is a valid blob index is treated as text.
// The string ends at the blob's first zero, and the pointer lasts only as long as the pool stays
// unchanged.
const char* Table::GetText(std::int32_t row, std::int32_t column) const
{
    std::span<const std::uint8_t> blob;
    // An empty blob is no text; testing its size first also keeps memchr off the null start of an empty pool.
    if (!GetBlob(row, column, blob) || blob.empty() || std::memchr(blob.data(), 0, blob.size()) == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(blob.data());
}

// Once the key index is built it answers alone for the key column, and a miss there does not start
// a scan. With equal texts in rows 2 and 5 the index gives 5, while the scan used for other
// columns gives 2.
std::int32_t Table::FindRowByText(std::int32_t column, std::string_view text) const
{
    if (m_keyIndexBuilt && column == m_keyColumn)
    {
        const auto found = m_rowByText.find(text);
        return found != m_rowByText.end() ? found->second : -1;
    }
    for (std::int32_t row = 0; row < m_rowCount; ++row)
    {
        const char* cell = GetText(row, column);
        if (cell != nullptr && text == cell)
            return row;
    }
    return -1;
}

// Compares the value as GetValue reads it: a one-byte cell holding FF matches 255, not -1, and a
// text cell is compared by its blob index. Equal values resolve as in FindRowByText.
std::int32_t Table::FindRowByInt(std::int32_t column, std::int32_t value) const
{
    if (m_keyIndexBuilt && column == m_keyColumn)
    {
        const auto found = m_rowByInt.find(value);
        return found != m_rowByInt.end() ? found->second : -1;
    }
    for (std::int32_t row = 0; row < m_rowCount; ++row)
    {
        std::int32_t cell = 0;
        if (GetValue(row, column, cell) && cell == value)
            return row;
    }
    return -1;
}

// The new column starts where the row ends so far: after 8 bytes of columns, a 4-byte one gets
// offset 8 and the row grows to 12. It is refused once rows exist, because their bytes are already
// laid out for the old row size.
bool Table::AddColumn(std::string_view name, bool flag, std::int32_t type, std::int32_t count)
{
    Column column{std::string(name), flag, type, count, m_rowSize};
    if (m_rowCount > 0 || count < 0 || m_rowSize + column.Width() > INT32_LIMIT)
    {
        Common::DebugPrint("Table::AddColumn: column '%s' (type %d, count %d) refused in table '%s' of %d rows\n",
                           column.name.c_str(), type, count, m_name.c_str(), m_rowCount);
        return false;
    }
    m_rowSize += static_cast<std::int32_t>(column.Width());
    m_columns.push_back(std::move(column));
    RebuildColumnMap();
    return true;
}

// Needs at least one column with a width, since a row size of 0 gives -1. The row starts as zeros,
// so a text cell that is not set names blob 0, and that blob must exist for the written file to be
// accepted when read back.
std::int32_t Table::AddRow()
{
    if (m_rowSize == 0 || static_cast<std::int64_t>(m_rowCount + 1) * m_rowSize > INT32_LIMIT)
    {
        Common::DebugPrint("Table::AddRow: no row %d in table '%s' of row size %d\n", m_rowCount, m_name.c_str(),
                           m_rowSize);
        return -1;
    }
    m_rows.resize(m_rows.size() + static_cast<std::size_t>(m_rowSize), 0);
    return m_rowCount++;
}

// Writes no more bytes than the cell has and drops the higher ones: 300 put into a one-byte cell
// is stored as 44.
bool Table::SetValue(std::int32_t row, std::int32_t column, std::int32_t value)
{
    std::size_t offset = 0;
    std::size_t width = 0;
    if (!LocateCell(row, column, offset, width))
    {
        Common::DebugPrint("Table::SetValue: no cell (%d, %d) in table '%s'\n", row, column, m_name.c_str());
        return false;
    }
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < width; ++i)
        m_rows[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return true;
}

// -1 stands for a table without a key column. The same range is enforced when a table is read.
bool Table::SetKeyColumn(std::int32_t column)
{
    if (column < -1 || column >= NumColumns())
    {
        Common::DebugPrint("Table::SetKeyColumn: no column %d in table '%s'\n", column, m_name.c_str());
        return false;
    }
    m_keyColumn = column;
    return true;
}

// Of columns with equal names the last one gets the name; the earlier ones stay reachable by index
// only.
void Table::RebuildColumnMap()
{
    m_columnByName.clear();
    for (std::int32_t i = 0; i < NumColumns(); ++i)
        m_columnByName[m_columns[static_cast<std::size_t>(i)].name] = i;
}

// Text keys are fetched through GetText, so m_owner must be set and the blobs loaded before this
// runs. Rows whose key blob is empty are left out of the map, so an indexed search for an empty
// text finds nothing.
void Table::BuildKeyIndex()
{
    m_rowByText.clear();
    m_rowByInt.clear();
    const Column* key = GetColumn(m_keyColumn);
    if (key == nullptr)
        return;
    // Assigning, not inserting: of equal keys the later row wins.
    for (std::int32_t row = 0; row < m_rowCount; ++row)
    {
        if (key->type == COLUMN_TYPE_TEXT)
        {
            if (const char* text = GetText(row, m_keyColumn))
                m_rowByText[text] = row;
        }
        else if (key->type == COLUMN_TYPE_INTEGER)
        {
            std::int32_t value = 0;
            if (GetValue(row, m_keyColumn, value))
                m_rowByInt[value] = row;
        }
    }
    m_keyIndexBuilt = true;
}

// ---- DataFile --------------------------------------------------------------------------------------------------

DataFile::DataFile(std::string_view fileName) : m_fileName(fileName)
{
}

// The file keeps ownership. The pointer survives further AddTable calls, because only the
// unique_ptrs move, but not a new read.
const Table* DataFile::GetTable(std::string_view name) const
{
    const auto found = m_tableByName.find(name);
    return found != m_tableByName.end() ? m_tables[static_cast<std::size_t>(found->second)].get() : nullptr;
}

// Tables are in file order. This is the way to reach a table whose name a later one has taken
// over.
const Table* DataFile::GetTableByIndex(std::int32_t index) const
{
    return index >= 0 && index < NumTables() ? m_tables[static_cast<std::size_t>(index)].get() : nullptr;
}

// An empty blob succeeds with an empty span, so false means only a bad index. The subspan needs no
// range check of its own because AddBlob and SerializeBlobs keep each blob inside the pool.
bool DataFile::GetBlob(std::int32_t index, std::span<const std::uint8_t>& outBlob) const
{
    outBlob = {};
    if (index < 0 || index >= NumBlobs())
        return false;
    const Blob& blob = m_blobs[static_cast<std::size_t>(index)];
    outBlob = std::span<const std::uint8_t>(m_pool).subspan(static_cast<std::size_t>(blob.offset),
                                                             static_cast<std::size_t>(blob.size));
    return true;
}

// The table points back at this object, which must therefore stay at its address while its tables
// are in use. A name already taken now leads to the new table.
Table* DataFile::AddTable(std::string_view name)
{
    if (NumTables() == INT32_LIMIT)
        return nullptr;
    auto table = std::make_unique<Table>();
    table->m_owner = this;
    table->m_name = name;
    m_tableByName[table->m_name] = NumTables();
    m_tables.push_back(std::move(table));
    return m_tables.back().get();
}

// Returns the index to store in a text cell. Text must be passed with its closing zero, or GetText
// returns null for it and the written file is refused on reading. Equal contents are not shared.
// The bytes must not come from this file's own pool, since the insert may reallocate it.
std::int32_t DataFile::AddBlob(std::span<const std::uint8_t> bytes)
{
    if (static_cast<std::int64_t>(m_pool.size()) + static_cast<std::int64_t>(bytes.size()) > INT32_LIMIT ||
        NumBlobs() == INT32_LIMIT)
    {
        Common::DebugPrint("DataFile::AddBlob: a blob of %zu bytes does not fit the pool of %zu bytes of '%s'\n",
                           bytes.size(), m_pool.size(), m_fileName.c_str());
        return -1;
    }
    m_blobs.push_back({static_cast<std::int32_t>(m_pool.size()), static_cast<std::int32_t>(bytes.size())});
    m_pool.insert(m_pool.end(), bytes.begin(), bytes.end());
    return NumBlobs() - 1;
}

// Destroys the tables, so Table pointers, spans and texts handed out earlier become invalid.
void DataFile::Refuse()
{
    m_badFormat = true;
    m_tables.clear();
    m_tableByName.clear();
    m_pool.clear();
    m_blobs.clear();
}

// Routines below return false only for a refusal they have logged; when the serializer fails they stop and return
// true, and Serialize reports the failure once at its end.
bool DataFile::SerializeTable(ISerializer& serializer, Table& table)
{
    // One path serves both directions, so the order of the Serialize calls is the file layout:
    // name, column count, columns, size of the row bytes, the bytes, key column. Moving a call
    // changes the format.
    const bool reading = serializer.IsReading();
    serializer.Checkpoint("DataSheetSerializer::Table::Serialize");
    serializer.SerializeString(&table.m_name);
    CheckpointHere(serializer);

    std::int32_t columnCount = table.NumColumns();
    serializer.SerializeInt32(&columnCount);
    if (reading)
    {
        if (columnCount < 0)
        {
            Common::DebugPrint("DataFile '%s': table '%s' has %d columns\n", m_fileName.c_str(),
                               table.m_name.c_str(), columnCount);
            return false;
        }
        table.m_columns.clear();
    }
    for (std::int32_t i = 0; i < columnCount && !serializer.HasFailed(); ++i)
    {
        if (reading)
            table.m_columns.emplace_back();  // one at a time: a count a short file cannot hold allocates nothing
        Column& column = table.m_columns[static_cast<std::size_t>(i)];
        serializer.Checkpoint("DataSheetSerializer::Column::Serialize");
        serializer.SerializeString(&column.name);
        serializer.SerializeBool(&column.flag);
        serializer.SerializeInt32(&column.type);
        serializer.SerializeInt32(&column.count);
        // Tested before the count goes into a width: a negative width would move the offsets of
        // later columns backwards.
        if (reading && column.count < 0)
        {
            Common::DebugPrint("DataFile '%s': column '%s' of table '%s' has %d elements\n", m_fileName.c_str(),
                               column.name.c_str(), table.m_name.c_str(), column.count);
            return false;
        }
    }
    if (serializer.HasFailed())
        return true;
    CheckpointHere(serializer);

    if (reading)
    {
        // Offsets are not stored in the file but summed up here without padding: an integer, three
        // bytes and another integer get offsets 0, 4 and 7 and a row size of 11. The limit is
        // tested after each column, so the next offset fits its int32.
        table.RebuildColumnMap();
        std::int64_t rowSize = 0;
        for (Column& column : table.m_columns)
        {
            column.offset = static_cast<std::int32_t>(rowSize);
            rowSize += column.Width();
            if (rowSize > INT32_LIMIT)
            {
                Common::DebugPrint("DataFile '%s': rows of table '%s' pass %lld bytes\n", m_fileName.c_str(),
                                   table.m_name.c_str(), static_cast<long long>(INT32_LIMIT));
                return false;
            }
        }
        table.m_rowSize = static_cast<std::int32_t>(rowSize);
    }

    // Writing: AddRow keeps row count x row size within an int32.
    std::int32_t dataSize = table.m_rowCount * table.m_rowSize;
    serializer.SerializeInt32(&dataSize);
    if (serializer.HasFailed())
        return true;
    if (reading)
    {
        // The file gives the size of the row bytes, not the number of rows. With 11-byte rows, 33
        // bytes make 3 rows and 34 are refused. A row size of 0 is handled apart to avoid dividing
        // by it, and then allows no bytes at all.
        const bool whole = dataSize >= 0 && (table.m_rowSize == 0 ? dataSize == 0 : dataSize % table.m_rowSize == 0);
        if (!whole)
        {
            Common::DebugPrint("DataFile '%s': table '%s' has %d bytes of rows, not a whole number of %d-byte rows\n",
                               m_fileName.c_str(), table.m_name.c_str(), dataSize, table.m_rowSize);
            return false;
        }
        table.m_rowCount = table.m_rowSize == 0 ? 0 : dataSize / table.m_rowSize;
    }
    CheckpointHere(serializer);
    // Must follow the check of dataSize: SerializeBlock converts the size to size_t, where a
    // negative one would become huge.
    SerializeBlock(serializer, table.m_rows, dataSize);
    CheckpointHere(serializer);

    serializer.SerializeInt32(&table.m_keyColumn);
    // HasFailed is asked first, so that a file ending before this field is reported as short and
    // not as having a bad key column.
    if (reading && !serializer.HasFailed() && (table.m_keyColumn < -1 || table.m_keyColumn >= table.NumColumns()))
    {
        Common::DebugPrint("DataFile '%s': table '%s' has key column %d of %d columns\n", m_fileName.c_str(),
                           table.m_name.c_str(), table.m_keyColumn, table.NumColumns());
        return false;
    }
    return true;
}

bool DataFile::SerializeBlobs(ISerializer& serializer)
{
    // Layout: the blob count, the size of each blob, the pool size, then the pool bytes. Offsets
    // are left out because blobs lie in the pool in index order without gaps.
    const bool reading = serializer.IsReading();
    std::int32_t blobCount = NumBlobs();
    serializer.SerializeInt32(&blobCount);
    if (reading)
    {
        if (blobCount < 0)
        {
            Common::DebugPrint("DataFile '%s': %d blobs\n", m_fileName.c_str(), blobCount);
            return false;
        }
        m_blobs.clear();
    }
    // Sizes 3, 0 and 5 give offsets 0, 3 and 3 and a total of 8, which the pool size must match.
    // The 64-bit sum cannot overflow, as both the count and each size are below 2^31. It stays 0
    // when writing, where it is not used.
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < blobCount && !serializer.HasFailed(); ++i)
    {
        if (reading)
            m_blobs.emplace_back();
        Blob& blob = m_blobs[static_cast<std::size_t>(i)];
        serializer.Checkpoint("DataSheetSerializer::Blob::Serialize");
        serializer.SerializeInt32(&blob.size);
        if (reading)
        {
            if (blob.size < 0)
            {
                Common::DebugPrint("DataFile '%s': blob %d has %d bytes\n", m_fileName.c_str(), i, blob.size);
                return false;
            }
            // Offsets are running sums; a sum past an int32 cannot match any pool size.
            blob.offset = static_cast<std::int32_t>(std::min(total, INT32_LIMIT));
            total += blob.size;
        }
    }

    std::int32_t poolSize = static_cast<std::int32_t>(m_pool.size());
    serializer.SerializeInt32(&poolSize);
    if (serializer.HasFailed())
        return true;
    // This equality is what lets GetBlob cut its spans without a range check: each blob then ends
    // within the pool.
    if (reading && (poolSize < 0 || poolSize != total))
    {
        Common::DebugPrint("DataFile '%s': pool of %d bytes, its %d blobs hold %lld\n", m_fileName.c_str(), poolSize,
                           blobCount, static_cast<long long>(total));
        return false;
    }
    CheckpointHere(serializer);
    SerializeBlock(serializer, m_pool, poolSize);
    CheckpointHere(serializer);
    return true;
}

// Every text cell must name a blob, and a blob that is not empty (an empty one is no text) must hold a zero, so
// that its text can be handed out as a C string.
bool DataFile::CheckTextCells() const
{
    // Can only run after the whole file is read, since the blobs come after the tables that name
    // them.
    for (const auto& table : m_tables)
    {
        for (std::int32_t column = 0; column < table->NumColumns(); ++column)
        {
            if (table->m_columns[static_cast<std::size_t>(column)].type != COLUMN_TYPE_TEXT)
                continue;
            for (std::int32_t row = 0; row < table->m_rowCount; ++row)
            {
                std::int32_t index = 0;
                if (!table->GetValue(row, column, index))
                    break;  // a text column of no elements has no cells
                std::span<const std::uint8_t> blob;
                if (!GetBlob(index, blob))
                {
                    Common::DebugPrint("DataFile '%s': table '%s' row %d column %d names blob %d of %d\n",
                                       m_fileName.c_str(), table->m_name.c_str(), row, column, index, NumBlobs());
                    return false;
                }
                if (!blob.empty() && std::memchr(blob.data(), 0, blob.size()) == nullptr)
                {
                    Common::DebugPrint("DataFile '%s': text blob %d (%zu bytes) of table '%s' has no closing zero\n",
                                       m_fileName.c_str(), index, blob.size(), table->m_name.c_str());
                    return false;
                }
            }
        }
    }
    return true;
}

bool DataFile::Serialize(ISerializer& serializer)
{
    // After a read the flags tell the outcomes apart: a wrong magic sets only m_badFormat, another
    // version only m_obsoleteVersion, and a failure past the header both m_badFormat and
    // m_damaged.
    const bool reading = serializer.IsReading();
    serializer.BeginObject(m_fileName.c_str());
    if (reading)
    {
        // Used here just to empty the object before the read, which is why m_badFormat is cleared
        // again right after it.
        Refuse();
        m_badFormat = false;
        m_obsoleteVersion = false;
        m_damaged = false;
        m_formatText = "UnknownFormat";
        m_versionText = "UnknownVersion";
    }

    bool ok = true;
    if (!reading)
    {
        // The header is written from the members as they stand, and reading puts placeholder texts
        // there until a header is recognised.
        serializer.SerializeBytes(m_formatText.data(), static_cast<std::int32_t>(m_formatText.size()));
        serializer.SerializeBytes(m_versionText.data(), static_cast<std::int32_t>(m_versionText.size()));
    }
    else
    {
        char magic[MAGIC_SIZE];
        serializer.SerializeBytes(magic, static_cast<std::int32_t>(MAGIC_SIZE));
        // The buffer is not initialised, so the failure test has to come before the comparison.
        if (serializer.HasFailed() || std::string_view(magic, MAGIC_SIZE) != FORMAT_TEXT)
        {
            Common::DebugPrint("DataFile '%s': not a database file (its first %zu bytes are not \"%.*s\")\n",
                               m_fileName.c_str(), MAGIC_SIZE, static_cast<int>(FORMAT_TEXT.size()),
                               FORMAT_TEXT.data());
            Refuse();
            serializer.EndObject();
            return false;
        }
        m_formatText.assign(magic, MAGIC_SIZE);
        char version[VERSION_SIZE];
        serializer.SerializeBytes(version, static_cast<std::int32_t>(VERSION_SIZE));
        // A short version is reported below as a short file, not as an old one.
        if (!serializer.HasFailed() && std::string_view(version, VERSION_SIZE) != VERSION_TEXT)
        {
            Common::DebugPrint("DataFile '%s': version \"%.*s\", this program reads \"%.*s\"\n", m_fileName.c_str(),
                               static_cast<int>(VERSION_SIZE), version, static_cast<int>(VERSION_TEXT.size()),
                               VERSION_TEXT.data());
            // Tables and pool were emptied at the start and nothing has been read into them, so
            // there is nothing to drop. m_versionText keeps its placeholder.
            m_obsoleteVersion = true;
            serializer.EndObject();
            return false;
        }
        if (!serializer.HasFailed())
            m_versionText.assign(version, VERSION_SIZE);
    }

    if (ok)
    {
        serializer.Checkpoint("DataSheetSerializer::DataFile::Serialize");
        std::int32_t tableCount = NumTables();
        serializer.SerializeInt32(&tableCount);
        if (reading && tableCount < 0)
        {
            Common::DebugPrint("DataFile '%s': %d tables\n", m_fileName.c_str(), tableCount);
            ok = false;
        }
        // Tables are created one by one, so a large count in a short file stops at the first
        // failed read instead of allocating for all of them.
        for (std::int32_t i = 0; ok && i < tableCount && !serializer.HasFailed(); ++i)
        {
            if (reading)
                m_tables.push_back(std::make_unique<Table>());
            ok = SerializeTable(serializer, *m_tables[static_cast<std::size_t>(i)]);
        }
        if (ok && !serializer.HasFailed())
            ok = SerializeBlobs(serializer);
    }

    // The one place that turns a serializer failure into a false result; the table and blob
    // routines return true in that case.
    if (ok && serializer.HasFailed())
    {
        if (reading)
            Common::DebugPrint("DataFile '%s': the file ends inside its data\n", m_fileName.c_str());
        else
            Common::DebugPrint("DataFile '%s': the stream failed while writing\n", m_fileName.c_str());
        ok = false;
    }
    if (reading && ok)
    {
        // Done after all tables are read because their names are known only then. The owner links
        // set here are needed by BuildKeyIndex, and the text check comes before it so that no
        // index is built over refused data.
        m_tableByName.clear();
        for (std::int32_t i = 0; i < NumTables(); ++i)
        {
            Table& table = *m_tables[static_cast<std::size_t>(i)];
            m_tableByName[table.m_name] = i;  // a later table of the same name wins
            table.m_owner = this;
        }
        ok = CheckTextCells();
        if (ok)
        {
            for (const auto& table : m_tables)
                table->BuildKeyIndex();
        }
    }
    if (reading && !ok)
    {
        Refuse();
        m_damaged = true;  // the header was right, so this is a database file that got damaged
    }
    serializer.EndObject();
    return ok;
}

// The image is needed only during the call, as the data is read into the object's own vectors.
bool DataFile::ReadImage(std::span<const std::uint8_t> image)
{
    DataSheetReadFileSerializer reader(image);
    if (!Serialize(reader))
        return false;
    // Bytes left over count as damage. Serialize has already succeeded and filled the tables by
    // now, so they have to be dropped here.
    if (reader.Remaining() != 0)
    {
        Common::DebugPrint("DataFile '%s': %zu bytes after the end of the data\n", m_fileName.c_str(),
                           reader.Remaining());
        Refuse();
        m_damaged = true;
        return false;
    }
    return true;
}
}
