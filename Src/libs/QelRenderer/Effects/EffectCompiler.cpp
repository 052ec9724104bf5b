/*
 * Turns a shader name with optional defines into a Direct3D effect, then serves its parameter
 * handles and runs its passes. SetSource fixes the key and the define list; EnsureCompiled claims
 * the pending flag and posts a load request. The loaded bytes pass through AssetTraits::Read to an
 * EffectCompilerWorker, which creates the effect and gives it to Setup. Setup reads layouts and
 * annotations and publishes the effect pointer last. Until then the drawing and lookup calls do
 * nothing or return null, so callers ask again later. SelectTechnique comes before RenderPasses,
 * which uses the technique chosen last.
 */
#include "QelRenderer/Effects/EffectCompiler.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Io/IOSTreamBase.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
using namespace D3D9;

namespace
{
constexpr const char* TECHNIQUE_NAMES[EffectCompiler::TECHNIQUE_KINDS] = {"Default", "Instanced", "Skinned",
                                                                          "InstancedSkin"};
constexpr std::size_t LAYOUT_NAME_LENGTH = 31;

void LogLine(const std::string& text)
{
    OutputDebugLocked(text.c_str());
}

// A parameter by name, else by semantic.
D3DXHANDLE ParameterByNameOrSemantic(ID3DXEffect* effect, const std::string& name)
{
    D3DXHANDLE handle = effect->GetParameterByName(nullptr, name.c_str());
    return handle != nullptr ? handle : effect->GetParameterBySemantic(nullptr, name.c_str());
}

// The text after the marker up to the next ";" (or the end); false when the marker is absent.
bool ValueAfter(const std::string& script, const char* marker, std::string& out)
{
    const std::size_t at = script.find(marker);
    // When the marker is absent, out keeps its earlier value, so callers must test the result
    // before using it.
    if (at == std::string::npos)
        return false;
    const std::size_t start = at + std::strlen(marker);
    const std::size_t end = script.find(';', start);
    out = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}
}

EffectCompiler::~EffectCompiler()
{
    // The two layouts are not released here because the layout registry owns them; only the effect
    // and the instance buffer hold references of this object.
    if (ID3DXEffect* effect = m_effect.exchange(nullptr))
        effect->Release();
    if (m_instanceBuffer != nullptr)
        m_instanceBuffer->Release();
}

std::uint32_t EffectCompiler::KeyOf(const char* name, const char* defines)
{
    std::string keyText = name != nullptr ? name : "";
    // Null and empty defines give different keys: for the name "Sky" the hashed text is "Sky" with
    // null and "Sky;" with an empty string.
    if (defines != nullptr)
        keyText += std::string(";") + defines;
    return NameHash(keyText.c_str());
}

void EffectCompiler::SetSource(const char* name, const char* defines, bool leaveOutGlobalDefines)
{
    // The key runs over ";" whenever defines are given, even empty ones; the source text only for real ones.
    m_sourceText = name != nullptr ? name : "";
    if (defines != nullptr && defines[0] != '\0')
        m_sourceText += std::string(";") + defines;
    m_key = KeyOf(name, defines);
    m_leaveOutGlobalDefines = leaveOutGlobalDefines;
    RebuildDefineList();
}

void EffectCompiler::RebuildDefineList()
{
    m_defineList.clear();
    m_hasDefineList = false;
    std::size_t equals = 0;
    std::size_t separators = 0;
    for (char c : m_sourceText)
    {
        equals += c == '=' ? 1 : 0;
        separators += c == ';' ? 1 : 0;
    }
    // Each define brings one ";" before it and one "=" inside it, so the counts must agree.
    // "Sky;A=1;B=2" has two of both and passes; "Sky;A=1;" has one "=" against two ";" and is
    // refused. A bare name has none of either and still gets the global defines.
    if (equals != separators)
        return;  // a malformed text compiles with no defines at all, not even the global ones
    // The global defines go in first, so the source's own ones follow them in the list and in the
    // cook request.
    if (!m_leaveOutGlobalDefines)
        m_defineList = GetGlobalShaderDefines();
    const std::size_t first = m_sourceText.find(';');
    if (first != std::string::npos)
    {
        std::size_t at = first + 1;
        while (at < m_sourceText.size())
        {
            std::size_t end = m_sourceText.find(';', at);
            if (end == std::string::npos)
                end = m_sourceText.size();
            const std::string item = m_sourceText.substr(at, end - at);
            const std::size_t equal = item.find('=');
            // The first "=" splits the item and later ones stay in the value. "Sky;A;B=1=2" passes
            // the count test, yet A has no "=" and is dropped, while B gets the value "1=2".
            if (equal != std::string::npos)
                m_defineList.emplace_back(item.substr(0, equal), item.substr(equal + 1));
            at = end + 1;
        }
    }
    // With an empty list the flag stays false, and GetDefineList returns null rather than an empty
    // list.
    m_hasDefineList = !m_defineList.empty();
}

std::string EffectCompiler::GetCookRequest() const
{
    // Without a ";" the find gives npos and the whole text is the name. "Sky;A=1" with no global
    // defines becomes "3D/Shaders/Sky.fx /T fx_2_0 /DA=1".
    const std::string name = m_sourceText.substr(0, m_sourceText.find(';'));
    std::string request = std::string(SOURCE_FOLDER) + name + SOURCE_EXTENSION;
    // The limit covers the path alone, before the switches are added. The empty string is how
    // Compile learns of the refusal.
    if (request.size() > MAX_PATH_LENGTH)
        return std::string();
    request += " /T fx_2_0";
    if (m_hasDefineList)
    {
        for (const auto& [define, value] : m_defineList)
            request += " /D" + define + "=" + value;
    }
    return request;
}

bool EffectCompiler::EnsureCompiled(Renderer* renderer)
{
    // Setup stores the effect before it clears this flag, so a thread that sees the flag cleared
    // by Setup also sees the effect.
    if (m_pending.load())
        return false;
    if (GetEffect() != nullptr)
        return true;
    // Two threads may get here at once: only the one that claims the flag compiles.
    if (m_pending.exchange(true))
        return false;
    // The result is not used and the flag stays set, so a path that is too long is logged once and
    // not at every call. The call that starts the work also returns false, since the effect
    // arrives later.
    Compile(renderer);
    return false;
}

bool EffectCompiler::Compile(Renderer*)
{
    const std::string request = GetCookRequest();
    if (request.empty())
    {
        LogLine("EffectCompiler: the shader path of \"" + m_sourceText + "\" is longer than 4095 characters\n");
        return false;
    }
    // A bucket without an owner or loading thread posts nothing and still counts as success; only
    // a refused path returns false.
    if (m_bucket == nullptr || m_bucket->GetOwner() == nullptr || m_bucket->GetOwner()->GetLoadingThread() == nullptr)
        return true;
    m_bucket->GetOwner()->GetLoadingThread()->PostLoad(this, request.c_str(), m_bucket);
    return true;
}

std::int32_t EffectCompiler::FormatCode(const D3DXPARAMETER_DESC& desc)
{
    // The size of one element: arrays are described by their element.
    const UINT bytes = desc.Bytes / (desc.Elements > 0 ? desc.Elements : 1);
    switch (desc.Class)
    {
    case D3DXPC_SCALAR:
        if (desc.Type == D3DXPT_INT)
            return 10021;
        if (desc.Type == D3DXPT_FLOAT)
            return bytes == 2 ? 111 : 114;
        return -1;
    case D3DXPC_VECTOR:
        if (desc.Type == D3DXPT_FLOAT)
        {
            if (desc.Columns == 2)
                return bytes == 4 ? 112 : 115;
            if (desc.Columns == 3)
                return 10115;
            if (desc.Columns == 4)
                return bytes == 8 ? 113 : 116;
        }
        // Only an element of 8 bytes gives 36. Any other size gives 21, both the 16 bytes of a
        // plain int4 and the 4 bytes left by the UByte annotation.
        if (desc.Type == D3DXPT_INT && desc.Columns == 4)
            return bytes == 8 ? 36 : 21;
        return -1;
    case D3DXPC_MATRIX_ROWS:
        // Matrices need float type and four rows, and the column count alone picks the code, so
        // the element size plays no part. Column-major matrices are another class and end in the
        // default case as unusable.
        if (desc.Type != D3DXPT_FLOAT || desc.Rows != 4)
            return -1;
        if (desc.Columns == 4)
            return 20002;
        if (desc.Columns == 3)
            return 20001;
        if (desc.Columns == 2)
            return 20000;
        return -1;
    case D3DXPC_OBJECT:
        // Objects such as textures get 0, which is not the refusal value -1, so they do enter the
        // parameter layout.
        return 0;
    default:
        return -1;
    }
}

bool EffectCompiler::BuildLayouts(ID3DXEffect* effect)
{
    D3DXEFFECT_DESC effectDesc{};
    if (effect->GetDesc(&effectDesc) != D3D_OK)
        return false;
    std::vector<InputElementDesc> parameters;
    std::vector<InputElementDesc> instances;
    for (UINT i = 0; i < effectDesc.Parameters; ++i)
    {
        D3DXHANDLE handle = effect->GetParameter(nullptr, i);
        D3DXPARAMETER_DESC desc{};
        if (effect->GetParameterDesc(handle, &desc) != D3D_OK)
            continue;
        // One technique that uses the parameter is enough, so all techniques share one layout;
        // ResolveHandle later checks the use per technique.
        bool used = false;
        for (UINT t = 0; t < effectDesc.Techniques && !used; ++t)
            used = effect->IsParameterUsed(handle, effect->GetTechnique(t)) != 0;
        const std::int32_t code = FormatCode(desc);
        // Elements are named by their semantic, so a parameter without one cannot be matched to
        // block data and is left out.
        if (!used || code == -1 || desc.Semantic == nullptr || desc.Semantic[0] == '\0')
            continue;
        parameters.push_back(InputElementDesc::Make(desc.Semantic, code, desc.Elements));
        if (effect->GetAnnotationByName(handle, "InstanceData") == nullptr)
            continue;
        // The instance layout works on a copy, since the annotations change how the data is stored
        // per instance, while the parameter layout keeps the effect's own format.
        D3DXPARAMETER_DESC adjusted = desc;
        const UINT elements = desc.Elements > 0 ? desc.Elements : 1;
        if (effect->GetAnnotationByName(handle, "Float16") != nullptr)
        {
            adjusted.Bytes = 2 * desc.Columns * desc.Rows * elements;
        }
        else if (effect->GetAnnotationByName(handle, "UByte") != nullptr)
        {
            // The type becomes integer with one byte per component, so a float4 marked UByte takes
            // 4 bytes and FormatCode returns 21.
            adjusted.Type = D3DXPT_INT;
            adjusted.Bytes = desc.Columns * desc.Rows * elements;
        }
        // An instance element holds at most four array entries. A float4[8] marked Float16 has 2 *
        // 4 * 1 * 8 = 64 bytes; capped to 4 entries it has 64 / 8 * 4 = 32, and FormatCode sees 8
        // bytes per entry and returns 113.
        adjusted.Elements = std::min<UINT>(desc.Elements, 4);
        // The element's size is its own, before the count was capped.
        adjusted.Bytes = adjusted.Bytes / elements * (adjusted.Elements > 0 ? adjusted.Elements : 1);
        instances.push_back(InputElementDesc::Make(desc.Semantic, FormatCode(adjusted), adjusted.Elements));
    }
    const std::size_t separator = m_sourceText.find(';');
    if (separator == std::string::npos)
    {
        m_layoutName = m_sourceText;
    }
    else
    {
        char name[256];
        // The defines enter the layout name only as a hexadecimal hash, so "Sky;A=1" gives "Sky_"
        // followed by the hash of "A=1".
        std::snprintf(name, sizeof(name), "%s_%x", m_sourceText.substr(0, separator).c_str(),
            NameHash(m_sourceText.c_str() + separator + 1));
        m_layoutName = name;
    }
    if (m_layoutName.size() > LAYOUT_NAME_LENGTH)
        m_layoutName.resize(LAYOUT_NAME_LENGTH);
    m_parameterLayout = FindOrCreateLayout(parameters.data(), static_cast<std::uint32_t>(parameters.size()),
        InputLayout::UNKNOWN_SIZE);
    // An effect with no InstanceData parameter gets null here, and that does not count as failure:
    // only the parameter layout decides the result.
    m_instanceLayout = instances.empty() ? nullptr
                                         : FindOrCreateLayout(instances.data(),
                                               static_cast<std::uint32_t>(instances.size()), InputLayout::UNKNOWN_SIZE);
    return m_parameterLayout != nullptr;
}

std::uint32_t EffectCompiler::StepMask(Renderer* renderer, const char* text) const
{
    std::uint32_t mask = 0;
    if (renderer == nullptr || text == nullptr)
        return 0;
    const std::string all = text;
    std::size_t at = 0;
    // The comparison includes the end position, so an empty text or a trailing "|" also looks up
    // an empty name.
    while (at <= all.size())
    {
        std::size_t end = all.find('|', at);
        if (end == std::string::npos)
            end = all.size();
        std::uint32_t bit = 0;
        // Unknown step names add nothing, and bits from 32 up are refused because the mask cannot
        // hold them. If "A" is bit 0 and "B" is bit 3, "A|B" gives 9.
        if (renderer->FindRenderStep(NameHash(all.substr(at, end - at).c_str()), &bit) && bit < 32)
            mask |= 1u << bit;
        at = end + 1;
    }
    return mask;
}

void EffectCompiler::ReadStepShaders(const char* text)
{
    if (text == nullptr || m_bucket == nullptr)
        return;
    const std::string all = text;
    std::size_t at = 0;
    while (at < all.size())
    {
        std::size_t end = all.find('|', at);
        if (end == std::string::npos)
            end = all.size();
        // An item reads "step=shader defines". "Shadow=Caster A=1;B=2" maps the step "Shadow" to
        // the shader "Caster" with the defines "A=1;B=2"; only the first "=" and the first blank
        // after it split.
        const std::string item = all.substr(at, end - at);
        const std::size_t equal = item.find('=');
        if (equal == std::string::npos)
            return;  // an item without "=" ends the list
        const std::string step = item.substr(0, equal);
        const std::string shader = item.substr(equal + 1);
        const std::size_t blank = shader.find(' ');
        const std::string name = shader.substr(0, blank);
        const std::string defines = blank == std::string::npos ? std::string() : shader.substr(blank + 1);
        // Without a blank the defines are passed as null, not as an empty string, because KeyOf
        // makes different keys of the two.
        EffectCompiler* other = m_bucket->GetEffect(name.c_str(), blank == std::string::npos ? nullptr : defines.c_str(),
            m_leaveOutGlobalDefines);
        // A step whose effect is null gets no entry, so GetStepShader falls back to this effect.
        if (other != nullptr)
            m_stepShaders[NameHash(step.c_str())] = other;
        at = end + 1;
    }
}

bool EffectCompiler::ReadAnnotations(Renderer* renderer, ID3DXEffect* effect)
{
    // The slots hold technique handles, which belong to one effect object, so none may survive
    // from an earlier one.
    m_slots = {};
    m_renderStepId = 0;
    const char* text = nullptr;
    int number = 0;
    BOOL flag = 0;
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "RenderStepID"); h != nullptr && effect->GetString(h, &text) == D3D_OK)
        m_renderStepId = NameHash(text);
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "RenderSortBias"); h != nullptr && effect->GetInt(h, &number) == D3D_OK)
        m_sortBias = number;
    // These numbers match the MODE constants of SortKey; any text other than "None" or "Forward"
    // means near first.
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "RenderSortMode"); h != nullptr && effect->GetString(h, &text) == D3D_OK)
        m_sortMode = strcasecmp(text, "None") == 0 ? 2 : strcasecmp(text, "Forward") == 0 ? 1 : 0;
    // The discard list wins: the select list is read only when the effect has no RenderStepDiscard
    // parameter at all.
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "RenderStepDiscard"); h != nullptr)
    {
        if (effect->GetString(h, &text) == D3D_OK)
            m_discardMask = StepMask(renderer, text);
    }
    else if (D3DXHANDLE s = effect->GetParameterByName(nullptr, "RenderStepSelect"); s != nullptr && effect->GetString(s, &text) == D3D_OK)
    {
        // The selected steps are kept and the others discarded: a mask of 9 becomes 0xFFFFFFF6. A
        // list in which no name is known discards the effect in all 32 steps.
        m_discardMask = ~StepMask(renderer, text);
    }
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "RenderStepShader"); h != nullptr && effect->GetString(h, &text) == D3D_OK)
        ReadStepShaders(text);
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "AllowInstancing"); h != nullptr && effect->GetBool(h, &flag) == D3D_OK && flag == 0)
        m_allowInstancing = false;
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "IgnoreStepShader"); h != nullptr && effect->GetBool(h, &flag) == D3D_OK && flag != 0)
        m_ignoreStepShaders = true;

    D3DXEFFECT_DESC effectDesc{};
    effect->GetDesc(&effectDesc);
    for (UINT t = 0; t < effectDesc.Techniques; ++t)
    {
        D3DXHANDLE technique = effect->GetTechnique(t);
        D3DXTECHNIQUE_DESC desc{};
        if (effect->GetTechniqueDesc(technique, &desc) != D3D_OK)
            continue;
        int kind = -1;
        for (int k = 0; k < TECHNIQUE_KINDS; ++k)
        {
            // Technique names must match exactly, case included; techniques with other names are
            // ignored.
            if (std::strcmp(desc.Name, TECHNIQUE_NAMES[k]) == 0)
                kind = k;
        }
        if (kind < 0)
            continue;
        // The pass records are a fixed array, so the count is checked before any is written. All
        // slots are emptied, leaving no half-read technique, and Setup releases the effect.
        if (desc.Passes > MAX_PASSES)
        {
            LogLine("EffectCompiler: technique \"" + std::string(desc.Name) + "\" of \"" + m_sourceText + "\" has " +
                    std::to_string(desc.Passes) + " passes, more than 6\n");
            m_slots = {};
            return false;
        }
        TechniqueSlot& slot = m_slots[kind];
        slot.technique = technique;
        slot.passCount = static_cast<int>(desc.Passes);
        for (UINT p = 0; p < desc.Passes; ++p)
        {
            D3DXHANDLE pass = effect->GetPass(technique, p);
            D3DXPASS_DESC passDesc{};
            effect->GetPassDesc(pass, &passDesc);
            // The flag does not record which pass it is, and RenderPasses takes the last one, so
            // "Restore" has to be the final pass of its technique.
            if (passDesc.Name != nullptr && strcasecmp(passDesc.Name, "Restore") == 0)
                slot.hasRestorePass = true;
            D3DXHANDLE scriptHandle = effect->GetAnnotationByName(pass, "Script");
            if (scriptHandle == nullptr || effect->GetString(scriptHandle, &text) != D3D_OK)
                continue;
            const std::string script = text;
            PassRecord& record = slot.passes[p];
            // The marker includes the ";", so a "Clear=Color" that ends the script without one is
            // not recognised.
            record.clearColour = script.find("Clear=Color;") != std::string::npos;
            record.clearDepth = script.find("Clear=Depth;") != std::string::npos;
            std::string name;
            if (record.clearColour && ValueAfter(script, "ClearSetColor=", name))
            {
                // The clear value is copied once at setup, so later changes to the parameter do
                // not reach the clear. If no parameter is found, the record keeps its default of
                // zeros, or 1 for depth.
                if (D3DXHANDLE colour = ParameterByNameOrSemantic(effect, name))
                    effect->GetFloatArray(colour, record.clearColourValue, 4);
            }
            if (record.clearDepth && ValueAfter(script, "ClearSetDepth=", name))
            {
                if (D3DXHANDLE depth = ParameterByNameOrSemantic(effect, name))
                    effect->GetFloat(depth, &record.clearDepthValue);
            }
            if (ValueAfter(script, "RenderColorTarget0=", name))
            {
                record.hasRenderTarget = true;
                D3DXPARAMETER_DESC target{};
                if (D3DXHANDLE h = ParameterByNameOrSemantic(effect, name); h != nullptr && effect->GetParameterDesc(h, &target) == D3D_OK)
                {
                    record.targetKey[0] = 0;
                    // RendererKey shifts this hash up by 16 bits, so 0x12345678 becomes the key
                    // 0x123456780000.
                    record.targetKey[1] = NameHash(target.Semantic);
                }
            }
        }
    }
    return true;
}

bool EffectCompiler::Setup(Renderer* renderer, ID3DXEffect* effect)
{
    if (effect == nullptr)
        return false;
    if (GetEffect() != nullptr)
    {
        // The first effect stays and the newcomer's reference is dropped, as Setup owns what it is
        // given on every path.
        effect->Release();
        return false;
    }
    // Layouts outlive a rebuild of the effect: they are built again only after
    // ReleaseDeviceObjects has cleared them.
    if (m_parameterLayout == nullptr && !BuildLayouts(effect))
    {
        LogLine("EffectCompiler: no parameter layout for \"" + m_sourceText + "\"\n");
        effect->Release();
        return false;
    }
    if (!ReadAnnotations(renderer, effect))
    {
        // The pending flag stays set here, so EnsureCompiled does not post the same refused source
        // again and again.
        effect->Release();
        return false;
    }
    ClearHandleCaches();  // handles of an effect set up before name nothing in this one
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Everything readers use is filled in before the pointer is stored, and the pending flag
    // clears after it. Swapping the two stores would let EnsureCompiled find neither a pending
    // load nor an effect and start a second compile.
    m_effect.store(effect, std::memory_order_seq_cst);
    m_pending.store(false, std::memory_order_seq_cst);
    return true;
}

bool EffectCompiler::SelectTechnique(int kind)
{
    ID3DXEffect* effect = GetEffect();
    if (effect == nullptr || kind < 0 || kind >= TECHNIQUE_KINDS || m_slots[kind].technique == nullptr)
        return false;
    if (effect->SetTechnique(m_slots[kind].technique) != D3D_OK)
        return false;
    // The record changes only on success, so after a false result RenderPasses still works with
    // the slot of the technique chosen before.
    m_currentTechnique = kind;
    return true;
}

D3DXHANDLE EffectCompiler::GetParameterHandle(const InputLayout* layout, std::uint32_t elementIndex,
    const char* elementName, int kind)
{
    if (GetEffect() == nullptr || kind < 0 || kind >= TECHNIQUE_KINDS || elementName == nullptr)
        return nullptr;
    return ResolveHandle(GetHandleCache(layout, elementIndex + 1)[elementIndex], elementName, kind);
}

EffectCompiler::HandleEntry* EffectCompiler::GetHandleCache(const InputLayout* layout, std::uint32_t elementCount)
{
    std::vector<HandleEntry>& cache = m_handleCaches[layout];
    // Growing the vector may move its entries, so a pointer from an earlier call for the same
    // layout must be fetched again after a call with a larger count. New entries start as unknown.
    if (cache.size() < elementCount)
        cache.resize(elementCount);
    return cache.data();
}

D3DXHANDLE EffectCompiler::ResolveHandle(HandleEntry& entry, const char* elementName, int kind)
{
    ID3DXEffect* effect = GetEffect();
    if (effect == nullptr || kind < 0 || kind >= TECHNIQUE_KINDS || elementName == nullptr)
        return nullptr;
    if (entry.states[kind] == 0)
    {
        // The semantic search runs once for all technique kinds, and its flag is set even when
        // nothing is found, so a missing parameter is not searched for again. Only the use test is
        // made per kind: a parameter used by "Default" but not by "Skinned" ends with the states
        // 1, 0, 2, 0 once both have been asked.
        if (!entry.lookedUp)
        {
            entry.handle = effect->GetParameterBySemantic(nullptr, elementName);
            entry.lookedUp = true;
        }
        const bool used = entry.handle != nullptr && m_slots[kind].technique != nullptr &&
                          effect->IsParameterUsed(entry.handle, m_slots[kind].technique) != 0;
        entry.states[kind] = used ? 1 : 2;
    }
    return entry.states[kind] == 1 ? entry.handle : nullptr;
}

D3DXHANDLE EffectCompiler::GetTextureHandle(std::uint32_t nameHash, const char* name)
{
    ID3DXEffect* effect = GetEffect();
    if (effect == nullptr || name == nullptr)
        return nullptr;
    const auto found = m_textureHandles.find(nameHash);
    if (found != m_textureHandles.end())
        return found->second;
    D3DXHANDLE handle = effect->GetParameterBySemantic(nullptr, name);
    if (handle == nullptr)
        handle = effect->GetParameterByName(nullptr, name);
    // A null handle is stored too, so a texture the effect lacks costs one search. The hash alone
    // is the key, so it must belong to the name passed with it.
    m_textureHandles.emplace(nameHash, handle);
    return handle;
}

EffectCompiler* EffectCompiler::GetStepShader(std::uint32_t stepNameHash)
{
    const auto found = m_stepShaders.find(stepNameHash);
    return found != m_stepShaders.end() ? found->second : this;
}

bool EffectCompiler::UsesOwnShader(const EffectCompiler* stepShader) const
{
    // The step id is the hash of the RenderStepID text and is compared with a library key, so the
    // text has to equal the one KeyOf hashes, such as "Shadow" for an effect of that name with
    // null defines.
    return m_ignoreStepShaders || (stepShader != nullptr && m_renderStepId == stepShader->GetKey());
}

void EffectCompiler::RenderPasses(Renderer* renderer, const std::function<void()>& draw)
{
    ID3DXEffect* effect = GetEffect();
    if (effect == nullptr)
        return;
    UINT passes = 0;
    // With these flags Begin saves no device state and End puts none back, so states set by the
    // passes remain unless a restore pass resets them.
    if (effect->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE) !=
        D3D_OK)
        return;
    const TechniqueSlot& slot = m_slots[m_currentTechnique];
    // Requiring at least one pass keeps the unsigned passes - 1 from wrapping. With three passes,
    // the last being the restore pass, passes 0 and 1 draw and pass 2 only applies its states.
    const bool restore = slot.hasRestorePass && passes > 0;
    const UINT drawn = restore ? passes - 1 : passes;
    for (UINT i = 0; i < drawn; ++i)
    {
        const PassRecord* record = i < MAX_PASSES ? &slot.passes[i] : nullptr;
        if (record != nullptr && record->hasRenderTarget)
        {
            // A target that cannot be set skips the pass. This happens before BeginPass, so each
            // BeginPass keeps its EndPass.
            if (renderer == nullptr || !renderer->SetRenderTarget(record->RendererKey(), 0, true, false))
                continue;
            // Only a pass with its own target is cleared; clear flags on other passes have no
            // effect here.
            renderer->Clear(record->clearColourValue, record->clearDepthValue, record->clearColour, record->clearDepth);
        }
        effect->BeginPass(i);
        if (draw)
            draw();
        effect->EndPass();
    }
    if (restore)
    {
        effect->BeginPass(passes - 1);
        effect->EndPass();
    }
    effect->End();
}

void EffectCompiler::CommitChanges()
{
    // Direct3D effects need this call when parameters change between BeginPass and EndPass;
    // without it the draw would use the old values.
    if (ID3DXEffect* effect = GetEffect())
        effect->CommitChanges();
}

void EffectCompiler::OnLostDevice()
{
    if (ID3DXEffect* effect = GetEffect())
        effect->OnLostDevice();
}

void EffectCompiler::OnResetDevice()
{
    if (ID3DXEffect* effect = GetEffect())
        effect->OnResetDevice();
}

void EffectCompiler::ReleaseDeviceObjects(Renderer*)
{
    if (m_instanceBuffer != nullptr)
    {
        m_instanceBuffer->Release();
        // Clearing the pointer keeps the destructor, or a second call, from releasing the buffer
        // twice.
        m_instanceBuffer = nullptr;
    }
    m_instancesWritten = 0;
    // Both layouts are the registry's: it keeps them.
    m_parameterLayout = nullptr;
    // Null layouts make the next Setup build them afresh. The pending flag is not touched, so if
    // no load is under way the next EnsureCompiled starts a new one.
    m_instanceLayout = nullptr;
    if (ID3DXEffect* effect = m_effect.exchange(nullptr))
        effect->Release();
}

ID3DXEffect* EffectCompiler::TakeEffect()
{
    // The exchange leaves null behind, so the destructor no longer releases this effect and
    // EnsureCompiled can compile again.
    return m_effect.exchange(nullptr);
}

EffectCompilerWorker::EffectCompilerWorker(EffectCompiler* effect, std::vector<std::uint8_t> bytes)
    : m_effect(effect), m_bytes(std::move(bytes))
{
    if (m_effect != nullptr && m_effect->GetBucket() != nullptr)
    {
        // The reference is taken before the load is counted, and the destructor undoes both in
        // reverse, so the bucket is still held when EndLoad runs.
        m_effect->GetBucket()->AddRef();
        m_effect->GetBucket()->BeginLoad();
    }
}

EffectCompilerWorker::~EffectCompilerWorker()
{
    if (m_effect != nullptr && m_effect->GetBucket() != nullptr)
    {
        m_effect->GetBucket()->EndLoad();
        m_effect->GetBucket()->Release();
    }
}

bool EffectCompilerWorker::DoWork(Renderer* renderer)
{
    if (m_effect == nullptr || renderer == nullptr || renderer->GetDevice() == nullptr)
        return true;
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXCreateEffect(renderer->GetDevice(), m_bytes.data(), static_cast<UINT>(m_bytes.size()), nullptr, nullptr,
        D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors);
    // Text can come with a created effect as well, as with warnings, so it is printed in both
    // cases and the effect pointer alone decides whether Setup runs.
    if (errors != nullptr)
    {
        OutputDebugLocked("Error in shader : ");
        OutputDebugLocked("\n");
        OutputDebugLocked(static_cast<const char*>(errors->GetBufferPointer()));
        OutputDebugLocked("\n");
        errors->Release();
    }
    if (effect != nullptr)
        m_effect->Setup(renderer, effect);
    m_bytes.clear();
    return true;
}

bool AssetTraits<EffectCompiler>::Read(EffectCompiler& target, IOSTreamBase& stream)
{
    Bucket* bucket = target.GetBucket();
    if (bucket == nullptr || bucket->GetOwner() == nullptr)
        return false;
    // The target must already be in a bucket with an owner, as the owner passes the bytes on; the
    // result tells only whether that hand-over worked, not whether the shader compiles.
    return bucket->GetOwner()->PostEffectCompile(&target, &stream);
}
}
