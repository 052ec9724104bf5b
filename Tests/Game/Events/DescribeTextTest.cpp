/*
 * Checks the text builder that events use to write into a caller's fixed buffer. A table feeds it
 * lists of pieces for several buffer sizes and checks the text, the length and the bytes beyond.
 * Two more tests cover literal text with format signs and the copying of names into fixed fields.
 */
#include "Events/DescribeText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr char UNTOUCHED = '#';

struct PieceCase
{
    const char* name;
    std::int32_t size;
    std::vector<std::string> pieces;
    std::string text;  // unused when size is 0
    // Turns false with the first piece that is cut or refused, and stays false.
    bool fits;
    std::size_t piecesTaken;  // pieces whose Append returned true
};
// In a buffer of 6, "abc" leaves room for two characters before the terminator, so "defg" becomes
// "de" and counts as not taken. After that even an empty piece is refused.
const PieceCase PIECE_CASES[] = {
    {"SizeZeroWritesNothing", 0, {"a"}, "", false, 0},
    {"SizeOneHoldsOnlyTheTerminator", 1, {"a", "b"}, "", false, 0},
    {"SizeOneTakesAnEmptyPiece", 1, {""}, "", true, 1},
    {"ExactFit", 4, {"ab", "c"}, "abc", true, 2},
    {"PieceCutToTheRoomLeft", 6, {"abc", "defg"}, "abcde", false, 1},
    {"NothingAfterACutPiece", 6, {"abc", "defg", "h"}, "abcde", false, 1},
    {"NothingAfterAFullBuffer", 4, {"abc", "d", ""}, "abc", false, 1},
};
class DescribeTextPieceTest : public testing::TestWithParam<PieceCase> {};

TEST_P(DescribeTextPieceTest, AddsPiecesWhileTheyFitAndAlwaysTerminatesInsideTheBuffer)
{
    const PieceCase& c = GetParam();
    // Larger than the sizes in the table, so there are marked bytes left to check.
    char buffer[16];
    std::memset(buffer, UNTOUCHED, sizeof(buffer));
    DescribeText text(buffer, c.size);
    std::size_t taken = 0;
    for (const std::string& piece : c.pieces)
        taken += text.Append("%s", piece.c_str()) ? 1 : 0;

    EXPECT_EQ(taken, c.piecesTaken);
    EXPECT_EQ(text.Fits(), c.fits);
    EXPECT_EQ(text.Length(), static_cast<std::int32_t>(c.text.size()));
    // With size 0 no terminator is written, and reading the buffer as a string would run past its
    // end.
    if (c.size > 0)
    {
        EXPECT_EQ(std::string(buffer), c.text);
    }
    for (std::size_t i = static_cast<std::size_t>(c.size); i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], UNTOUCHED) << "byte " << i << " is past the given size";
}
INSTANTIATE_TEST_SUITE_P(DescribeText, DescribeTextPieceTest, testing::ValuesIn(PIECE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DescribeText, AppendTextWritesALocalizedTextLiterallyEvenWithFormatSigns)
{
    char buffer[64];
    DescribeText text(buffer, sizeof(buffer));
    EXPECT_TRUE(text.Append("%d ", 3));
    EXPECT_TRUE(text.AppendText("%s gains %d%% (%n)"));
    EXPECT_TRUE(text.AppendText(nullptr));
    EXPECT_STREQ(buffer, "3 %s gains %d%% (%n)");
    // Two characters from "3 " and 18 from the literal text; the null text adds nothing.
    EXPECT_EQ(text.Length(), 20);
}

TEST(DescribeText, CopyEventNameCutsAtTheFieldAndTurnsNullIntoEmpty)
{
    char field[4];
    // Four bytes hold three characters and the terminator, so "Orc" below fits exactly.
    CopyEventName(field, "Goblin");
    EXPECT_STREQ(field, "Gob");
    CopyEventName(field, "Orc");
    EXPECT_STREQ(field, "Orc");
    CopyEventName(field, nullptr);
    EXPECT_STREQ(field, "");
}
}
