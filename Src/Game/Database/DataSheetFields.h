#pragma once  // Src/Game/Database/DataSheetFields.h
#include "Database/DataSheet.h"

#include "Common/Containers/CList.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// Field tables: each record class lists its fields once, in binary order, as a static array of DataSheetField
// built with Field<&Class::m_member>(...). The member's C++ type picks the field type, so a table cannot describe a
// member as something it is not. The binary reader, the tagged reader and writer and the data builder all walk
// the same table.
//
// Member types and their field types:
//   std::int32_t int32 | float float32 | bool bool (an int32 in both record forms) | std::uint8_t byte
//   std::string string | HeapText text (heap) | T* (T a record class) sheet reference to class T::CLASS_ID
//   TextKeyValue text key | CList<X, N> list of X | std::array<X, N> fixed array of N X
//   T (a record class, by value) nested record | TNestedList<T, N> list of nested records (owned elements; the
//   tagged reader resizes the list to the stream's count and reads over the elements in place)

// Owned characters with a terminator; null until read.
using HeapText = std::unique_ptr<char[]>;

// A localized text: the key as read, and the text it resolved to (owned by the localized-text store). The key is
// kept so that the tagged form can carry the field.
struct TextKeyValue
{
    std::string key;
    const char* text = nullptr;
};

// A list of at most N records of class T, owned by the list (deleted with it). Records here are never cached.
template <typename T, std::uint32_t N>
class TNestedList
{
public:
    static constexpr std::uint32_t CAPACITY = N;
    std::uint32_t Num() const { return static_cast<std::uint32_t>(m_elements.size()); }
    T& At(std::uint32_t index) { return *m_elements[index]; }
    const T& At(std::uint32_t index) const { return *m_elements[index]; }
    // The new default element, or null (nothing added) when the list holds N.
    T* AppendNew()
    {
        if (Num() >= N)
            return nullptr;
        m_elements.push_back(std::make_unique<T>());
        return m_elements.back().get();
    }
    void RemoveLast()
    {
        if (!m_elements.empty())
            m_elements.pop_back();
    }
    void Clear() { m_elements.clear(); }

private:
    std::vector<std::unique_ptr<T>> m_elements;
};

enum class FieldType : std::uint8_t
{
    Int32,
    Float32,
    Bool,
    Byte,
    String,
    HeapText,
    SheetRef,
    TextKey,
    List,
    FixedArray,
    Nested,
    NestedRecordList,
};

enum class Tagged : std::uint8_t
{
    No,
    Yes,
};

// How one value of a scalar field type, or one element of a list or array, is reached. Element addresses are
// those of the C++ member types above.
struct DataSheetElement
{
    FieldType type = FieldType::Int32;
    std::int32_t refClassId = 0;                          // sheet references: the expected class
    void (*setRef)(void* slot, CDataSheet* sheet) = nullptr;  // sheet references: store a record of refClassId
    CDataSheet* (*getRef)(const void* slot) = nullptr;
};

// Operations on the container of a list, fixed array or nested record list; unused ones are null.
struct DataSheetContainer
{
    std::uint32_t capacity = 0;
    std::uint32_t (*count)(const void* container) = nullptr;
    void (*clear)(void* container) = nullptr;
    void* (*appendSlot)(void* container) = nullptr;       // lists of X: a new element's slot, null when full
    void* (*at)(void* container, std::uint32_t index) = nullptr;  // lists of X and arrays
    CDataSheet* (*appendNew)(void* container) = nullptr;  // nested lists: a new default record, null when full
    CDataSheet* (*sheetAt)(void* container, std::uint32_t index) = nullptr;
    void (*removeLast)(void* container) = nullptr;
    std::unique_ptr<CDataSheet> (*makeScratch)() = nullptr;  // nested lists: a throw-away element
};

struct DataSheetField
{
    const char* name = "";  // the tagged name; also the name in data sources
    FieldType type = FieldType::Int32;
    Tagged tagged = Tagged::No;
    DataSheetElement element;      // the value itself for scalar types, the element type for containers
    DataSheetContainer container;  // List, FixedArray, NestedRecordList
    void* (*address)(CDataSheet& sheet) = nullptr;
    CDataSheet* (*nested)(CDataSheet& sheet) = nullptr;  // Nested: the member record
};

namespace DataSheetFieldDetail
{
template <typename>
struct MemberOf;
template <typename C, typename M>
struct MemberOf<M C::*>
{
    using Owner = C;
    using Type = M;
};

template <typename T>
concept RecordClass = std::derived_from<T, CDataSheet> && requires { T::CLASS_ID; };

template <typename T>
struct IsCList : std::false_type {};
template <typename T, std::uint32_t N>
struct IsCList<CList<T, N>> : std::true_type
{
    using Element = T;
    static constexpr std::uint32_t CAPACITY = N;
};

template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type
{
    using Element = T;
    static constexpr std::uint32_t CAPACITY = static_cast<std::uint32_t>(N);
};

template <typename T>
struct IsNestedList : std::false_type {};
template <typename T, std::uint32_t N>
struct IsNestedList<TNestedList<T, N>> : std::true_type
{
    using Element = T;
};

template <typename T>
constexpr DataSheetElement Element()
{
    DataSheetElement element;
    if constexpr (std::is_same_v<T, std::int32_t>)
        element.type = FieldType::Int32;
    else if constexpr (std::is_same_v<T, float>)
        element.type = FieldType::Float32;
    else if constexpr (std::is_same_v<T, bool>)
        element.type = FieldType::Bool;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        element.type = FieldType::Byte;
    else if constexpr (std::is_same_v<T, std::string>)
        element.type = FieldType::String;
    else if constexpr (std::is_same_v<T, HeapText>)
        element.type = FieldType::HeapText;
    else if constexpr (std::is_same_v<T, TextKeyValue>)
        element.type = FieldType::TextKey;
    else if constexpr (std::is_pointer_v<T> && RecordClass<std::remove_pointer_t<T>>)
    {
        using Target = std::remove_pointer_t<T>;
        element.type = FieldType::SheetRef;
        element.refClassId = Target::CLASS_ID;
        element.setRef = [](void* slot, CDataSheet* sheet) { *static_cast<T*>(slot) = static_cast<Target*>(sheet); };
        element.getRef = [](const void* slot) -> CDataSheet* { return *static_cast<const T*>(slot); };
    }
    else
        static_assert(sizeof(T) == 0, "not a field type a record can hold");
    return element;
}

template <auto MEMBER>
void* Address(CDataSheet& sheet)
{
    using Owner = typename MemberOf<decltype(MEMBER)>::Owner;
    return &(static_cast<Owner&>(sheet).*MEMBER);
}

template <typename List>
DataSheetContainer NestedListContainer()
{
    using T = typename IsNestedList<List>::Element;
    static_assert(RecordClass<T>, "a nested list holds records");
    DataSheetContainer c;
    c.capacity = List::CAPACITY;
    c.count = [](const void* list) { return static_cast<const List*>(list)->Num(); };
    c.clear = [](void* list) { static_cast<List*>(list)->Clear(); };
    c.appendNew = [](void* list) -> CDataSheet* { return static_cast<List*>(list)->AppendNew(); };
    c.sheetAt = [](void* list, std::uint32_t i) -> CDataSheet* { return &static_cast<List*>(list)->At(i); };
    c.removeLast = [](void* list) { static_cast<List*>(list)->RemoveLast(); };
    c.makeScratch = []() -> std::unique_ptr<CDataSheet> { return std::make_unique<T>(); };
    return c;
}
}

// One row of a field table. [Limit: member of a record class, of one of the member types listed above]
template <auto MEMBER>
DataSheetField Field(const char* name, Tagged tagged)
{
    using namespace DataSheetFieldDetail;
    using Owner = typename MemberOf<decltype(MEMBER)>::Owner;
    using M = typename MemberOf<decltype(MEMBER)>::Type;
    static_assert(std::derived_from<Owner, CDataSheet>, "fields belong to record classes");
    DataSheetField field;
    field.name = name;
    field.tagged = tagged;
    field.address = &Address<MEMBER>;
    if constexpr (IsCList<M>::value)
    {
        using E = typename IsCList<M>::Element;
        static_assert(!std::is_same_v<E, HeapText>, "a list of texts holds strings");
        field.type = FieldType::List;
        field.element = Element<E>();
        field.container.capacity = IsCList<M>::CAPACITY;
        field.container.count = [](const void* list) { return static_cast<const M*>(list)->Count(); };
        field.container.clear = [](void* list) { static_cast<M*>(list)->Clear(); };
        field.container.appendSlot = [](void* list) -> void* {
            M& l = *static_cast<M*>(list);
            const std::uint32_t before = l.Count();
            l.InsertAt(before, E{});
            return l.Count() > before ? &l.At(before) : nullptr;
        };
        field.container.at = [](void* list, std::uint32_t i) -> void* { return &static_cast<M*>(list)->At(i); };
    }
    else if constexpr (IsArray<M>::value)
    {
        field.type = FieldType::FixedArray;
        field.element = Element<typename IsArray<M>::Element>();
        field.container.capacity = IsArray<M>::CAPACITY;
        field.container.count = [](const void*) { return IsArray<M>::CAPACITY; };
        field.container.at = [](void* array, std::uint32_t i) -> void* { return &(*static_cast<M*>(array))[i]; };
    }
    else if constexpr (IsNestedList<M>::value)
    {
        field.type = FieldType::NestedRecordList;
        field.element.refClassId = IsNestedList<M>::Element::CLASS_ID;
        field.container = NestedListContainer<M>();
    }
    else if constexpr (RecordClass<M>)
    {
        field.type = FieldType::Nested;
        field.element.refClassId = M::CLASS_ID;
        field.nested = [](CDataSheet& sheet) -> CDataSheet* { return static_cast<M*>(Address<MEMBER>(sheet)); };
    }
    else
    {
        field.element = Element<M>();
        field.type = field.element.type;
    }
    return field;
}
