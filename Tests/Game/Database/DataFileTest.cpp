/*
 * Checks the database format from both sides: images assembled byte by byte are compared with what
 * DataFile writes, then read back for lookups, refusals and registry loading. ImageBuilder
 * produces the reference bytes, BuildNonEmpty enters the same content through the table interface,
 * and Write and ReadExact convert between file and image. NonEmptyImage is the shared starting
 * point, so changing a row, blob or marked field there shifts what the lookup, truncation and
 * corruption tests expect.
 */
#include "Database/DataFile.h"
#include "Database/DataFileRegistry.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using DataSheetSerializer::DataFile;
using DataSheetSerializer::Table;
using Bytes = std::vector<std::uint8_t>;

// Builds an image by hand, field by field, remembering where named fields start so that cases can corrupt them.
struct ImageBuilder
{
    Bytes bytes;
    std::map<std::string, std::size_t> marks;

    // Has to come directly before the call that appends the field, since it records the current
    // end of the bytes: right after Header() that is offset 29.
    ImageBuilder& Mark(const std::string& name)
    {
        marks[name] = bytes.size();
        return *this;
    }
    ImageBuilder& Raw(std::string_view text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    ImageBuilder& U8(std::uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    // Writes the low byte first on any host. The detour through uint32_t makes negative numbers
    // shift as plain bits, so -1 gives FF FF FF FF.
    ImageBuilder& I32(std::int32_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    ImageBuilder& Str(std::string_view text)
    {
        return I32(static_cast<std::int32_t>(text.size())).Raw(text);
    }
    // Name and version have fixed lengths, 19 and 10 bytes, and carry no length prefix, unlike the
    // strings written by Str.
    ImageBuilder& Header()
    {
        return Raw("VARNHOLD_GAME_DSMGR").Raw("2010121601");
    }
};

ImageBuilder EmptyImage()
{
    ImageBuilder image;
    image.Header().I32(0).I32(0).I32(0);
    return image;
}

// Two tables: "Entries" with a text key column, a second text column with the same cells and a one-byte column at
// the end of each row; "Numbers" with an integer key column and a three-byte column. Two blobs.
ImageBuilder NonEmptyImage()
{
    // The layout is a table count, then for each table its name, columns, row bytes and key
    // column, and after the tables the blob sizes and the pool holding the blobs' bytes back to
    // back.
    ImageBuilder image;
    image.Header().Mark("tableCount").I32(2);
    image.Str("Entries").Mark("entriesColumnCount").I32(3);
    // A column is its name, a flag byte, a type and an element count. Type 3 stores a blob index
    // in four bytes and type 1 stores one byte per element, so a row here takes 4 + 4 + 1 = 9
    // bytes.
    image.Str("Name").U8(0).I32(3).I32(1);
    image.Str("Alias").U8(1).I32(3).I32(1);
    image.Str("Tag").U8(0).I32(1).Mark("tagCount").I32(1);
    // The size counts bytes, not rows: 3 rows of 9. Rows follow each other without padding, so the
    // second row's int32 cells start at the odd offset 9 within the data.
    image.Mark("entriesDataSize").I32(27);
    image.Mark("row0Name").I32(0).I32(0).U8(0x11);
    image.I32(1).I32(1).U8(0x22);
    image.I32(0).I32(0).U8(0x33);
    image.Mark("entriesKey").I32(0);
    image.Str("Numbers").I32(2);
    image.Str("Id").U8(0).I32(0).I32(1);
    image.Str("Bytes").U8(0).I32(1).I32(3);
    image.I32(21);
    image.I32(5).U8(1).U8(2).U8(3);
    image.I32(9).U8(4).U8(5).U8(6);
    image.I32(5).U8(7).U8(8).U8(9);
    image.I32(0);
    // Blob sizes include the closing zero, 6 for "Alpha" and 5 for "Beta", and the pool size has
    // to equal their sum, 11.
    image.Mark("blobCount").I32(2).Mark("blob0Size").I32(6).I32(5);
    image.Mark("poolSize").I32(11).Raw("Alpha").Mark("alphaZero").U8(0).Raw("Beta").U8(0);
    return image;
}

// The same database built through the in-memory interface.
void BuildNonEmpty(DataFile& file)
{
    Table* entries = file.AddTable("Entries");
    ASSERT_TRUE(entries->AddColumn("Name", false, DataSheetSerializer::COLUMN_TYPE_TEXT, 1));
    ASSERT_TRUE(entries->AddColumn("Alias", true, DataSheetSerializer::COLUMN_TYPE_TEXT, 1));
    ASSERT_TRUE(entries->AddColumn("Tag", false, DataSheetSerializer::COLUMN_TYPE_BYTES, 1));
    // Text cells hold the blob indexes 0 and 1 before those blobs exist; the two AddBlob checks at
    // the end confirm that Alpha and Beta receive just these indexes.
    const std::int32_t entryCells[3][3] = {{0, 0, 0x11}, {1, 1, 0x22}, {0, 0, 0x33}};
    for (const auto& cells : entryCells)
    {
        const std::int32_t row = entries->AddRow();
        for (std::int32_t column = 0; column < 3; ++column)
            ASSERT_TRUE(entries->SetValue(row, column, cells[column]));
    }
    ASSERT_TRUE(entries->SetKeyColumn(0));

    Table* numbers = file.AddTable("Numbers");
    ASSERT_TRUE(numbers->AddColumn("Id", false, DataSheetSerializer::COLUMN_TYPE_INTEGER, 1));
    ASSERT_TRUE(numbers->AddColumn("Bytes", false, DataSheetSerializer::COLUMN_TYPE_BYTES, 3));
    const std::int32_t numberCells[3][2] = {{5, 0x030201}, {9, 0x060504}, {5, 0x090807}};
    for (const auto& cells : numberCells)
    {
        const std::int32_t row = numbers->AddRow();
        ASSERT_TRUE(numbers->SetValue(row, 0, cells[0]));
        ASSERT_TRUE(numbers->SetValue(row, 1, cells[1]));
    }
    ASSERT_TRUE(numbers->SetKeyColumn(0));

    const std::uint8_t alpha[] = {'A', 'l', 'p', 'h', 'a', 0};
    const std::uint8_t beta[] = {'B', 'e', 't', 'a', 0};
    ASSERT_EQ(file.AddBlob(alpha), 0);
    ASSERT_EQ(file.AddBlob(beta), 1);
}

Bytes Write(DataFile& file)
{
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    EXPECT_TRUE(file.Serialize(writer));
    return Bytes(array.Data(), array.Data() + array.Count());
}

// Reads from a heap block of exactly the image's size, so the sanitizer sees any read past it.
bool ReadExact(DataFile& file, const Bytes& image)
{
    // The block is released on return, so texts and cells that tests read afterwards must come
    // from storage that outlives it; a pointer kept into the image would show up as a use of freed
    // memory.
    auto block = std::make_unique<std::uint8_t[]>(image.size());
    // An empty vector may give a null data(), which must not be passed to memcpy even for zero
    // bytes. The truncation test begins with such an image.
    if (!image.empty())
        std::memcpy(block.get(), image.data(), image.size());
    return file.ReadImage(std::span<const std::uint8_t>(block.get(), image.size()));
}

// A refused file must keep nothing of the part that parsed before the error. This does not fit an
// obsolete version, which is refused without the bad-format flag.
void ExpectRefused(const DataFile& file)
{
    EXPECT_TRUE(file.IsBadFormat());
    EXPECT_EQ(file.NumTables(), 0);
    EXPECT_EQ(file.NumBlobs(), 0);
}

TEST(DataFile, TheEmptyDatabaseIsTheHeaderAndThreeZeroCounts)
{
    const Bytes golden = EmptyImage().bytes;
    ASSERT_EQ(golden.size(), 29u + 12u);
    DataFile written;
    EXPECT_EQ(Write(written), golden);

    DataFile read("empty.db");
    EXPECT_TRUE(ReadExact(read, golden));
    EXPECT_FALSE(read.IsBadFormat());
    EXPECT_FALSE(read.IsObsoleteVersion());
    EXPECT_EQ(read.NumTables(), 0);
    EXPECT_EQ(read.NumBlobs(), 0);
    EXPECT_EQ(read.FormatText(), "VARNHOLD_GAME_DSMGR");
    EXPECT_EQ(read.VersionText(), "2010121601");
}

TEST(DataFile, WritesTheHandWrittenImageAndReadsItBack)
{
    const Bytes golden = NonEmptyImage().bytes;
    DataFile written;
    BuildNonEmpty(written);
    EXPECT_EQ(Write(written), golden);

    DataFile file("sample.db");
    ASSERT_TRUE(ReadExact(file, golden));
    EXPECT_EQ(Write(file), golden);  // what was read is what is written

    const Table* entries = file.GetTable("Entries");
    const Table* numbers = file.GetTable("Numbers");
    ASSERT_NE(entries, nullptr);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(file.GetTable("Missing"), nullptr);
    EXPECT_EQ(entries->Owner(), &file);
    EXPECT_EQ(entries->RowSize(), 9);
    EXPECT_EQ(numbers->RowSize(), 7);  // int32 + three bytes
    EXPECT_EQ(entries->NumRows(), 3);
    EXPECT_EQ(entries->GetColumnIndex("Tag"), 2);
    EXPECT_EQ(entries->GetColumnIndex("tag"), -1);
    EXPECT_TRUE(entries->GetColumn(1)->flag);
    EXPECT_EQ(numbers->GetColumn(1)->offset, 4);

    // Narrow columns read only their own bytes, the last one of the block included.
    const std::int32_t tags[] = {0x11, 0x22, 0x33};
    for (std::int32_t row = 0; row < 3; ++row)
    {
        // Starts with all bits set, so a one-byte read that left the upper three bytes alone would
        // give 0xFFFFFF11 instead of 0x11.
        std::int32_t value = -1;
        EXPECT_TRUE(entries->GetValue(row, 2, value));
        EXPECT_EQ(value, tags[row]);
    }
    std::int32_t value = -1;
    EXPECT_TRUE(numbers->GetValue(2, 1, value));
    EXPECT_EQ(value, 0x090807);
    // Row 3 is one past the end. A failed read also resets the output, so the 0x090807 of the
    // previous call must be gone.
    EXPECT_FALSE(numbers->GetValue(3, 0, value));
    EXPECT_EQ(value, 0);

    EXPECT_STREQ(entries->GetText(1, 0), "Beta");
    std::span<const std::uint8_t> blob;
    // Blob access includes the closing zero, hence 6 bytes for "Alpha". The failing lookup of blob
    // 2 must then empty the span that still refers to blob 0.
    EXPECT_TRUE(entries->GetBlob(0, 1, blob));
    EXPECT_EQ(blob.size(), 6u);
    EXPECT_FALSE(file.GetBlob(2, blob));
    EXPECT_TRUE(blob.empty());
}

TEST(DataFile, CellReferencesOutsideTheTableAreNone)
{
    DataFile file;
    ASSERT_TRUE(ReadExact(file, NonEmptyImage().bytes));
    const Table* entries = file.GetTable("Entries");
    const DataSheetSerializer::CellRef inside = entries->GetCellRef(2, 2);
    EXPECT_EQ(inside.table, entries);
    EXPECT_EQ(inside.row, 2);
    EXPECT_EQ(inside.column, 2);
    // A bad row gives a reference without a table, while a bad column, checked below, keeps the
    // table and sets row and column to -1. The table pointer alone therefore does not tell whether
    // a reference is valid.
    const DataSheetSerializer::CellRef pastRows = entries->GetCellRef(3, 0);
    EXPECT_EQ(pastRows.table, nullptr);
    EXPECT_EQ(pastRows.row, -1);
    const DataSheetSerializer::CellRef pastColumns = entries->GetCellRef(0, 3);
    EXPECT_EQ(pastColumns.table, entries);
    EXPECT_EQ(pastColumns.row, -1);
    EXPECT_EQ(pastColumns.column, -1);
}

TEST(DataFile, KeyIndexGivesTheLaterDuplicateWhileAScanGivesTheFirst)
{
    DataFile file;
    ASSERT_TRUE(ReadExact(file, NonEmptyImage().bytes));
    const Table* entries = file.GetTable("Entries");
    const Table* numbers = file.GetTable("Numbers");
    // Rows 0 and 2 both hold "Alpha". The key column answers from its index, where the later row
    // wins; Alias has the same cells but is not the key, so its rows are searched from the top and
    // row 0 is found.
    EXPECT_EQ(entries->FindRowByText(0, "Alpha"), 2);  // key column
    EXPECT_EQ(entries->FindRowByText(1, "Alpha"), 0);  // same texts, scanned
    EXPECT_EQ(entries->FindRowByText(1, "Beta"), 1);
    EXPECT_EQ(entries->FindRowByText(0, "alpha"), -1);
    EXPECT_EQ(entries->FindRowByInt(0, 0), -1);  // an integer lookup in a text key column finds nothing
    EXPECT_EQ(numbers->FindRowByInt(0, 5), 2);
    EXPECT_EQ(numbers->FindRowByInt(0, 9), 1);
    EXPECT_EQ(numbers->FindRowByInt(0, 7), -1);
    EXPECT_EQ(numbers->FindRowByText(0, "Alpha"), -1);
    EXPECT_EQ(numbers->FindRowByInt(1, 0x090807), 2);  // scanned
}

TEST(DataFile, AnyWrongMagicByteIsBadFormatAndAWrongVersionDigitIsObsolete)
{
    for (std::size_t i = 0; i < 19; ++i)
    {
        SCOPED_TRACE(i);
        Bytes image = NonEmptyImage().bytes;
        image[i] ^= 0x01;
        DataFile file;
        EXPECT_FALSE(ReadExact(file, image));
        ExpectRefused(file);
        EXPECT_FALSE(file.IsObsoleteVersion());
        EXPECT_FALSE(file.IsDamaged());  // another storage, not a damaged database
        EXPECT_EQ(file.FormatText(), "UnknownFormat");
    }
    Bytes image = NonEmptyImage().bytes;
    // Offset 28 is the last of the ten version digits, 19 + 10 - 1. The magic still matches, so
    // the file counts as obsolete rather than bad and its format name stays known.
    image[28] = '2';  // "2010121602"
    DataFile file;
    EXPECT_FALSE(ReadExact(file, image));
    EXPECT_TRUE(file.IsObsoleteVersion());
    EXPECT_FALSE(file.IsBadFormat());
    EXPECT_FALSE(file.IsDamaged());
    EXPECT_EQ(file.NumTables(), 0);
    EXPECT_EQ(file.FormatText(), "VARNHOLD_GAME_DSMGR");
    EXPECT_EQ(file.VersionText(), "UnknownVersion");
}

TEST(DataFile, EveryTruncationAndAnyTrailingByteIsRefused)
{
    const Bytes golden = NonEmptyImage().bytes;
    // Each length from zero upwards stops the reader at another point, inside fields as well as
    // between them. Lengths 19 to 28 end within the version and still count as bad format, not as
    // obsolete.
    for (std::size_t size = 0; size < golden.size(); ++size)
    {
        SCOPED_TRACE(size);
        DataFile file;
        EXPECT_FALSE(ReadExact(file, Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(size))));
        ExpectRefused(file);
        EXPECT_EQ(file.IsDamaged(), size >= 19);  // past the magic, it is a database file that was cut
    }
    Bytes longer = golden;
    longer.push_back(0);
    DataFile file;
    EXPECT_FALSE(ReadExact(file, longer));
    ExpectRefused(file);
    EXPECT_TRUE(file.IsDamaged());
}

// An empty blob is no text; it needs no zero, and its cell reads as none. A pool of no bytes at all makes its blob
// point nowhere, which must not reach memchr.
TEST(DataFile, AnEmptyTextBlobIsNoTextWhileTheOtherTextsRead)
{
    ImageBuilder withText;
    withText.Header().I32(1).Str("Entries").I32(2);
    withText.Str("Index").U8(0).I32(0).I32(1).Str("Content").U8(0).I32(3).I32(1);
    // Two rows of 8 bytes: index 0 with blob 0, index 1 with blob 1, then key column 0. The blob
    // sizes that follow are 0 and 5, so blob 0 has a valid index but no bytes.
    withText.I32(16).I32(0).I32(0).I32(1).I32(1).I32(0);
    withText.I32(2).I32(0).I32(5).I32(5).Raw("Text").U8(0);
    DataFile file;
    ASSERT_TRUE(ReadExact(file, withText.bytes));
    const Table* entries = file.GetTable("Entries");
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->GetText(0, 1), nullptr);
    EXPECT_STREQ(entries->GetText(1, 1), "Text");
    EXPECT_FALSE(file.IsDamaged());

    ImageBuilder emptyPool;
    emptyPool.Header().I32(1).Str("Keys").I32(1).Str("Key").U8(0).I32(3).I32(1);
    emptyPool.I32(4).I32(0).I32(0);
    emptyPool.I32(1).I32(0).I32(0);
    DataFile keys;
    ASSERT_TRUE(ReadExact(keys, emptyPool.bytes));
    const Table* table = keys.GetTable("Keys");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetText(0, 0), nullptr);
    EXPECT_EQ(table->FindRowByText(0, ""), -1);  // the key index holds no empty text
}

struct Corruption
{
    const char* name;
    const char* mark;  // field to overwrite with the int32 value
    std::int32_t value;
};

// Some values get past the more obvious checks. 26 is no multiple of the 9-byte row, but -9 and 9
// * 238609293 = 2147483637 are, and the latter still fits an int32, so sign and remaining file
// size must be checked too. A first blob of 7 makes the sizes add up to 7 + 5 = 12 against a pool
// of 11.
const Corruption CORRUPTIONS[] = {
    {"RowsNotAWholeNumberOfRows", "entriesDataSize", 26},
    {"RowsMoreThanTheFileHolds", "entriesDataSize", 9 * 238609293},
    {"NegativeDataSize", "entriesDataSize", -9},
    {"BlobIndexPastTheCount", "row0Name", 2},
    {"NegativeBlobIndex", "row0Name", -1},
    {"BlobSizesAboveThePool", "blob0Size", 7},
    {"NegativeBlobSize", "blob0Size", -1},
    {"PoolLargerThanTheBlobs", "poolSize", 12},
    {"NegativeTableCount", "tableCount", -1},
    {"HugeTableCount", "tableCount", 0x7FFFFFFF},
    {"NegativeColumnCount", "entriesColumnCount", -1},
    {"NegativeElementCount", "tagCount", -1},
    {"KeyColumnPastTheColumns", "entriesKey", 3},
    {"KeyColumnBelowNone", "entriesKey", -2},
    {"NegativeBlobCount", "blobCount", -1},
    {"TextWithoutAZero", "alphaZero", 'x'},  // overwrites the zero and the "Beta" blob's first three bytes
};

class DataFileCorruptionTest : public testing::TestWithParam<Corruption>
{
};

TEST_P(DataFileCorruptionTest, IsRefusedAsBadFormat)
{
    const Corruption& c = GetParam();
    ImageBuilder image = NonEmptyImage();
    const std::size_t at = image.marks.at(c.mark);
    const auto bits = static_cast<std::uint32_t>(c.value);
    for (std::size_t i = 0; i < 4; ++i)
        image.bytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    DataFile file;
    EXPECT_FALSE(ReadExact(file, image.bytes));
    ExpectRefused(file);
    EXPECT_TRUE(file.IsDamaged());
}

INSTANTIATE_TEST_SUITE_P(DataFile, DataFileCorruptionTest, testing::ValuesIn(CORRUPTIONS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataFile, RowsWithoutColumnsAreRefused)
{
    ImageBuilder image;
    // No columns means a row size of 0, so the four data bytes that follow cannot form whole rows.
    // The reader has to notice this before it divides by the row size.
    image.Header().I32(1).Str("Empty").I32(0).I32(4).I32(0).I32(-1).I32(0).I32(0);
    DataFile file;
    EXPECT_FALSE(ReadExact(file, image.bytes));
    ExpectRefused(file);
}

TEST(DataFile, ColumnWidthsFollowTheirTypes)
{
    DataFile file;
    Table* table = file.AddTable("Widths");
    // With three elements, types 0 and 2 to 5 take 4 bytes per element and type 1 takes one.
    // AddColumn also accepts 6 and -1, but they add nothing to the row.
    const std::int32_t types[] = {0, 1, 2, 3, 4, 5, 6, -1};
    const std::int32_t widths[] = {12, 3, 12, 12, 12, 12, 0, 0};
    for (std::size_t i = 0; i < std::size(types); ++i)
    {
        SCOPED_TRACE(types[i]);
        const std::int32_t before = table->RowSize();
        ASSERT_TRUE(table->AddColumn("c", false, types[i], 3));
        EXPECT_EQ(table->RowSize() - before, widths[i]);
    }
}

TEST(DataFileRegistry, AddsEachNameOnceAtMostTwoHundredFiftySixFiles)
{
    DataFileRegistry registry;
    DataFile* first = registry.Add("a_toc.db");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FileName(), "a_toc.db");
    EXPECT_EQ(registry.Add("a_toc.db"), nullptr);
    EXPECT_EQ(registry.Num(), 1);
    // Starts at 1 because "a_toc.db" already holds slot 0. File i thus lands at index i, as the
    // check on "file7" expects, and the last one fills slot 255.
    for (int i = 1; i < DataFileRegistry::MAX_FILES; ++i)
        ASSERT_NE(registry.Add("file" + std::to_string(i)), nullptr);
    EXPECT_EQ(registry.Add("one_too_many"), nullptr);
    EXPECT_EQ(registry.Num(), 256);
    EXPECT_EQ(registry.Get(255)->RegistryIndex(), 255);
    EXPECT_EQ(registry.Find("a_toc.db"), first);
    EXPECT_EQ(registry.FindIndex("file7"), 7);
    EXPECT_EQ(registry.Get(256), nullptr);
    EXPECT_EQ(registry.Find("missing"), nullptr);
}

TEST(DataFileRegistry, LoadsAFileWholeAndKeepsRefusedFilesFlagged)
{
    TestSupport::TempFolder folder;
    const Bytes golden = NonEmptyImage().bytes;
    TestSupport::TempFolder::WriteFile(folder / "good.db", std::string(golden.begin(), golden.end()));
    TestSupport::TempFolder::WriteFile(folder / "bad.db", "VARNHOLD_GAME_DSMGX");

    DataFileRegistry registry;
    Bytes image;
    DataFile* good = registry.Load("good.db", folder / "GOOD.DB", &image);  // names match case-insensitively
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(image, golden);
    EXPECT_EQ(good->RegistryIndex(), 0);
    EXPECT_STREQ(good->GetTable("Entries")->GetText(0, 0), "Alpha");
    EXPECT_EQ(registry.Load("good.db", folder / "good.db"), nullptr);  // already there: not read again

    // A refused file stays registered with its flag set, so a non-null result does not mean that
    // its tables were read.
    DataFile* bad = registry.Load("bad.db", folder / "bad.db");
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->IsBadFormat());
    // A file that cannot be found is treated differently: the result is null, the count stays at
    // 2, and the caller's buffer, which still held the first image, is emptied.
    EXPECT_EQ(registry.Load("missing.db", folder / "missing.db", &image), nullptr);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(registry.Num(), 2);
}
}
