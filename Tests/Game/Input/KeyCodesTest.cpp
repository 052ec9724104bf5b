/*
 * Checks the key code table against keyboard scan codes, SDL scan codes and display names, and
 * then the joining of an accent with a character. The table tests go both ways, from scan code to
 * key code and back, so a wrong entry in either direction shows. Names depend on SDL's keymap and
 * need its video subsystem running first, while composition is a plain function of its two
 * arguments.
 */
#include "Input/KeyCodes.h"

#include "Platform/DInput/KeyboardLayout.h"
#include "Platform/DInput/InputTestSupport.h"
#include "Input/DeadKeys.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace
{
using namespace KeyCodes;

TEST(KeyCodes, LettersAreNamedByTheirAzertyPositions)
{
    // Keys are listed by position: scan code 0x10, which prints Q on a US layout, is KEY_A here.
    // Codes from 0x80 up are the extended keys, such as 0x9D for right Ctrl beside 0x1D for the
    // left one.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0x10, KEY_A}, {0x1E, KEY_Q}, {0x2C, KEY_W},
        {0x11, KEY_Z}, {0x27, KEY_M}, {0x0B, KEY_0}, {0x3B, KEY_F1}, {0x52, KEY_NUMPAD0}, {0x01, KEY_ESCAPE},
        {0x9D, KEY_RCONTROL}, {0xB8, KEY_RALT}, {0xCB, KEY_LEFT}, {0xD0, KEY_DOWN}, {0xB0, 143}};
    for (const auto& [scanCode, keyCode] : cases)
    {
        SCOPED_TRACE(scanCode);
        EXPECT_EQ(KeyCodeFromScanCode(scanCode), keyCode);
        EXPECT_EQ(ScanCodeFromKeyCode(keyCode), scanCode);
    }
}

TEST(KeyCodes, ScanCodesOutsideTheTableGiveNoKey)
{
    for (const std::uint32_t scanCode : {0x00u, 0x54u, 0xFFu, 0x100u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(scanCode);
        EXPECT_EQ(KeyCodeFromScanCode(scanCode), KEY_NONE);
    }
    // Zero is the answer for a key code without a scan code, and a code far past the table must
    // give it too.
    EXPECT_EQ(ScanCodeFromKeyCode(KEY_NONE), 0u);
    EXPECT_EQ(ScanCodeFromKeyCode(0xFFFFFFFFu), 0u);
}

// Each code has its own scan code, and every scan code an SDL key sends comes back as it: only the keys below
// have no SDL key at all.
TEST(KeyCodes, EveryKeyButAFewJapaneseAndBrazilianOnesComesFromAnSdlKey)
{
    const std::set<std::uint32_t> withoutSdlKey = {0x91, 0x92, 0x93, 0xE3, 0x7E, 0x94, 0x96, 0x97};
    std::set<std::uint32_t> seen;
    for (std::uint32_t code = 0; code < KEY_COUNT; ++code)
    {
        SCOPED_TRACE(code);
        const std::uint32_t scanCode = ScanCodeFromKeyCode(code);
        // insert reports false for a value already in the set, so two key codes sharing a scan
        // code fail here.
        EXPECT_TRUE(seen.insert(scanCode).second);
        const int sdl = DInput::SdlScancodeFromDik(scanCode);
        // Checked as an equivalence: a listed key that gains an SDL key fails just as an unlisted
        // one that loses it.
        EXPECT_EQ(sdl == 0, withoutSdlKey.count(scanCode) == 1);
        if (sdl != 0)
        {
            EXPECT_EQ(DInput::DikFromSdlScancode(sdl), scanCode);
        }
    }
}

TEST(KeyCodes, DisplayNamesComeFromTheLayoutAndFitTheirBounds)
{
    TestSupport::OffscreenVideo video;  // SDL's keymap comes with its video
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    char name[64];
    // SDL's offscreen driver keeps its default US keymap: the key at 0x10 prints Q there.
    ASSERT_TRUE(GetKeyDisplayName(name, KEY_A));
    EXPECT_STREQ(name, "Q");
    ASSERT_TRUE(GetKeyDisplayName(name, KEY_RCONTROL));
    EXPECT_STREQ(name, "Right Ctrl");
    char small[4];
    // Four bytes hold three characters and the terminator; a shortened name still counts as
    // success.
    ASSERT_TRUE(GetKeyDisplayName(small, KEY_RCONTROL));
    EXPECT_STREQ(small, "Rig");
    EXPECT_FALSE(GetKeyDisplayName(name, KEY_NONE));
    // The buffer still held "Right Ctrl", so this shows that a failed lookup empties it.
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(GetKeyDisplayName(name, 88));  // 0x91: no SDL key, no name
    EXPECT_FALSE(GetKeyDisplayName(std::span<char>(), KEY_A));
    for (std::uint32_t code = 0; code < KEY_COUNT; ++code)
    {
        if (GetKeyDisplayName(name, code))
        {
            EXPECT_LE(std::string(name).size(), 23u * 4) << code;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

struct CompositionCase
{
    std::string name;
    std::uint16_t accent;
    std::uint32_t character;
    std::uint32_t expected;
};

// The two Y rows break the usual step of 0x20 between cases (0xE9 and 0xC9 for E): the small form
// is 0xFF, the capital 0x178. A space yields the accent on its own, and a pair without a joined
// form yields the character alone. The last row needs more than 16 bits and must come back whole.
const CompositionCase COMPOSITION_CASES[] = {
    {"AcuteE", DeadKeys::ACUTE, 'e', 0xE9},
    {"AcuteCapitalE", DeadKeys::ACUTE, 'E', 0xC9},
    {"GraveA", DeadKeys::GRAVE, 'a', 0xE0},
    {"CircumflexO", DeadKeys::CIRCUMFLEX, 'o', 0xF4},
    {"DiaeresisY", DeadKeys::DIAERESIS, 'y', 0xFF},
    {"DiaeresisCapitalY", DeadKeys::DIAERESIS, 'Y', 0x178},
    {"CedillaC", DeadKeys::CEDILLA, 'c', 0xE7},
    {"AcuteSpace", DeadKeys::ACUTE, ' ', 0xB4},
    {"CircumflexSpace", DeadKeys::CIRCUMFLEX, ' ', '^'},
    {"NoFormKeepsTheCharacter", DeadKeys::CEDILLA, 'e', 'e'},
    {"DigitKeepsItself", DeadKeys::GRAVE, '1', '1'},
    {"BeyondTheBasicPlane", DeadKeys::ACUTE, 0x1F600, 0x1F600},
};

class DeadKeyComposition : public testing::TestWithParam<CompositionCase>
{
};

TEST_P(DeadKeyComposition, GivesThePrecomposedCharacter)
{
    const CompositionCase& c = GetParam();
    EXPECT_EQ(DeadKeys::Compose(c.accent, c.character), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Shell, DeadKeyComposition, testing::ValuesIn(COMPOSITION_CASES),
    [](const auto& info) { return info.param.name; });
}
