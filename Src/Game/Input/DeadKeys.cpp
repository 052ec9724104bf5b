/*
 * Combines a dead key's accent with the character typed after it, using a fixed table searched by
 * binary search. IsKeptAccent tells the caller which accents are worth remembering, and Compose
 * later looks up the pair. The table order, the Before comparison and the search depend on one
 * another, and a compile-time check ties them together. Nothing is stored between calls; the
 * caller holds the pending accent.
 */
#include "Input/DeadKeys.h"

#include <algorithm>
#include <iterator>

namespace DeadKeys
{
namespace
{
// One row: accent and base form the search key, composed is the result. A space as base gives the
// accent as a character of its own.
struct Composition
{
    std::uint16_t accent;
    char16_t base;
    char16_t composed;
};

// Latin-1 and Latin Extended-A letters, sorted by accent then base.
constexpr Composition COMPOSITIONS[] = {
    {GRAVE, u' ', u'`'},
    {GRAVE, u'A', u'À'},
    {GRAVE, u'E', u'È'},
    {GRAVE, u'I', u'Ì'},
    {GRAVE, u'O', u'Ò'},
    {GRAVE, u'U', u'Ù'},
    {GRAVE, u'a', u'à'},
    {GRAVE, u'e', u'è'},
    {GRAVE, u'i', u'ì'},
    {GRAVE, u'o', u'ò'},
    {GRAVE, u'u', u'ù'},
    {ACUTE, u' ', u'´'},
    {ACUTE, u'A', u'Á'},
    {ACUTE, u'C', u'Ć'},
    {ACUTE, u'E', u'É'},
    {ACUTE, u'I', u'Í'},
    {ACUTE, u'L', u'Ĺ'},
    {ACUTE, u'N', u'Ń'},
    {ACUTE, u'O', u'Ó'},
    {ACUTE, u'R', u'Ŕ'},
    {ACUTE, u'S', u'Ś'},
    {ACUTE, u'U', u'Ú'},
    {ACUTE, u'Y', u'Ý'},
    {ACUTE, u'Z', u'Ź'},
    {ACUTE, u'a', u'á'},
    {ACUTE, u'c', u'ć'},
    {ACUTE, u'e', u'é'},
    {ACUTE, u'i', u'í'},
    {ACUTE, u'l', u'ĺ'},
    {ACUTE, u'n', u'ń'},
    {ACUTE, u'o', u'ó'},
    {ACUTE, u'r', u'ŕ'},
    {ACUTE, u's', u'ś'},
    {ACUTE, u'u', u'ú'},
    {ACUTE, u'y', u'ý'},
    {ACUTE, u'z', u'ź'},
    {CIRCUMFLEX, u' ', u'^'},
    {CIRCUMFLEX, u'A', u'Â'},
    {CIRCUMFLEX, u'C', u'Ĉ'},
    {CIRCUMFLEX, u'E', u'Ê'},
    {CIRCUMFLEX, u'G', u'Ĝ'},
    {CIRCUMFLEX, u'H', u'Ĥ'},
    {CIRCUMFLEX, u'I', u'Î'},
    {CIRCUMFLEX, u'J', u'Ĵ'},
    {CIRCUMFLEX, u'O', u'Ô'},
    {CIRCUMFLEX, u'S', u'Ŝ'},
    {CIRCUMFLEX, u'U', u'Û'},
    {CIRCUMFLEX, u'W', u'Ŵ'},
    {CIRCUMFLEX, u'Y', u'Ŷ'},
    {CIRCUMFLEX, u'a', u'â'},
    {CIRCUMFLEX, u'c', u'ĉ'},
    {CIRCUMFLEX, u'e', u'ê'},
    {CIRCUMFLEX, u'g', u'ĝ'},
    {CIRCUMFLEX, u'h', u'ĥ'},
    {CIRCUMFLEX, u'i', u'î'},
    {CIRCUMFLEX, u'j', u'ĵ'},
    {CIRCUMFLEX, u'o', u'ô'},
    {CIRCUMFLEX, u's', u'ŝ'},
    {CIRCUMFLEX, u'u', u'û'},
    {CIRCUMFLEX, u'w', u'ŵ'},
    {CIRCUMFLEX, u'y', u'ŷ'},
    {DIAERESIS, u' ', u'¨'},
    {DIAERESIS, u'A', u'Ä'},
    {DIAERESIS, u'E', u'Ë'},
    {DIAERESIS, u'I', u'Ï'},
    {DIAERESIS, u'O', u'Ö'},
    {DIAERESIS, u'U', u'Ü'},
    {DIAERESIS, u'Y', u'Ÿ'},
    {DIAERESIS, u'a', u'ä'},
    {DIAERESIS, u'e', u'ë'},
    {DIAERESIS, u'i', u'ï'},
    {DIAERESIS, u'o', u'ö'},
    {DIAERESIS, u'u', u'ü'},
    {DIAERESIS, u'y', u'ÿ'},
    {CEDILLA, u' ', u'¸'},
    {CEDILLA, u'C', u'Ç'},
    {CEDILLA, u'G', u'Ģ'},
    {CEDILLA, u'K', u'Ķ'},
    {CEDILLA, u'L', u'Ļ'},
    {CEDILLA, u'N', u'Ņ'},
    {CEDILLA, u'R', u'Ŗ'},
    {CEDILLA, u'S', u'Ş'},
    {CEDILLA, u'T', u'Ţ'},
    {CEDILLA, u'c', u'ç'},
    {CEDILLA, u'g', u'ģ'},
    {CEDILLA, u'k', u'ķ'},
    {CEDILLA, u'l', u'ļ'},
    {CEDILLA, u'n', u'ņ'},
    {CEDILLA, u'r', u'ŗ'},
    {CEDILLA, u's', u'ş'},
    {CEDILLA, u't', u'ţ'},
};

// Compares the accent first and the base only within the same accent, by code value: space, then
// capitals, then small letters. The composed letter plays no part.
constexpr bool Before(const Composition& left, const Composition& right)
{
    return left.accent != right.accent ? left.accent < right.accent : left.base < right.base;
}

// A row added out of order stops the build. Two rows with the same accent and base would pass, and
// the search would then find the first.
static_assert(std::is_sorted(std::begin(COMPOSITIONS), std::end(COMPOSITIONS), Before),
    "the composition table must stay sorted for the binary search");
}

// Must name every accent that has rows in the table: the keyboard drops an accent refused here, so
// its rows would never be reached.
bool IsKeptAccent(std::uint32_t accent)
{
    return accent == GRAVE || accent == ACUTE || accent == CIRCUMFLEX || accent == DIAERESIS || accent == CEDILLA;
}

std::uint32_t Compose(std::uint16_t accent, std::uint32_t character)
{
    // Must precede the cast to 16 bits, which would turn 0x10041 into 0x0041, the letter A, and
    // wrongly find a composition.
    if (character > 0xFFFF)
        return character;
    const Composition key{accent, static_cast<char16_t>(character), 0};
    // Finds the first row not before the key, which need not be a match: acute with b lands on the
    // row for acute with c, and cedilla with z lands on the end. Hence the checks below, with the
    // end tested before the row is read.
    const auto found = std::lower_bound(std::begin(COMPOSITIONS), std::end(COMPOSITIONS), key, Before);
    if (found != std::end(COMPOSITIONS) && found->accent == accent && found->base == key.base)
        return found->composed;
    // Without a row the character comes back unaccented, so the key press is not lost.
    return character;
}
}
