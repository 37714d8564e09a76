#pragma once
// Test helpers generated from the same member lists the event types are built from: the kind of
// each member, a non-default filling, member-wise equality and small cJSON utilities.

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "EventTypes.h"

namespace evtest {

using namespace Kelvane;

struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

inline std::string print(const cJSON* node) {
    char* text = cJSON_PrintUnformatted(node);
    std::string result = text != nullptr ? text : "<unprintable>";
    cJSON_free(text);
    return result;
}

inline JsonPtr pack(KelvaneDataTypeBase& object) {
    cJSON* out = nullptr;
    int rc = object.Package(&out);
    JsonPtr owner(out);
    return rc == 0 ? std::move(owner) : nullptr;
}

inline std::string packedText(KelvaneDataTypeBase& object) {
    JsonPtr tree = pack(object);
    return tree ? print(tree.get()) : "<packing failed>";
}

inline JsonPtr duplicate(const cJSON* node) { return JsonPtr(cJSON_Duplicate(node, 1)); }

enum class Kind { Int, UInt, Real, Flag, Text, Time, Nested };

template <typename K>
struct KindOf;
#define EVTEST_KIND(KIND)                         \
    template <>                                   \
    struct KindOf<EventMember::KIND> {            \
        static constexpr Kind value = Kind::KIND; \
        static constexpr bool optional = false;   \
    };
EVTEST_KIND(Int)
EVTEST_KIND(UInt)
EVTEST_KIND(Real)
EVTEST_KIND(Flag)
EVTEST_KIND(Text)
EVTEST_KIND(Time)
template <typename T>
struct KindOf<EventMember::Nested<T>> {
    static constexpr Kind value = Kind::Nested;
    static constexpr bool optional = false;
};
template <>
struct KindOf<EventMember::OptionalInt> {
    static constexpr Kind value = Kind::Int;
    static constexpr bool optional = true;
};
template <>
struct KindOf<EventMember::OptionalTime> {
    static constexpr Kind value = Kind::Time;
    static constexpr bool optional = true;
};

struct MemberInfo {
    const char* name;
    Kind kind;
    // Sent only when not at its default; may be missing when unpacking.
    bool optional;
};

// Catalogue<T>::name and Catalogue<T>::members(), from T's member list.
template <typename T>
struct Catalogue;

#define EVTEST_MEMBER_INFO(KIND, NAME) \
    MemberInfo{#NAME, KindOf<EventMember::KIND>::value, KindOf<EventMember::KIND>::optional},
#define EVTEST_CATALOGUE_ENTRY(TYPE)                                                                      \
    template <>                                                                                           \
    struct Catalogue<TYPE> {                                                                              \
        static constexpr const char* name = #TYPE;                                                        \
        static std::vector<MemberInfo> members() { return {KELVANE_MEMBERS_##TYPE(EVTEST_MEMBER_INFO)}; } \
    };
KELVANE_EVENT_TYPES(EVTEST_CATALOGUE_ENTRY)

#define EVTEST_TYPE_NAME(TYPE) #TYPE,
inline std::vector<std::string> catalogueNames() { return {KELVANE_EVENT_TYPES(EVTEST_TYPE_NAME)}; }

// fill(object, seed) gives every member (nested ones and their base keys included) a value other
// than its default, distinct from the values of the other members; equal() compares member-wise,
// base keys included.
#define EVTEST_DECLARE_HELPERS(TYPE)           \
    inline void fill(TYPE& object, int& seed); \
    inline bool equal(TYPE& a, TYPE& b);
KELVANE_EVENT_TYPES(EVTEST_DECLARE_HELPERS)

template <typename V>
V sample(int& seed) {
    const int n = seed++;
    if constexpr (std::is_same_v<V, int32_t>) {
        return -100000 - n;
    } else if constexpr (std::is_same_v<V, uint32_t>) {
        // Above the signed range: travels as a negative number.
        return 3000000000u + static_cast<uint32_t>(n);
    } else if constexpr (std::is_same_v<V, double>) {
        return n + 0.25;
    } else if constexpr (std::is_same_v<V, bool>) {
        return true;
    } else if constexpr (std::is_same_v<V, std::string>) {
        return "text " + std::to_string(n);
    } else if constexpr (std::is_same_v<V, DateTime>) {
        // Whole milliseconds: the bus form carries no finer time.
        return DateTime(Timespec64(1600000000 + n, 123000000), false);
    } else {
        V nested;
        fill(nested, seed);
        nested.setId("nested " + std::to_string(n));
        nested.setSequenceTag(n);
        return nested;
    }
}

template <typename A>
bool same(A&& a, A&& b) {
    using V = std::decay_t<A>;
    if constexpr (std::is_base_of_v<KelvaneDataTypeBase, V> && !std::is_same_v<V, DateTime>) {
        return equal(a, b);
    } else {
        return a == b;
    }
}

#define EVTEST_FILL(KIND, NAME) object.set_##NAME(sample<std::decay_t<decltype(object.get_##NAME())>>(seed));
#define EVTEST_EQUAL(KIND, NAME) &&same(a.get_##NAME(), b.get_##NAME())
#define EVTEST_DEFINE_HELPERS(TYPE)                                                                      \
    inline void fill(TYPE& object, int& seed) {                                                          \
        (void)object;                                                                                    \
        (void)seed;                                                                                      \
        KELVANE_MEMBERS_##TYPE(EVTEST_FILL)                                                              \
    }                                                                                                    \
    inline bool equal(TYPE& a, TYPE& b) {                                                                \
        return a.getId() == b.getId() && a.getSequenceTag() == b.getSequenceTag()                        \
                                                                   KELVANE_MEMBERS_##TYPE(EVTEST_EQUAL); \
    }
KELVANE_EVENT_TYPES(EVTEST_DEFINE_HELPERS)

// A filled object of type T with its own base keys set.
template <typename T>
T filled(int seed = 1) {
    T object;
    fill(object, seed);
    object.setId("top " + std::to_string(seed));
    object.setSequenceTag(seed);
    return object;
}

}  // namespace evtest
