/*
 * Runs an effect's techniques and passes on OpenGL: each pass with both shader stages becomes one
 * linked program, and the effect's parameter values become its uniforms, textures and sampler
 * objects. Build generates the shader text, links the programs and records, per pass, where each
 * parameter lives. At draw time BeginPass selects a program and uploads its parameters, Commit
 * sends those changed since, and EndPass unbinds. These steps share the current pass pointer and
 * the scratch vectors, and GL work needs the device's context current, so the entry points that
 * touch GL make it current first.
 */
#include "Platform/D3D9/D3DX9Effect.h"
#include "Platform/D3D9/Pixels.h"
#include "Platform/D3D9/DeviceBase.h"
#include "Platform/D3D9/GlBackend.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace D3D9
{
namespace
{
// Relies on the sampler types being consecutive in D3DXPARAMETER_TYPE. The one-dimensional sampler
// lies in this range as well, but GlslType returns null for it, so it is never declared in GLSL
// and its location stays -1.
bool IsSampler(const EffectValue& value)
{
    return value.type >= D3DXPT_SAMPLER && value.type <= D3DXPT_SAMPLERCUBE;
}

// The GLSL type a parameter is declared with, or null for parameters GLSL does not see (strings, textures, and
// matrices of one row or column).
const char* GlslType(const EffectValue& value)
{
    // The vector tables are indexed by columns - 1, so columns must lie between 1 and 4. A scalar
    // has one column and takes the first entry.
    static const char* const FLOATS[] = {"float", "vec2", "vec3", "vec4"};
    static const char* const INTS[] = {"int", "ivec2", "ivec3", "ivec4"};
    static const char* const BOOLS[] = {"bool", "bvec2", "bvec3", "bvec4"};
    // [columns - 2][rows - 2]: GLSL's matCxR has C columns and R rows.
    static const char* const MATRICES[3][3] = {
        {"mat2", "mat2x3", "mat2x4"}, {"mat3x2", "mat3", "mat3x4"}, {"mat4x2", "mat4x3", "mat4"}};
    switch (value.type)
    {
    case D3DXPT_SAMPLER:
    case D3DXPT_SAMPLER2D:
        return "sampler2D";
    case D3DXPT_SAMPLER3D:
        return "sampler3D";
    case D3DXPT_SAMPLERCUBE:
        return "samplerCube";
    case D3DXPT_BOOL:
    case D3DXPT_INT:
    case D3DXPT_FLOAT:
        break;
    default:
        return nullptr;
    }
    if (value.parameterClass == D3DXPC_MATRIX_ROWS)
    {
        // Keeps both table indices from going below zero. With 3 rows and 4 columns the lookup is
        // MATRICES[2][1], "mat4x3". Upload picks its glUniformMatrix function with the same
        // indices, so the two tables must stay in step.
        if (value.rows < 2 || value.columns < 2)
            return nullptr;
        return MATRICES[value.columns - 2][value.rows - 2];
    }
    const UINT n = value.columns - 1;
    return value.type == D3DXPT_FLOAT ? FLOATS[n] : value.type == D3DXPT_INT ? INTS[n] : BOOLS[n];
}

// The binary search needs stage.tokens sorted in ascending order. It matches whole tokens, so a
// parameter named "Fog" is not found through a token "FogColor".
bool Names(const EffectStage& stage, const std::string& name)
{
    return std::binary_search(stage.tokens.begin(), stage.tokens.end(), name);
}

// Defines, the uniforms the body names, then the body under a #line of its own so that messages carry the
// effect file's lines.
std::string StageText(const EffectDescription& effect, const EffectStage& stage)
{
    std::string text;
    for (const EffectDefine& define : effect.defines)
        text += "#define " + define.name + " " + define.value + "\n";
    for (const EffectParameter& parameter : effect.parameters)
    {
        const char* type = GlslType(parameter.value);
        // A parameter that this stage does not name is left out of its text. One named in both
        // stages is declared in both with the same type, and linking merges the two into one
        // uniform.
        if (type == nullptr || !Names(stage, parameter.name))
            continue;
        text += std::string("uniform ") + type + " " + parameter.name;
        // Zero elements means a plain variable, while an array of one still gets its "[1]". A
        // float vector of four columns with 8 elements gives "uniform vec4 name[8];".
        if (parameter.value.elements > 0)
        {
            text += '[';
            text += std::to_string(parameter.value.elements);
            text += ']';
        }
        text += ";\n";
    }
    // In GLSL 3.30 the line after the directive takes the given number itself, so stage.line has
    // to be the line where the body begins.
    text += "#line " + std::to_string(stage.line) + "\n";
    text += stage.body;
    text += "\n";
    return text;
}

// Turns the driver's "0:<line>(<column>): <message>" lines into "<source>(<line>): <message>"; other lines get the
// fallback line.
std::string ReportLines(const std::string& source, const std::string& log, int fallbackLine, const std::string& what)
{
    std::string out;
    std::size_t at = 0;
    while (at < log.size())
    {
        std::size_t end = log.find('\n', at);
        // The last line of a log may lack its newline. Moving to end + 1 then passes the end of
        // the log and stops the loop.
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        unsigned file = 0;
        unsigned number = 0;
        unsigned column = 0;
        int consumed = 0;
        // The %n is not counted in sscanf's result, so a full match returns 3. The result is also
        // 3 when the text after the column differs, but then consumed is still 0, hence both
        // tests. For "0:12(5): error: x", number is 12 and consumed is 9, which leaves "error: x"
        // as the message.
        if (std::sscanf(line.c_str(), "%u:%u(%u): %n", &file, &number, &column, &consumed) == 3 && consumed > 0)
            out += source + "(" + std::to_string(number) + "): " + line.substr(static_cast<std::size_t>(consumed)) + "\n";
        else
            out += source + "(" + std::to_string(fallbackLine) + "): " + what + ": " + line + "\n";
    }
    // An empty or all-blank log still yields one message, placed at the fallback line.
    if (out.empty())
        out = source + "(" + std::to_string(fallbackLine) + "): " + what + "\n";
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Both vectors run parallel to the effect's parameters. The program stays 0 for a pass without
// both shader stages. The struct does not delete its program; the backend's destructor does, so a
// pass can be copied or moved freely.
struct GlPass
{
    GLuint program = 0;
    std::vector<GLint> locations;  // per parameter, -1 when the program does not see it
    std::vector<int> stages;       // per parameter: a sampler's texture stage, or -1
};

// Owns the programs and sampler objects. m_bound points into m_passes, which must therefore not
// grow or be rebuilt while a pass is active; only Build fills it.
class CGlEffectBackend final : public CEffectBackend
{
public:
    CGlEffectBackend(IDirect3DDevice9* device, std::size_t parameters) : m_device(device)
    {
        m_samplers.assign(parameters, 0);
    }

    // Also cleans up after a Build that stopped halfway, so whatever Build creates must be stored
    // in m_passes or m_samplers before it returns.
    ~CGlEffectBackend() override
    {
        MakeGlDeviceCurrent(m_device);
        for (auto& technique : m_passes)
        {
            for (GlPass& pass : technique)
                DeleteGlProgram(m_device, pass.program);
        }
        for (GLuint sampler : m_samplers)
        {
            if (sampler != 0)
                glDeleteSamplers(1, &sampler);
        }
    }

    // Stops at the first pass that fails and describes it in outError. The backend is then only
    // fit to be destroyed.
    bool Build(const EffectDescription& effect, std::string& outError)
    {
        MakeGlDeviceCurrent(m_device);
        for (std::size_t p = 0; p < effect.parameters.size(); ++p)
        {
            if (IsSampler(effect.parameters[p].value))
            {
                glGenSamplers(1, &m_samplers[p]);
                // The states are applied once, here. The passes share one sampler object per
                // parameter, since the states belong to the parameter and not to the pass.
                ApplySamplerStates(m_samplers[p], effect.parameters[p].sampler);
            }
        }
        m_passes.resize(effect.techniques.size());
        for (std::size_t t = 0; t < effect.techniques.size(); ++t)
        {
            const EffectTechnique& technique = effect.techniques[t];
            for (const EffectPass& pass : technique.passes)
            {
                GlPass gl;
                gl.locations.assign(effect.parameters.size(), -1);
                gl.stages.assign(effect.parameters.size(), -1);
                // A pass lacking either stage keeps program 0, and BeginPass then selects the
                // built-in path for it.
                if (pass.vertexStage >= 0 && pass.pixelStage >= 0)
                {
                    const std::string name = effect.sourceName + " " + technique.name + "/" + pass.name;
                    GlLinkError error;
                    gl.program = LinkGlProgram(StageText(effect, effect.stages[pass.vertexStage]),
                        StageText(effect, effect.stages[pass.pixelStage]), name.c_str(), &error);
                    if (gl.program == 0)
                    {
                        const bool link = error.stage == GlLinkError::Stage::Link;
                        // The pass's own line serves for log lines that carry no position, as link
                        // messages often do.
                        outError = ReportLines(effect.sourceName, error.message, pass.line,
                            link ? "pass \"" + pass.name + "\" of technique \"" + technique.name + "\" does not link"
                                 : "a shader of pass \"" + pass.name + "\" does not compile");
                        m_passes[t].push_back(gl);
                        return false;
                    }
                    // Texture stages are handed out without gaps, in parameter order, to the
                    // samplers this program really uses. If parameters 1, 4 and 6 are samplers and
                    // the program drops 4, then 1 gets stage 0 and 6 gets stage 1.
                    int nextStage = 0;
                    for (std::size_t p = 0; p < effect.parameters.size(); ++p)
                    {
                        if (GlslType(effect.parameters[p].value) == nullptr)
                            continue;
                        // GL returns -1 for a uniform that is undeclared or was optimised away,
                        // and Upload skips such parameters.
                        gl.locations[p] = glGetUniformLocation(gl.program, effect.parameters[p].name.c_str());
                        if (gl.locations[p] >= 0 && IsSampler(effect.parameters[p].value))
                            gl.stages[p] = nextStage++;
                    }
                    if (nextStage > static_cast<int>(MAX_TEXTURE_STAGES))
                    {
                        outError = effect.sourceName + "(" + std::to_string(pass.line) + "): pass \"" + pass.name +
                                   "\" samples more than " + std::to_string(MAX_TEXTURE_STAGES) + " textures";
                        // The program did link here, so the pass has to be stored for the
                        // destructor to delete it.
                        m_passes[t].push_back(gl);
                        return false;
                    }
                }
                m_passes[t].push_back(std::move(gl));
            }
        }
        return true;
    }

    bool Records() const override { return false; }
    void Record(const char*, std::string_view) override {}

    // Uploads all parameters the program sees, whether changed or not, because values may have
    // changed while another pass was bound. Commit can then limit itself to the dirty ones.
    void BeginPass(const ID3DXEffect& effect, int technique, int pass) override
    {
        const GlPass& gl = m_passes[technique][pass];
        MakeGlDeviceCurrent(m_device);
        SetGlProgram(m_device, gl.program);
        m_bound = &gl;
        if (gl.program == 0)
            return;
        // The glUniform calls write to the program current in GL, so it is made current here and
        // not left to the next draw.
        glUseProgram(gl.program);
        const std::vector<EffectParameter>& parameters = effect.Description().parameters;
        for (std::size_t p = 0; p < parameters.size(); ++p)
        {
            // A GLSL sampler uniform holds a texture unit number. It is fixed for the pass, so
            // Commit does not send it again.
            if (gl.stages[p] >= 0)
                glUniform1i(gl.locations[p], gl.stages[p]);
            Upload(effect, gl, p);
        }
    }

    // Does nothing outside a pass or in a pass without a program. The dirty flags are indexed by
    // parameter and must cover all of them.
    void Commit(const ID3DXEffect& effect, int, int, const std::vector<bool>& dirty) override
    {
        if (m_bound == nullptr || m_bound->program == 0)
            return;
        MakeGlDeviceCurrent(m_device);
        glUseProgram(m_bound->program);
        const std::vector<EffectParameter>& parameters = effect.Description().parameters;
        for (std::size_t p = 0; p < parameters.size(); ++p)
        {
            // Assigning a texture marks the texture parameter, not the sampler that reads it. If
            // sampler 5 refers to texture parameter 2, then dirty[2] must rebind sampler 5
            // although dirty[5] is false.
            const bool samplerDirty = m_bound->stages[p] >= 0 && parameters[p].sampler.texture >= 0 &&
                                      dirty[static_cast<std::size_t>(parameters[p].sampler.texture)];
            if (dirty[p] || samplerDirty)
                Upload(effect, *m_bound, p);
        }
    }

    void EndPass() override
    {
        if (m_bound != nullptr)
        {
            MakeGlDeviceCurrent(m_device);
            for (int stage : m_bound->stages)
            {
                // A bound sampler object overrides the texture's own filter and wrap settings, so
                // leaving one on the unit would alter later draws outside the effect.
                if (stage >= 0)
                    glBindSampler(static_cast<GLuint>(stage), 0);
            }
        }
        SetGlProgram(m_device, 0);
        m_bound = nullptr;
    }

private:
    static void ApplySamplerStates(GLuint sampler, const EffectSamplerStates& states)
    {
        const auto filter = [](DWORD value) { return value == 2 ? GL_LINEAR : GL_NEAREST; };
        GLint minFilter = filter(states.minFilter);
        // GL folds the minification and mip filters into one setting. A minFilter of 2 with a
        // mipFilter of 1 gives GL_LINEAR_MIPMAP_NEAREST, while a mipFilter of 0 keeps the plain
        // filter, which reads the base level only.
        if (states.mipFilter != 0)
        {
            const bool linearMip = states.mipFilter == 2;
            minFilter = states.minFilter == 2 ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                              : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        }
        const auto address = [](DWORD value)
        { return value == 3 ? GL_CLAMP_TO_EDGE : value == 2 ? GL_MIRRORED_REPEAT : GL_REPEAT; };
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter(states.magFilter));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, address(states.addressU));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, address(states.addressV));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, address(states.addressW));
    }

    // Expects the pass's program to be current already, as BeginPass and Commit ensure.
    void Upload(const ID3DXEffect& effect, const GlPass& gl, std::size_t p)
    {
        const GLint location = gl.locations[p];
        if (location < 0)
            return;
        const EffectParameter& parameter = effect.Description().parameters[p];
        const EffectValue& value = parameter.value;
        if (IsSampler(value))
        {
            const GLuint stage = static_cast<GLuint>(gl.stages[p]);
            IDirect3DBaseTexture9* texture =
                parameter.sampler.texture >= 0 ? effect.TextureOf(static_cast<std::size_t>(parameter.sampler.texture)) : nullptr;
            // The texture is set through the device, so the device's record of its stages stays
            // right. A sampler that refers to no texture parameter clears its stage.
            m_device->SetTexture(stage, texture);
            glBindSampler(stage, m_samplers[p]);
            return;
        }
        const std::vector<std::uint8_t>& bytes = effect.ValueBytes(p);
        // GL wants a count of 1 for a uniform that is not an array, where elements is 0.
        const GLsizei count = static_cast<GLsizei>(std::max<UINT>(1, value.elements));
        if (value.type == D3DXPT_FLOAT)
        {
            // GL takes 32-bit floats, so half values are widened first. A 4 by 4 half matrix holds
            // 32 bytes, which makes 16 floats.
            m_floats.resize(bytes.size() / value.componentBytes);
            for (std::size_t i = 0; i < m_floats.size(); ++i)
            {
                if (value.componentBytes == 2)
                {
                    std::uint16_t half = 0;
                    std::memcpy(&half, bytes.data() + i * 2, 2);
                    m_floats[i] = HalfToFloat(half);
                }
                else
                {
                    std::memcpy(&m_floats[i], bytes.data() + i * 4, 4);
                }
            }
            const float* f = m_floats.data();
            if (value.parameterClass == D3DXPC_MATRIX_ROWS)
            {
                // The rows as held: GL_TRUE reads them as rows.
                using Upload = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);
                static const Upload MATRICES[3][3] = {{glUniformMatrix2fv, glUniformMatrix2x3fv, glUniformMatrix2x4fv},
                    {glUniformMatrix3x2fv, glUniformMatrix3fv, glUniformMatrix3x4fv},
                    {glUniformMatrix4x2fv, glUniformMatrix4x3fv, glUniformMatrix4fv}};
                // GL_TRUE is needed because GL otherwise reads matrices column by column. For 3
                // rows and 4 columns, each group of 12 floats is read as three rows of four.
                MATRICES[value.columns - 2][value.rows - 2](location, count, GL_TRUE, f);
                return;
            }
            switch (value.columns)
            {
            case 1: glUniform1fv(location, count, f); break;
            case 2: glUniform2fv(location, count, f); break;
            case 3: glUniform3fv(location, count, f); break;
            default: glUniform4fv(location, count, f); break;
            }
            return;
        }
        // Integers and booleans are both held as 4-byte values. GL accepts the integer calls for
        // bool uniforms too and takes any nonzero value as true.
        m_ints.resize(bytes.size() / 4);
        std::memcpy(m_ints.data(), bytes.data(), m_ints.size() * 4);
        const GLint* n = m_ints.data();
        switch (value.columns)
        {
        case 1: glUniform1iv(location, count, n); break;
        case 2: glUniform2iv(location, count, n); break;
        case 3: glUniform3iv(location, count, n); break;
        default: glUniform4iv(location, count, n); break;
        }
    }

    IDirect3DDevice9* m_device;  // not referenced: the effect holds the device
    // Indexed by technique, then by pass, in the effect description's order.
    std::vector<std::vector<GlPass>> m_passes;
    std::vector<GLuint> m_samplers;  // per parameter, samplers only
    const GlPass* m_bound = nullptr;
    // Scratch space for Upload, kept as members so that repeated uploads reuse the memory.
    std::vector<float> m_floats;
    std::vector<GLint> m_ints;
};
}

// Null has two meanings, told apart by outIsGl: false means the device belongs to another backend
// and outError is untouched, true means the build failed and outError says why.
std::unique_ptr<CEffectBackend> CreateGlEffectBackend(IDirect3DDevice9* device, const EffectDescription& effect,
    std::string& outError, bool& outIsGl)
{
    outIsGl = MakeGlDeviceCurrent(device);
    if (!outIsGl)
        return nullptr;
    auto backend = std::make_unique<CGlEffectBackend>(device, effect.parameters.size());
    if (!backend->Build(effect, outError))
        return nullptr;
    return backend;
}
}
