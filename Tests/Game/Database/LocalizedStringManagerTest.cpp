/*
 * Checks how text keys are turned into localized texts, and which marker or log line appears when
 * that fails. Most tests share a fixture that writes two small databases, "a" and "b", with
 * overlapping keys, then starts the text manager before the sheet manager that receives a pointer
 * to it. Because the databases give different texts for the same key, each result reveals where it
 * was found. The last test writes an oversized table of contents byte by byte to reach the limit
 * on ids.
 */
#include "Database/LocalizedStringManager.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataFile.h"
#include "Database/DataFileRegistry.h"

#include "Support/LocalizedFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
using TestSupport::WriteLocalized;

class LocalizedStringManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Hero is a record of "a" and Horse one of "b", but both databases list "hello" and
        // "Hero:name". Texts are matched to keys by position, so "empty" is listed with an empty
        // text in either language.
        WriteLocalized(m_folder, "a", {"Hero"}, {"hello", "empty", "Hero:name"},
                       {{"en", {"Hello", "", "Aldric"}}, {"fr", {"Bonjour", "", "Aldric le Brave"}}});
        WriteLocalized(m_folder, "b", {"Horse"}, {"hello", "Hero:name"}, {{"en", {"Hi from b", "Wrong"}}});
    }
    // Kept out of SetUp so that a test can pick its language and can look at the manager before
    // Init.
    void Start(const char* language)
    {
        m_texts.Init(language, m_folder.Path() + "/");
        m_sheets.Init(&m_texts, m_folder.Path() + "/");
    }

    // Members are destroyed in reverse order: the sheet manager goes before the texts it points
    // to, and the folder goes last.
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
    // A listed key whose text is empty gets the Missing marker, while a key found nowhere gets the
    // Unknown one. GetTextById adds no marker and returns null for the same entry.
    EXPECT_STREQ(m_texts.GetText("empty"), "*** Missing Translation ***");
    EXPECT_EQ(m_texts.GetTextById(m_texts.FindKey("empty")), nullptr);
    EXPECT_STREQ(m_texts.GetText("Hero:name"), "Aldric");  // the empty text loses no other text of its database
    EXPECT_EQ(m_texts.GetTextById(-1), nullptr);
}

TEST_F(LocalizedStringManagerTest, PrefixedKeyIsSearchedInTheLocTocOfTheRecordsDatabase)
{
    Start("en");
    // "b" holds "Wrong" under this very key; the prefix Hero leads to "a", where that record
    // lives.
    EXPECT_STREQ(m_texts.GetText("Hero:name"), "Aldric");
    testing::internal::CaptureStderr();
    EXPECT_STREQ(m_texts.GetText("Ghost:name"), "*** Unknown Translation ***");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can not find database file of 'Ghost'."),
              std::string::npos);
    // Here the record is found, in "b", but its table of contents lacks the key, so the log
    // differs from that of a prefix without a record.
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
    // Upper case, too short, too long, empty and null. The cast is needed because a bare nullptr
    // has another type than the literals, and the list's element type could not be deduced.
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

// Text ids keep the row + 1 in 24 bits: a table of contents of more keys could only be named by wrong ids.
TEST(LocalizedStringManager, ATableOfContentsOfMoreKeysThanIdsCanNameIsLeftOut)
{
    // One row past the limit: 16777214 + 1 = 16777215, the count the log must name.
    constexpr std::int32_t ROWS = DataFileRegistry::MAX_ID_ROWS + 1;
    TestSupport::TempFolder folder;
    std::vector<std::uint8_t> image;
    const auto add = [&image](std::string_view bytes) { image.insert(image.end(), bytes.begin(), bytes.end()); };
    const auto i32 = [&add](std::int32_t value) {
        // Shifting the unsigned form gives little-endian bytes for negative values too: -1 becomes
        // four 0xFF bytes.
        const auto bits = static_cast<std::uint32_t>(value);
        const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                               static_cast<char>(bits >> 24)};
        add(std::string_view(bytes, 4));
    };
    // One table "Entries" of one one-byte column "Key": the smallest rows a file can hold.
    add("VARNHOLD_GAME_DSMGR2010121601");
    i32(1);
    i32(7);
    add("Entries");
    i32(1);
    i32(3);
    add("Key");
    // The explicit length is needed: taken as a plain C string, "\0" would add no byte at all.
    add(std::string_view("\0", 1));
    i32(DataSheetSerializer::COLUMN_TYPE_BYTES);
    i32(1);
    i32(ROWS);
    // One zero byte per row, so the image grows by about 16 MB.
    image.resize(image.size() + ROWS, 0);
    i32(-1);
    i32(0);
    i32(0);
    std::filesystem::create_directories(folder / "Data/Localization");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before LoadToc opens it.
    std::ofstream(folder / "Data/Localization/big_loc_toc.db", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    LocalizedStringManager texts;
    texts.Init("en", folder.Path() + "/");
    testing::internal::CaptureStderr();
    texts.LoadToc("big_loc_toc.db");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("toc big_loc_toc.db lists 16777215 keys, more than 16777214; its keys are left out"),
              std::string::npos)
        << log;
}
}
