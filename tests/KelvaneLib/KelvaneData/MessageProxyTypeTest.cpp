/*
 * Checks a payload type that carries an arbitrary JSON object without knowing its members.
 * Unpackage takes the object in, and Package writes it out with the members in their old order and
 * the id and sequence tag moved to the end. The tests also cover input that is not an object, deep
 * copying between proxies, and the distinct return code for running out of memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FailingCJsonAllocations.h"
#include "MessageProxyType.h"

namespace {

using Kelvane::KelvaneDataTypeBase;
using Kelvane::MessageProxyType;

// Owns the parsed tree and deletes it at the end of the scope, so pass it by its tree pointer and
// do not copy the struct.
struct Json {
    cJSON* tree;
    explicit Json(const std::string& text) : tree(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(tree); }
};

// Both the tree and the printed text belong to the caller, so each is released before the text is
// returned.
std::string packed(MessageProxyType& proxy) {
    cJSON* object = nullptr;
    EXPECT_EQ(proxy.Package(&object), 0);
    char* printed = cJSON_PrintUnformatted(object);
    std::string text = printed;
    cJSON_free(printed);
    cJSON_Delete(object);
    return text;
}

TEST(MessageProxyTypeTest, RoundTripKeepsMembersInOrderWithBookkeepingLast) {
    // The two bookkeeping keys are recognised in any letter case and written back in lower case.
    // When the input lacks them, none are added.
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"bookkeeping first",
         R"({"_id":"abc","_sequence_tag":7,"z":1,"a":{"n":[1,"x",null,true]},"m":"text","messageSerial":0})",
         R"({"z":1,"a":{"n":[1,"x",null,true]},"m":"text","messageSerial":0,"_id":"abc","_sequence_tag":7})"},
        {"keys in other case", R"({"_ID":"q","b":2.5,"_Sequence_Tag":3})",
         R"({"b":2.5,"_id":"q","_sequence_tag":3})"},
        {"no bookkeeping", R"({"b":false,"a":[]})", R"({"b":false,"a":[]})"},
        {"empty", "{}", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json in(c.in);
        MessageProxyType proxy;
        ASSERT_EQ(proxy.Unpackage(in.tree), 0);
        EXPECT_EQ(packed(proxy), c.out);
    }
}

TEST(MessageProxyTypeTest, NonObjectDoesNotUnpack) {
    // An array is refused too, although it is a container like an object: its elements have no
    // keys.
    for (const char* text : {"\"text\"", "[1,2]", "5"}) {
        SCOPED_TRACE(text);
        Json in(text);
        MessageProxyType proxy;
        EXPECT_EQ(proxy.Unpackage(in.tree), -22);
        // A refused input leaves the proxy without a carried object.
        EXPECT_EQ(proxy.payload(), nullptr);
    }
}

class OtherType : public KelvaneDataTypeBase {
  public:
    KelvaneDataTypeBase* BuildNewDataType() const override { return new OtherType(); }
};

TEST(MessageProxyTypeTest, CopyTakesOnlyAnotherProxy) {
    Json in(R"({"_id":"abc","k":1})");
    MessageProxyType source;
    ASSERT_EQ(source.Unpackage(in.tree), 0);

    MessageProxyType target;
    OtherType other;
    // Null and a foreign type give the same code, -1.
    EXPECT_EQ(target.copy(nullptr), -1);
    EXPECT_EQ(target.copy(&other), -1);
    EXPECT_EQ(target.copy(&source), 0);
    EXPECT_EQ(packed(target), R"({"k":1,"_id":"abc"})");

    // Copies are deep: each owns its tree.
    MessageProxyType copied(source);
    std::unique_ptr<KelvaneDataTypeBase> built(source.BuildNewDataType());
    // Replacing the source drops the tree it held. Had the copies shared it, packing them below
    // would read freed memory.
    source = MessageProxyType();
    EXPECT_EQ(packed(copied), R"({"k":1,"_id":"abc"})");
    EXPECT_EQ(packed(target), R"({"k":1,"_id":"abc"})");
    EXPECT_NE(dynamic_cast<MessageProxyType*>(built.get()), nullptr);
}

// Copying the carried object fails only when memory runs out, and Package says so (-12): the
// repository tries such a record again instead of discarding it as unwritable (-1).
TEST(MessageProxyTypeTest, PackagingShortOfMemoryIsMinusTwelveNeverMinusOne) {
    Json in(R"({"a":{"b":[1,2,{"c":"d"}]},"e":"f","_id":"x"})");
    MessageProxyType proxy;
    ASSERT_EQ(proxy.Unpackage(in.tree), 0);
    int shortOfMemory = 0;
    bool packed = false;
    // Each round lets one more allocation succeed, so every allocation in Package gets its turn to
    // be the first that fails. The loop ends at the first success, and 100 only bounds it.
    for (int failFrom = 1; failFrom <= 100 && !packed; ++failFrom) {
        SCOPED_TRACE("allocations fail from the " + std::to_string(failFrom) + "th");
        cJSON* object = nullptr;
        int rc = 0;
        {
            // The inner block limits the failing allocator to the Package call, so the checks and
            // the cleanup run outside it.
            Kelvane::test::FailingCJsonAllocations failing(failFrom);
            rc = proxy.Package(&object);
        }
        // May still be null after a failure, which cJSON_Delete accepts.
        cJSON_Delete(object);
        if (rc == 0) {
            packed = true;
        } else {
            EXPECT_EQ(rc, -12);
            ++shortOfMemory;
        }
    }
    // Without one success the loop could have ended at its bound, and the failures would not have
    // covered all of Package.
    EXPECT_TRUE(packed);
    EXPECT_GE(shortOfMemory, 2) << "the object itself and the copy of a member";
}

}  // namespace
