/*
 * Builds small databases in a temporary folder and checks how CDataSheetManager finds, loads,
 * links and reloads their records. A test typically calls WriteDatabase for a table of contents
 * and its record file, runs Init with MakeSheet as the factory, then looks records up by name. A
 * Node points to another Node, so one lookup can set off nested loads; the tests on cycles, failed
 * reads and depth rest on that. Files must be in their final state, damaged or not, before Init
 * runs. Failures are judged by the returned pointer or id together with the text captured from
 * stderr.
 */
#include "Database/CDataSheetManager.h"
#include "Database/DataFile.h"
#include "Database/DataSheetFields.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_CameraShakeEffect.h"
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

// A fixture record that refers to another of its class; it borrows the id of a class not built here.
class Node : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 9;
    Node() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;
    Node* m_other = nullptr;
    std::int32_t m_value = 0;
};
// The order has to match what WriteDatabase puts in the stream after the class id: first the name
// of the other record, then the value. If the two entries were swapped, the bytes of the string
// would be read as the integer.
const DataSheetField NODE_FIELDS[] = {Field<&Node::m_other>("Other", Tagged::Yes),
                                      Field<&Node::m_value>("Value", Tagged::Yes)};
std::span<const DataSheetField> Node::GetFieldTable() const { return NODE_FIELDS; }

// Class 9 has to be caught here, before the program's own factory is asked, because Node only
// borrows that id. Every other id goes on to CreateDataSheet.
std::unique_ptr<CDataSheet> MakeSheet(std::int32_t classId)
{
    return classId == Node::CLASS_ID ? std::make_unique<Node>() : CreateDataSheet(classId);
}

struct Record
{
    std::string name;
    std::string other;
    std::int32_t value = 0;
    std::int32_t classId = Node::CLASS_ID;  // as stored
    std::size_t cut = 0;                    // bytes taken off the end of the stream
};

// Writes "<db>_toc.db" (with its "Info" text) and, unless withRecords is false, "<db>.db".
void WriteDatabase(const TestSupport::TempFolder& root, const std::string& db, const std::string& info,
                   const std::vector<Record>& records, bool withRecords = true)
{
    // Two separate files are built side by side: the names go into both, but the record bytes go
    // only into the second. Text is stored as a blob of the file that refers to it, which is why
    // AddTextBlob gets toc for one and data for the other.
    DataFile toc;
    Table* entries = toc.AddTable("Entries");
    entries->AddColumn("DataSheetName", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    Table* infoTable = toc.AddTable("Info");
    infoTable->AddColumn("MD5", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    // AddRow returns the index of the new row, here the single row that holds the text the manager
    // compares between databases.
    infoTable->SetValue(infoTable->AddRow(), 0, TestSupport::AddTextBlob(toc, info));
    toc.AddTable("Dependencies")->AddColumn("DataSheetName", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);

    DataFile data;
    Table* contents = data.AddTable("Contents");
    contents->AddColumn("DataSheetName", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1);
    contents->AddColumn("DataStream", false, DataSheetSerializer::COLUMN_TYPE_INTEGER, 1);
    // Each record adds one row to "Entries" and one to "Contents", so the row numbers of the two
    // tables agree: the third record is row 2 in both.
    for (const Record& record : records)
    {
        entries->SetValue(entries->AddRow(), 0, TestSupport::AddTextBlob(toc, record.name));
        GrowableByteArray stream;
        DataSheetWriteArraySerializer writer(&stream);
        // The serializer takes pointers to values it may change, so the fields of the const record
        // are copied into locals first. The order of the three writes is the layout of the stream:
        // class id, name of the other record, value.
        std::int32_t classId = record.classId;
        writer.SerializeInt32(&classId);
        std::string other = record.other;
        writer.SerializeString(&other);
        std::int32_t value = record.value;
        writer.SerializeInt32(&value);
        const std::int32_t row = contents->AddRow();
        contents->SetValue(row, 0, TestSupport::AddTextBlob(data, record.name));
        // The cut shortens only the blob, so the row and its name stay valid. With a cut of 2, the
        // last integer keeps two of its four bytes. The cut must not exceed the stream's length,
        // or the unsigned subtraction wraps round.
        contents->SetValue(row, 1,
                           data.AddBlob({stream.Data(), static_cast<std::size_t>(stream.Count()) - record.cut}));
    }
    // The table of contents is saved even when the record file is left out; that gives a name that
    // can be found but not loaded.
    TestSupport::SaveDataFile(toc, root / ("Data/DataSheet/" + db + "_toc.db"));
    if (withRecords)
        TestSupport::SaveDataFile(data, root / ("Data/DataSheet/" + db + ".db"));
}

std::string Root(const TestSupport::TempFolder& folder)
{
    return folder.Path() + "/";
}

TEST(CDataSheetManager, RecordsReferringToEachOtherBothLoadHoldingEachOther)
{
    TestSupport::TempFolder folder;
    WriteDatabase(folder, "a", "def1", {{"A", "B", 1}, {"B", "A", 2}, {"Self", "Self", 3}});
    CDataSheetManager manager;
    manager.Init(nullptr, Root(folder), &MakeSheet);

    // Loading "A" meets the name "B" and loads that record too, whose own reference leads back to
    // "A" while "A" is still being read. Both pointers can match only if the unfinished "A" is
    // already findable at that moment.
    Node* a = manager.GetDataSheet<Node>("A");
    ASSERT_NE(a, nullptr);
    Node* b = manager.GetDataSheet<Node>("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->m_other, b);
    EXPECT_EQ(b->m_other, a);
    EXPECT_EQ(a->m_value, 1);
    EXPECT_EQ(b->m_value, 2);
    EXPECT_STREQ(b->GetName(), "B");
    EXPECT_EQ(manager.GetDataSheet<Node>("A"), a);  // cached
    testing::internal::CaptureStderr();
    // The record is cached by now, so this shows that the class is checked for a cached record as
    // well.
    EXPECT_EQ(manager.GetDataSheet<DataSheet_CameraShakeEffect>("A"), nullptr);  // another class
    EXPECT_NE(testing::internal::GetCapturedStderr().find("record 'A' is of class 9, not of the class 1 asked for"),
              std::string::npos);
    EXPECT_EQ(manager.GetSheetId(nullptr), -1);
    EXPECT_EQ(manager.GetDataSheet<Node>("Nobody"), nullptr);

    // A self-reference must end the reload instead of recursing.
    Node* self = manager.GetDataSheet<Node>("Self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->m_other, self);
    // The value 99 differs from the stored 3, so the check below proves that the reload really
    // read the stream again into the same object.
    self->m_value = 99;
    VisitedSheets visited;
    EXPECT_TRUE(manager.ReloadSheet(*self, visited));
    EXPECT_EQ(self->m_value, 3);
    // The record is counted once although the walk meets it twice, first as the start and then
    // through its own reference.
    EXPECT_EQ(visited.size(), 1u);
}

TEST(CDataSheetManager, DifferentInfoTextMakesEveryLookupFailWithKoAndOkLines)
{
    TestSupport::TempFolder folder;
    WriteDatabase(folder, "a", "def1", {{"A", "", 1}});
    WriteDatabase(folder, "b", "def2", {{"B", "", 2}});
    CDataSheetManager manager;
    testing::internal::CaptureStderr();
    manager.Init(nullptr, Root(folder), &MakeSheet);
    const std::string log = testing::internal::GetCapturedStderr();
    // The log must explain the mismatch and also give one line per database, so that the odd one
    // out can be seen.
    EXPECT_NE(log.find("should have the same data-structure"), std::string::npos);
    EXPECT_NE(log.find("OK a_toc.db: MD5=def1\n"), std::string::npos);
    EXPECT_NE(log.find("KO b_toc.db: MD5=def2\n"), std::string::npos);
    // Database "a" has an OK line, yet its record is refused too: a mismatch disables the whole
    // set, not just the database marked KO.
    EXPECT_EQ(manager.GetSheetId("A"), -1);
    EXPECT_EQ(manager.GetDataSheet<Node>("B"), nullptr);
}

TEST(CDataSheetManager, NameInTwoDatabasesResolvesToTheLaterOne)
{
    TestSupport::TempFolder folder;
    // "b" is written first and still counts as the later one, so the order in which the files were
    // made does not decide. "Twice" is row 0 here and row 1 in "a", which lets the row number
    // below tell the two apart.
    WriteDatabase(folder, "b", "def", {{"Twice", "", 2}});
    WriteDatabase(folder, "a", "def", {{"Other", "", 0}, {"Twice", "", 1}});
    CDataSheetManager manager;
    testing::internal::CaptureStderr();
    manager.Init(nullptr, Root(folder), &MakeSheet);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The Sheet 'Twice' is present in more than one database (in 'a_toc.db' and 'b_toc.db')"),
              std::string::npos);
    CDataSheetManager::TocEntry entry;
    ASSERT_TRUE(manager.GetTocEntry(manager.GetSheetId("Twice"), entry));
    EXPECT_STREQ(entry.tocFileName, "b_toc.db");
    EXPECT_EQ(entry.row, 0);
    Node* twice = manager.GetDataSheet<Node>("Twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->m_value, 2);
    EXPECT_NE(manager.GetDatabaseChecksum(), 0u);

    // An id whose row is past "Entries".
    testing::internal::CaptureStderr();
    // "b" has a single row, so adding 5 to the id of row 0 points past its end. The message still
    // names b_toc.db, so the sum stays within the same database.
    EXPECT_FALSE(manager.GetTocEntry(manager.GetSheetId("Twice") + 5, entry));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("there is no such entry in table of content of b_toc.db"),
              std::string::npos);
    // The entry held row 0 from the successful call above; a failed call must overwrite it and not
    // leave the old result behind.
    EXPECT_EQ(entry.row, -1);
}

TEST(CDataSheetManager, MissingRecordDatabaseIsSkippedAndLogged)
{
    TestSupport::TempFolder folder;
    WriteDatabase(folder, "a", "def", {{"A", "", 1}}, false);
    CDataSheetManager manager;
    manager.Init(nullptr, Root(folder), &MakeSheet);
    // The id comes from the table of contents alone, so it is found even though the record file
    // does not exist. Only the load that follows notices the gap.
    EXPECT_NE(manager.GetSheetId("A"), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.GetDataSheet<Node>("A"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a.db"), std::string::npos);
}

TEST(CDataSheetManager, MissingFolderIsReportedAndLeavesNoRecords)
{
    TestSupport::TempFolder folder;
    CDataSheetManager manager;
    testing::internal::CaptureStderr();
    // A missing folder does not make Init fail: it returns true, reports the folder and leaves an
    // empty set in which lookups find nothing.
    EXPECT_TRUE(manager.Init(nullptr, Root(folder), &MakeSheet));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't open the directory"), std::string::npos);
    EXPECT_EQ(manager.GetSheetId("A"), -1);
}

TEST(CDataSheetManager, ADamagedTableOfContentsDropsOutAloneAndSaysItIsDamaged)
{
    TestSupport::TempFolder folder;
    // The damaged database sits between two good ones, so the test would notice if the manager
    // stopped at the damage and skipped what comes after it.
    WriteDatabase(folder, "a", "def", {{"A", "", 1}});
    WriteDatabase(folder, "b", "def", {{"B", "", 2}});
    WriteDatabase(folder, "c", "def", {{"C", "", 3}});
    const std::string damaged = folder / "Data/DataSheet/b_toc.db";
    const std::string image = TestSupport::TempFolder::ReadFile(damaged);
    // Dropping the last three bytes leaves the start of the file as it was, so the fault lies in
    // its length and not in its version.
    TestSupport::TempFolder::WriteFile(damaged, image.substr(0, image.size() - 3));
    CDataSheetManager manager;
    testing::internal::CaptureStderr();
    manager.Init(nullptr, Root(folder), &MakeSheet);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("(DataSheetManager) ERROR: The DataSheet's database 'b_toc.db' is damaged; its records are "
                       "left out.\n"),
              std::string::npos)
        << log;
    // Damage must not be taken for an old version or for differing "Info" text, since either of
    // those would block all lookups and not just those in "b".
    EXPECT_EQ(log.find("Obsolete Version"), std::string::npos) << log;
    EXPECT_EQ(log.find("same data-structure"), std::string::npos) << log;
    EXPECT_EQ(manager.GetSheetId("B"), -1);
    ASSERT_NE(manager.GetDataSheet<Node>("A"), nullptr);
    ASSERT_NE(manager.GetDataSheet<Node>("C"), nullptr);
    EXPECT_EQ(manager.GetDataSheet<Node>("C")->m_value, 3);
}

// A file of another version is not damage: the set is one the program cannot use, as a whole.
TEST(CDataSheetManager, AnObsoleteTableOfContentsStillStopsEveryLookupWithItsKoLine)
{
    TestSupport::TempFolder folder;
    WriteDatabase(folder, "a", "def", {{"A", "", 1}});
    WriteDatabase(folder, "b", "def", {{"B", "", 2}});
    const std::string old = folder / "Data/DataSheet/b_toc.db";
    std::string image = TestSupport::TempFolder::ReadFile(old);
    // One byte is replaced in place, so the file keeps its full length and differs from the
    // truncated case above.
    image[28] = '9';
    TestSupport::TempFolder::WriteFile(old, image);
    CDataSheetManager manager;
    testing::internal::CaptureStderr();
    manager.Init(nullptr, Root(folder), &MakeSheet);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("KO b_toc.db: Obsolete Version= 'VARNHOLD_GAME_DSMGR UnknownVersion'\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("OK a_toc.db: MD5=def\n"), std::string::npos) << log;
    EXPECT_EQ(manager.GetSheetId("A"), -1);
}

// Records whose stream the manager cannot use: none is handed out, and one that others may already hold stays
// alive in the cache.
TEST(CDataSheetManager, ARecordWhoseReadFailsIsNeverHandedOutButStaysCachedForItsHolders)
{
    TestSupport::TempFolder folder;
    // "Broken" is cut inside its last field, after its reference to "Holder", which refers back to it.
    WriteDatabase(folder, "a", "def",
                  {{"Broken", "Holder", 1, Node::CLASS_ID, 2}, {"Holder", "Broken", 2}, {"Foreign", "", 3, 1}});
    CDataSheetManager manager;
    manager.Init(nullptr, Root(folder), &MakeSheet);

    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.GetDataSheet<Node>("Broken"), nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("record 'Broken' failed to load; it stays cached and is not returned"), std::string::npos)
        << log;
    // The second request finds the cached record and must refuse it again, so the failure has to
    // be remembered with the record.
    EXPECT_EQ(manager.GetDataSheet<Node>("Broken"), nullptr);
    Node* holder = manager.GetDataSheet<Node>("Holder");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->m_other, nullptr);  // got it while it was being read: it must still be alive
    // The reference in "Broken" comes before the cut, so it was already set when the read failed.
    // The two records therefore still point to each other, although only "Holder" can be looked
    // up.
    EXPECT_EQ(holder->m_other->m_other, holder);

    // A stored class id other than the record's: refused before anything is cached, every time.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(manager.GetDataSheet<Node>("Foreign"), nullptr);
        log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("class id 1 refused for a record of class 9"), std::string::npos) << log;
    }
}

// Records "<prefix>0" to "<prefix><length - 1>", each referring to the next; the last refers to none.
std::vector<Record> Chain(const std::string& prefix, std::int32_t length)
{
    std::vector<Record> chain;
    // The value equals the position in the chain. Chain("S", 3) gives S0 naming S1, S1 naming S2,
    // and S2 with an empty name, with values 0, 1 and 2.
    for (std::int32_t i = 0; i < length; ++i)
        chain.push_back({prefix + std::to_string(i), i + 1 < length ? prefix + std::to_string(i + 1) : "", i});
    return chain;
}

std::size_t CountOf(const std::string& log, const std::string& text)
{
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping hits count separately: "aa"
    // is found twice in "aaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Each reference loads its record inside the read of the one naming it: a long chain must not exhaust the stack.
TEST(CDataSheetManager, AChainOfReferencesDeeperThan256IsRefusedWholeWithOneLineAndShorterOnesLoad)
{
    struct Case
    {
        std::int32_t length;
        bool loads;
    };
    // 256 records are exactly the limit and 257 are one too many. The long case shows that the
    // refusal comes before the stack runs out, however much of the chain is left.
    const Case cases[] = {{256, true}, {257, false}, {100000, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        TestSupport::TempFolder folder;
        std::vector<Record> records = Chain("N", c.length);
        // These three records share the database with the long chain and are used at the end to
        // show that a refusal does not spoil later loads.
        const std::vector<Record> shallow = Chain("S", 3);
        records.insert(records.end(), shallow.begin(), shallow.end());
        WriteDatabase(folder, "a", "def", records);
        CDataSheetManager manager;
        manager.Init(nullptr, Root(folder), &MakeSheet);

        testing::internal::CaptureStderr();
        Node* first = manager.GetDataSheet<Node>("N0");
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.loads)
        {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(log, "");
            const Node* last = first;
            // Following the pointers to the end proves that every link was set: for 256 records
            // the last value has to be 255.
            while (last->m_other != nullptr)
                last = last->m_other;
            EXPECT_EQ(last->m_value, c.length - 1);
            VisitedSheets visited;
            EXPECT_TRUE(manager.ReloadSheet(*first, visited));
            EXPECT_EQ(visited.size(), static_cast<std::size_t>(c.length));
        }
        else
        {
            EXPECT_EQ(first, nullptr);
            // The whole log is compared, so the failure must be reported once, under the name
            // first asked for, and not again at each level it passes through on the way out.
            EXPECT_EQ(log, "(DataSheetManager) references nested deeper than 256; 'N0' is refused\n");
            // Every record of the chain that was read failed with it and is never handed out.
            EXPECT_EQ(manager.GetDataSheet<Node>("N1"), nullptr);
            // N255 is the 256th record, the deepest one that could be read before its reference to
            // N256 was refused.
            EXPECT_EQ(manager.GetDataSheet<Node>("N255"), nullptr);
        }
        // This would fail if the nesting count were not brought back down after the refusal.
        ASSERT_NE(manager.GetDataSheet<Node>("S0"), nullptr);  // the manager goes on loading other records
    }
}

// A reload walks the same chain: one past the limit fails the reload of every record up to the first.
TEST(CDataSheetManager, AReloadOfAChainLoadedPieceByPieceIsRefusedPastTheDepthLimit)
{
    TestSupport::TempFolder folder;
    WriteDatabase(folder, "a", "def", Chain("N", 300));
    CDataSheetManager manager;
    manager.Init(nullptr, Root(folder), &MakeSheet);
    std::vector<Node*> nodes(300, nullptr);
    for (std::int32_t i = 299; i >= 0; --i)  // from the end: each load nests once
    {
        // When N298 is loaded, N299 is already cached, so the lookup ends there. That is how 300
        // linked records get into memory without passing the limit.
        nodes[i] = manager.GetDataSheet<Node>(("N" + std::to_string(i)).c_str());
        ASSERT_NE(nodes[i], nullptr) << i;
    }
    testing::internal::CaptureStderr();
    VisitedSheets fromFirst;
    EXPECT_FALSE(manager.ReloadSheet(*nodes[0], fromFirst));
    // A fresh set is needed because the first reload may have left records in the other one, which
    // would cut this walk short.
    VisitedSheets fromLater;
    EXPECT_TRUE(manager.ReloadSheet(*nodes[44], fromLater));  // 256 records to the end
    const std::string log = testing::internal::GetCapturedStderr();
    // Exactly one refusal across both reloads means that the second one, 300 - 44 = 256 records
    // long, stayed within the limit.
    EXPECT_EQ(CountOf(log, "references nested deeper than 256"), 1u) << log;
    EXPECT_NE(log.find("'N0' is refused"), std::string::npos) << log;
}
}
