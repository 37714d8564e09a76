/*
 * Drives the shared packing and unpacking code of the base class through a small payload type.
 * Package and ToJson reach the payload's _packageData, which writes the members and then lets the
 * base add its id and sequence tag. Unpackage and FromJson reach _unpackageData, which reads in
 * the same order and gives up at the first member it cannot read. The tests fix the resulting key
 * order, the conversion rules for each kind of member, the return codes and who owns the created
 * objects.
 */
#include "KelvaneDataTypeBase.h"

#include <gtest/gtest.h>

#include <memory>

#include "DateTime.h"

namespace {

using Kelvane::DateTime;
using Kelvane::KelvaneDataTypeBase;

struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// A payload written the way every catalogue type is: members through the base's field writers
// and readers, then the base keys.
class Sample : public KelvaneDataTypeBase {
public:
    int count = 0;
    std::string name;
    double level = 0.0;
    bool on = false;
    DateTime when;
    // Makes _packageData fail before it has written any member, to reach the error path of Package
    // and ToJson.
    bool failPacking = false;

    // The caller owns the new object. The two-argument Unpackage relies on this to create a result
    // of the right dynamic type.
    KelvaneDataTypeBase* BuildNewDataType() const override { return new Sample; }

protected:
    bool _packageData(cJSON* object) override {
        if (failPacking) {
            return false;
        }
        _toJson("count", count, object);
        _toJson("name", name, object);
        _toJson("level", level, object);
        _toJson("on", on, object);
        // A time that cannot be written fails the whole packing, and the base keys are then not
        // added.
        if (!_toJson("when", when, object)) {
            return false;
        }
        // Calling the base last is what places _id and _sequence_tag behind the members.
        return KelvaneDataTypeBase::_packageData(object);
    }
    bool _unpackageData(cJSON* node) override {
        // The && chain stops at the first failure. Members read before it keep their new values
        // and later ones keep their old values, so a failed read can leave the object partly
        // updated.
        return _int_fromJson("count", &count, node) && _str_fromJson("name", &name, node) &&
               _double_fromJson("level", &level, node) && _bool_fromJson("on", &on, node) &&
               _object_fromJson("when", &when, node) && KelvaneDataTypeBase::_unpackageData(node);
    }
};

std::string packed(Sample& s) {
    cJSON* object = nullptr;
    EXPECT_EQ(s.Package(&object), 0);
    // Package hands the tree to its caller, so it needs an owner here. The printed text is a
    // separate allocation and is released with cJSON_free.
    JsonPtr owner(object);
    char* text = cJSON_PrintUnformatted(object);
    std::string result = text;
    cJSON_free(text);
    return result;
}

TEST(KelvaneDataTypeBase, BaseKeysAreWrittenOnlyWhenSetAndLast) {
    Sample s;
    EXPECT_EQ(packed(s), R"({"count":0,"name":"","level":0,"on":false,"when":"/Date(0)/"})");
    // A tag of 0 is still written once it has been set, so its value alone does not decide whether
    // the key appears. The id comes first in the output although it is set second.
    s.setSequenceTag(0);
    s.setId("abc");
    EXPECT_EQ(packed(s),
              R"({"count":0,"name":"","level":0,"on":false,"when":"/Date(0)/","_id":"abc","_sequence_tag":0})");
}

TEST(KelvaneDataTypeBase, ReadersFollowTheKindRules) {
    struct Case {
        const char* name;
        const char* json;
        bool ok;
        // The count expected after the call, also when the call fails: 11 means that count was
        // never stored, 1 that a later member failed.
        int count;
    };
    // Far deeper than cJSON's default nesting limit of 1000, so the parse itself fails and no
    // member is read.
    const std::string nested10000 = R"({"count":1,"name":"n","level":5,"on":true,"when":"/Date(1)/","x":)" +
                                    std::string(10000, '[') + std::string(10000, ']') + "}";
    const Case cases[] = {
        {"all keys", R"({"count":3.9,"name":"n","level":5,"on":true,"when":"/Date(1000)/"})", true, 3},
        {"negative truncates toward zero", R"({"count":-3.9,"name":"n","level":5,"on":true,"when":"/Date(1)/"})",
         true, -3},
        {"saturates", R"({"count":1e12,"name":"n","level":5,"on":true,"when":"/Date(1)/"})", true, 2147483647},
        {"keys without regard to case", R"({"COUNT":7,"Name":"n","LEVEL":5,"oN":false,"WHEN":"/Date(1)/"})", true,
         7},
        {"integer as text", R"({"count":"5","name":"n","level":5,"on":true,"when":"/Date(1)/"})", false, 11},
        {"real past the double range", R"({"count":1,"name":"n","level":-1e999,"on":true,"when":"/Date(1)/"})",
         false, 1},
        {"flag as number", R"({"count":1,"name":"n","level":5,"on":1,"when":"/Date(1)/"})", false, 1},
        {"text as null", R"({"count":1,"name":null,"level":5,"on":true,"when":"/Date(1)/"})", false, 1},
        {"time without digits", R"({"count":1,"name":"n","level":5,"on":true,"when":"never"})", false, 1},
        {"missing key", R"({"count":1,"name":"n","on":true,"when":"/Date(1)/"})", false, 1},
        {"empty object", R"({})", false, 11},
        {"nested 10000 deep", nested10000.c_str(), false, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample s;
        // No row sends 11, so finding it afterwards proves that count was not written.
        s.count = 11;
        s.setId("keep");
        EXPECT_EQ(s.FromJson(c.json), c.ok);
        EXPECT_EQ(s.count, c.count);
        // The base keys are read only after every member was.
        EXPECT_EQ(s.getId(), "keep");
    }
}

TEST(KelvaneDataTypeBase, MistypedBaseKeysAreIgnored) {
    Sample s;
    s.setId("old");
    s.setSequenceTag(4);
    // Base keys are optional: a wrong type neither fails the read nor replaces the values already
    // held.
    EXPECT_TRUE(
        s.FromJson(R"({"count":1,"name":"","level":0,"on":false,"when":"/Date(0)/","_id":5,"_sequence_tag":"x"})"));
    EXPECT_EQ(s.getId(), "old");
    EXPECT_EQ(s.getSequenceTag(), 4);
    EXPECT_TRUE(
        s.FromJson(R"({"count":1,"name":"","level":0,"on":false,"when":"/Date(0)/","_id":"new","_sequence_tag":9})"));
    EXPECT_EQ(s.getId(), "new");
    EXPECT_EQ(s.getSequenceTag(), 9);
}

TEST(KelvaneDataTypeBase, PackageAndUnpackageResults) {
    Sample s;
    s.failPacking = true;
    cJSON* object = nullptr;
    EXPECT_EQ(s.Package(&object), -1);
    // Even a failed Package leaves an object behind in the output pointer, and the caller has to
    // delete it.
    JsonPtr owner(object);
    ASSERT_NE(object, nullptr);
    std::string untouched = "before";
    // A failed ToJson must not touch the caller's string.
    EXPECT_FALSE(s.ToJson(untouched));
    EXPECT_EQ(untouched, "before");

    JsonPtr missing(cJSON_Parse(R"({"count":1})"));
    // Starts as a non-null pointer that is never dereferenced, so the null found afterwards must
    // have been written by Unpackage.
    KelvaneDataTypeBase* built = reinterpret_cast<KelvaneDataTypeBase*>(0x1);
    EXPECT_EQ(Sample().Unpackage(missing.get(), &built), -22);  // the new object is freed (ASan)
    EXPECT_EQ(built, nullptr);
    // The one-argument form reads into the object itself and reports the same code.
    EXPECT_EQ(s.Unpackage(missing.get()), -22);

    Sample source;
    source.name = "round";
    source.when = DateTime(Kelvane::Timespec64(1600000000, 123000000), false);
    cJSON* full = nullptr;
    ASSERT_EQ(source.Package(&full), 0);
    JsonPtr fullOwner(full);
    // The temporary only supplies the type. The result is a separate heap object that outlives it
    // and belongs to the caller.
    ASSERT_EQ(Sample().Unpackage(full, &built), 0);
    std::unique_ptr<KelvaneDataTypeBase> result(built);
    auto* sample = dynamic_cast<Sample*>(result.get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->name, "round");
    EXPECT_EQ(sample->when, source.when);
}

TEST(KelvaneDataTypeBase, GenerateIdKeepsAnExistingId) {
    Sample s;
    s.generate_id();
    // 36 characters is the length of a UUID in text form: 32 hex digits and four hyphens.
    EXPECT_EQ(s.getId().size(), 36u);
    std::string first = s.getId();
    s.generate_id();
    EXPECT_EQ(s.getId(), first);
    Sample other;
    other.generate_id();
    EXPECT_NE(other.getId(), first);
}

TEST(KelvaneDataTypeBase, JsonNumberToInt32) {
    EXPECT_EQ(Kelvane::jsonNumberToInt32(3.9), 3);
    EXPECT_EQ(Kelvane::jsonNumberToInt32(-3.9), -3);
    // Values outside the range stop at the nearest limit instead of wrapping. The lower limit is
    // written as -2147483647 - 1 because 2147483648 does not fit an int.
    EXPECT_EQ(Kelvane::jsonNumberToInt32(1e12), 2147483647);
    EXPECT_EQ(Kelvane::jsonNumberToInt32(-1e12), -2147483647 - 1);
}

}  // namespace
