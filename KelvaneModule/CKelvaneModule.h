#pragma once
// KelvaneModule's application object: it owns the machine facade and the display text builder,
// keeps the product flags, the module log switches and the last power-source state and arc time
// seen, publishes the power-source connection state and its error record, writes the state and
// life change logs, and mirrors the identification file that the wire feeder reads from a USB
// stick into a local file.
//
// One instance lives for the whole run. Main thread only (the main loop and the deferred bus
// handlers); no locks of its own, the facade takes its own mutex.
//
// The change-log lines follow the module's change-log convention (ModuleChangeLog.h); the mirror
// lines go to standard output while the verbosity is not negative. The mirror files live under
// the system root (Kelvane::systemPath).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "KelvaneLib/KelvaneData/SystemInformationTypes.h"
#include "KelvaneModule/StatusLogic.h"
#include "KelvaneModule/SystemErrorInfo.h"
#include "KelvaneModule/Tarrowind/BusPublisher.h"
#include "KelvaneModule/Tarrowind/CModuleShim.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"

namespace KelvaneApi {

class CKelvaneModule {
  public:
    // The error record is shared with the display text builder, which shows it.
    using SYSTEM_ERROR_INFO_t = ::KelvaneApi::SYSTEM_ERROR_INFO_t;

    struct SYSTEM_STATE_INFO_t {
        Kelvane::_PowerSupplyState_e PowerSourceState = static_cast<Kelvane::_PowerSupplyState_e>(255);
        uint64_t TimeSystemStateChange = 0;
    };

    struct SYSTEM_LIFE_INFO_t {
        uint32_t LifeArcTime_Secs = 0;
    };

    // The module log switches, set by "module_log_enables".
    struct MODULE_LOG_FLAGS_t {
        bool logStaticChanges = false;
        bool logStateChanges = false;
        bool logErrorChanges = false;
        bool logLifeChanges = false;
        bool logWeldData = false;
        bool logWeldMetaData = false;
        bool logStaticSettings = false;
        bool logWeldMetaDataSettings = false;
    };

    // The most of the feeder's identification file that is copied.
    static constexpr size_t DATA_BUFFER_CAPACITY = 4096;
    static constexpr const char* VESKAR_OPERATOR_ID_FILE = "/Kelvane/veskar_operator_id.cfg";
    static constexpr const char* VESKAR_QUORVANTINE_ID_FILE = "/Kelvane/veskar_quorvantine_id.cfg";

    // Takes the machine (not null: std::invalid_argument, as the facade). Starts in cloud mode.
    explicit CKelvaneModule(std::unique_ptr<MachinePort> machine, ModuleClock& clock = ModuleClock::System());
    CKelvaneModule(const CKelvaneModule&) = delete;
    CKelvaneModule& operator=(const CKelvaneModule&) = delete;

    // The product mode, once known: PC mode (true) or cloud mode. Sets the module's product
    // flags and the display text builder's alike.
    void SetProductMode(bool pc);

    // On a new machine connection: the facade reads and publishes everything again.
    void InitializeNewConnection();
    // Each pass: the display follows the machine's language. A language index whose low byte
    // is no language code keeps the texts in use (logged once per such value).
    void Update();
    // PC mode with a Veskar feeder; the facade is not asked outside PC mode.
    bool IsQuorvantineEnabledAndValid();

    // Publish "power_source_connection" / "error_log". False, with an error logged, for a null
    // client or a publish that did not go out.
    bool PublishPowerSourceConnectionStatus(BusPublisher* client, bool connected);
    bool PublishPowerSourceConnectionErrorUpdate(BusPublisher* client, bool bSetErrorCondition);

    // True when the machine's state (arc time) differs from the last one seen; with logChanges
    // the change goes to the change log.
    bool UpdateChangedSystemStateInformation(bool logChanges);
    bool UpdateChangedSystemLifeInformation(bool logChanges);

    // The local copy follows the feeder's identification file: created when the feeder offers
    // one and no copy exists, deleted when a copy exists and the feeder offers none. True when
    // the copy was created or deleted; a failed attempt leaves the local state as it was, so the
    // next call tries again. Cloud mode mirrors the operator file, PC mode the PC file.
    bool UpdateFromVeskarFeederOperatorId();
    bool UpdateFromVeskarFeederQuorvantineId();

    bool mVirnIsEnabled = true;
    bool mQuorvantineIsEnabled = false;
    CModuleShim mModuleShim;
    CStatusLogic mStatusLogic;
    SYSTEM_STATE_INFO_t mSysStateInfo;
    SYSTEM_ERROR_INFO_t mSysErrorInfo;
    SYSTEM_LIFE_INFO_t mSysLifeInfo;
    MODULE_LOG_FLAGS_t mModuleLogFlags;
    bool USBPresent = false;
    std::string USBPath;

  private:
    struct MirrorTexts;
    bool UpdateIdentificationFileMirror(const char* devicePath, const MirrorTexts& texts);

    // The last language index byte that was no language code; -1 for none.
    int mUnusableLanguageByte = -1;
};

}  // namespace KelvaneApi
