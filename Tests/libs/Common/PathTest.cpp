/*
 * Checks path and file helpers against tables of literal results and against real files in a
 * temporary folder. The path tests refill one heap-allocated PathBuffer from case to case, so text
 * left over from an earlier, longer path would show. The file tests create their own TempFolder
 * and compare both the returned value and what is on disk afterwards, since a failed call must
 * also leave the disk as it was.
 */
#include "Common/AtomicFile.h"
#include "Common/Crc32.h"
#include "Common/Path.h"
#include "Common/PathName.h"
#include "Support/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
using TestSupport::TempFolder;

TEST(PathBuffer, RefreshGivesParentAndWideForms)
{
    struct Case
    {
        const char* path;
        const char* parent;
    };
    // The parent is the text before the last slash. A trailing slash therefore yields the folder
    // itself, while "/abs" has its only slash at index 0 and yields an empty parent.
    const Case cases[] = {
        {"Profiles/Default/Saves", "Profiles/Default"},
        {"Config.xml", ""},
        {"Profiles/Default/", "Profiles/Default"},
        {"/abs", ""},
    };
    auto buffer = std::make_unique<Common::PathBuffer>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        buffer->Set(c.path);
        EXPECT_STREQ(buffer->parent, c.parent);
        EXPECT_EQ(std::u16string(buffer->wide), std::u16string(c.path, c.path + std::strlen(c.path)));
    }
    // 3000 characters are cut to 2047, which with the terminator makes 2048 units.
    buffer->Set(std::string(3000, 'p').c_str());
    EXPECT_EQ(std::char_traits<char16_t>::length(buffer->wide), 2047u);
}

TEST(CreateDirectoryRecursive, CreatesMissingLevelsAndSaysWhetherItDid)
{
    TempFolder folder;
    auto path = std::make_unique<Common::PathBuffer>();
    path->Set((folder / "one/two/three").c_str());
    EXPECT_TRUE(Common::CreateDirectoryRecursive(*path));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "one/two/three"));
    EXPECT_FALSE(Common::CreateDirectoryRecursive(*path));  // exists already

    // "Two" differs in case from the "two" on disk, and the check below looks under "two", so the
    // existing folder must be reused. Creating the single missing level "four" is enough for true.
    path->Set((folder.Path() + "\\one\\Two\\four\\").c_str());
    EXPECT_TRUE(Common::CreateDirectoryRecursive(*path));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "one/two/four"));

    TempFolder::WriteFile(folder / "file", "x");
    path->Set((folder / "file/sub").c_str());  // a file stands where a folder should
    // False stands both for "existed already" and for "could not be created", so the result alone
    // does not tell a caller that the folder is there.
    EXPECT_FALSE(Common::CreateDirectoryRecursive(*path));
}

TEST(ToWindowsPath, CollapsesSeparatorsAndStopsAtCount)
{
    struct Case
    {
        const char* source;
        std::size_t count;
        const char* expected;
    };
    // A run of mixed separators becomes one backslash. With count 3, "a/b/c" gives the three
    // characters a\b and a terminator after them, so the destination needs room for count + 1.
    const Case cases[] = {
        {"Data/Gui//Fonts\\\\/x.fnt", 100, "Data\\Gui\\Fonts\\x.fnt"},
        {"a/b/c", 3, "a\\b"},
        {"", 10, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        char destination[128];
        EXPECT_TRUE(ToWindowsPath(destination, c.count, c.source));
        EXPECT_STREQ(destination, c.expected);
    }
    char text[] = "a\\b\\c/d";
    // The result is the length of the text, 7, and not the number of slashes changed, which is 2.
    EXPECT_EQ(NormalizeSlashes(text), 7u);
    EXPECT_STREQ(text, "a/b/c/d");
}

TEST(ReadFileChecksum, IsTheBufferChecksumOfTheFileOrAllOnes)
{
    TempFolder folder;
    TempFolder::WriteFile(folder / "abc.db", "abc");
    // The lookup ignores case. The value is the usual CRC-32 of "abc", 0x352441C2, with all bits
    // inverted.
    EXPECT_EQ(ReadFileChecksum((folder / "ABC.DB").c_str()), 0xCADBBE3Du);
    TempFolder::WriteFile(folder / "empty", "");
    EXPECT_EQ(ReadFileChecksum((folder / "empty").c_str()), 0xFFFFFFFFu);
    // A missing file gives the same value as an empty one, so callers cannot tell them apart by
    // checksum.
    EXPECT_EQ(ReadFileChecksum((folder / "missing").c_str()), 0xFFFFFFFFu);
}

TEST(IsValidPathName, RefusesNamesThatCouldLeaveTheirFolder)
{
    using Fault = Common::PathNameFault;
    struct Case
    {
        std::string name;
        Fault fault;
    };
    // The length is checked before the bytes: 33 slashes are TooLong, not ForbiddenByte. The limit
    // counts bytes and is inclusive, so 32 pass. The embedded zero needs the explicit length 3, or
    // the string would end at "a".
    const Case cases[] = {
        {"Default", Fault::None},
        {"Mon profil \xC3\xA9", Fault::None},
        {"a.b", Fault::None},
        {"", Fault::Empty},
        {".", Fault::NotAFileName},
        {"..", Fault::NotAFileName},
        {"../evil", Fault::ForbiddenByte},
        {"a/b", Fault::ForbiddenByte},
        {"a\\b", Fault::ForbiddenByte},
        {std::string("a\0b", 3), Fault::ForbiddenByte},
        {"tab\there", Fault::ForbiddenByte},
        {"del\x7F", Fault::ForbiddenByte},
        {std::string(33, 'n'), Fault::TooLong},
        {std::string(33, '/'), Fault::TooLong},
        {std::string(32, 'n'), Fault::None},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Common::FindPathNameFault(c.name, 32), c.fault);
        EXPECT_EQ(Common::IsValidPathName(c.name, 32), c.fault == Fault::None);
    }
    // Only a whole component equal to ".." counts, with either separator; "..x" and "y.." are
    // ordinary names.
    EXPECT_TRUE(Common::HasParentComponent("Props/../../etc"));
    EXPECT_TRUE(Common::HasParentComponent("..\\x"));
    EXPECT_FALSE(Common::HasParentComponent("Props/..x/y.."));
}

TEST(WriteFileAtomically, ReplacesWholeFilesAndLeavesTheOldOneOnFailure)
{
    TempFolder folder;
    const std::string path = folder / "Config.xml";
    ASSERT_TRUE(Common::WriteFileAtomically(path, std::string_view("first")));
    ASSERT_TRUE(Common::WriteFileAtomically(path, std::string_view("second version")));
    EXPECT_EQ(TempFolder::ReadFile(path), "second version");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The target is a non-empty folder: the rename fails and nothing is left behind.
    std::filesystem::create_directories(folder / "Saves/inside");
    EXPECT_FALSE(Common::WriteFileAtomically(folder / "Saves", std::string_view("data")));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Saves/inside"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Saves.tmp"));

    // The writer does not create missing parent folders; it fails instead.
    EXPECT_FALSE(Common::WriteFileAtomically(folder / "missing/Config.xml", std::string_view("data")));
}
}
