/*
 * Turns effect text into an EffectDescription, and packs or unpacks the binary form that carries
 * such text with its defines and source name. ParseEffect runs a CParser over the text: a lexer
 * with one token of lookahead feeds a recursive-descent grammar, which appends parameters, shader
 * bodies and techniques in the order they are declared. Names are resolved while reading, so a
 * texture must come before its sampler and a shader before its pass. After the last declaration
 * the parser works out which parameters each technique uses. ParseCookedEffect unpacks the binary
 * form and hands its text to ParseEffect.
 */
#include "Platform/D3D9/EffectParser.h"

#include "Platform/D3D9/Pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace D3D9
{
// Objects, strings among them, count four bytes per element whatever they hold, and an element
// count of 0 counts as one. Numeric values count their stored bytes, so a float4x4 gives 64.
UINT EffectValue::Bytes() const
{
    if (parameterClass == D3DXPC_OBJECT)
        return 4 * std::max<UINT>(1, elements);
    return static_cast<UINT>(data.size());
}

namespace
{
// Folds only A to Z, so the result does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

enum class TokenKind
{
    End,
    Identifier,
    Number,
    String,
    Symbol,
};

// Carries its own line because the parser's m_line may already have moved on when an error is
// reported. The text of a string token is without quotes and escapes.
struct Token
{
    TokenKind kind = TokenKind::End;
    std::string text;
    int line = 1;
};

// Identifiers of GLSL text outside its comments.
std::vector<std::string> BodyTokens(std::string_view body)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < body.size())
    {
        const char c = body[i];
        if (c == '/' && i + 1 < body.size() && body[i + 1] == '/')
        {
            while (i < body.size() && body[i] != '\n')
                ++i;
        }
        else if (c == '/' && i + 1 < body.size() && body[i + 1] == '*')
        {
            // A comment without an end swallows the rest of the body.
            const std::size_t end = body.find("*/", i + 2);
            i = end == std::string_view::npos ? body.size() : end + 2;
        }
        else if (IsIdentStart(c))
        {
            const std::size_t start = i;
            while (i < body.size() && IsIdentChar(body[i]))
                ++i;
            tokens.emplace_back(body.substr(start, i - start));
        }
        else if (c >= '0' && c <= '9')
        {
            while (i < body.size() && (IsIdentChar(body[i]) || body[i] == '.'))
                ++i;  // a number's suffix is no identifier
        }
        else
        {
            ++i;
        }
    }
    // Sorted and without duplicates, as CParser::Parse looks names up here by binary search.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

// Holds the state of one parse. Grammar methods return false after Fail has noted the message, and
// callers pass that false straight up, so nothing is read after the first error. It keeps views of
// the text and source name and a reference to the description, which must all outlive it.
class CParser
{
public:
    CParser(std::string_view text, std::string_view sourceName, EffectDescription& effect)
        : m_text(text), m_source(sourceName), m_effect(effect)
    {
    }

    bool Parse(std::string& outError);

private:
    // Lexing.
    void SkipSpace();
    Token Next();
    const Token& Peek();
    Token Take();
    bool Fail(int line, const std::string& message);
    bool Expect(const char* symbol);
    bool ExpectIdentifier(std::string& outName, const char* what);
    bool PeekSymbol(const char* symbol) { return Peek().kind == TokenKind::Symbol && Peek().text == symbol; }

    // Grammar.
    bool ParseTopLevel();
    bool ParseType(const Token& typeToken, EffectValue& outValue);
    bool ParseInitialiser(EffectValue& value);
    bool ParseNumberList(std::vector<double>& outNumbers, std::size_t limit);
    bool ParseNumber(double& outNumber);
    bool ParseAnnotations(std::vector<EffectAnnotation>& outAnnotations);
    bool ParseSamplerStates(EffectParameter& sampler);
    bool ParseStage(bool vertex);
    bool ParseTechnique();
    bool ParsePass(EffectTechnique& technique);
    bool ParsePassState(EffectPass& pass, const Token& name);
    bool StoreNumbers(EffectValue& value, const std::vector<double>& numbers, int line);
    int FindParameter(std::string_view name) const;
    int FindStage(std::string_view name, bool vertex) const;
    // Counts bytes of declared values against EFFECT_MAX_VALUE_BYTES; fails before they are allocated.
    bool TakeValueBytes(std::size_t bytes, int line);

    std::string_view m_text;
    std::string_view m_source;
    EffectDescription& m_effect;
    // Offset of the next character to lex. Once Peek has run, it stands behind the peeked token,
    // not before it.
    std::size_t m_at = 0;
    // The line at m_at, counted from 1.
    int m_line = 1;
    // The one token read ahead, empty when nothing is pending. ParseStage scans the text by hand
    // and needs it empty.
    std::optional<Token> m_peeked;
    std::string m_error;
    // Running total over the whole effect; TakeValueBytes keeps it from passing
    // EFFECT_MAX_VALUE_BYTES.
    std::size_t m_valueBytes = 0;
    // The shader bodies by kind (vertex first) and name, for the duplicate check of every new one.
    std::map<std::pair<bool, std::string>, int, std::less<>> m_stageIndex;
};

// Keeps only the first message, which names the real cause, and returns false so that callers can
// write "return Fail(...)". The form is source(line): message.
bool CParser::Fail(int line, const std::string& message)
{
    if (m_error.empty())
    {
        m_error = std::string(m_source) + "(" + std::to_string(line) + "): " + message;
    }
    return false;
}

void CParser::SkipSpace()
{
    while (m_at < m_text.size())
    {
        const char c = m_text[m_at];
        if (c == '\n')
        {
            ++m_line;
            ++m_at;
        }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
        {
            ++m_at;
        }
        else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '/')
        {
            // Stops on the line break without taking it, so that the outer loop counts the line.
            while (m_at < m_text.size() && m_text[m_at] != '\n')
                ++m_at;
        }
        else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '*')
        {
            m_at += 2;
            while (m_at < m_text.size() && !(m_text[m_at] == '*' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '/'))
            {
                if (m_text[m_at] == '\n')
                    ++m_line;
                ++m_at;
            }
            // Steps over the closing mark. In a comment without an end m_at is already at the
            // text's end, and the minimum keeps it there.
            m_at = std::min(m_text.size(), m_at + 2);
        }
        else
        {
            return;
        }
    }
}

// Reads one token from m_at. At the end of the text it returns an End token, and does so again on
// later calls, so a grammar loop that meets the end sees a token it does not accept and fails
// instead of spinning.
Token CParser::Next()
{
    SkipSpace();
    Token token;
    token.line = m_line;
    if (m_at >= m_text.size())
        return token;
    const char c = m_text[m_at];
    const std::size_t start = m_at;
    if (IsIdentStart(c))
    {
        while (m_at < m_text.size() && IsIdentChar(m_text[m_at]))
            ++m_at;
        token.kind = TokenKind::Identifier;
        token.text = std::string(m_text.substr(start, m_at - start));
    }
    else if ((c >= '0' && c <= '9') || (c == '.' && m_at + 1 < m_text.size() && m_text[m_at + 1] >= '0' &&
                                           m_text[m_at + 1] <= '9'))
    {
        // A sign belongs to the number only right after an e or E: "1.5e-3f" is one token, while
        // "1-2" splits at the minus. Looking back one character is within the text since the first
        // one is a digit or a point. Malformed numbers pass here and are refused by ParseNumber.
        while (m_at < m_text.size() && (IsIdentChar(m_text[m_at]) || m_text[m_at] == '.' ||
                                           ((m_text[m_at] == '-' || m_text[m_at] == '+') &&
                                               (m_text[m_at - 1] == 'e' || m_text[m_at - 1] == 'E'))))
            ++m_at;
        token.kind = TokenKind::Number;
        token.text = std::string(m_text.substr(start, m_at - start));
    }
    else if (c == '"')
    {
        ++m_at;
        std::string value;
        while (m_at < m_text.size() && m_text[m_at] != '"')
        {
            if (m_text[m_at] == '\n')
            {
                // A line break cannot be an ordinary symbol, because SkipSpace eats it, so this
                // text is free to mark an unended string. Describe turns it into words.
                token.kind = TokenKind::Symbol;  // reported by the caller as an unended string
                token.text = "\n";
                return token;
            }
            if (m_text[m_at] == '\\' && m_at + 1 < m_text.size() && (m_text[m_at + 1] == '"' || m_text[m_at + 1] == '\\'))
                ++m_at;
            value += m_text[m_at];
            ++m_at;
        }
        if (m_at >= m_text.size())
        {
            token.kind = TokenKind::Symbol;
            token.text = "\n";
            return token;
        }
        ++m_at;
        token.kind = TokenKind::String;
        token.text = std::move(value);
    }
    else
    {
        // Symbols are single characters, also those that the grammar has no use for; these fail
        // where another token is expected.
        ++m_at;
        token.kind = TokenKind::Symbol;
        token.text = std::string(1, c);
    }
    return token;
}

// Lexes the next token once and keeps it until Take. The reference is good only up to that Take,
// and peeking moves m_at and m_line past the token.
const Token& CParser::Peek()
{
    if (!m_peeked)
        m_peeked = Next();
    return *m_peeked;
}

Token CParser::Take()
{
    if (m_peeked)
    {
        Token token = std::move(*m_peeked);
        // The optional must be emptied by hand, as moving the token out leaves it engaged and Peek
        // would return the same token again.
        m_peeked.reset();
        return token;
    }
    return Next();
}

std::string Describe(const Token& token)
{
    switch (token.kind)
    {
    case TokenKind::End:
        return "the end of the text";
    case TokenKind::String:
        return "a string";
    case TokenKind::Symbol:
        if (token.text == "\n")
            return "a string without its closing quote";
        [[fallthrough]];
    default:
        return "\"" + token.text + "\"";
    }
}

// Takes the token even when it does not match; that does no harm because a failure ends the parse.
bool CParser::Expect(const char* symbol)
{
    const Token token = Take();
    if (token.kind == TokenKind::Symbol && token.text == symbol)
        return true;
    return Fail(token.line, std::string("\"") + symbol + "\" expected, found " + Describe(token));
}

bool CParser::ExpectIdentifier(std::string& outName, const char* what)
{
    const Token token = Take();
    if (token.kind != TokenKind::Identifier)
        return Fail(token.line, std::string(what) + " expected, found " + Describe(token));
    // Names are limited in length here, so parameter, shader, technique, pass and annotation names
    // share the same bound.
    if (token.text.size() > EFFECT_MAX_NAME)
        return Fail(token.line, "a name longer than " + std::to_string(EFFECT_MAX_NAME) + " characters");
    outName = token.text;
    return true;
}

// The index in declaration order, or -1. Names are compared with their case.
int CParser::FindParameter(std::string_view name) const
{
    for (std::size_t i = 0; i < m_effect.parameters.size(); ++i)
    {
        if (m_effect.parameters[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

int CParser::FindStage(std::string_view name, bool vertex) const
{
    const auto found = m_stageIndex.find(std::pair{vertex, std::string(name)});
    return found != m_stageIndex.end() ? found->second : -1;
}

bool CParser::TakeValueBytes(std::size_t bytes, int line)
{
    // Comparing with what is left, not with the sum, cannot wrap round, since m_valueBytes never
    // exceeds the maximum.
    if (bytes > EFFECT_MAX_VALUE_BYTES - m_valueBytes)
        return Fail(line, "parameter and annotation values of more than " + std::to_string(EFFECT_MAX_VALUE_BYTES) +
                              " bytes in all");
    m_valueBytes += bytes;
    return true;
}

// Reads declarations until the end of the text, then fills each technique's parameter usage. A
// failure may leave part of the effect in m_effect; ParseEffect clears it.
bool CParser::Parse(std::string& outError)
{
    outError.clear();
    if (m_text.size() > EFFECT_MAX_TEXT)
    {
        outError = std::string(m_source) + "(1): the effect text is longer than " + std::to_string(EFFECT_MAX_TEXT) +
                   " bytes";
        return false;
    }
    // Refused up front because a zero byte inside a token would cut short the C string functions
    // used on it.
    if (m_text.find('\0') != std::string_view::npos)
    {
        outError = std::string(m_source) + "(1): the effect text holds a zero byte";
        return false;
    }
    while (Peek().kind != TokenKind::End)
    {
        if (!ParseTopLevel())
        {
            outError = m_error;
            return false;
        }
    }
    // Done only now because a parameter may be declared after the technique, and the flags need
    // the final count: usesParameter[p] speaks of parameters[p].
    for (EffectTechnique& technique : m_effect.techniques)
    {
        technique.usesParameter.assign(m_effect.parameters.size(), false);
        for (std::size_t p = 0; p < m_effect.parameters.size(); ++p)
        {
            for (const EffectPass& pass : technique.passes)
            {
                for (int stage : {pass.vertexStage, pass.pixelStage})
                {
                    // A negative index means that the pass names no shader of that kind.
                    if (stage < 0)
                        continue;
                    const std::vector<std::string>& tokens = m_effect.stages[stage].tokens;
                    // Use is judged by name alone: a body "oPos = uWorld * pos;" has the tokens
                    // oPos, pos and uWorld, so a parameter uWorld is marked. Whether the name
                    // stands for the parameter or something local is not looked at.
                    if (std::binary_search(tokens.begin(), tokens.end(), m_effect.parameters[p].name))
                        technique.usesParameter[p] = true;
                }
            }
        }
        // A texture is used where a sampler that reads it is.
        for (std::size_t p = 0; p < m_effect.parameters.size(); ++p)
        {
            const int texture = m_effect.parameters[p].sampler.texture;
            if (technique.usesParameter[p] && texture >= 0)
                technique.usesParameter[static_cast<std::size_t>(texture)] = true;
        }
    }
    return true;
}

// Reads one declaration. The words technique, vertexshader and pixelshader lead to their own
// parsers; another identifier is taken as the type of a parameter. The optional parts of a
// parameter have a fixed order: array count, semantic, annotations, initial value, semicolon.
bool CParser::ParseTopLevel()
{
    const Token first = Take();
    if (first.kind != TokenKind::Identifier)
        return Fail(first.line, "a declaration expected, found " + Describe(first));
    if (first.text == "technique")
        return ParseTechnique();
    if (first.text == "vertexshader" || first.text == "pixelshader")
        return ParseStage(first.text == "vertexshader");

    if (m_effect.parameters.size() >= EFFECT_MAX_PARAMETERS)
        return Fail(first.line, "more than " + std::to_string(EFFECT_MAX_PARAMETERS) + " parameters");
    EffectParameter parameter;
    parameter.line = first.line;
    if (!ParseType(first, parameter.value) || !ExpectIdentifier(parameter.name, "a parameter name"))
        return false;
    if (FindParameter(parameter.name) >= 0)
        return Fail(first.line, "a second parameter named \"" + parameter.name + "\"");
    if (PeekSymbol("["))
    {
        Take();
        const Token count = Take();
        char* end = nullptr;
        // The whole token must be a decimal number. In "4.5" strtoul stops at the point and the
        // count is refused; one too large for the type comes back as its maximum and fails the
        // limit.
        const unsigned long elements = count.kind == TokenKind::Number ? std::strtoul(count.text.c_str(), &end, 10) : 0;
        if (count.kind != TokenKind::Number || end == nullptr || *end != '\0' || elements < 1 ||
            elements > EFFECT_MAX_ELEMENTS)
            return Fail(count.line, "an array needs a count from 1 to " + std::to_string(EFFECT_MAX_ELEMENTS));
        if (parameter.value.type == D3DXPT_STRING)
            return Fail(count.line, "arrays of strings are not supported");
        parameter.value.elements = static_cast<UINT>(elements);
        if (!Expect("]"))
            return false;
    }
    // Numeric values get their full size here, zeroed, so a parameter without an initial value
    // reads as zeros and a short list leaves zeros behind it. A float4x4 array of 2 takes 4 * 4 *
    // 2 * 4 = 128 bytes; a single half3 takes 1 * 3 * 1 * 2 = 6.
    if (parameter.value.parameterClass != D3DXPC_OBJECT && parameter.value.type != D3DXPT_STRING)
    {
        const std::size_t bytes = static_cast<std::size_t>(parameter.value.rows) * parameter.value.columns *
                                  std::max<UINT>(1, parameter.value.elements) * parameter.value.componentBytes;
        // Counted before the allocation, so many large arrays fail without taking the memory.
        if (!TakeValueBytes(bytes, first.line))
            return false;
        parameter.value.data.assign(bytes, 0);
    }
    if (PeekSymbol(":"))
    {
        Take();
        if (!ExpectIdentifier(parameter.semantic, "a semantic"))
            return false;
    }
    if (PeekSymbol("<") && !ParseAnnotations(parameter.annotations))
        return false;
    // Relies on the sampler types being consecutive in D3DXPARAMETER_TYPE.
    const bool sampler = parameter.value.type >= D3DXPT_SAMPLER && parameter.value.type <= D3DXPT_SAMPLERCUBE;
    if (PeekSymbol("="))
    {
        Take();
        if (sampler)
        {
            if (!ParseSamplerStates(parameter))
                return false;
        }
        else if (parameter.value.parameterClass == D3DXPC_OBJECT && parameter.value.type != D3DXPT_STRING)
        {
            return Fail(first.line, "a texture takes no initial value");
        }
        else if (!ParseInitialiser(parameter.value))
        {
            return false;
        }
    }
    if (!Expect(";"))
        return false;
    // Added only when complete, so a sampler's states can refer only to earlier parameters, and
    // the indices already stored stay right because parameters are only appended.
    m_effect.parameters.push_back(std::move(parameter));
    return true;
}

// Resets outValue, then sets class, type and shape from the type's name; the data stays empty for
// the caller to size. Object names are matched whole, numeric ones by base name and suffix.
bool CParser::ParseType(const Token& typeToken, EffectValue& outValue)
{
    const std::string& name = typeToken.text;
    outValue = EffectValue();
    const auto objectType = [&](D3DXPARAMETER_TYPE type)
    {
        outValue.parameterClass = D3DXPC_OBJECT;
        outValue.type = type;
        outValue.rows = 0;
        outValue.columns = 0;
        return true;
    };
    if (name == "string")
    {
        outValue.parameterClass = D3DXPC_OBJECT;
        outValue.type = D3DXPT_STRING;
        return true;
    }
    if (name == "texture")
        return objectType(D3DXPT_TEXTURE);
    if (name == "texture2D")
        return objectType(D3DXPT_TEXTURE2D);
    if (name == "texture3D")
        return objectType(D3DXPT_TEXTURE3D);
    if (name == "textureCUBE")
        return objectType(D3DXPT_TEXTURECUBE);
    if (name == "sampler")
        return objectType(D3DXPT_SAMPLER);
    if (name == "sampler2D")
        return objectType(D3DXPT_SAMPLER2D);
    if (name == "sampler3D")
        return objectType(D3DXPT_SAMPLER3D);
    if (name == "samplerCUBE")
        return objectType(D3DXPT_SAMPLERCUBE);

    // Numeric: a base name, then nothing, N, or RxC with each from 1 to 4.
    static const struct
    {
        const char* base;
        D3DXPARAMETER_TYPE type;
        UINT componentBytes;
    } BASES[] = {{"bool", D3DXPT_BOOL, 4}, {"int", D3DXPT_INT, 4}, {"half", D3DXPT_FLOAT, 2},
        {"float", D3DXPT_FLOAT, 4}};
    for (const auto& base : BASES)
    {
        const std::size_t length = std::strlen(base.base);
        if (name.compare(0, length, base.base) != 0)
            continue;
        // For "float3x4" the rest is "3x4", giving 3 rows and 4 columns; "float3" leaves "3", a
        // vector with 1 row and 3 columns.
        const std::string_view rest = std::string_view(name).substr(length);
        const auto digit = [](char c) { return c >= '1' && c <= '4'; };
        outValue.type = base.type;
        outValue.componentBytes = base.componentBytes;
        if (rest.empty())
        {
            outValue.parameterClass = D3DXPC_SCALAR;
            outValue.rows = outValue.columns = 1;
            return true;
        }
        if (rest.size() == 1 && digit(rest[0]))
        {
            outValue.parameterClass = D3DXPC_VECTOR;
            outValue.rows = 1;
            outValue.columns = static_cast<UINT>(rest[0] - '0');
            return true;
        }
        // Matrices exist for float and half, which share the type D3DXPT_FLOAT; "int2x2" falls
        // through to the error.
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2]) && base.type == D3DXPT_FLOAT)
        {
            outValue.parameterClass = D3DXPC_MATRIX_ROWS;
            outValue.rows = static_cast<UINT>(rest[0] - '0');
            outValue.columns = static_cast<UINT>(rest[2] - '0');
            return true;
        }
        // No other base can match once one has, so "float5" or "integer" goes straight to the
        // unknown type message.
        break;
    }
    return Fail(typeToken.line, "unknown type \"" + name + "\"");
}

// Accepts an optional minus, then a number, or true and false as 1 and 0. A plus sign is not
// accepted, and "-true" fails as no number.
bool CParser::ParseNumber(double& outNumber)
{
    const Token token = Take();
    bool negative = false;
    Token number = token;
    if (token.kind == TokenKind::Symbol && token.text == "-")
    {
        negative = true;
        number = Take();
    }
    if (number.kind == TokenKind::Identifier && (number.text == "true" || number.text == "false") && !negative)
    {
        outNumber = number.text == "true" ? 1.0 : 0.0;
        return true;
    }
    if (number.kind != TokenKind::Number)
        return Fail(number.line, "a number expected, found " + Describe(number));
    std::string digits = number.text;
    // One suffix letter is dropped, so "1.0f" is read as "1.0". In "1ff" an f remains, strtod
    // stops before it and the token is refused.
    if (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F' || digits.back() == 'h'))
        digits.pop_back();
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // The finite test catches numbers beyond a double, such as "1e999", which strtod turns into
    // infinity.
    if (digits.empty() || end == nullptr || *end != '\0' || !std::isfinite(value))
        return Fail(number.line, "\"" + number.text + "\" is no number");
    outNumber = negative ? -value : value;
    return true;
}

// A flat list of numbers in braces; inner braces (rows, array elements) only group, up to a depth of 3.
bool CParser::ParseNumberList(std::vector<double>& outNumbers, std::size_t limit)
{
    int depth = 0;
    // Taken before reading, so a count or nesting error points to the start of a list that runs
    // over several lines.
    const int line = Peek().line;
    do
    {
        if (PeekSymbol("{"))
        {
            Take();
            if (++depth > 3)
                return Fail(line, "braces nested more than 3 deep");
            // In a do loop this jumps to the condition, which holds because depth was just raised.
            // For "{{1,2},{3,4}}" depth goes 1, 2, back to 1 after the 2, up to 2 again and down
            // to 0 after the 4. Without braces it stays 0 and the loop ends after one number.
            continue;
        }
        double value = 0;
        if (!ParseNumber(value))
            return false;
        // Checked before adding, so the list never grows past the limit.
        if (outNumbers.size() >= limit)
            return Fail(line, "more than " + std::to_string(limit) + " values");
        outNumbers.push_back(value);
        while (depth > 0 && PeekSymbol("}"))
        {
            Take();
            --depth;
        }
        if (depth > 0 && !Expect(","))
            return false;
        while (depth > 0 && PeekSymbol("}"))  // a trailing comma
        {
            Take();
            --depth;
        }
    } while (depth > 0);
    return true;
}

// Writes the numbers from the front of value.data in the type's own format; components without a
// number keep the zeros they were allocated with. The data must already have its final size.
bool CParser::StoreNumbers(EffectValue& value, const std::vector<double>& numbers, int line)
{
    const std::size_t components = value.data.size() / value.componentBytes;
    if (numbers.size() > components)
        return Fail(line, "more values than the parameter holds");
    for (std::size_t i = 0; i < numbers.size(); ++i)
    {
        std::uint8_t* at = value.data.data() + i * value.componentBytes;
        // This test goes first because half shares D3DXPT_FLOAT with float and only its size tells
        // them apart.
        if (value.componentBytes == 2)
        {
            const std::uint16_t half = FloatToHalf(static_cast<float>(numbers[i]));
            std::memcpy(at, &half, 2);
        }
        else if (value.type == D3DXPT_FLOAT)
        {
            const float f = static_cast<float>(numbers[i]);
            std::memcpy(at, &f, 4);
        }
        else
        {
            // Converting a double outside the range of int32 is undefined, so it is clamped first:
            // 3000000000 is stored as 2147483647. Fractions are cut off, 2.7 to 2, while for a
            // bool anything but 0 is 1, even 0.5.
            const double clamped = std::clamp(numbers[i], -2147483648.0, 2147483647.0);
            std::int32_t n = value.type == D3DXPT_BOOL ? (numbers[i] != 0.0 ? 1 : 0) : static_cast<std::int32_t>(clamped);
            std::memcpy(at, &n, 4);
        }
    }
    return true;
}

bool CParser::ParseInitialiser(EffectValue& value)
{
    const int line = Peek().line;
    // Strings go first, as they live in text and not in data.
    if (value.type == D3DXPT_STRING)
    {
        const Token text = Take();
        if (text.kind != TokenKind::String)
            return Fail(text.line, "a string expected, found " + Describe(text));
        value.text = text.text;
        return true;
    }
    std::vector<double> numbers;
    // The limit is one above what fits, so a list with one value too many reaches the clearer
    // message of StoreNumbers, and longer ones stop being read. For a float2 the third number is
    // read and refused there; a fourth is refused here.
    if (!ParseNumberList(numbers, value.data.size() / value.componentBytes + 1))
        return false;
    return StoreNumbers(value, numbers, line);
}

// Reads "<", then type, name, "=" and value with a semicolon for each annotation, up to ">". The
// value is not optional, as it is for a parameter, and there are no arrays. At the end of the text
// Take gives an End token, which fails the identifier test and ends the loop.
bool CParser::ParseAnnotations(std::vector<EffectAnnotation>& outAnnotations)
{
    if (!Expect("<"))
        return false;
    while (!PeekSymbol(">"))
    {
        const Token typeToken = Take();
        if (typeToken.kind != TokenKind::Identifier)
            return Fail(typeToken.line, "an annotation or \">\" expected, found " + Describe(typeToken));
        if (outAnnotations.size() >= EFFECT_MAX_ANNOTATIONS)
            return Fail(typeToken.line, "more than " + std::to_string(EFFECT_MAX_ANNOTATIONS) + " annotations");
        EffectAnnotation annotation;
        if (!ParseType(typeToken, annotation.value))
            return false;
        if (annotation.value.parameterClass == D3DXPC_OBJECT && annotation.value.type != D3DXPT_STRING)
            return Fail(typeToken.line, "an annotation cannot be a texture or a sampler");
        const std::size_t bytes = static_cast<std::size_t>(annotation.value.rows) * annotation.value.columns *
                                  annotation.value.componentBytes;
        // Annotations draw on the same byte total as parameters.
        if (!TakeValueBytes(bytes, typeToken.line))
            return false;
        annotation.value.data.assign(bytes, 0);
        if (!ExpectIdentifier(annotation.name, "an annotation name") || !Expect("=") ||
            !ParseInitialiser(annotation.value) || !Expect(";"))
            return false;
        outAnnotations.push_back(std::move(annotation));
    }
    Take();
    return true;
}

// Fills in the sampler from "sampler_state { name = value; ... }". State names and values ignore
// case, but the keyword and the texture's name do not. A state given twice keeps its last value,
// and one left out keeps its default.
bool CParser::ParseSamplerStates(EffectParameter& sampler)
{
    const Token keyword = Take();
    if (keyword.kind != TokenKind::Identifier || keyword.text != "sampler_state")
        return Fail(keyword.line, "\"sampler_state\" expected, found " + Describe(keyword));
    if (!Expect("{"))
        return false;
    // Both tables are declared in one statement so that they share one unnamed struct type, which
    // lets the code below choose between them as spans.
    static const struct
    {
        const char* name;
        DWORD value;
    } FILTERS[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}}, ADDRESSES[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}};
    while (!PeekSymbol("}"))
    {
        std::string state;
        if (!ExpectIdentifier(state, "a sampler state"))
            return false;
        const int line = m_line;
        if (!Expect("="))
            return false;
        if (EqualNoCase(state, "Texture"))
        {
            std::string texture;
            if (!Expect("<") || !ExpectIdentifier(texture, "a texture name") || !Expect(">"))
                return false;
            const int index = FindParameter(texture);
            // The range test relies on the texture types being consecutive in D3DXPARAMETER_TYPE.
            // The index test stands first, as -1 must not be used on the list.
            if (index < 0 || m_effect.parameters[index].value.type < D3DXPT_TEXTURE ||
                m_effect.parameters[index].value.type > D3DXPT_TEXTURECUBE)
                return Fail(line, "\"" + texture + "\" is no texture declared before the sampler");
            sampler.sampler.texture = index;
        }
        else
        {
            // target is the field to set and filter tells which table its value comes from. The
            // address states clear filter, so "AddressU = Linear" is refused.
            DWORD* target = nullptr;
            bool filter = true;
            if (EqualNoCase(state, "MinFilter"))
                target = &sampler.sampler.minFilter;
            else if (EqualNoCase(state, "MagFilter"))
                target = &sampler.sampler.magFilter;
            else if (EqualNoCase(state, "MipFilter"))
                target = &sampler.sampler.mipFilter;
            else if (EqualNoCase(state, "AddressU"))
                target = &sampler.sampler.addressU, filter = false;
            else if (EqualNoCase(state, "AddressV"))
                target = &sampler.sampler.addressV, filter = false;
            else if (EqualNoCase(state, "AddressW"))
                target = &sampler.sampler.addressW, filter = false;
            if (target == nullptr)
                return Fail(line, "unknown sampler state \"" + state + "\"");
            std::string value;
            if (!ExpectIdentifier(value, "a sampler state value"))
                return false;
            bool found = false;
            using Named = std::remove_cv_t<std::remove_reference_t<decltype(FILTERS[0])>>;
            for (const auto& known : filter ? std::span<const Named>(FILTERS) : std::span<const Named>(ADDRESSES))
            {
                if (EqualNoCase(value, known.name))
                {
                    *target = known.value;
                    found = true;
                }
            }
            if (!found)
                return Fail(line, "\"" + value + "\" is no value of " + state);
        }
        if (!Expect(";"))
            return false;
    }
    Take();
    return true;
}

// A GLSL body: everything up to the brace that closes the opening one, skipping comments. GLSL has no string
// literals, so braces in comments are the only ones that do not count.
bool CParser::ParseStage(bool vertex)
{
    EffectStage stage;
    stage.vertex = vertex;
    if (m_effect.stages.size() >= EFFECT_MAX_STAGES)
        return Fail(m_line, "more than " + std::to_string(EFFECT_MAX_STAGES) + " shader bodies");
    if (!ExpectIdentifier(stage.name, "a shader name"))
        return false;
    // Vertex and pixel shaders have separate names, so one of each kind may be called the same.
    if (FindStage(stage.name, vertex) >= 0)
        return Fail(m_line, "a second " + std::string(vertex ? "vertex" : "pixel") + " shader named \"" +
                                stage.name + "\"");
    // Nothing may be peeked from here to the end of the scan: Expect leaves m_at right behind the
    // brace, whereas a peek would lex the first GLSL token and the body would start too late.
    if (!Expect("{"))
        return false;
    const int openLine = m_line;
    std::size_t depth = 1;
    const std::size_t start = m_at;
    stage.line = m_line;
    while (m_at < m_text.size())
    {
        const char c = m_text[m_at];
        if (c == '\n')
        {
            ++m_line;
            ++m_at;
        }
        else if (c == '/' && m_at + 1 < m_text.size() && (m_text[m_at + 1] == '/' || m_text[m_at + 1] == '*'))
        {
            SkipSpace();  // skips the comment and counts its lines
        }
        else if (c == '{')
        {
            ++depth;
            ++m_at;
        }
        else if (c == '}')
        {
            // Leaves m_at on the closing brace, so the body ends before it; the step past it
            // follows once the body is copied.
            if (--depth == 0)
                break;
            ++m_at;
        }
        else
        {
            ++m_at;
        }
    }
    if (depth != 0)
        return Fail(openLine, "the body of \"" + stage.name + "\" has no closing brace");
    stage.body = std::string(m_text.substr(start, m_at - start));
    ++m_at;
    stage.tokens = BodyTokens(stage.body);
    // The index is the size before the push, which is where this stage will land, and the name
    // must be copied before the stage is moved.
    m_stageIndex.emplace(std::pair{vertex, stage.name}, static_cast<int>(m_effect.stages.size()));
    m_effect.stages.push_back(std::move(stage));
    return true;
}

// Adds the technique only once its closing brace is read. Its annotations come before the opening
// brace, and an empty pass list is accepted.
bool CParser::ParseTechnique()
{
    EffectTechnique technique;
    if (!ExpectIdentifier(technique.name, "a technique name"))
        return false;
    if (m_effect.techniques.size() >= EFFECT_MAX_TECHNIQUES)
        return Fail(m_line, "more than " + std::to_string(EFFECT_MAX_TECHNIQUES) + " techniques");
    for (const EffectTechnique& other : m_effect.techniques)
    {
        if (other.name == technique.name)
            return Fail(m_line, "a second technique named \"" + technique.name + "\"");
    }
    if (PeekSymbol("<") && !ParseAnnotations(technique.annotations))
        return false;
    if (!Expect("{"))
        return false;
    while (!PeekSymbol("}"))
    {
        const Token keyword = Take();
        if (keyword.kind != TokenKind::Identifier || keyword.text != "pass")
            return Fail(keyword.line, "\"pass\" or \"}\" expected, found " + Describe(keyword));
        if (technique.passes.size() >= EFFECT_MAX_PASSES)
            return Fail(keyword.line, "more than " + std::to_string(EFFECT_MAX_PASSES) + " passes");
        if (!ParsePass(technique))
            return false;
    }
    Take();
    m_effect.techniques.push_back(std::move(technique));
    return true;
}

// Reads the name, annotations and states of one pass. A shader that is not named keeps the pass's
// default index.
bool CParser::ParsePass(EffectTechnique& technique)
{
    EffectPass pass;
    pass.line = m_line;
    if (!ExpectIdentifier(pass.name, "a pass name"))
        return false;
    if (PeekSymbol("<") && !ParseAnnotations(pass.annotations))
        return false;
    if (!Expect("{"))
        return false;
    while (!PeekSymbol("}"))
    {
        const Token name = Take();
        if (name.kind != TokenKind::Identifier)
            return Fail(name.line, "a pass state or \"}\" expected, found " + Describe(name));
        if (!Expect("=") || !ParsePassState(pass, name) || !Expect(";"))
            return false;
    }
    Take();
    technique.passes.push_back(std::move(pass));
    return true;
}

// Handles the value after "=", with the name already taken; ParsePass reads the semicolon. The two
// shader names must match in case, while render state names and their words need not.
bool CParser::ParsePassState(EffectPass& pass, const Token& name)
{
    if (name.text == "VertexShader" || name.text == "PixelShader")
    {
        const bool vertex = name.text == "VertexShader";
        std::string stageName;
        if (!ExpectIdentifier(stageName, "a shader name"))
            return false;
        // Looks only among stages of the same kind, so a pixel shader cannot be given as
        // VertexShader even if the name exists.
        const int stage = FindStage(stageName, vertex);
        if (stage < 0)
            return Fail(name.line, std::string("no ") + (vertex ? "vertex" : "pixel") + " shader named \"" +
                                       stageName + "\" is declared before the pass");
        (vertex ? pass.vertexStage : pass.pixelStage) = stage;
        return true;
    }
    enum class Kind
    {
        Bool,
        Blend,
        Cull,
        Compare,
        Number,
        Float
    };
    // Kind decides how the value is read: Number and Float take a number, the others a word from
    // the matching table below. A new state needs just a row here unless it brings a new kind.
    static const struct
    {
        const char* name;
        D3DRENDERSTATETYPE state;
        Kind kind;
    } STATES[] = {{"ZEnable", D3DRS_ZENABLE, Kind::Bool}, {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, Kind::Bool},
        {"SrcBlend", D3DRS_SRCBLEND, Kind::Blend}, {"DestBlend", D3DRS_DESTBLEND, Kind::Blend},
        {"CullMode", D3DRS_CULLMODE, Kind::Cull}, {"AlphaRef", D3DRS_ALPHAREF, Kind::Number},
        {"AlphaFunc", D3DRS_ALPHAFUNC, Kind::Compare}, {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, Kind::Bool},
        {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, Kind::Number},
        {"ScissorTestEnable", D3DRS_SCISSORTESTENABLE, Kind::Bool},
        {"SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS, Kind::Float}, {"DepthBias", D3DRS_DEPTHBIAS, Kind::Float}};
    static const struct
    {
        const char* name;
        DWORD value;
    } BLENDS[] = {{"Zero", D3DBLEND_ZERO}, {"One", D3DBLEND_ONE}, {"SrcColor", D3DBLEND_SRCCOLOR},
        {"InvSrcColor", D3DBLEND_INVSRCCOLOR}, {"SrcAlpha", D3DBLEND_SRCALPHA}, {"InvSrcAlpha", D3DBLEND_INVSRCALPHA},
        {"DestAlpha", D3DBLEND_DESTALPHA}, {"InvDestAlpha", D3DBLEND_INVDESTALPHA}, {"DestColor", D3DBLEND_DESTCOLOR},
        {"InvDestColor", D3DBLEND_INVDESTCOLOR}},
      CULLS[] = {{"None", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}},
      COMPARES[] = {{"Never", D3DCMP_NEVER}, {"Less", D3DCMP_LESS}, {"Equal", D3DCMP_EQUAL},
          {"LessEqual", D3DCMP_LESSEQUAL}, {"Greater", D3DCMP_GREATER}, {"NotEqual", D3DCMP_NOTEQUAL},
          {"GreaterEqual", D3DCMP_GREATEREQUAL}, {"Always", D3DCMP_ALWAYS}},
      BOOLS[] = {{"false", 0}, {"true", 1}};
    for (const auto& known : STATES)
    {
        if (!EqualNoCase(name.text, known.name))
            continue;
        DWORD value = 0;
        if (known.kind == Kind::Number || known.kind == Kind::Float)
        {
            double number = 0;
            if (!ParseNumber(number))
                return false;
            // Render states are DWORDs, so a float state stores its bits: 1.0 becomes 0x3F800000,
            // not 1. Other numbers must be whole and fit in 32 bits, which is tested before the
            // cast because converting a double outside the range is undefined.
            if (known.kind == Kind::Float)
                value = std::bit_cast<DWORD>(static_cast<float>(number));
            else if (number < 0 || number > 4294967295.0 || number != std::floor(number))
                return Fail(name.line, "\"" + name.text + "\" takes a whole number from 0");
            else
                value = static_cast<DWORD>(number);
        }
        else
        {
            std::string word;
            // A word is required, so "ZEnable = true" is right and "ZEnable = 1" fails.
            if (!ExpectIdentifier(word, "a state value"))
                return false;
            using Named = std::remove_cv_t<std::remove_reference_t<decltype(BLENDS[0])>>;
            const std::span<const Named> values = known.kind == Kind::Blend ? std::span<const Named>(BLENDS)
                : known.kind == Kind::Cull                                 ? std::span<const Named>(CULLS)
                : known.kind == Kind::Compare                              ? std::span<const Named>(COMPARES)
                                                                           : std::span<const Named>(BOOLS);
            bool found = false;
            for (const auto& candidate : values)
            {
                if (EqualNoCase(word, candidate.name))
                {
                    value = candidate.value;
                    found = true;
                }
            }
            if (!found)
                return Fail(name.line, "\"" + word + "\" is no value of " + name.text);
        }
        // States are kept in the order written, and a state named twice appears twice.
        pass.states.emplace_back(known.state, value);
        return true;
    }
    return Fail(name.line, "unknown pass state \"" + name.text + "\"");
}

// Reads a little-endian number and moves at past it; on failure at stays where it was. at must not
// be beyond the end, or the subtraction would wrap round.
bool ReadU16(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint16_t& out)
{
    if (bytes.size() - at < 2)
        return false;
    out = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    at += 2;
    return true;
}

// Reads a 16-bit length and that many bytes, with no zero at the end. The limit is tested before
// the bytes are looked at, and what names the field in the error text.
bool ReadText16(std::span<const std::uint8_t> bytes, std::size_t& at, std::string& out, std::size_t limit,
    const char* what, std::string& outError)
{
    std::uint16_t length = 0;
    if (!ReadU16(bytes, at, length))
    {
        outError = std::string("the cooked effect ends inside the length of ") + what;
        return false;
    }
    if (length > limit)
    {
        outError = std::string("the cooked effect's ") + what + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    if (bytes.size() - at < length)
    {
        outError = std::string("the cooked effect ends inside ") + what;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    return true;
}

// Stores the low 16 bits, low byte first, and drops the rest: 70000 would be stored as 4464.
// Callers have to check sizes beforehand.
void PutU16(std::vector<std::uint8_t>& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutText16(std::vector<std::uint8_t>& out, const std::string& text)
{
    PutU16(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}
}

// On failure outEffect is left empty and outError has the message. The text and source name must
// not point into outEffect, which is cleared before they are read.
bool ParseEffect(std::string_view text, std::string_view sourceName, EffectDescription& outEffect,
    std::string& outError)
{
    outEffect = EffectDescription();
    outEffect.sourceName = std::string(sourceName);
    CParser parser(text, sourceName, outEffect);
    if (parser.Parse(outError))
        return true;
    outEffect = EffectDescription();
    return false;
}

constexpr std::uint8_t COOKED_MAGIC[4] = {'V', 'F', 'X', 'O'};
// ReadCookedEffect accepts this version alone, so a change to the layout needs a new number.
constexpr std::uint16_t COOKED_VERSION = 1;

// Reads the magic, version, define count, name and value pairs, source name, 32-bit text length
// and text, in the order that WriteCookedEffect puts them. The result is built in a local and
// moved out at the end, so a failure leaves outEffect empty.
bool ReadCookedEffect(std::span<const std::uint8_t> bytes, CookedEffect& outEffect, std::string& outError)
{
    outEffect = CookedEffect();
    outError.clear();
    std::size_t at = 0;
    // The size is tested first so that memcmp does not read past a short input.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), COOKED_MAGIC, 4) != 0)
    {
        outError = "not a cooked effect (no \"VFXO\" at its start)";
        return false;
    }
    at = 4;
    std::uint16_t version = 0;
    std::uint16_t defineCount = 0;
    if (!ReadU16(bytes, at, version) || !ReadU16(bytes, at, defineCount))
    {
        outError = "the cooked effect ends inside its header";
        return false;
    }
    if (version != COOKED_VERSION)
    {
        outError = "the cooked effect has version " + std::to_string(version) + ", not 1";
        return false;
    }
    if (defineCount > EFFECT_MAX_DEFINES)
    {
        outError = "the cooked effect lists " + std::to_string(defineCount) + " defines, more than " +
                   std::to_string(EFFECT_MAX_DEFINES);
        return false;
    }
    CookedEffect effect;
    for (std::uint16_t i = 0; i < defineCount; ++i)
    {
        EffectDefine define;
        if (!ReadText16(bytes, at, define.name, EFFECT_MAX_NAME, "a define's name", outError) ||
            !ReadText16(bytes, at, define.value, EFFECT_MAX_NAME, "a define's value", outError))
            return false;
        // The empty test must come first, since the next one reads the first character. "2D" fails
        // on its first character and "A-B" on the dash.
        if (define.name.empty() || !IsIdentStart(define.name[0]) ||
            !std::all_of(define.name.begin(), define.name.end(), IsIdentChar))
        {
            outError = "the cooked effect's define \"" + define.name + "\" is no identifier";
            return false;
        }
        // A define's value has to stay on one line, and a backslash could join it to the next. The
        // zero byte needs its own search because the character list is a C string that ends at its
        // zero.
        if (define.value.find_first_of("\r\n\\") != std::string::npos || define.value.find('\0') != std::string::npos)
        {
            outError = "the cooked effect's define " + define.name + " has a value across lines";
            return false;
        }
        effect.defines.push_back(std::move(define));
    }
    if (!ReadText16(bytes, at, effect.sourceName, EFFECT_MAX_NAME, "the source name", outError))
        return false;
    // The explicit length of 3 makes the zero byte part of the set.
    if (effect.sourceName.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    {
        outError = "the cooked effect's source name holds a line break or a zero byte";
        return false;
    }
    if (bytes.size() - at < 4)
    {
        outError = "the cooked effect ends inside its text length";
        return false;
    }
    // The bytes are widened to unsigned before the shift, as the top one could otherwise reach an
    // int's sign bit.
    const std::uint32_t length = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                                 (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                                 (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    at += 4;
    if (length > EFFECT_MAX_TEXT)
    {
        outError = "the cooked effect's text is longer than " + std::to_string(EFFECT_MAX_TEXT) + " bytes";
        return false;
    }
    // The text must fill the rest exactly, so both a cut-off file and one with extra bytes are
    // refused.
    if (bytes.size() - at != length)
    {
        outError = bytes.size() - at < length ? "the cooked effect ends inside its text"
                                              : "the cooked effect has bytes after its text";
        return false;
    }
    effect.text.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    outEffect = std::move(effect);
    return true;
}

// The limits are tested before a byte is written, so a failure leaves outBytes empty. They are the
// same limits that ReadCookedEffect applies on the way back.
bool WriteCookedEffect(const CookedEffect& effect, std::vector<std::uint8_t>& outBytes, std::string& outError)
{
    outBytes.clear();
    outError.clear();
    if (effect.defines.size() > EFFECT_MAX_DEFINES || effect.sourceName.size() > EFFECT_MAX_NAME ||
        effect.text.size() > EFFECT_MAX_TEXT)
    {
        outError = "the effect has too many defines, or a source name or text too long to cook";
        return false;
    }
    for (const EffectDefine& define : effect.defines)
    {
        // An empty value is fine; an empty name is not.
        if (define.name.empty() || define.name.size() > EFFECT_MAX_NAME || define.value.size() > EFFECT_MAX_NAME)
        {
            outError = "the define \"" + define.name + "\" has an empty or too long name or value";
            return false;
        }
    }
    outBytes.assign(std::begin(COOKED_MAGIC), std::end(COOKED_MAGIC));
    PutU16(outBytes, COOKED_VERSION);
    PutU16(outBytes, effect.defines.size());
    for (const EffectDefine& define : effect.defines)
    {
        PutText16(outBytes, define.name);
        PutText16(outBytes, define.value);
    }
    PutText16(outBytes, effect.sourceName);
    const std::size_t length = effect.text.size();
    // Lowest byte first, as the reader puts it together: a length of 300 is written as 2C 01 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8)
        outBytes.push_back(static_cast<std::uint8_t>((length >> shift) & 0xFF));
    outBytes.insert(outBytes.end(), effect.text.begin(), effect.text.end());
    return true;
}

// The cooked source name goes on to ParseEffect, so errors in the text name the original source
// and line.
bool ParseCookedEffect(std::span<const std::uint8_t> bytes, EffectDescription& outEffect, std::string& outError)
{
    outEffect = EffectDescription();
    CookedEffect cooked;
    if (!ReadCookedEffect(bytes, cooked, outError))
        return false;
    if (!ParseEffect(cooked.text, cooked.sourceName, outEffect, outError))
        return false;
    // Set only after ParseEffect, which resets the whole description and would wipe them. The
    // parser does not apply the defines to the text; they are just handed on.
    outEffect.defines = std::move(cooked.defines);
    return true;
}
}
