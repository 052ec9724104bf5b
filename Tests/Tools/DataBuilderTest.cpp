// Reads the Data folder the build produced from DemoData/ with the game's own format code.
#include "Database/DataFile.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet.h"
#include "Database/DataSheetFields.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/GrowableByteArray.h"
#include "Database/LocalizedStringManager.h"
#include "Support/TempFolder.h"
#include "DataBuilder/DataSheetSources.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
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

namespace
{
// Every record of the built databases with its class id, read from the first word of its binary form.
struct BuiltRecord
{
    std::string database;
    std::string name;
    std::int32_t classId = 0;
};

std::vector<BuiltRecord> ListRecords(const std::filesystem::path& data, const std::vector<std::string>& databases)
{
    std::vector<BuiltRecord> records;
    for (const std::string& database : databases)
    {
        DataFile file(database + ".db");
        if (!Load(data / "DataSheet" / file.FileName(), file) || file.GetTable("Contents") == nullptr)
        {
            ADD_FAILURE() << database << ".db does not load";
            continue;
        }
        const Table& contents = *file.GetTable("Contents");
        for (std::int32_t row = 0; row < contents.NumRows(); ++row)
        {
            std::span<const std::uint8_t> stream;
            const char* name = contents.GetText(row, contents.GetColumnIndex("DataSheetName"));
            if (name == nullptr || !contents.GetBlob(row, contents.GetColumnIndex("DataStream"), stream) ||
                stream.size() < 4)
            {
                ADD_FAILURE() << database << " row " << row << " has no name or stream";
                continue;
            }
            BuiltRecord record{database, name, 0};
            std::memcpy(&record.classId, stream.data(), 4);
            records.push_back(record);
        }
    }
    return records;
}

std::vector<std::uint8_t> WriteTaggedBytes(CDataSheetManager& sheets, CDataSheet& record)
{
    DataSheetRecordForms::ClassIdFilter everything;
    for (std::int32_t id = CDataSheet::MIN_CLASS_ID; id <= CDataSheet::MAX_CLASS_ID; ++id)
        everything[id] = true;
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    EXPECT_TRUE(sheets.WriteTagged(&record, writer, everything));
    EXPECT_FALSE(writer.HasFailed());
    return std::vector<std::uint8_t>(array.Data(), array.Data() + array.Count());
}

// Changes the first number (or, in a record with none, the first reference) found in the record or its nested
// records, so that a later read has something to restore. False when nothing could be changed.
bool ChangeSomething(CDataSheet& record)
{
    for (const DataSheetField& field : record.GetFieldTable())
    {
        if (field.tagged != Tagged::Yes)
            continue;
        if (field.type == FieldType::Nested)
        {
            if (ChangeSomething(*field.nested(record)))
                return true;
            continue;
        }
        if (field.type == FieldType::List || field.type == FieldType::FixedArray ||
            field.type == FieldType::NestedRecordList)
            continue;
        void* slot = field.address(record);
        switch (field.element.type)
        {
        case FieldType::Int32: *static_cast<std::int32_t*>(slot) += 7; return true;
        case FieldType::Float32: *static_cast<float*>(slot) += 0.5f; return true;
        default: break;
        }
    }
    for (const DataSheetField& field : record.GetFieldTable())
    {
        if (field.tagged == Tagged::Yes && field.type == FieldType::SheetRef &&
            field.element.getRef(field.address(record)) != nullptr)
        {
            field.element.setRef(field.address(record), nullptr);
            return true;
        }
    }
    return false;
}

class DataBuilderDemoRecordsTest : public DataBuilderTest
{
protected:
    void SetUp() override
    {
        DataBuilderTest::SetUp();
        m_root = m_data.parent_path().string() + "/";
        m_records = ListRecords(m_data, m_databases);
    }

    std::string m_root;
    std::vector<BuiltRecord> m_records;
};

// The rules classes the demo world has records of (camera shakes 1, sound 2 ... army colour 19).
const std::int32_t DEMO_CLASSES[] = {1, 2, 4, 5, 6, 7, 8, 10, 12, 13, 17, 19};

TEST_F(DataBuilderDemoRecordsTest, EveryDemoRecordLoadsThroughTheGameManagersWithoutAnError)
{
    std::set<std::int32_t> classes;
    for (const BuiltRecord& record : m_records)
        classes.insert(record.classId);
    for (std::int32_t classId : DEMO_CLASSES)
        EXPECT_EQ(classes.count(classId), 1u) << "no demo record of class " << GetDataSheetClassName(classId);

    LocalizedStringManager texts;
    ASSERT_TRUE(texts.Init("en", m_root));
    CDataSheetManager sheets;
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    for (const BuiltRecord& record : m_records)
    {
        SCOPED_TRACE(record.database + ": " + record.name);
        testing::internal::CaptureStderr();
        const CDataSheet* sheet = sheets.GetOrLoadSheet(record.classId, record.name);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("(DataSheetManager)"), std::string::npos) << log;
        EXPECT_EQ(log.find("(DataSheet)"), std::string::npos) << log;
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetClassId(), record.classId);
        EXPECT_STREQ(sheet->GetName(), record.name.c_str());
    }
}

TEST_F(DataBuilderDemoRecordsTest, DatabasesThatReferToOthersListThoseRecordsAsDependencies)
{
    std::map<std::string, std::string> databaseOf;
    for (const BuiltRecord& record : m_records)
        databaseOf[record.name] = record.database;
    // Skills use effects, shakes and Fx; equipment uses skills, sounds and Fx; glyphs use skills.
    for (const char* name : {"Skills", "Equipment", "Effects", "Fx", "Glyphs"})
    {
        SCOPED_TRACE(name);
        DataFile toc(std::string(name) + "_toc.db");
        ASSERT_TRUE(Load(m_data / "DataSheet" / toc.FileName(), toc));
        const Table* deps = toc.GetTable("Dependencies");
        ASSERT_NE(deps, nullptr);
        EXPECT_GT(deps->NumRows(), 0);
        for (const std::string& dependency : Texts(*deps, 0))
        {
            ASSERT_EQ(databaseOf.count(dependency), 1u) << dependency;
            EXPECT_NE(databaseOf[dependency], name) << dependency;
        }
    }
    DataFile skills("Skills_toc.db");
    ASSERT_TRUE(Load(m_data / "DataSheet" / skills.FileName(), skills));
    const std::vector<std::string> deps = Texts(*skills.GetTable("Dependencies"), 0);
    for (const char* expected : {"Eff_Stun", "Shake_Impact", "SkillFx_ShieldBash", "Proj_Boulder"})
        EXPECT_NE(std::find(deps.begin(), deps.end(), expected), deps.end()) << expected;
}

TEST_F(DataBuilderDemoRecordsTest, ASkillNameAndAStatKeyComeThroughInBothLanguages)
{
    const std::pair<const char*, const char*> expected[] = {{"en", "Shield bash"}, {"fr", "Coup de bouclier"}};
    for (const auto& [language, name] : expected)
    {
        SCOPED_TRACE(language);
        LocalizedStringManager texts;
        ASSERT_TRUE(texts.Init(language, m_root));
        CDataSheetManager sheets;
        ASSERT_TRUE(sheets.Init(&texts, m_root));
        const DataSheet_Skill* bash = sheets.GetDataSheet<DataSheet_Skill>("Skill_ShieldBash");
        ASSERT_NE(bash, nullptr);
        ASSERT_NE(bash->m_name.text, nullptr);
        EXPECT_STREQ(bash->m_name.text, name);
        EXPECT_STREQ(texts.GetText("Skill_ShieldBash:Name"), name);
        ASSERT_TRUE(bash->m_statKey);
        EXPECT_STREQ(bash->m_statKey.get(), "ID_TOTAL_STUN");
        ASSERT_EQ(bash->m_effectsTarget.Num(), 1u);
        EXPECT_STREQ(bash->m_effectsTarget.At(0).m_effect->GetName(), "Eff_Stun");
    }
}

TEST_F(DataBuilderDemoRecordsTest, EveryDemoRecordReadsBackItsOwnTaggedFormAfterAChange)
{
    LocalizedStringManager texts;
    ASSERT_TRUE(texts.Init("en", m_root));
    CDataSheetManager sheets;
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    ASSERT_FALSE(m_records.empty());
    for (const BuiltRecord& built : m_records)
    {
        SCOPED_TRACE(built.database + ": " + built.name);
        CDataSheet* record = sheets.GetOrLoadSheet(built.classId, built.name);
        ASSERT_NE(record, nullptr);
        const std::vector<std::uint8_t> written = WriteTaggedBytes(sheets, *record);
        ASSERT_GE(written.size(), 4u);
        ASSERT_TRUE(ChangeSomething(*record));
        EXPECT_NE(WriteTaggedBytes(sheets, *record), written);

        DataSheetReadArraySerializer reader(written);
        EXPECT_TRUE(sheets.ReadTagged(record, reader));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(WriteTaggedBytes(sheets, *record), written);
    }
}

TEST_F(DataBuilderDemoRecordsTest, EveryCameraShakeNamesABuiltCurveOfDecreasingPoints)
{
    LocalizedStringManager texts;
    ASSERT_TRUE(texts.Init("en", m_root));
    CDataSheetManager sheets;
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    int shakes = 0;
    for (const BuiltRecord& built : m_records)
    {
        if (built.classId != DataSheet_CameraShakeEffect::CLASS_ID)
            continue;
        SCOPED_TRACE(built.name);
        ++shakes;
        const DataSheet_CameraShakeEffect* shake = sheets.GetDataSheet<DataSheet_CameraShakeEffect>(built.name.c_str());
        ASSERT_NE(shake, nullptr);
        ASSERT_TRUE(shake->m_shakeFile);
        const std::string file = shake->m_shakeFile.get();
        ASSERT_TRUE(file.starts_with("Data/"));
        TiXmlDocument document;
        ASSERT_TRUE(document.LoadFile((m_data.parent_path() / file).c_str())) << file;
        const TiXmlElement* root = document.RootElement();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->Value(), "shakePoints");
        int points = 0;
        double previousX = -1.0;
        for (const TiXmlElement* point = root->FirstChildElement("point"); point != nullptr;
             point = point->NextSiblingElement("point"))
        {
            double x = 0.0;
            double y = 0.0;
            ASSERT_EQ(point->QueryDoubleAttribute("x", &x), TIXML_SUCCESS);
            ASSERT_EQ(point->QueryDoubleAttribute("y", &y), TIXML_SUCCESS);
            EXPECT_GT(x, previousX);
            previousX = x;
            ++points;
        }
        EXPECT_GE(points, 3);
    }
    EXPECT_GE(shakes, 5);
}

// The builder's record rules, run on a small source folder of one record source.
struct BuilderCase
{
    const char* name;
    const char* source;  // DataSheet/<class>.xml
    bool ok;
    const char* message;
};

const BuilderCase BUILDER_CASES[] = {
    {"IntegerStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">"
        "<StatKey>ID_TOTAL_STUN</StatKey></Record></Database></DataSheets>",
        true, ""},
    {"UnknownStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">"
        "<StatKey>ID_NOT_A_STAT</StatKey></Record></Database></DataSheets>",
        false, "DataBuilder: DataSheet_Skill.xml: A.StatKey: names no statistic of the schema: ID_NOT_A_STAT"},
    {"FloatStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">"
        "<StatKey>ID_TIME_UNIT_1</StatKey></Record></Database></DataSheets>",
        false, "A.StatKey: names no integer statistic: ID_TIME_UNIT_1"},
    {"AchievementStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">"
        "<StatKey>ACH_WIN_MAP_1</StatKey></Record></Database></DataSheets>",
        false, "names no integer statistic: ACH_WIN_MAP_1"},
    {"LaunchChanceAbove100",
        "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"S\"><Record name=\"W\">"
        "<LaunchProbaPercent>101</LaunchProbaPercent></Record></Database></DataSheets>",
        false, "W.LaunchProbaPercent: is outside 0..100: 101"},
    {"EffectTypeBelow2",
        "<DataSheets class=\"DataSheet_Effect\"><Database name=\"S\"><Record name=\"E\">"
        "<Type>1</Type></Record></Database></DataSheets>",
        false, "E.Type: is no effect kind (2..44): 1"},
    {"EffectReachingItself",
        "<DataSheets class=\"DataSheet_Effect\"><Database name=\"S\">"
        "<Record name=\"E\"><Type>2</Type><ConsequenceEffects><Item>F</Item></ConsequenceEffects></Record>"
        "<Record name=\"F\"><Type>2</Type><Field name=\"Child Effects\"><Item>E</Item></Field></Record>"
        "</Database></DataSheets>",
        false, "reaches itself through its references: E -> F -> E"},
    {"ShakeWithoutCurve",
        "<DataSheets class=\"DataSheet_CameraShakeEffect\"><Database name=\"S\"><Record name=\"C\">"
        "<ShakeFile>Data/Camera/Missing.xml</ShakeFile></Record></Database></DataSheets>",
        false, "C.ShakeFile: names no camera curve of the sources: 'Data/Camera/Missing.xml'"},
};

class DataBuilderRunTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(DataBuilderRunTest, TheBuilderRefusesSourcesThatBreakARecordRule)
{
    const BuilderCase& c = GetParam();
    TestSupport::TempFolder folder;
    const std::filesystem::path source = folder / "src";
    std::filesystem::create_directories(source / "DataSheet");
    const std::string className = std::string(c.source).substr(std::string(c.source).find("class=\"") + 7);
    TestSupport::TempFolder::WriteFile(
        (source / "DataSheet" / (className.substr(0, className.find('"')) + ".xml")).string(), c.source);

    testing::internal::CaptureStderr();
    const bool built = DataBuilder::BuildDataSheets(source, folder / "out");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built, c.ok) << messages;
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_EQ(std::filesystem::exists(folder / "out/DataSheet/S.db"), c.ok);
}

INSTANTIATE_TEST_SUITE_P(DataBuilder, DataBuilderRunTest, testing::ValuesIn(BUILDER_CASES),
    [](const auto& info) { return std::string(info.param.name); });
}
