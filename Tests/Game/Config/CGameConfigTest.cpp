/*
 * Checks how a configuration is read from a shipped Data/Config.xml and a user's Config.xml,
 * corrected where values are missing or out of range, and written back. Most tests build their
 * input from DefaultFile, change one detail with Replace, and compare either fields or the saved
 * file byte for byte. Start goes through the whole start-up on two temporary folders, while
 * ReadText exercises only the reading of one XML text. The result of ReadFrom ties the two
 * together: false means that something was missing or corrected, and the start-up tests show such
 * a file being rewritten. The last tests leave the fixture and use the process's live
 * configuration, the build's Data folder and the built game run as a child process.
 */
#include "Platform/Win32/ChildProcess.h"
#include "Config/CGameConfig.h"
#include "Support/TempFolder.h"
#include "Support/Waits.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tinyxml.h>
#include <unistd.h>
#include <utility>

namespace
{
using TestSupport::TempFolder;

// Written by hand from the file format: every setting at its default, in the order the file keeps them.
std::string DefaultFile(int revision)
{
    // Tests compare this text with the saved file as a whole, so indentation, the six decimals of
    // the floats and the short form of the empty MultiName all matter. The elements also serve as
    // search texts for Replace: changing a default here means changing the strings the tests look
    // for. Only the revision varies.
    return "<Config revision=\"" + std::to_string(revision) + "\">\n"
           "    <Resolution>\n"
           "        <Width>0</Width>\n"
           "        <Height>0</Height>\n"
           "        <Fullscreen>false</Fullscreen>\n"
           "        <VSync>false</VSync>\n"
           "        <Gamma>0.500000</Gamma>\n"
           "        <ShadowQuality>2</ShadowQuality>\n"
           "        <WaterReflect>true</WaterReflect>\n"
           "        <Deferred>true</Deferred>\n"
           "        <GroundQuality>1</GroundQuality>\n"
           "        <TextureQuality>1</TextureQuality>\n"
           "        <LandscapeQuality>1</LandscapeQuality>\n"
           "        <LightQuality>1</LightQuality>\n"
           "        <SoftShadow>false</SoftShadow>\n"
           "        <FXAA>false</FXAA>\n"
           "        <MaxMipSkip>0</MaxMipSkip>\n"
           "    </Resolution>\n"
           "    <Keys>\n"
           "        <Attack>32</Attack>\n"
           "        <StopAction>33</StopAction>\n"
           "        <PickUp>12</PickUp>\n"
           "        <SwapWeaponSlot>31</SwapWeaponSlot>\n"
           "        <Move>11</Move>\n"
           "        <Skill1>10</Skill1>\n"
           "        <Skill2>35</Skill2>\n"
           "        <Skill3>14</Skill3>\n"
           "        <Skill4>26</Skill4>\n"
           "        <Skill5>28</Skill5>\n"
           "        <Skill6>13</Skill6>\n"
           "        <Pause>71</Pause>\n"
           "        <SelectAllUnits>25</SelectAllUnits>\n"
           "        <MiniMap>22</MiniMap>\n"
           "        <UnitSheet>18</UnitSheet>\n"
           "        <PosMode>23</PosMode>\n"
           "        <CharacWindow>24</CharacWindow>\n"
           "        <CameraUp>105</CameraUp>\n"
           "        <CameraDown>106</CameraDown>\n"
           "        <CameraLeft>103</CameraLeft>\n"
           "        <CameraRight>104</CameraRight>\n"
           "        <SelectUnit1>36</SelectUnit1>\n"
           "        <SelectUnit2>37</SelectUnit2>\n"
           "        <SelectUnit3>38</SelectUnit3>\n"
           "        <SelectUnit4>39</SelectUnit4>\n"
           "        <SuppActionList>102</SuppActionList>\n"
           "        <ChangeActionListMode>101</ChangeActionListMode>\n"
           "    </Keys>\n"
           "    <Sounds>\n"
           "        <Overall>1.000000</Overall>\n"
           "        <Music>1.000000</Music>\n"
           "        <Fx>1.000000</Fx>\n"
           "        <Narrator>1.000000</Narrator>\n"
           "    </Sounds>\n"
           "    <Network>\n"
           "        <DirectIp>noadress</DirectIp>\n"
           "        <ConnectivityServerAdress>127.0.0.1</ConnectivityServerAdress>\n"
           "        <ConnectivityServerPort>41005</ConnectivityServerPort>\n"
           "        <GamePort>41005</GamePort>\n"
           "        <LobbyPort>8007</LobbyPort>\n"
           "        <LobbyAdress>127.0.0.1</LobbyAdress>\n"
           "    </Network>\n"
           "    <Profil>\n"
           "        <DefaultProfil>false</DefaultProfil>\n"
           "        <ProfilName>Default</ProfilName>\n"
           "        <MultiName />\n"
           "    </Profil>\n"
           "    <Game>\n"
           "        <CameraRot>0.500000</CameraRot>\n"
           "        <CamKeyboard>0.500000</CamKeyboard>\n"
           "        <CamMouse>0.500000</CamMouse>\n"
           "        <ExpertMode>false</ExpertMode>\n"
           "    </Game>\n"
           "    <Lang>en</Lang>\n"
           "</Config>\n";
}

// The text with its first occurrence of from replaced (the test fails when there is none).
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match counts, so callers pass the whole element with its tags; a bare "0"
    // would hit the first zero anywhere in the file.
    const std::size_t at = text.find(from);
    // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that yields a
    // string. The test therefore goes on after the failure, and the check below keeps text.replace
    // from throwing on npos.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A game folder (holding Data/ and lang) and a user folder, both temporary.
class CGameConfigTest : public testing::Test
{
protected:
    // Only the game side is prepared. The user folder starts without a Config.xml, which is what
    // makes the first Start of a test a first run unless WriteUser came before it.
    void SetUp() override { std::filesystem::create_directories(m_game / "Data"); }

    void WriteShipped(const std::string& text) { TempFolder::WriteFile(m_game / "Data/Config.xml", text); }
    void WriteUser(const std::string& text) { TempFolder::WriteFile(UserFile(), text); }
    std::string UserFile() const { return m_user / "Config.xml"; }
    std::string ReadUser() const { return TempFolder::ReadFile(UserFile()); }

    // A fresh configuration started on the two folders.
    CGameConfig Start()
    {
        // The object is new at each call, so two calls in one test stand for two launches of the
        // game: what the second one knows of the first has passed through the files.
        CGameConfig config;
        config.Init(m_game.Path(), m_user.Path());
        return config;
    }

    // ReadFrom on a text, as the start-up reads the user's file.
    static bool ReadText(CGameConfig& config, const std::string& text, std::uint32_t sections = 127)
    {
        // The document dies with this call, yet the tests read the fields afterwards, so the
        // configuration has to own its strings. The default mask 127 sets the seven low bits. The
        // null last argument sends the video settings into config.m_video. Malformed text fails
        // the test here, so this helper suits only well-formed input.
        TiXmlDocument document;
        document.Parse(text.c_str());
        EXPECT_FALSE(document.Error()) << document.ErrorDesc();
        return config.ReadFrom(document.FirstChildElement("Config"), sections, nullptr);
    }

    // googletest builds a new fixture for each test, so no test sees the files of another.
    TempFolder m_game;
    TempFolder m_user;
};

// Comparing the whole file catches a renamed element, a moved one or another number format, not
// just a wrong value.
TEST_F(CGameConfigTest, SavesEverySettingInTheFileOrder)
{
    CGameConfig config;
    config.Init(m_game.Path(), m_user.Path());  // no shipped file: revision 0, every default, saved at once
    EXPECT_EQ(config.GetRevision(), 0);
    EXPECT_EQ(ReadUser(), DefaultFile(0));
}

TEST_F(CGameConfigTest, FirstRunInstallsTheShippedFileAndReportsIt)
{
    // The width 1024 differs from the built-in default of 0, so finding it later proves that the
    // value came from the shipped file.
    const std::string shipped = Replace(DefaultFile(7), "<Width>0</Width>", "<Width>1024</Width>");
    WriteShipped(shipped);

    CGameConfig first = Start();
    EXPECT_TRUE(first.IsFirstRun());
    EXPECT_EQ(first.GetRevision(), 7);
    EXPECT_EQ(first.m_video.width, 1024);
    EXPECT_EQ(ReadUser(), shipped);  // complete, so not rewritten

    // The user file now carries revision 7 like the shipped one, so it is kept and this start is
    // no longer a first run.
    CGameConfig second = Start();
    EXPECT_FALSE(second.IsFirstRun());
    EXPECT_EQ(second.m_video.width, 1024);
    EXPECT_EQ(ReadUser(), shipped);
}

TEST_F(CGameConfigTest, ReplacesAUserFileOfAnotherRevisionOrWithoutOne)
{
    const std::string shipped = Replace(DefaultFile(7), "<Width>0</Width>", "<Width>1024</Width>");
    // Two ways to be outdated: revision 6 against the shipped 7, and no revision at all. Both
    // carry the width 800, so any user value surviving the replacement would show up as 800
    // instead of 1024.
    const std::string outdated[] = {
        Replace(DefaultFile(6), "<Width>0</Width>", "<Width>800</Width>"),
        Replace(Replace(DefaultFile(7), " revision=\"7\"", ""), "<Width>0</Width>", "<Width>800</Width>"),
    };
    for (const std::string& user : outdated)
    {
        WriteShipped(shipped);
        WriteUser(user);
        CGameConfig config = Start();
        EXPECT_TRUE(config.IsFirstRun());
        EXPECT_EQ(config.m_video.width, 1024);
        EXPECT_EQ(ReadUser(), shipped);
    }
}

// User files the loader refuses, built in code.
std::string NestedConfig(int depth)
{
    // The elements are never closed, so the text is also malformed, yet the expected reason is the
    // depth: the nesting must be noticed before the missing end tags are reported. A depth of
    // 100000 gives 21 + 3 x 100000 = 300021 bytes, far smaller than the file used for the size
    // case.
    std::string text = "<Config revision=\"7\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    return text;
}

std::string HugeConfig(std::size_t bytes)
{
    // Well formed and flat, so only the size can be the reason for refusing it. The 14 is the
    // length of the closing " --></Config>\n", which makes the result exactly the requested number
    // of bytes. The opening takes 26, so bytes must be at least 40 or the unsigned subtraction
    // wraps.
    std::string text = "<Config revision=\"7\"><!-- ";
    text.append(bytes - text.size() - 14, 'x');
    return text + " --></Config>\n";
}

TEST_F(CGameConfigTest, AnUnreadableUserFileIsKeptAsideAndTheDefaultsAreWrittenInItsPlace)
{
    // The reason is the text expected in the log, brackets included; it tells the three refusals
    // apart, since their effect on the files is the same.
    struct Case
    {
        const char* name;
        std::string contents;
        const char* reason;
    };
    const Case cases[] = {
        {"DoesNotParse", "<Config revision=\"7\"><Resolution>", "(parse error)"},
        {"NestedTooDeep", NestedConfig(100000), "(nested too deep)"},
        {"TooLarge", HugeConfig(50u << 20), "(too large)"},
    };
    // The shipped file is valid and has its own width, so the checks below can tell built-in
    // defaults (0) from a copy of the shipped file (1024). Its revision 7 still ends up in the
    // rewritten user file.
    WriteShipped(Replace(DefaultFile(7), "<Width>0</Width>", "<Width>1024</Width>"));
    // One after the other in the same folder: each kept file replaces the one kept before.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteUser(c.contents);
        // googletest allows one capture of the standard error at a time, so each capture has to be
        // fetched before the next begins. The second Start at the end of the loop runs after the
        // fetch and prints normally.
        testing::internal::CaptureStderr();
        CGameConfig config = Start();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(UserFile() + " " + c.reason + " is kept as " + UserFile() + ".bad"), std::string::npos)
            << log;
        EXPECT_TRUE(config.IsFirstRun());
        EXPECT_EQ(config.m_video.width, 0);  // the defaults, not the shipped file
        EXPECT_EQ(ReadUser(), DefaultFile(7));
        // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both texts on
        // failure and one of them is 50 MB long.
        EXPECT_TRUE(TempFolder::ReadFile(UserFile() + ".bad") == c.contents);
        EXPECT_FALSE(std::filesystem::exists(UserFile() + ".tmp"));
        // The rewritten file must be readable and carry the shipped revision; otherwise the user
        // would get a first run at each start.
        EXPECT_FALSE(Start().IsFirstRun());
    }
}

TEST_F(CGameConfigTest, AnUnreadableUserFileThatCannotBeMovedIsLeftAsItIs)
{
    std::filesystem::create_directories(UserFile() + ".bad/taken");  // a rename onto a full folder fails
    // Without a shipped file the expected revision is 0, so the user file is not outdated and
    // being malformed is the only thing wrong with it.
    WriteUser("<Config revision=\"0\"><Resolution>");
    testing::internal::CaptureStderr();
    CGameConfig config = Start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot be moved to " + UserFile() + ".bad"), std::string::npos) << log;
    // When the file cannot be set aside, writing the defaults would destroy the user's only copy.
    // The defaults are then used in memory and the file stays byte for byte as it was.
    EXPECT_EQ(ReadUser(), "<Config revision=\"0\"><Resolution>");
    EXPECT_EQ(config.m_video, ConfigVideo());
}

TEST_F(CGameConfigTest, WithoutAnyFileTheDefaultsAreSavedAndTheNextStartIsNotAFirstRun)
{
    // With no user file this is a first run even though there is nothing to install. The saved
    // revision 0 matches the 0 assumed for a missing shipped file, so the second start accepts it.
    EXPECT_TRUE(Start().IsFirstRun());
    EXPECT_EQ(ReadUser(), DefaultFile(0));
    EXPECT_FALSE(Start().IsFirstRun());
}

TEST_F(CGameConfigTest, CreatesAMissingUserFolderWithItsParents)
{
    // Neither "a" nor "a/b" exists beforehand. The folder is passed with a trailing slash and must
    // come back without it, since paths are built by appending "/Config.xml".
    const std::string nested = m_user / "a/b/Varnhold";
    CGameConfig config;
    config.Init(m_game.Path(), nested + "/");
    EXPECT_EQ(config.GetUserFolder(), nested);
    EXPECT_EQ(TempFolder::ReadFile(nested + "/Config.xml"), DefaultFile(0));
}

TEST_F(CGameConfigTest, OutOfRangeGammaAndShadowQualityAreClampedAndWrittenBack)
{
    WriteShipped(DefaultFile(3));
    // The revision equals the shipped one, so the file is corrected instead of replaced. Gamma 1.5
    // becomes 1 and shadow quality 7 becomes 3, the nearest allowed values, not the defaults 0.5
    // and 2.
    WriteUser(Replace(Replace(DefaultFile(3), "<Gamma>0.500000</Gamma>", "<Gamma>1.5</Gamma>"),
        "<ShadowQuality>2</ShadowQuality>", "<ShadowQuality>7</ShadowQuality>"));
    CGameConfig config = Start();
    EXPECT_FALSE(config.IsFirstRun());
    EXPECT_EQ(config.m_video.gamma, 1.0f);
    EXPECT_EQ(config.m_video.shadowQuality, 3);
    // The saved gamma reads 1.000000 because the corrected file is written in the standard number
    // format, not patched in place.
    EXPECT_EQ(ReadUser(), Replace(Replace(DefaultFile(3), "<Gamma>0.500000</Gamma>", "<Gamma>1.000000</Gamma>"),
                              "<ShadowQuality>2</ShadowQuality>", "<ShadowQuality>3</ShadowQuality>"));
}

TEST_F(CGameConfigTest, AMissingKeysSectionGivesTheTwentySevenDefaultsAndIsWrittenBack)
{
    const std::string full = DefaultFile(3);
    // The search includes the four spaces of indentation, so the cut removes whole lines from the
    // opening of Keys up to the line of Sounds and leaves a well-formed file.
    const std::size_t begin = full.find("    <Keys>");
    const std::size_t end = full.find("    <Sounds>");
    WriteShipped(full);
    WriteUser(full.substr(0, begin) + full.substr(end));

    CGameConfig config = Start();
    // The bindings are stored in another order than in the file: the second one here is 12, which
    // the file gives as PickUp in third place, after StopAction with 33. Keys are thus matched by
    // element name, and a new one needs its place in both orders.
    const std::int32_t defaults[CGameConfig::KEY_BINDING_COUNT] = {32, 12, 10, 35, 14, 26, 28, 13, 71, 33, 11, 31,
        25, 22, 18, 23, 24, 105, 106, 103, 104, 36, 37, 38, 39, 102, 101};
    for (std::size_t i = 0; i < CGameConfig::KEY_BINDING_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(config.m_keys[i], (KeyBinding{false, false, false, defaults[i]}));
    }
    EXPECT_EQ(ReadUser(), full);
}

TEST_F(CGameConfigTest, AKeyWithModifiersIsWrittenBackAsItsCodeAlone)
{
    CGameConfig config;
    EXPECT_TRUE(
        ReadText(config, Replace(DefaultFile(0), "<Attack>32</Attack>", "<Attack>Ctrl + Shift + 65</Attack>")));
    // The fields are control, alt, shift and code, in that order.
    EXPECT_EQ(config.m_keys[0], (KeyBinding{true, false, true, 65}));
    // SaveTo appends the sections to an element of the caller's, so the output can be inspected
    // without touching a file. Modifiers are not part of the saved form and do not come back on
    // the next read.
    TiXmlElement root("Config");
    config.SaveTo(root);
    EXPECT_STREQ(root.FirstChildElement("Keys")->FirstChildElement("Attack")->GetText(), "65");
}

TEST(ParseKeyBinding, ReadsModifiersAndTheLastCode)
{
    // Each text is split at "+": modifier names match in any letter case, a plain decimal code
    // replaces an earlier one, and unknown or empty pieces are skipped. In "Alt++F4+9" the empty
    // piece and F4 drop out, leaving alt and 9. The code 144 stands for no key, so a text without
    // a usable number ends there. Hexadecimal is not read here, unlike in the numeric settings.
    struct Case
    {
        const char* text;
        KeyBinding expected;
    };
    const Case cases[] = {
        {"Ctrl + Shift + 65", {true, false, true, 65}},
        {"alt+CTRL+shift+7", {true, true, true, 7}},
        {" 6 5 ", {false, false, false, 65}},  // blanks go before the split
        {"65+66", {false, false, false, 66}},
        {"0", {false, false, false, 0}},
        {"143", {false, false, false, 143}},
        {"144", {false, false, false, 144}},
        {"ctrl", {true, false, false, 144}},
        {"", {false, false, false, 144}},
        {"12+145", {false, false, false, 12}},  // codes past "none" are ignored, not wrapped
        {"-3", {false, false, false, 144}},
        {"0x41", {false, false, false, 144}},
        {"Alt++F4+9", {false, true, false, 9}},
        {"99999999999999", {false, false, false, 144}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseKeyBinding(c.text), c.expected);
    }
}

TEST_F(CGameConfigTest, AKeyWithoutCodeTakesItsDefaultCodeAndKeepsItsEarlierModifiers)
{
    CGameConfig config;
    // Code 50 and alt are set beforehand to show what survives. The text "shift" has no code, so
    // the whole text is dropped: the code becomes the default 32, alt stays from before and shift
    // is not taken. The false result marks the file for rewriting.
    config.m_keys[0] = {false, true, false, 50};
    EXPECT_FALSE(ReadText(config, Replace(DefaultFile(0), "<Attack>32</Attack>", "<Attack>shift</Attack>")));
    EXPECT_EQ(config.m_keys[0], (KeyBinding{false, true, false, 32}));
}

TEST_F(CGameConfigTest, ReadsUnsignedValuesWithBaseDetectionAndRefusesWhatDoesNotFit)
{
    using Getter = std::int32_t (*)(const CGameConfig&);
    // Lambdas without captures convert to plain function pointers, so each row of the table below
    // can name the field it checks.
    const Getter width = [](const CGameConfig& c) { return c.m_video.width; };
    const Getter height = [](const CGameConfig& c) { return c.m_video.height; };
    const Getter shadow = [](const CGameConfig& c) { return c.m_video.shadowQuality; };
    const Getter ground = [](const CGameConfig& c) { return c.m_video.groundQuality; };
    const Getter landscape = [](const CGameConfig& c) { return c.m_video.landscapeQuality; };
    const Getter light = [](const CGameConfig& c) { return c.m_video.lightQuality; };
    const Getter mipSkip = [](const CGameConfig& c) { return c.m_video.maxMipSkip; };
    const Getter gamePort = [](const CGameConfig& c) { return c.m_network.gamePort; };
    const Getter lobbyPort = [](const CGameConfig& c) { return c.m_network.lobbyPort; };
    const Getter serverPort = [](const CGameConfig& c) { return c.m_network.connectivityServerPort; };
    // One row is an element, the text put into it, the field to look at, the value expected there
    // and the expected result of ReadFrom.
    struct Field
    {
        const char* element;
        std::string text;
        Getter get;
        std::int32_t value;
        bool complete;
    };
    // A leading 0x means hexadecimal and a leading 0 octal: "010" is 8, while "08" has no valid
    // octal reading and is refused. Widths run up to 16384 and go back to the default beyond it,
    // as do ports outside 1 to 65535. Shadow and ground quality and MaxMipSkip are instead held at
    // their upper limit: 7 gives 3, 5 gives 2, 9 gives 4. Where the default is also the expected
    // value, as for "4294967296", only the result false shows the refusal.
    const Field fields[] = {
        {"Width", "0x400", width, 1024, true},
        {"Width", "010", width, 8, true},
        {"Width", "1920", width, 1920, true},
        {"Width", "0", width, 0, true},
        {"Width", "16384", width, 16384, true},
        {"Width", "16385", width, 0, false},
        {"Width", "-1", width, 0, false},
        {"Width", "4294967296", width, 0, false},
        {"Width", "12px", width, 0, false},
        {"Width", "", width, 0, true},  // present without text: the default, and no rewrite
        {"Height", "08", height, 0, false},
        {"ShadowQuality", "0x7", shadow, 3, false},
        {"GroundQuality", "5", ground, 2, false},
        {"LandscapeQuality", "1", landscape, 1, true},
        {"LandscapeQuality", "5", landscape, 1, false},
        {"LightQuality", "0", light, 0, true},
        {"MaxMipSkip", "9", mipSkip, 4, false},
        {"MaxMipSkip", "-2", mipSkip, 0, false},
        {"GamePort", "65535", gamePort, 65535, true},
        {"GamePort", "65536", gamePort, 41005, false},
        {"LobbyPort", "0", lobbyPort, 8007, false},
        {"ConnectivityServerPort", "0x1F40", serverPort, 8000, true},
    };
    for (const Field& field : fields)
    {
        SCOPED_TRACE(std::string(field.element) + " \"" + field.text + "\"");
        // The text between the tags is cut out by position, because the default it replaces
        // differs from field to field. An empty text leaves the pair of tags in place, which is
        // the case of an element present without text.
        const std::string open = std::string("<") + field.element + ">";
        const std::string close = std::string("</") + field.element + ">";
        std::string file = DefaultFile(0);
        const std::size_t begin = file.find(open) + open.size();
        file.replace(begin, file.find(close) - begin, field.text);
        CGameConfig config;
        EXPECT_EQ(ReadText(config, file), field.complete);
        EXPECT_EQ(field.get(config), field.value);
    }
}

TEST_F(CGameConfigTest, ReadsFloatsAndBooleansAsWritten)
{
    struct Field
    {
        const char* from;
        const char* to;
        bool complete;
    };
    // The flag says whether the text was accepted as it stands, not which value came out. "TRUE"
    // counts as accepted, although the check at the end of the test shows that it reads as false.
    const Field fields[] = {
        {"<Gamma>0.500000</Gamma>", "<Gamma>nan</Gamma>", false},
        {"<Gamma>0.500000</Gamma>", "<Gamma>-0.5</Gamma>", false},
        {"<Gamma>0.500000</Gamma>", "<Gamma>0.25</Gamma>", true},
        {"<Overall>1.000000</Overall>", "<Overall>0.3</Overall>", true},
        {"<Overall>1.000000</Overall>", "<Overall>loud</Overall>", false},
        {"<Overall>1.000000</Overall>", "<Overall>inf</Overall>", false},
        {"<ExpertMode>false</ExpertMode>", "<ExpertMode>true</ExpertMode>", true},
        {"<ExpertMode>false</ExpertMode>", "<ExpertMode>TRUE</ExpertMode>", true},
    };
    for (const Field& field : fields)
    {
        SCOPED_TRACE(field.to);
        CGameConfig config;
        EXPECT_EQ(ReadText(config, Replace(DefaultFile(0), field.from, field.to)), field.complete);
    }

    // One object serves all the reads; each one covers every section again, so a value comes from
    // the latest text. Gamma goes to 1 for "nan" and then to 0 for "-0.5", the two ends of its
    // range and not its default 0.5. The volume "loud" does fall back to its default, 1.
    CGameConfig config;
    ReadText(config, Replace(DefaultFile(0), "<Gamma>0.500000</Gamma>", "<Gamma>nan</Gamma>"));
    EXPECT_EQ(config.m_video.gamma, 1.0f);
    ReadText(config, Replace(DefaultFile(0), "<Gamma>0.500000</Gamma>", "<Gamma>-0.5</Gamma>"));
    EXPECT_EQ(config.m_video.gamma, 0.0f);
    ReadText(config, Replace(DefaultFile(0), "<Overall>1.000000</Overall>", "<Overall>loud</Overall>"));
    EXPECT_EQ(config.m_sounds.overall, 1.0f);
    ReadText(config, Replace(DefaultFile(0), "<ExpertMode>false</ExpertMode>", "<ExpertMode>TRUE</ExpertMode>"));
    EXPECT_FALSE(config.m_game.expertMode);
}

TEST_F(CGameConfigTest, AnElementWithoutTextTakesItsDefaultAndCountsAsPresent)
{
    CGameConfig config;
    // A name other than the default is set first, so "Default" afterwards proves that reading
    // assigned it and did not merely skip the empty element.
    config.m_profile.profileName = "Someone";
    EXPECT_TRUE(
        ReadText(config, Replace(DefaultFile(0), "<ProfilName>Default</ProfilName>", "<ProfilName></ProfilName>")));
    EXPECT_EQ(config.m_profile.profileName, "Default");
    EXPECT_EQ(config.m_profile.multiName, "");
}

TEST_F(CGameConfigTest, CutsLongTextsOnCharacterBoundaries)
{
    // The 130 letters make 260 bytes, too long for both fields, which have different limits: the
    // profile name is counted in characters (127, here 254 bytes), the address in bytes (127). The
    // address stops at 63 letters or 126 bytes, as the 127th byte would be half a letter.
    std::string longName;
    for (int i = 0; i < 130; ++i)
        longName += "\xC3\xA9";  // U+00E9, two bytes
    CGameConfig config;
    EXPECT_FALSE(ReadText(config, Replace(Replace(DefaultFile(0), "<ProfilName>Default</ProfilName>",
                                              "<ProfilName>" + longName + "</ProfilName>"),
                                      "<DirectIp>noadress</DirectIp>", "<DirectIp>" + longName + "</DirectIp>")));
    EXPECT_EQ(config.m_profile.profileName, longName.substr(0, 127 * 2));  // 127 characters
    EXPECT_EQ(config.m_network.directIp, longName.substr(0, 63 * 2));      // 127 bytes would split one

    // Exactly at the limit nothing is cut, so the file counts as complete. One byte per letter
    // makes 127 letters equal 127 bytes.
    CGameConfig exact;
    const std::string fits(127, 'a');
    EXPECT_TRUE(ReadText(
        exact, Replace(DefaultFile(0), "<DirectIp>noadress</DirectIp>", "<DirectIp>" + fits + "</DirectIp>")));
    EXPECT_EQ(exact.m_network.directIp, fits);
}

TEST_F(CGameConfigTest, ReadsOnlyTheSectionsOfTheMask)
{
    const std::string file = Replace(Replace(DefaultFile(0), "<Width>0</Width>", "<Width>640</Width>"),
        "<Overall>1.000000</Overall>", "<Overall>0.250000</Overall>");
    // The width in the file is 640, so finding 0 shows that the section was skipped. The result is
    // still true: sections outside the mask cannot make the read incomplete. A key that was never
    // read has no code at all, not its default 32.
    CGameConfig config;
    EXPECT_TRUE(ReadText(config, file, CGameConfig::SECTION_SOUNDS));
    EXPECT_EQ(config.m_sounds.overall, 0.25f);
    EXPECT_EQ(config.m_video.width, 0);
    EXPECT_EQ(config.m_keys[0].code, KeyBinding::CODE_NONE);  // keys not read either

    CGameConfig untouched;
    EXPECT_TRUE(ReadText(untouched, file, 8));  // 8 selects nothing
    EXPECT_EQ(untouched.m_sounds.overall, 1.0f);

    TiXmlDocument document;
    document.Parse(file.c_str());
    // A video block passed as the last argument receives the settings in place of the
    // configuration's own, which must stay at width 0.
    ConfigVideo video;
    CGameConfig other;
    EXPECT_TRUE(other.ReadFrom(document.FirstChildElement("Config"), CGameConfig::SECTION_RESOLUTION, &video));
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(other.m_video.width, 0);

    // A null root is accepted and handled like an empty file: the selected section gets its
    // defaults and the result is false.
    EXPECT_FALSE(other.ReadFrom(nullptr, CGameConfig::SECTION_GAME, nullptr));  // every element missing
    EXPECT_EQ(other.m_game.cameraMouse, 0.5f);
}

TEST_F(CGameConfigTest, ASavedConfigurationReadsBackCompleteAndEqual)
{
    CGameConfig config;
    // Init is needed before Save, as it sets the user folder the file is written to.
    config.Init(m_game.Path(), m_user.Path());
    // Values here and below differ from the defaults where they can but stay inside their limits;
    // one out of range would be corrected at reading and make the result false.
    config.m_video = {1920, 1080, true, true, 0.75f, 1, 2, 0, 0, 1, 3, false, true, false, true};
    // The step of 5 gives each key its own code, so two swapped bindings are noticed. The last is
    // 26 x 5 = 130, below 144, which would mean no key.
    for (std::size_t i = 0; i < CGameConfig::KEY_BINDING_COUNT; ++i)
        config.m_keys[i] = {false, false, false, static_cast<std::int32_t>(i * 5)};
    config.m_network = {"10.0.0.2", "lobby.example", 4000, 4001, "lobby.example", 4002};
    config.m_sounds = {0.1f, 0.2f, 0.3f, 0.4f};
    // The name holds characters that XML has to escape, and the other text a two-byte letter; both
    // must return unchanged.
    config.m_profile = {true, "Ann & <Bob>", "M\xC3\xA9lissa"};
    config.m_game = {0.125f, 0.25f, 0.875f, true};
    ASSERT_TRUE(config.SetLanguage("fr"));
    ASSERT_TRUE(config.Save());

    // The file is read with TinyXML and not through Init, so the check covers what Save wrote,
    // with no start-up correction in between.
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(UserFile().c_str()));
    CGameConfig read;
    EXPECT_TRUE(read.ReadFrom(document.FirstChildElement("Config"), CGameConfig::SECTION_ALL, nullptr));
    EXPECT_EQ(read.m_video, config.m_video);
    EXPECT_EQ(read.m_keys, config.m_keys);
    EXPECT_EQ(read.m_network.directIp, "10.0.0.2");
    EXPECT_EQ(read.m_network.lobbyPort, 4002);
    EXPECT_EQ(read.m_sounds.narrator, 0.4f);
    EXPECT_EQ(read.m_profile.profileName, "Ann & <Bob>");
    EXPECT_EQ(read.m_profile.multiName, "M\xC3\xA9lissa");
    EXPECT_EQ(read.m_game.cameraMouse, 0.875f);
    EXPECT_TRUE(read.m_game.expertMode);
    EXPECT_STREQ(document.FirstChildElement("Config")->FirstChildElement("Lang")->GetText(), "fr");
    EXPECT_STREQ(read.GetLanguage(), "en");  // ReadFrom leaves the language to the start-up
}

TEST_F(CGameConfigTest, TakesTheLanguageOnlyFromTwoLowerCaseLettersOfTheLangFileWithTextData)
{
    struct Case
    {
        const char* contents;  // null: no file
        const char* language;
    };
    const Case cases[] = {
        {nullptr, "en"},
        {"fr", "fr"},
        {"fr\n", "fr"},
        {"de", "en"},  // no text database of that language
        {"FR", "en"},
        {"f", "en"},
        {"", "en"},
        {"1a", "en"},
        {"..", "en"},
    };
    // The databases are empty: a language counts as available by the name of its file, here only
    // "fr". That is why "de" falls back to "en" although it is well formed.
    std::filesystem::create_directories(m_game / "Data/Localization");
    TempFolder::WriteFile(m_game / "Data/Localization/Maps_fr.db", "");
    TempFolder::WriteFile(m_game / "Data/Localization/Maps_loc_toc.db", "");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.contents != nullptr ? c.contents : "(no file)");
        // A fresh user folder each time: a user file's "Lang" would win over the lang file.
        std::filesystem::remove(UserFile());
        // The file of the previous case has to go, or the case without a file would read it.
        // Removing a path that does not exist is no error.
        std::filesystem::remove(m_game / "lang");
        if (c.contents != nullptr)
            TempFolder::WriteFile(m_game / "lang", c.contents);
        EXPECT_STREQ(Start().GetLanguage(), c.language);
    }

    // The table checks only the language chosen; this part checks that a refused one is reported,
    // with the folder searched and the language used instead.
    TempFolder::WriteFile(m_game / "lang", "de");
    testing::internal::CaptureStderr();
    Start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("names language de, for which " + (m_game / "Data") + "/Localization holds no texts; using en"),
        std::string::npos) << log;
}

// The options screen's choice, saved in the user file, is the language of the next start; a "Lang" that is no
// language with texts leaves the lang file's.
TEST_F(CGameConfigTest, TheUserFilesLangReplacesTheLangFilesLanguageAtTheNextStart)
{
    // Texts exist for "fr" and "de" but not for "en". The lang file says "de", so a fallback to it
    // can be told from the built-in "en".
    std::filesystem::create_directories(m_game / "Data/Localization");
    TempFolder::WriteFile(m_game / "Data/Localization/Maps_fr.db", "");
    TempFolder::WriteFile(m_game / "Data/Localization/Maps_de.db", "");
    TempFolder::WriteFile(m_game / "lang", "de");
    // The shipped file has no Lang, so its installed copy leaves the choice to the lang file. A
    // missing Lang also does not count as incomplete, or the copy would have been rewritten with
    // one.
    WriteShipped(Replace(DefaultFile(2), "    <Lang>en</Lang>\n", ""));
    CGameConfig first = Start();
    EXPECT_STREQ(first.GetLanguage(), "de");
    EXPECT_EQ(ReadUser().find("<Lang>"), std::string::npos) << "the installed file is not rewritten";

    // The copy takes the user folder along, so its Save writes the same file that the next Start
    // reads.
    CGameConfig working = first;
    ASSERT_TRUE(working.SetLanguagePrefix("fr"));
    ASSERT_TRUE(working.Save());
    EXPECT_STREQ(Start().GetLanguage(), "fr");

    struct Case
    {
        const char* element;
        const char* language;
    };
    // Blanks around the letters are dropped. "en" is accepted without a text file of its own,
    // unlike "it", which falls back to the lang file's "de".
    const Case cases[] = {
        {"<Lang> en </Lang>", "en"},
        {"<Lang>it</Lang>", "de"},  // no texts in that language
        {"<Lang>f</Lang>", "de"},   // what SetLang keeps of a single letter
        {"<Lang>FR</Lang>", "de"},
        {"<Lang>../</Lang>", "de"},
        {"<Lang />", "de"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.element);
        // Revision 2 matches the shipped file; with another one the user file would be replaced
        // before its Lang could count.
        WriteUser(Replace(DefaultFile(2), "<Lang>en</Lang>", c.element));
        EXPECT_STREQ(Start().GetLanguage(), c.language);
    }
    // The report names the user file as the source, and "de" as the language used, since the
    // fallback is the lang file's choice and not "en".
    WriteUser(Replace(DefaultFile(2), "<Lang>en</Lang>", "<Lang>it</Lang>"));
    testing::internal::CaptureStderr();
    Start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(UserFile() + " names language it, for which " + (m_game / "Data") +
                       "/Localization holds no texts; using de"),
        std::string::npos) << log;
}

TEST(CGameConfigLanguage, SetLanguageRefusesAnythingButTwoLowerCaseLetters)
{
    // No folders are set up here: SetLanguage judges only the form of the text, not whether texts
    // exist. A refused call leaves the earlier language in place.
    CGameConfig config;
    EXPECT_TRUE(config.SetLanguage("de"));
    EXPECT_FALSE(config.SetLanguage("d/"));
    EXPECT_FALSE(config.SetLanguage("deu"));
    EXPECT_STREQ(config.GetLanguage(), "de");
}

TEST(CGameConfigLive, TheLiveConfigurationUsesTheUserFolderOfTheEnvironmentAndTheWorkingCopyIsACopy)
{
    // The test needs this variable in its environment and stops here without it, because the path
    // below cannot be built from a null pointer.
    const char* userFolder = std::getenv("VARNHOLD_USER_DIR");
    ASSERT_NE(userFolder, nullptr);
    CGameConfig& live = CGameConfig::Get();
    EXPECT_EQ(&live, &CGameConfig::Get());
    // The configuration keeps the normalised form of the folder, so a value such as "x/../y" has
    // to be compared as "y".
    EXPECT_EQ(live.GetUserFolder(), std::filesystem::path(userFolder).lexically_normal().string());
    EXPECT_TRUE(std::filesystem::exists(live.GetConfigPath()));
    CGameConfig& copy = CGameConfig::GetWorkingCopy();
    // Two distinct objects with equal contents: edits to the working copy do not reach the live
    // configuration by themselves.
    EXPECT_NE(&copy, &live);
    EXPECT_EQ(&copy, &CGameConfig::GetWorkingCopy());
    EXPECT_EQ(copy.m_video, live.m_video);
    EXPECT_EQ(copy.GetUserFolder(), live.GetUserFolder());
}

// The shipped file and presets of the build's Data folder (from DemoData/) make a complete configuration: a fresh
// user folder gets the shipped file unchanged, and the next start reads it without rewriting it.
TEST(CGameConfigDemoData, TheShippedFilesReadCompleteAndDistinct)
{
    const std::string buildFolder = ::Win32::GetExecutableFolder() + "/..";
    ASSERT_TRUE(std::filesystem::exists(buildFolder + "/Data/Config.xml")) << "demo data not built";
    TempFolder user;
    CGameConfig first;
    first.Init(buildFolder, user.Path());
    EXPECT_TRUE(first.IsFirstRun());
    // Revision 0 is what a start without a shipped file gives, so a positive one shows that the
    // file was found.
    EXPECT_GT(first.GetRevision(), 0);
    const std::string shipped = TempFolder::ReadFile(buildFolder + "/Data/Config.xml");
    EXPECT_EQ(TempFolder::ReadFile(user / "Config.xml"), shipped);

    TiXmlDocument document;
    document.Parse(shipped.c_str());
    // The shipped text is also read directly, so an incomplete file is reported by itself and not
    // only through a rewritten copy.
    CGameConfig check;
    EXPECT_TRUE(check.ReadFrom(document.FirstChildElement("Config"), CGameConfig::SECTION_ALL, nullptr));

    CGameConfig second;
    second.Init(buildFolder, user.Path());
    EXPECT_FALSE(second.IsFirstRun());
    EXPECT_EQ(TempFolder::ReadFile(user / "Config.xml"), shipped);

    // Neighbouring presets must differ, so that moving one step changes something. The loop starts
    // at 1 because it looks back at the preset before.
    const auto& presets = second.GetVideoPresets().presets;
    for (std::size_t i = 1; i < presets.size(); ++i)
        EXPECT_FALSE(presets[i] == presets[i - 1]) << "presets " << i - 1 << " and " << i << " are equal";
    EXPECT_EQ(presets[0].shadowQuality, 0);
    EXPECT_TRUE(presets[4].softShadow);
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        // The thresholds of the shipped presets must repeat the built-in table, so changing one
        // side means changing the other.
        EXPECT_EQ(second.GetVideoPresets().thresholds[i].bandwidthLimit,
            VideoPresetTable::BUILT_IN_THRESHOLDS[i].bandwidthLimit);
        EXPECT_EQ(second.GetVideoPresets().thresholds[i].adapterScoreLimit,
            VideoPresetTable::BUILT_IN_THRESHOLDS[i].adapterScoreLimit);
    }
}
}

namespace
{
// The initial values describe a run that failed: they are returned unchanged when the process
// could not be started or had to be killed.
struct GameRun
{
    bool exited = false;
    int exitCode = -1;
    std::string log;  // what the game printed on the standard error
};

// Starts the built game headless on a user folder, lets it run until the game object has opened its log and a
// little longer, then sends SIGTERM. Every wait is bounded; a game that does not end is killed.
GameRun RunGameOn(const std::string& userFolder)
{
    using namespace std::chrono_literals;
    const std::string buildFolder = ::Win32::GetExecutableFolder() + "/..";
    const std::string errors = userFolder + "/stderr.txt";
    GameRun run;
    const pid_t child = ::fork();
    if (child == 0)
    {
        // This part runs in the child. The standard error goes to a file so the parent can read it
        // after the end. Failures leave through _exit, which skips the exit handlers and stream
        // buffers copied from the test process; 97 means the preparation failed.
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0 || ::chdir(buildFolder.c_str()) != 0)
            ::_exit(97);
        ::setenv("VARNHOLD_USER_DIR", userFolder.c_str(), 1);
        ::setenv("VARNHOLD_HEADLESS", "1", 1);
        // execl returns only when it fails, so the code 98 means that the game could not be
        // started.
        const std::string game = buildFolder + "/Varnhold";
        ::execl(game.c_str(), game.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    if (child < 0)
        return run;
    int status = 0;
    // waitpid gives 0 while the child runs. Once it has ended, the call collects it and fills
    // status; later calls give -1 and leave status alone, so asking again is harmless.
    const auto alive = [&] { return ::waitpid(child, &status, WNOHANG) == 0; };
    // The limit is fixed once, so waiting for the log and waiting for the end share it.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::HANG_LIMIT;
    while (alive() && !std::filesystem::exists(userFolder + "/Varnhold.log") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // A game that fails shortly after opening its log is caught by this pause, as it is no longer
    // running at the next check.
    std::this_thread::sleep_for(300ms);
    const bool running = alive();
    // The signal is sent only to a child that still runs. One already collected has given up its
    // process number, which the system may reuse.
    if (running)
    {
        ::kill(child, SIGTERM);
        while (alive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // SIGKILL cannot be caught or ignored, so the wait without a limit that follows does end.
        // It also collects the child, leaving no zombie.
        if (alive())
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return run;
        }
    }
    // True only if the game was still running when SIGTERM was sent and then ended by exiting. A
    // game that stopped earlier, or was ended by the signal itself, gives false; after an early
    // exit exitCode still holds its code, for example 98.
    run.exited = running && WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = TempFolder::ReadFile(errors);
    return run;
}

// The game itself, started on a user folder whose Config.xml would hang or crash an unbounded reader: it runs,
// ends cleanly on SIGTERM, says where the user's file went, and keeps it.
TEST(CGameConfigGame, TheGameRunsOnADeepOrHugeUserFileAndKeepsItAside)
{
    ASSERT_TRUE(std::filesystem::exists(::Win32::GetExecutableFolder() + "/../Varnhold")) << "game not built";
    // Each entry pairs a refused file with the reason expected in the log, here without the
    // brackets, which are added in the search below.
    const std::pair<const char*, std::string> files[] = {
        {"nested too deep", NestedConfig(100000)},
        {"too large", HugeConfig(50u << 20)},
    };
    for (const auto& [reason, contents] : files)
    {
        SCOPED_TRACE(reason);
        // A new folder per case, so the file kept aside by the first cannot satisfy the checks of
        // the second.
        TempFolder user;
        TempFolder::WriteFile(user / "Config.xml", contents);
        const GameRun run = RunGameOn(user.Path());
        EXPECT_TRUE(run.exited) << run.log;
        EXPECT_EQ(run.exitCode, 0) << run.log;
        // The game logs the normalised path, so the expected text has to be built from the same
        // form.
        const std::string path = std::filesystem::path(user.Path()).lexically_normal().string() + "/Config.xml";
        EXPECT_NE(run.log.find(path + " (" + reason + ") is kept as " + path + ".bad"), std::string::npos) << run.log;
        EXPECT_TRUE(TempFolder::ReadFile(user / "Config.xml.bad") == contents);
        // Loading the new file shows that a well-formed one was written in place of the refused
        // one.
        TiXmlDocument written;
        EXPECT_TRUE(written.LoadFile((user / "Config.xml").c_str()));
        EXPECT_NE(written.FirstChildElement("Config"), nullptr);
    }
}
}
