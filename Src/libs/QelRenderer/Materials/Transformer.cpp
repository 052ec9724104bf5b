/*
 * Supplies the world and projection matrices of a draw through commands that copy them into
 * parameter memory. SetMatrices stores a new pair, normally called by a TransformerVisitor that a
 * worker carries to the modifier. WriteParameters then registers WriteMatrix once per matrix the
 * layout has room for, and the user word tells the two copies apart.
 */
#include "QelRenderer/Materials/Transformer.h"

#include <cstring>
#include <new>

#include "QelRenderer/Io/Serializer.h"

namespace QelRenderer
{
std::uint32_t Transformer::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::Transformer);
}

bool Transformer::WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t)
{
    if (target.layout == nullptr)
        return false;
    bool written = false;
    const char* const names[2] = {"WORLD", "PROJECTION"};
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        // A name without a contiguous run is passed over, since WriteMatrix copies all 64 bytes in
        // one block.
        const ParameterRun run = FindParameterRun(*target.layout, names[i]);
        if (!run.contiguous)
            continue;
        // The call stands left of the ||, so PROJECTION is still registered after WORLD has
        // succeeded; the other way round, short-circuiting would skip it.
        written = AddBufferCommand<Transformer>(target.layout, &Transformer::WriteMatrix, 0, names[i], MATRIX_BYTES,
                                                i) ||
                  written;
    }
    return written;
}

void Transformer::WriteMatrix(std::uint8_t* destination, std::uintptr_t, std::uint32_t userWord)
{
    const Math::Matrix4& matrix = userWord == 0 ? m_world : m_projection;
    std::memcpy(destination, matrix.m.data(), MATRIX_BYTES);
}

bool Transformer::Serialize(Serializer& serializer)
{
    serializer.Context().FlushPendingObjects();
    return !serializer.Context().HasFailed();
}

bool Transformer::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitModifier(this);
}

void Transformer::SetMatrices(const Math::Matrix4& world, const Math::Matrix4& projection)
{
    m_world = world;
    m_projection = projection;
    MarkChanged();
}

bool TransformerVisitor::VisitModifier(PropertyModifier* modifier)
{
    // The type id is compared before the cast because this visit accepts a PropertyModifier of any
    // type. The answer is true whether or not the matrices were set.
    if (modifier != nullptr && modifier->GetTypeId() == Transformer::GetClassTypeId())
        static_cast<Transformer*>(modifier)->SetMatrices(m_world, m_projection);
    return true;
}

Transformer* NewTransformer()
{
    return new (std::nothrow) Transformer();
}

TransformerVisitorWorker* NewTransformerVisitorWorker()
{
    return new (std::nothrow) TransformerVisitorWorker();
}
}
