/*
 * Writes small record databases to disk for tests. SaveRecordDatabase fills a table of contents
 * and a data file in memory, storing texts and images as blobs whose indices go into the table
 * cells, and SaveDataFile serializes each one into a byte array and writes that to its path.
 * BinaryImageOf makes the images that such a database holds.
 */
#include "Support/DataFileFixtures.h"

#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace TestSupport
{
std::int32_t AddTextBlob(DataSheetSerializer::DataFile& file, const std::string& text, bool terminated)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return file.AddBlob(bytes);
}

void SaveDataFile(DataSheetSerializer::DataFile& file, const std::string& path)
{
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    // A failed assertion returns from this function only: no file is written, but the caller
    // carries on.
    ASSERT_TRUE(file.Serialize(writer));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TempFolder::WriteFile(path, std::string(array.Data(), array.Data() + array.Count()));
}

void SaveRecordDatabase(const std::string& root, const std::vector<NamedRecord>& records)
{
    using DataSheetSerializer::COLUMN_TYPE_INTEGER;
    using DataSheetSerializer::COLUMN_TYPE_TEXT;
    DataSheetSerializer::DataFile toc;
    DataSheetSerializer::Table* entries = toc.AddTable("Entries");
    entries->AddColumn("DataSheetName", false, COLUMN_TYPE_TEXT, 1);
    DataSheetSerializer::Table* info = toc.AddTable("Info");
    info->AddColumn("MD5", false, COLUMN_TYPE_TEXT, 1);
    info->SetValue(info->AddRow(), 0, AddTextBlob(toc, "def"));
    // The table gets its column but no rows.
    toc.AddTable("Dependencies")->AddColumn("DataSheetName", false, COLUMN_TYPE_TEXT, 1);
    DataSheetSerializer::DataFile data;
    DataSheetSerializer::Table* contents = data.AddTable("Contents");
    contents->AddColumn("DataSheetName", false, COLUMN_TYPE_TEXT, 1);
    contents->AddColumn("DataStream", false, COLUMN_TYPE_INTEGER, 1);
    for (const auto& [name, image] : records)
    {
        // A blob index means something only in the file that the blob was added to, so each name
        // is stored twice, once in toc and once in data.
        entries->SetValue(entries->AddRow(), 0, AddTextBlob(toc, name));
        const std::int32_t row = contents->AddRow();
        contents->SetValue(row, 0, AddTextBlob(data, name));
        contents->SetValue(row, 1, data.AddBlob(image));
    }
    SaveDataFile(toc, root + "/Data/DataSheet/main_toc.db");
    SaveDataFile(data, root + "/Data/DataSheet/main.db");
}

std::vector<std::uint8_t> BinaryImageOf(CDataSheet& record)
{
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the bytes written so far are returned.
    EXPECT_TRUE(DataSheetRecordForms::WriteBinary(writer, record));
    return std::vector<std::uint8_t>(array.Data(), array.Data() + array.Count());
}
}
