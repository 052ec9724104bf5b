#include "Database/LocalizedStringManager.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataFile.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"

#include "Support/DataFileFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
using DataSheetSerializer::DataFile;
using DataSheetSerializer::Table;

// "<db>_toc.db" listing the records, "<db>_loc_toc.db" with the keys, and "<db>_<lang>.db" per language with the
// texts (an empty text is an empty blob).
void WriteLocalized(const TestSupport::TempFolder& root, const std::string& db, const std::vector<std::string>& records,
                    const std::vector<std::string>& keys,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& languages)
{
    DataFile toc;
    Table* entries = toc.AddTable("Entries");
    entries->AddColumn("DataSheetName", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    for (const std::string& record : records)
        entries->SetValue(entries->AddRow(), 0, TestSupport::AddTextBlob(toc, record));
    Table* info = toc.AddTable("Info");
    info->AddColumn("MD5", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    info->SetValue(info->AddRow(), 0, TestSupport::AddTextBlob(toc, "def"));
    TestSupport::SaveDataFile(toc, root / ("Data/DataSheet/" + db + "_toc.db"));

    DataFile locToc;
    Table* keyTable = locToc.AddTable("Entries");
    keyTable->AddColumn("Key", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    keyTable->AddColumn("Database", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    keyTable->SetKeyColumn(0);
    for (const std::string& key : keys)
    {
        const std::int32_t row = keyTable->AddRow();
        keyTable->SetValue(row, 0, TestSupport::AddTextBlob(locToc, key));
        keyTable->SetValue(row, 1, TestSupport::AddTextBlob(locToc, db));
    }
    TestSupport::SaveDataFile(locToc, root / ("Data/Localization/" + db + "_loc_toc.db"));

    for (const auto& [language, texts] : languages)
    {
        DataFile textFile;
        Table* textTable = textFile.AddTable("Entries");
        textTable->AddColumn("Index", false, DataSheetSerializer::COLUMN_TYPE_INTEGER, 1);
        textTable->AddColumn("Content", false, DataSheetSerializer::COLUMN_TYPE_INTEGER, 1);
        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            const std::int32_t row = textTable->AddRow();
            textTable->SetValue(row, 0, static_cast<std::int32_t>(i));
            textTable->SetValue(row, 1, TestSupport::AddTextBlob(textFile, texts[i], !texts[i].empty()));
        }
        TestSupport::SaveDataFile(textFile, root / ("Data/Localization/" + db + "_" + language + ".db"));
    }
}

class LocalizedStringManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteLocalized(m_folder, "a", {"Hero"}, {"hello", "empty", "Hero:name"},
                       {{"en", {"Hello", "", "Aldric"}}, {"fr", {"Bonjour", "", "Aldric le Brave"}}});
        WriteLocalized(m_folder, "b", {"Horse"}, {"hello", "Hero:name"}, {{"en", {"Hi from b", "Wrong"}}});
    }
    void Start(const char* language)
    {
        m_texts.Init(language, m_folder.Path() + "/");
        m_sheets.Init(&m_texts, m_folder.Path() + "/");
    }

    TestSupport::TempFolder m_folder;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
};

TEST_F(LocalizedStringManagerTest, KeysGiveTheirTextOrTheUnknownAndMissingMarkers)
{
    EXPECT_STREQ(m_texts.GetLanguage(), "wk");
    Start("en");
    EXPECT_STREQ(m_texts.GetText("hello"), "Hello");  // a_loc_toc.db is loaded first
    EXPECT_STREQ(m_texts.GetText("nowhere"), "*** Unknown Translation ***");
    EXPECT_STREQ(m_texts.GetText("empty"), "*** Missing Translation ***");
    EXPECT_EQ(m_texts.GetTextById(-1), nullptr);
}

TEST_F(LocalizedStringManagerTest, PrefixedKeyIsSearchedInTheLocTocOfTheRecordsDatabase)
{
    Start("en");
    EXPECT_STREQ(m_texts.GetText("Hero:name"), "Aldric");
    testing::internal::CaptureStderr();
    EXPECT_STREQ(m_texts.GetText("Ghost:name"), "*** Unknown Translation ***");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can not find database file of 'Ghost'."),
              std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_texts.FindKey("Horse:name"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can not find 'b_loc_toc.db' or 'Horse:name'"),
              std::string::npos);
}

TEST_F(LocalizedStringManagerTest, LanguageChoosesTheTextDatabase)
{
    Start("fr");
    EXPECT_STREQ(m_texts.GetText("hello"), "Bonjour");
    EXPECT_STREQ(m_texts.GetText("Hero:name"), "Aldric le Brave");
}

TEST(LocalizedStringManager, LanguageOtherThanTwoLowerCaseLettersBecomesEnglish)
{
    for (const char* language : {"FR", "f", "fra", "", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(language != nullptr ? language : "null");
        LocalizedStringManager texts;
        testing::internal::CaptureStderr();
        texts.Init(language);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("using 'en'"), std::string::npos);
        EXPECT_STREQ(texts.GetLanguage(), "en");
    }
}
}
