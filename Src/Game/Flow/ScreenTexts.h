#pragma once  // Src/Game/Flow/ScreenTexts.h
#include <cstddef>
#include <cstdint>

namespace QelGui
{
class BaseObj;
}

// Text helpers of the screens. Main thread.
namespace ScreenTexts
{
constexpr std::size_t TEXT_SIZE = 512;  // 511 bytes and the terminator

// first then second [opt: null adds nothing], cut to 511 bytes on a character boundary of UTF-8.
void Join(char (&out)[TEXT_SIZE], const char* first, const char* second);
// The label's font, text and alignments (a negative horizontal one is left as it is). Nothing for null or for an
// object that is no label.
void SetLabel(QelGui::BaseObj* object, const char* font, const char* text, std::int32_t horizontal,
              std::int32_t vertical);
}
