// Tests/libs/QelRenderer/StreamsTest.cpp
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Io/IOSTreamMemory.h"
#include "Support/TempFolder.h"

namespace
{
using QelRenderer::IOSTreamDiskNoPackage;
using QelRenderer::IOSTreamMemory;

// Bytes 0, 1, ... 250, 0, 1, ... so that every offset is recognisable.
std::string Pattern(std::size_t size)
{
    // 251 does not divide the page size: offset 4096 holds 80 where offset 0 holds 0, so bytes
    // taken from the wrong page do not match.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// The page count and last fill expected for a file size. A size that is an exact multiple keeps a
// full last page (4096 gives 1 page filled to 4096, not a second empty one), and an empty file has
// no page at all.
struct PageCase
{
    std::size_t size;
    std::int32_t pages;
    std::int32_t lastFill;
};

TEST(IOSTreamMemory, ReadsWholeFilesIntoPagesOfFourKilobytes)
{
    TestSupport::TempFolder folder;
    for (const PageCase& c : {PageCase{0, 0, 0}, PageCase{1, 1, 1}, PageCase{4096, 1, 4096}, PageCase{4097, 2, 1},
                              PageCase{8192 + 100, 3, 100}})
    {
        SCOPED_TRACE(c.size);
        const std::string path = folder / "asset.bin";
        const std::string bytes = Pattern(c.size);
        TestSupport::TempFolder::WriteFile(path, bytes);
        IOSTreamMemory stream;
        ASSERT_TRUE(stream.OpenRead(path.c_str()));
        EXPECT_TRUE(stream.IsReading());
        EXPECT_EQ(stream.GetSize(), static_cast<std::int32_t>(c.size));
        EXPECT_EQ(stream.GetPageCount(), c.pages);
        EXPECT_EQ(stream.GetLastPageFill(), c.lastFill);
        EXPECT_EQ(stream.GetPosition(), 0u);
        // Asking for 10 bytes more than the file holds shows that the read is cut at the end and
        // returns the bytes really copied.
        std::string back(c.size + 10, 'x');
        EXPECT_EQ(stream.Read(back.data(), static_cast<std::int32_t>(back.size())), static_cast<std::int32_t>(c.size));
        EXPECT_EQ(back.substr(0, c.size), bytes);
        EXPECT_EQ(stream.GetPosition(), c.size);
    }
}

TEST(IOSTreamMemory, SkipsAndReadsAcrossPagesAndStopsAtTheEnd)
{
    TestSupport::TempFolder folder;
    const std::string bytes = Pattern(5000);
    TestSupport::TempFolder::WriteFile(folder / "a.bin", bytes);
    IOSTreamMemory stream;
    ASSERT_TRUE(stream.OpenRead((folder / "a.bin").c_str()));
    // The 12 bytes read next straddle the page border: 6 come from offsets 4090 to 4095 and 6 from
    // the second page.
    EXPECT_TRUE(stream.Skip(4090));
    char piece[12];
    EXPECT_EQ(stream.Read(piece, 12), 12);
    EXPECT_EQ(std::string(piece, 12), bytes.substr(4090, 12));
    // The position is 4102 here. A skip that is too long fails but still moves to the end, so a
    // caller that wants to go on must rewind first.
    EXPECT_FALSE(stream.Skip(1000));  // 898 left
    EXPECT_EQ(stream.GetPosition(), 5000u);
    EXPECT_EQ(stream.Read(piece, 1), 0);
    EXPECT_TRUE(stream.Rewind());
    EXPECT_EQ(stream.Read(piece, 3), 3);
    EXPECT_EQ(std::string(piece, 3), bytes.substr(0, 3));
}

TEST(IOSTreamMemory, WritesOnlyWhenOpenedForWriting)
{
    TestSupport::TempFolder folder;
    TestSupport::TempFolder::WriteFile(folder / "a.bin", "abc");
    IOSTreamMemory reading;
    ASSERT_TRUE(reading.OpenRead((folder / "a.bin").c_str()));
    // A refused write returns 0 and leaves both the size and the bytes as they were loaded.
    EXPECT_EQ(reading.Write("zz", 2), 0);
    EXPECT_EQ(reading.GetSize(), 3);
    char back[3];
    EXPECT_EQ(reading.Read(back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "abc");

    IOSTreamMemory writing;
    EXPECT_EQ(writing.Write("zz", 2), 0);  // not open
    ASSERT_TRUE(writing.OpenWrite("ignored"));
    const std::string bytes = Pattern(4100);
    EXPECT_EQ(writing.Write(bytes.data(), 4000), 4000);
    // The first page has 96 bytes free after 4000, so this write is split: 96 bytes fill it and 4
    // open the second page.
    EXPECT_EQ(writing.Write(bytes.data() + 4000, 100), 100);
    EXPECT_EQ(writing.GetSize(), 4100);
    EXPECT_EQ(writing.GetPageCount(), 2);
    EXPECT_EQ(writing.GetLastPageFill(), 4);
    EXPECT_EQ(writing.Read(back, 1), 0);  // a written stream is not read back
    EXPECT_FALSE(writing.Skip(1));
    EXPECT_TRUE(writing.Close());
    // Closing drops the written pages, so their contents have to be taken before that.
    EXPECT_EQ(writing.GetSize(), 0);
    EXPECT_EQ(writing.GetPageCount(), 0);
}

TEST(IOSTreamMemory, RefusesMissingFilesAndFilesOfTwoGibibytes)
{
    TestSupport::TempFolder folder;
    IOSTreamMemory stream;
    EXPECT_FALSE(stream.OpenRead((folder / "missing.bin").c_str()));
    const std::string big = folder / "big.bin";
    TestSupport::TempFolder::WriteFile(big, "");
    // 0x80000000 is 2,147,483,648, one more than a signed 32-bit size can hold; accepted, it would
    // turn negative.
    std::filesystem::resize_file(big, 0x80000000ull);  // sparse: no disk space used
    EXPECT_FALSE(stream.OpenRead(big.c_str()));
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetPageCount(), 0);
}

TEST(IOSTreamDiskNoPackage, NormalisesSeparatorsAndResolvesCase)
{
    TestSupport::TempFolder folder;
    std::filesystem::create_directories(folder / "Sub");
    TestSupport::TempFolder::WriteFile(folder / "Sub/File.BIN", "hello");
    IOSTreamDiskNoPackage stream;
    // The doubled slash, the backslashes and the lower-case names must all lead to Sub/File.BIN,
    // also on a file system that tells case apart.
    ASSERT_TRUE(stream.OpenRead((folder.Path() + "//sub\\\\file.bin").c_str()));
    EXPECT_EQ(stream.GetSize(), 5);
    char back[5];
    // This stream returns the number of whole items read, so 1 stands for all five bytes; the
    // memory stream returns the byte count instead.
    EXPECT_EQ(stream.Read(back, 5), 1);
    EXPECT_EQ(std::string(back, 5), "hello");
    EXPECT_EQ(stream.Read(back, 1), 0);  // at the end
    // Opening again on the same object replaces the earlier file, and a failed open leaves the
    // stream closed.
    EXPECT_FALSE(stream.OpenRead((folder / "none.bin").c_str()));
    EXPECT_FALSE(stream.IsReading());

    IOSTreamDiskNoPackage writer;
    ASSERT_TRUE(writer.OpenWrite((folder / "Sub/out.bin").c_str()));
    // A stream opened for writing has no known size and reports -1, which callers must not take
    // for a length.
    EXPECT_EQ(writer.GetSize(), -1);
    EXPECT_EQ(writer.Write("abc", 3), 1);
    EXPECT_EQ(writer.Read(back, 1), 0);
    // Closed before the file is read back, so that buffered bytes have reached it.
    writer.Close();
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Sub/out.bin"), "abc");
}

TEST(IOSTreamDiskNoPackage, ReadsWholeItemsOrNothing)
{
    TestSupport::TempFolder folder;
    const std::string bytes = Pattern(30);
    TestSupport::TempFolder::WriteFile(folder / "a.bin", bytes);
    IOSTreamDiskNoPackage stream;
    ASSERT_TRUE(stream.OpenRead((folder / "a.bin").c_str()));
    char back[40];
    EXPECT_EQ(stream.Read(back, 10), 1);
    EXPECT_EQ(stream.GetPosition(), 10u);
    // A rewind only notes the seek back; the next read applies it.
    EXPECT_TRUE(stream.Rewind());
    // The position still shows 10 after the rewind, so code that needs the true offset must read
    // first; 4 bytes later it is 4, not 14.
    EXPECT_EQ(stream.GetPosition(), 10u);
    EXPECT_EQ(stream.Read(back, 4), 1);
    EXPECT_EQ(std::string(back, 4), bytes.substr(0, 4));
    EXPECT_EQ(stream.GetPosition(), 4u);
    // From position 4 this leads to 10, so the next two bytes are those at offsets 10 and 11.
    EXPECT_TRUE(stream.Skip(6));
    EXPECT_EQ(stream.Read(back, 2), 1);
    EXPECT_EQ(std::string(back, 2), bytes.substr(10, 2));
    // More than is left: nothing is reported read and the position is the file's.
    EXPECT_EQ(stream.Read(back, 40), 0);
    // Only 18 bytes were left after offset 12. The failed read has used them up, so a retry with a
    // smaller size needs a seek back.
    EXPECT_EQ(stream.GetPosition(), 30u);
}

TEST(IOSTreamDiskNoPackage, ReadBlockServesTheSameBytesWhileThePositionMovesOn)
{
    TestSupport::TempFolder folder;
    const std::string bytes = Pattern(40);
    TestSupport::TempFolder::WriteFile(folder / "a.bin", bytes);
    IOSTreamDiskNoPackage stream;
    ASSERT_TRUE(stream.OpenRead((folder / "a.bin").c_str()));
    char block[8];
    ASSERT_TRUE(stream.ReadBlock(block, 8));
    EXPECT_EQ(std::string(block, 8), bytes.substr(0, 8));
    char other[4];
    // A kept block is served only for the size it was read with; another size is refused.
    EXPECT_FALSE(stream.ReadBlock(other, 4));
    // The buffer is spoiled first, so the next comparison can only pass if the block is really
    // delivered again.
    std::fill(std::begin(block), std::end(block), 'x');
    ASSERT_TRUE(stream.ReadBlock(block, 8));
    EXPECT_EQ(std::string(block, 8), bytes.substr(0, 8));
    // Both block reads moved the position by 8 although they gave the same bytes, so a plain read
    // goes on at offset 16.
    EXPECT_EQ(stream.Read(other, 4), 1);
    EXPECT_EQ(std::string(other, 4), bytes.substr(16, 4));
    stream.FreeBlock();
    // Once the block is freed the stream does not start a new one, so a further block read fails.
    EXPECT_FALSE(stream.ReadBlock(block, 8));
}
}
