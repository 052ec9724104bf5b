/*
 * Pins down the XML form of the lobby messages: what ToXmlString writes, what FromXmlString
 * accepts, and that the two fit together. No server or manager takes part. One rule runs through
 * the reading side: a member whose element is missing or whose text cannot be used keeps the value
 * it had. Several tests therefore set a member to an unusual value first, which tells a kept value
 * from one that was reset.
 */
#include "Online/LobbyMessages/LobbyMessages.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <sstream>

namespace
{
// Builds the outer form by hand and not through the message classes, so a mistake in the writer
// cannot hide in the expected text. Nested records have the same form, so calls can be nested too.
std::string Wrap(const std::string& name, const std::string& members)
{
    return "<Message><Name>" + name + "</Name><Members>" + members + "</Members></Message>";
}

// Reads into a newly made message, so members absent from the text show their defaults. Tests
// about keeping an earlier value call FromXmlString on a prepared object instead.
template <typename TMessage>
TMessage Read(const std::string& text)
{
    TMessage message;
    message.FromXmlString(text);
    return message;
}
}

TEST(LobbyMessagesTest, WritesTheHandWrittenGoldenTexts)
{
    // A message without members still writes its Members element, in the self-closed form.
    EXPECT_EQ(Lobby::RequestLogout().ToXmlString(), "<Message><Name>RequestLogout</Name><Members /></Message>");

    Lobby::RequestGetRankingPage ranking;
    ranking.statName = "GeneralLadderScore";
    ranking.offset = 0;
    ranking.pageSize = 10;
    EXPECT_EQ(ranking.ToXmlString(),
        "<Message><Name>RequestGetRankingPage</Name><Members><statName>GeneralLadderScore</statName><offset>0</offset>"
        "<pageSize>10</pageSize></Members></Message>");

    // clientVersion is left unset: an empty string is written as an opening and a closing tag,
    // unlike an empty list or an empty Members element, which are self-closed.
    Lobby::RequestLogin login;
    login.user = "ana";
    login.password = "pw";
    EXPECT_EQ(login.ToXmlString(), Wrap("RequestLogin", "<user>ana</user><password>pw</password>"
                                                        "<clientVersion></clientVersion>"));

    Lobby::ResponseConnectedUserList users;
    // A record used as a member is written as a complete message of its own inside the member's
    // element, under the name of its type.
    EXPECT_EQ(users.ToXmlString(),
        Wrap("ResponseConnectedUserList", "<callResult><Message><Name>CallResult</Name><Members><token>0</token>"
                                          "<result>0</result><message></message><errLabel></errLabel></Members>"
                                          "</Message></callResult><lstUsers />"));

    Lobby::DataGameInvitation invitation;
    invitation.user.user = "ana";
    invitation.userTo.user = "bo";
    invitation.userTo.idUser = -3;
    // A bool is written as 1 or 0, not as a word.
    invitation.accepted = true;
    EXPECT_EQ(invitation.ToXmlString(),
        Wrap("DataGameInvitation",
            "<user>" + Wrap("DataUser", "<user>ana</user><idUser>0</idUser><status></status>") + "</user><userTo>" +
                Wrap("DataUser", "<user>bo</user><idUser>-3</idUser><status></status>") +
                "</userTo><accepted>1</accepted><idInvitation>0</idInvitation><specific>" +
                Wrap("StringMessage", "<name></name><messageData></messageData>") + "</specific>"));
}

TEST(LobbyMessagesTest, PrintsFloatsAsAStreamDoesAndControlBytesAsReferences)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Six significant digits are kept, as a stream does by default: 1234567 becomes 1.23457e+06
    // and so loses its last digit, while 100 is written without a decimal point.
    for (const Case& c : {Case{0.5f, "0.5"}, Case{100.0f, "100"}, Case{1234567.0f, "1.23457e+06"}})
    {
        Lobby::StatItem item;
        item.floatVal = c.value;
        EXPECT_NE(item.ToXmlString().find(std::string("<floatVal>") + c.text + "</floatVal>"), std::string::npos)
            << c.text;
    }
    Lobby::StringMessage control;
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
    // b is one: unsplit, it would be read as the single escape 1b.
    control.name = std::string("a\x01" "b");
    EXPECT_NE(control.ToXmlString().find("<name>a&#x01;b</name>"), std::string::npos);
}

TEST(LobbyMessagesTest, RoundTripsEveryKindAndTheCharactersXmlEscapes)
{
    Lobby::ResponseGetPlayerRankingPage page;
    page.statName = "Points & <more>";
    page.playerName = "\"quoted\" 'name'";
    page.offset = -12;
    // This and the next value are the two ends of the 32-bit range. The lower one is written as a
    // subtraction because 2147483648 does not fit an int before the minus sign is applied.
    page.pageSize = 2147483647;
    page.totalRecords = -2147483647 - 1;
    for (int i = 0; i < 3; ++i)
    {
        Lobby::RankingItem item;
        item.key = "k" + std::to_string(i);
        // Gives 0, 0.25 and 0.5, which are exact in binary and short in decimal, so the values can
        // be compared for equality after the trip through text.
        item.floatVal = 0.25f * static_cast<float>(i);
        item.rank = i + 1;
        page.lstRanking.push_back(item);
    }
    page.callResult.result = 1;

    const auto back = Read<Lobby::ResponseGetPlayerRankingPage>(page.ToXmlString());
    EXPECT_EQ(back.statName, page.statName);
    EXPECT_EQ(back.playerName, page.playerName);
    EXPECT_EQ(back.offset, -12);
    EXPECT_EQ(back.pageSize, 2147483647);
    EXPECT_EQ(back.totalRecords, -2147483647 - 1);
    ASSERT_EQ(back.lstRanking.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(back.lstRanking[i].key, "k" + std::to_string(i));
        EXPECT_EQ(back.lstRanking[i].floatVal, 0.25f * static_cast<float>(i));
        EXPECT_EQ(back.lstRanking[i].rank, i + 1);
    }
    EXPECT_EQ(back.callResult.result, 1);
    // Comparing the second text with the first also covers the members that have no check of their
    // own above.
    EXPECT_EQ(back.ToXmlString(), page.ToXmlString());

    Lobby::GameReport report;
    // Each item has both a number and a string, and only one is set here; the other has to come
    // back as its default and not take over anything from its neighbour.
    report.lstItems.resize(2);
    report.lstItems[0].key = "NbRounds";
    report.lstItems[0].intVal = 2;
    report.lstItems[1].key = "WarbandName";
    report.lstItems[1].strVal = "PVP_Warband_Veskars.warband";
    const auto reportBack = Read<Lobby::GameReport>(report.ToXmlString());
    ASSERT_EQ(reportBack.lstItems.size(), 2u);
    EXPECT_EQ(reportBack.lstItems[0].intVal, 2);
    EXPECT_EQ(reportBack.lstItems[0].strVal, "");
    EXPECT_EQ(reportBack.lstItems[1].intVal, 0);
    EXPECT_EQ(reportBack.lstItems[1].strVal, "PVP_Warband_Veskars.warband");

    Lobby::DataGameInvitation invitation;
    // Both members are of the same record type, so only the name of the enclosing element tells
    // them apart.
    invitation.user.user = "ana";
    invitation.userTo.user = "bo";
    const auto invitationBack = Read<Lobby::DataGameInvitation>(invitation.ToXmlString());
    EXPECT_EQ(invitationBack.user.user, "ana");
    EXPECT_EQ(invitationBack.userTo.user, "bo");
}

TEST(LobbyMessagesTest, FindsMembersByNameWhereverTheyStand)
{
    // The elements stand in a different order from the members, with unknown ones between them. Of
    // the two idInvitation elements the first counts, so 4 is read and 5 is ignored.
    const auto message = Read<Lobby::RequestCancelInvitation>(
        Wrap("RequestCancelInvitation", "<stranger>9</stranger><namePlayerInvited>bo</namePlayerInvited>"
                                        "<idInvitation>4</idInvitation><other /><idInvitation>5</idInvitation>"
                                        "<idPlayerInvited>7</idPlayerInvited>"));
    EXPECT_EQ(message.idPlayerInvited, 7);
    EXPECT_EQ(message.idInvitation, 4);
    EXPECT_EQ(message.namePlayerInvited, "bo");
}

// The name ListElement matters only for finding the start. From there each following sibling
// element counts as an entry, whatever it is called.
TEST(LobbyMessagesTest, WalksListEntriesOverElementSiblingsFromTheFirstListElement)
{
    const std::string user = Wrap("DataUser", "<user>u</user>");
    struct Case
    {
        const char* what;
        std::string list;
        std::vector<std::string> users;
    };
    // In the first case the stranger comes after an entry and yields a user; in the second the
    // strangers come before it and yield none.
    const Case cases[] = {
        {"entry, stranger, entry", "<ListElement>" + user + "</ListElement><Other>" + user +
                                       "</Other><ListElement>" + user + "</ListElement>",
            {"u", "u", "u"}},
        {"strangers before the first entry are skipped", "<Other>" + user + "</Other><Other /><ListElement>" + user +
                                                             "</ListElement>",
            {"u"}},
        {"no entry at all", "<Other>" + user + "</Other>", {}},
        {"an entry without a child gives defaults", "<ListElement /><ListElement>" + user + "</ListElement>",
            {"", "u"}},
    };
    for (const Case& c : cases)
    {
        Lobby::ResponseConnectedUserList message;
        // Five entries are more than any case delivers, so leftovers would show in the size check.
        message.lstUsers.resize(5);  // a list that is read is emptied first
        message.FromXmlString(Wrap("ResponseConnectedUserList", "<lstUsers>" + c.list + "</lstUsers>"));
        ASSERT_EQ(message.lstUsers.size(), c.users.size()) << c.what;
        for (std::size_t i = 0; i < c.users.size(); ++i)
            EXPECT_EQ(message.lstUsers[i].user, c.users[i]) << c.what;
    }
}

TEST(LobbyMessagesTest, AppliesTheWrappingRuleToRecordsAndRoots)
{
    // A record member holding "Members" directly, and a root of another name around the "Message".
    const auto login = Read<Lobby::ResponseLogin>(
        "<Envelope>" +
        Wrap("ResponseLogin", "<callResult><Members><result>1</result><errLabel>e</errLabel></Members></callResult>") +
        "</Envelope>");
    EXPECT_EQ(login.callResult.result, 1);
    // The token is absent from the text and keeps its default, although the members around it are
    // read.
    EXPECT_EQ(login.callResult.token, 0);
    EXPECT_EQ(login.callResult.errLabel, "e");

    // A root of another name holding nothing of a message, and a message without "Members".
    Lobby::RequestChat chat;
    // Neither of the two texts below offers any members to read, so the 3 has to survive both
    // calls.
    chat.chatType = 3;
    chat.FromXmlString("<Other><x>1</x></Other>");
    chat.FromXmlString("<Message><Name>RequestChat</Name></Message>");
    EXPECT_EQ(chat.chatType, 3);

    const auto ended = Read<Lobby::NotificationGameEnded>(
        Wrap("NotificationGameEnded", "<gotDisconnectedFromOpponent>1</gotDisconnectedFromOpponent>"));
    EXPECT_TRUE(ended.gotDisconnectedFromOpponent);
    EXPECT_FALSE(Read<Lobby::NotificationGameEnded>(Wrap("NotificationGameEnded", "")).gotDisconnectedFromOpponent);
    // The name is taken from the text even if it does not fit the type, so reading does not check
    // that a message is of the expected kind.
    EXPECT_EQ(Read<Lobby::NotificationServerConnectionLost>("<Message><Name>X</Name></Message>").Name, "X");
}

TEST(LobbyMessagesTest, ReadsNumbersAsAStreamExtractsThemAndKeepsTheValueOtherwise)
{
    struct Case
    {
        const char* text;
        std::int32_t expected;  // the member starts at 42
    };
    // Reading stops at the first character that does not belong to the number, so "1abc" gives 1
    // and "7 word" gives 7. Without any digits, or with a value beyond 32 bits, the member stays
    // at 42 and is not clamped to the nearest limit.
    for (const Case& c : {Case{"-12", -12}, Case{"7 word", 7}, Case{"1abc", 1}, Case{"abc", 42},
             Case{"99999999999", 42}, Case{"", 42}, Case{"+5", 5}})
    {
        Lobby::DataUser user;
        user.idUser = 42;
        user.FromXmlString(Wrap("DataUser", std::string("<idUser>") + c.text + "</idUser>"));
        EXPECT_EQ(user.idUser, c.expected) << c.text;
    }
    struct BoolCase
    {
        const char* text;
        bool start;
        bool expected;
    };
    // The digits 1 and 0 each start from the opposite value, so the change is visible. The word
    // "true" is not understood and leaves the member false.
    for (const BoolCase& c : {BoolCase{"1", false, true}, BoolCase{"0", true, false}, BoolCase{"2", true, true},
             BoolCase{"true", false, false}})
    {
        Lobby::NotificationGameEnded ended;
        ended.gotDisconnectedFromOpponent = c.start;
        ended.FromXmlString(Wrap("NotificationGameEnded",
            std::string("<gotDisconnectedFromOpponent>") + c.text + "</gotDisconnectedFromOpponent>"));
        EXPECT_EQ(ended.gotDisconnectedFromOpponent, c.expected) << c.text;
    }

    Lobby::StatItem item;
    // 0.1 has no exact binary form, so this checks that the written text leads back to the same
    // nearest float.
    item.floatVal = 0.1f;
    const auto back = Read<Lobby::StatItem>(item.ToXmlString());
    EXPECT_EQ(back.floatVal, std::stof("0.1"));
    Lobby::StatItem huge;
    // 1e999 is beyond the range of a float; the earlier 3 stays, and no infinity is stored.
    huge.floatVal = 3.0f;
    huge.FromXmlString(Wrap("StatItem", "<floatVal>1e999</floatVal>"));
    EXPECT_EQ(huge.floatVal, 3.0f);
}

TEST(LobbyMessagesTest, FoldsWhiteSpaceAsTheParserDoes)
{
    Lobby::RequestChat chat;
    // TinyXML condenses runs of white space by default, so two blanks come back as one. Text with
    // such runs therefore does not survive a round trip unchanged.
    chat.message = "a  b";
    EXPECT_EQ(Read<Lobby::RequestChat>(chat.ToXmlString()).message, "a b");

    Lobby::RequestChat blanks;
    // An element that is empty or holds only blanks gives the reader no text, so the old value
    // stays. An empty string in a message thus cannot clear a member that is already filled.
    blanks.message = "kept";
    blanks.FromXmlString(Wrap("RequestChat", "<message>   </message>"));
    EXPECT_EQ(blanks.message, "kept");
    blanks.FromXmlString(Wrap("RequestChat", "<message></message>"));
    EXPECT_EQ(blanks.message, "kept");
}

TEST(LobbyMessagesTest, ReadsNothingFromTextThatDoesNotParseOrIsTooDeep)
{
    // Forty opening tags without closing ones, appended below to a text whose first member could
    // be read on its own.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    // The second and third texts hold a readable xmlServerParams before they go wrong, and it must
    // not be taken over: a text is read as a whole or not at all. The last is one byte longer than
    // the permitted size.
    const std::string cases[] = {
        "not xml at all",
        Wrap("ResponseLogin", "<xmlServerParams>cut</xmlServerParams><callResult><Mess"),
        "<Message><Name>ResponseLogin</Name><Members><xmlServerParams>x</xmlServerParams>" + deep,
        std::string(ApiGen::CMessage::MAX_TEXT_BYTES + 1, ' '),
    };
    for (const std::string& text : cases)
    {
        Lobby::ResponseLogin login;
        login.xmlServerParams = "default";
        login.FromXmlString(text);
        // Only the first 60 characters are printed, since the last text is too long for a failure
        // message.
        EXPECT_EQ(login.xmlServerParams, "default") << text.substr(0, 60);
        EXPECT_EQ(login.Name, "ResponseLogin");
    }
}
