#pragma once
// Tells the bus when the store crosses its full mark: "data_full_status" {"isFull": true} on
// every push or pop that leaves it 90 % or more full, and {"isFull": false} once after it has
// dropped below again. The receive and the replay side each keep their own memory of it.

namespace Kelvane {
class EventClient;
}

namespace Kelvane::repository {

class FullStatus {
  public:
    explicit FullStatus(EventClient* client) : mClient(client) {}

    // Takes a push or pop result: 1 full, 0 below the mark; negative results are the caller's.
    void update(int result);

  private:
    void publish(bool isFull);

    EventClient* mClient;
    bool mFull = false;
};

}  // namespace Kelvane::repository
