/*
 * Writes the small database files that localisation tests read back, as one records list, one key
 * list and one text file per language. Each is built as a DataFile in memory, filled row by row
 * and saved under the root. The key list and the text files are tied by position alone: text i of
 * a language belongs to key i.
 */
#include "Support/LocalizedFixtures.h"

#include "Database/DataFile.h"
#include "Database/DataSheetSerializer.h"
#include "Support/DataFileFixtures.h"

namespace TestSupport
{
void WriteLocalized(const TempFolder& root, const std::string& db, const std::vector<std::string>& records,
                    const std::vector<std::string>& keys,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& languages)
{
    using DataSheetSerializer::DataFile;
    using DataSheetSerializer::Table;

    // Text goes into the DataFile as a blob and the cell takes what AddTextBlob returns, so the
    // blob has to be added to the same file as the table.
    DataFile toc;
    Table* entries = toc.AddTable("Entries");
    entries->AddColumn("DataSheetName", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    for (const std::string& record : records)
        entries->SetValue(entries->AddRow(), 0, AddTextBlob(toc, record));
    Table* info = toc.AddTable("Info");
    info->AddColumn("MD5", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    info->SetValue(info->AddRow(), 0, AddTextBlob(toc, "def"));
    SaveDataFile(toc, root / ("Data/DataSheet/" + db + "_toc.db"));

    DataFile locToc;
    Table* keyTable = locToc.AddTable("Entries");
    keyTable->AddColumn("Key", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    keyTable->AddColumn("Database", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    keyTable->SetKeyColumn(0);
    for (const std::string& key : keys)
    {
        const std::int32_t row = keyTable->AddRow();
        keyTable->SetValue(row, 0, AddTextBlob(locToc, key));
        keyTable->SetValue(row, 1, AddTextBlob(locToc, db));
    }
    SaveDataFile(locToc, root / ("Data/Localization/" + db + "_loc_toc.db"));

    for (const auto& [language, texts] : languages)
    {
        DataFile textFile;
        Table* textTable = textFile.AddTable("Entries");
        textTable->AddColumn("Index", false, DataSheetSerializer::COLUMN_TYPE_INTEGER, 1);
        textTable->AddColumn("Content", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
        textTable->SetKeyColumn(0);
        // Index repeats the position in the vector, so texts must come in the order of keys; the
        // lengths are not compared.
        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            const std::int32_t row = textTable->AddRow();
            textTable->SetValue(row, 0, static_cast<std::int32_t>(i));
            // The last argument is false for an empty text, which leaves out the closing zero and
            // gives a blob of no bytes.
            textTable->SetValue(row, 1, AddTextBlob(textFile, texts[i], !texts[i].empty()));
        }
        // With db "Item" and language "en" this is Data/Localization/Item_en.db.
        SaveDataFile(textFile, root / ("Data/Localization/" + db + "_" + language + ".db"));
    }
}
}
