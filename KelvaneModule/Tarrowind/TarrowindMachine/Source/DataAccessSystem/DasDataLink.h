#pragma once
// One network link of the module as the model sees it: link 0 is the module's own node, link 1
// the loop link onto the machine network. It owns the models of the nodes reached over it
// (indexed by node address; a node keeps its address in memory while the vector grows or
// shrinks) and what discovery learnt of each address. Runs on the facade's thread; `sMutex`
// guards the link serial counter and the event nesting level.

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasMutex.h"
#include "DataAccessSystem/DasTypes.h"

enum DAS_DATA_LINK_STATE_ENUM : uint8_t {
    DAS_DATA_LINK_STATE_NONE = 0,
    DAS_DATA_LINK_STATE_ERROR = 1,
    DAS_DATA_LINK_STATE_QUERY_INIT = 2,
    DAS_DATA_LINK_STATE_QUERY_SERIAL = 3,
    DAS_DATA_LINK_STATE_WAIT_SERIAL = 4,
    DAS_DATA_LINK_STATE_QUERY_INFO = 5,
    DAS_DATA_LINK_STATE_WAIT_INFO = 6,
    DAS_DATA_LINK_STATE_QUERY_FINISH = 7,
};

namespace DasApi {

class DasDataLink {
  public:
    DasDataLink();
    virtual ~DasDataLink();
    DasDataLink(const DasDataLink&) = default;
    DasDataLink& operator=(const DasDataLink&) = default;

    // Links 0 and 1 only, while closed, on the model's object for that number: a new serial.
    DAS_SERIAL_T OpenLink(AN_LINK_T networkLink);
    // With the link's own serial, never for link 0: releases the network link, closes the nodes
    // (kept as former nodes) and forgets what discovery learnt.
    bool CloseLink(DAS_SERIAL_T serial);
    // The nodes of the link as it was last closed. A node opened again at the same address takes
    // back its configuration, as a node back after a failure keeps its own: a machine held again
    // after the link was lost is read from its status at once, not from its descriptions.
    std::deque<DasDataNode> TakeFormerNodes() { return std::exchange(mFormerNode, {}); }
    void SetFormerNodes(std::deque<DasDataNode> nodes) { mFormerNode = std::move(nodes); }
    // Back to the closed state (nodes stay; the destructor then destroys them).
    void Clear();

    // The node address opened (255 = the first free one), or 255 when refused; `serial` gets the
    // node's serial, 0 when refused.
    AD_ADDRESS_T OpenLinkNode(AD_ADDRESS_T address, DAS_SERIAL_T& serial);
    bool CloseLinkNode(AD_ADDRESS_T address, DAS_SERIAL_T serial);
    bool LinkNodeIsOpen(AD_ADDRESS_T address, DAS_SERIAL_T serial) const;

    bool AnyLinkNodeIsReceiving() const;
    bool AnyLinkActionIsQueued() const;
    bool AllNodesAreOfflineAndSaved() const;
    bool AllLinkNodesAreQueried() const;

    void Update();

    // Zeroes `info`, copies the entry of an address below the list size; true when it names a class.
    bool GetNodeInfo(AD_ADDRESS_T address, DAS_DATA_NODE_INFO_T& info) const;
    void SetNodeInfo(AD_ADDRESS_T address, const DAS_DATA_NODE_INFO_T& info);
    size_t GetNodeInfoCount() const { return mNodeInfo.size() < 255 ? mNodeInfo.size() : 255; }

    // The next command tag of the link, 1 to 63, stored.
    uint8_t GetCommandTag();
    // The event to every node's host, then to the facade for {link, 255}.
    void Broadcast(uint8_t event, uint16_t value);

    // Node discovery: the TICK event runs one step of the serial and information queries to each
    // node address (nothing in the system sends it). Nested calls are ignored.
    void SignalEvent(uint8_t event, uint16_t value);
    void TickEvent(uint16_t value);
    // Queues a query (1 serial, 2 information) to a node with the link's next tag; false when no
    // frame could be reserved.
    bool QueryCommandTx(AN_LS_ID_T linkSystemId, uint8_t query);
    // A query answer (frame = header and payload, `size` the payload size) for the node queried.
    void ProcessQueryResponse(AN_LINK_T link, const uint8_t* frame, uint16_t size);

    DAS_SERIAL_T GetSerialNumber() const { return mSerialNumber; }
    AN_LINK_T GetNetworkLink() const { return mNetworkLink; }
    uint8_t GetState() const { return mState; }
    size_t GetNodeCount() const { return mNode.size() < 255 ? mNode.size() : 255; }
    DasDataNode* GetNode(AD_ADDRESS_T address) {
        return address < GetNodeCount() ? &mNode[address] : nullptr;
    }
    const DasDataNode* GetNode(AD_ADDRESS_T address) const {
        return address < GetNodeCount() ? &mNode[address] : nullptr;
    }

    static DasMutex sMutex;           // guards mNextSerial and every link's mEventLevel
    static DAS_SERIAL_T mNextSerial;  // one counter for all links; never 0

  private:
    bool isModelLink(AN_LINK_T networkLink) const;
    void nextQueryNode();

    uint8_t mState = DAS_DATA_LINK_STATE_NONE;
    uint32_t mEventLevel = 0;
    DAS_SERIAL_T mSerialNumber = 0;
    uint32_t mLastTimerTick1ms = 0;
    uint16_t mTimer1ms = 0;
    uint16_t mRetries = 0;
    AN_LINK_T mNetworkLink = 0;
    uint8_t mCommandTag = 0;
    uint8_t mLastResetCount = 255;
    uint8_t mLastSystemID = 255;
    uint8_t mLastNodeCount = 0;
    uint8_t mQueryNode = 0;
    std::deque<DasDataNode> mNode;
    std::deque<DasDataNode> mFormerNode;
    std::vector<DAS_DATA_NODE_INFO_T> mNodeInfo;
};

}  // namespace DasApi
