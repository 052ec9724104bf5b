/*
 * Checks the layer's file calls against real folders on disk: names are found whatever their case
 * and separators, and the reasons for failures are read back through GetLastError. Most tests
 * build their files in a TempFolder, ask for them in another spelling and compare with the
 * spelling on disk. The last two need no folder: one changes an environment variable, which
 * belongs to the whole process, and puts it back, the other converts text between UTF-8 and
 * UTF-16.
 */
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Unicode.h"
#include "Support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
using TestSupport::TempFolder;

TEST(ResolvePath, FindsFoldersAndFilesWhateverTheirCaseAndSeparators)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "data/gui");
    TempFolder::WriteFile(folder / "data/gui/x", "found");
    const std::string expected = folder / "data/gui/x";

    EXPECT_EQ(Win32::ResolvePath(folder / "Data/Gui/X"), expected);
    EXPECT_EQ(Win32::ResolvePath(folder.Path() + "\\Data\\Gui\\X"), expected);
    EXPECT_EQ(Win32::ResolvePath(folder.Path() + "/DATA//gui\\\\x"), expected);

    // Opening accepts the other spelling too; five bytes go into eight zeroed ones, so the text is
    // terminated.
    std::FILE* file = Win32::FileOpen(folder.Path() + "\\DATA\\GUI\\X", "rb");
    ASSERT_NE(file, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, 5, file), 5u);
    std::fclose(file);
    EXPECT_STREQ(text, "found");
}

TEST(ResolvePath, KeepsTheSpellingOfWhatDoesNotExistAndPrefersTheExactName)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "Saves");
    // Two names that differ only in case need a case-sensitive file system.
    std::filesystem::create_directories(folder / "saves");
    std::filesystem::create_directories(folder / "Other");

    EXPECT_EQ(Win32::ResolvePath(folder / "saves"), folder / "saves");
    EXPECT_EQ(Win32::ResolvePath(folder / "SAVES"), folder / "Saves");  // byte order: "S" < "s"
    // Only Other exists: it takes the spelling on disk, and the parts after it stay as asked.
    EXPECT_EQ(Win32::ResolvePath(folder / "other/New/File.txt"), folder / "Other/New/File.txt");
    EXPECT_EQ(Win32::ResolvePath(folder / "other/"), folder / "Other/");
}

TEST(ResolvePath, WorksOnRelativePaths)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "Data/Config");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const std::string resolved = Win32::ResolvePath("data\\config");
    // The current folder is the process's, so it goes back before the result is checked.
    std::filesystem::current_path(previous);
    EXPECT_EQ(resolved, "Data/Config");
}

TEST(FileAttributes, ReportTheWin32ErrorCodes)
{
    TempFolder folder;
    TempFolder::WriteFile(folder / "file", "x");

    EXPECT_EQ(Win32::GetFileAttributesA(folder.Path()), Win32::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Win32::GetFileAttributesA(folder / "FILE") & Win32::FILE_ATTRIBUTE_NORMAL, Win32::FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(Win32::GetFileAttributesA(folder / "missing"), Win32::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_FILE_NOT_FOUND);
    // Here the parent is missing as well, which gives another code than a missing last part.
    EXPECT_EQ(Win32::GetFileAttributesW(Win32::Utf8ToUtf16(folder / "missing/deeper")), Win32::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Win32::GetFileAttributesA(""), Win32::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INVALID_NAME);
}

TEST(CreateDirectory, MakesOneFolderAndReportsWhyItCannot)
{
    TempFolder folder;
    EXPECT_TRUE(Win32::CreateDirectoryW(Win32::Utf8ToUtf16(folder / "new")));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "new"));

    EXPECT_FALSE(Win32::CreateDirectoryA(folder / "NEW"));  // the same folder, found through the resolver
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(Win32::CreateDirectoryA(folder / "a/b"));
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_PATH_NOT_FOUND);
}

TEST(DocumentsFolder, ComesFromTheEnvironment)
{
    const char* savedDocuments = std::getenv("XDG_DOCUMENTS_DIR");
    // A copy, as setenv and unsetenv may invalidate the pointer getenv gave.
    const std::string saved = savedDocuments != nullptr ? savedDocuments : "";
    ::setenv("XDG_DOCUMENTS_DIR", "/tmp/docs/", 1);
    EXPECT_EQ(Win32::GetDocumentsFolder(), "/tmp/docs");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
    {
        EXPECT_EQ(Win32::GetDocumentsFolder(), std::string(home) + "/Documents");
    }
    // Without an earlier value the variable stays unset, as the unsetenv above left it.
    if (savedDocuments != nullptr)
        ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
}

TEST(Unicode, RoundTripsAndReplacesMalformedSequences)
{
    const std::string text = "Profil \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB2";  // é, and a code point beyond the BMP
    const std::u16string wide = Win32::Utf8ToUtf16(text);
    // "Profil " takes 7 units, the accented word 3, the space 1 and the pair 2: 13.
    EXPECT_EQ(wide.size(), 13u);  // the last code point takes a surrogate pair
    EXPECT_EQ(Win32::Utf16ToUtf8(wide), text);

    EXPECT_EQ(Win32::Utf8ToUtf16("a\xC3"), u"a\uFFFD");          // truncated
    EXPECT_EQ(Win32::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");        // overlong "/"
    EXPECT_EQ(Win32::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
    // A lone high surrogate has no partner, so it becomes U+FFFD, which is three bytes in UTF-8.
    EXPECT_EQ(Win32::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
}
