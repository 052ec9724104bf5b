#pragma once  // Src/libs/QelRenderer/Scene/GeneratorRecords.h
#include <cstdint>

namespace QelRenderer
{
struct GeneratorFillContext;

// Copies bytes from each of count source records (sourceStride apart) into consecutive destination records
// (destinationStride apart). Nothing when either side is null or bytes exceeds a stride.
void CopyGeneratorRecords(std::uint8_t* destination, std::uint32_t destinationStride, const std::uint8_t* source,
                          std::uint32_t sourceStride, std::uint32_t bytes, std::uint32_t count);

// The fill of a generator whose records sit in its Property's instance buffer: bytes from sourceOffset of each
// of the Property's instance count of records (never more than the buffer holds) into the destination records
// of the fill's layout. Nothing for a context of kind 0 or without buffer, memory or layout. Render thread.
void FillFromInstanceBuffer(std::uint8_t* destination, std::uintptr_t fillContext, std::uint32_t sourceOffset,
                            std::uint32_t bytes);

// The byte offset of the named element in the instance buffer of the fill's Property; false when the buffer, its
// layout or the element is absent.
bool FindInstanceElement(const GeneratorFillContext& fill, const char* name, std::uint32_t& offset);
}
