/*
 * Checks the xml module as scripts see it: parsing, encoding, registered codes and loading from
 * disk. A test runs a script that leaves its answer in a global and compares that text, with pcall
 * turning an expected error into its message. In a parsed element slot 0 is the tag name, slots
 * from 1 on are children and texts, and attributes are stored under their names.
 */
#include "ScriptFixture.h"

#include "Script/LuaXml.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
class ScriptXml : public ScriptTest
{
protected:
    void SetUp() override { MakeManager(); }
    std::string Text(const char* name)
    {
        // The marker stays when the global gives no string, so a missing answer is not mistaken
        // for an empty one.
        std::string text = "<nil>";
        m_lua->GetGlobalString(name, text);
        return text;
    }
};

// Each case runs a script that leaves its answer in the global "r" (a string).
TEST_F(ScriptXml, TheModulesEdgeCases)
{
    // All cases share one manager, and codes registered by one stay for the next. Some expected
    // values are counts: select('#') gives 0 when the module returns nothing, so "00" means that
    // two calls returned no value at all.
    const struct
    {
        const char* name;
        const char* script;
        const char* expected;
    } cases[] = {
        {"Elements", "local t = xml.eval(\"<a x='1'><b/>hi</a>\"); "
                     "r = t[0] .. '|' .. t.x .. '|' .. t[1][0] .. '|' .. #t[1] .. '|' .. t[2] .. '|' .. #t",
         "a|1|b|0|hi|2"},
        {"CommentAndDeclarationSkipped", "local t = xml.eval(\"<?xml version='1.0'?><!-- c --><a x='1'><b/>hi</a>\");"
                                         " r = t[0] .. t.x .. t[1][0] .. t[2]",
         "a1bhi"},
        {"CData", "r = xml.eval('<a><![CDATA[<b>]]></a>')[1]", "<b>"},
        {"Decoding", "r = xml.eval('<a>x &lt; y &#065;</a>')[1]", "x < y A"},
        {"CutAtAShortReference", "r = xml.eval('<a>1 &#9; 2</a>')[1]", "1 "},
        {"Encoding", "r = xml.encode(\"a<b & 'c'\") .. '|' .. xml.encode('\\233')", "a&lt;b &amp; &apos;c&apos;|&#233;"},
        {"EncodeNeedsOneArgument", "r = tostring(select('#', xml.encode())) .. select('#', xml.encode('a', 'b'))",
         "00"},
        {"DuplicateCode", "local ok, e = pcall(xml.registerCode, '&', '&x;'); r = e", "LuaXml ERROR: code already exists."},
        {"RegisteredCode", "pcall(xml.registerCode, '(c)', '&copy;');"
                           "r = xml.eval('<a>&copy;</a>')[1] .. '|' .. xml.encode('(c)')",
         "(c)|&copy;"},
        {"NothingFromEmptyText", "r = select('#', xml.eval('')) .. select('#', xml.eval(' \\n\\t '))", "00"},
        {"TextBeforeTheRootDropped", "local t = xml.eval('lead<a>in</a>'); r = #t .. t[1]", "1in"},
        {"UnclosedGivesTheRoot", "local t = xml.eval('<a><b>x'); r = t[0] .. t[1][0] .. t[1][1]", "abx"},
        {"MethodsThroughTheMetatable", "local t = xml.eval('<a/>'); r = t.encode('<')", "&lt;"},
        {"NonString", "local ok, e = pcall(xml.eval, {}); r = e", "bad argument #1 to '?' (string expected, got table)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fatal, because after a failed script r would still hold the previous case's answer.
        ASSERT_TRUE(m_lua->LoadBuffer(c.script, nullptr)) << NewLog();
        EXPECT_EQ(Text("r"), c.expected);
    }
}

TEST_F(ScriptXml, RegisteredCodesOutliveAScriptingReset)
{
    // Under pcall because the codes outlive a scripting reset, so this one may already be there
    // when the test is repeated in one process.
    Run("pcall(xml.registerCode, '(r)', '&reg;')");
    m_lua->Release();
    m_lua->Init();
    Run("local ok, e = pcall(xml.registerCode, '(r)', '&reg;'); r = e");
    EXPECT_EQ(Text("r"), "LuaXml ERROR: code already exists.");
    EXPECT_EQ(LuaXml::Decode("&reg;"), "(r)");
}

TEST_F(ScriptXml, DeepDocumentsStopAtTheNestingBound)
{
    // 300 open tags pass the bound of 256 and give the error, while exactly 256 are accepted.
    // Walking down the first children then counts 256 levels.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<e>";
    Write("Data/deep.xml", deep);
    Run("local ok, e = pcall(xml.load, 'Data/deep.xml'); r = e");
    EXPECT_EQ(Text("r"), "LuaXml ERROR: nesting deeper than 256");
    std::string fits;
    for (int i = 0; i < 256; ++i)
        fits += "<e>";
    Write("Data/fits.xml", fits);
    Run("local t = xml.load('Data/fits.xml'); depth = 0; while t ~= nil do depth = depth + 1; t = t[1] end");
    EXPECT_EQ(Number("depth"), 256.0);
}

TEST_F(ScriptXml, LoadRefusesMissingOversizedAndOutsideFiles)
{
    Write("Data/Small.xml", "<root><item name='a &amp; b'/></root>");
    {
        std::ofstream big(m_folder / "Data/big.xml");
        big << "<a>";
        // Makes the file a little over 17 MiB, enough for it to be refused for its size.
        big << std::string(17u * 1024u * 1024u, 'x');
        big << "</a>";
    }
    // A missing file, one too large, one above the working folder and an absolute path all give
    // the same message, which repeats the path as written.
    for (const char* path : {"Data/missing.xml", "Data/big.xml", "../x.xml", "/etc/hostname"})
    {
        SCOPED_TRACE(path);
        Run(std::string("local ok, e = pcall(xml.load, '") .append(path).append("'); r = e").c_str());
        EXPECT_EQ(Text("r"), std::string("LuaXml ERROR: \"") + path + "\" file error or file not found!");
    }
    // The lower-case path finds Data/Small.xml, and the attribute comes back with its reference
    // decoded.
    Run("r = xml.load('data/small.xml')[1].name");
    EXPECT_EQ(Text("r"), "a & b");
}
}
