#pragma once  // Tests/Support/DataFileFixtures.h
#include "Database/DataFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CDataSheet;

namespace TestSupport
{
// Adds a blob holding the text, with its terminating zero unless told otherwise; returns its index.
std::int32_t AddTextBlob(DataSheetSerializer::DataFile& file, const std::string& text, bool terminated = true);

// Writes the database image to the path through the game's own writer, creating the folders on the way.
// Fails the calling test when the writer fails.
void SaveDataFile(DataSheetSerializer::DataFile& file, const std::string& path);

// A named record image of a record database.
using NamedRecord = std::pair<std::string, std::vector<std::uint8_t>>;

// Writes "<root>/Data/DataSheet/main_toc.db" (Info text "def") and "main.db" holding the records under their
// names, in order.
void SaveRecordDatabase(const std::string& root, const std::vector<NamedRecord>& records);

// The binary image of a record, written through the record forms (fails the calling test when they fail).
std::vector<std::uint8_t> BinaryImageOf(CDataSheet& record);
}
