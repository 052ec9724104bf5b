#pragma once  // Src/Game/Database/DataFileRegistry.h
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DataSheetSerializer
{
class DataFile;
}

// The database files one manager has loaded, in load order; a file's position is its registry index (kept in the
// file) and fills the top 8 bits of the ids that name its rows, so at most 256 files are held. Owns the files:
// they and every pointer into them live until the registry is destroyed. One thread at a time.
class DataFileRegistry
{
public:
    static constexpr std::int32_t MAX_FILES = 256;
    // Rows of one file that ids can name: row + 1 must fit the low 24 bits without making an id of -1.
    static constexpr std::int32_t MAX_ID_ROWS = 0xFFFFFE;

    // The id of a row of the file at a registry index: the index in the top 8 bits, the row + 1 in the low 24.
    static std::int32_t MakeRowId(std::int32_t fileIndex, std::int32_t row)
    {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(fileIndex) << 24) |
                                         static_cast<std::uint32_t>(row + 1));
    }
    static std::int32_t FileIndexOf(std::int32_t id)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(id) >> 24);
    }
    static std::int32_t RowOf(std::int32_t id) { return (id & 0xFFFFFF) - 1; }

    DataFileRegistry();
    ~DataFileRegistry();
    DataFileRegistry(const DataFileRegistry&) = delete;
    DataFileRegistry& operator=(const DataFileRegistry&) = delete;

    // Adds an empty file of this name at the next index. Null (nothing added) when the name is already registered,
    // or with one log line when the registry is full.
    DataSheetSerializer::DataFile* Add(std::string_view name);
    // Opens path through the game's path resolver, reads it whole, adds a file of this name and reads it from the
    // image. Null when the name is already registered (nothing opened), or with one log line when the file cannot
    // be opened or read, is 2^31 bytes or more, or the registry is full. A file whose contents are refused is still
    // added, flagged bad-format or obsolete. outImage [opt] receives the whole image (for checksums), else it is
    // freed here.
    DataSheetSerializer::DataFile* Load(std::string_view name, std::string_view path,
                                        std::vector<std::uint8_t>* outImage = nullptr);

    // Registry index of the name, or -1.
    std::int32_t FindIndex(std::string_view name) const;
    // Null for a name not registered.
    DataSheetSerializer::DataFile* Find(std::string_view name) const;
    // Null for an index outside [0, Num()).
    DataSheetSerializer::DataFile* Get(std::int32_t index) const;
    std::int32_t Num() const { return static_cast<std::int32_t>(m_files.size()); }

    // The whole file at path. False (image empty, one log line) when it cannot be opened or read, or holds
    // 2^31 bytes or more.
    static bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& outImage);

private:
    std::vector<std::unique_ptr<DataSheetSerializer::DataFile>> m_files;
    std::map<std::string, std::int32_t, std::less<>> m_indexByName;
};
