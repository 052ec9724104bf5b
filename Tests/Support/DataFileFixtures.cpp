#include "Support/DataFileFixtures.h"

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
    ASSERT_TRUE(file.Serialize(writer));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TempFolder::WriteFile(path, std::string(array.Data(), array.Data() + array.Count()));
}
}
