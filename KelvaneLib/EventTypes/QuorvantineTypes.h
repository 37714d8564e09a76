#pragma once
// The PC application side and the two I/O gateways (RTA module, ADAM module).
//
// Each type is declared by its member list alone (see EventTypeMacros.h): the names are the JSON
// keys, spelled as the peers spell them, in the order they are sent.

#include "EventTypes/EventTypeMacros.h"

// QuorvantineSettings: the weld-monitoring settings of the PC application that the carrier board needs
// for its raw weld data.
#define KELVANE_MEMBERS_QuorvantineSettings(MEMBER) \
    MEMBER(Flag, is10KHzRawData)                    \
    MEMBER(Real, weldStartCurrentThresholdAmps)     \
    MEMBER(UInt, weldEndRequirementMSecs)           \
    MEMBER(Int, currentSensorTypeEnum)              \
    MEMBER(Flag, useWireFeedSensor)                 \
    MEMBER(Flag, useGasSensor)                      \
    MEMBER(Int, gasTypeEnum)                        \
    MEMBER(UInt, preWeldDataTenthSeconds)           \
    MEMBER(UInt, postWeldDataTenthSeconds)

// QuorvantineLedFlags: the icons that the PC application's state shows on the machine display.
#define KELVANE_MEMBERS_QuorvantineLedFlags(MEMBER) \
    MEMBER(UInt, LedFlags)                          \
    MEMBER(UInt, Network)                           \
    MEMBER(Flag, NetworkAmber)                      \
    MEMBER(Flag, PartArrowCircle)                   \
    MEMBER(Flag, PartAmber)                         \
    MEMBER(Flag, Trigger)                           \
    MEMBER(Flag, Gear)                              \
    MEMBER(Flag, TriggerGearAmber)                  \
    MEMBER(Flag, User)                              \
    MEMBER(Flag, UserAmber)

// QuorvantineOperator: an operator logs in or out.
#define KELVANE_MEMBERS_QuorvantineOperator(MEMBER) \
    MEMBER(Text, name)                              \
    MEMBER(Text, key)                               \
    MEMBER(Flag, islogin)                           \
    MEMBER(Flag, fromkelvaneusb)

// RtaModuleOutBoundData: the outbound image for the RTA gateway module: what the module shows to the
// fieldbus side.
#define KELVANE_MEMBERS_RtaModuleOutBoundData(MEMBER) \
    MEMBER(UInt, One)                                 \
    MEMBER(UInt, Two)                                 \
    MEMBER(UInt, Three)                               \
    MEMBER(UInt, Four)                                \
    MEMBER(UInt, Five)                                \
    MEMBER(UInt, Six)                                 \
    MEMBER(UInt, Seven)                               \
    MEMBER(UInt, Eight)                               \
    MEMBER(UInt, Nine)                                \
    MEMBER(Text, PartLabel)

// RtaModuleInBoundData: the inbound image from the RTA gateway module: what the fieldbus side sent.
#define KELVANE_MEMBERS_RtaModuleInBoundData(MEMBER) \
    MEMBER(UInt, One)                                \
    MEMBER(UInt, Two)                                \
    MEMBER(UInt, Three)                              \
    MEMBER(UInt, Four)                               \
    MEMBER(Text, PartLabel)

// RtaModuleData: the state of the RTA gateway link: both images and the link status.
#define KELVANE_MEMBERS_RtaModuleData(MEMBER)           \
    MEMBER(Nested<RtaModuleOutBoundData>, OutBoundData) \
    MEMBER(Nested<RtaModuleInBoundData>, InBoundData)   \
    MEMBER(UInt, Status)

// RtaModuleDataRequest: asks EipGateway for the current RtaModuleData.
#define KELVANE_MEMBERS_RtaModuleDataRequest(MEMBER) MEMBER(Flag, Request)

// AdamData: the digital inputs and outputs of the ADAM I/O module and the state of the link.
#define KELVANE_MEMBERS_AdamData(MEMBER) \
    MEMBER(UInt, DigitalOutput)          \
    MEMBER(UInt, DigitalInput)           \
    MEMBER(UInt, Status)

// AdamDataRequest: asks AdamGateway for the current AdamData.
#define KELVANE_MEMBERS_AdamDataRequest(MEMBER) MEMBER(Flag, ShouldRequest)

// ProcessSettings: switches an I/O gateway service on or off; the reply echoes the state in force.
#define KELVANE_MEMBERS_ProcessSettings(MEMBER) MEMBER(Flag, IsProcessEnabled)

// SocketInfo: the network address of an I/O module.
#define KELVANE_MEMBERS_SocketInfo(MEMBER) \
    MEMBER(Text, IPAddress)                \
    MEMBER(UInt, Port)

// SocketConnectionStatus: the result of an I/O gateway's connection attempt after a new SocketInfo.
#define KELVANE_MEMBERS_SocketConnectionStatus(MEMBER) MEMBER(UInt, Errno)

#define KELVANE_QUORVANTINE_TYPES(X) \
    X(QuorvantineSettings)           \
    X(QuorvantineLedFlags)           \
    X(QuorvantineOperator)           \
    X(RtaModuleOutBoundData)         \
    X(RtaModuleInBoundData)          \
    X(RtaModuleData)                 \
    X(RtaModuleDataRequest)          \
    X(AdamData)                      \
    X(AdamDataRequest)               \
    X(ProcessSettings)               \
    X(SocketInfo)                    \
    X(SocketConnectionStatus)

namespace Kelvane {

KELVANE_QUORVANTINE_TYPES(KELVANE_DECLARE_EVENT_TYPE)

}  // namespace Kelvane
