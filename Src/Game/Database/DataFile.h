#pragma once  // Src/Game/Database/DataFile.h
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A database file held in memory: named tables of typed columns and fixed-size rows, optional key columns, and one
// pool of blobs (texts and serialized records). Read once, whole, and then only looked up; one thread at a time.
//
// File layout (little-endian, nothing between fields): the 19-byte magic "VARNHOLD_GAME_DSMGR", the 10-byte version
// "2010121601", the table count and the tables {name (int32 length + bytes), column count, columns {name, flag
// byte, type code, element count}, data size D, D bytes of rows, key column or -1}, the blob count and one int32
// size per blob, the pool size and the pool bytes.
namespace DataSheetSerializer
{
class ISerializer;
class DataFile;

// Column type codes; 2, 4 and 5 are 4-byte values this reader does not interpret.
constexpr std::int32_t COLUMN_TYPE_INTEGER = 0;
constexpr std::int32_t COLUMN_TYPE_BYTES = 1;
constexpr std::int32_t COLUMN_TYPE_TEXT = 3;

struct Column
{
    std::string name;
    bool flag = false;  // stored and read, not used
    std::int32_t type = 0;
    std::int32_t count = 0;   // elements
    std::int32_t offset = 0;  // bytes from the start of a row, computed

    // Bytes per element: 1 for bytes, 4 for types 0, 2, 3, 4 and 5, 0 for any other code.
    static std::int32_t ElementWidth(std::int32_t type);
    // Bytes of a row this column occupies (element width x count).
    std::int64_t Width() const { return static_cast<std::int64_t>(ElementWidth(type)) * count; }
};

class Table;

// {table, row, column}; {none, -1, -1} for a row outside the table, {table, -1, -1} for a column outside it.
struct CellRef
{
    const Table* table = nullptr;
    std::int32_t row = -1;
    std::int32_t column = -1;
};

class Table
{
public:
    const std::string& Name() const { return m_name; }
    const DataFile* Owner() const { return m_owner; }
    std::int32_t NumColumns() const { return static_cast<std::int32_t>(m_columns.size()); }
    std::int32_t NumRows() const { return m_rowCount; }
    std::int32_t RowSize() const { return m_rowSize; }
    // Column index, or -1 for none.
    std::int32_t KeyColumn() const { return m_keyColumn; }
    // Null for an index outside the columns.
    const Column* GetColumn(std::int32_t column) const;
    // Index of the column of this name (a later column of the same name wins), or -1.
    std::int32_t GetColumnIndex(std::string_view name) const;

    CellRef GetCellRef(std::int32_t row, std::int32_t column) const;

    // The cell as a little-endian int32, read from at most the column's width (a narrower column is
    // zero-extended, so a byte column at the end of a row never reads past it). False (value 0) for a cell
    // outside the table or a column that occupies nothing.
    bool GetValue(std::int32_t row, std::int32_t column, std::int32_t& outValue) const;
    // The blob whose index the cell holds. False (empty span) when the cell does not exist or its index names no
    // blob. The span points into the owner's pool and lives as long as the file.
    bool GetBlob(std::int32_t row, std::int32_t column, std::span<const std::uint8_t>& outBlob) const;
    // The zero-terminated text of the cell's blob; null when there is no such blob, it is empty (no text) or it
    // holds no zero. Points into the owner's pool.
    const char* GetText(std::int32_t row, std::int32_t column) const;

    // The row whose text (or integer) cell equals the value: through the key index when the column is the key
    // column (the later of equal keys), else the first equal row of a scan (text compared exactly). -1 for none;
    // a text lookup in an integer key column finds nothing and the other way round.
    std::int32_t FindRowByText(std::int32_t column, std::string_view text) const;
    std::int32_t FindRowByInt(std::int32_t column, std::int32_t value) const;

    // Building a table to write. AddColumn fails (false) once rows exist or when the row would pass 2^31 - 1
    // bytes; AddRow gives the new zero-filled row's index or -1; SetValue writes the value's low bytes up to the
    // column's width and fails for a cell outside the table; SetKeyColumn takes -1 or a column index. The key
    // index is built when the file is read, not by these.
    bool AddColumn(std::string_view name, bool flag, std::int32_t type, std::int32_t count);
    std::int32_t AddRow();
    bool SetValue(std::int32_t row, std::int32_t column, std::int32_t value);
    bool SetKeyColumn(std::int32_t column);

private:
    friend class DataFile;

    // Offset of the cell's first byte in the row block and its readable width (at most 4); false when it does not
    // exist.
    bool LocateCell(std::int32_t row, std::int32_t column, std::size_t& outOffset, std::size_t& outWidth) const;
    void RebuildColumnMap();
    void BuildKeyIndex();

    const DataFile* m_owner = nullptr;
    std::vector<Column> m_columns;
    std::map<std::string, std::int32_t, std::less<>> m_columnByName;
    std::int32_t m_keyColumn = -1;
    bool m_keyIndexBuilt = false;
    std::map<std::string, std::int32_t, std::less<>> m_rowByText;
    std::map<std::int32_t, std::int32_t> m_rowByInt;
    std::vector<std::uint8_t> m_rows;  // row count x row size bytes
    std::int32_t m_rowCount = 0;
    std::string m_name;
    std::int32_t m_rowSize = 0;
};

class DataFile
{
public:
    static constexpr std::string_view FORMAT_TEXT = "VARNHOLD_GAME_DSMGR";
    static constexpr std::string_view VERSION_TEXT = "2010121601";

    explicit DataFile(std::string_view fileName = {});
    DataFile(const DataFile&) = delete;  // tables point back at their file
    DataFile& operator=(const DataFile&) = delete;

    // Reads or writes the whole file, by the serializer's direction. Reading refuses (bad-format, no tables, no
    // blobs, one log line) a wrong magic, a truncated or inconsistent file: negative counts or sizes, a data size
    // that is not row count x row size, a key column outside the columns, blob sizes that do not add up to the
    // pool size, a text cell whose index names no blob or whose blob is not empty and holds no zero (an empty
    // blob is no text). A wrong version marks it obsolete, also with no tables. A refusal after a right header
    // also marks the file damaged. Writing sends the file as it is in memory. Returns false on any refusal or a
    // failed serializer.
    bool Serialize(ISerializer& serializer);
    // Reads the whole memory image (the caller keeps it; the file copies what it keeps). As Serialize, and also
    // refuses (bad-format) bytes left after the pool.
    bool ReadImage(std::span<const std::uint8_t> image);

    bool IsBadFormat() const { return m_badFormat; }
    bool IsObsoleteVersion() const { return m_obsoleteVersion; }
    // Bad-format with the right magic and version: a file of this format whose contents are broken, as opposed
    // to one of another storage.
    bool IsDamaged() const { return m_damaged; }
    const std::string& FileName() const { return m_fileName; }
    // "UnknownFormat" / "UnknownVersion" after a read that did not get past them.
    const std::string& FormatText() const { return m_formatText; }
    const std::string& VersionText() const { return m_versionText; }
    // Position in the registry that loaded the file, -1 for none.
    std::int32_t RegistryIndex() const { return m_registryIndex; }
    void SetRegistryIndex(std::int32_t index) { m_registryIndex = index; }

    std::int32_t NumTables() const { return static_cast<std::int32_t>(m_tables.size()); }
    // The table of this name (a later one of the same name wins) or null.
    const Table* GetTable(std::string_view name) const;
    const Table* GetTableByIndex(std::int32_t index) const;
    std::int32_t NumBlobs() const { return static_cast<std::int32_t>(m_blobs.size()); }
    // False (empty span) for an index outside the blobs.
    bool GetBlob(std::int32_t index, std::span<const std::uint8_t>& outBlob) const;

    // Building a file to write: AddTable gives the new table (null past 2^31 - 1 tables), AddBlob the new blob's
    // index (-1 when the pool would pass 2^31 - 1 bytes).
    Table* AddTable(std::string_view name);
    std::int32_t AddBlob(std::span<const std::uint8_t> bytes);

private:
    struct Blob
    {
        std::int32_t offset = 0;  // computed
        std::int32_t size = 0;
    };

    bool SerializeTable(ISerializer& serializer, Table& table);
    bool SerializeBlobs(ISerializer& serializer);
    bool CheckTextCells() const;
    void Refuse();

    std::int32_t m_registryIndex = -1;
    bool m_badFormat = false;
    bool m_obsoleteVersion = false;
    bool m_damaged = false;
    std::vector<std::unique_ptr<Table>> m_tables;
    std::map<std::string, std::int32_t, std::less<>> m_tableByName;
    std::vector<std::uint8_t> m_pool;
    std::vector<Blob> m_blobs;
    std::string m_fileName;
    std::string m_versionText{VERSION_TEXT};
    std::string m_formatText{FORMAT_TEXT};
};
}
