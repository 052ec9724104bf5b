// Reads the Data folder the build produced from DemoData/ with the game's own format code.
#include "Database/DataFile.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/LocalizedStringManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
using DataSheetSerializer::DataFile;
using DataSheetSerializer::Table;

// The test executable sits in <build>/Tests; the builder writes <build>/Data.
std::filesystem::path BuiltDataFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path().parent_path() / "Data";
}

bool Load(const std::filesystem::path& path, DataFile& file)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.good() || in.eof() ? file.ReadImage(image) : false;
}

std::vector<std::string> Texts(const Table& table, std::int32_t column)
{
    std::vector<std::string> texts;
    for (std::int32_t row = 0; row < table.NumRows(); ++row)
    {
        const char* text = table.GetText(row, column);
        texts.push_back(text != nullptr ? text : "<no text>");
    }
    return texts;
}

class DataBuilderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_data = BuiltDataFolder();
        ASSERT_TRUE(std::filesystem::is_directory(m_data / "DataSheet"))
            << m_data << " has no DataSheet folder: build the DemoData target first";
        for (const auto& entry : std::filesystem::directory_iterator(m_data / "DataSheet"))
        {
            const std::string name = entry.path().filename().string();
            if (name.size() > 7 && name.ends_with("_toc.db"))
                m_databases.push_back(name.substr(0, name.size() - 7));
        }
        std::sort(m_databases.begin(), m_databases.end());
    }

    std::filesystem::path m_data;
    std::vector<std::string> m_databases;
};

TEST_F(DataBuilderTest, EveryDatabaseListsItsRecordsInTheOrderOfItsContentsUnderOneDefinitionText)
{
    ASSERT_GE(m_databases.size(), 2u);
    std::string definition;
    std::set<std::string> allRecords;
    std::vector<std::string> dependencies;
    for (const std::string& name : m_databases)
    {
        SCOPED_TRACE(name);
        DataFile toc(name + "_toc.db");
        DataFile records(name + ".db");
        ASSERT_TRUE(Load(m_data / "DataSheet" / toc.FileName(), toc));
        ASSERT_TRUE(Load(m_data / "DataSheet" / records.FileName(), records));
        const Table* entries = toc.GetTable("Entries");
        const Table* info = toc.GetTable("Info");
        const Table* deps = toc.GetTable("Dependencies");
        const Table* contents = records.GetTable("Contents");
        ASSERT_TRUE(entries != nullptr && info != nullptr && deps != nullptr && contents != nullptr);
        ASSERT_NE(info->GetText(0, 0), nullptr);
        if (definition.empty())
            definition = info->GetText(0, 0);
        EXPECT_EQ(definition, info->GetText(0, 0));

        EXPECT_EQ(entries->GetColumnIndex("DataSheetName"), 0);
        const std::vector<std::string> names = Texts(*entries, 0);
        EXPECT_FALSE(names.empty());
        EXPECT_EQ(names, Texts(*contents, contents->GetColumnIndex("DataSheetName")));
        for (std::int32_t row = 0; row < contents->NumRows(); ++row)
        {
            std::span<const std::uint8_t> stream;
            ASSERT_TRUE(contents->GetBlob(row, contents->GetColumnIndex("DataStream"), stream));
            ASSERT_GE(stream.size(), 4u);
            std::int32_t classId = 0;
            std::memcpy(&classId, stream.data(), 4);  // the binary form starts with the class id
            EXPECT_TRUE(classId >= 1 && classId <= 47) << names[static_cast<std::size_t>(row)] << " " << classId;
            EXPECT_EQ(contents->FindRowByText(0, names[static_cast<std::size_t>(row)]), row);
        }
        allRecords.insert(names.begin(), names.end());
        const std::vector<std::string> own = Texts(*deps, 0);
        dependencies.insert(dependencies.end(), own.begin(), own.end());
    }
    EXPECT_EQ(allRecords.count("Shake_Heavy"), 1u);
    for (const std::string& dependency : dependencies)
        EXPECT_EQ(allRecords.count(dependency), 1u) << dependency;
}

TEST_F(DataBuilderTest, EveryTextKeyHasATextInEnglishAndFrench)
{
    ASSERT_FALSE(m_databases.empty());
    for (const std::string& name : m_databases)
    {
        SCOPED_TRACE(name);
        DataFile locToc(name + "_loc_toc.db");
        ASSERT_TRUE(Load(m_data / "Localization" / locToc.FileName(), locToc));
        const Table* keys = locToc.GetTable("Entries");
        ASSERT_NE(keys, nullptr);
        const std::int32_t keyColumn = keys->GetColumnIndex("Key");
        const std::int32_t dbColumn = keys->GetColumnIndex("Database");
        ASSERT_TRUE(keyColumn >= 0 && dbColumn >= 0);
        for (const char* language : {"en", "fr"})
        {
            SCOPED_TRACE(language);
            DataFile texts(name + "_" + language + ".db");
            ASSERT_TRUE(Load(m_data / "Localization" / texts.FileName(), texts));
            const Table* entries = texts.GetTable("Entries");
            ASSERT_NE(entries, nullptr);
            const std::int32_t index = entries->GetColumnIndex("Index");
            const std::int32_t content = entries->GetColumnIndex("Content");
            for (std::int32_t key = 0; key < keys->NumRows(); ++key)
            {
                EXPECT_STREQ(keys->GetText(key, dbColumn), name.c_str());
                const std::int32_t row = entries->FindRowByInt(index, key);
                ASSERT_GE(row, 0) << keys->GetText(key, keyColumn);
                const char* text = entries->GetText(row, content);
                ASSERT_NE(text, nullptr);
                EXPECT_GT(std::strlen(text), 0u) << keys->GetText(key, keyColumn);
            }
        }
    }
}
}

namespace
{
// The game's own managers read the built demo data: a record resolves by name and its text in either language.
TEST_F(DataBuilderTest, TheGameResolvesADemoRecordAndItsTextsInBothLanguages)
{
    const std::string root = m_data.parent_path().string() + "/";
    for (const char* language : {"en", "fr"})
    {
        SCOPED_TRACE(language);
        LocalizedStringManager texts;
        ASSERT_TRUE(texts.Init(language, root));
        CDataSheetManager sheets;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(sheets.Init(&texts, root));
        const DataSheet_CameraShakeEffect* impact = sheets.GetDataSheet<DataSheet_CameraShakeEffect>("Shake_Impact");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("(DataSheetManager)"), std::string::npos) << log;
        ASSERT_NE(impact, nullptr);
        EXPECT_EQ(impact->m_duration, 150);
        EXPECT_STREQ(texts.GetText("Shake_Heavy:Name"),
            std::string(language) == "en" ? "Heavy quake" : "Violente secousse");
    }
}
}
