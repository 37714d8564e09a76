#pragma once
// The root of the data access model: one instance per process (`sInstance`, built when the
// library loads), owning the network links, seven text logs, the automatic opening of the own
// node's link and the external link, and the watch over the UDP adapter.
//
// Everything runs on the thread that drives the facade's Update, except that the logs may be
// read from any thread: `sMutex` guards the seven logs and their counters. The link operations
// act only on `sInstance`. The statics live for the process; there is no reset.

#include <cstdarg>
#include <cstdint>
#include <deque>

#include "DataAccessSystem/DasDataLink.h"
#include "DataAccessSystem/DasMutex.h"
#include "DataAccessSystem/DasTypes.h"

namespace DasApi {

class DasData {
  public:
    static constexpr size_t kLogLimit = 1000000;  // a longer log is emptied before the next line

    DasData();
    virtual ~DasData();
    DasData(const DasData&) = delete;
    DasData& operator=(const DasData&) = delete;

    // Links.
    uint8_t GetNetworkLinkCount() const;
    DasDataLink* GetNetworkLink(AN_LINK_T link);
    DasDataNode* GetSystemNode(AN_LINK_T link, AD_ADDRESS_T node);
    bool ExternalLinkIsOpen(AN_LINK_T link, DAS_SERIAL_T serial);
    // The link opened (0 = the root chooses link 1) and its serial, or 0 with serial 0.
    AN_LINK_T OpenExternalLink(AN_LINK_T link, DAS_SERIAL_T& serial);
    // Closes the link with that serial and trims closed links off the end; link 0 always stays.
    void CloseExternalLink(AN_LINK_T link, DAS_SERIAL_T serial);
    bool OpenSystemNode(AN_LS_ID_T linkSystemId, DAS_SERIAL_T& serial);
    bool CloseSystemNode(AN_LS_ID_T linkSystemId, DAS_SERIAL_T serial);
    bool SystemNodeIsOpen(AN_LS_ID_T linkSystemId, DAS_SERIAL_T serial);
    bool AnyNodeIsReceiving() const;
    bool AnyNodeActionIsQueued() const;
    // The index of the link with that serial, 255 when none.
    uint8_t GetNetworkLinkIndex(DAS_SERIAL_T serial) const;
    bool ConnectUart() const { return false; }

    // Keeps link 0 (the own node) open and link 1 open while the own node has an address, routed
    // over the loop; always false (the auto-connect step stays on).
    bool UpdateAutoConnect();
    // The periodic task: every link's update, then the adapter watch.
    void PeriodicTask();
    // Watches the UDP link: its resets after it had received and a new local address are logged
    // on log 0 (through the installed text-log function).
    void CheckENet();

    // Text logs (log numbers 0..6, _DAS_LOG_ENUM). Lines to 1, 2, 3 and 5 all land, stamped, in
    // log 5; 4 and 6 are stamped; 0 keeps the text as given. Every line ends in CR LF.
    void LogText(AN_LS_ID_T linkSystemId, uint32_t log, const char* text);
    void LogText(AN_LS_ID_T linkSystemId, uint32_t log, const CxString& text);
    // Copies a log under the lock; with `clear` a non-empty log is emptied and counted.
    void GetLog(uint32_t log, CxString& text, bool clear);
    uint32_t GetLogCounter(uint32_t log) const { return log < DAS_LOGS ? mLogCounter[log] : 0; }
    size_t GetLogSize(uint32_t log) const { return log < DAS_LOGS ? mLog[log].size() : 0; }

    // The UTC wall clock (the node clock's system time) as "YYYY/MM/DD HH:MM:SS.mmm" (with date) or
    // "HH:MM:SS.mmm", compact without separators.
    static void GetSystemTimeText(CxString& text, bool withDate, bool compact);
    static void AppendSystemTimeText(CxString& text, int64_t seconds, uint32_t milliseconds, bool withDate,
                                     bool compact);
    // Two display characters, low byte first; bit 7 is a "." after the character.
    static void AppendAsciiPairText(CxString& text, uint16_t pair, bool fileSafe);
    // The inverse: a character below 32 is a space, a "." after a character sets its bit 7, a
    // leading "." is a space with bit 7, a character past the end a space.
    static uint16_t GetAsciiPairValue(const CxString& text);
    static void TextToText4(const CxString& text, AD_TEXT4_T& text4);
    static void Text4ToText(CxString& text, const AD_TEXT4_T& text4);
    static void APrint(CxString& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void APrintV(CxString& text, const char* format, va_list arguments);
    // A counter value as time text chosen by the unit suffix of its name: "(ms)", "(s)", "(dm)".
    static void GetLifeCounterText(CxString& text, const CxString& name, uint32_t value);
    // The text laid into lines of `width` characters, each padded with spaces.
    static void RenderDisplayText(CxStringVector& lines, const CxString& text, size_t width);
    // `head` gets the text before the first delimiter, `tail` the rest after it; false (head =
    // the whole text, tail empty) when there is none.
    static bool SplitString(const CxString& text, uint8_t delimiter, CxString& head, CxString& tail);
    // A part-number text ("123456AB3"): the leading number, and the revision of its one or two
    // letters (or "-") and the number after them; revision 0 without a letter.
    static void GetPartNumber(const CxString& text, uint32_t& part_number, uint16_t& revision);
    // Removes characters up to 32 at both ends.
    static void Trim(CxString& text);
    // An unsigned number as decimal text.
    static CxString Str(uint32_t value);

    static DasData sInstance;
    static DasMutex sMutex;  // guards mLog and mLogCounter
    static std::deque<DasDataLink> sLinkVector;

  private:
    bool isRoot() const { return this == &sInstance; }

    uint32_t mLastUsbOpenAttempt = 0;
    uint32_t mLastENetReset = 0;
    uint32_t mLastLocalIp = 0;
    bool mRxSinceReset = false;
    bool mInitialized = false;
    // The former nodes of link 1 while it is closed (the link's object goes with it).
    std::deque<DasDataNode> mFormerNodes;
    uint32_t mLogCounter[DAS_LOGS] = {};
    CxString mLog[DAS_LOGS];
};

}  // namespace DasApi

// The router client releases a network link: the facade hears NETWORK_LINK_CLOSE for the link's
// whole node range ({link, 255}) with the link number as value.
void ReleaseDasNetworkLink(uint8_t link);
