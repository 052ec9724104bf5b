/*
 * Runs effects from a parsed description: it hands out handles, keeps the current parameter values
 * and textures, and passes rendering work to a backend. D3DXCreateEffect parses the data and picks
 * either a GL backend or one that just logs calls. Handles of parameters, annotations, techniques
 * and passes are addresses of entries in one fixed table and are checked before use. Setters write
 * the effect's own copy and mark the parameter dirty; BeginPass and CommitChanges let the backend
 * read it and then clear the marks. Calls nest as Begin, BeginPass, EndPass, End, and an open
 * parameter block also collects the values set meanwhile.
 */
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/Pixels.h"

#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
// Tells the entries of the handle table apart. All handles share one C++ type, so without a check
// of the kind a pass handle could be used to index the parameters.
enum HandleKind
{
    KIND_PARAMETER = 0,
    KIND_ANNOTATION = 1,
    KIND_TECHNIQUE = 2,
    KIND_PASS = 3,
};

// Folds just the letters A to Z, whatever the locale, so "WORLD" equals "world". The length test
// comes first and keeps the loop inside both strings.
bool EqualNoCase(const char* a, const std::string& b)
{
    const std::size_t length = std::strlen(a);
    if (length != b.size())
        return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Stands in when the effect has no GL backend: it draws and uploads nothing, and writes the calls
// the effect reports into the device's call log.
class CNullEffectBackend final : public CEffectBackend
{
public:
    explicit CNullEffectBackend(IDirect3DDevice9* device) : m_device(device) {}

    bool Records() const override { return NullCallRecording(); }
    void Record(const char* call, std::string_view detail) override
    {
        // A device may have no log, in which case the call is dropped silently.
        NullCallLog* log = GetNullCallLog(m_device);
        if (log == nullptr)
            return;
        // Each call is kept twice: as a count under its full name, such as
        // "ID3DXEffect::BeginPass", and as an entry with its detail, such as "BeginPass 0".
        ++log->calls[std::string("ID3DXEffect::") + call];
        std::string entry(call);
        if (!detail.empty())
            entry.append(" ").append(detail);
        log->AddEffectCall(std::move(entry));
    }
    // The effect reports BeginPass, CommitChanges and EndPass through Record itself, so these
    // three have nothing left to do.
    void BeginPass(const ID3DXEffect&, int, int) override {}
    void Commit(const ID3DXEffect&, int, int, const std::vector<bool>&) override {}
    void EndPass() override {}

private:
    // Holds no reference of its own. The effect holds one and destroys its backend before giving
    // it up.
    IDirect3DDevice9* m_device;
};
}

ID3DXBuffer::ID3DXBuffer(std::string text) : m_bytes(text.begin(), text.end())
{
    // The terminator is part of the stored bytes, so the text can be read as a C string and the
    // buffer is one byte longer than the text.
    m_bytes.push_back('\0');
}

ULONG ID3DXBuffer::AddRef()
{
    return ++m_references;
}

ULONG ID3DXBuffer::Release()
{
    // The count is copied to a local because the member no longer exists once the object has
    // deleted itself.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// One entry of the handle table; a D3DXHANDLE is its address. The table holds all parameters, then
// all annotations, all techniques and all passes, and each owner's annotations and each
// technique's passes lie side by side. That is why a start index plus an offset is enough to find
// one.
struct ID3DXEffect::Handle
{
    int kind = KIND_PARAMETER;
    int index = 0;       // parameter, annotation within its owner, technique, or pass within its technique
    int ownerKind = -1;  // annotations: the owner's kind
    int owner = -1;      // annotations: the owner's index (a pass's flat index); passes: the technique
    std::size_t annotationStart = 0;  // owners: the handle index of their first annotation
    std::size_t passStart = 0;        // techniques: the handle index of their first pass
};

// A recorded list of parameter changes in the order they were made. Replaying them in that order
// lets the last change to a parameter win. The block owns one reference to each non-null texture
// in it.
struct ID3DXEffect::Block
{
    struct Set
    {
        int parameter;
        // Exactly the bytes that were passed in, which may be fewer than the parameter holds;
        // empty for a texture.
        std::vector<std::uint8_t> bytes;
        IDirect3DBaseTexture9* texture;  // referenced; texture parameters only
    };
    std::vector<Set> sets;
    // Shown in the call log in place of the block's address.
    unsigned number = 0;
    ~Block()
    {
        for (Set& set : sets)
        {
            if (set.texture != nullptr)
                set.texture->Release();
        }
    }
};

// Builds the handle table in two rounds: the first counts annotations and passes so that the table
// can be sized once, the second fills the entries in. Both must walk the same lists, or the
// sections would overlap or leave gaps.
ID3DXEffect::ID3DXEffect(IDirect3DDevice9* device, EffectDescription description,
    std::unique_ptr<CEffectBackend> backend)
    : m_device(device), m_description(std::move(description)), m_backend(std::move(backend))
{
    // Keeps the device alive for as long as the effect; the destructor gives this reference back
    // last.
    m_device->AddRef();
    const EffectDescription& d = m_description;
    std::size_t annotations = 0;
    std::size_t passes = 0;
    for (const EffectParameter& p : d.parameters)
        annotations += p.annotations.size();
    for (const EffectTechnique& t : d.techniques)
    {
        annotations += t.annotations.size();
        passes += t.passes.size();
        for (const EffectPass& pass : t.passes)
            annotations += pass.annotations.size();
    }
    // With 3 parameters, 2 annotations in all, 1 technique and 2 passes, annotations start at 3,
    // techniques at 5 and passes at 6, and the table has 8 entries.
    m_annotationBase = d.parameters.size();
    m_techniqueBase = m_annotationBase + annotations;
    m_passBase = m_techniqueBase + d.techniques.size();
    m_handles.resize(m_passBase + passes);  // never resized again: handles point into it

    // Runs through the annotation section once, in the order owners are visited: all parameters
    // first, then each technique followed by its own passes.
    std::size_t nextAnnotation = m_annotationBase;
    const auto addAnnotations = [&](Handle& owner, int ownerKind, int ownerIndex, std::size_t count)
    {
        // Set even when the count is 0. The start then belongs to the next owner or section, so
        // readers must check the index against the list's size first.
        owner.annotationStart = nextAnnotation;
        for (std::size_t i = 0; i < count; ++i)
        {
            Handle& a = m_handles[nextAnnotation++];
            a.kind = KIND_ANNOTATION;
            a.index = static_cast<int>(i);
            a.ownerKind = ownerKind;
            a.owner = ownerIndex;
        }
    };
    for (std::size_t i = 0; i < d.parameters.size(); ++i)
    {
        Handle& h = m_handles[i];
        h.kind = KIND_PARAMETER;
        h.index = static_cast<int>(i);
        addAnnotations(h, KIND_PARAMETER, h.index, d.parameters[i].annotations.size());
    }
    std::size_t nextPass = m_passBase;
    for (std::size_t t = 0; t < d.techniques.size(); ++t)
    {
        Handle& h = m_handles[m_techniqueBase + t];
        h.kind = KIND_TECHNIQUE;
        h.index = static_cast<int>(t);
        addAnnotations(h, KIND_TECHNIQUE, h.index, d.techniques[t].annotations.size());
        h.passStart = nextPass;
        for (std::size_t p = 0; p < d.techniques[t].passes.size(); ++p)
        {
            Handle& ph = m_handles[nextPass];
            ph.kind = KIND_PASS;
            ph.index = static_cast<int>(p);
            ph.owner = static_cast<int>(t);
            // The owner is stored as the pass's position among all passes, not within its
            // technique: if technique 0 has 2 passes, the first pass of technique 1 is number 2.
            // AnnotationsOf turns this back into technique and pass.
            addAnnotations(ph, KIND_PASS, static_cast<int>(nextPass - m_passBase), d.techniques[t].passes[p].annotations.size());
            ++nextPass;
        }
    }
    m_values.resize(d.parameters.size());
    m_textures.assign(d.parameters.size(), nullptr);
    // All parameters start out dirty, so the defaults copied below count as changes not yet
    // uploaded.
    m_dirty.assign(d.parameters.size(), true);
    // The description keeps the declared defaults untouched; setters change just this copy, whose
    // size stays fixed from here on.
    for (std::size_t i = 0; i < d.parameters.size(); ++i)
        m_values[i] = d.parameters[i].value.data;
    // The first technique is current until SetTechnique picks another, so Begin works without a
    // prior choice.
    if (!d.techniques.empty())
        m_technique = 0;
}

ID3DXEffect::~ID3DXEffect()
{
    // Destroying the blocks releases the textures they recorded. This and the releases below come
    // before the device reference is dropped, as that may be the last one.
    m_blocks.clear();
    m_blockNumbers.clear();
    for (IDirect3DBaseTexture9* texture : m_textures)
    {
        if (texture != nullptr)
            texture->Release();
    }
    m_backend.reset();  // the gl programs go while the device still lives
    m_device->Release();
}

ULONG ID3DXEffect::AddRef()
{
    return ++m_references;
}

ULONG ID3DXEffect::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// Turns a handle into its table entry, or null if it is not the address of one. The address is
// checked without being read, so a stale pointer, a name passed as a handle or a handle of another
// effect is refused instead of followed.
const ID3DXEffect::Handle* ID3DXEffect::Resolve(D3DXHANDLE handle) const
{
    if (handle == nullptr || m_handles.empty())
        return nullptr;
    const auto* at = reinterpret_cast<const std::uint8_t*>(handle);
    const auto* first = reinterpret_cast<const std::uint8_t*>(m_handles.data());
    const auto* last = reinterpret_cast<const std::uint8_t*>(m_handles.data() + m_handles.size());
    // std::less orders unrelated pointers consistently, which the built-in < does not promise for
    // addresses outside the array.
    const std::less<const std::uint8_t*> before;
    if (before(at, first) || !before(at, last))
        return nullptr;
    // An address within the table but between two entries is refused too.
    if (static_cast<std::size_t>(at - first) % sizeof(Handle) != 0)
        return nullptr;
    return reinterpret_cast<const Handle*>(at);
}

// The reverse of Resolve for an index the caller has already checked. Parameters come first in the
// table and need no offset. Annotations and passes within a technique are instead found through
// their owner's start index.
D3DXHANDLE ID3DXEffect::Of(int kind, int index) const
{
    std::size_t at = static_cast<std::size_t>(index);
    if (kind == KIND_TECHNIQUE)
        at += m_techniqueBase;
    else if (kind == KIND_PASS)
        at += m_passBase;
    return reinterpret_cast<D3DXHANDLE>(&m_handles[at]);
}

void ID3DXEffect::Record(const char* call, std::string_view detail)
{
    // Asking first means that a backend which keeps no log is not called; the overload below also
    // avoids building the number's text.
    if (m_backend->Records())
        m_backend->Record(call, detail);
}

void ID3DXEffect::Record(const char* call, long long number)
{
    if (m_backend->Records())
        m_backend->Record(call, std::to_string(number));
}

HRESULT ID3DXEffect::GetDesc(D3DXEFFECT_DESC* outDesc)
{
    if (outDesc == nullptr)
        return D3DERR_INVALIDCALL;
    // A string literal, so the caller has nothing to free.
    outDesc->Creator = "Varnhold effect layer";
    outDesc->Parameters = static_cast<UINT>(m_description.parameters.size());
    outDesc->Techniques = static_cast<UINT>(m_description.techniques.size());
    outDesc->Functions = 0;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* outDesc)
{
    const Handle* h = Resolve(parameter);
    if (outDesc == nullptr || h == nullptr || (h->kind != KIND_PARAMETER && h->kind != KIND_ANNOTATION))
        return D3DERR_INVALIDCALL;
    const EffectValue* value = nullptr;
    if (h->kind == KIND_PARAMETER)
    {
        const EffectParameter& p = m_description.parameters[h->index];
        value = &p.value;
        // The names point into the effect's description and are valid only while the effect lives.
        outDesc->Name = p.name.c_str();
        // A missing semantic is reported as null, not as an empty string.
        outDesc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
        outDesc->Annotations = static_cast<UINT>(p.annotations.size());
    }
    else
    {
        // Cannot be null here: the handle has been resolved as an annotation, and each annotation
        // entry has an owner.
        const std::vector<EffectAnnotation>* list = AnnotationsOf(parameter, nullptr, nullptr);
        const EffectAnnotation& a = (*list)[h->index];
        value = &a.value;
        outDesc->Name = a.name.c_str();
        outDesc->Semantic = nullptr;
        outDesc->Annotations = 0;
    }
    outDesc->Class = value->parameterClass;
    outDesc->Type = value->type;
    outDesc->Rows = value->rows;
    outDesc->Columns = value->columns;
    outDesc->Elements = value->elements;
    outDesc->StructMembers = 0;
    outDesc->Flags = 0;
    outDesc->Bytes = value->Bytes();
    return D3D_OK;
}

HRESULT ID3DXEffect::GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* outDesc)
{
    const Handle* h = Resolve(technique);
    if (outDesc == nullptr || h == nullptr || h->kind != KIND_TECHNIQUE)
        return D3DERR_INVALIDCALL;
    const EffectTechnique& t = m_description.techniques[h->index];
    outDesc->Name = t.name.c_str();
    outDesc->Passes = static_cast<UINT>(t.passes.size());
    outDesc->Annotations = static_cast<UINT>(t.annotations.size());
    return D3D_OK;
}

HRESULT ID3DXEffect::GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* outDesc)
{
    const Handle* h = Resolve(pass);
    if (outDesc == nullptr || h == nullptr || h->kind != KIND_PASS)
        return D3DERR_INVALIDCALL;
    // A pass handle keeps its technique in owner and its place within that technique in index, so
    // both are needed to reach it.
    const EffectPass& p = m_description.techniques[h->owner].passes[h->index];
    outDesc->Name = p.name.c_str();
    outDesc->Annotations = static_cast<UINT>(p.annotations.size());
    outDesc->pVertexShaderFunction = nullptr;
    outDesc->pPixelShaderFunction = nullptr;
    return D3D_OK;
}

D3DXHANDLE ID3DXEffect::GetParameter(D3DXHANDLE parent, UINT index)
{
    // Parameters have no members here (GetParameterDesc reports 0), so a lookup below a parent
    // finds nothing.
    if (parent != nullptr || index >= m_description.parameters.size())
        return nullptr;
    return Of(KIND_PARAMETER, static_cast<int>(index));
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE parent, const char* name)
{
    if (parent != nullptr || name == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < m_description.parameters.size(); ++i)
    {
        // Names must match exactly, case included, and the first match wins. Semantics, below,
        // ignore case.
        if (m_description.parameters[i].name == name)
            return Of(KIND_PARAMETER, static_cast<int>(i));
    }
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetParameterBySemantic(D3DXHANDLE parent, const char* semantic)
{
    if (parent != nullptr || semantic == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < m_description.parameters.size(); ++i)
    {
        const std::string& own = m_description.parameters[i].semantic;
        // Parameters without a semantic are passed over, so an empty search string matches none of
        // them.
        if (!own.empty() && EqualNoCase(semantic, own))
            return Of(KIND_PARAMETER, static_cast<int>(i));
    }
    return nullptr;
}

// Finds the annotation list an object belongs with. For a parameter, technique or pass this is its
// own list; for an annotation it is the list it sits in, so that its index can be applied
// directly. The optional outputs name the owner, a pass by its index within its technique.
const std::vector<EffectAnnotation>* ID3DXEffect::AnnotationsOf(D3DXHANDLE object, int* outOwnerKind,
    int* outOwner) const
{
    const Handle* h = Resolve(object);
    if (h == nullptr)
        return nullptr;
    int kind = h->kind;
    int index = h->index;
    int technique = h->owner;
    if (kind == KIND_ANNOTATION)
    {
        kind = h->ownerKind;
        index = h->owner;
        // An annotation knows its pass by the flat number, so the pass's own entry is read to get
        // the technique and the index within it.
        if (kind == KIND_PASS)
        {
            const Handle& pass = m_handles[m_passBase + static_cast<std::size_t>(index)];
            technique = pass.owner;
            index = pass.index;
        }
    }
    if (outOwnerKind != nullptr)
        *outOwnerKind = kind;
    if (outOwner != nullptr)
        *outOwner = index;
    switch (kind)
    {
    case KIND_PARAMETER:
        return &m_description.parameters[index].annotations;
    case KIND_TECHNIQUE:
        return &m_description.techniques[index].annotations;
    case KIND_PASS:
        return &m_description.techniques[technique].passes[index].annotations;
    default:
        return nullptr;
    }
}

D3DXHANDLE ID3DXEffect::GetAnnotation(D3DXHANDLE object, UINT index)
{
    const Handle* h = Resolve(object);
    // An annotation has none of its own. Without this test AnnotationsOf would give the list it
    // sits in, while its annotationStart is still 0 and would lead to a parameter's handle.
    if (h == nullptr || h->kind == KIND_ANNOTATION)
        return nullptr;
    const std::vector<EffectAnnotation>* list = AnnotationsOf(object, nullptr, nullptr);
    // The bound matters because the entry after the last annotation belongs to another owner or to
    // the techniques.
    if (list == nullptr || index >= list->size())
        return nullptr;
    return reinterpret_cast<D3DXHANDLE>(&m_handles[h->annotationStart + index]);
}

D3DXHANDLE ID3DXEffect::GetAnnotationByName(D3DXHANDLE object, const char* name)
{
    const Handle* h = Resolve(object);
    if (h == nullptr || h->kind == KIND_ANNOTATION || name == nullptr)
        return nullptr;
    const std::vector<EffectAnnotation>* list = AnnotationsOf(object, nullptr, nullptr);
    for (std::size_t i = 0; list != nullptr && i < list->size(); ++i)
    {
        if ((*list)[i].name == name)
            return reinterpret_cast<D3DXHANDLE>(&m_handles[h->annotationStart + i]);
    }
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetTechnique(UINT index)
{
    if (index >= m_description.techniques.size())
        return nullptr;
    return Of(KIND_TECHNIQUE, static_cast<int>(index));
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name)
{
    for (std::size_t i = 0; name != nullptr && i < m_description.techniques.size(); ++i)
    {
        if (m_description.techniques[i].name == name)
            return Of(KIND_TECHNIQUE, static_cast<int>(i));
    }
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetPass(D3DXHANDLE technique, UINT index)
{
    const Handle* h = Resolve(technique);
    if (h == nullptr || h->kind != KIND_TECHNIQUE || index >= m_description.techniques[h->index].passes.size())
        return nullptr;
    // A technique's passes were laid out side by side, so the checked index is simply added to its
    // first.
    return reinterpret_cast<D3DXHANDLE>(&m_handles[h->passStart + index]);
}

D3DXHANDLE ID3DXEffect::GetPassByName(D3DXHANDLE technique, const char* name)
{
    const Handle* h = Resolve(technique);
    if (h == nullptr || h->kind != KIND_TECHNIQUE || name == nullptr)
        return nullptr;
    const std::vector<EffectPass>& passes = m_description.techniques[h->index].passes;
    for (std::size_t i = 0; i < passes.size(); ++i)
    {
        if (passes[i].name == name)
            return reinterpret_cast<D3DXHANDLE>(&m_handles[h->passStart + i]);
    }
    return nullptr;
}

// Gives the declared value: type, shape and default bytes. A parameter's current bytes are in
// m_values instead, so the getters take the type from here and then choose the bytes by kind. A
// wrong handle is logged under the caller's name.
const EffectValue* ID3DXEffect::ValueOf(D3DXHANDLE object, const char* caller)
{
    const Handle* h = Resolve(object);
    if (h == nullptr || (h->kind != KIND_PARAMETER && h->kind != KIND_ANNOTATION))
    {
        OutputDebugFormat("ID3DXEffect::%s: a handle of no parameter or annotation of this effect\n", caller);
        return nullptr;
    }
    if (h->kind == KIND_PARAMETER)
        return &m_description.parameters[h->index].value;
    return &(*AnnotationsOf(object, nullptr, nullptr))[h->index].value;
}

namespace
{
// The current bytes of a value: a parameter's as set, an annotation's as written.
float ComponentAsFloat(const EffectValue& value, const std::uint8_t* at)
{
    // Two-byte components are half floats and are tested first, since their type may also read as
    // float. The rest are four bytes wide, float or integer. Copying with memcpy avoids reading
    // through a misaligned or wrongly typed pointer.
    if (value.componentBytes == 2)
    {
        std::uint16_t half = 0;
        std::memcpy(&half, at, 2);
        return HalfToFloat(half);
    }
    if (value.type == D3DXPT_FLOAT)
    {
        float f = 0;
        std::memcpy(&f, at, 4);
        return f;
    }
    std::int32_t n = 0;
    std::memcpy(&n, at, 4);
    return static_cast<float>(n);
}
}

HRESULT ID3DXEffect::GetString(D3DXHANDLE object, const char** outString)
{
    const EffectValue* value = ValueOf(object, "GetString");
    if (outString == nullptr || value == nullptr || value->type != D3DXPT_STRING)
        return D3DERR_INVALIDCALL;
    *outString = value->text.c_str();
    return D3D_OK;
}

HRESULT ID3DXEffect::GetInt(D3DXHANDLE object, int* outValue)
{
    const EffectValue* value = ValueOf(object, "GetInt");
    // Arrays are refused here, while GetBool and GetFloat read the first element of a scalar
    // array.
    if (outValue == nullptr || value == nullptr || value->parameterClass != D3DXPC_SCALAR || value->elements != 0)
        return D3DERR_INVALIDCALL;
    const Handle* h = Resolve(object);
    const std::uint8_t* bytes = h->kind == KIND_PARAMETER ? m_values[h->index].data() : value->data.data();
    // Floats are cut towards zero, so 2.7 gives 2 and -2.7 gives -2. Other types are copied as
    // they are.
    if (value->type == D3DXPT_FLOAT)
        *outValue = static_cast<int>(ComponentAsFloat(*value, bytes));
    else
        std::memcpy(outValue, bytes, 4);
    return D3D_OK;
}

HRESULT ID3DXEffect::GetBool(D3DXHANDLE object, BOOL* outValue)
{
    const EffectValue* value = ValueOf(object, "GetBool");
    // Float scalars are refused here, not converted as GetInt does.
    if (outValue == nullptr || value == nullptr || value->parameterClass != D3DXPC_SCALAR ||
        (value->type != D3DXPT_BOOL && value->type != D3DXPT_INT))
        return D3DERR_INVALIDCALL;
    const Handle* h = Resolve(object);
    std::int32_t n = 0;
    std::memcpy(&n, h->kind == KIND_PARAMETER ? m_values[h->index].data() : value->data.data(), 4);
    *outValue = n != 0 ? 1 : 0;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetFloat(D3DXHANDLE object, float* outValue)
{
    const EffectValue* value = ValueOf(object, "GetFloat");
    if (outValue == nullptr || value == nullptr || value->parameterClass != D3DXPC_SCALAR ||
        value->type == D3DXPT_STRING)
        return D3DERR_INVALIDCALL;
    const Handle* h = Resolve(object);
    *outValue = ComponentAsFloat(*value, h->kind == KIND_PARAMETER ? m_values[h->index].data() : value->data.data());
    return D3D_OK;
}

HRESULT ID3DXEffect::GetFloatArray(D3DXHANDLE object, float* outValues, UINT count)
{
    const EffectValue* value = ValueOf(object, "GetFloatArray");
    if ((outValues == nullptr && count != 0) || value == nullptr || value->parameterClass == D3DXPC_OBJECT)
        return D3DERR_INVALIDCALL;
    const Handle* h = Resolve(object);
    const std::vector<std::uint8_t>& bytes = h->kind == KIND_PARAMETER ? m_values[h->index] : value->data;
    const std::size_t components = bytes.size() / value->componentBytes;
    // Stops at whichever runs out first. Asking for 6 floats from a value of 4 fills four, leaves
    // the last two outputs untouched and still returns D3D_OK.
    for (UINT i = 0; i < count && i < components; ++i)
        outValues[i] = ComponentAsFloat(*value, bytes.data() + std::size_t(i) * value->componentBytes);
    return D3D_OK;
}

BOOL ID3DXEffect::IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique)
{
    const Handle* p = Resolve(parameter);
    const Handle* t = Resolve(technique);
    if (p == nullptr || t == nullptr || p->kind != KIND_PARAMETER || t->kind != KIND_TECHNIQUE)
        return 0;
    // The flags are indexed by parameter number, one list per technique.
    return m_description.techniques[t->index].usesParameter[p->index] ? 1 : 0;
}

HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE technique)
{
    const Handle* h = Resolve(technique);
    // The technique is fixed between Begin and End, because BeginPass and CommitChanges look up
    // the open pass through m_technique.
    if (h == nullptr || h->kind != KIND_TECHNIQUE || m_begun)
        return D3DERR_INVALIDCALL;
    m_technique = h->index;
    return D3D_OK;
}

D3DXHANDLE ID3DXEffect::GetCurrentTechnique() const
{
    // A negative m_technique means that the effect has no techniques.
    return m_technique < 0 ? nullptr : Of(KIND_TECHNIQUE, m_technique);
}

HRESULT ID3DXEffect::Begin(UINT* outPasses, DWORD flags)
{
    // Cleared before the checks, so a caller that loops over the count after a failed Begin runs
    // no pass.
    if (outPasses != nullptr)
        *outPasses = 0;
    if (m_technique < 0 || m_begun)
    {
        OutputDebugFormat("ID3DXEffect::Begin: %s\n", m_begun ? "already begun" : "the effect has no technique");
        return D3DERR_INVALIDCALL;
    }
    m_begun = true;
    if (outPasses != nullptr)
        *outPasses = static_cast<UINT>(m_description.techniques[m_technique].passes.size());
    Record("Begin", flags);
    return D3D_OK;
}

HRESULT ID3DXEffect::BeginPass(UINT pass)
{
    // A non-negative m_pass means a pass is open, and passes do not nest. The m_begun test comes
    // first, as it guarantees a valid m_technique for the lookup after it.
    if (!m_begun || m_pass >= 0 || pass >= m_description.techniques[m_technique].passes.size())
    {
        OutputDebugFormat("ID3DXEffect::BeginPass: pass %u outside Begin/End, inside a pass or past the last\n", pass);
        return D3DERR_INVALIDCALL;
    }
    m_pass = static_cast<int>(pass);
    Record("BeginPass", pass);
    // The pass's render states are set on the device before the backend starts the pass, and
    // nothing here restores the old ones in EndPass.
    for (const auto& [state, value] : m_description.techniques[m_technique].passes[pass].states)
        m_device->SetRenderState(state, value);
    m_backend->BeginPass(*this, m_technique, m_pass);
    // Cleared only after the backend has run, so that from here on the marks show just what
    // changes inside this pass.
    std::fill(m_dirty.begin(), m_dirty.end(), false);
    return D3D_OK;
}

HRESULT ID3DXEffect::CommitChanges()
{
    Record("CommitChanges");
    if (m_pass < 0)
        return D3D_OK;  // nothing to upload to: the next BeginPass uploads everything
    // The marks tell the backend which parameters changed since the last upload; they are cleared
    // afterwards so that a second commit does not report them again.
    m_backend->Commit(*this, m_technique, m_pass, m_dirty);
    std::fill(m_dirty.begin(), m_dirty.end(), false);
    return D3D_OK;
}

HRESULT ID3DXEffect::EndPass()
{
    if (m_pass < 0)
        return D3DERR_INVALIDCALL;
    Record("EndPass");
    m_backend->EndPass();
    m_pass = -1;
    return D3D_OK;
}

HRESULT ID3DXEffect::End()
{
    if (!m_begun)
        return D3DERR_INVALIDCALL;
    // A pass left open is closed first, so the backend sees an EndPass for each BeginPass and the
    // log shows it before End.
    if (m_pass >= 0)
        EndPass();
    Record("End");
    m_begun = false;
    return D3D_OK;
}

// The setters' common check. It accepts parameters only, so annotations cannot be written, and
// returns -1 after logging the caller's name.
int ID3DXEffect::ParameterIndex(D3DXHANDLE handle, const char* caller) const
{
    const Handle* h = Resolve(handle);
    if (h == nullptr || h->kind != KIND_PARAMETER)
    {
        OutputDebugFormat("ID3DXEffect::%s: a handle of no parameter of this effect\n", caller);
        return -1;
    }
    return h->index;
}

// The common end of all setters except SetTexture: copies the bytes, marks the parameter dirty,
// adds them to an open block and logs the call. The data must already be in the parameter's own
// component format.
HRESULT ID3DXEffect::Store(int parameter, const std::uint8_t* data, std::size_t bytes, const char* caller)
{
    std::vector<std::uint8_t>& value = m_values[parameter];
    // Too many bytes are refused whole, not cut short. Fewer are allowed and replace just the
    // start: 8 bytes into a 16-byte value leave the last 8 as they were.
    if (bytes > value.size())
    {
        OutputDebugFormat("ID3DXEffect::%s: %zu bytes for \"%s\", which holds %zu\n", caller, bytes,
            m_description.parameters[parameter].name.c_str(), value.size());
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(value.data(), data, bytes);
    m_dirty[parameter] = true;
    // While a block is being recorded the change both takes effect at once and goes into the
    // block, which keeps its own copy because the caller's data may not outlive the call.
    if (m_recording != nullptr)
        m_recording->sets.push_back({parameter, std::vector<std::uint8_t>(data, data + bytes), nullptr});
    Record(caller, m_description.parameters[parameter].name);
    return D3D_OK;
}

HRESULT ID3DXEffect::SetValue(D3DXHANDLE parameter, const void* data, UINT bytes)
{
    const int index = ParameterIndex(parameter, "SetValue");
    if (index < 0 || (data == nullptr && bytes != 0))
        return D3DERR_INVALIDCALL;
    const EffectValue& value = m_description.parameters[index].value;
    // Textures and other objects hold no plain bytes here; textures go through SetTexture, which
    // counts references.
    if (value.parameterClass == D3DXPC_OBJECT)
        return D3DERR_INVALIDCALL;
    return Store(index, static_cast<const std::uint8_t*>(data), bytes, "SetValue");
}

HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count)
{
    const int index = ParameterIndex(parameter, "SetFloatArray");
    if (index < 0 || (values == nullptr && count != 0))
        return D3DERR_INVALIDCALL;
    const EffectValue& value = m_description.parameters[index].value;
    // Checked before the buffer is allocated, so an oversized count costs no memory. A value of 16
    // bytes takes up to 4 floats, or 8 when its components are halves.
    if (value.parameterClass == D3DXPC_OBJECT || std::size_t(count) * value.componentBytes > value.data.size())
        return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> bytes(std::size_t(count) * value.componentBytes);
    for (UINT i = 0; i < count; ++i)
    {
        std::uint8_t* at = bytes.data() + std::size_t(i) * value.componentBytes;
        if (value.componentBytes == 2)
        {
            const std::uint16_t half = FloatToHalf(values[i]);
            std::memcpy(at, &half, 2);
        }
        else if (value.type == D3DXPT_FLOAT)
        {
            std::memcpy(at, &values[i], 4);
        }
        else
        {
            // For a bool any non-zero value counts as true, so 0.5 is stored as 1. For an int the
            // fraction is cut off and 0.5 is stored as 0.
            const std::int32_t n = value.type == D3DXPT_BOOL ? (values[i] != 0.0f ? 1 : 0) : static_cast<std::int32_t>(values[i]);
            std::memcpy(at, &n, 4);
        }
    }
    return Store(index, bytes.data(), bytes.size(), "SetFloatArray");
}

namespace
{
// The rows x columns upper-left corner of a matrix's transpose, as floats rows first.
void TransposedCorner(const D3DXMATRIX& matrix, UINT rows, UINT columns, float* out)
{
    // For 3 rows and 4 columns, out[3], out[7] and out[11] receive m[3][0], m[3][1] and m[3][2],
    // the translation of a row-vector matrix; m[0][3] to m[3][3] are left out.
    for (UINT r = 0; r < rows; ++r)
    {
        for (UINT c = 0; c < columns; ++c)
            out[r * columns + c] = matrix.m[c][r];
    }
}
}

HRESULT ID3DXEffect::SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix)
{
    // One matrix is passed as an array of one, and a null matrix is caught by the per-element
    // check in StoreTransposed.
    return StoreTransposed(parameter, &matrix, 1, "SetMatrixTranspose");
}

HRESULT ID3DXEffect::SetMatrixTransposePointerArray(D3DXHANDLE parameter, const D3DXMATRIX** matrices, UINT count)
{
    return StoreTransposed(parameter, matrices, count, "SetMatrixTransposePointerArray");
}

// Transposes each matrix down to the parameter's rows and columns, packs the results one after the
// other and stores them in one go. Passing fewer matrices than the array has elements replaces
// just the first ones.
HRESULT ID3DXEffect::StoreTransposed(D3DXHANDLE parameter, const D3DXMATRIX** matrices, UINT count,
                                     const char* caller)
{
    const int index = ParameterIndex(parameter, caller);
    if (index < 0 || (matrices == nullptr && count != 0))
        return D3DERR_INVALIDCALL;
    const EffectValue& value = m_description.parameters[index].value;
    // A parameter that is not an array has 0 elements but still takes one matrix. Four-byte
    // components are required because the packed floats are stored without conversion.
    if (value.parameterClass != D3DXPC_MATRIX_ROWS || value.componentBytes != 4 ||
        count > std::max<UINT>(1, value.elements))
        return D3DERR_INVALIDCALL;
    const std::size_t perMatrix = std::size_t(value.rows) * value.columns;
    std::vector<float> floats(perMatrix * count);
    for (UINT i = 0; i < count; ++i)
    {
        // Returns before Store is reached, so one null pointer among the matrices leaves the
        // parameter wholly unchanged.
        if (matrices[i] == nullptr)
            return D3DERR_INVALIDCALL;
        TransposedCorner(*matrices[i], value.rows, value.columns, floats.data() + i * perMatrix);
    }
    return Store(index, reinterpret_cast<const std::uint8_t*>(floats.data()), floats.size() * 4, caller);
}

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture)
{
    const int index = ParameterIndex(parameter, "SetTexture");
    if (index < 0)
        return D3DERR_INVALIDCALL;
    const EffectValue& value = m_description.parameters[index].value;
    // Relies on the D3DXPT texture types being consecutive values, from D3DXPT_TEXTURE to
    // D3DXPT_TEXTURECUBE.
    if (value.type < D3DXPT_TEXTURE || value.type > D3DXPT_TEXTURECUBE)
        return D3DERR_INVALIDCALL;
    Rebind(m_textures[index], texture);
    m_dirty[index] = true;
    if (m_recording != nullptr)
    {
        // The block takes a reference apart from the effect's own slot, so it can still bind the
        // texture after the slot has moved on. Block's destructor releases it.
        if (texture != nullptr)
            texture->AddRef();
        m_recording->sets.push_back({index, {}, texture});
    }
    Record("SetTexture", m_description.parameters[index].name);
    return D3D_OK;
}

HRESULT ID3DXEffect::BeginParameterBlock()
{
    // One block is recorded at a time; a second Begin is refused and leaves the open one as it is.
    if (m_recording != nullptr)
        return D3DERR_INVALIDCALL;
    auto block = std::make_unique<Block>();
    // One more than the highest number in use. With 1, 2 and 3 alive, deleting 3 makes the next
    // block 3 again, while deleting 2 makes it 4.
    block->number = m_blockNumbers.empty() ? 1 : *m_blockNumbers.rbegin() + 1;
    m_blockNumbers.insert(block->number);
    m_recording = block.get();
    // The map owns the block and is keyed by its address. The key argument is read before
    // ownership moves, because std::move alone does not empty the pointer.
    m_blocks.emplace(block.get(), std::move(block));
    Record("BeginParameterBlock");
    return D3D_OK;
}

D3DXHANDLE ID3DXEffect::EndParameterBlock()
{
    if (m_recording == nullptr)
        return nullptr;
    // Ends the recording; the block stays in m_blocks until it is deleted or the effect goes away.
    // Its address is the handle, which does not lie in the handle table and works with the
    // parameter block methods only.
    Block* block = m_recording;
    m_recording = nullptr;
    Record("EndParameterBlock", block->number);
    return reinterpret_cast<D3DXHANDLE>(block);
}

HRESULT ID3DXEffect::ApplyParameterBlock(D3DXHANDLE handle)
{
    // The handle is only compared with the map's keys and never followed, so a deleted or foreign
    // one is refused. The block still being recorded cannot be applied.
    const auto found = m_blocks.find(reinterpret_cast<const Block*>(handle));
    if (handle == nullptr || found == m_blocks.end() || found->first == m_recording)
        return D3DERR_INVALIDCALL;
    const Block& block = *found->second;
    for (const Block::Set& set : block.sets)
    {
        if (m_description.parameters[set.parameter].value.parameterClass == D3DXPC_OBJECT)
            Rebind(m_textures[set.parameter], set.texture);
        else
            std::memcpy(m_values[set.parameter].data(), set.bytes.data(), set.bytes.size());
        // Marked dirty like a direct set, so a block applied inside a pass reaches the backend
        // with the next CommitChanges. Nothing is added to another block that is being recorded.
        m_dirty[set.parameter] = true;
    }
    Record("ApplyParameterBlock", block.number);
    return D3D_OK;
}

HRESULT ID3DXEffect::DeleteParameterBlock(D3DXHANDLE handle)
{
    const auto found = m_blocks.find(reinterpret_cast<const Block*>(handle));
    if (handle == nullptr || found == m_blocks.end())
        return D3DERR_INVALIDCALL;
    // Deleting the open block also ends its recording; otherwise later setters would write through
    // a dangling pointer.
    if (found->first == m_recording)
        m_recording = nullptr;
    // The number is read here and in the next line, so the block itself has to be erased last.
    Record("DeleteParameterBlock", found->second->number);
    m_blockNumbers.erase(found->second->number);
    m_blocks.erase(found);
    return D3D_OK;
}

HRESULT ID3DXEffect::OnLostDevice()
{
    Record("OnLostDevice", m_description.sourceName);
    return D3D_OK;
}

HRESULT ID3DXEffect::OnResetDevice()
{
    Record("OnResetDevice", m_description.sourceName);
    // Marks all parameters as changed so that the next upload does not count on values the backend
    // held before the reset.
    std::fill(m_dirty.begin(), m_dirty.end(), true);
    return D3D_OK;
}

// Creates an effect in three steps: check the arguments, parse the data, choose a backend. Each
// failure returns D3DERR_INVALIDCALL with a null effect and, if the caller asked for it, a text
// buffer that the caller must release.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
    const void* include, DWORD flags, const void* pool, ID3DXEffect** outEffect, ID3DXBuffer** outErrors)
{
    // Both outputs are cleared before any check, so a caller can test them after each outcome.
    if (outEffect != nullptr)
        *outEffect = nullptr;
    if (outErrors != nullptr)
        *outErrors = nullptr;
    const auto fail = [&](const std::string& text)
    {
        if (outErrors != nullptr)
            *outErrors = new ID3DXBuffer(text + "\n");
        return D3DERR_INVALIDCALL;
    };
    if (device == nullptr || outEffect == nullptr || (data == nullptr && size != 0))
        return fail("D3DXCreateEffect: a null device, output or data");
    // Unsupported options are refused openly instead of being ignored, as an effect built without
    // the requested defines could behave differently.
    if (defines != nullptr || include != nullptr || pool != nullptr || (flags & ~D3DXFX_NOT_CLONEABLE) != 0)
        return fail("D3DXCreateEffect: defines, include handlers, pools and flags other than D3DXFX_NOT_CLONEABLE "
                    "are not supported");
    EffectDescription description;
    std::string error;
    if (!ParseCookedEffect(std::span(static_cast<const std::uint8_t*>(data), size), description, error))
        return fail(error);
    bool isGl = false;
    // The backend is built while the description is still whole; moving it into the effect further
    // down empties this local.
    std::unique_ptr<CEffectBackend> backend = CreateGlEffectBackend(device, description, error, isGl);
    // A failed GL backend is an error and does not fall back to the logging one, which is used
    // only if isGl stays false.
    if (isGl && backend == nullptr)
        return fail(error);
    if (!isGl)
        backend = std::make_unique<CNullEffectBackend>(device);
    *outEffect = new ID3DXEffect(device, std::move(description), std::move(backend));
    return D3D_OK;
}
}
