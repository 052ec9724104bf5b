#include "Battle/CActorWarband.h"

#include "Battle/BattleContext.h"

#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_WarBand.h"

CActorWarband::~CActorWarband()
{
    Release();
}

bool CActorWarband::Init(const WarbandInit& init)
{
    if (init.index != 0 && init.index != 1)
    {
        Common::DebugPrint("CActorWarband::Init: warband index %d, expected 0 or 1\n", init.index);
        return false;
    }
    m_index = init.index;
    m_battle = init.battle;

    // A warband without its record still takes part; only what comes from the record is missing.
    m_sheet = nullptr;
    if (init.sheetName != nullptr && init.sheetName[0] != '\0')
    {
        CDataSheetManager* sheets = GetBattleContext().sheets;
        if (sheets == nullptr)
            Common::DebugPrint("CActorWarband::Init: no data sheets for warband %d record \"%s\"\n", m_index,
                               init.sheetName);
        else
        {
            m_sheet = sheets->GetDataSheet<DataSheet_WarBand>(init.sheetName);
            if (m_sheet == nullptr)
                Common::DebugPrint("CActorWarband::Init: warband %d record \"%s\" not found\n", m_index,
                                   init.sheetName);
        }
    }

    SetController(CreateController(init.controllerType));
    return true;
}

void CActorWarband::Release()
{
    m_controller.reset();
    m_units.Clear();
}

bool CActorWarband::Step(const Common::Dt& dt)
{
    return CActor::Step(dt);
}

bool CActorWarband::Update(const Common::Dt& dt)
{
    return CActor::Update(dt);
}

void CActorWarband::SetController(std::unique_ptr<CActorController> controller)
{
    m_controller = std::move(controller);
    if (m_controller != nullptr)
    {
        CActorWarband* self = this;
        m_controller->SetOwner(self);
    }
}

bool CActorWarband::AddUnit(ICommandUnit* unit)
{
    if (m_units.Count() >= MAX_UNITS)
    {
        Common::DebugPrint("CActorWarband::AddUnit: warband %d already holds %u units\n", m_index, m_units.Count());
        return false;
    }
    m_units.InsertAt(m_units.Count(), unit);
    if (m_controller != nullptr)
        m_controller->OnUnitAdded(unit);
    return true;
}
