/*
 * Turns XML text into nested Lua tables and registers the library through which scripts do it. The
 * tokenizer cuts the text into strings and one-byte markers, and the parser uses the Lua stack as
 * its list of open elements: the root at index 1, the current element on top. In an element's
 * table the tag name is at 0, attributes are under string keys, and text and child elements follow
 * from 1 in document order. Text and attribute values go through Decode, which shares one
 * process-wide code table with Encode and registerCode.
 */
#include "Script/LuaXml.h"

#include "Script/ScriptFileAccess.h"

#include <lua.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace LuaXml
{
namespace
{
// One-byte tokens the tokenizer gives for structure.
constexpr char OPEN_MARKER = 0x1C;
constexpr char HEADER_END_MARKER = 0x1D;
// Given both for an end tag and for the "/>" of an empty element, so the parser closes the two
// alike.
constexpr char ELEMENT_END_MARKER = 0x1B;

struct CodePair
{
    std::string decoded;
    std::string encoded;
};

// Made once per process and kept across script-state resets, with what scripts registered.
std::vector<CodePair>& Codes()
{
    // "&" has to stay first: Encode walks the list forwards, and a later "&" would turn the "&lt;"
    // just made from "<" into "&amp;lt;".
    static std::vector<CodePair> codes = {
        {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"},
    };
    return codes;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty string is found at every position, so the loop below would never end.
    if (from.empty())
        return;
    // The search resumes behind the inserted text; otherwise replacing "&" by "&amp;" would find
    // its own result again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsMarker(const std::string& token, char marker)
{
    return token.size() == 1 && token[0] == marker;
}

// Splits the text on demand, holding at most one finished token back as pending. It keeps only a
// pointer to the text, which must stay alive and unchanged while tokens are read.
class Tokenizer
{
public:
    Tokenizer(const char* text, std::size_t length) : m_text(text), m_length(length) {}

    // The next token into outToken; false at the end of the text.
    bool Next(std::string& outToken)
    {
        outToken.clear();
        if (TakePending(outToken))
            return true;
        bool complete = false;
        char quote = 0;
        // A pending token stops the reading, since it has to go out before anything behind it.
        while (m_pendingLength == 0 && m_position < m_length)
        {
            const char c = m_text[m_position];
            if (IsWhiteSpace(c))
            {
                // Inside a tag, white space outside quotes ends the token. In text and in quoted
                // values it is kept, except before the token's first character.
                if (m_tagMode && quote == 0)
                    complete = complete || !outToken.empty();
                else if (!outToken.empty())
                    outToken += c;
            }
            else if (c == '"' || c == '\'')
            {
                // Quotes group characters only inside a tag, so an apostrophe in running text is
                // plain. Within a quoted value the other kind of quote is plain too.
                if (m_tagMode)
                {
                    if (quote == 0)
                        quote = c;
                    else if (quote == c)
                        quote = 0;
                }
                outToken += c;
            }
            else if (c == '<' && quote == 0)
            {
                // The call stands first in the "or" because it also moves the position and sets
                // the pending token; it must run even when the token is already complete.
                complete = OnOpenAngle(outToken) || complete;
            }
            else if (c == '/' && m_tagMode && quote == 0)
            {
                complete = true;
                if (m_position + 1 < m_length && m_text[m_position + 1] == '>')
                {
                    m_tagMode = false;
                    SetPending(&ELEMENT_END_MARKER, 1);
                    // Steps over the "/"; the common increment below then steps over the ">".
                    ++m_position;
                }
                else
                {
                    outToken += c;
                }
            }
            else if (c == '>' && m_tagMode && quote == 0)
            {
                m_tagMode = false;
                complete = true;
                SetPending(&HEADER_END_MARKER, 1);
            }
            else
            {
                outToken += c;
            }
            ++m_position;
            if (m_position >= m_length || (complete && !outToken.empty()))
            {
                complete = false;
                TrimEnd(outToken);
                if (!outToken.empty())
                    return true;
            }
        }
        TrimEnd(outToken);
        if (!outToken.empty())
            return true;
        // Nothing was collected before the marker, so the marker itself is the token. For "<a>"
        // three calls give the open marker from here, then "a" with the header end left pending,
        // then the header end.
        return TakePending(outToken);
    }

private:
    bool StartsWith(const char* prefix) const
    {
        const std::size_t size = std::strlen(prefix);
        // The length is compared first so that memcmp never reads past the end of the text.
        return m_length - m_position >= size && std::memcmp(m_text + m_position, prefix, size) == 0;
    }

    // The position of the text's next occurrence of what from start, or the end of the text.
    std::size_t Find(const char* what, std::size_t start) const
    {
        const std::string_view rest(m_text, m_length);
        const std::size_t at = start <= m_length ? rest.find(what, start) : std::string_view::npos;
        return at == std::string_view::npos ? m_length : at;
    }

    // A "<" outside quotes, with the position on it; leaves the position on the last character it consumed.
    // True when it completes the current token.
    bool OnOpenAngle(std::string& token)
    {
        const std::size_t left = m_length - m_position;
        if (left > 4 && StartsWith("<!--"))
        {
            const std::size_t end = Find("-->", m_position + 4);
            // Stops on the ">" of "-->", which the caller's increment passes. A comment does not
            // end the token: "ab<!--x-->cd" gives "abcd".
            m_position = end < m_length ? end + 2 : m_length;
            return false;
        }
        if (left > 9 && StartsWith("<![CDATA["))
        {
            const std::size_t begin = m_position + 9;
            const std::size_t end = Find("]]>", begin);
            m_position = end < m_length ? end + 2 : m_length;
            // Text already collected goes out first and the section follows as its own token:
            // "ab<![CDATA[cd]]>" gives "ab", then "cd".
            if (token.empty())
                token.assign(m_text + begin, end - begin);
            else
                SetPending(m_text + begin, end - begin);
            return true;
        }
        // Tested after comments and CDATA sections, which also begin with "<!".
        if (StartsWith("<?") || StartsWith("<!"))
        {
            m_position = Find(">", m_position + 1);
            return false;
        }
        if (m_tagMode)
        {
            token += '<';
            return false;
        }
        if (StartsWith("</"))
        {
            // The name in the end tag is skipped without being compared; the tag closes whichever
            // element is current.
            SetPending(&ELEMENT_END_MARKER, 1);
            m_position = Find(">", m_position + 2);
        }
        else
        {
            SetPending(&OPEN_MARKER, 1);
            m_tagMode = true;
        }
        return true;
    }

    // Stores the pointer without copying, so it must be given the source text or one of the marker
    // constants, never a temporary.
    void SetPending(const char* text, std::size_t length)
    {
        m_pending = text;
        m_pendingLength = length;
        if (length == 0)  // an empty CDATA section is no token
            m_pending = nullptr;
    }

    bool TakePending(std::string& outToken)
    {
        if (m_pending == nullptr)
            return false;
        outToken.assign(m_pending, m_pendingLength);
        m_pending = nullptr;
        m_pendingLength = 0;
        return true;
    }

    static void TrimEnd(std::string& token)
    {
        // The cast is needed because isspace is undefined for negative char values.
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
            token.pop_back();
    }

    const char* m_text;
    std::size_t m_length;
    std::size_t m_position = 0;
    // Kept between calls, as the name and the attributes of one tag come out as separate tokens.
    bool m_tagMode = false;
    const char* m_pending = nullptr;
    std::size_t m_pendingLength = 0;
};

// The element's metatable: the library for __index (elements call its functions as methods) and its "str" field,
// as both are now, for __tostring.
void SetElementMetatable(lua_State* state)
{
    lua_newtable(state);
    lua_getglobal(state, LIBRARY_NAME);
    // Scripts can reassign the global, so it is indexed only while it is a table. FUNCTIONS has no
    // "str" entry; while the field is nil, no __tostring is set.
    if (lua_istable(state, -1))
        lua_getfield(state, -1, "str");
    else
        lua_pushnil(state);
    lua_setfield(state, -3, "__tostring");
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
}

// Pops the value on top into the element below it. The tag name at index 0 does not count in the
// length, so the first child lands at 1.
void AppendChild(lua_State* state)
{
    lua_rawseti(state, -2, static_cast<int>(lua_objlen(state, -2)) + 1);
}

void PushDecoded(lua_State* state, const std::string& text)
{
    const std::string decoded = Decode(text);
    lua_pushlstring(state, decoded.data(), decoded.size());
}

// Pushes a new element, as the root or as the next child of the current one, and makes it current.
void OpenElement(lua_State* state)
{
    // Before the push, the stack height equals the number of open elements.
    if (lua_gettop(state) >= MAX_DEPTH)
        luaL_error(state, "LuaXml ERROR: nesting deeper than %d", MAX_DEPTH);
    // Four slots cover the new element plus the metatable, the library and its "str" field, the
    // deepest point reached here.
    luaL_checkstack(state, 4, "LuaXml ERROR: out of stack");
    lua_newtable(state);
    if (lua_gettop(state) > 1)
    {
        // The parent takes a copy of the reference, and the original stays on top as the current
        // element.
        lua_pushvalue(state, -1);
        lua_rawseti(state, -3, static_cast<int>(lua_objlen(state, -3)) + 1);
    }
    SetElementMetatable(state);
}

// Reads the tag name and the attributes of the element just opened. False when the element ended in its header
// (an empty element, or the end of the text).
bool ReadHeader(lua_State* state, Tokenizer& tokenizer, std::string& token)
{
    bool haveToken = tokenizer.Next(token);
    if (haveToken && !IsMarker(token, HEADER_END_MARKER) && !IsMarker(token, ELEMENT_END_MARKER) &&
        !IsMarker(token, OPEN_MARKER))
    {
        lua_pushlstring(state, token.data(), token.size());
        lua_rawseti(state, -2, 0);
        haveToken = tokenizer.Next(token);
    }
    for (; haveToken; haveToken = tokenizer.Next(token))
    {
        if (IsMarker(token, HEADER_END_MARKER))
            return true;
        if (IsMarker(token, ELEMENT_END_MARKER))
            return false;
        const std::size_t equals = token.find('=');
        if (equals == std::string::npos)
            continue;
        // The value's quotes are dropped: one character after the "=" and the last one.
        const std::string after = token.substr(equals + 1);
        // For id="7" the part after "=" has three characters, and substr(1, 1) leaves 7. Anything
        // shorter than two characters gives an empty value.
        const std::string value = after.size() >= 2 ? after.substr(1, after.size() - 2) : std::string();
        lua_pushlstring(state, token.data(), equals);
        PushDecoded(state, value);
        // A repeated attribute overwrites the earlier value.
        lua_rawset(state, -3);
    }
    return false;
}

// Parses the text into the root element on an emptied stack; returns 1 with the root, or 0 without an element.
int Parse(lua_State* state, const char* text, std::size_t length)
{
    // The stack height serves as the nesting depth from here on, so the arguments have to go.
    lua_settop(state, 0);
    Tokenizer tokenizer(text, length);
    std::string token;
    bool rootStarted = false;
    while (tokenizer.Next(token))
    {
        if (IsMarker(token, OPEN_MARKER))
        {
            if (lua_gettop(state) == 0 && rootStarted)
                break;
            rootStarted = true;
            OpenElement(state);
            if (ReadHeader(state, tokenizer, token))
                continue;
            if (lua_gettop(state) == 1)
                break;  // the root ended in its header
            // The child is already stored in its parent; popping it only makes the parent current
            // again.
            lua_pop(state, 1);
        }
        else if (IsMarker(token, ELEMENT_END_MARKER))
        {
            // Either the root closes here, and the text behind it is not read, or an end tag came
            // before any element and there is no result.
            if (lua_gettop(state) <= 1)
                break;
            lua_pop(state, 1);
        }
        else if (lua_gettop(state) > 0)  // text before the first element has no element to go in: dropped
        {
            PushDecoded(state, token);
            AppendChild(state);
        }
    }
    if (lua_gettop(state) > 1)
        lua_settop(state, 1);  // the text ended inside an element: the root with what was read
    return lua_gettop(state);
}

int Eval(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const std::string copy(text, length);  // the stack is cleared before the parse
    return Parse(state, copy.data(), copy.size());
}

int Load(lua_State* state)
{
    const char* path = luaL_checkstring(state, 1);
    std::string text;
    std::string error;
    // The folder test comes first, so a path outside the game folder is not opened. Both failures
    // raise the same message.
    if (ScriptFileAccess::IsOutsideGameFolder(path) || !ScriptFileAccess::ReadWhole(path, MAX_FILE_SIZE, text, error))
        return luaL_error(state, "LuaXml ERROR: \"%s\" file error or file not found!", path);
    return Parse(state, text.data(), text.size());
}

int EncodeGlobal(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const std::string encoded = Encode(std::string(text, length));
    lua_pushlstring(state, encoded.data(), encoded.size());
    return 1;
}

int RegisterCode(lua_State* state)
{
    const char* decoded = luaL_checkstring(state, 1);
    const char* encoded = luaL_checkstring(state, 2);
    for (const CodePair& pair : Codes())
    {
        // Only the decoded side must be new. If two codes share an encoded text, Decode uses the
        // later one, as it tries that first.
        if (pair.decoded == decoded)
            return luaL_error(state, "LuaXml ERROR: code already exists.");
    }
    Codes().push_back({decoded, encoded});
    return 0;
}

const luaL_Reg FUNCTIONS[] = {
    {"load", &Load},
    {"eval", &Eval},
    {"encode", &EncodeGlobal},
    {"registerCode", &RegisterCode},
    {nullptr, nullptr},
};
}

std::string Decode(const std::string& text)
{
    std::string result;
    std::size_t position = 0;
    for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", position))
    {
        result.append(text, position, at - position);
        // Exactly three digits and a semicolon are accepted, six characters in all: "&#233;" gives
        // 2 * 100 + 3 * 10 + 3 = 233.
        const bool wellFormed = text.size() - at >= 6 && std::isdigit(static_cast<unsigned char>(text[at + 2])) &&
                                std::isdigit(static_cast<unsigned char>(text[at + 3])) &&
                                std::isdigit(static_cast<unsigned char>(text[at + 4])) && text[at + 5] == ';';
        if (!wellFormed)
        {
            position = text.size();  // the rest is cut
            break;
        }
        const int value = (text[at + 2] - '0') * 100 + (text[at + 3] - '0') * 10 + (text[at + 4] - '0');
        result += static_cast<char>(value % 256);
        position = at + 6;
    }
    if (position < text.size())
        result.append(text, position, std::string::npos);
    const std::vector<CodePair>& codes = Codes();
    // Runs backwards so that "&amp;" is undone last: "&amp;lt;" becomes "&lt;" and is not decoded
    // a second time into "<".
    for (std::size_t i = codes.size(); i-- > 0;)
        ReplaceAll(result, codes[i].encoded, codes[i].decoded);
    return result;
}

std::string Encode(const std::string& text)
{
    std::string result = text;
    // Codes are applied before the numeric references are made; the other way round, the "&" of
    // each "&#" would be escaped as well.
    for (const CodePair& pair : Codes())
        ReplaceAll(result, pair.decoded, pair.encoded);
    std::string escaped;
    escaped.reserve(result.size());
    for (const char c : result)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128)
        {
            escaped += c;
            continue;
        }
        char reference[8];
        // Bytes here run from 128 to 255, so there are always three digits, the form Decode reads,
        // and the seven bytes with the terminator fit the buffer.
        std::snprintf(reference, sizeof(reference), "&#%u;", static_cast<unsigned>(byte));
        escaped += reference;
    }
    return escaped;
}

int Open(lua_State* state)
{
    Codes();
    // Also sets the global table that SetElementMetatable looks up, and leaves it on the stack as
    // the result.
    luaL_register(state, LIBRARY_NAME, FUNCTIONS);
    return 1;
}
}
