#pragma once  // Tests/Support/LocalizedFixtures.h
#include "Support/TempFolder.h"

#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
// Writes a record database's localisation under root: "<db>_toc.db" listing the records, "<db>_loc_toc.db" with the
// keys, and "<db>_<lang>.db" per language with the texts in key order, laid out as the data builder writes them
// ("Index" an integer key column, "Content" a text column; an empty text is an empty blob, with no zero).
void WriteLocalized(const TempFolder& root, const std::string& db, const std::vector<std::string>& records,
                    const std::vector<std::string>& keys,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& languages);
}
