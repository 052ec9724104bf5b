#pragma once  // Src/libs/QelRenderer/Resources/BufferReference.h
#include <atomic>
#include <cstdint>

namespace QelRenderer
{
class InputLayout;

class BufferReferenceBase
{
public:
    virtual ~BufferReferenceBase() = default;
};

// A device buffer as the game sees it: its layout, size and state. Made from the process-wide pool on any
// thread, changed on the render thread, reference-counted with interlocked operations.
class BufferReference : public BufferReferenceBase
{
public:
    enum Usage : std::uint32_t
    {
        USAGE_VERTEX = 0x1,
        USAGE_INDEX = 0x2,
        USAGE_TEXTURE = 0x8,
        USAGE_TEXTURE_2D = 0x20,
        USAGE_TEXTURE_VOLUME = 0x40,
        USAGE_TEXTURE_CUBE = 0xA0,
        USAGE_RAW_DATA = 0x400,
        USAGE_PARAMETERS = 0x1004,
        USAGE_NO_STORED_DATA = 0x1000,
    };
    enum State : std::uint32_t
    {
        STATE_READY = 0x1,
        STATE_CREATED = 0x8,
        STATE_PENDING = 0x10,
        STATE_UPDATED = 0x800,
    };
    // Called when the last reference goes; the device layer installs one that releases the device object.
    using Destroyer = void (*)(BufferReference* buffer);

    BufferReference(std::uint32_t usage, InputLayout* layout, std::uint32_t byteSize);

    // The layout's record size in bytes; 0 without layout.
    std::uint32_t GetStride() const;
    // Whole records in the buffer; 0 without layout or with a record size of 0.
    std::uint32_t GetCount() const;
    // The layout's offset of the named element; 0 and size 0 without layout.
    std::uint32_t GetElementOffset(const char* name, std::uint32_t* sizeOut, bool itemOnly) const;

    void AddRef() { m_references.fetch_add(1); }
    // Nothing at 0 references; the last one destroys the buffer (through the installed destroyer, else back to
    // the pool).
    void Release();
    std::int32_t GetReferences() const { return m_references.load(); }

    void MarkReady() { m_state = (m_state & ~(STATE_CREATED | STATE_PENDING)) | STATE_READY; }
    void SetStatusBit() { m_state |= STATE_UPDATED; }
    void ClearStatusBit() { m_state &= ~STATE_UPDATED; }

    static void SetDestroyer(Destroyer destroyer);

    std::uint32_t m_usage;
    InputLayout* m_layout;
    std::uint32_t m_byteSize;
    std::int32_t m_dynamic = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint16_t m_words[2] = {};
    void* m_deviceObject = nullptr;
    std::uint32_t m_state = STATE_CREATED;

private:
    std::atomic<std::int32_t> m_references{0};
};

// From the process-wide pool (growth 1024, 16-byte aligned elements); null when memory is exhausted.
BufferReference* AllocBufferReference(std::uint32_t usage, InputLayout* layout, std::uint32_t byteSize);
// Destroys the record and gives it back to the pool; null is ignored.
void FreeBufferReference(BufferReference* buffer);
// Records of the pool now handed out.
std::int32_t BufferReferencesInUse();
}
