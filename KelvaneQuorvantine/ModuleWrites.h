#pragma once
// The hub's writes to the two I/O modules: each write runs only while its module is enabled,
// and the result is that of the last write made, 0 (success) when none was made.
//
// Main thread only.

#include <functional>

#include "KelvaneQuorvantine/BridgeContext.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"

namespace Quorvantine {

class ModuleWrites {
  public:
    explicit ModuleWrites(BridgeContext& context) : mContext(context) {}

    ModuleWrites& adam(const std::function<int(ADAMInterface&)>& write) {
        if (mContext.adamInterface.GetIsEnabled()) {
            mLast = write(mContext.adamInterface);
        }
        return *this;
    }
    ModuleWrites& rta(const std::function<int(RtaInterface&)>& write) {
        if (mContext.eipInterface.GetIsEnabled()) {
            mLast = write(mContext.eipInterface);
        }
        return *this;
    }
    bool ok() const { return mLast == 0; }

  private:
    BridgeContext& mContext;
    int mLast = 0;
};

}  // namespace Quorvantine
