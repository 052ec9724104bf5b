// Bitmap fonts, UTF-8, text tags and the text sub-object's layout and glyphs.
#include "libs/QelGui/GuiFontFixture.h"

#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/TextBatch.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/TextAction.h"
#include "QelGui/Text/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using QelGui::TextSubObj;

namespace
{
TEST(GuiUtf8, DecodesByLeadByte)
{
    struct Case
    {
        const char* text;
        std::uint16_t codePoint;
        std::uint32_t length;
    };
    // The length is the number of bytes consumed. A sequence cut short consumes just its lead
    // byte, while a run of stray continuation bytes is consumed whole as one '?'. Code points that
    // don't fit 16 bits also become '?', with their full length skipped. 0xC1 0xBF gives (1 << 6)
    // | 0x3F = 127. The literal before "A" is split because the hex escape would otherwise swallow
    // the A as another digit.
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", '?', 4},
        {"\x80", '?', 1},
        {"\x80\xBF" "A", '?', 2},
        {"\xC3", '?', 1},
        {"\xE2\x82", '?', 1},
        {"\xE2", '?', 1},  // the terminator right after the lead: the byte behind it is not read
        {"\x7F", '?', 1},
        {"\xC1\xBF", 127, 2},
        {"", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // Starts at a value that no case expects, so a decoder that leaves the output unwritten is
        // caught, even for the empty string.
        std::uint16_t codePoint = 0xFFFF;
        EXPECT_EQ(QelGui::DecodeUtf8(c.text, codePoint), c.length);
        EXPECT_EQ(codePoint, c.codePoint);
    }
}

TEST(GuiUtf8, EncodesAndReadsBack)
{
    struct Case
    {
        std::uint32_t codePoint;
        std::string bytes;
    };
    // 127 takes the two-byte form because the decoder turns a plain 0x7F byte into '?', and it
    // would not read back otherwise. 0x200000 needs 22 bits, one more than the four-byte form
    // holds, and gives length 0.
    const Case cases[] = {{'A', "A"},
                          {127, "\xC1\xBF"},
                          {0xE9, "\xC3\xA9"},
                          {0x20AC, "\xE2\x82\xAC"},
                          {0x1F600, "\xF0\x9F\x98\x80"},
                          {0x200000, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePoint);
        // Four bytes is the longest form and no terminator is counted, so the returned length
        // alone delimits the result.
        char out[4] = {};
        const std::uint32_t length = QelGui::EncodeUtf8(c.codePoint, out);
        EXPECT_EQ(std::string(out, length), c.bytes);
        // Decoding yields 16 bits, so 0x1F600 would come back as '?' and is left out, as is the
        // code point that encoded to nothing.
        if (c.codePoint < 0x10000 && length > 0)
        {
            // The decoder takes a terminated string; the copy supplies the terminator that the raw
            // buffer may lack.
            const std::string text(out, length);
            std::uint16_t back = 0;
            EXPECT_EQ(QelGui::DecodeUtf8(text.c_str(), back), length);
            EXPECT_EQ(back, c.codePoint);
        }
    }
}

// A two-character font file laid out byte by byte: "BMF" 3, then info, common, pages and characters blocks.
std::vector<std::uint8_t> HandWrittenFont()
{
    // Each block is a type byte, a four-byte little-endian size and then its payload. The sizes
    // must match the bytes: 14 + 2 for info, 10 + 5 for common, 5 + 1 for the page name with its
    // terminator, and 2 * 20 for the characters. The corruption test below addresses this array by
    // byte offset, so inserting or removing a byte here means recalculating those offsets.
    return {
        'B', 'M', 'F', 3,
        // info: 14 bytes of fields and the face "T"
        1, 16, 0, 0, 0, 12, 0, 0, 0, 100, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'T', 0,
        // common: line height 14, base 11, page 64 x 32, 1 page, five zeros
        2, 15, 0, 0, 0, 14, 0, 11, 0, 64, 0, 32, 0, 1, 0, 0, 0, 0, 0, 0,
        // pages: "p.dds"
        3, 6, 0, 0, 0, 'p', '.', 'd', 'd', 's', 0,
        // characters: 'A' at (8, 4) 6 x 10, offsets 1 and -2, advance 7, channel 4 (red); U+10000 skipped
        4, 40, 0, 0, 0,
        'A', 0, 0, 0, 8, 0, 4, 0, 6, 0, 10, 0, 1, 0, 0xFE, 0xFF, 7, 0, 0, 4,
        0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 15,
    };
}

class GuiFonts : public TestSupport::GuiFontFixture
{
};

TEST_F(GuiFonts, AHandWrittenFileLoadsAndIsWhatTheWriterWrites)
{
    const std::vector<std::uint8_t> bytes = HandWrittenFont();
    ASSERT_TRUE(m_gui->LoadFont("Hand", WriteFile("hand.fnt", bytes).c_str()));
    QelGui::Font* font = m_gui->FindFont("Hand");
    ASSERT_NE(font, nullptr);
    // One reference belongs to the font table and one to this caller, so every FindFont needs a
    // Release. The font can still be read afterwards because the table keeps its own reference.
    EXPECT_EQ(font->GetRefCount(), 2);
    font->Release();
    EXPECT_EQ(font->GetLineHeight(), 14);
    EXPECT_EQ(font->GetBase(), 11);
    EXPECT_EQ(font->GetGlyphCount(), 2u);
    EXPECT_TRUE(font->HasOutline());
    const QelGui::FontGlyph& a = font->GetGlyph('A');
    EXPECT_EQ(a.xAdvance, 7);
    EXPECT_EQ(a.xOffset, 1);
    EXPECT_EQ(a.yOffset, -2);
    EXPECT_EQ(a.width, 6);
    EXPECT_EQ(a.height, 10);
    EXPECT_EQ(a.channel, 0);
    // The texture coordinates are pixel edges divided by the page size: 8 and 8 + 6 across 64, 4
    // and 4 + 10 down 32.
    EXPECT_FLOAT_EQ(a.uLeft, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(a.uRight, 14.0f / 64.0f);
    EXPECT_FLOAT_EQ(a.vTop, 4.0f / 32.0f);
    EXPECT_FLOAT_EQ(a.vBottom, 14.0f / 32.0f);
    EXPECT_EQ(font->GetGlyph(0).xAdvance, 0);  // undefined: missing
    ASSERT_NE(font->GetPageTexture(), nullptr);
    // The page texture is registered under the font's name plus "_texture", which is why a font
    // can be refused over a texture name that is already in use.
    EXPECT_STREQ(font->GetPageTexture()->GetName(), "Hand_texture");
    EXPECT_TRUE(m_gui->HasFont("Hand"));
    EXPECT_FALSE(m_gui->HasFont("hand"));

    QelGui::BmFontFile file;
    std::string error;
    ASSERT_TRUE(file.Read(bytes.data(), bytes.size(), error)) << error;
    // The file reader keeps every field, including the character above 16 bits that the font
    // itself skips, so writing gives back identical bytes.
    EXPECT_EQ(file.Write(), bytes);
}

TEST_F(GuiFonts, EveryTruncatedOrCorruptFileIsRefusedWithOneLineAndNothingMade)
{
    const std::vector<std::uint8_t> good = HandWrittenFont();
    std::vector<std::vector<std::uint8_t>> bad;
    // Cuts at every length from 0 to 100 of the 101 bytes. Some fall exactly between two blocks,
    // such as 56 just before the characters, so a missing block has to be an error as much as a
    // broken one.
    for (std::size_t size = 0; size < good.size(); ++size)
        bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    // Changes one byte in a fresh copy, so each file has a single fault. Offsets 5, 26 and 57 are
    // the low bytes of the block sizes, and 55 is the terminator of the page name.
    auto corrupt = [&](std::size_t offset, std::uint8_t value)
    {
        std::vector<std::uint8_t> copy = good;
        copy[offset] = value;
        bad.push_back(copy);
    };
    corrupt(3, 2);      // version 2
    corrupt(5, 0xF0);   // the info block passes the end
    corrupt(5, 13);     // the info block ends before the outline byte
    corrupt(26, 7);     // the common block is shorter than 8 bytes
    corrupt(34, 0);     // page width 0
    corrupt(36, 0);     // page height 0
    corrupt(55, 'x');   // the page name does not end inside its block
    corrupt(57, 0xFF);  // the characters block passes the end
    QelGui::BmFontFile escaping = TestSupport::TestFontFile();
    // These two files are well formed in every other way; only a page name that climbs out of the
    // font's directory, or is absolute, gets them refused.
    escaping.m_pages = {"../escape.dds"};
    bad.push_back(escaping.Write());
    escaping.m_pages = {"/etc/escape.dds"};
    bad.push_back(escaping.Write());

    // Taken before the loop so that a refused font which leaves its page texture behind shows up
    // as a higher count.
    const std::uint32_t textures = m_gui->GetTextureCount();
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE(i);
        const std::string path = WriteFile("bad.fnt", bad[i]);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_gui->LoadFont("Bad", path.c_str()));
        const std::string log = testing::internal::GetCapturedStderr();
        // One failure must log exactly one line, and that line must name the file.
        EXPECT_EQ(Lines(log), 1u) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;
        EXPECT_EQ(m_gui->GetFontCount(), 0u);
        EXPECT_EQ(m_gui->GetTextureCount(), textures);
    }
}

TEST_F(GuiFonts, ATakenNameATakenPageTextureAndAFullTableAreRefused)
{
    const std::string path = WriteFile("test.fnt", TestSupport::TestFontFile().Write());
    ASSERT_TRUE(m_gui->LoadFont("F", path.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_gui->LoadFont("F", path.c_str()));
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    // Occupies the page texture name that loading a font called "G" would need, so the load is
    // refused although the font name itself is free.
    QelGui::GuiTexture* taken = m_gui->AcquireTexture("G_texture");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_gui->LoadFont("G", path.c_str()));
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    m_gui->GiveBackTexture(taken);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_gui->LoadFont("H", (testing::TempDir() + "../test.fnt").c_str()));
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    // Starts from the current count because "F" already holds a slot. Loading the same file
    // repeatedly is allowed, since both the font name and the texture name derived from it differ
    // each time.
    for (std::uint32_t i = m_gui->GetFontCount(); i < QelGui::GuiSystem::FONT_CAPACITY; ++i)
        ASSERT_TRUE(m_gui->LoadFont(("f" + std::to_string(i)).c_str(), path.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_gui->LoadFont("one too many", path.c_str()));
    EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_EQ(m_gui->GetFontCount(), QelGui::GuiSystem::FONT_CAPACITY);
}

// A text sub-object of the test font on an object of the given pixel size.
class GuiText : public TestSupport::GuiFontFixture
{
protected:
    TextSubObj* MakeText(float width, float height, const char* text)
    {
        // The font is loaded once per test and shared by all the texts made in it.
        if (m_font == nullptr)
            m_font = LoadTestFont("Test");
        // The counter gives each owner its own name, so a test can place several texts under the
        // root.
        QelGui::BaseObj* owner = MakeAt(Root(), ("owner" + std::to_string(m_count++)).c_str(), 0, 0, width, height);
        auto* part = new TextSubObj("text", owner);
        owner->AttachSubObj(part);
        auto* state = static_cast<QelGui::StateTextSubObj*>(part->CreateState("S", nullptr));
        // Adds a reference for each state that is given the shared font.
        m_font->AddRef();
        state->SetFont(m_font);
        // The state gets its font before it is made current, and the text comes last.
        part->SetDefaultState("S");
        part->SetState("S");
        part->SetText(text);
        return part;
    }
    // The bytes of each line's print actions, joined by '|'.
    static std::vector<std::string> LineTexts(const TextSubObj& text)
    {
        // Gives one string per line even when a line has no print action, so the result's size is
        // the line count.
        std::vector<std::string> lines;
        for (std::uint32_t i = 0; i < text.GetLineCount(); ++i)
        {
            std::string line;
            const TextSubObj::Line& l = text.GetLine(i);
            for (std::uint32_t j = 0; j < l.actions.Count(); ++j)
            {
                const QelGui::TextAction* action = l.actions.At(j);
                // Lines also hold actions for the tags. The name is checked first because the cast
                // below is unchecked.
                if (action->GetName() != QelGui::PrintTextAction::NAME)
                    continue;
                const auto* print = static_cast<const QelGui::PrintTextAction*>(action);
                line += (line.empty() ? "" : "|") + std::string(print->m_start, print->m_end);
            }
            lines.push_back(line);
        }
        return lines;
    }
    static const QelGui::PrintTextAction& FirstPrint(const TextSubObj& text, std::uint32_t line)
    {
        // The cast is unchecked, so the line must begin with a print action; this does not suit a
        // text whose line opens with a colour tag.
        return *static_cast<const QelGui::PrintTextAction*>(text.GetLine(line).actions.At(0));
    }
    static std::vector<QelGui::GlyphVertex> Vertices(const TextSubObj& text)
    {
        const QelGui::TextBatch& batch = text.GetBatch();
        // Reads the first batch entry only, and gives an empty list when nothing was batched.
        // Callers run a frame first, and each glyph quad takes four consecutive vertices.
        return batch.GetEntryCount() > 0 ? batch.GetEntry(0).vertices : std::vector<QelGui::GlyphVertex>{};
    }

    QelGui::Font* m_font = nullptr;
    int m_count = 0;
};

TEST_F(GuiText, WordWrapBreaksAtSpacesAndIdeographsAndLetsALongWordRunOver)
{
    const std::string ideographs = "\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80";
    struct Case
    {
        float width;
        std::string text;
        std::vector<std::string> lines;
    };
    // An 'a' is 10 pixels wide and a space 4. "aaaa aaaa" takes 84 and fits in 100, while the
    // third word would bring it to 128. At width 42 the first word takes 40 and the space would
    // end at 44, so the space overflows. The ideographs are three bytes each, so substr(0, 6) is
    // two of them.
    const Case cases[] = {
        {100, "aaaa aaaa aaaa", {"aaaa aaaa", "aaaa"}},
        {42, "aaaa aaaa", {"aaaa", "aaaa"}},  // the overflowing space itself goes
        {50, ideographs, {ideographs.substr(0, 6), ideographs.substr(6)}},
        {30, "aaaaaa bb", {"aaaaaa", "bb"}},  // no break before the long word: it runs over
        {15, "\xE4\xB8\x80\xE4\xB8\x80", {"\xE4\xB8\x80", "\xE4\xB8\x80"}},  // wider than the line: alone on it
        {100, "aa\nbb", {"aa", "bb"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextSubObj* text = MakeText(c.width, 200, c.text.c_str());
        text->Layout();
        EXPECT_EQ(LineTexts(*text), c.lines);
    }
    TextSubObj* unwrapped = MakeText(30, 200, "aaaa aaaa\nbb");
    // With wrapping off, the line runs past the 30-pixel width and only the newline still breaks
    // it.
    unwrapped->SetWordWrap(false);
    unwrapped->Layout();
    EXPECT_EQ(LineTexts(*unwrapped), (std::vector<std::string>{"aaaa aaaa", "bb"}));
}

TEST_F(GuiText, AlignmentsPlaceLinesInWholePixels)
{
    // "aa aa aa" takes 6 * 10 + 2 * 4 = 68 pixels and adding " aaaa" would make 112, so the first
    // line wraps with 33 of its 101 pixels left over for two gaps.
    TextSubObj* justified = MakeText(101, 200, "aa aa aa aaaa\naa aa");
    justified->SetHorizontalAlignment(TextSubObj::JUSTIFIED);
    justified->Layout();
    ASSERT_EQ(justified->GetLineCount(), 3u);
    const QelGui::PrintTextAction& first = FirstPrint(*justified, 0);
    EXPECT_EQ(first.m_spaceExtra, 16.0f);  // floor(33 / 2)
    EXPECT_EQ(first.m_extraPixels, 1u);    // 33 mod 2
    // The width counts the 16 whole pixels added to each gap, 68 + 32, while the odd pixel is kept
    // apart in m_extraPixels.
    EXPECT_EQ(first.m_width, 100.0f);
    EXPECT_EQ(FirstPrint(*justified, 1).m_spaceExtra, 0.0f);  // the paragraph's last line stays left
    EXPECT_EQ(FirstPrint(*justified, 2).m_spaceExtra, 0.0f);  // as does a line ended by the text's end

    TextSubObj* centred = MakeText(45, 200, "aaaa");
    centred->SetHorizontalAlignment(TextSubObj::CENTER);
    centred->SetVerticalAlignment(TextSubObj::V_CENTER);
    centred->Layout();
    EXPECT_EQ(FirstPrint(*centred, 0).m_x, 2.0f);  // 2.5 goes down
    EXPECT_EQ(centred->GetLine(0).top, 92.0f);            // (200 - 16) / 2

    TextSubObj* right = MakeText(45, 200, "aaaa");
    right->SetHorizontalAlignment(TextSubObj::RIGHT);
    right->SetVerticalAlignment(TextSubObj::BOTTOM);
    right->Layout();
    // The text's 40 pixels leave 45 - 40 = 5 on its left, and one 16-pixel line at the bottom of
    // 200 starts at 184.
    EXPECT_EQ(FirstPrint(*right, 0).m_x, 5.0f);
    EXPECT_EQ(right->GetLine(0).top, 184.0f);
    // Names are matched by case, and an unknown one falls back to LEFT instead of failing.
    EXPECT_EQ(TextSubObj::ParseHorizontalAlignment("center"), TextSubObj::LEFT);
    EXPECT_EQ(TextSubObj::ParseVerticalAlignment("BOTTOM"), TextSubObj::BOTTOM);
}

TEST_F(GuiText, LinesAndActionsPastTheirCapacitiesGoBackToThePool)
{
    std::string many;
    for (int i = 0; i < 151; ++i)
        many += "a\n";
    // Drops the last newline, which leaves exactly 151 lines, one more than a text can hold.
    many.pop_back();
    TextSubObj* tall = MakeText(100, 100, many.c_str());
    tall->Layout();
    EXPECT_EQ(tall->GetLineCount(), 150u);
    // The height still counts the line that was dropped, so it can exceed what the stored lines
    // add up to.
    EXPECT_EQ(tall->GetTextHeight(), 151.0f * 16.0f);

    std::string spans;
    for (int i = 0; i < 4; ++i)
        spans += "<Color value=0xFF0000FF>a</Color>";
    TextSubObj* busy = MakeText(1000, 100, spans.c_str());
    busy->Layout();
    ASSERT_EQ(busy->GetLineCount(), 1u);
    EXPECT_EQ(busy->GetLine(0).actions.Count(), 16u);  // 17 made
    QelGui::TextActionPool& pool = QelGui::TextActionPool::Instance();
    // The count is taken after both texts have been laid out once. From then on each layout must
    // give back all it takes, including the actions that didn't fit; one lost per pass would show
    // after ten rounds.
    const std::uint32_t pooled = pool.Count();
    for (int i = 0; i < 10; ++i)
    {
        busy->Layout();
        tall->Layout();
    }
    EXPECT_EQ(pool.Count(), pooled);
}

TEST_F(GuiText, ColourTagsColourTheirSpanAndNearTagsAreText)
{
    struct Case
    {
        std::string text;
        std::vector<std::uint32_t> colours;  // per quad
    };
    // Vertex colours are ordered alpha, red, green, blue, while the tag writes red, green, blue,
    // alpha: 0xFF0000FF in a tag becomes 0xFFFF0000 here.
    const std::uint32_t white = 0xFFFFFFFFu;
    const std::uint32_t red = 0xFFFF0000u;
    // A tag must match exactly, in case, spacing and eight digits, or it is drawn as text. Spaces
    // make no quad: "<Color value=0xFF0000>a" has 23 characters and one space, hence 22. Spans
    // don't nest, so in the last case the second opening tag is drawn in red: 23 quads plus the
    // 'a'.
    const Case cases[] = {
        {"<Color value=0xFF0000FF>red</Color>x", {red, red, red, white}},
        {"<Color value=0xFF0000>a", std::vector<std::uint32_t>(22, white)},
        {"<color value=0xFF0000FF>a", std::vector<std::uint32_t>(24, white)},
        {"<Color value = 0xFF0000FF>a", std::vector<std::uint32_t>(24, white)},
        {"</Color>a", std::vector<std::uint32_t>(9, white)},
        {"<Color value=0xFF0000FF>a<Color value=0x00FF00FF>", std::vector<std::uint32_t>(24, red)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextSubObj* text = MakeText(1000, 100, c.text.c_str());
        Frame();
        const std::vector<QelGui::GlyphVertex> vertices = Vertices(*text);
        ASSERT_EQ(vertices.size(), c.colours.size() * 4);
        for (std::size_t quad = 0; quad < c.colours.size(); ++quad)
            EXPECT_EQ(vertices[quad * 4].colour, c.colours[quad]) << quad;
    }
}

TEST_F(GuiText, AnUnclosedSpanLeavesItsTagExpectingTheClosingTag)
{
    TextSubObj* text = MakeText(1000, 100, "<Color value=0xFF0000FF>a");
    Frame();
    ASSERT_EQ(Vertices(*text).size(), 4u);
    EXPECT_EQ(Vertices(*text)[0].colour, 0xFFFF0000u);
    text->Invalidate();
    Frame();
    // The opening tag has 24 characters, one of them a space, so it adds 23 quads to the one for
    // 'a'.
    EXPECT_EQ(Vertices(*text).size(), 24u * 4u);  // the opening tag is text now
}

TEST_F(GuiText, HalfAlphaHalvesTagAndTextAlphaAndAMissingGlyphDrawsAStar)
{
    TextSubObj* text = MakeText(1000, 100, "<Color value=0xFF0000FF>a</Color>\xC3\x98");  // U+00D8: not in the font
    text->GetOwner()->SetAlpha(0.5f);
    Frame();
    const std::vector<QelGui::GlyphVertex> vertices = Vertices(*text);
    ASSERT_EQ(vertices.size(), 8u);
    // Half of 255 is 127.5 and is cut to 0x7F. The tag's colour and the default white are scaled
    // alike.
    EXPECT_EQ(vertices[0].colour, 0x7FFF0000u);
    EXPECT_EQ(vertices[4].colour, 0x7FFFFFFFu);
    const QelGui::FontGlyph& star = m_font->GetGlyph('*');
    EXPECT_FLOAT_EQ(vertices[4].u, star.uLeft);
    EXPECT_FLOAT_EQ(vertices[4].x, 10.0f - 0.5f + 1.0f);  // after 'a''s advance, the star's offset
}

TEST_F(GuiText, BlinkingShowsAndHidesForSixteenDrawsEach)
{
    TextSubObj* text = MakeText(100, 100, "a");
    text->m_blinkEnabled = true;
    std::vector<int> runs;
    // Run lengths are counted from whatever state the text starts in. A run is stored only when
    // the visibility flips, so the unfinished one at the end is never compared.
    bool last = text->m_visible;
    int run = 0;
    for (int i = 0; i < 80; ++i)
    {
        Frame();
        if (text->m_visible == last)
            ++run;
        else
        {
            runs.push_back(run);
            run = 1;
            last = text->m_visible;
        }
    }
    ASSERT_GE(runs.size(), 4u);
    // Skips the first run, which may have begun before the counting did.
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], 16) << i;
}

TEST_F(GuiText, LayingATextOutEveryFrameKeepsThePoolsSize)
{
    // At 60 pixels this text wraps and also holds a colour span, so both line breaks and tag
    // actions are part of each layout.
    MakeText(60, 100, "aa aa aa aa <Color value=0xFF0000FF>aa</Color> aa");
    Frame();
    // The first frame may still grow the pool, so its size is taken as the baseline only after
    // that.
    const std::uint32_t pooled = QelGui::TextActionPool::Instance().Count();
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(QelGui::TextActionPool::Instance().Count(), pooled);
}
}
