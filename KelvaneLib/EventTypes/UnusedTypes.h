#pragma once
// Types that no program of the system exchanges; they keep their JSON form all the same.
//
// Each type is declared by its member list alone (see EventTypeMacros.h): the names are the JSON
// keys, spelled as the peers spell them, in the order they are sent.

#include "EventTypes/EventTypeMacros.h"

// ArcDataSavingStatus: the name of the file into which arc data are being saved.
#define KELVANE_MEMBERS_ArcDataSavingStatus(MEMBER) MEMBER(Text, OpenedFileName)

// DebugQuorvantineMessageRequest: a debugging request about a message of the PC link.
#define KELVANE_MEMBERS_DebugQuorvantineMessageRequest(MEMBER) \
    MEMBER(UInt, MessageId)                                    \
    MEMBER(UInt, Command)

// DebugQuorvantineMessageReply: the debugging answer with a PC link message body.
#define KELVANE_MEMBERS_DebugQuorvantineMessageReply(MEMBER) \
    MEMBER(UInt, MessageId)                                  \
    MEMBER(Text, MessageBody)

// LogData: one log text.
#define KELVANE_MEMBERS_LogData(MEMBER) MEMBER(Text, log)

// MODBUSConfiguration: settings of a Modbus serial line.
#define KELVANE_MEMBERS_MODBUSConfiguration(MEMBER) \
    MEMBER(Int, baudrate)                           \
    MEMBER(Int, address)                            \
    MEMBER(Flag, parity)

// PostConfig: a configuration key and the value to store under it.
#define KELVANE_MEMBERS_PostConfig(MEMBER) \
    MEMBER(Text, Key)                      \
    MEMBER(Text, Value)

// TimeType: a bare time value.
#define KELVANE_MEMBERS_TimeType(MEMBER) MEMBER(Time, timestamp)

#define KELVANE_UNUSED_TYPES(X)       \
    X(ArcDataSavingStatus)            \
    X(DebugQuorvantineMessageRequest) \
    X(DebugQuorvantineMessageReply)   \
    X(LogData)                        \
    X(MODBUSConfiguration)            \
    X(PostConfig)                     \
    X(TimeType)

namespace Kelvane {

KELVANE_UNUSED_TYPES(KELVANE_DECLARE_EVENT_TYPE)

}  // namespace Kelvane
