/*
 * Draws a sorted list of items with as few state changes as their grouping allows. DrawRenderList
 * splits the list by effect, DrawRange splits each part by geometry and queues it in m_batchList
 * or m_instancedList, and the flush methods commit parameters, run the effect's passes and draw.
 * Queue entries hold indices into m_items, which is set for the length of DrawRenderList, so both
 * queues are emptied before it ends. Items of one group have to be adjacent, since groups are
 * found by comparing neighbouring keys. DrawItem stands apart and draws a single geometry at once.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Common/DebugOutput.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
using namespace D3D9;

namespace
{
constexpr std::size_t INSTANCING_THRESHOLD = 4;  // larger geometry groups are drawn instanced
constexpr std::uint32_t MIN_INSTANCE_SPARE = 512;
constexpr std::size_t MARKER_CHARACTERS = 512;

// A begin-and-end performance event of the name (cut to 512 characters).
// Widened on the stack: markers go with every batched and instanced draw.
void Marker(std::string_view name)
{
    char16_t wide[MARKER_CHARACTERS + 1];
    const std::size_t count = std::min(name.size(), MARKER_CHARACTERS);
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < count; ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    wide[count] = u'\0';
    D3DPERF_BeginEvent(0xFFFFFFFF, wide);
    D3DPERF_EndEvent();
}

// An effect set on the item overrides the one of its Property. The result can be null, which
// DrawRenderList tests for.
EffectCompiler* EffectOfItem(const DrawItem& item)
{
    return item.effect != nullptr ? item.effect : item.GetDrawGeometry()->GetProperty().GetEffect();
}

// One modifier that is not shareable rules out instancing for the whole Property; empty entries do
// not count against it.
bool AllowsInstancing(Property& property)
{
    for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
    {
        PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsShareable())
            return false;
    }
    return true;
}
}

// Dereferences the geometry without a test, so callers must pass a draw that has one.
void Renderer::DrawGeometryRange(const DrawGeometry& draw)
{
    const Geometry* geometry = draw.GetGeometry();
    if (geometry->IsIndexed())
        DrawIndexedPrimitives(draw);
    else
        DrawPrimitives(draw);
}

// Takes the first modifier whose type id equals that of Camera; this equality is what justifies
// the static_cast. Null means that there is no current Property or that it holds no camera.
Camera* Renderer::FindCurrentCamera() const
{
    if (m_currentProperty == nullptr)
        return nullptr;
    const std::uint32_t cameraId = Camera::GetClassTypeId();
    for (std::int32_t i = 0; i < m_currentProperty->GetModifierCount(); ++i)
    {
        PropertyModifier* modifier = m_currentProperty->GetEntry(i).modifier;
        if (modifier != nullptr && modifier->GetTypeId() == cameraId)
            return static_cast<Camera*>(modifier);
    }
    return nullptr;
}

// Gathers the frame times, the camera and, when an item is given, its link and node. Without an
// item those fields keep the defaults of the context.
ParameterWriteContext Renderer::MakeWriteContext(const struct DrawItem* item) const
{
    ParameterWriteContext context;
    context.frameNumber = m_frameCounter;
    context.frameSeconds = m_frameTimes[0];
    context.gameSeconds = m_frameTimes[1];
    if (item != nullptr)
    {
        context.item = item;
        context.link = item->link;
        context.entry = item->node;
    }
    context.camera = m_currentCamera;
    return context;
}

// Writes the camera's values for one item into a record of the given layout. The writer is looked
// up per layout and registered on first use; if the second lookup still finds none, the record is
// left as it is.
void Renderer::WriteCameraRecord(InputLayout* layout, std::uint8_t* record, const struct DrawItem& item)
{
    if (m_currentCamera == nullptr || layout == nullptr || record == nullptr)
        return;
    BufferCommandArray* writer = m_currentCamera->FindNestedWriter(layout);
    if (writer == nullptr)
    {
        m_currentCamera->RegisterWriters(layout);
        writer = m_currentCamera->FindNestedWriter(layout);
    }
    if (writer == nullptr)
        return;
    const ParameterWriteContext context = MakeWriteContext(&item);
    // The context is a local passed as an integer, so the pointer holds for the duration of this
    // call and no longer.
    writer->Execute(m_currentCamera, record, reinterpret_cast<std::uintptr_t>(&context));
}

// Runs the generators of the item's Property for its Link, provided ClaimGeneratorUpdate grants
// this frame and Link id. DrawRange calls it before committing the Property, so that the commit
// and the instance count see the updated state.
void Renderer::UpdateItemGenerators(const struct DrawItem& item)
{
    Property& property = item.GetDrawGeometry()->GetProperty();
    if (item.link == nullptr || !property.ClaimGeneratorUpdate(m_frameCounter, item.link->id))
        return;
    BufferReference* buffer = property.GetBuffer(2);
    LockedBuffer locked;
    // The particle buffer gets its device object on demand. If that or the lock fails, the
    // generators still run, with neither buffer nor memory in their context.
    if (buffer != nullptr && (buffer->m_deviceObject != nullptr || CreateDeviceObject(buffer)))
        LockBuffer(buffer, 0, 0, 0, nullptr, false, false, &locked);
    GeneratorUpdateContext context;
    context.property = &property;
    // Buffer and memory are passed together or not at all, so a generator does not see a buffer it
    // has no memory for.
    context.particleBuffer = locked.data != nullptr ? buffer : nullptr;
    context.particleMemory = locked.data;
    context.link = item.link;
    context.entry = item.node;
    context.camera = m_currentCamera;
    context.frameNumber = m_frameCounter;
    context.realSeconds = m_frameTimes[0];
    context.gameSeconds = m_frameTimes[1];
    ParameterWriteRecord record;
    record.context = &context;
    record.stampKey = m_frameCounter;
    // A generator that also feeds a per-frame parameter (the grass centre) writes it here, before the commit
    // hands the block to the effect.
    BufferReference* frame = property.GetBuffer(1);
    LockedBuffer frameLocked;
    // Unlike the particle buffer, this one is not created here: without a device object its target
    // is left unset.
    if (frame != nullptr && frame->m_deviceObject != nullptr &&
        LockBuffer(frame, 0, 0, 0, nullptr, false, false, &frameLocked) && frameLocked.data != nullptr)
        record.targets[1] = ParameterTarget{frame->m_layout, frameLocked.data};
    // Both locks are held across this call because the context and the record carry raw pointers
    // into the locked memory.
    property.UpdateGenerators(record);
    if (frameLocked.data != nullptr)
        UnlockBuffer(frame, 0, 0);
    if (locked.data != nullptr)
        UnlockBuffer(buffer, 0, 0);
}

// Fills count consecutive records for one item: the generators write first, then the camera writes
// the first record, and its world values are copied to the rest. The caller provides room for
// count records of the layout's size.
void Renderer::WriteGeneratorRecords(InputLayout* layout, std::uint8_t* records, std::uint32_t count,
                                     const struct DrawItem& item)
{
    Property& property = item.GetDrawGeometry()->GetProperty();
    BufferReference* buffer = property.GetBuffer(2);
    LockedBuffer locked;
    if (buffer != nullptr && buffer->m_deviceObject != nullptr)
        LockBuffer(buffer, 0, 0, 0, nullptr, true, false, &locked);
    GeneratorUpdateContext request;
    // Marks the request as a registration: it names a layout and sets no parameter targets, so
    // WriteBufferParameters is called below for the writer it registers.
    request.registerFill = true;
    request.destinationLayout = layout;
    ParameterWriteRecord record;
    record.context = &request;
    record.stampKey = m_frameCounter;
    GeneratorFillContext fill{1, &property, locked.data, layout};
    for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
    {
        PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier == nullptr || !modifier->IsGeometryGenerator())
            continue;
        // A generator registers its fill writer for a layout the first time it is drawn into one.
        if (modifier->FindNestedWriter(layout) == nullptr)
        {
            record.currentEntry = i;
            modifier->WriteBufferParameters(record, 2);
        }
        // Looked up again because the registration above may have added it; a generator that still
        // has no writer for this layout contributes nothing.
        if (BufferCommandArray* writer = modifier->FindNestedWriter(layout))
            writer->Execute(modifier, records, reinterpret_cast<std::uintptr_t>(&fill));
    }
    if (locked.data != nullptr)
        UnlockBuffer(buffer, 0, 0);
    // With no records there is no first one for the camera to write into or to copy from.
    if (count == 0)
        return;
    // The points are in their Link's space: one world matrix for the item, the same in each of its records.
    WriteCameraRecord(layout, records, item);
    const std::uint32_t stride = layout->GetSize();
    for (const char* name : {"WORLD", "WORLDPOS"})
    {
        std::uint32_t size = 0;
        const std::uint32_t offset = layout->GetOffset(name, &size, false);
        // A size of 0 means that the layout does not have this name.
        if (size == 0)
            continue;
        // Record 0 is the source, so copying starts at 1. With a stride of 64 and an offset of 16,
        // record 2 receives its value at byte 2 * 64 + 16 = 144.
        for (std::uint32_t r = 1; r < count; ++r)
            std::memcpy(records + std::size_t(r) * stride + offset, records + offset, size);
    }
}

// Sets the camera's per-item values on the effect, using buffer 2 of the current Property as a
// record that is rewritten for every item. True means that something was set, which tells
// FlushBatchList to apply the item's own blocks again. The current Property needs no null test
// because a current camera was found in it.
bool Renderer::SetCameraItemParameters(EffectCompiler& effect, const struct DrawItem& item)
{
    if (m_currentCamera == nullptr)
        return false;
    BufferReference* record = m_currentProperty->GetBuffer(2);
    if (record == nullptr || record->m_layout == nullptr)
        return false;
    if (record->m_deviceObject == nullptr && !CreateDeviceObject(record))
        return false;
    LockedBuffer locked;
    if (!LockBuffer(record, 0, 0, 0, nullptr, false, false, &locked) || locked.data == nullptr)
        return false;
    WriteCameraRecord(record->m_layout, locked.data, item);
    // Unlocked before the effect reads the buffer back through SetBufferParameters.
    UnlockBuffer(record, 0, 0);
    return SetBufferParameters(effect, record) != 0;
}

// Draws the items from first up to but not including last. With a stepShader, that effect replaces
// the items' own effects, except for those that report using their own shader for the step.
void Renderer::DrawRenderList(const struct DrawItem* items, std::size_t first, std::size_t last,
                              EffectCompiler* stepShader)
{
    if (m_device == nullptr || items == nullptr)
        return;
    // The helpers called from here read the items and the camera from these members instead of
    // taking them as parameters; both are cleared again at the end.
    m_items = items;
    m_currentCamera = FindCurrentCamera();
    std::size_t i = first;
    const auto groupEnd = [&](std::size_t start) {
        // Starts one past the first item, so a group has at least one item and the outer loop
        // moves forward each time.
        std::size_t end = start + 1;
        while (end < last && SortKey::SameEffectGroup(items[end].key, items[start].key))
            ++end;
        return end;
    };
    while (i < last)
    {
        const std::size_t j = groupEnd(i);
        // The first item's effect stands for the whole group. If it is missing or does not
        // compile, the group is skipped.
        EffectCompiler* effect = EffectOfItem(items[i]);
        const bool ready = effect != nullptr && effect->EnsureCompiled(this);
        if (!ready)
        {
            i = j;
            continue;
        }
        if (stepShader == nullptr || effect->UsesOwnShader(stepShader))
        {
            DrawRange(i, j, *effect);
            i = j;
            continue;
        }
        // Neighbouring groups that the step shader covers are merged into one range, so its frame
        // parameters are committed once. For groups A, B, C where only C uses its own shader, A
        // and B go into one DrawRange call and C into the next.
        std::size_t k = j;
        while (k < last)
        {
            EffectCompiler* next = EffectOfItem(items[k]);
            if (next != nullptr && next->EnsureCompiled(this) && next->UsesOwnShader(stepShader))
                break;
            k = groupEnd(k);
        }
        if (stepShader->EnsureCompiled(this))
            DrawRange(i, k, *stepShader);
        i = k;
    }
    m_items = nullptr;
    m_currentCamera = nullptr;
}

// Picks one of two paths for each geometry group: batches, with one draw per item, or one
// instanced draw for the group. Each path flushes the other's queue before adding to its own, so
// at most one queue holds entries and the draws keep the order of the list.
void Renderer::DrawRange(std::size_t first, std::size_t end, EffectCompiler& effect)
{
    const struct DrawItem* items = m_items;
    // The frame parameters of the current camera's Property, without blocks: each tree's copy is fresh.
    if (m_currentCamera != nullptr)
        CommitParameters(*m_currentProperty, effect, false);
    std::size_t i = first;
    while (i < end)
    {
        std::size_t groupEnd = i + 1;
        while (groupEnd < end && SortKey::SameGeometryGroup(items[groupEnd].key, items[i].key))
            ++groupEnd;
        const std::size_t n = groupEnd - i;
        DrawGeometry* draw = items[i].GetDrawGeometry();
        Property& property = draw->GetProperty();
        const Geometry* geometry = draw->GetGeometry();
        const bool skinned = geometry->IsSkinned();
        // Groups with a generator take the instanced path whatever their size, even for a single
        // item, since their instances come from the generator.
        const bool perItem = !skinned && property.HasGeometryGenerator();
        const int instancedKind = skinned ? EffectCompiler::KIND_INSTANCED_SKIN : EffectCompiler::KIND_INSTANCED;
        // The comparison is strict: a group of 4 items is batched and a group of 5 is the smallest
        // drawn instanced. The Property's modifiers and the effect must both allow it as well.
        bool instanced = n > INSTANCING_THRESHOLD && AllowsInstancing(property) && effect.AllowsInstancing();
        // An effect that allows instancing without the technique for it draws the group in batches, as one that
        // forbids it would; a generator's group needs its instances and is left out.
        if ((instanced || perItem) && !effect.HasTechnique(instancedKind))
        {
            if (effect.FirstMissingInstancedTechnique())
                Common::DebugPrint("DrawRenderList: effect %s has no instanced technique\n",
                                   effect.GetSourceText().c_str());
            instanced = false;
            if (perItem)
            {
                i = groupEnd;
                continue;
            }
        }
        if (!instanced && !perItem)
        {
            FlushInstancedList();
            // The batch will put other parameters on the effect, so the next instanced group has
            // to commit its Property again even if it is the same one as before.
            m_lastProperty = nullptr;
            GetVertexDeclaration(*geometry, nullptr);
            // One entry per run of items of one Property.
            std::size_t run = i;
            // Properties are compared by address and just between neighbours: items with P, P, Q
            // give the entries [0, 2) and [2, 3), while P, Q, P gives three.
            while (run < groupEnd)
            {
                Property* runProperty = &items[run].GetDrawGeometry()->GetProperty();
                std::size_t runEnd = run + 1;
                while (runEnd < groupEnd && &items[runEnd].GetDrawGeometry()->GetProperty() == runProperty)
                    ++runEnd;
                // A flush selects one technique for the entire list, so skinned and unskinned
                // entries cannot wait in it together.
                if (!m_batchList.empty() && m_batchSkinned != skinned)
                    FlushBatchList(effect);
                m_batchSkinned = skinned;
                m_batchList.push_back(BatchEntry{runProperty, nullptr, run, runEnd, 1});
                run = runEnd;
            }
            i = groupEnd;
            continue;
        }

        FlushBatchList(effect);
        // The instanced queue is likewise drawn with one effect and one technique, so a change in
        // either empties it first.
        if (!m_instancedList.empty() && (m_instancedEffect != &effect || m_instancedSkinned != skinned))
            FlushInstancedList();
        std::uint32_t instances = static_cast<std::uint32_t>(n);
        bool drop = false;
        if (&property != m_lastProperty)
        {
            // Parameter blocks are applied when a group is queued, not when it is drawn. Entries
            // that wait for the previous Property must therefore be drawn before this one's blocks
            // replace them.
            FlushInstancedList();
            if (!perItem)
            {
                InputLayoutMapData* node = nullptr;
                drop = !CommitParameters(property, effect, true, &node) ||
                       !ApplyParameterBlocks(property, effect, node);
            }
            m_lastProperty = &property;
        }
        if (perItem)
        {
            // The instance total is the sum over the items, not their number: items with 10, 0 and
            // 25 instances need 35 records. The first commit that fails ends the loop and drops
            // the whole group, as does a total of 0.
            instances = 0;
            for (std::size_t k = i; k < groupEnd && !drop; ++k)
            {
                Property& itemProperty = items[k].GetDrawGeometry()->GetProperty();
                UpdateItemGenerators(items[k]);
                drop = !CommitParameters(itemProperty, effect, true);
                instances += itemProperty.GetInstanceCount();
            }
            drop = drop || instances == 0 || !ApplyParameterBlocks(property, effect, nullptr);
        }
        drop = drop || !effect.SelectTechnique(instancedKind);
        if (!drop)
        {
            m_instancedEffect = &effect;
            m_instancedSkinned = skinned;
            m_instancedList.push_back(InstancedEntry{draw, i, groupEnd, instances, perItem});
        }
        i = groupEnd;
    }
    // Both queues are emptied here because their entries refer to this effect and to positions in
    // the current item list.
    FlushBatchList(effect);
    FlushInstancedList();
}

// Draws the queued entries inside each pass of the effect, so an entry writes its instance records
// anew per pass: 100 instances in an effect with two passes take up 200 records.
void Renderer::FlushInstancedList()
{
    if (m_instancedList.empty())
        return;
    EffectCompiler& effect = *m_instancedEffect;
    effect.RenderPasses(this, [&]() {
        for (const InstancedEntry& entry : m_instancedList)
            DrawInstancedEntry(effect, entry);
    });
    // Without this the repeat counts of the instanced bind would carry over into later plain
    // draws. It comes before the clear because it reads the last entry.
    ResetStreamFrequencies(*m_instancedList.back().draw->GetGeometry());
    m_instancedList.clear();
}

// Makes room for count records in the effect's instance buffer and leaves InstancesWritten at the
// record where writing may start. The buffer is filled from front to back over successive draws
// and is replaced when it cannot hold count records at all.
bool Renderer::EnsureInstanceBuffer(EffectCompiler& effect, std::uint32_t count)
{
    InputLayout* layout = effect.GetInstanceLayout();
    if (layout == nullptr || layout->GetSize() == 0)
    {
        Common::DebugPrint("DrawRenderList: effect %s has no instance layout\n", effect.GetSourceText().c_str());
        return false;
    }
    const std::uint32_t stride = layout->GetSize();
    BufferReference*& buffer = effect.InstanceBuffer();
    std::uint32_t& used = effect.InstancesWritten();
    const std::uint32_t capacity = buffer != nullptr ? buffer->m_byteSize / stride : 0;
    if (buffer != nullptr && capacity >= count)
    {
        // Starts over at record 0 when the rest is too short: with a capacity of 612 and 550 used,
        // 100 more would end at 650, so used becomes 0.
        if (used + count > capacity)
            used = 0;
        return true;
    }
    if (buffer != nullptr)
        DestroyBuffer(buffer);
    // Allocates count plus a reserve of twice the count, but at least 512 records: 100 instances
    // give 100 + 512 = 612 records, and 1000 give 1000 + 2000 = 3000.
    buffer = NewBuffer((count + std::max(2 * count, MIN_INSTANCE_SPARE)) * stride, BufferReference::USAGE_VERTEX,
                       layout);
    used = 0;
    if (buffer == nullptr)
        return false;
    buffer->m_dynamic = 1;
    if (!CreateDeviceObject(buffer))
        return false;
    // BindGeometryStreams refuses an instance stream that is not ready, so the new buffer is
    // marked as soon as its device object exists.
    buffer->MarkReady();
    return true;
}

// Locks a stretch of the instance buffer, lets each item write its records there, then binds that
// stretch as the instance stream and draws the entry with one call. Runs inside a pass, with the
// technique already selected by DrawRange.
void Renderer::DrawInstancedEntry(EffectCompiler& effect, const InstancedEntry& entry)
{
    Marker("DrawInstanced2");
    if (!EnsureInstanceBuffer(effect, entry.instances))
        return;
    BufferReference* buffer = effect.InstanceBuffer();
    std::uint32_t& used = effect.InstancesWritten();
    InputLayout* layout = buffer->m_layout;
    const std::uint32_t stride = layout->GetSize();
    LockedBuffer locked;
    // Locks just this entry's part: with 200 records used and a stride of 64 it begins at byte
    // 12800. The flag before the result is false when writing starts at the front of the buffer
    // and true when it goes on behind earlier records.
    if (!LockBuffer(buffer, used * stride, entry.instances * stride, 0, nullptr, false, used > 0, &locked))
        return;
    // Every item writes its instance records through its modifiers, the item as context.
    std::uint32_t written = 0;
    // The second condition keeps the writes inside the locked part, since an item may advance by
    // more than one record.
    for (std::size_t k = entry.first; k < entry.end && written < entry.instances; ++k)
    {
        const struct DrawItem& item = m_items[k];
        Property& property = item.GetDrawGeometry()->GetProperty();
        std::uint8_t* itemRecord = locked.data + std::size_t(written) * stride;
        if (entry.perItem)
        {
            // The counts were summed at the commit; an item that grew since then would pass the records locked.
            const std::uint32_t count = property.GetInstanceCount();
            if (count > entry.instances - written)
                break;
            WriteGeneratorRecords(layout, itemRecord, count, item);
            written += count;
            continue;
        }
        // The camera writes first and the item's modifiers second into the same record, so the
        // item's own value stays where both write one parameter.
        WriteCameraRecord(layout, itemRecord, item);
        ParameterWriteContext context = MakeWriteContext(&item);
        ParameterWriteRecord record;
        record.context = &context;
        record.stampKey = m_frameCounter;
        // Points target 2 at the item's place in the instance buffer, so its modifiers write
        // straight into the locked record.
        record.targets[2] = ParameterTarget{layout, itemRecord};
        property.UpdateParameterBuffers(record, true, false);
        // An item that reports 0 instances still moves on by one record, so the next item does not
        // overwrite it.
        written += entry.first + 1 == entry.end ? entry.instances : std::max(1u, property.GetInstanceCount());
    }
    UnlockBuffer(buffer, 0, 0);
    // No blocks here: DrawRange applied them when it queued the entry.
    CommitParameters(entry.draw->GetProperty(), effect, false);
    Marker(effect.GetSourceText());
    const Geometry& geometry = *entry.draw->GetGeometry();
    // Binds from record used on, where this entry's records begin. The counter moves forward after
    // the bind, and if the bind fails it stays put and the next entry writes over these records.
    if (!SetGeometryStreams(geometry, buffer, used, true, entry.instances))
        return;
    used += entry.instances;
    // Parameters were changed within an active pass, and a D3DX effect passes such changes to the
    // device on CommitChanges.
    effect.CommitChanges();
    // Direct3D 9 stream instancing works with indexed draws, so DrawGeometryRange and its plain
    // variant are not used here.
    DrawIndexedPrimitives(*entry.draw);
    // Counts instances, not device calls: one call for 50 instances adds 50.
    m_drawCount += entry.instances;
}

// Works in three steps: select the technique, commit the parameters of all entries, then draw the
// entries in each pass. Committing ahead of the passes lets a failed entry be removed once instead
// of being tested again in each pass.
void Renderer::FlushBatchList(EffectCompiler& effect)
{
    if (m_batchList.empty())
        return;
    // An effect without a skinned technique draws skinned items with the default one.
    if (!effect.SelectTechnique(m_batchSkinned ? EffectCompiler::KIND_SKINNED : EffectCompiler::KIND_DEFAULT))
        effect.SelectTechnique(EffectCompiler::KIND_DEFAULT);
    const struct DrawItem* items = m_items;
    // The predicate does the work: it commits each entry, stores the node for entries that are not
    // shared, and returns true to remove an entry whose commit failed.
    std::erase_if(m_batchList, [&](BatchEntry& entry) {
        if (!entry.property->IsShared())
            return !CommitParameters(*entry.property, effect, true, &entry.node);
        bool committed = true;
        // The commit stands to the left of the &&, so the remaining items are still committed
        // after one has failed; a single failure removes the whole entry.
        for (std::size_t k = entry.first; k < entry.end; ++k)
            committed = CommitParameters(items[k].GetDrawGeometry()->GetProperty(), effect, true) && committed;
        return !committed;
    });
    effect.RenderPasses(this, [&]() {
        // Streams and declaration carry over from entry to entry within a pass: each is set again only when it
        // changes.
        const Geometry* previous = nullptr;
        IDirect3DVertexDeclaration9* previousDeclaration = nullptr;
        for (const BatchEntry& entry : m_batchList)
        {
            Marker("DrawBatch");
            // An entry that is not shared has one Property for all its items, so its blocks are
            // applied once here. Shared ones are applied item by item below.
            if (!entry.property->IsShared())
                ApplyParameterBlocks(*entry.property, effect, entry.node);
            for (std::size_t k = entry.first; k < entry.end; ++k)
            {
                DrawGeometry& draw = *items[k].GetDrawGeometry();
                Property& property = draw.GetProperty();
                if (property.IsShared() && !ApplyParameterBlocks(property, effect, nullptr))
                    continue;
                const Geometry* geometry = draw.GetGeometry();
                if (geometry != previous)
                {
                    // A geometry without a declaration is skipped: drawing it with the one still bound would
                    // read its streams with another layout. (The lookup logged why, once per combination.)
                    IDirect3DVertexDeclaration9* declaration = GetVertexDeclaration(*geometry, nullptr);
                    if (declaration == nullptr)
                        continue;
                    // The declaration is bound before the streams, so it counts as bound even when a stream
                    // then fails; the streams do not.
                    IDirect3DVertexDeclaration9* changed = declaration != previousDeclaration ? declaration : nullptr;
                    previousDeclaration = declaration;
                    // Cleared before the bind so that, if a stream fails, the next item with this
                    // geometry binds again instead of drawing from half-set streams.
                    previous = nullptr;
                    if (!BindGeometryStreams(*geometry, nullptr, 0, changed, 0))
                        continue;
                    previous = geometry;
                }
                // The camera's values for the item go first, so that the item's own parameters of the same
                // names replace them: its blocks are applied again after them.
                if (SetCameraItemParameters(effect, items[k]) && !property.IsShared() && entry.node != nullptr)
                    ApplyParameterBlocks(*entry.property, effect, entry.node);
                // A non-shared entry's Property was committed above and its blocks applied: only a shared one
                // (or one drawn without blocks) commits again per item. A skinned item's palette is its own
                // Link's, as are the bone values of a weapon joined to a holder's Link: they are written and set
                // for that item alone.
                if (m_batchSkinned || property.HasPerLinkModifier())
                {
                    // Passing the item lets the commit write values for that item's own Link; a
                    // failure skips the item and leaves the rest of the entry.
                    if (!CommitParameters(property, effect, false, nullptr, &items[k]))
                        continue;
                }
                else if ((property.IsShared() || entry.node == nullptr) && !CommitParameters(property, effect, true))
                    continue;
                // Needed once per item, because the parameters above were set while the pass was
                // already active.
                effect.CommitChanges();
                DrawGeometryRange(draw);
                ++m_drawCount;
            }
        }
    });
    // Entries hold positions in the current item list and must not survive into another one.
    m_batchList.clear();
}

// Draws one geometry immediately with its Property's effect and the default technique, bypassing
// both queues. A draw without geometry is allowed and just applies the passes' states. Returns
// false when the preparation or a stream bind in one of the passes fails.
bool Renderer::DrawItem(DrawGeometry& draw)
{
    Property& property = draw.GetProperty();
    EffectCompiler* effect = property.GetEffect();
    const Geometry* geometry = draw.GetGeometry();
    if (m_device == nullptr || effect == nullptr || !effect->EnsureCompiled(this))
        return false;
    // Binds once with the declaration before touching any parameters, so a geometry that cannot be
    // bound ends the call early. The passes bind the streams again but keep this declaration.
    if (geometry != nullptr && !SetGeometryStreams(*geometry, nullptr, 0, true, 0))
        return false;
    InputLayoutMapData* node = nullptr;
    if (!CommitParameters(property, *effect, true, &node))
        return false;
    if (!effect->SelectTechnique(EffectCompiler::KIND_DEFAULT))
        return false;
    ApplyParameterBlocks(property, *effect, node);
    bool drawn = true;
    effect->RenderPasses(this, [&]() {
        // Without geometry only the passes' states apply (the frame's restore pass): no stream, no draw.
        if (geometry == nullptr)
        {
            effect->CommitChanges();
            return;
        }
        // The bind stands to the left of the &&, so it runs in every pass, and drawn stays false
        // once a pass has failed.
        drawn = SetGeometryStreams(*geometry, nullptr, 0, false, 0) && drawn;
        effect->CommitChanges();
        DrawGeometryRange(draw);
        ++m_drawCount;
    });
    return drawn;
}
}
