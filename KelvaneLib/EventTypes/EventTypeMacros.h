#pragma once
// The one rule by which every bus event type is built from its member list.
//
// A type is declared by a list macro naming its members in order, each with its kind:
//
//     #define KELVANE_MEMBERS_HALStatus(MEMBER) MEMBER(Flag, ready)
//
// and KELVANE_DECLARE_EVENT_TYPE(HALStatus) (in a header, inside namespace Kelvane) and
// KELVANE_DEFINE_EVENT_TYPE(HALStatus) (in one source file, inside namespace Kelvane) turn it into
// a class derived from KelvaneDataTypeBase with:
//   - a protected member per list entry, named as listed, at the default of its kind;
//   - public get_<name>() / set_<name>(value) for each member (the getter is deliberately not
//     const, as callers of the system expect);
//   - copy(): -22 and nothing changed for a null source or one of another dynamic type;
//   - BuildNewDataType(): a new default object owned by the caller;
//   - _packageData(): one key per member, named as the member, in list order, then the base keys;
//   - _unpackageData(): every key required (looked up without regard to case); on the first
//     missing or mistyped key it stops with false, leaving the members before it updated.
//
// Kinds: Int and UInt store a signed 32-bit value; UInt's accessors show it as unsigned, so
// 4294967295 is stored and sent as -1. Real (double), Flag (bool), Text (std::string),
// Time (DateTime, sent as "/Date(ms)/") and Nested<T> (another event type, sent as an object).
// OptionalInt and OptionalTime are members added to a type after its peers and stores were in
// use: sent only when not at their default, and a missing key leaves them at it (a present one
// must still have the right type), so records written before the addition still unpack.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "KelvaneData/DateTime.h"
#include "KelvaneData/KelvaneDataTypeBase.h"

namespace Kelvane {
namespace EventMember {

struct Int {
    using Stored = int32_t;
    using Get = int32_t;
    using Set = int32_t;
    static Get get(Stored& member) { return member; }
    static void set(Stored& member, Set value) { member = value; }
};

struct UInt {
    using Stored = int32_t;
    using Get = uint32_t;
    using Set = uint32_t;
    static Get get(Stored& member) { return static_cast<uint32_t>(member); }
    static void set(Stored& member, Set value) { member = static_cast<int32_t>(value); }
};

// Kinds whose getter hands out the member itself.
template <typename T, typename SetT = const T&>
struct ByReference {
    using Stored = T;
    using Get = T&;
    using Set = SetT;
    static Get get(Stored& member) { return member; }
    static void set(Stored& member, Set value) { member = value; }
};

struct Real : ByReference<double, double> {};
struct Flag : ByReference<bool, bool> {};
struct Text : ByReference<std::string> {
    using Get = const std::string&;
    static Get get(Stored& member) { return member; }
};
struct Time : ByReference<DateTime> {};
template <typename EventType>
struct Nested : ByReference<EventType> {};

// The stored form of an optional member: a distinct type, so packing and unpacking can tell it.
template <typename T>
struct OptionalValue {
    T value{};
};

struct OptionalInt {
    using Stored = OptionalValue<int32_t>;
    using Get = int32_t;
    using Set = int32_t;
    static Get get(Stored& member) { return member.value; }
    static void set(Stored& member, Set value) { member.value = value; }
};

struct OptionalTime {
    using Stored = OptionalValue<DateTime>;
    using Get = DateTime&;
    using Set = const DateTime&;
    static Get get(Stored& member) { return member.value; }
    static void set(Stored& member, Set value) { member.value = value; }
};

}  // namespace EventMember
}  // namespace Kelvane

#define KELVANE_EVENT_MEMBER_KIND_(KIND) ::Kelvane::EventMember::KIND

#define KELVANE_EVENT_ACCESSORS_(KIND, NAME)                       \
    KELVANE_EVENT_MEMBER_KIND_(KIND)::Get get_##NAME() {           \
        return KELVANE_EVENT_MEMBER_KIND_(KIND)::get(NAME);        \
    }                                                              \
    void set_##NAME(KELVANE_EVENT_MEMBER_KIND_(KIND)::Set value) { \
        KELVANE_EVENT_MEMBER_KIND_(KIND)::set(NAME, value);        \
    }

#define KELVANE_EVENT_FIELD_(KIND, NAME) KELVANE_EVENT_MEMBER_KIND_(KIND)::Stored NAME{};

#define KELVANE_EVENT_PACK_(KIND, NAME) &&_memberToJson(#NAME, NAME, object)
#define KELVANE_EVENT_UNPACK_(KIND, NAME) &&_memberFromJson(#NAME, &NAME, node)

#define KELVANE_DECLARE_EVENT_CLASS_(TYPE, MEMBERS)                                                         \
    class TYPE : public KelvaneDataTypeBase {                                                               \
      protected:                                                                                            \
        bool _packageData(cJSON* object) override;                                                          \
        bool _unpackageData(cJSON* node) override;                                                          \
                                                                                                            \
      public:                                                                                               \
        TYPE() = default;                                                                                   \
        TYPE(const TYPE&) = default;                                                                        \
        TYPE(TYPE&&) = default;                                                                             \
        TYPE& operator=(const TYPE&) = default;                                                             \
        TYPE& operator=(TYPE&&) = default;                                                                  \
        ~TYPE() override;                                                                                   \
        int copy(const KelvaneDataTypeBase* source) override;                                               \
        KelvaneDataTypeBase* BuildNewDataType() const override;                                             \
        MEMBERS(KELVANE_EVENT_ACCESSORS_)                                                                   \
                                                                                                            \
      protected:                                                                                            \
        MEMBERS(KELVANE_EVENT_FIELD_)                                                                       \
                                                                                                            \
      private:                                                                                              \
        /* The base's field readers, chosen by the member's stored type. */                                 \
        static bool _memberFromJson(const char* key, int32_t* target, cJSON* node) {                        \
            return _int_fromJson(key, target, node);                                                        \
        }                                                                                                   \
        static bool _memberFromJson(const char* key, double* target, cJSON* node) {                         \
            return _double_fromJson(key, target, node);                                                     \
        }                                                                                                   \
        static bool _memberFromJson(const char* key, bool* target, cJSON* node) {                           \
            return _bool_fromJson(key, target, node);                                                       \
        }                                                                                                   \
        static bool _memberFromJson(const char* key, std::string* target, cJSON* node) {                    \
            return _str_fromJson(key, target, node);                                                        \
        }                                                                                                   \
        static bool _memberFromJson(const char* key, KelvaneDataTypeBase* target, cJSON* node) {            \
            return _object_fromJson(key, target, node);                                                     \
        }                                                                                                   \
        template <typename T>                                                                               \
        static bool _memberFromJson(const char* key, ::Kelvane::EventMember::OptionalValue<T>* target,      \
                                    cJSON* node) {                                                          \
            return cJSON_GetObjectItem(node, key) == nullptr || _memberFromJson(key, &target->value, node); \
        }                                                                                                   \
        template <typename T>                                                                               \
        static bool _memberToJson(const char* key, T& value, cJSON* object) {                               \
            return _toJson(key, value, object);                                                             \
        }                                                                                                   \
        template <typename T>                                                                               \
        static bool _memberToJson(const char* key, ::Kelvane::EventMember::OptionalValue<T>& member,        \
                                  cJSON* object) {                                                          \
            return member.value == T{} || _toJson(key, member.value, object);                               \
        }                                                                                                   \
    };

#define KELVANE_DEFINE_EVENT_CLASS_(TYPE, MEMBERS)                                               \
    TYPE::~TYPE() = default;                                                                     \
    int TYPE::copy(const KelvaneDataTypeBase* source) {                                          \
        if (source == nullptr || typeid(*source) != typeid(TYPE)) {                              \
            return -22;                                                                          \
        }                                                                                        \
        *this = static_cast<const TYPE&>(*source);                                               \
        return 0;                                                                                \
    }                                                                                            \
    KelvaneDataTypeBase* TYPE::BuildNewDataType() const { return new TYPE(); }                   \
    bool TYPE::_packageData(cJSON* object) {                                                     \
        return true MEMBERS(KELVANE_EVENT_PACK_) && KelvaneDataTypeBase::_packageData(object);   \
    }                                                                                            \
    bool TYPE::_unpackageData(cJSON* node) {                                                     \
        return true MEMBERS(KELVANE_EVENT_UNPACK_) && KelvaneDataTypeBase::_unpackageData(node); \
    }

// TYPE's member list is the macro KELVANE_MEMBERS_<TYPE>.
#define KELVANE_DECLARE_EVENT_TYPE(TYPE) KELVANE_DECLARE_EVENT_CLASS_(TYPE, KELVANE_MEMBERS_##TYPE)
#define KELVANE_DEFINE_EVENT_TYPE(TYPE) KELVANE_DEFINE_EVENT_CLASS_(TYPE, KELVANE_MEMBERS_##TYPE)
