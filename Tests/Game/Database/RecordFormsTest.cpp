/*
 * Tests the rules shared by the binary and tagged record forms, mostly on small fixture classes
 * whose field tables drive both reading and writing. The binary form is a class id followed by the
 * fields in table order; the tagged form puts a 0x1D marker and a name before each value and ends
 * a record with 0xFF. A test builds or writes bytes, reads them with a FakeResolver, then checks
 * the object, the reader's failure flag and the bytes left over. That last check matters because a
 * reader that loses step may still fill some fields correctly. Later tests cover reloads, cycles,
 * nesting depth and negative counts.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Effect.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// Fixture classes borrow ids of classes not built in this library.
class Leaf : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 9;
    Leaf() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;
    std::int32_t m_value = 0;
};
// The table needs the complete class to name its members, so it comes after the class, and
// GetFieldTable is defined after the array it returns. The span only points at the array, which
// therefore has static lifetime.
const DataSheetField LEAF_FIELDS[] = {Field<&Leaf::m_value>("Value", Tagged::Yes)};
std::span<const DataSheetField> Leaf::GetFieldTable() const { return LEAF_FIELDS; }

class Everything : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 10;
    Everything() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;
    std::int32_t m_int = 0;
    float m_float = 0.0f;
    bool m_bool = false;
    std::uint8_t m_byte = 0;
    std::string m_string;
    HeapText m_heap;
    DataSheet_CameraShakeEffect* m_ref = nullptr;
    TextKeyValue m_key;
    CList<std::int32_t, 2> m_list;
    std::array<float, 2> m_array{};
    Leaf m_nested;
    TNestedList<Leaf, 2> m_records;
    TNestedList<Leaf, 2> m_tree;
};
// The order here is the order of the values in the binary form, so the handmade image in the
// negative count test has to change along with it. The names appear in the tagged form alone.
const DataSheetField EVERYTHING_FIELDS[] = {
    Field<&Everything::m_int>("Int", Tagged::Yes), Field<&Everything::m_float>("Float", Tagged::Yes),
    Field<&Everything::m_bool>("Bool", Tagged::Yes), Field<&Everything::m_byte>("Byte", Tagged::Yes),
    Field<&Everything::m_string>("String", Tagged::Yes), Field<&Everything::m_heap>("Heap", Tagged::Yes),
    Field<&Everything::m_ref>("Ref", Tagged::Yes), Field<&Everything::m_key>("Key", Tagged::Yes),
    Field<&Everything::m_list>("List", Tagged::Yes), Field<&Everything::m_array>("Array", Tagged::Yes),
    Field<&Everything::m_nested>("Nested", Tagged::Yes), Field<&Everything::m_records>("Records", Tagged::Yes),
    Field<&Everything::m_tree>("Tree", Tagged::Yes),
};
std::span<const DataSheetField> Everything::GetFieldTable() const { return EVERYTHING_FIELDS; }

TEST(RecordForms, CameraShakeBinaryFormReadsTextsAndDuration)
{
    const Bytes image = Cat({I32(1), Str("Shake"), Str("shake.xml"), I32(750)});
    FakeResolver resolver;
    DataSheet_CameraShakeEffect shake;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &shake, 7, true));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_STREQ(shake.m_label.get(), "Shake");
    EXPECT_STREQ(shake.m_shakeFile.get(), "shake.xml");
    EXPECT_EQ(shake.m_duration, 750);
    EXPECT_TRUE(resolver.IsCachedAs(7, shake));
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(RecordForms, CameraShakeTaggedFormIsTwentyTwoBytesAndEmptyFilterFourZeros)
{
    DataSheet_CameraShakeEffect shake;
    shake.m_duration = 0x01020304;
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    EXPECT_TRUE(WriteTagged(&shake, writer, {{1, true}}));
    // Four bytes of class id, the marker, four of name length, eight of name, four of value and
    // the end byte make 22. Integers are little-endian, so 0x01020304 appears as 4, 3, 2, 1. The
    // label and the shake file are not part of this class's tagged form.
    const Bytes golden = {0x01, 0, 0, 0, 0x1D, 8, 0, 0, 0, 'D', 'u', 'r', 'a', 't', 'i', 'o', 'n', 4, 3, 2, 1, 0xFF};
    EXPECT_EQ(Written(out), golden);

    GrowableByteArray empty;
    DataSheetWriteArraySerializer emptyWriter(&empty);
    // With class 1 missing from the filter the call returns false, yet it still writes a zero word
    // where the record would have been.
    EXPECT_FALSE(WriteTagged(&shake, emptyWriter, {}));
    EXPECT_EQ(Written(empty), Bytes(4, 0));

    FakeResolver resolver;
    DataSheet_CameraShakeEffect back;
    DataSheetReadArraySerializer reader(golden);
    EXPECT_TRUE(ReadTagged(resolver, &back, reader));
    EXPECT_EQ(back.m_duration, 0x01020304);
    EXPECT_EQ(reader.Remaining(), 0u);
}

// Gives the fields values that differ from their defaults, so that one lost on the way shows up in
// ExpectSame. The lists stay within their capacity of 2. The target is only pointed at and has to
// outlive the use of e.
void Fill(Everything& e, DataSheet_CameraShakeEffect& target)
{
    e.m_int = -5;
    e.m_float = 2.5f;
    e.m_bool = true;
    e.m_byte = 200;
    e.m_string = "str";
    e.m_heap.reset(new char[3]{'h', 'i', '\0'});
    e.m_ref = &target;
    e.m_key.key = "k";
    e.m_list.InsertAt(0, 11);
    e.m_list.InsertAt(1, 12);
    e.m_array = {1.0f, 2.0f};
    e.m_nested.m_value = 33;
    e.m_records.AppendNew()->m_value = 44;
    e.m_tree.AppendNew()->m_value = 55;
    e.m_tree.AppendNew()->m_value = 56;
}

// A failing ASSERT leaves this helper only, not the test that called it. The asserts stand before
// the lines that would otherwise follow a null pointer or index past the end of a list.
void ExpectSame(const Everything& e, const DataSheet_CameraShakeEffect& target)
{
    EXPECT_EQ(e.m_int, -5);
    EXPECT_EQ(e.m_float, 2.5f);
    EXPECT_TRUE(e.m_bool);
    EXPECT_EQ(e.m_byte, 200);
    EXPECT_EQ(e.m_string, "str");
    ASSERT_NE(e.m_heap, nullptr);
    EXPECT_STREQ(e.m_heap.get(), "hi");
    EXPECT_EQ(e.m_ref, &target);
    EXPECT_EQ(e.m_key.key, "k");
    EXPECT_STREQ(e.m_key.text, "text");
    ASSERT_EQ(e.m_list.Count(), 2u);
    EXPECT_EQ(e.m_list.At(1), 12);
    EXPECT_EQ(e.m_array[1], 2.0f);
    EXPECT_EQ(e.m_nested.m_value, 33);
    ASSERT_EQ(e.m_records.Num(), 1u);
    EXPECT_EQ(e.m_records.At(0).m_value, 44);
    ASSERT_EQ(e.m_tree.Num(), 2u);
    EXPECT_EQ(e.m_tree.At(1).m_value, 56);
}

TEST(RecordForms, EveryFieldTypeRoundTripsInBothForms)
{
    FakeResolver resolver;
    DataSheet_CameraShakeEffect target;
    target.SetName("boom.shake");
    target.m_duration = 9;
    resolver.m_sheets["boom.shake"] = &target;
    Everything source;
    Fill(source, target);
    for (bool tagged : {false, true})
    {
        SCOPED_TRACE(tagged ? "tagged" : "binary");
        GrowableByteArray out;
        DataSheetWriteArraySerializer writer(&out);
        // The filter needs three classes: 10 for the outer record, 9 for the Leaf elements and 1
        // for the referenced shake. If one were left out, a zero word would stand in for the
        // records of that class. The binary form takes no filter and writes a reference as its
        // name alone.
        if (tagged)
            ASSERT_TRUE(WriteTagged(&source, writer, {{1, true}, {9, true}, {10, true}}));
        else
            ASSERT_TRUE(WriteBinary(writer, source));
        const Bytes bytes = Written(out);
        Everything back;
        source.m_key.text = "text";
        DataSheetReadArraySerializer reader(bytes);
        if (tagged)
            EXPECT_TRUE(ReadTagged(resolver, &back, reader));
        else
            EXPECT_TRUE(ReadBinary(resolver, reader, &back, 1, false));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        ExpectSame(back, target);
    }
}

TEST(RecordForms, OverCapacityTaggedListIsConsumedAndNextFieldReads)
{
    // The list holds 2, so the third value is consumed but not stored, and the flag reports the
    // loss. Left in the stream, its bytes would be taken for the next marker. The array has no
    // count: its two elements follow the name directly, and a zero word is also 0.0f, which
    // differs from the preset 7.0f.
    const Bytes stream = Cat({I32(10), {0x1D}, Str("List"), I32(3), I32(1), I32(2), I32(3), {0x1D}, Str("Array"),
                              I32(0), I32(0), {0xFF}});
    FakeResolver resolver;
    Everything e;
    e.m_array = {7.0f, 7.0f};
    DataSheetReadArraySerializer reader(stream);
    bool dropped = false;
    EXPECT_TRUE(ReadTagged(resolver, &e, reader, &dropped));
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(e.m_list.Count(), 2u);
    EXPECT_EQ(e.m_array[0], 0.0f);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(RecordForms, RefusedAndBrokenInputsFailWithoutReadingPastTheEnd)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool tagged;
    };
    const Bytes full = Cat({I32(1), Str("L"), Str("F"), I32(3)});
    // The object is of class 1, so the ids 0, 48 and 2 cannot match it. Both truncated cases leave
    // two of the duration's four bytes, and StringPastEnd announces 1000 characters with none
    // behind the length.
    std::vector<Case> cases = {
        {"ClassIdZero", I32(0), false},
        {"ClassIdAbove47", I32(48), false},
        {"OtherClass", Cat({I32(2), Str("L"), Str("F"), I32(3)}), false},
        {"TruncatedBinary", Bytes(full.begin(), full.end() - 2), false},
        {"StringPastEnd", Cat({I32(1), I32(1000)}), false},
        {"UnknownTaggedName", Cat({I32(1), {0x1D}, Str("Nope"), I32(1), {0xFF}}), true},
        {"TruncatedTagged", Cat({I32(1), {0x1D}, Str("Duration"), {1, 2}}), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeResolver resolver;
        DataSheet_CameraShakeEffect shake;
        DataSheetReadArraySerializer reader(c.bytes);
        const bool ok = c.tagged ? ReadTagged(resolver, &shake, reader) : ReadBinary(resolver, reader, &shake, 1, true);
        // Either signal counts as a refusal: a false result or a reader marked as failed. A caller
        // has to look at both.
        EXPECT_TRUE(!ok || reader.HasFailed());
        // The prefix test picks ClassIdZero and ClassIdAbove47 but not OtherClass. For those two
        // nothing may be cached, even though the read asked for caching.
        if (!c.tagged && std::string(c.name).rfind("Class", 0) == 0)
        {
            EXPECT_TRUE(resolver.m_cache.empty());
        }
    }
}

TEST(RecordForms, UnresolvableTaggedReferenceSkipsItsRecord)
{
    // The unresolved name is followed by a whole record of class 1. With no sheet to put it in,
    // the reader still has to walk to that record's 0xFF, or it would go on in the middle of it
    // and miss the Key field.
    const Bytes stream = Cat({I32(10), {0x1D}, Str("Ref"), Str("gone.shake"), I32(1), {0x1D}, Str("Duration"),
                              I32(5), {0xFF}, {0x1D}, Str("Key"), Str("k"), {0xFF}});
    FakeResolver resolver;
    Everything e;
    DataSheetReadArraySerializer reader(stream);
    EXPECT_TRUE(ReadTagged(resolver, &e, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(e.m_ref, nullptr);
    EXPECT_EQ(e.m_key.key, "k");
}
}

namespace
{
TEST(RecordForms, ReloadOverwritesNumbersButKeepsTheFirstLoadsTexts)
{
    FakeResolver resolver;
    DataSheet_CameraShakeEffect shake;
    const Bytes first = Cat({I32(1), Str("Shake"), Str("shake.xml"), I32(750)});
    DataSheetReadArraySerializer firstReader(first);
    ASSERT_TRUE(ReadBinary(resolver, firstReader, &shake, 7, true));

    const Bytes second = Cat({I32(1), Str("Other"), Str("other.xml"), I32(900)});
    DataSheetReadArraySerializer secondReader(second);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(resolver, secondReader, &shake, 7, visited));
    EXPECT_FALSE(secondReader.HasFailed());
    EXPECT_EQ(secondReader.Remaining(), 0u);  // the texts were read, so the stream stays in step
    EXPECT_EQ(shake.m_duration, 900);
    EXPECT_STREQ(shake.m_label.get(), "Shake");
    EXPECT_STREQ(shake.m_shakeFile.get(), "shake.xml");

    // Not cached under that id: refused, nothing read over the object.
    DataSheetReadArraySerializer thirdReader(second);
    VisitedSheets fresh;
    EXPECT_FALSE(ReadBinaryInto(resolver, thirdReader, &shake, 8, fresh));
    EXPECT_EQ(shake.m_duration, 900);
}
}

namespace
{
// A record that refers to records of its own class, so two of them can form a cycle.
class Link : public CDataSheet
{
public:
    // The id is the same as Leaf's, and Pair below shares 10 with Everything. That works as long
    // as no test mixes the classes that share an id.
    static constexpr std::int32_t CLASS_ID = 9;
    Link() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;
    std::int32_t m_value = 0;
    Link* m_next = nullptr;
};
const DataSheetField LINK_FIELDS[] = {
    Field<&Link::m_value>("Value", Tagged::Yes), Field<&Link::m_next>("Next", Tagged::Yes)};
std::span<const DataSheetField> Link::GetFieldTable() const { return LINK_FIELDS; }

TEST(RecordForms, ATaggedWriteRefusesACycleAlongItsPathButNotAChain)
{
    Link a;
    Link b;
    a.SetName("A");
    b.SetName("B");
    a.m_next = &b;
    b.m_next = &a;
    GrowableByteArray cyclic;
    DataSheetWriteArraySerializer cyclicWriter(&cyclic);
    // Writing A enters B's record, whose Next leads back to A while A is still being written. The
    // writer's failure flag carries the outcome, so the return value is not looked at.
    WriteTagged(&a, cyclicWriter, {{Link::CLASS_ID, true}});
    EXPECT_TRUE(cyclicWriter.HasFailed());

    b.m_next = nullptr;  // A -> B: no cycle
    GrowableByteArray chain;
    DataSheetWriteArraySerializer chainWriter(&chain);
    EXPECT_TRUE(WriteTagged(&a, chainWriter, {{Link::CLASS_ID, true}}));
    EXPECT_FALSE(chainWriter.HasFailed());
}

// Two references to the same record: the tagged form carries it in full at each, as a reader needs it there.
class Pair : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 10;
    Pair() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;
    Link* m_first = nullptr;
    Link* m_second = nullptr;
};
const DataSheetField PAIR_FIELDS[] = {
    Field<&Pair::m_first>("First", Tagged::Yes), Field<&Pair::m_second>("Second", Tagged::Yes)};
std::span<const DataSheetField> Pair::GetFieldTable() const { return PAIR_FIELDS; }

TEST(RecordForms, ARecordReachedTwiceIsWrittenTwiceWhileACycleInAStreamIsRefused)
{
    FakeResolver resolver;
    Link shared;
    resolver.Add(shared, "Shared");
    shared.m_value = 5;
    Pair pair;
    pair.m_first = &shared;
    pair.m_second = &shared;
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    ASSERT_TRUE(WriteTagged(&pair, writer, {{Link::CLASS_ID, true}, {Pair::CLASS_ID, true}}));
    // A reference is the target's name followed by its record. A null reference is the empty name
    // alone, with no class id or zero word after it.
    const Bytes sharedRecord = Cat({Str("Shared"), I32(9), Tag("Value", I32(5)), Tag("Next", Str("")), {0xFF}});
    const Bytes written = Written(out);
    EXPECT_EQ(written, Cat({I32(10), Tag("First", sharedRecord), Tag("Second", sharedRecord), {0xFF}}));

    // Cleared so that the 5 expected below has to come from the stream: when a name resolves, the
    // record behind it is read into the resolved object itself.
    shared.m_value = 0;
    Pair back;
    DataSheetReadArraySerializer reader(written);
    EXPECT_TRUE(ReadTagged(resolver, &back, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(back.m_first, &shared);
    EXPECT_EQ(back.m_second, &shared);
    EXPECT_EQ(shared.m_value, 5);

    // A stream in which A's record holds B's, which holds A's again: reading it would go round for ever.
    Link a;
    Link b;
    resolver.Add(a, "A");
    resolver.Add(b, "B");
    // The outer record belongs to the object passed to ReadTagged and so has no name. Its Next
    // leads to B, whose Next names A. That resolves to the object the read began with, so the path
    // closes and the reader fails there.
    const Bytes cycle = Cat({I32(9), Tag("Next", Cat({Str("B"), I32(9), Tag("Next", Cat({Str("A"), I32(9),
                             Tag("Next", Str("")), {0xFF}})), {0xFF}})), {0xFF}});
    DataSheetReadArraySerializer cycleReader(cycle);
    // Google Test allows one stderr capture at a time, so a capture has to be ended with
    // GetCapturedStderr before another begins, on each pass of a loop too.
    testing::internal::CaptureStderr();
    ReadTagged(resolver, &a, cycleReader);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cycleReader.HasFailed());
    EXPECT_NE(log.find("record \"A\" of class 9 refers back to itself"), std::string::npos) << log;
}

// A saved file names references that may no longer resolve: each then carries a record read into a throw-away
// object, which may carry another, and so on. A crafted stream nested far past the limit fails the reader cleanly.
TEST(RecordForms, TaggedRecordsNestedPastTheLimitFailTheReaderWithoutRecursingFurther)
{
    // Writes the openings of the records from the outside in, then all their end bytes together. A
    // depth of 3 gives one link, two effects, the zero word and three 0xFF bytes. The zero word
    // stands in for a record and does not count towards the depth.
    const auto unresolvedChain = [](std::size_t depth) {
        // An effect link whose effect is gone, then effects whose single child effect is gone, depth records in all.
        Bytes stream = Cat({I32(DataSheet_EffectLink::CLASS_ID), {0x1D}, Str("Effect"), Str("gone")});
        for (std::size_t i = 1; i < depth; ++i)
        {
            const Bytes child = Cat({I32(DataSheet_Effect::CLASS_ID), {0x1D}, Str("Child Effects"), I32(1),
                                     Str("gone")});
            stream.insert(stream.end(), child.begin(), child.end());
        }
        const Bytes last = I32(0);  // the innermost reference's record was filtered out when written
        stream.insert(stream.end(), last.begin(), last.end());
        stream.insert(stream.end(), depth, 0xFF);
        return stream;
    };
    // The first depth sits exactly on the limit and has to read through to the end. The second is
    // so far beyond it that a reader calling itself once per record could run out of stack.
    for (const std::size_t depth : {MAX_TAGGED_DEPTH, std::size_t{100000}})
    {
        SCOPED_TRACE(depth);
        FakeResolver resolver;
        DataSheet_EffectLink link;
        const Bytes stream = unresolvedChain(depth);
        DataSheetReadArraySerializer reader(stream);
        testing::internal::CaptureStderr();
        ReadTagged(resolver, &link, reader);
        const std::string log = testing::internal::GetCapturedStderr();
        const bool within = depth <= MAX_TAGGED_DEPTH;
        EXPECT_EQ(reader.HasFailed(), !within) << log;
        EXPECT_EQ(log.find("(DataSheet) tagged records nested deeper than 64; refused") != std::string::npos, !within);
        if (within)
        {
            EXPECT_EQ(reader.Remaining(), 0u);
        }
    }
}

// The writer keeps to the same bound, so that it never writes what the reader would refuse.
TEST(RecordForms, ATaggedWriteOfAChainDeeperThanTheLimitFails)
{
    // The vector gets its full size here and never grows, so the addresses stored in m_next stay
    // valid. With a limit of 64 it holds 65 links: a write from index 1 covers 64 records, one
    // from index 0 covers 65.
    std::vector<Link> chain(MAX_TAGGED_DEPTH + 1);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    {
        chain[i].SetName(("L" + std::to_string(i)).c_str());
        chain[i].m_next = &chain[i + 1];
    }
    chain.back().SetName("Last");
    for (const std::size_t first : {std::size_t{1}, std::size_t{0}})
    {
        SCOPED_TRACE(first);
        GrowableByteArray out;
        DataSheetWriteArraySerializer writer(&out);
        testing::internal::CaptureStderr();
        WriteTagged(&chain[first], writer, {{Link::CLASS_ID, true}});
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(writer.HasFailed(), first == 0);  // 64 records are written, 65 are not
    }
}

// A negative count in the binary form is an empty list, and the fields after it stay in step.
TEST(RecordForms, ABinaryListCountBelowOneReadsNothingWhileATaggedOneIsRefused)
{
    FakeResolver resolver;
    Everything e;
    // Both lists start with an entry, so the counts below have to empty them and not merely add
    // nothing.
    e.m_list.InsertAt(0, 99);
    e.m_records.AppendNew();
    // Bool takes four bytes and Byte one. After the two array values come the presence word 0 of
    // the nested Leaf, the Records count -7 and the Tree count 1, whose element is a presence word
    // 1 and the value 66. Reaching 66 shows that neither negative count moved the reader too far.
    const Bytes binary = Cat({I32(10), I32(1), F32(0.0f), I32(0), {0}, Str(""), Str(""), Str(""), Str("k"), I32(-1),
                              F32(3.0f), F32(4.0f), I32(0), I32(-7), I32(1), I32(1), I32(66)});
    DataSheetReadArraySerializer reader(binary);
    EXPECT_TRUE(ReadBinary(resolver, reader, &e, 1, false));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(e.m_list.Count(), 0u);
    EXPECT_EQ(e.m_array[1], 4.0f);
    EXPECT_EQ(e.m_records.Num(), 0u);
    ASSERT_EQ(e.m_tree.Num(), 1u);
    EXPECT_EQ(e.m_tree.At(0).m_value, 66);

    const Bytes tagged = Cat({I32(10), Tag("List", I32(-1)), {0xFF}});
    DataSheetReadArraySerializer taggedReader(tagged);
    testing::internal::CaptureStderr();
    ReadTagged(resolver, &e, taggedReader);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(taggedReader.HasFailed());
}
}
