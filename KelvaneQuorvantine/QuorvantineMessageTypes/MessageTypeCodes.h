#pragma once
// The PC message type codes (message_id_new of a new-format frame; 0x06 also arrives as the type
// of an old-format frame).

#include <cstdint>

namespace Quorvantine::MessageType {

constexpr uint8_t GeneralConfiguration = 0x00;       // PC to bridge
constexpr uint8_t StatusReportGeneral = 0x01;        // bridge to PC
constexpr uint8_t StatusReportSpecific = 0x02;       // bridge to PC
constexpr uint8_t PCAliveRequest = 0x04;             // bridge to PC
constexpr uint8_t DebugMessage = 0x06;               // bridge to PC; old format from the PC: status request
constexpr uint8_t ButtonReport = 0x09;               // both ways
constexpr uint8_t DeviceIdentity = 0x0A;             // bridge to PC
constexpr uint8_t WeldLibrarySummary = 0x0B;         // bridge to PC
constexpr uint8_t WeldLibraryEntry = 0x0C;           // bridge to PC
constexpr uint8_t MemorySlot = 0x0D;                 // both ways
constexpr uint8_t USBEvent = 0x0E;                   // bridge to PC
constexpr uint8_t MemorySlotSetSummary = 0x0F;       // PC to bridge
constexpr uint8_t PartConfiguration = 0x10;          // PC to bridge
constexpr uint8_t PartReport = 0x11;                 // bridge to PC
constexpr uint8_t PartTrackingConfiguration = 0x12;  // PC to bridge
constexpr uint8_t WeldConfiguration = 0x20;          // PC to bridge
constexpr uint8_t WeldReport = 0x21;                 // bridge to PC, also weld start or end
constexpr uint8_t FeatureSetReport = 0x23;           // bridge to PC
constexpr uint8_t RealTimeDataReport = 0x24;         // bridge to PC
constexpr uint8_t AdvancedFeatureSetReport = 0x25;   // bridge to PC
constexpr uint8_t AdvancedFeatureWeldReport = 0x26;  // bridge to PC
constexpr uint8_t OperatorEvent = 0x2B;              // PC to bridge
constexpr uint8_t PCApplicationVersion = 0x2C;       // PC to bridge
constexpr uint8_t MachineState = 0x2D;               // bridge to PC
constexpr uint8_t JointReport = 0x39;                // bridge to PC
constexpr uint8_t AdamStatusReport = 0x44;           // bridge to PC
constexpr uint8_t RTAModuleStatusReport = 0x45;      // bridge to PC
constexpr uint8_t GeneralConfigRequest = 0x81;       // bridge to PC
constexpr uint8_t WeldInformation = 0x82;            // PC to bridge
constexpr uint8_t SetTime = 0x83;                    // PC to bridge
constexpr uint8_t PCAliveAnswer = 0x84;              // PC to bridge
constexpr uint8_t RealTimeDataRequest = 0x91;        // PC to bridge
constexpr uint8_t RealTimeDataEnd = 0x92;            // PC to bridge
constexpr uint8_t AlarmReset = 0x93;                 // PC to bridge
constexpr uint8_t SensorReportConfiguration = 0x94;  // PC to bridge
constexpr uint8_t IgnoreWelds = 0x95;                // PC to bridge
constexpr uint8_t PartClamp = 0xA2;                  // PC to bridge
constexpr uint8_t PartSelection = 0xA3;              // PC to bridge

}  // namespace Quorvantine::MessageType
