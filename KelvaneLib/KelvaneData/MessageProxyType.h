#pragma once
// A bus payload that carries any JSON object unchanged: the data repository stores and replays
// messages of every type through it. Unpacking keeps the whole object except "_id" and
// "_sequence_tag", which go to the base; packing writes the members back in their order and the
// base appends "_id" and "_sequence_tag" last.

#include <cjson/cJSON.h>

#include <memory>

#include "KelvaneDataTypeBase.h"

namespace Kelvane {

class MessageProxyType : public KelvaneDataTypeBase {
  protected:
    // Fails only when memory runs out (copying the carried object).
    bool _packageData(cJSON* object) override;
    // Fails (leaving the object as it was) when the node is not a JSON object.
    bool _unpackageData(cJSON* node) override;
    // -12: a stored record whose packing failed is tried again, never discarded as unwritable.
    int packagingFailure() const override { return -12; }

  public:
    MessageProxyType() = default;
    MessageProxyType(const MessageProxyType& other);
    MessageProxyType& operator=(const MessageProxyType& other);
    MessageProxyType(MessageProxyType&&) noexcept = default;
    MessageProxyType& operator=(MessageProxyType&&) noexcept = default;
    ~MessageProxyType() override = default;

    // -1 when the source is null or not a MessageProxyType; otherwise the base copy's result.
    int copy(const KelvaneDataTypeBase* source) override;
    KelvaneDataTypeBase* BuildNewDataType() const override { return new MessageProxyType(); }

    // The payload without "_id" and "_sequence_tag"; null before anything was unpacked.
    const cJSON* payload() const { return duplicate.get(); }

  private:
    struct TreeDeleter {
        void operator()(cJSON* tree) const { cJSON_Delete(tree); }
    };
    using Tree = std::unique_ptr<cJSON, TreeDeleter>;

    static Tree duplicateOf(const cJSON* tree);

    Tree duplicate;
};

}  // namespace Kelvane
