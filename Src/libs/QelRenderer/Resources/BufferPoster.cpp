/*
 * Supplies the default way to make an update record, passing its arguments unchanged to
 * AllocBufferUpdate; derived posters may override it.
 */
#include "QelRenderer/Resources/BufferPoster.h"

#include "QelRenderer/Resources/BufferUpdate.h"

namespace QelRenderer
{
BufferUpdate* BufferPoster::NewBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset,
                                            std::uint16_t level, std::uint16_t face)
{
    return AllocBufferUpdate(buffer, size, offset, level, face);
}
}
