#include "Common/XmlFile.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <tinyxml.h>

namespace
{
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

struct DepthCase
{
    const char* name;
    std::string text;
    int depth;
};

class MeasureXmlDepthTest : public testing::TestWithParam<DepthCase>
{
};

TEST_P(MeasureXmlDepthTest, CountsOnlyElementNesting)
{
    EXPECT_EQ(Common::MeasureXmlDepth(GetParam().text, 1000), GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(XmlFile, MeasureXmlDepthTest,
    testing::Values(DepthCase{"Empty", "", 0}, DepthCase{"Flat", "<a/><b x='1'/><c></c>", 1},
        DepthCase{"Nested", "<?xml version=\"1.0\"?><a><b><c/></b></a>", 3},
        DepthCase{"CommentsAndCdataDoNotCount", "<a><!-- <b><b><b> --><![CDATA[<c><c><c>]]></a>", 1},
        DepthCase{"QuotedGreaterThanAndSlash", "<a v='>/' w=\"/>\"><b/></a>", 2},
        DepthCase{"DoctypeDoesNotCount", "<!DOCTYPE x><a/>", 1},
        DepthCase{"UnclosedElementsStayOpen", "<a><a><a>", 3}, DepthCase{"Siblings", Nested(3) + Nested(5), 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlFile, MeasuringStopsOnceTheLimitIsPassed)
{
    EXPECT_EQ(Common::MeasureXmlDepth(Nested(100000), 256), 257);
}

TEST(XmlFile, ParsesWithinTheLimitsAndReportsTheLineOfAParseError)
{
    TiXmlDocument document;
    EXPECT_EQ(Common::ParseXmlText("<Config revision=\"3\"><a/></Config>", document, "Test", "mem"),
        Common::XmlLoadResult::Ok);
    ASSERT_NE(document.FirstChildElement("Config"), nullptr);

    testing::internal::CaptureStderr();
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
    EXPECT_EQ(Common::ParseXmlText(Nested(8), document, "Test", "mem", limits), Common::XmlLoadResult::Ok);
    testing::internal::CaptureStderr();
    // 100,000 levels would hang TinyXML and overflow the stack; refused at once.
    EXPECT_EQ(Common::ParseXmlText(Nested(100000), document, "Test", "deep.xml"), Common::XmlLoadResult::TooDeep);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Test: deep.xml nests elements deeper than 256"), std::string::npos) << log;
}

TEST(XmlFile, LoadsAFileThroughTheResolverAndRefusesOneOverTheSizeLimit)
{
    TestSupport::TempFolder folder;
    TestSupport::TempFolder::WriteFile(folder / "Small.xml", "<Root><Child/></Root>");
    TestSupport::TempFolder::WriteFile(folder / "Big.xml", "<Root>" + std::string(5000, ' ') + "</Root>");

    TiXmlDocument document;
    EXPECT_EQ(Common::LoadXmlFile(folder / "small.XML", document, "Test"), Common::XmlLoadResult::Ok);
    EXPECT_NE(document.FirstChildElement("Root"), nullptr);

    Common::XmlLimits limits;
    limits.maxBytes = 4096;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Common::LoadXmlFile(folder / "Big.xml", document, "Test", limits), Common::XmlLoadResult::TooLarge);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over the limit of 4096 bytes"), std::string::npos);
    EXPECT_EQ(document.FirstChildElement(), nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Common::LoadXmlFile(folder / "Missing.xml", document, "Test"), Common::XmlLoadResult::NotFound);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
}
