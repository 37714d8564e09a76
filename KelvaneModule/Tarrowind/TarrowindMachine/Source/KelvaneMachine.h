#pragma once
// The machine API: the abstract machine, its snapshot classes, memory-slot classes, records and
// enumerations, through which a program talks to the welding machine without knowing how the
// machine is reached. libTarrowind implements it; programs link libTarrowind and use it.
//
// Contract: the snapshot classes are plain value holders owned by the caller and filled by the
// implementation; every array is indexed by its class's nested enumeration. The base class
// `KelvaneMachine` answers every query with "nothing there" (see each operation); an
// implementation overrides them. None of these classes is thread safe: one thread drives a
// machine object and reads its snapshots. The layout of the classes (member order, array sizes,
// virtual slot order) is part of the interface and must not change.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KelvaneApi {

// A 16-bit value of a program-list or part-list field, read as unsigned, signed or as its two
// bytes (low first).
union field16_t {
    uint16_t ui16;
    int16_t si16;
    struct {
        uint8_t l8;
        uint8_t h8;
    } ui8;
};

enum SystemControlFlagSetEnum : uint8_t {
    eSystemControlFlagSet1 = 0,
    eSystemControlFlagSets = 1,
};

// Slot actions of the slot manager.
enum ActionEnum : uint8_t {
    eActionNone = 0,
    eActionSetSlotList = 1,
    eActionSetActiveSlot = 2,
    eActionMemoryCopy = 3,
    eActionMemoryReset = 4,
    eActionLifeReset = 5,
    eActionSettingsReset = 6,
    eActionMemorySlotsReset = 7,
    eActionNetworkSerialNumberSet = 8,
    eActions = 9,
};

// Result class of an action result code: codes 0-5 are their own class, 6-64 an error, 65 and
// above a system error.
enum ActionResultEnum : uint8_t {
    eActionResultNone = 0,
    eActionResultLocked = 1,
    eActionResultPending = 2,
    eActionResultProcessing = 3,
    eActionResultDone = 4,
    eActionResultData = 5,
    eActionResultError = 6,
    eActionResultErrorSystem = 7,
    eActionResults = 8,
};

// A slot value with bit 15 set is a virtual slot identifier; a smaller one a memory-slot number.
enum KelvaneVirtualSlotEnum : uint16_t {
    eSlotNone = 0,
    eSlotIdentifierMinimum = 32768,
    eSlotAdvancedLeft1 = 64513,
    eSlotAdvancedLeft2 = 64514,
    eSlotAdvancedLeft3 = 64515,
    eSlotAdvancedLeft4 = 64516,
    eSlotAdvancedLeft5 = 64517,
    eSlotAdvancedLeft6 = 64518,
    eSlotAdvancedLeft7 = 64519,
    eSlotAdvancedLeft8 = 64520,
    eSlotAdvancedRight1 = 64641,
    eSlotAdvancedRight2 = 64642,
    eSlotAdvancedRight3 = 64643,
    eSlotAdvancedRight4 = 64644,
    eSlotAdvancedRight5 = 64645,
    eSlotAdvancedRight6 = 64646,
    eSlotAdvancedRight7 = 64647,
    eSlotAdvancedRight8 = 64648,
    eSlotProcessGouge = 64801,
    eSlotSystemSettings = 65281,
    eSlotActive = 65535,
};

enum LanguageEnum : uint8_t {
    eLanguageNone = 0,
    eLanguageDefaultNA = 1,
    eLanguageEnglishNA = 2,
    eLanguageSpanishLA = 3,
    eLanguageFrenchCA = 4,
    eLanguageDefaultEU = 16,
    eLanguageEnglishEU = 17,
    eLanguageSpanishEU = 18,
    eLanguageFrenchEU = 19,
    eLanguageItalianEU = 20,
    eLanguageGermanEU = 21,
    eLanguageDutchEU = 22,
    eLanguageSwedishEU = 23,
    eLanguagePolishEU = 24,
    eLanguageDefaultAS = 32,
    eLanguageDefault = 62,
    eLanguageAll = 63,
};

// Values for SetManualFaultCode.
enum FaultCodeEnum : uint16_t {
    eFaultCodeNone = 0,
    eFaultCodeMonitor = 2100,
    eFaultCodeMonitorWeld = 2101,
    eFaultCodeMonitorPart = 2102,
    eFaultCodeMonitorTrigger = 2103,
};

// The fields of a node's unit entry.
struct UnitTypeConfiguration {
    uint16_t UnitID = 0;
    uint16_t RawUnitID = 0;
    uint16_t Divisor = 0;
    uint16_t Multiplier = 0;
    uint16_t Bias = 0;
};

struct TokenFieldConfiguration {
    UnitTypeConfiguration Unit;
    UnitTypeConfiguration AltUnit;
    uint16_t TokenID = 0;
    uint16_t SourceID = 0;
    uint16_t RuleID = 0;
    uint16_t RuleTokenID = 0;
    uint16_t Minimum = 0;
    uint16_t Maximum = 0;
    uint16_t Default = 0;
};

class KelvaneMachineInfo {
  public:
    enum FlagEnum { eFlagValid = 0, eFlags = 1 };
    enum CountEnum { eCountTokenRevision = 0, eCountProductModelIndex = 1, eCounts = 2 };
    enum NumberEnum {
        eNumberAmperageClass = 0,
        eNumberLinkedLineVoltage = 1,
        eNumberMaximumPeakCurrent = 2,
        eNumberMaximumPresetCurrent = 3,
        eNumberMaximumPresetVoltage = 4,
        eNumbers = 5,
    };
    enum TextEnum {
        eTextMachineStockNumber = 0,
        eTextMachineSerialNumber = 1,
        eTextNetworkSerialNumber = 2,
        eTextBoardUniqueIdentifier = 3,
        eTextPowerSourceFirmware = 4,
        eTextWireFeederFirmware = 5,
        eTextDataProgramSet = 6,
        eTextDataStandardLibrary = 7,
        eTextDataCustomLibrary = 8,
        eTexts = 9,
    };
    // At most 16 characters and the terminating 0.
    static constexpr size_t kTextSize = 17;
    struct InfoStruct {
        uint32_t PartNumber;
        uint16_t PartRevision;
        uint16_t Padding;
    };

    virtual ~KelvaneMachineInfo() = default;

    uint32_t mChangeCounter = 0;
    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    double mNumberArray[eNumbers] = {};
    char mTextArray[eTexts][kTextSize] = {};
    InfoStruct mInformationArray[eTexts] = {};
};

class KelvaneMachineStatus {
  public:
    enum FlagEnum {
        eFlagValid = 0,
        eFlagTimestampIsResetTime,
        eFlagErrorActive,
        eFlagSynergic,
        eFlagWireFeederDual,
        eFlagWireFeederSecondary,
        eFlagCurrentSetsWireSpeed,
        eFlagUserOperationActive,
        eFlagWeldingOperationActive,
        eFlagWeldingOutputPowerEnabled,
        eFlagWeldingCurrentDetected,
        eFlagWeldingArcDetected,
        eFlagWeldingArc,
        eFlagWeldingActive,
        eFlagVoltSenseActive,
        eFlagPushPullGunConnected,
        eFlagPushPullGunActive,
        eFlagPushPullGunWireSpeed,
        eFlags,
    };
    enum CountEnum {
        eCountOperatingState = 0,
        eCountErrorClass,
        eCountWireFeederLevel,
        eCountActiveSlot,
        eCountActiveMemory,
        eCountActiveProcess,
        eCountActiveSequence,
        eCountWireType,
        eCountGasType,
        eCountStoragePresent,
        eCountProductFeatureFlags,
        eCountProductOperatingMode,
        eCountProductErrorCode,
        eCountProductStatus1Flags,
        eCountProductStatus2Flags,
        eCountProductRefreshTime,
        eCountProductMemorySlot,
        eCountProductProgramSlot,
        eCountProductProgramGroupID,
        eCountProductProgramSubTypeID,
        eCountProductProcessID,
        eCountProductSequenceID,
        eCounts,
    };
    enum NumberEnum {
        eNumberActualWeldVoltage = 0,
        eNumberActualSenseVoltage,
        eNumberActualWeldCurrent,
        eNumberActualHeatInput,
        eNumberActualWireSpeed,
        eNumberActualGasFlow,
        eNumberActualWireFeedCurrent,
        eNumberPresetWireSize,
        eNumberPresetCurrent,
        eNumberPresetVoltage,
        eNumberPresetArcLength,
        eNumberPresetArcLengthBias,
        eNumberPresetWireSpeed,
        eNumberPresetArcControl,
        eNumberPresetStickDig,
        eNumberPresetInductance,
        eNumberCommandedWireSpeed,
        eNumberProcessVoltage,
        eNumberProcessWireSpeed,
        eNumberTemperature1,
        eNumberTemperature2,
        eNumberTemperature3,
        eNumberLineVoltage,
        eNumbers,
    };
    enum TimeEnum {
        eTimeStatus = 0,
        eTimeUptime,
        eTimeStateChange,
        eTimeErrorStart,
        eTimeErrorClear,
        eTimeWeldStart,
        // When the machine took the status, on the module's wall clock as it runs now (0 while
        // the time base is unknown); the snapshot can be taken well after the read.
        eTimeStatusRead,
        eTimes,
    };
    enum StateEnum {
        eStatePowerOn = 0,
        eStateIdle = 1,
        eStateError = 2,
        eStateFirmwareUpdate = 3,
        eStateContactorOn = 4,
        eStateWelding = 5,
        eStateJog = 6,
        eStatePurge = 7,
        eStateCloningWrite = 8,
        eStateCloningRead = 9,
        eStateLibraryWrite = 10,
        eStateLibraryRead = 11,
        eStateService = 12,
        eStateSetup = 13,
        eStateUndefined = 255,
    };
    enum ErrorClassEnum {
        eErrorClassNone = 0,
        eErrorClassInternal = 1,
        eErrorClassTemperature = 2,
        eErrorClassDutyCycle = 3,
        eErrorClassInputPower = 4,
        eErrorClassOutputPower = 5,
        eErrorClassCommunication = 6,
        eErrorClassPowerSource = 7,
        eErrorClassWireFeeder = 8,
        eErrorClassUserInterface = 9,
        eErrorClassUserSettings = 10,
        eErrorClassSystemData = 11,
        eErrorClassUndefined = 255,
    };
    // Values 11 and 13-15 are the machine's own named MIG and pulse process families.
    enum ProcessEnum {
        eProcessNone = 0,
        eProcessStick = 1,
        eProcessGouge = 2,
        eProcessTig = 3,
        eProcessPlasma = 4,
        eProcessInduction = 5,
        eProcessSubarc = 6,
        eProcessExtPulse = 7,
        eProcessCvAccessory = 8,
        eProcessTest = 9,
        eProcessMig = 10,
        eProcessMigAlt = 11,
        eProcessPulse = 12,
        eProcessPulseAlt1 = 13,
        eProcessPulseAlt2 = 14,
        eProcessPulseAlt3 = 15,
        eProcessUndefined = 255,
    };
    enum SequenceEnum {
        eSequenceNone = 0,
        eSequenceOutput = 1,
        eSequenceRemote = 2,
        eSequence2T = 3,
        eSequenceHold = 4,
        eSequence4T = 5,
        eSequenceSpot = 6,
        eSequenceVs = 7,
        eSequenceDravel = 8,
        eSequenceUndefined = 255,
    };
    enum FeatureLevelEnum {
        eFeatureLevelGeneric = 0,
        eFeatureLevelBasic = 1,
        eFeatureLevelStandard = 2,
        eFeatureLevelAdvanced = 3,
        eFeatureLevelUndefined = 255,
    };

    virtual ~KelvaneMachineStatus() = default;

    uint32_t mChangeCounter = 0;
    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    double mNumberArray[eNumbers] = {};
    // Microseconds.
    uint64_t mTimeArray[eTimes] = {};
};

// The last finished weld.
class KelvaneMachineWeld {
  public:
    enum FlagEnum {
        eFlagValid = 0,
        eFlagTimestampIsResetTime = 1,
        eFlagVoltSenseActive = 2,
        eFlagVoltSenseLost = 3,
        eFlags = 4,
    };
    enum CountEnum { eCountCycle = 0, eCounts = 1 };
    enum NumberEnum { eNumberTotalHeatEnergy = 0, eNumberTotalPowerEnergy = 1, eNumbers = 2 };
    enum TimeEnum { eTimeWeldStart = 0, eTimeWeldEnd = 1, eTimes = 2 };

    virtual ~KelvaneMachineWeld() = default;

    uint32_t mChangeCounter = 0;
    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    double mNumberArray[eNumbers] = {};
    uint64_t mTimeArray[eTimes] = {};
};

class KelvaneMachineLife {
  public:
    enum FlagEnum { eFlagValid = 0, eFlagTimestampIsResetTime = 1, eFlags = 2 };
    enum CountEnum { eCountArcs = 0, eCountWelds = 1, eCountResetSettings = 2, eCounts = 3 };
    enum TimeEnum { eTimeLife = 0, eTimeUptime = 1, eTimeResetSettings = 2, eTimes = 3 };
    enum TimerEnum { eTimerArcs = 0, eTimerWelds = 1, eTimers = 2 };

    virtual ~KelvaneMachineLife() = default;

    uint32_t mChangeCounter = 0;
    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    uint64_t mTimeArray[eTimes] = {};
    uint32_t mTimerArray[eTimers] = {};
};

class KelvaneMachineInput {
  public:
    enum SignalEnum {
        eSignalLeftTrigger = 0,
        eSignalLeftAdvance,
        eSignalLeftIgnore,
        eSignalRightTrigger,
        eSignalRightAdvance,
        eSignalRightIgnore,
        eSignals,
    };
    enum StateEnum { eStateInvalid = 0, eStateInactive = 1, eStateActive = 2, eStates = 3 };
    struct SignalStruct {
        StateEnum ActiveState;
        StateEnum LatchedState;
        uint32_t ChangeCounter;
    };

    virtual ~KelvaneMachineInput() = default;

    uint32_t mChangeCounter = 0;
    SignalStruct mSignalArray[eSignals] = {};
};

// The nodes of the machine network.
class KelvaneMachinePartList {
  public:
    static constexpr size_t kEntries = 32;
    enum FieldEnum {
        eFieldTokenRevision = 0,
        eField0 = 0,
        eFieldFirmwareLow,
        eFieldFirmwareHigh,
        eFieldFirmwareRevision,
        eFieldDeviceClass,
        eFieldPayloadSize,
        eFields,
    };
    struct FieldStruct {
        field16_t Field;
    };
    struct InfoStruct {
        uint32_t PartNumber;
        uint16_t PartRevision;
        uint16_t DeviceClass;
    };

    virtual ~KelvaneMachinePartList() = default;

    size_t mFieldEntryCount = 0;
    uint32_t mChangeCounter = 0;
    FieldStruct mFieldArray[kEntries][eFields] = {};
    InfoStruct mInformationArray[kEntries] = {};
};

// The machine's weld programs.
class KelvaneMachineProgramList {
  public:
    static constexpr size_t kEntries = 300;
    enum FieldEnum {
        eFieldGroupID = 0,
        eField0 = 0,
        eFieldGroupSubTypeID,
        eFieldWireType,
        eFieldWireSizeEnglish,
        eFieldWireSizeFactor,
        eFieldWireSizeMetric,
        eFieldWireSize,
        eFieldGasType,
        eFieldAmperageLow,
        eFieldPackage,
        eFieldHide,
        eFieldTextWire1,
        eFieldTextWire2,
        eFieldTextWire3,
        eFieldTextWire4,
        eFieldTextWire5,
        eFieldTextWire6,
        eFieldTextWire7,
        eFieldTextWire8,
        eFieldTextWire9,
        eFieldTextWire10,
        eFieldTextGas1,
        eFieldTextGas2,
        eFieldTextGas3,
        eFieldTextGas4,
        eFieldTextGas5,
        eFieldTextGas6,
        eFieldTextGas7,
        eFieldTextGas8,
        eFieldTextGas9,
        eFieldTextGas10,
        eFieldTextPart1,
        eFieldTextPart2,
        eFieldTextPart3,
        eFieldTextPart4,
        eFields,
    };
    enum CountEnum { eValidProgramCount = 0, eStandardProgramCount = 1, eCustomProgramCount = 2 };
    struct FieldStruct {
        field16_t Field;
    };
    struct InfoStruct {
        uint32_t PartNumber;
        uint16_t PartRevision;
        uint16_t Padding;
    };

    virtual ~KelvaneMachineProgramList() = default;

    size_t mFieldEntryCount = 0;
    size_t mValidProgramCount = 0;
    size_t mStandardProgramCount = 0;
    uint32_t mChangeCounter = 0;
    FieldStruct mFieldArray[kEntries][eFields] = {};
    InfoStruct mInformationArray[kEntries] = {};
};

// One memory slot of a slot action. In a request, a field of unit 1023 (all units) is only read
// from the machine; any other unit writes `Value` in that unit. In a result, `Value` and `Unit`
// are what the machine reported.
class KelvaneMachineSlot {
  public:
    struct FieldStruct {
        uint16_t Token;
        uint16_t Unit;
        uint16_t Value;
        uint16_t DefaultValue;
    };

    virtual ~KelvaneMachineSlot() = default;

    uint16_t mVirtualSlot = 0;
    std::vector<FieldStruct> mFieldVector;
};

class KelvaneMachineSlotList {
  public:
    virtual ~KelvaneMachineSlotList() = default;

    std::vector<KelvaneMachineSlot> mSlotVector;
};

class KelvaneMachineCommon {
  public:
    enum ProductFamilyEnum : uint8_t {
        eProductFamilyGeneric = 0,
        eProductFamilyTarrowind = 1,
        eProductFamilyFerrovy = 2,
        eProductFamilyMerivalon = 3,
        eProductFamilyMerivalon2 = 4,
        eProductFamilyTest = 254,
        eProductFamilyUndefined = 255,
    };
    enum SystemMonitorEnum : uint8_t {
        eSystemMonitorNone = 0,
        eSystemMonitorVirn = 1,
        eSystemMonitorQuorvantine = 2,
        eSystemMonitorTest = 254,
        eSystemMonitorUndefined = 255,
    };
    enum AutomationTypeEnum : uint8_t {
        eAutomationTypeNone = 0,
        eAutomationTypeCobot = 1,
        eAutomationTypeRobot = 2,
        eAutomationTypeTest = 254,
        eAutomationTypeUndefined = 255,
    };
    enum MachineModeEnum : uint8_t {
        eMachineModeNone = 0,
        eMachineModeNormal = 1,
        eMachineModeSetup = 2,
        eMachineModeService = 3,
    };
    enum LogLevelEnum : uint8_t {
        eLogLevelNone = 0,
        eLogLevelMinimal = 1,
        eLogLevelNormal = 2,
        eLogLevelVerbose = 3,
        eLogLevelDebug = 4,
        eLogLevelDebugVerbose = 5,
        eLogLevelTest = 254,
        eLogLevelAll = 255,
    };
    enum StatisticsTestEnum : uint8_t {
        eStatisticsTest0 = 0,
        eStatisticsTest1 = 1,
        eStatisticsTest2 = 2,
        eStatisticsTest3 = 3,
        eStatisticsTests = 4,
    };
    enum ConnectionSettingEnum : uint8_t {
        eConnectHighPriorityStatus = 0,
        eConnectDelayRefreshWhileActive = 1,
        eConnectNetworkMessageLog = 2,
        eConnectBroadcastMessageLog = 3,
        eConnectReceiveWaitTime1us = 4,
        eConnectCommandRetryCount = 5,
        eConnectResponseTimeoutCount = 6,
        eConnectStatusRestartCount = 7,
        eConnectionSettings = 8,
    };

    virtual ~KelvaneMachineCommon() = default;

    bool mOffsetByResetTime = false;
    SystemMonitorEnum mSystemMonitor = eSystemMonitorNone;
    AutomationTypeEnum mAutomationType = eAutomationTypeNone;
    LogLevelEnum mLogLevel = eLogLevelNone;
    // Pauses after an Update pass while the machine link is busy or idle; 0 = none.
    uint32_t mActiveSleep1us = 0;
    uint32_t mIdleSleep1us = 0;
};

// The identity file of whichever monitor is selected; one item.
class KelvaneMachineFile {
  public:
    enum FileEnum { eFileApi = 0, eFileOperatorID = 0, eFileQuorvantineID = 0, eFiles = 1 };

    virtual ~KelvaneMachineFile();

    uint32_t mChangeCounter[eFiles] = {};
    std::basic_string<unsigned char> mFileName[eFiles];
    std::vector<uint8_t> mFileArray[eFiles];
};

// Texts the caller writes and the machine's display shows.
class KelvaneMachineText {
  public:
    enum TextEnum { eTextOperatorID = 0, eTextKelvaneInformation = 1, eTexts = 2 };

    virtual ~KelvaneMachineText();

    uint32_t mChangeCounter[eTexts] = {};
    std::u16string mTextArray[eTexts];
};

class KelvaneMachineData {
  public:
    virtual ~KelvaneMachineData();

    KelvaneMachineFile mFile;
    KelvaneMachineText mText;
};

class KelvaneMachineFunctions {
  public:
    virtual ~KelvaneMachineFunctions() = default;
};

class KelvaneMachine : public KelvaneMachineCommon,
                       public KelvaneMachineData,
                       public KelvaneMachineFunctions {
  public:
    enum ItemEnum : uint8_t {
        eItemInfo = 0,
        eItemStatus = 1,
        eItemWeld = 2,
        eItemLife = 3,
        eItemInput = 4,
        eItemPartList = 5,
        eItemProgramList = 6,
        eItems = 7,
    };
    using ItemChangeCounterFunction = void (*)(uint8_t item);

    ~KelvaneMachine() override = default;

    // The virtual operations, in their fixed order; each comment gives the base class's answer.
    // Zeroes the seven item counters.
    virtual void Reset();
    // eProductFamilyGeneric.
    virtual ProductFamilyEnum GetProductFamily() const;
    // eMachineModeNone when actual, else the requested mode.
    virtual MachineModeEnum GetMachineMode(bool actual) const;
    // eActionResultNone for 0, eActionResultError for any other code.
    virtual ActionResultEnum GetActionResult(uint32_t code) const;
    // Nothing.
    virtual void Update(bool idle_sleep);
    // false.
    virtual bool IsConnected() const;
    // Connected, and the machine's status is being read: its node answers and its status came
    // in since it last failed. false.
    virtual bool IsReadingStatus() const;
    virtual bool IsActive(bool recent) const;
    virtual bool IsProcessing(bool all) const;
    // 0.
    virtual uint32_t GetConnectionCount() const;
    virtual uint16_t GetManualFaultCode() const;
    // false.
    virtual bool SetManualFaultCode(uint16_t code);
    // 0 / false.
    virtual uint32_t GetConnectionSettingValue(ConnectionSettingEnum setting);
    virtual bool SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value);
    virtual uint16_t GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) const;
    virtual bool SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set);
    virtual bool SetIndicatorFlags(uint16_t flags, bool quorvantine);
    virtual bool SetOperatorIdCount(uint16_t count);
    virtual uint64_t GetResetTimeOffset() const;
    virtual uint64_t GetZeroTimeOffset() const;
    virtual bool GetTokenFieldConfiguration(TokenFieldConfiguration& configuration, uint32_t table,
                                            uint32_t token, uint32_t parent) const;
    // 0.0.
    virtual double GetScaledValue(uint32_t raw, const TokenFieldConfiguration& configuration,
                                  bool alternate) const;
    // 0.
    virtual uint16_t GetActiveVirtualSlot() const;
    // 4096, no mode.
    virtual uint16_t GetActiveSystemMode() const;
    // false, snapshot untouched.
    virtual bool GetInfo(KelvaneMachineInfo& info, bool substitute);
    // 0.
    virtual uint32_t GetStatusInterval() const;
    virtual uint32_t GetStatusIntervalMinimum() const;
    // Nothing.
    virtual void SetStatusInterval(uint32_t microseconds);
    // false, snapshot untouched.
    virtual bool GetStatus(KelvaneMachineStatus& status);
    virtual bool GetWeld(KelvaneMachineWeld& weld);
    virtual bool GetLife(KelvaneMachineLife& life);
    virtual bool GetInput(KelvaneMachineInput& input, bool latch);
    // Clears the list (counter, entry count, every field and information entry) and gives false.
    virtual bool GetPartList(KelvaneMachinePartList& list);
    virtual bool GetProgramList(KelvaneMachineProgramList& list);
    // false.
    virtual bool ItemDataIsValid(ItemEnum item) const;
    virtual bool RequestItemRefresh(ItemEnum item);
    // 0.
    virtual uint64_t GetRealTimeClock() const;
    // The default.
    virtual uint32_t GetProductTokenValue(uint32_t token, uint32_t defaultValue) const;
    virtual double GetProductTokenNumber(uint32_t token, double defaultValue) const;

    void SetItemChangeCounterFunction(ItemChangeCounterFunction function) {
        mChangeCounterNotifyFunction = function;
    }
    ItemChangeCounterFunction GetItemChangeCounterFunction() const { return mChangeCounterNotifyFunction; }
    // Moves the item's counter while the item is valid; after 0xFFFFFFFF comes 1, so an item
    // that changed never reads 0 again. Every change counter moves only through this rule.
    void IncrementItemChangeCounter(ItemEnum item);
    // For each valid item whose counter moved since it was last reported, calls the notify
    // function (when set) and remembers the counter. Invalid items keep their notify counter.
    void NotifyItemCounterChanges();

    // Result code classes: queued (1-3), done (4 or 5), error (6 and above, system errors
    // included).
    static bool ActionIsQueued(uint32_t code);
    static bool ActionIsDone(uint32_t code);
    static bool ActionIsError(uint32_t code);
    // The machine's language symbols are 0x3F00 plus the language; a symbol that is not one of
    // them gives eLanguageDefault.
    static LanguageEnum GetLanguageIndex(uint16_t symbol);
    static uint16_t GetLanguageSymbolID(LanguageEnum language);

    MachineModeEnum mRequestedMachineMode = eMachineModeNone;
    uint32_t mChangeCounter[eItems] = {};
    uint32_t mChangeNotifyCounter[eItems] = {};
    ItemChangeCounterFunction mChangeCounterNotifyFunction = nullptr;
};

}  // namespace KelvaneApi
