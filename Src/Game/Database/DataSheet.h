#pragma once  // Src/Game/Database/DataSheet.h
#include <array>
#include <cstdint>
#include <memory>
#include <span>

struct DataSheetField;

// Base of every game-data record. A record class sets its class id (1..47) in its constructor and describes its
// fields once, in a static field table (see DataSheetFields.h) that every record form reads. The name is the
// record's name in the database; no record form stores it. Main thread only.
class CDataSheet
{
public:
    static constexpr std::int32_t MIN_CLASS_ID = 1;
    static constexpr std::int32_t MAX_CLASS_ID = 47;
    static constexpr std::size_t NAME_CAPACITY = 128;  // 127 characters and the terminator

    // [Limit: MIN_CLASS_ID <= classId <= MAX_CLASS_ID], our own invariant (asserted).
    explicit CDataSheet(std::int32_t classId);
    virtual ~CDataSheet() = default;

    std::int32_t GetClassId() const { return m_classId; }
    // Never null; empty until the loader names the record (nested records stay unnamed).
    const char* GetName() const { return m_name.data(); }
    // False (name unchanged, one log line) for a null name or one longer than 127 characters.
    bool SetName(const char* name);

    // The class's fields in binary order; the table is static and outlives every record.
    virtual std::span<const DataSheetField> GetFieldTable() const = 0;

protected:
    // Records are not copied, save the few value classes (colours) that copy their class id and name with them.
    CDataSheet(const CDataSheet&) = default;
    CDataSheet& operator=(const CDataSheet&) = default;

private:
    std::int32_t m_classId;
    std::array<char, NAME_CAPACITY> m_name{};
};

// The class name of a class id as the records know it ("DataSheet_CameraShakeEffect" for 1); null outside 1..47.
const char* GetDataSheetClassName(std::int32_t classId);

// A new default record of a class id, owned by the caller; null (no log) outside 1..47.
std::unique_ptr<CDataSheet> CreateDataSheet(std::int32_t classId);
