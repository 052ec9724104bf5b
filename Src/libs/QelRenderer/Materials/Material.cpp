/*
 * Holds named shader parameters in a byte block whose offsets come from a shared input layout, and
 * moves them between callers, cooked streams and draw buffers. Declaring parameters or reading a
 * stream lays the block out; SetParameter then edits bytes in place. WriteParameters copies
 * nothing itself: it adds commands that later run CopyParameter, which reads the block at that
 * moment, so a new value needs no new command. MaterialVisitor arrives through Accept and animates
 * one parameter with the same getters and setters. Each Serialize both reads and writes, so the
 * order of its calls is the stream format.
 */
#include "QelRenderer/Materials/Material.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferSerialization.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"

namespace QelRenderer
{
void Material::StreamBuffer::Clear()
{
    // Only the bytes are freed; the layout pointer is just dropped, since the registry owns the
    // layout.
    delete[] m_data;
    m_data = nullptr;
    m_layout = nullptr;
    m_size = 0;
}

bool Material::StreamBuffer::Reset(InputLayout* layout)
{
    // Emptying first means both failure returns below leave neither layout nor data behind.
    Clear();
    if (layout == nullptr)
        return false;
    const std::uint32_t size = layout->GetSize();
    // A layout of size 0 still gets one byte, while m_size stays 0 so no range check lets that
    // byte be used. The trailing parentheses zero the block.
    m_data = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]();
    if (m_data == nullptr)
        return false;
    m_layout = layout;
    m_size = size;
    return true;
}

std::uint32_t Material::StreamBuffer::FindParameter(const char* name, std::uint32_t* sizeOut) const
{
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    if (m_layout != nullptr && name != nullptr)
    {
        // The last argument selects the size reported: false for the whole parameter, true for a
        // single item of it, as ItemRange uses both.
        offset = m_layout->GetOffset(name, &size, false);
        if (size == 0)
            offset = 0;
    }
    if (sizeOut != nullptr)
        *sizeOut = size;
    return offset;
}

// Turns an item run into a byte range that both copy directions share. For a 64-byte parameter of
// 16-byte items, firstIndex 3 and count 2 give skip 48 and length min(32, 16) = 16, so the second
// item is dropped. False means there is nothing to copy.
bool Material::StreamBuffer::ItemRange(const char* name, std::uint32_t count, std::uint32_t firstIndex,
                                       std::uint32_t& offset, std::uint32_t& length) const
{
    offset = 0;
    length = 0;
    if (m_layout == nullptr || m_data == nullptr || name == nullptr)
        return false;
    std::uint32_t whole = 0;
    std::uint32_t item = 0;
    const std::uint32_t start = m_layout->GetOffset(name, &whole, false);
    m_layout->GetOffset(name, &item, true);
    if (whole == 0 || item == 0 || start + whole > m_size)
        return false;
    // The product is taken in 64 bits so that a huge firstIndex cannot wrap round to a small
    // offset inside the parameter.
    const std::uint64_t skip = std::uint64_t(firstIndex) * item;
    if (skip >= whole)
        return false;
    offset = start + static_cast<std::uint32_t>(skip);
    length = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(count) * item, whole - skip));
    return length != 0;
}

std::uint32_t Material::StreamBuffer::SetParameter(const char* name, const void* values, std::uint32_t count,
                                                   std::uint32_t firstIndex, std::uint32_t valuesSize)
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (values == nullptr || !ItemRange(name, count, firstIndex, offset, length))
        return 0;
    // This second cut is in bytes, not items, so a short source may end in the middle of an item;
    // the rest of that item keeps its old bytes.
    length = std::min(length, valuesSize);
    std::memcpy(m_data + offset, values, length);
    return length;
}

std::uint32_t Material::StreamBuffer::GetParameter(const char* name, void* out, std::uint32_t count,
                                                   std::uint32_t firstIndex, std::uint32_t outSize) const
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (out == nullptr || !ItemRange(name, count, firstIndex, offset, length))
        return 0;
    length = std::min(length, outSize);
    std::memcpy(out, m_data + offset, length);
    return length;
}

std::uint32_t Material::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::Material);
}

bool Material::DeclareParameters(const InputElementDesc* declaration, std::uint32_t count)
{
    // An empty declaration is a valid request: it succeeds and leaves the material without
    // parameters.
    m_block.Clear();
    if (declaration == nullptr || count == 0)
        return true;
    InputLayout* layout = FindOrCreateLayout(declaration, count, InputLayout::UNKNOWN_SIZE);
    if (layout == nullptr || !m_block.Reset(layout))
    {
        Common::DebugPrint("Material: a block of %u parameters cannot be made\n", count);
        return false;
    }
    return true;
}

// Layouts are shared, so the current one is not extended; its elements plus the new one are looked
// up or registered as another layout. If that fails, the block is untouched.
bool Material::AddParameter(const InputElementDesc& element)
{
    ParameterDeclarationList elements;
    if (InputLayout* old = m_block.GetLayout())
    {
        for (std::uint32_t i = 0; i < old->GetElementCount(); ++i)
            elements.push_back(old->GetElement(i));
    }
    elements.push_back(element);
    InputLayout* layout =
        FindOrCreateLayout(elements.data(), static_cast<std::uint32_t>(elements.size()), InputLayout::UNKNOWN_SIZE);
    if (layout == nullptr)
        return false;
    const std::uint32_t oldSize = m_block.GetSize();
    // The values must be copied out before Reset, which frees the old block. Without a layout the
    // size is 0 and this copy is empty.
    std::vector<std::uint8_t> old(m_block.GetData(), m_block.GetData() + oldSize);
    if (!m_block.Reset(layout))
        return false;
    if (!old.empty())
        std::memcpy(m_block.GetData(), old.data(), std::min(oldSize, m_block.GetSize()));
    return true;
}

void Material::SetParameter(const char* name, const void* values, std::uint32_t count, std::uint32_t firstIndex,
                            std::uint32_t valuesSize)
{
    if (m_block.GetLayout() == nullptr)
        return;
    m_block.SetParameter(name, values, count, firstIndex, valuesSize);
    // The mark is set whenever a layout exists, even if the name was absent and no byte was
    // copied.
    MarkChanged();
}

// Adds one command per element, matched to the destination by name and size. The offsets are fixed
// here from the current layout, whereas the values are fetched when a command runs.
bool Material::WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t)
{
    InputLayout* own = m_block.GetLayout();
    if (own == nullptr || own->GetElementCount() == 0)
        return true;
    if (target.layout == nullptr)
        return false;
    for (std::uint32_t i = 0; i < own->GetElementCount(); ++i)
    {
        std::uint32_t size = 0;
        const std::uint32_t offset = own->GetOffsetOfIndex(i, &size, false);
        // Offset and size share one 32-bit word, 16 bits each, so a larger value would spill into
        // the other half. Offset 32 with size 16 packs as 0x00200010. An element that does not fit
        // is logged and skipped; the others still get their commands.
        if (offset > 0xFFFF || size > 0xFFFF)
        {
            Common::DebugPrint("Material: parameter \"%s\" at %u of %u bytes gets no copy command\n",
                               own->GetElement(i).name, offset, size);
            continue;
        }
        AddBufferCommand<Material>(target.layout, &Material::CopyParameter, 0, own->GetElement(i).name, size,
                                   offset << 16 | size);
    }
    return false;
}

void Material::CopyParameter(std::uint8_t* destination, std::uintptr_t, std::uint32_t packed)
{
    const std::uint32_t offset = packed >> 16;
    const std::uint32_t size = packed & 0xFFFF;
    // The block may have been emptied or replaced by a smaller one since the command was built; a
    // range past its end is then skipped and the destination keeps its bytes. The sum of two
    // 16-bit values cannot overflow.
    if (m_block.GetData() == nullptr || offset + size > m_block.GetSize())
        return;
    std::memcpy(destination, m_block.GetData() + offset, size);
}

namespace
{
Texture* TextureAt(const std::vector<Texture*>& textures, std::int32_t index)
{
    return index >= 0 && std::size_t(index) < textures.size() ? textures[std::size_t(index)] : nullptr;
}

// A null entry counts as not ready, while an empty list is ready.
bool AllTexturesReady(const std::vector<Texture*>& textures)
{
    for (const Texture* texture : textures)
    {
        if (texture == nullptr || !texture->IsReady())
            return false;
    }
    return true;
}
}

Texture* Material::GetTexture(std::int32_t index) const
{
    return TextureAt(m_textures, index);
}

bool Material::AreTexturesReady() const
{
    return AllTexturesReady(m_textures);
}

void Material::DeclareParameters(ParameterDeclarationList& list)
{
    const InputLayout* layout = m_block.GetLayout();
    if (layout == nullptr)
        return;
    list.reserve(list.size() + layout->GetElementCount());
    for (std::uint32_t i = 0; i < layout->GetElementCount(); ++i)
        list.push_back(layout->GetElement(i));
}

Texture* SerializeTextureDesc(Serializer& handle, Texture* texture)
{
    SerializerContext& context = handle.Context();
    char* path = nullptr;
    char* name = nullptr;
    // When reading, both pointers stay null until the strings are read, and the texture argument
    // is not used. The casts are needed because the same call serves both directions through a
    // non-const pointer.
    if (!context.IsReading() && texture != nullptr)
    {
        path = const_cast<char*>(texture->m_desc.GetPath());
        name = const_cast<char*>(texture->m_desc.GetName());
    }
    {
        Serializer texts(context);
        // The bucket copies what it keeps: the read texts go with the context.
        SerializeString(context, &path, true);
        SerializeString(context, &name, true);
    }
    if (!context.IsReading())
        return texture;
    // Checked before the texts are used, so a broken stream never triggers a bucket lookup.
    if (context.HasFailed())
        return nullptr;
    Texture* found = nullptr;
    if (context.GetBucket() != nullptr)
    {
        TextureDesc desc;
        desc.SetPath(path);
        desc.SetName(name);
        found = context.GetBucket()->GetTexture(desc);
    }
    else
        context.Fail("a texture description without a bucket to find it in");
    return found;
}

bool Material::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    {
        Serializer block(context);
        InputLayout* layout = m_block.GetLayout();
        {
            Serializer layoutHandle(context);
            // When reading, this replaces the local layout with the one the stream refers to; the
            // block still has its old layout until Reset below.
            SerializeReference(context, &layout);
        }
        std::int32_t size = layout != nullptr ? static_cast<std::int32_t>(layout->GetSize()) : 0;
        SerializeInt32(context, &size);
        if (context.HasFailed())
            return false;
        if (context.IsReading())
        {
            // Computed again because the layout may have changed in the read above, and size now
            // holds the stream's number.
            const std::int32_t expected = layout != nullptr ? static_cast<std::int32_t>(layout->GetSize()) : 0;
            if (size != expected)
            {
                Common::DebugPrint("Material: %d data bytes for a layout of %d\n", size, expected);
                context.Fail("a material's data size differs from its layout");
                return false;
            }
            // The check comes before Reset, so a truncated stream fails while the old block is
            // still intact.
            if (!context.CheckRemaining(std::uint32_t(size), "a material's data"))
                return false;
            if (layout != nullptr && !m_block.Reset(layout))
            {
                context.Fail("no memory for a material's data");
                return false;
            }
            if (layout == nullptr)
                m_block.Clear();
        }
        if (layout != nullptr && size > 0)
        {
            // A raw transfer would keep each value's byte order, so swapped streams go through the
            // layout component by component, as does the counting pass. Otherwise the whole block
            // moves at once.
            if (context.IsCountingOnly() || context.GetByteSwap() != 0)
                SerializeData(block, *layout, m_block.GetData(), 1);
            else
                context.Transfer(m_block.GetData(), std::uint32_t(size));
        }
    }
    std::int32_t count = static_cast<std::int32_t>(m_textures.size());
    SerializeInt32(context, &count);
    if (context.IsReading())
    {
        // Each description takes at least its two string lengths.
        if (count < 0 || !context.CheckRemaining(std::uint64_t(count) * 8, "a material's textures"))
        {
            context.Fail("a material's texture count passes the stream");
            return false;
        }
        // The slots start as null, so when a read fails part way the textures not reached are null
        // rather than stale.
        m_textures.assign(std::size_t(count), nullptr);
    }
    // When writing, the call hands back the pointer it was given, so the assignment changes
    // nothing.
    for (std::int32_t i = 0; i < count && !context.HasFailed(); ++i)
        m_textures[std::size_t(i)] = SerializeTextureDesc(handle, m_textures[std::size_t(i)]);
    if (context.IsReading())
        MarkChanged();
    return !context.HasFailed();
}

bool Material::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitMaterial(this);
}

AbstractMaterial* AbstractMaterial::Create()
{
    return new (std::nothrow) AbstractMaterial();
}

std::uint32_t AbstractMaterial::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::AbstractMaterial);
}

Texture* AbstractMaterial::GetTexture(std::int32_t index) const
{
    return TextureAt(m_textures, index);
}

bool AbstractMaterial::AreTexturesReady() const
{
    return AllTexturesReady(m_textures);
}

void AbstractMaterial::AddParameters(const InputElementDesc* declaration, std::uint32_t count)
{
    if (declaration != nullptr)
        m_declarations.insert(m_declarations.end(), declaration, declaration + count);
}

void AbstractMaterial::DeclareParameters(ParameterDeclarationList& list)
{
    list.insert(list.end(), m_declarations.begin(), m_declarations.end());
}

bool AbstractMaterial::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    std::int32_t count = static_cast<std::int32_t>(m_declarations.size());
    SerializeInt32(context, &count);
    if (context.IsReading())
    {
        // The count is widened before multiplying, so a large one cannot wrap and pass the check;
        // only then is memory taken for it.
        if (count < 0 || !context.CheckRemaining(std::uint64_t(count) * InputElementDesc::IMAGE_SIZE,
                                                 "an abstract material's declarations"))
        {
            context.Fail("an abstract material's declaration count passes the stream");
            return false;
        }
        m_declarations.assign(std::size_t(count), InputElementDesc());
    }
    for (InputElementDesc& element : m_declarations)
        SerializeElement(handle, element);
    return !context.HasFailed();
}

MaterialVisitor::MaterialVisitor(const char* name, const float* target, std::uint32_t floatCount,
                                 std::uint32_t elementCount, std::uint32_t firstIndex, float duration, bool normalise)
    : m_elementCount(elementCount), m_firstIndex(firstIndex), m_floatCount(std::min(floatCount, MAX_FLOATS)),
      m_normalise(normalise), m_duration(duration)
{
    // Copying one character less than the zeroed array holds keeps the terminator for long names.
    // A null name leaves an empty text.
    if (name != nullptr)
        std::strncpy(m_name, name, sizeof(m_name) - 1);
    if (target != nullptr)
        std::memcpy(m_target, target, sizeof(float) * m_floatCount);
}

// Advances the clock, clamped so the blend ends exactly at factor 1, and applies 3t² - 2t³. With
// duration 2 and elapsed 0.5, t is 0.25 and the factor is 2.5 * 0.0625 = 0.15625.
void MaterialVisitor::UpdateDelay(float elapsed)
{
    m_elapsed = std::min(m_elapsed + elapsed, m_duration);
    const float t = m_duration > 0.0f ? m_elapsed / m_duration : 1.0f;
    m_factor = (3.0f - 2.0f * t) * t * t;
}

bool MaterialVisitor::VisitMaterial(Material* material)
{
    if (material == nullptr)
        return true;
    // Without a duration the target is written as given, with neither blending nor normalising.
    if (m_duration <= 0.0f)
    {
        material->SetParameter(m_name, m_target, m_elementCount, m_firstIndex, sizeof(float) * m_floatCount);
        return true;
    }
    // The start value is captured only while no time has passed, so a visit must come before the
    // first UpdateDelay; otherwise the blend starts from zeros. At this point the factor is still
    // 0, so the captured value is written back.
    if (m_elapsed == 0.0f)
        material->GetParameter(m_name, m_start, m_elementCount, m_firstIndex, sizeof(m_start));
    float values[MAX_FLOATS] = {};
    for (std::uint32_t i = 0; i < m_floatCount; ++i)
        values[i] = m_target[i] * m_factor + m_start[i] * (1.0f - m_factor);
    // A linear mix of two unit vectors is shorter than 1: halfway between (1, 0, 0) and (0, 1, 0)
    // the length is about 0.707.
    if (m_normalise && m_floatCount == 3)
        NormaliseFast(values);
    material->SetParameter(m_name, values, m_elementCount, m_firstIndex, sizeof(float) * m_floatCount);
    return true;
}

void NormaliseFast(float values[3])
{
    const float lengthSquared = values[0] * values[0] + values[1] * values[1] + values[2] * values[2];
    const float half = 0.5f * lengthSquared;
    // Halving the float's bits roughly halves its exponent, which gives a first guess at 1 / sqrt.
    // For a squared length of 4 the guess is about 0.4831, and the step below brings it to about
    // 0.4992 against the exact 0.5. A zero vector stays zero, as y is finite and nothing is
    // divided.
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<std::uint32_t>(lengthSquared) >> 1));
    y = y * (1.5f - half * y * y);
    for (int i = 0; i < 3; ++i)
        values[i] *= y;
}

Material* NewMaterial()
{
    return new (std::nothrow) Material();
}
}
