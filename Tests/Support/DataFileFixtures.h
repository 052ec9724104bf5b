#pragma once  // Tests/Support/DataFileFixtures.h
#include "Database/DataFile.h"

#include <cstdint>
#include <string>

namespace TestSupport
{
// Adds a blob holding the text, with its terminating zero unless told otherwise; returns its index.
std::int32_t AddTextBlob(DataSheetSerializer::DataFile& file, const std::string& text, bool terminated = true);

// Writes the database image to the path through the game's own writer, creating the folders on the way.
// Fails the calling test when the writer fails.
void SaveDataFile(DataSheetSerializer::DataFile& file, const std::string& path);
}
