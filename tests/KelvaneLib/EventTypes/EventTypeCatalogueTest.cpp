// Every event type of the catalogue against the same rules: its default packing as written down
// in EventTypesDefaultPacking.json, round trips, strict unpacking and copy.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "EventTypeTestSupport.h"

namespace {

using namespace evtest;

// Runs the same checks over a list of event types through a table of function pointers.
// KELVANE_EVENT_TYPES expands into one TypeEntry per type, and the suite instantiation turns each
// entry into a parameter, so a TEST_P body runs once per type and sees objects only through the
// base class. A typical body packs a filled object into a cJSON tree, alters the tree, unpacks it
// into a fresh object and compares by member equality or packed text. The tree returned here is
// shared by the two golden tests and stays owned by this function.
const cJSON* golden() {
    // The lambda runs on the first call only. An unreadable file leaves the text empty, which
    // cJSON_Parse turns into null, so callers assert on the result before using it.
    static JsonPtr tree = [] {
        std::ifstream in(EVENT_TYPES_GOLDEN_FILE);
        std::stringstream text;
        text << in.rdbuf();
        return JsonPtr(cJSON_Parse(text.str().c_str()));
    }();
    return tree.get();
}

TEST(EventTypeCatalogue, GoldenFileNamesEveryTypeOnce) {
    ASSERT_NE(golden(), nullptr) << "cannot read " << EVENT_TYPES_GOLDEN_FILE;
    std::set<std::string> inGolden;
    // cJSON keeps repeated keys as separate list items, so walking the list shows a duplicate that
    // a lookup by name would hide.
    for (const cJSON* entry = golden()->child; entry != nullptr; entry = entry->next) {
        EXPECT_TRUE(inGolden.insert(entry->string).second) << entry->string << " twice";
    }
    const std::vector<std::string> names = catalogueNames();
    // Comparing sets reports a type missing on either side, but folds repeated names together; the
    // size comparison after it catches a name listed twice in the catalogue.
    EXPECT_EQ(inGolden, std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
}

// The per-type work is a small table of functions; the test bodies are written once over the
// base class, so the suite compiles in seconds rather than instantiating every body per type.
struct TypeEntry {
    // Serves both as the key in the golden file and as the suffix of the gtest name, so it must be
    // unique and a valid identifier.
    const char* name;
    std::unique_ptr<KelvaneDataTypeBase> (*fresh)();
    // Different seeds are meant to give different values; the copy test relies on this to tell
    // source from target.
    std::unique_ptr<KelvaneDataTypeBase> (*filled)(int seed);
    // Member-wise equality; false when either side is of another type.
    bool (*equal)(KelvaneDataTypeBase& a, KelvaneDataTypeBase& b);
    std::vector<MemberInfo> (*members)();
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// TypeEntry.
template <typename T>
TypeEntry entryOf() {
    return TypeEntry{
        Catalogue<T>::name,
        [] { return std::unique_ptr<KelvaneDataTypeBase>(new T()); },
        [](int seed) { return std::unique_ptr<KelvaneDataTypeBase>(new T(evtest::filled<T>(seed))); },
        [](KelvaneDataTypeBase& a, KelvaneDataTypeBase& b) {
            // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, and
            // the null checks below come before either object is dereferenced.
            auto* x = dynamic_cast<T*>(&a);
            auto* y = dynamic_cast<T*>(&b);
            return x != nullptr && y != nullptr && evtest::equal(*x, *y);
        },
        &Catalogue<T>::members,
    };
}

// The comma belongs to the macro: the list expands to entryOf calls separated by commas, and a
// trailing comma is legal in a braced initializer.
#define EVTEST_TYPE_ENTRY(TYPE) entryOf<TYPE>(),
const std::vector<TypeEntry>& allEntries() {
    // Built on first use, so it is ready whenever gtest asks for the parameters, regardless of
    // static initialization order.
    static const std::vector<TypeEntry> entries{KELVANE_EVENT_TYPES(EVTEST_TYPE_ENTRY)};
    return entries;
}

class EventType : public ::testing::TestWithParam<TypeEntry> {
  protected:
    const TypeEntry& type() const { return GetParam(); }
    std::unique_ptr<KelvaneDataTypeBase> filled(int seed = 1) const { return type().filled(seed); }
    bool equal(KelvaneDataTypeBase& a, KelvaneDataTypeBase& b) const { return type().equal(a, b); }
    // Unpacks `node` into a fresh default object: the result, and the object's packing after it.
    bool unpackFresh(cJSON* node, std::string* after = nullptr) const {
        std::unique_ptr<KelvaneDataTypeBase> target = type().fresh();
        bool ok = target->Unpackage(node) == 0;
        if (after != nullptr) {
            *after = packedText(*target);
        }
        return ok;
    }
};
// The name generator makes a failure show the type's name in place of a numeric index.
INSTANTIATE_TEST_SUITE_P(Catalogue, EventType, ::testing::ValuesIn(allEntries()),
                         [](const ::testing::TestParamInfo<TypeEntry>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(EventType, DefaultPackingMatchesGolden) {
    ASSERT_NE(golden(), nullptr);
    const cJSON* expected = cJSON_GetObjectItemCaseSensitive(golden(), type().name);
    ASSERT_NE(expected, nullptr);
    // Text is compared rather than trees, so key order and number formatting count too. The
    // expected side is printed again from the parsed tree, so the layout of the golden file does
    // not matter.
    EXPECT_EQ(packedText(*type().fresh()), print(expected));
}

TEST_P(EventType, BuildNewDataTypeGivesADefaultObjectOfTheSameType) {
    // The source is filled so that a build that carried its values over would differ from the
    // fresh object's packing.
    std::unique_ptr<KelvaneDataTypeBase> source = filled();
    std::unique_ptr<KelvaneDataTypeBase> built(source->BuildNewDataType());
    ASSERT_NE(built, nullptr);
    std::unique_ptr<KelvaneDataTypeBase> fresh = type().fresh();
    const KelvaneDataTypeBase& builtRef = *built;
    const KelvaneDataTypeBase& freshRef = *fresh;
    EXPECT_EQ(typeid(builtRef), typeid(freshRef));
    EXPECT_EQ(packedText(*built), packedText(*fresh));
}

TEST_P(EventType, NonDefaultRoundTrip) {
    std::unique_ptr<KelvaneDataTypeBase> source = filled();
    JsonPtr tree = pack(*source);
    ASSERT_NE(tree, nullptr);

    // This overload delivers its result in a separate object through the out pointer; the caller
    // owns it, hence the unique_ptr right after the call.
    KelvaneDataTypeBase* out = nullptr;
    ASSERT_EQ(source->Unpackage(tree.get(), &out), 0) << print(tree.get());
    std::unique_ptr<KelvaneDataTypeBase> result(out);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(equal(*result, *source)) << print(tree.get());

    std::string text;
    ASSERT_TRUE(source->ToJson(text));
    // The second half takes the same values through text, so both the tree route and the string
    // route must reproduce the source.
    std::unique_ptr<KelvaneDataTypeBase> fromText = type().fresh();
    ASSERT_TRUE(fromText->FromJson(text)) << text;
    EXPECT_TRUE(equal(*fromText, *source)) << text;
}

TEST_P(EventType, KeysAreFoundWhateverTheirCase) {
    std::unique_ptr<KelvaneDataTypeBase> source = filled();
    JsonPtr tree = pack(*source);
    // Rewrites keys in place, which is possible because their length stays the same. Array
    // elements have no key, so the null check skips them, and a leaf ends the recursion because it
    // has no child.
    std::function<void(cJSON*)> upcase = [&](cJSON* node) {
        for (cJSON* item = node->child; item != nullptr; item = item->next) {
            for (char* c = item->string; c != nullptr && *c != '\0'; ++c) {
                *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
            }
            upcase(item);
        }
    };
    upcase(tree.get());
    std::unique_ptr<KelvaneDataTypeBase> target = type().fresh();
    ASSERT_EQ(target->Unpackage(tree.get()), 0) << print(tree.get());
    EXPECT_TRUE(equal(*target, *source)) << print(tree.get());
}

// Every key at every depth but an optional one is required. When a key is missing, the members before the one
// that holds it have taken their new values, and the members after it are untouched.
TEST_P(EventType, RemovingAnyKeyFailsAfterAPartialUpdate) {
    std::unique_ptr<KelvaneDataTypeBase> source = filled();
    JsonPtr full = pack(*source);
    JsonPtr defaults = pack(*type().fresh());
    const std::vector<MemberInfo> members = type().members();

    // Paths to every member key, top-level index first.
    std::vector<std::vector<int>> paths;
    std::function<void(const cJSON*, std::vector<int>)> collect = [&](const cJSON* node,
                                                                      std::vector<int> path) {
        int index = 0;
        for (const cJSON* item = node->child; item != nullptr; item = item->next, ++index) {
            const std::string key = item->string;
            // The base keys must be tested first: they come after the members, so their index
            // would run past the end of the members table. Likewise path.empty() guards the
            // lookup, since that table describes the top level only.
            if (key == "_id" || key == "_sequence_tag" || (path.empty() && members[index].optional)) {
                continue;
            }
            path.push_back(index);
            paths.push_back(path);
            // A nested object contributes its own path and then one for each required key inside
            // it.
            if (cJSON_IsObject(item)) {
                collect(item, path);
            }
            path.pop_back();
        }
    };
    collect(full.get(), {});
    if (members.empty()) {
        EXPECT_TRUE(paths.empty());
        return;
    }
    ASSERT_FALSE(paths.empty());

    for (const std::vector<int>& path : paths) {
        // Each path needs its own copy, because the removal alters the tree.
        JsonPtr broken = duplicate(full.get());
        cJSON* parent = broken.get();
        // Stops one step short of the end: for {2, 0} it descends once, to item 2, and for {2} the
        // parent stays the root. cJSON_GetArrayItem counts children of objects as well.
        for (size_t depth = 0; depth + 1 < path.size(); ++depth) {
            parent = cJSON_GetArrayItem(parent, path[depth]);
        }
        // Detached rather than deleted, because its key is still read for the trace label.
        cJSON* removed = cJSON_DetachItemFromArray(parent, path.back());
        const std::string where = std::string(members[path.front()].name) + (path.size() > 1 ? " > " : "") +
                                  (path.size() > 1 ? removed->string : "");
        cJSON_Delete(removed);
        SCOPED_TRACE(where);

        std::unique_ptr<KelvaneDataTypeBase> target = type().fresh();
        ASSERT_NE(target->Unpackage(broken.get()), 0);
        JsonPtr after = pack(*target);
        const int failedAt = path.front();
        // With four members and a failure at index 2, members 0 and 1 must match the full tree,
        // while 2 and 3 must still match the defaults.
        for (int i = 0; i < static_cast<int>(members.size()); ++i) {
            if (i == failedAt && path.size() > 1) {
                continue;  // the nested member itself may be half updated
            }
            // By name: an optional member at its default is not sent at all.
            const char* name = members[i].name;
            const cJSON* expected =
                cJSON_GetObjectItemCaseSensitive(i < failedAt ? full.get() : defaults.get(), name);
            const cJSON* got = cJSON_GetObjectItemCaseSensitive(after.get(), name);
            // The pointer comparison covers an optional member absent from both trees, as
            // cJSON_Compare returns false for null arguments.
            EXPECT_TRUE(got == expected || cJSON_Compare(got, expected, 1))
                << name << ": " << print(after.get());
        }
        // The filled source's base keys must not get through when a member fails, so both stay at
        // their defaults.
        EXPECT_EQ(target->getId(), "");
        EXPECT_EQ(target->getSequenceTag(), -1);
    }
}

// A member added after records were stored: a record without it still unpacks whole, with the
// member at its default; one at its default is not sent, so its peers see the record unchanged.
TEST_P(EventType, OptionalMembersMayBeMissingAndAreSentOnlyWhenSet) {
    std::unique_ptr<KelvaneDataTypeBase> source = filled();
    JsonPtr full = pack(*source);
    JsonPtr defaults = pack(*type().fresh());
    // A type without optional members passes with nothing checked.
    for (const MemberInfo& member : type().members()) {
        if (!member.optional) {
            continue;
        }
        SCOPED_TRACE(member.name);
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(full.get(), member.name), nullptr);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(defaults.get(), member.name), nullptr);

        JsonPtr without = duplicate(full.get());
        cJSON_DeleteItemFromObjectCaseSensitive(without.get(), member.name);
        std::unique_ptr<KelvaneDataTypeBase> target = type().fresh();
        // The comparison that follows looks keys up by name, so order does not count; a member
        // sent again at its default would show as an extra key.
        ASSERT_EQ(target->Unpackage(without.get()), 0) << print(without.get());
        // Everything else taken, the missing member not sent again.
        EXPECT_TRUE(cJSON_Compare(pack(*target).get(), without.get(), 1)) << packedText(*target);
    }
}

// Values of the wrong JSON type fail the whole unpacking; nothing is converted.
TEST_P(EventType, MistypedValuesFail) {
    JsonPtr full = pack(*filled());
    const std::vector<MemberInfo> members = type().members();
    for (const MemberInfo& member : members) {
        // Holds factories instead of nodes because the tree takes ownership of each replacement
        // and frees it.
        std::vector<std::pair<const char*, std::function<cJSON*()>>> wrong;
        switch (member.kind) {
            case Kind::Flag:
                wrong = {{"1", [] { return cJSON_CreateNumber(1); }},
                         {"0", [] { return cJSON_CreateNumber(0); }},
                         {"\"true\"", [] { return cJSON_CreateString("true"); }}};
                break;
            case Kind::Int:
            case Kind::UInt:
            case Kind::Real:
                wrong = {{"\"5\"", [] { return cJSON_CreateString("5"); }},
                         {"true", [] { return cJSON_CreateTrue(); }},
                         {"null", [] { return cJSON_CreateNull(); }}};
                break;
            case Kind::Text:
                wrong = {{"null", [] { return cJSON_CreateNull(); }},
                         {"5", [] { return cJSON_CreateNumber(5); }}};
                break;
            case Kind::Time:
                // The first value has the right JSON type but no digits, so the text itself must
                // be checked as well.
                wrong = {{"\"no digits\"", [] { return cJSON_CreateString("/Date()/"); }},
                         {"1600000000000", [] { return cJSON_CreateNumber(1600000000000.0); }}};
                break;
            case Kind::Nested:
                // An empty object is of the right type, yet fails because the nested type's
                // required keys are missing.
                wrong = {{"{}", [] { return cJSON_CreateObject(); }},
                         {"5", [] { return cJSON_CreateNumber(5); }},
                         {"\"x\"", [] { return cJSON_CreateString("x"); }}};
                break;
        }
        for (auto& [label, make] : wrong) {
            SCOPED_TRACE(std::string(member.name) + " = " + label);
            JsonPtr broken = duplicate(full.get());
            cJSON_ReplaceItemInObjectCaseSensitive(broken.get(), member.name, make());
            EXPECT_FALSE(unpackFresh(broken.get()));
        }
    }
}

TEST_P(EventType, CopyTakesOnlyItsOwnType) {
    std::unique_ptr<KelvaneDataTypeBase> target = filled(1);
    const std::string before = packedText(*target);

    // A source of another type, filled so that a wrong copy would show.
    HALInfo info = evtest::filled<HALInfo>(500);
    RequestType request = evtest::filled<RequestType>(500);
    KelvaneDataTypeBase* other = &info;
    const KelvaneDataTypeBase& targetRef = *target;
    // HALInfo would be a valid source for itself, so that one type is tried against RequestType
    // instead.
    if (typeid(targetRef) == typeid(HALInfo)) {
        other = &request;
    }
    EXPECT_EQ(target->copy(other), -22);
    EXPECT_EQ(packedText(*target), before);
    EXPECT_EQ(target->copy(nullptr), -22);
    EXPECT_EQ(packedText(*target), before);

    // Seed 1000 against the target's seed 1 makes sure that a copy which did nothing would be
    // noticed.
    std::unique_ptr<KelvaneDataTypeBase> source = filled(1000);
    ASSERT_EQ(target->copy(source.get()), 0);
    EXPECT_TRUE(equal(*target, *source));
    EXPECT_EQ(target->getId(), source->getId());
}

}  // namespace
