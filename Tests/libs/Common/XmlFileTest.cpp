/*
 * Checks that XML is measured for nesting depth before TinyXML parses it, because the parser
 * recurses and deep input would overflow its stack. The measure has to follow TinyXML's own
 * reading of quotes, UTF-8 sequences and references. Where the two differ it may count too much
 * but not too little, which a random test verifies against the tree TinyXML builds. The other
 * tests cover the load results, the log text and the state of the document after a refusal. Log
 * checks start capturing stderr before the call and collect it afterwards.
 */
#include "Common/XmlFile.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tinyxml.h>
#include <utility>
#include <vector>

namespace
{
// Builds well-formed text whose depth equals the argument: 2 gives <a><a></a></a>.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The element nesting of what TinyXML built, walked without recursion.
int BuiltDepth(const TiXmlNode& root)
{
    int deepest = 0;
    // The root enters with depth 0 and is not counted itself, so top-level elements get depth 1.
    std::vector<std::pair<const TiXmlNode*, int>> open{{&root, 0}};
    while (!open.empty())
    {
        // Taken by value, because pop_back would leave a reference into the vector dangling.
        const auto [node, depth] = open.back();
        open.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
        {
            // Texts, comments and declarations cannot contain elements, so they are neither
            // counted nor followed.
            if (child->ToElement() == nullptr)
                continue;
            deepest = std::max(deepest, depth + 1);
            open.emplace_back(child, depth + 1);
        }
    }
    return deepest;
}

struct DepthCase
{
    // Becomes part of the test's name, so it must be unique in the suite and consist of letters,
    // digits or underscores.
    const char* name;
    std::string text;
    int depth;
};

class MeasureXmlDepthTest : public testing::TestWithParam<DepthCase>
{
};

TEST_P(MeasureXmlDepthTest, CountsOnlyElementNesting)
{
    // The limit of 1000 lies far above the depths in the table, so counting does not stop early
    // here.
    EXPECT_EQ(Common::MeasureXmlDepth(GetParam().text, 1000), GetParam().depth);
}

// The result is the deepest point, not a sum: siblings of depth 3 and 5 give 5. In the quoted
// case, ending the tag at the first > or taking the quoted /> as its end would lose the level that
// <b/> adds.
INSTANTIATE_TEST_SUITE_P(XmlFile, MeasureXmlDepthTest,
    testing::Values(DepthCase{"Empty", "", 0}, DepthCase{"Flat", "<a/><b x='1'/><c></c>", 1},
        DepthCase{"Nested", "<?xml version=\"1.0\"?><a><b><c/></b></a>", 3},
        DepthCase{"CommentsAndCdataDoNotCount", "<a><!-- <b><b><b> --><![CDATA[<c><c><c>]]></a>", 1},
        DepthCase{"QuotedGreaterThanAndSlash", "<a v='>/' w=\"/>\"><b/></a>", 2},
        DepthCase{"DoctypeDoesNotCount", "<!DOCTYPE x><a/>", 1},
        DepthCase{"UnclosedElementsStayOpen", "<a><a><a>", 3}, DepthCase{"Siblings", Nested(3) + Nested(5), 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Each prefix makes TinyXML read the bytes after it differently from a plain byte scan; the 100,000 levels that
// follow would overflow the parser's stack. The texts are built inside the test: a parameter is built in every
// process that registers the suite, and each ctest entry is a process of its own.
struct HostileCase
{
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing; the
    // large text exists only while its test runs.
    std::string (*build)();
};

class HostileXmlTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileXmlTest, MarkupHiddenFromAByteScanIsStillCountedAndTheFileRefused)
{
    const std::string text = GetParam().build();
    TiXmlDocument document;
    testing::internal::CaptureStderr();
    // No limits are passed, so the default ones must be enough to refuse these texts.
    EXPECT_EQ(Common::ParseXmlText(text, document, "Test", "hostile.xml"), Common::XmlLoadResult::TooDeep);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Test: hostile.xml "), std::string::npos) << log;
    EXPECT_NE(log.find("; not read"), std::string::npos) << log;
    EXPECT_EQ(document.FirstChildElement(), nullptr);
}

// In the first case 0xC3 announces a two-byte character, so TinyXML takes the closing quote with
// it. The value then runs to the quote after b=, the tag closes, and 100,000 elements follow. A
// byte scan would see b= open a value holding all of them and count one level. In the end-tag
// cases the lead byte or the reference swallows the start of </a>, so each <a> stays open and the
// repeats nest instead of standing side by side.
INSTANTIATE_TEST_SUITE_P(XmlFile, HostileXmlTest,
    testing::Values(
        HostileCase{"LeadByteTakesTheClosingQuote", [] { return "<r a=\"\xC3\" b=\">" + Nested(100000); }},
        HostileCase{"QuotedGreaterThanInTheDeclaration",
            [] { return "<?xml version=\"><r b=\">\"?>" + Nested(100000); }},
        HostileCase{"BomBeforeTheDeclarationsValue",
            [] { return "<?XML \xEF\xBB\xBFversion='>' b=\"?>" + Nested(100000); }},
        HostileCase{"StrayLessThanReadToItsGreaterThan", [] { return "<1 \"><r>" + Nested(100000); }},
        HostileCase{"LeadByteTakesTheEndTagsLessThan", [] { return Repeated("<a>\xC3</a>", 100000); }},
        HostileCase{"CharacterReferenceRunsOverTheEndTag", [] { return Repeated("<a>&#</a>#;", 100000); }},
        HostileCase{"HexReferenceRunsOverTheEndTag", [] { return Repeated("<a b='&#x</a>x;'>", 100000); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlFile, TheMeasureNeverCountsLessNestingThanTinyXmlBuilds)
{
    // Random soups of the pieces that move TinyXML's idea of where values, texts and declarations end.
    const std::vector<std::string> pieces = {"<a>", "</a>", "<a ", "<b/>", "b=", "\"", "'", ">", "/>", "<?xml ",
        "version=", "encoding=", "<!--", "-->", "<![CDATA[", "]]>", "<!X", "<?p", "<1", "\xC3", "\xE2\x82", "\xE2\x82\xAC",
        "\xEF\xBB\xBF", "&#", "&#x", "1", "f", ";", "#;", "x;", " ", "&amp;"};
    // The fixed seed gives the same texts on each run, and a failure prints the text that caused
    // it. Taking the raw output modulo a size keeps that true across standard libraries, whose
    // distributions may differ.
    std::mt19937 generator(44);
    for (int round = 0; round < 20000; ++round)
    {
        std::string text;
        const int length = 1 + static_cast<int>(generator() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[generator() % pieces.size()];
        TiXmlDocument document;
        // A lead byte at the end makes TinyXML step up to three bytes past the text. The three
        // added zeros and the string's own terminator ensure that it still lands on a zero.
        const std::string terminated = text + std::string(3, '\0');
        document.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
        // Greater or equal, not equal: counting too much at worst refuses a file, while counting
        // too little would let deep nesting reach the parser.
        ASSERT_GE(Common::MeasureXmlDepth(text, 1000), BuiltDepth(document)) << text;
    }
}

TEST(XmlFile, TextThatEndsInsideAUtf8SequenceIsAParseError)
{
    // TinyXML steps over the whole sequence, past the end of the text, before it looks at a byte again.
    for (const char* tail : {"\xC3", "\xE2\x82", "\xF0", "\xF0\x9F\x98"})
    {
        // One head leaves the cut inside an attribute value, the other inside element text.
        for (const std::string& head : {std::string("<Config name=\"0123456789012345678"),
                 std::string("<Config>0123456789012345678901234")})
        {
            TiXmlDocument document;
            testing::internal::CaptureStderr();
            EXPECT_EQ(Common::ParseXmlText(head + tail, document, "Test", "cut.xml"),
                Common::XmlLoadResult::ParseError);
            EXPECT_NE(testing::internal::GetCapturedStderr().find("Test: cut.xml does not parse"), std::string::npos);
        }
    }
}

TEST(XmlFile, WellFormedUtf8AndCharacterReferencesAreMeasuredAsMarkupAndASmallBrokenFileStillParses)
{
    // The same letter as two raw bytes, as a decimal reference and as a hexadecimal one. The text
    // is used twice in a row, so the depth stays 2 only if the end tags of the first copy were
    // recognised.
    const std::string accents = "<a v=\"\xC3\xA9&#233;&#xE9;\"><b>\xE2\x82\xAC</b></a>";
    EXPECT_EQ(Common::MeasureXmlDepth(accents + accents, 1000), 2);
    TiXmlDocument document;
    // Not valid UTF-8: 0xE9 announces three bytes and so takes the t and the second 0xE9 with it.
    // The closing quote is still read as itself, and the file parses.
    EXPECT_EQ(Common::ParseXmlText("<a v='\xE9t\xE9'><b/></a>", document, "Test", "latin1.xml"),
        Common::XmlLoadResult::Ok);
    EXPECT_NE(document.FirstChildElement("a"), nullptr);
    // Without the byte-for-byte reading, every opening counts: a long flat file of that kind is refused.
    EXPECT_EQ(Common::MeasureXmlDepth("\xE9" + Repeated("<b/>", 300), 256), 257);
}

TEST(XmlFile, MeasuringStopsOnceTheLimitIsPassed)
{
    // One more than the limit means "too deep"; the true depth of 100,000 is not worked out.
    EXPECT_EQ(Common::MeasureXmlDepth(Nested(100000), 256), 257);
}

TEST(XmlFile, ParsesWithinTheLimitsAndReportsTheLineOfAParseError)
{
    TiXmlDocument document;
    EXPECT_EQ(Common::ParseXmlText("<Config revision=\"3\"><a/></Config>", document, "Test", "mem"),
        Common::XmlLoadResult::Ok);
    ASSERT_NE(document.FirstChildElement("Config"), nullptr);

    testing::internal::CaptureStderr();
    // The end tag </b> does not match the open <a>.
    EXPECT_EQ(Common::ParseXmlText("<Config>\n<a>\n</b></Config>", document, "Test", "mem"),
        Common::XmlLoadResult::ParseError);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Test: mem does not parse"), std::string::npos) << log;
    EXPECT_NE(log.find("(line "), std::string::npos) << log;
    // A failed parse leaves no half-built tree behind.
    EXPECT_EQ(document.FirstChildElement(), nullptr);
}

TEST(XmlFile, RefusesADeepFileBeforeParsingIt)
{
    TiXmlDocument document;
    Common::XmlLimits limits;
    limits.maxDepth = 8;
    // The limit is inclusive: depth 8 passes with maxDepth 8.
    EXPECT_EQ(Common::ParseXmlText(Nested(8), document, "Test", "mem", limits), Common::XmlLoadResult::Ok);
    testing::internal::CaptureStderr();
    // 100,000 levels would hang TinyXML and overflow the stack; refused at once.
    EXPECT_EQ(Common::ParseXmlText(Nested(100000), document, "Test", "deep.xml"), Common::XmlLoadResult::TooDeep);
    // The refused call passed no limits, so the message names the default depth of 256 and not the
    // 8 set above.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Test: deep.xml nests elements deeper than 256"), std::string::npos) << log;
}

TEST(XmlFile, LoadsAFileThroughTheResolverAndRefusesOneOverTheSizeLimit)
{
    TestSupport::TempFolder folder;
    TestSupport::TempFolder::WriteFile(folder / "Small.xml", "<Root><Child/></Root>");
    TestSupport::TempFolder::WriteFile(folder / "Big.xml", "<Root>" + std::string(5000, ' ') + "</Root>");

    TiXmlDocument document;
    // The name differs from the file on disk in case and must still be found.
    EXPECT_EQ(Common::LoadXmlFile(folder / "small.XML", document, "Test"), Common::XmlLoadResult::Ok);
    EXPECT_NE(document.FirstChildElement("Root"), nullptr);

    Common::XmlLimits limits;
    // Big.xml has 6 + 5000 + 7 = 5013 bytes. It is flat and well formed, so size is the one reason
    // to refuse it.
    limits.maxBytes = 4096;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Common::LoadXmlFile(folder / "Big.xml", document, "Test", limits), Common::XmlLoadResult::TooLarge);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over the limit of 4096 bytes"), std::string::npos);
    // The document still held the tree of Small.xml, so a refused load has to empty it too.
    EXPECT_EQ(document.FirstChildElement(), nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Common::LoadXmlFile(folder / "Missing.xml", document, "Test"), Common::XmlLoadResult::NotFound);
    // A missing file is reported by the result alone, without a log line, so a caller that needs
    // the file must report it itself.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
}
