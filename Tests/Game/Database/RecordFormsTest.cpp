#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_CameraShakeEffect.h"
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
    const Bytes golden = {0x01, 0, 0, 0, 0x1D, 8, 0, 0, 0, 'D', 'u', 'r', 'a', 't', 'i', 'o', 'n', 4, 3, 2, 1, 0xFF};
    EXPECT_EQ(Written(out), golden);

    GrowableByteArray empty;
    DataSheetWriteArraySerializer emptyWriter(&empty);
    EXPECT_FALSE(WriteTagged(&shake, emptyWriter, {}));
    EXPECT_EQ(Written(empty), Bytes(4, 0));

    FakeResolver resolver;
    DataSheet_CameraShakeEffect back;
    DataSheetReadArraySerializer reader(golden);
    EXPECT_TRUE(ReadTagged(resolver, &back, reader));
    EXPECT_EQ(back.m_duration, 0x01020304);
    EXPECT_EQ(reader.Remaining(), 0u);
}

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
        EXPECT_TRUE(!ok || reader.HasFailed());
        if (!c.tagged && std::string(c.name).rfind("Class", 0) == 0)
        {
            EXPECT_TRUE(resolver.m_cache.empty());
        }
    }
}

TEST(RecordForms, UnresolvableTaggedReferenceSkipsItsRecord)
{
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
    WriteTagged(&a, cyclicWriter, {{Link::CLASS_ID, true}});
    EXPECT_TRUE(cyclicWriter.HasFailed());

    b.m_next = nullptr;  // A -> B: no cycle
    GrowableByteArray chain;
    DataSheetWriteArraySerializer chainWriter(&chain);
    EXPECT_TRUE(WriteTagged(&a, chainWriter, {{Link::CLASS_ID, true}}));
    EXPECT_FALSE(chainWriter.HasFailed());
}
}
