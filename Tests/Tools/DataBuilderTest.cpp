// Reads the Data folder the build produced from DemoData/ with the game's own format code.
#include "Database/DataFile.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet.h"
#include "Database/DataSheetFields.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Database/LocalizedStringManager.h"
#include "Events/BattleFlowEvents.h"
#include "Events/EventSubjects.h"
#include "Support/TempFolder.h"
#include "DataBuilder/DataSheetSources.h"
#include "DataBuilder/WarbandReport.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cstdlib>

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
    // A unit and its codex page refer to each other, a loop the tagged form refuses; like the game's save
    // filters, the round trip lets only one side of it through: the pages for a page, the units otherwise.
    const bool page = record.GetClassId() == DataSheet_CodexUnit::CLASS_ID;
    everything[DataSheet_CodexUnit::CLASS_ID] = page;
    everything[DataSheet_Unit::CLASS_ID] = !page;
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    EXPECT_TRUE(sheets.WriteTagged(&record, writer, everything));
    EXPECT_FALSE(writer.HasFailed());
    return std::vector<std::uint8_t>(array.Data(), array.Data() + array.Count());
}

// Changes the first number or flag (or, in a record with none, the first reference; in a list of elements that
// carry nothing, the number of elements) found in the record or its nested records, so that a later read has
// something to restore. False when nothing could be changed.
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
        void* slot = field.address(record);
        if (field.type == FieldType::NestedRecordList)
        {
            if (field.container.count(slot) == 0)
                continue;
            // Elements that carry nothing (tips) change the list by their number.
            if (!ChangeSomething(*field.container.sheetAt(slot, 0)))
                field.container.removeLast(slot);
            return true;
        }
        if (field.type == FieldType::List || field.type == FieldType::FixedArray)
            continue;
        switch (field.element.type)
        {
        case FieldType::Int32: *static_cast<std::int32_t*>(slot) += 7; return true;
        case FieldType::Float32: *static_cast<float*>(slot) += 0.5f; return true;
        case FieldType::Bool: *static_cast<bool*>(slot) = !*static_cast<bool*>(slot); return true;
        default: break;
        }
    }
    for (const DataSheetField& field : record.GetFieldTable())
    {
        if (field.tagged != Tagged::Yes || field.element.type != FieldType::SheetRef)
            continue;
        void* slot = field.address(record);
        if (field.type == FieldType::List)
            slot = field.container.count(slot) > 0 ? field.container.at(slot, 0) : nullptr;
        else if (field.type != FieldType::SheetRef)
            continue;
        if (slot != nullptr && field.element.getRef(slot) != nullptr)
        {
            field.element.setRef(slot, nullptr);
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

// The classes the demo world has records of (camera shakes 1, sound 2 ... army colour 19, unit 20, warband 21,
// game design 29, maps 30 and 31, codex pages and roots 32, 34, 38, 40, tips 42, unit and sound lists 44, 47).
const std::int32_t DEMO_CLASSES[] = {1, 2, 4, 5, 6, 7, 8, 10, 12, 13, 17, 19, 20, 21, 29, 30, 31, 32, 34, 38, 40, 42,
    44, 47};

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

TEST_F(DataBuilderDemoRecordsTest, TheSleepSkillCastsASleepEffect)
{
    LocalizedStringManager texts;
    ASSERT_TRUE(texts.Init("en", m_root));
    CDataSheetManager sheets;
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    const DataSheet_Skill* lullaby = sheets.GetDataSheet<DataSheet_Skill>("Skill_Lullaby");
    ASSERT_NE(lullaby, nullptr);
    ASSERT_EQ(lullaby->m_effectsTarget.Num(), 1u);
    const DataSheet_Effect* sleep = lullaby->m_effectsTarget.At(0).m_effect;
    ASSERT_NE(sleep, nullptr);
    EXPECT_STREQ(sleep->GetName(), "Eff_Slumber");
    EXPECT_EQ(sleep->m_type, 31);
    EXPECT_GT(sleep->m_duration, 0.0f);
    EXPECT_STREQ(texts.GetText("Eff_Slumber:Name"), "Slumber");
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
        const auto fields = record->GetFieldTable();
        // A class whose tagged form carries nothing (a list of plain texts) has nothing to change or restore.
        const bool carriesFields = std::any_of(fields.begin(), fields.end(),
            [](const DataSheetField& field) { return field.tagged == Tagged::Yes; });
        if (carriesFields)
        {
            ASSERT_TRUE(ChangeSomething(*record));
            EXPECT_NE(WriteTaggedBytes(sheets, *record), written);
        }

        DataSheetReadArraySerializer reader(written);
        EXPECT_TRUE(sheets.ReadTagged(record, reader));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(WriteTaggedBytes(sheets, *record), written);
    }
}

TEST_F(DataBuilderDemoRecordsTest, TheGameDesignRecordLoadsWithItsArmourTableInDamageThenArmourOrder)
{
    LocalizedStringManager texts;
    ASSERT_TRUE(texts.Init("en", m_root));
    CDataSheetManager sheets;
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    const GameDesignData* design = sheets.GetGameDesignData();
    ASSERT_NE(design, nullptr);
    ASSERT_EQ(design->m_armorDamageModifier.Num(), 27u);
    // Armour type 2 against damage type 3 sits at (3 - 1) * 3 + (2 - 1), the 8th entry.
    const ArrayArmorDamageModifier& entry = design->m_armorDamageModifier.At(7);
    EXPECT_EQ(entry.m_damageType, 3);
    EXPECT_EQ(entry.m_armorType, 2);
    EXPECT_EQ(design->GetArmorDamageModifier(2, 3), entry.m_damageModifier);
    EXPECT_NE(design->GetArmorDamageModifier(2, 3), design->GetArmorDamageModifier(1, 3));
    ASSERT_GT(design->m_offensiveGlyphs.m_glyphs.Count(), 0u);
    ASSERT_NE(design->m_offensiveGlyphs.m_glyphs.At(0), nullptr);
    EXPECT_EQ(design->m_offensiveGlyphs.m_glyphs.At(0)->m_category, static_cast<std::int32_t>(GlyphFamily::Offensive));
}

// The campaign saves the player's warband with its units and their evolution steps; reading the save puts the
// progress back into the cached unit records, which every other holder of the unit sees.
TEST_F(DataBuilderDemoRecordsTest, ASavedWarbandRestoresItsUnitsProgressInTheSharedCachedRecords)
{
    LocalizedStringManager texts;
    ASSERT_TRUE(texts.Init("en", m_root));
    CDataSheetManager sheets;
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    DataSheet_WarBand* warband = sheets.GetDataSheet<DataSheet_WarBand>("CAMP_OfficialWarband.warband");
    ASSERT_NE(warband, nullptr);
    ASSERT_GE(warband->m_units.Count(), 6u);
    DataSheet_Unit* unit = warband->m_units.At(0);
    ASSERT_NE(unit, nullptr);
    ASSERT_GT(unit->m_slot1Evolution.Num(), 0u);
    const DataSheet_Unit* byName = sheets.GetDataSheet<DataSheet_Unit>(unit->GetName());
    const DataSheet_WarBand* other = sheets.GetDataSheet<DataSheet_WarBand>("AP_Warband_Veskars.warband");
    ASSERT_NE(other, nullptr);
    ASSERT_GT(other->m_units.Count(), 0u);
    EXPECT_EQ(byName, unit);
    ASSERT_EQ(other->m_units.At(0), unit);

    const DataSheetRecordForms::ClassIdFilter saveFilter = {{21, true}, {20, true}, {17, true}, {16, true}, {15, true}};
    GrowableByteArray saved;
    DataSheetWriteArraySerializer writer(&saved);
    ASSERT_TRUE(sheets.WriteTagged(warband, writer, saveFilter));
    ASSERT_FALSE(writer.HasFailed());

    const std::int32_t level = unit->m_level;
    const float xp = unit->m_xp;
    const std::int32_t state = unit->m_slot1Evolution.At(0).m_state;
    ASSERT_EQ(state, DataSheet_EquipmentEvo::STATE_OPEN);
    unit->m_level = level + 1;
    unit->m_xp = xp + 250.0f;
    unit->m_slot1Evolution.At(0).m_state = DataSheet_EquipmentEvo::STATE_LEFT;
    ASSERT_EQ(other->m_units.At(0)->m_level, level + 1);

    DataSheetReadArraySerializer reader(std::span<const std::uint8_t>(saved.Data(), saved.Count()));
    ASSERT_TRUE(sheets.ReadTagged(warband, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(warband->m_units.At(0), unit);
    const DataSheet_Unit* seen = other->m_units.At(0);
    EXPECT_EQ(seen->m_level, level);
    EXPECT_EQ(seen->m_xp, xp);
    EXPECT_EQ(seen->m_slot1Evolution.At(0).m_state, state);
    EXPECT_EQ(byName->m_level, level);
}

TEST_F(DataBuilderDemoRecordsTest, TheNamedRecordsOfTheGameLoadThroughTheirGetters)
{
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    ASSERT_TRUE(texts.Init("en", m_root));
    ASSERT_TRUE(sheets.Init(&texts, m_root));
    ASSERT_NE(sheets.GetGameDesignData(), nullptr);
    const MapList* campaign = sheets.GetDataSheet<MapList>("CampaignMapList.maplist");
    ASSERT_NE(campaign, nullptr);
    EXPECT_EQ(campaign->m_maps.Count(), 3u);
    ASSERT_NE(sheets.GetDataSheet<MapList>("ChallengeMapList.maplist"), nullptr);
    const DataSheet_CodexListFaction* factions = sheets.GetCodexFactionList();
    ASSERT_NE(factions, nullptr);
    ASSERT_EQ(factions->m_factions.Num(), 2u);
    const DataSheet_CodexUnit* page = factions->m_factions.At(0).m_units.At(0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->m_unit, nullptr);
    EXPECT_EQ(page->m_unit->m_codexUnit, page);  // a unit and its codex page refer to each other
    ASSERT_NE(sheets.GetCodexChapterList(), nullptr);
    ASSERT_NE(sheets.GetCodexGallery(), nullptr);
    EXPECT_GE(sheets.GetCodexGallery()->m_images.Num(), 3u);
    ASSERT_NE(sheets.GetLoadingTips(), nullptr);
    EXPECT_GE(sheets.GetLoadingTips()->m_tips.Num(), 2u);
    ASSERT_NE(sheets.GetAnimViewerUnitList(), nullptr);
    ASSERT_NE(sheets.GetActivableSoundList(), nullptr);
    const char* const warbands[] = {"CAMP_OfficialWarband.warband", "PVP_Warband_Veskars.warband",
        "AP_Warband_Veskars.warband", "AP_Warband_Tyrraks.warband", "AP_Warband_Ukras.warband",
        "AP_Warband_Hrolmars.warband", "AnimViewerWarband.warband"};
    for (const char* name : warbands)
        EXPECT_NE(sheets.GetDataSheet<DataSheet_WarBand>(name), nullptr) << name;
}

TEST_F(DataBuilderDemoRecordsTest, RefusedOrdersReadTheirMessagesFromTheDemoTextsInBothLanguages)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en", "This skill is not ready yet."}, {"fr", "Cette compétence n'est pas encore prête."}};
    for (const auto& [language, expected] : cases)
    {
        SCOPED_TRACE(language);
        LocalizedStringManager texts;
        CDataSheetManager sheets;
        ASSERT_TRUE(texts.Init(language, m_root));
        ASSERT_TRUE(sheets.Init(&texts, m_root));
        GetEventContext().texts = &texts;
        CEventActionFailed event;
        event.m_code = static_cast<std::int32_t>(EFailedAction::CooldownNotFinished);
        char line[256];
        event.Describe(line, sizeof(line));
        GetEventContext().texts = nullptr;
        EXPECT_STREQ(line, expected);
    }
}

TEST_F(DataBuilderDemoRecordsTest, TheWarbandReportShowsEachUnitWithItsLocalizedName)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(DataBuilder::PrintWarband(m_data, "CAMP_OfficialWarband.warband", "fr", out));
    std::rewind(out);
    std::string report;
    char line[512];
    while (std::fgets(line, sizeof(line), out) != nullptr)
        report += line;
    std::fclose(out);
    EXPECT_NE(report.find("CAMP_OfficialWarband.warband: faction 1 (Veskar)"), std::string::npos) << report;
    EXPECT_NE(report.find("  1. Gardien (Unit_Veskar_Warden): level 3, tank, stamina; armour Armor_Chain"),
        std::string::npos)
        << report;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DataBuilder::PrintWarband(m_data, "NoSuch.warband", "en", out));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("holds no warband named NoSuch.warband"), std::string::npos);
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
            // The game reads the text of child elements "x" and "y".
            const TiXmlElement* xElement = point->FirstChildElement("x");
            const TiXmlElement* yElement = point->FirstChildElement("y");
            ASSERT_TRUE(xElement != nullptr && xElement->GetText() != nullptr);
            ASSERT_TRUE(yElement != nullptr && yElement->GetText() != nullptr);
            x = std::atof(xElement->GetText());
            y = std::atof(yElement->GetText());
            EXPECT_NE(y, -1.0);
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

// Cost limits above 0 (Wisdom's apart), so that a unit passes its own rules.
#define COST_LIMITS_BUT_WISDOM                                                                                         \
    "<Charac_ForceCostLimit>3</Charac_ForceCostLimit><Charac_ConstitutionCostLimit>3</Charac_ConstitutionCostLimit>" \
    "<Charac_AgilityCostLimit>3</Charac_AgilityCostLimit><Charac_VivacityCostLimit>3</Charac_VivacityCostLimit>"     \
    "<Charac_IntelligenceCostLimit>3</Charac_IntelligenceCostLimit><Charac_BraveryCostLimit>3</Charac_BraveryCostLimit>"
#define COST_LIMITS COST_LIMITS_BUT_WISDOM "<Charac_WisdomCostLimit>3</Charac_WisdomCostLimit>"

// The codes every skill needs: on a unit, the target alone.
#define SKILL_CODES "<Usage>2</Usage><BehaviourTarget>1</BehaviourTarget>"
#define SKILL_RECORD(fields) \
    "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">" fields "</Record></Database></DataSheets>"

const BuilderCase BUILDER_CASES[] = {
    {"SkillUsageZero", SKILL_RECORD("<BehaviourTarget>1</BehaviourTarget>"), false,
        "A.Usage: is outside its codes: 0 (1..4)"},
    {"SkillBehaviourPastTrap", SKILL_RECORD("<Usage>3</Usage><BehaviourTarget>9</BehaviourTarget>"), false,
        "A.BehaviourTarget: is outside its codes: 9 (1..8)"},
    {"SkillRangeTypeThree", SKILL_RECORD(SKILL_CODES "<RangeType>3</RangeType>"), false,
        "A.RangeType: is outside its codes: 3 (0..2)"},
    {"AreaSkillWithoutLocation", SKILL_RECORD("<Usage>3</Usage><BehaviourTarget>5</BehaviourTarget>"), false,
        "A.AreaLocation: is outside its codes: 0 (1..3)"},
    {"TargetAreaOfKindFour",
        SKILL_RECORD("<Usage>3</Usage><BehaviourTarget>5</BehaviourTarget><AreaLocation>3</AreaLocation>"
                     "<AreaTargetType>4</AreaTargetType><AreaLauncherType>1</AreaLauncherType>"),
        false, "A.AreaTargetType: is outside its codes: 4 (1..3)"},
    {"LauncherAreaWithoutKind",
        SKILL_RECORD("<Usage>4</Usage><BehaviourTarget>6</BehaviourTarget><AreaLocation>2</AreaLocation>"), false,
        "A.AreaLauncherType: is outside its codes: 0 (1..3)"},
    {"AuraOfEachKind",
        SKILL_RECORD("<Usage>1</Usage><BehaviourTarget>4</BehaviourTarget><AreaLocation>3</AreaLocation>"
                     "<AreaTargetType>3</AreaTargetType><AreaLauncherType>2</AreaLauncherType>"),
        true, ""},
    {"TrapWithoutTrapSkills", SKILL_RECORD("<Usage>3</Usage><BehaviourTarget>8</BehaviourTarget>"), false,
        "A.TrapSkills: is empty for a trap skill (BehaviourTarget 8)"},
    {"IntegerStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">" SKILL_CODES
        "<StatKey>ID_TOTAL_STUN</StatKey></Record></Database></DataSheets>",
        true, ""},
    {"UnknownStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">" SKILL_CODES
        "<StatKey>ID_NOT_A_STAT</StatKey></Record></Database></DataSheets>",
        false, "DataBuilder: DataSheet_Skill.xml: A.StatKey: names no statistic of the schema: ID_NOT_A_STAT"},
    {"FloatStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">" SKILL_CODES
        "<StatKey>ID_TIME_UNIT_1</StatKey></Record></Database></DataSheets>",
        false, "A.StatKey: names no integer statistic: ID_TIME_UNIT_1"},
    {"AchievementStatKey",
        "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\"><Record name=\"A\">" SKILL_CODES
        "<StatKey>ACH_WIN_MAP_1</StatKey></Record></Database></DataSheets>",
        false, "names no integer statistic: ACH_WIN_MAP_1"},
    {"LaunchChanceAbove100",
        "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"S\"><Record name=\"W\">"
        "<LaunchProbaPercent>101</LaunchProbaPercent></Record></Database></DataSheets>",
        false, "W.LaunchProbaPercent: is outside 0..100: 101"},
    {"LinkedCharacteristicBelowForce",
        "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"S\"><Record name=\"W\">"
        "<LinkedCharac>1</LinkedCharac></Record></Database></DataSheets>",
        false, "W.LinkedCharac: is no characteristic kind (2..8): 1"},
    {"LinkedCharacteristicPastBravery",
        "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"S\"><Record name=\"W\">"
        "<LinkedCharac>9</LinkedCharac></Record></Database></DataSheets>",
        false, "W.LinkedCharac: is no characteristic kind (2..8): 9"},
    {"LinkedBravery",
        "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"S\"><Record name=\"W\">"
        "<LinkedCharac>8</LinkedCharac></Record></Database></DataSheets>",
        true, ""},
    {"ProjectileWithoutSpeed",
        "<DataSheets class=\"DataSheet_Projectile\"><Database name=\"S\"><Record name=\"P\">"
        "<ConstraintType>2</ConstraintType></Record></Database></DataSheets>",
        false, "P.Speed: is not above 0: 0"},
    {"EffectTypeBelow2",
        "<DataSheets class=\"DataSheet_Effect\"><Database name=\"S\"><Record name=\"E\">"
        "<Type>1</Type></Record></Database></DataSheets>",
        false, "E.Type: is no effect kind (2..44): 1"},
    {"LeechOfLife",
        "<DataSheets class=\"DataSheet_Effect\"><Database name=\"S\"><Record name=\"E\">"
        "<Type>37</Type><LauncherLeechType>3</LauncherLeechType><TargetLeechType>1</TargetLeechType>"
        "</Record></Database></DataSheets>",
        false, "E.TargetLeechType: is no energy kind (2..5): 1"},
    {"ModifierOfEntryOne",
        "<DataSheets class=\"DataSheet_Effect\"><Database name=\"S\"><Record name=\"E\">"
        "<Type>19</Type><ModifierType>1</ModifierType></Record></Database></DataSheets>",
        false, "E.ModifierType: is no unit modifier (2..66): 1"},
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
    {"UnitCostLimitOfZero",
        "<DataSheets class=\"DataSheet_Unit\"><Database name=\"S\"><Record name=\"U\">" COST_LIMITS_BUT_WISDOM
        "<Charac_WisdomCostLimit>0</Charac_WisdomCostLimit></Record></Database></DataSheets>",
        false, "DataBuilder: DataSheet_Unit.xml: U.Charac_WisdomCostLimit: is not above 0: 0"},
    {"UnitCostLimitLeftAtZero",
        "<DataSheets class=\"DataSheet_Unit\"><Database name=\"S\"><Record name=\"U\">"
        "<Charac_ForceCostLimit>4</Charac_ForceCostLimit><Level>1</Level></Record></Database></DataSheets>",
        false, "DataBuilder: DataSheet_Unit.xml: U.Charac_ConstitutionCostLimit: is not above 0: 0"},
    {"UnitDeathStatOfFloatKind",
        "<DataSheets class=\"DataSheet_Unit\"><Database name=\"S\"><Record name=\"U\">" COST_LIMITS
        "<DeathStat>ID_TIME_UNIT_1</DeathStat></Record></Database></DataSheets>",
        false, "U.DeathStat: names no integer statistic: ID_TIME_UNIT_1"},
    {"UnitBattleTimeStatOfIntegerKind",
        "<DataSheets class=\"DataSheet_Unit\"><Database name=\"S\"><Record name=\"U\">" COST_LIMITS
        "<BattleTimeStat>ID_DEATH_UNIT_1</BattleTimeStat></Record></Database></DataSheets>",
        false, "U.BattleTimeStat: names no float statistic: ID_DEATH_UNIT_1"},
    {"UnitWithoutGameDesignRecord",
        "<DataSheets class=\"DataSheet_Unit\"><Database name=\"S\"><Record name=\"U\">" COST_LIMITS
        "<Level>1</Level></Record></Database></DataSheets>",
        false, "U: is a unit, but no game design record exists: main.gd"},
    {"ShortArmorDamageTable",
        "<DataSheets class=\"GameDesignData\"><Database name=\"S\"><Record name=\"main.gd\"><ArmorDamageModifier>"
        "<Item><ArmorType>1</ArmorType><DamageType>1</DamageType><DamageModifier>1</DamageModifier></Item>"
        "<Item><ArmorType>2</ArmorType><DamageType>1</DamageType><DamageModifier>1</DamageModifier></Item>"
        "</ArmorDamageModifier></Record></Database></DataSheets>",
        false,
        "main.gd.ArmorDamageModifier: must hold 27 entries (damage types 1..9 by armour types 1..3), holds 2"},
};

// A game design record whose armour table is complete, with the rest of its fields given by `fields`.
std::string DesignSource(bool swapFirstEntries, const std::string& fields)
{
    std::string table;
    for (int index = 0; index < 27; ++index)
    {
        const int entry = swapFirstEntries && index < 2 ? 1 - index : index;
        table += "<Item><ArmorType>" + std::to_string(entry % 3 + 1) + "</ArmorType><DamageType>" +
                 std::to_string(entry / 3 + 1) + "</DamageType><DamageModifier>1</DamageModifier></Item>";
    }
    return "<DataSheets class=\"GameDesignData\"><Database name=\"S\"><Record name=\"main.gd\">"
           "<ArmorDamageModifier>" + table + "</ArmorDamageModifier>" + fields + "</Record></Database></DataSheets>";
}

// The checks over the whole set of records, with main.gd beside one other record source.
struct BuilderSetCase
{
    std::string name;
    std::string design;  // DataSheet/GameDesignData.xml
    std::string source;  // DataSheet/<class>.xml, none when empty
    bool ok;
    std::string message;
};

const std::string LINKED_2_TO_4 = "<LinkedCharacOfSkill><Item><SkillCat>2</SkillCat><Characteristic>2</Characteristic>"
                                  "</Item><Item><SkillCat>3</SkillCat><Characteristic>6</Characteristic></Item>"
                                  "<Item><SkillCat>4</SkillCat><Characteristic>7</Characteristic></Item>"
                                  "</LinkedCharacOfSkill>";
const std::string LEVEL_3_UNIT =
    "<DataSheets class=\"DataSheet_Unit\"><Database name=\"S\"><Record name=\"U\">" COST_LIMITS
    "<Level>3</Level><Slot1Evolution><Item><State>1</State></Item><Item><State>1</State></Item></Slot1Evolution>"
    "</Record></Database></DataSheets>";
const std::string CATEGORY_3_SKILL = "<DataSheets class=\"DataSheet_Skill\"><Database name=\"S\">"
                                     "<Record name=\"K\">" SKILL_CODES "<Category>3</Category></Record></Database></DataSheets>";

const BuilderSetCase BUILDER_SET_CASES[] = {
    {"CompleteDesignRecord", DesignSource(false, "<XpArray><Item>0</Item><Item>1</Item><Item>2</Item></XpArray>"
        "<EquipmentEvoUnlockLvl><Item>1</Item><Item>2</Item></EquipmentEvoUnlockLvl>" + LINKED_2_TO_4),
        LEVEL_3_UNIT, true, ""},
    {"ArmorEntryOutOfPlace", DesignSource(true, ""), "", false,
        "main.gd.ArmorDamageModifier[0]: must be damage type 1 armour type 1, is damage type 1 armour type 2"},
    {"XpArrayShorterThanHighestLevel", DesignSource(false, "<XpArray><Item>0</Item><Item>1</Item></XpArray>"),
        LEVEL_3_UNIT, false, "main.gd.XpArray: holds fewer entries than the highest unit level: 2 < 3"},
    {"UnlockLevelsShorterThanEvolutions", DesignSource(false, "<XpArray><Item>0</Item><Item>1</Item><Item>2</Item>"
        "</XpArray><EquipmentEvoUnlockLvl><Item>1</Item></EquipmentEvoUnlockLvl>"),
        LEVEL_3_UNIT, false,
        "main.gd.EquipmentEvoUnlockLvl: holds fewer entries than the longest evolution list: 1 < 2"},
    {"SkillCategoryWithoutLinkedEntry", DesignSource(false, "<LinkedCharacOfSkill><Item><SkillCat>2</SkillCat>"
        "</Item></LinkedCharacOfSkill>"), CATEGORY_3_SKILL, false,
        "main.gd.LinkedCharacOfSkill: has no entry for skill category 3 (of DataSheet_Skill.xml: K)"},
    {"SkillCategoryAtAnotherEntry", DesignSource(false, "<LinkedCharacOfSkill><Item><SkillCat>2</SkillCat></Item>"
        "<Item><SkillCat>4</SkillCat></Item></LinkedCharacOfSkill>"), CATEGORY_3_SKILL, false,
        "main.gd.LinkedCharacOfSkill[1]: must be the entry of skill category 3, has SkillCat 4"},
    {"GlyphStockLongerThanCatalogue", DesignSource(false, ""),
        "<DataSheets class=\"DataSheet_WarBand\"><Database name=\"S\"><Record name=\"W\">"
        "<SupportGlyphs><Item>1</Item></SupportGlyphs></Record></Database></DataSheets>",
        false, "W.SupportGlyphs: holds more counts than the catalogue of main.gd has glyphs: 1 > 0"},
};
#undef COST_LIMITS
#undef COST_LIMITS_BUT_WISDOM

struct BuildResult
{
    bool built = false;
    std::string messages;  // what the builder printed on the standard error
};

// Writes each record source into "<folder>/src/DataSheet/<its class>.xml" and builds "<folder>/out" from it.
BuildResult BuildSources(const TestSupport::TempFolder& folder, std::initializer_list<std::string> sources)
{
    const std::filesystem::path source = folder / "src";
    std::filesystem::create_directories(source / "DataSheet");
    for (const std::string& text : sources)
    {
        if (text.empty())
            continue;
        const std::string className = text.substr(text.find("class=\"") + 7);
        TestSupport::TempFolder::WriteFile(
            (source / "DataSheet" / (className.substr(0, className.find('"')) + ".xml")).string(), text);
    }
    testing::internal::CaptureStderr();
    BuildResult result;
    result.built = DataBuilder::BuildDataSheets(source, folder / "out");
    result.messages = testing::internal::GetCapturedStderr();
    return result;
}

class DataBuilderSetRunTest : public testing::TestWithParam<BuilderSetCase> {};

TEST_P(DataBuilderSetRunTest, TheBuilderRefusesADesignRecordThatDoesNotFitTheOtherRecords)
{
    const BuilderSetCase& c = GetParam();
    TestSupport::TempFolder folder;
    const BuildResult result = BuildSources(folder, {c.design, c.source});
    EXPECT_EQ(result.built, c.ok) << result.messages;
    EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    EXPECT_EQ(std::filesystem::exists(folder / "out/DataSheet/S.db"), c.ok);
}

INSTANTIATE_TEST_SUITE_P(DataBuilder, DataBuilderSetRunTest, testing::ValuesIn(BUILDER_SET_CASES),
    [](const auto& info) { return info.param.name; });

class DataBuilderRunTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(DataBuilderRunTest, TheBuilderRefusesSourcesThatBreakARecordRule)
{
    const BuilderCase& c = GetParam();
    TestSupport::TempFolder folder;
    const BuildResult result = BuildSources(folder, {c.source});
    EXPECT_EQ(result.built, c.ok) << result.messages;
    EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    EXPECT_EQ(std::filesystem::exists(folder / "out/DataSheet/S.db"), c.ok);
}

INSTANTIATE_TEST_SUITE_P(DataBuilder, DataBuilderRunTest, testing::ValuesIn(BUILDER_CASES),
    [](const auto& info) { return std::string(info.param.name); });
}

namespace
{
// Builder cases over whole source folders: files by path below the source folder.
using SourceFiles = std::vector<std::pair<std::string, std::string>>;

BuildResult BuildFiles(const TestSupport::TempFolder& folder, const SourceFiles& files)
{
    const std::filesystem::path source = folder / "src";
    for (const auto& [path, text] : files)
    {
        std::filesystem::create_directories((source / path).parent_path());
        TestSupport::TempFolder::WriteFile((source / path).string(), text);
    }
    testing::internal::CaptureStderr();
    BuildResult result;
    result.built = DataBuilder::BuildDataSheets(source, folder / "out");
    result.messages = testing::internal::GetCapturedStderr();
    return result;
}

std::string Records(const std::string& className, const std::string& records)
{
    return "<DataSheets class=\"" + className + "\"><Database name=\"S\">" + records + "</Database></DataSheets>";
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string EFFECT_E = "<Record name=\"E\"><Type>2</Type></Record>";

struct RefusedCase
{
    const char* name;
    SourceFiles files;
    std::string message;
};

// A chapter list whose one title holds a text paragraph, then a picture whose path is length characters long.
std::string CodexPicture(std::size_t length)
{
    return "<Record name=\"C\"><Chapters><Item><Field name=\"Sub Chapter\"><Item><Paragraphs><Item/><Item><Image>" +
           std::string(length, 'p') + "</Image></Item></Paragraphs></Item></Field></Item></Chapters></Record>";
}

const RefusedCase REFUSED_CASES[] = {
    {"UnknownReference",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", "<Record name=\"E\"><Type>2</Type>"
            "<ConsequenceEffects><Item>Nobody</Item></ConsequenceEffects></Record>")}},
        "DataBuilder: DataSheet_Effect.xml: E.ConsequenceEffects[0]: refers to no record named 'Nobody'"},
    {"ReferenceToAnotherClass",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", "<Record name=\"E\"><Type>2</Type>"
            "<ConsequenceEffects><Item>K</Item></ConsequenceEffects></Record>")},
         {"DataSheet/DataSheet_Skill.xml", Records("DataSheet_Skill", "<Record name=\"K\"/>")}},
        "DataBuilder: DataSheet_Effect.xml: E.ConsequenceEffects[0]: refers to a record of another class than "
        "DataSheet_Effect"},
    {"MissingFrenchText",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", EFFECT_E)},
         {"Texts/S.xml", "<Texts><Text key=\"E:Name\"><en>Burn</en></Text></Texts>"}},
        "DataBuilder: S.xml: E:Name: has no text in language fr"},
    {"EmptyEnglishText",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", EFFECT_E)},
         {"Texts/S.xml", "<Texts><Text key=\"E:Name\"><en></en><fr>Brûlure</fr></Text></Texts>"}},
        "DataBuilder: S.xml: E:Name: has no text in language en"},
    {"KeyWithoutText",
        {{"DataSheet/DataSheet_Effect.xml",
            Records("DataSheet_Effect", "<Record name=\"E\"><Name>E:Name</Name><Type>2</Type></Record>")}},
        "DataBuilder: DataSheet_Effect.xml: E.Name: has a text key with no text: E:Name"},
    {"RecordNamingAKeyMarkedWithoutText",
        {{"DataSheet/DataSheet_Effect.xml",
            Records("DataSheet_Effect", "<Record name=\"E\"><Name>E:Name</Name><Type>2</Type></Record>")},
         {"Texts/S.xml", "<Texts><Text key=\"E:Name\" none=\"true\"/></Texts>"}},
        "DataBuilder: DataSheet_Effect.xml: E.Name: has a text key marked as having no text: E:Name"},
    {"KeyMarkedWithoutTextHoldingOne",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", EFFECT_E)},
         {"Texts/S.xml", "<Texts><Text key=\"E:Name\" none=\"true\"><en>Burn</en></Text></Texts>"}},
        "DataBuilder: S.xml: E:Name: is a key without text, yet holds <en>"},
    {"ListOverItsCapacity",
        {{"DataSheet/DataSheet_WarBand.xml", Records("DataSheet_WarBand", "<Record name=\"W\"><SupportGlyphs>" +
            Repeated("<Item>1</Item>", 129) + "</SupportGlyphs></Record>")}},
        "DataBuilder: DataSheet_WarBand.xml: W.SupportGlyphs: holds more items than its capacity 128"},
    {"DuplicateName",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", EFFECT_E)},
         {"DataSheet/DataSheet_Skill.xml", Records("DataSheet_Skill", "<Record name=\"E\"/>")}},
        "DataBuilder: DataSheet_Skill.xml: E: is a record name already used in DataSheet_Effect.xml (S)"},
    {"LevelNameOver127Characters",
        {{"DataSheet/DataSheet_Map.xml", Records("DataSheet_Map", "<Record name=\"M\"><LevelName>" +
            std::string(128, 'l') + "</LevelName></Record>")}},
        "DataBuilder: DataSheet_Map.xml: M.LevelName: is empty or longer than 127 characters:"},
    {"WarbandLevelTheBuilderDoesNotBuild",
        {{"DataSheet/DataSheet_Map.xml", Records("DataSheet_Map", "<Record name=\"M\"><LevelName>l</LevelName>"
            "<Extra1>Data\\3D\\Levels\\WarbandMaps\\Elsewhere.layout.xml</Extra1></Record>")}},
        "DataBuilder: DataSheet_Map.xml: M.Extra1: names a warband level that is no scene level the builder builds:"},
    {"AchievementKeyNamingAStatistic",
        {{"DataSheet/DataSheet_Map.xml", Records("DataSheet_Map", "<Record name=\"M\"><LevelName>l</LevelName>"
            "<Extra2>ID_QUICK_SAVE</Extra2></Record>")}},
        "DataBuilder: DataSheet_Map.xml: M.Extra2: names no achievement: ID_QUICK_SAVE"},
    {"QuickLoadStatisticOutsideTheSchema",
        {{"DataSheet/DataSheet_Map.xml", Records("DataSheet_Map", "<Record name=\"M\"><LevelName>l</LevelName>"
            "<Extra4>ID_QUICK_LOADS</Extra4></Record>")}},
        "DataBuilder: DataSheet_Map.xml: M.Extra4: names no statistic of the schema: ID_QUICK_LOADS"},
    {"CodexPicturePathOver123Characters",
        {{"DataSheet/DataSheet_CodexListChapter.xml", Records("DataSheet_CodexListChapter", CodexPicture(124))}},
        "DataBuilder: DataSheet_CodexListChapter.xml: C.Chapters.1.1.2.Image: is longer than 123 characters:"},
    {"ArmourTypeOf4",
        {{"DataSheet/DataSheet_Armor.xml",
            Records("DataSheet_Armor", "<Record name=\"A\"><ArmorType>4</ArmorType></Record>")}},
        "DataBuilder: DataSheet_Armor.xml: A.ArmorType: is no armour type (1..3): 4"},
    {"WarbandOf33Units",
        {{"DataSheet/DataSheet_WarBand.xml", Records("DataSheet_WarBand", "<Record name=\"W\"><Units>" +
            Repeated("<Item/>", 33) + "</Units></Record>")}},
        "DataBuilder: DataSheet_WarBand.xml: W.Units: holds more units than a battle command can name (32): 33"},
    {"WarbandNameOf32Characters",
        {{"DataSheet/DataSheet_WarBand.xml",
            Records("DataSheet_WarBand", "<Record name=\"" + std::string(32, 'w') + "\"></Record>")}},
        "is named with 32 characters or more, which a battle set-up cannot hold: " + std::string(32, 'w')},
    {"SourceNestedTooDeep",
        {{"DataSheet/DataSheet_Effect.xml", Records("DataSheet_Effect", Repeated("<a>", 100000))}},
        "DataBuilder: DataSheet_Effect.xml: is not readable XML: nested too deep"},
};

class DataBuilderRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(DataBuilderRefusedTest, TheBuilderRefusesWithItsOwnMessageAndWritesNothing)
{
    const RefusedCase& c = GetParam();
    TestSupport::TempFolder folder;
    const BuildResult result = BuildFiles(folder, c.files);
    EXPECT_FALSE(result.built);
    EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    EXPECT_FALSE(std::filesystem::exists(folder / "out")) << result.messages;
}

INSTANTIATE_TEST_SUITE_P(DataBuilder, DataBuilderRefusedTest, testing::ValuesIn(REFUSED_CASES),
    [](const auto& info) { return std::string(info.param.name); });

// The limits themselves pass: 32 units, a 31-character warband name, a 127-character level name, armour type 3, a
// codex picture path of 123 characters.
TEST(DataBuilder, TheLimitsOfTheRefusedCasesAreBuilt)
{
    TestSupport::TempFolder folder;
    const BuildResult result = BuildFiles(folder, {
        {"DataSheet/DataSheet_WarBand.xml",
            Records("DataSheet_WarBand", "<Record name=\"W\"><Units>" + Repeated("<Item/>", 32) + "</Units></Record>"
                + "<Record name=\"" + std::string(31, 'w') + "\"></Record>")},
        {"DataSheet/DataSheet_Map.xml",
            Records("DataSheet_Map", "<Record name=\"M\"><LevelName>" + std::string(127, 'l') + "</LevelName></Record>")},
        {"DataSheet/DataSheet_Armor.xml",
            Records("DataSheet_Armor", "<Record name=\"A\"><ArmorType>3</ArmorType></Record>")},
        {"DataSheet/DataSheet_CodexListChapter.xml", Records("DataSheet_CodexListChapter", CodexPicture(123))},
    });
    EXPECT_TRUE(result.built) << result.messages;
    EXPECT_TRUE(std::filesystem::exists(folder / "out/DataSheet/S.db"));
}

// A key marked as having no text is written in the builder's own layout as an empty "Content": the game reads it
// as no text, and every other key of the same text database still reads.
TEST(DataBuilder, AKeyWithoutTextReadsAsMissingAndLosesNoOtherTextOfItsDatabase)
{
    TestSupport::TempFolder folder;
    const BuildResult result = BuildFiles(folder, {
        {"DataSheet/DataSheet_Effect.xml",
            Records("DataSheet_Effect", "<Record name=\"E\"><Name>E:Name</Name><Type>2</Type></Record>")},
        {"Texts/S.xml", "<Texts><Text key=\"E:Name\"><en>Burn</en><fr>Brûlure</fr></Text>"
                        "<Text key=\"E:Lore\" none=\"true\"/><Text key=\"Plain\"><en>Plain</en><fr>Simple</fr></Text>"
                        "</Texts>"},
    });
    ASSERT_TRUE(result.built) << result.messages;
    std::filesystem::rename(folder / "out", folder / "Data");
    for (const char* language : {"en", "fr"})
    {
        SCOPED_TRACE(language);
        LocalizedStringManager texts;
        texts.Init(language, folder.Path() + "/");
        CDataSheetManager sheets;
        testing::internal::CaptureStderr();
        sheets.Init(&texts, folder.Path() + "/");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, "");
        EXPECT_STREQ(texts.GetText("E:Lore"), "*** Missing Translation ***");
        EXPECT_STREQ(texts.GetText("E:Name"), std::string(language) == "en" ? "Burn" : "Brûlure");
        EXPECT_STREQ(texts.GetText("Plain"), std::string(language) == "en" ? "Plain" : "Simple");
        const DataSheet_Effect* effect = sheets.GetDataSheet<DataSheet_Effect>("E");
        ASSERT_NE(effect, nullptr);
        EXPECT_STREQ(effect->m_name.text, std::string(language) == "en" ? "Burn" : "Brûlure");
    }
}
}

namespace
{
// The same database with the text cell (row, column) of one table emptied; every other cell and blob kept.
void CopyWithEmptyText(const DataFile& from, DataFile& to, const std::string& tableName, std::int32_t emptyRow,
    std::int32_t emptyColumn)
{
    for (std::int32_t t = 0; t < from.NumTables(); ++t)
    {
        const Table& source = *from.GetTableByIndex(t);
        Table& target = *to.AddTable(source.Name());
        for (std::int32_t c = 0; c < source.NumColumns(); ++c)
        {
            const DataSheetSerializer::Column& column = *source.GetColumn(c);
            ASSERT_EQ(column.count, 1);
            ASSERT_TRUE(target.AddColumn(column.name, column.flag, column.type, column.count));
        }
        ASSERT_TRUE(target.SetKeyColumn(source.KeyColumn()));
        for (std::int32_t r = 0; r < source.NumRows(); ++r)
        {
            ASSERT_EQ(target.AddRow(), r);
            for (std::int32_t c = 0; c < source.NumColumns(); ++c)
            {
                std::int32_t value = 0;
                ASSERT_TRUE(source.GetValue(r, c, value));
                if (source.GetColumn(c)->type == DataSheetSerializer::COLUMN_TYPE_TEXT)
                {
                    std::span<const std::uint8_t> blob;
                    ASSERT_TRUE(source.GetBlob(r, c, blob));
                    const bool empty = source.Name() == tableName && r == emptyRow && c == emptyColumn;
                    value = to.AddBlob(empty ? std::span<const std::uint8_t>() : blob);
                }
                ASSERT_TRUE(target.SetValue(r, c, value));
            }
        }
    }
}

// One entry of a built demo text database emptied: that key reads as missing, every other key as before.
TEST_F(DataBuilderTest, ADemoTextDatabaseWithOneEmptyEntryKeepsEveryOtherKey)
{
    TestSupport::TempFolder copy;
    std::filesystem::create_directories(copy / "Data");
    for (const char* folder : {"DataSheet", "Localization"})
        std::filesystem::copy(m_data / folder, copy / (std::string("Data/") + folder),
            std::filesystem::copy_options::recursive);
    const std::filesystem::path textsPath = copy / "Data/Localization/GUI_fr.db";
    DataFile texts("GUI_fr.db");
    ASSERT_TRUE(Load(textsPath, texts));
    const Table* entries = texts.GetTable("Entries");
    ASSERT_NE(entries, nullptr);
    const std::int32_t emptied = entries->NumRows() / 2;
    DataFile damaged("GUI_fr.db");
    CopyWithEmptyText(texts, damaged, "Entries", emptied, entries->GetColumnIndex("Content"));
    GrowableByteArray image;
    DataSheetWriteArraySerializer writer(&image);
    ASSERT_TRUE(damaged.Serialize(writer));
    std::ofstream(textsPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.Data()), image.Count());

    DataFile keys("GUI_loc_toc.db");
    ASSERT_TRUE(Load(m_data / "Localization/GUI_loc_toc.db", keys));
    const Table* keyTable = keys.GetTable("Entries");
    ASSERT_NE(keyTable, nullptr);
    ASSERT_GT(keyTable->NumRows(), 2);
    LocalizedStringManager original;
    original.Init("fr", m_data.parent_path().string() + "/");
    CDataSheetManager originalSheets;
    originalSheets.Init(&original, m_data.parent_path().string() + "/");
    LocalizedStringManager changed;
    changed.Init("fr", copy.Path() + "/");
    CDataSheetManager changedSheets;
    changedSheets.Init(&changed, copy.Path() + "/");
    std::int32_t emptiedKey = -1;
    entries->GetValue(emptied, entries->GetColumnIndex("Index"), emptiedKey);
    for (std::int32_t row = 0; row < keyTable->NumRows(); ++row)
    {
        const char* key = keyTable->GetText(row, keyTable->GetColumnIndex("Key"));
        ASSERT_NE(key, nullptr);
        SCOPED_TRACE(key);
        if (row == emptiedKey)
            EXPECT_STREQ(changed.GetText(key), "*** Missing Translation ***");
        else
        {
            EXPECT_EQ(std::string(original.GetText(key)).find("***"), std::string::npos);
            EXPECT_STREQ(changed.GetText(key), original.GetText(key));
        }
    }
}
}
