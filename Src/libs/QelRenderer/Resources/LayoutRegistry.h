#pragma once  // Src/libs/QelRenderer/Resources/LayoutRegistry.h
#include <cstdint>

#include "QelRenderer/Resources/InputLayout.h"

namespace QelRenderer
{
// The process-wide registry of shared input layouts: equal declarations get one layout, carved from the
// registry's chunks. Made on first use; every call takes the registry's lock, so any thread.

// The declaration hash: the standard CRC-32 over the 44-byte images of the elements.
std::uint32_t DeclarationHash(const InputElementDesc* elements, std::uint32_t count);

// The registered layout of a declaration, made and registered when there is none. A hash already registered
// for other elements (a collision) gets a layout of its own. Null when memory is exhausted. sizeBits: the
// record size in bits, or InputLayout::UNKNOWN_SIZE.
InputLayout* FindOrCreateLayout(const InputElementDesc* elements, std::uint32_t count, std::uint32_t sizeBits);

// A layout record not registered anywhere: a heap block when freeStanding, else carved from the registry's
// current chunk (it remembers the chunk). Null when memory is exhausted.
InputLayout* CreateLayout(const InputElementDesc* elements, std::uint32_t count, std::uint32_t sizeBits,
                          bool freeStanding);

// Frees a layout made by CreateLayout (from its chunk, or from the heap). Null is ignored. A registered layout
// must be released only through ClearLayouts.
void ReleaseLayout(InputLayout* layout);

// Releases every registered layout and empties the registry. No layout of it may be in use afterwards.
void ClearLayouts();

// Layouts read from a stream: the registry's shared equal layout (the read copy is released unless it is that
// layout), or a free-standing copy (the read copy is released). Null for a null layout or when memory is
// exhausted (the read copy is released then too).
InputLayout* RegisterReadLayout(InputLayout* read);
InputLayout* FreeStandingCopyOfReadLayout(InputLayout* read);

// Layouts now registered (for tests and statistics).
std::uint32_t RegisteredLayoutCount();
}
