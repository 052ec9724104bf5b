#include "Database/LocalizedStringManager.h"
#include "Database/CDataSheetManager.h"

#include "Support/LocalizedFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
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
