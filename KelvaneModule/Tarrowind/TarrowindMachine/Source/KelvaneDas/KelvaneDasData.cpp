/*
 * Copies the configuration and status structures of the DAS host into the record's own types,
 * field by field. Components then read these copies, for example the status table number or the
 * activity flags, instead of the host's structures. Neither method touches the record's validity
 * flags, so filling a structure does not by itself make it valid for readers.
 */
#include "KelvaneDas/KelvaneDasData.h"

namespace KelvaneDasApi {

// Flattens the constant and index parts into one structure. Values are taken over unchecked, so
// readers test the range themselves.
void KelvaneDasNodeConfiguration::Assign(const DAS_DATA_CONFIG_T& config) {
    const DAS_DATA_CONSTANT_T& c = config.Constant;
    const DAS_DATA_INDEX_T& i = config.Index;
    TokenRevision = c.TokenRevision;
    PayloadSize = c.PayloadSize;
    ConstantCount = c.ConstantCount;
    ListCount = c.ListCount;
    UnitCount = c.UnitCount;
    TableCount = c.TableCount;
    InfoCount = c.InfoCount;
    StoredMemories = c.StoredMemories;
    ActivePrograms = c.ActivePrograms;
    StoredPrograms = c.StoredPrograms;
    LifeCount = i.LifeCount;
    GroupCount = i.GroupCount;
    ProcessCount = i.ProcessCount;
    UnitList = i.UnitList;
    TypeList = i.TypeList;
    TableList = i.TableList;
    InformationList = i.InformationList;
    LifeList = i.LifeList;
    GroupList = i.GroupList;
    ProcessList = i.ProcessList;
    ModelList = i.ModelList;
    // Table numbers are copied as they come, including 255, which KelvaneDasCommon treats as no
    // status table.
    StatusTable = i.StatusTable;
    OperationTable = i.OperationTable;
    ModelTable = i.ModelTable;
    KelvaneVirnTable = i.KelvaneVirnTable;
    PresetTable = i.PresetTable;
    ConfigurationTable = i.ConfigurationTable;
    MemorySlotTable = i.MemorySlotTable;
    ProgramSlotTable = i.ProgramSlotTable;
    ProgramPageTable = i.ProgramPageTable;
}

// Overwrites each listed field without merging, so a flag cleared in the source is cleared here
// too.
void KelvaneDasNodeStatus::Assign(const DAS_DATA_STATUS_T& s) {
    Status1Flags = s.Status1Flags;
    Status2Flags = s.Status2Flags;
    Fault1Flags = s.Fault1Flags;
    Fault2Flags = s.Fault2Flags;
    ActiveFaultID = s.ActiveFaultID;
    ActiveFaultCode = s.ActiveFaultCode;
    ResetCount = s.ResetCount;
    EventCount = s.EventCount;
    FaultCount = s.FaultCount;
    ModeID = s.ModeID;
    ModelEntryIndex = s.ModelEntryIndex;
    PresetGroupID = s.PresetGroupID;
    PresetProcessID = s.PresetProcessID;
    PresetSequenceID = s.PresetSequenceID;
    ProgramGroupID = s.ProgramGroupID;
    MemoryVirtualSlot = s.MemoryVirtualSlot;
    ActiveMemorySlot = s.ActiveMemorySlot;
    MemoryProgramSlot = s.MemoryProgramSlot;
    ActiveProgramSlot = s.ActiveProgramSlot;
    ActiveProgramPage = s.ActiveProgramPage;
    ValidMemorySlots = s.ValidMemorySlots;
    ValidProgramSlots = s.ValidProgramSlots;
    StandardProgramSlots = s.StandardProgramSlots;
    ProgramPageMode = s.ProgramPageMode;
}

}  // namespace KelvaneDasApi
