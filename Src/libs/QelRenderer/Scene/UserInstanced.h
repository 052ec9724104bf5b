#pragma once  // Src/libs/QelRenderer/Scene/UserInstanced.h
#include <cstdint>
#include <string>

#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
// A ready-made block of per-instance records read from a scene-object file: the layout naming the instance
// streams, the record count and the raw records. The draw item is drawn once per record; the records reach its
// instance records through a fill writer. The records live in shared chunks of 1 MiB rather than one allocation
// each. Read on the process thread, drawn and destroyed on the render thread.
class UserInstanced : public PropertyModifier
{
public:
    static constexpr std::uint32_t CHUNK_DATA_BYTES = 1048576;
    // Bytes a block takes beyond its records.
    static constexpr std::uint32_t BLOCK_OVERHEAD = 8;

    // One shared allocation of record blocks: bytes handed out, blocks still living in it, then the data.
    struct RecordChunk
    {
        std::int32_t used = 0;
        std::int32_t users = 0;
        std::uint8_t data[CHUNK_DATA_BYTES];
    };
    struct RecordBlock
    {
        RecordChunk* chunk = nullptr;
        std::uint8_t* records = nullptr;  // null: no memory
    };

    UserInstanced() = default;
    // Releases the records; the layout is the registry's shared one, which the registry keeps.
    ~UserInstanced() override;

    // The name hash of "QelRenderer::UserInstanced", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }
    bool IsGeometryGenerator() const override { return true; }
    // Every element of the layout, in order, as the instance streams; no parameters.
    void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams) override;
    std::int32_t GetInstanceCount() const override { return static_cast<std::int32_t>(m_count); }
    // The generator update (record.context: a GeneratorUpdateContext). With registerFill it registers the fill of
    // the layout's elements (one run, the record size) for the destination layout and answers false; otherwise it
    // sets the Property's instance count to the records held (0 without memory). True.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    // The layout (an object reference), the count and the raw records. Reading refuses, with one log line, a
    // count whose records do not fit a chunk or the bytes left in the stream, and records given no memory.
    bool Serialize(Serializer& handle) override;
    bool Accept(PropertyVisitor& visitor) override;

    // The fill writer: the Property's instance count of records (never more than held), each the layout's
    // record size, into the destination records.
    void FillRecords(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

    // Under the chunk lock: a block for count records of the layout from the current chunk, or a new current
    // chunk when the rest does not hold it. A block larger than a chunk gets no memory (records null). Replaces
    // the modifier's block, which must have been released. Any thread.
    RecordBlock AllocateRecords(std::uint32_t count);
    // Under the chunk lock: leaves the chunk (freed with its last block) and clears the block. A block whose
    // records lie outside its chunk's data leaves the chunk's user count alone. Any thread.
    void ReleaseRecords();

    // Sets the layout (the caller keeps it alive) and count, for modifiers made in code.
    void Set(InputLayout* layout, std::uint32_t count);
    InputLayout* GetLayout() const { return m_layout; }
    std::uint32_t GetCount() const { return m_count; }
    RecordBlock& Block() { return m_block; }
    // The current chunk (null when none), for tests and statistics.
    static const RecordChunk* GetCurrentChunk();

private:
    InputLayout* m_layout = nullptr;
    std::uint32_t m_count = 0;
    RecordBlock m_block;
    std::string m_streamNames;  // the layout's element names joined by '|', made at the fill's registration
};
}
