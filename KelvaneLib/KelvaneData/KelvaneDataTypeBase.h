#pragma once
// The base of every bus payload: its JSON conversion and two optional bookkeeping keys,
// "_id" (written when not empty) and "_sequence_tag" (written when 0 or more).
//
// A payload packs itself into a cJSON object (_packageData) and unpacks itself from a node
// (_unpackageData); derived classes write their members first and call the base last. Unpacking
// is strict: a missing or mistyped member fails the whole unpacking.
//
// Ownership: payloads are plain values. Objects returned by BuildNewDataType() and by the
// two-argument Unpackage() belong to the caller, who deletes them through the base.
// Thread safety: none; an object shared between threads is guarded by its owner.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

namespace Kelvane {

class KelvaneDataTypeBase {
protected:
    // Virtual slots in the system's fixed order: _packageData, _unpackageData, destructor,
    // copy, BuildNewDataType.
    virtual bool _packageData(cJSON* object);
    virtual bool _unpackageData(cJSON* node);

public:
    KelvaneDataTypeBase() = default;
    KelvaneDataTypeBase(const KelvaneDataTypeBase&) = default;
    KelvaneDataTypeBase(KelvaneDataTypeBase&&) = default;
    KelvaneDataTypeBase& operator=(const KelvaneDataTypeBase&) = default;
    KelvaneDataTypeBase& operator=(KelvaneDataTypeBase&&) = default;
    virtual ~KelvaneDataTypeBase() = default;

    // Copies "_id" and the sequence tag. Derived versions return -22 for a null source or one of
    // another dynamic type, leaving this object as it was.
    virtual int copy(const KelvaneDataTypeBase* source);
    // A new default object of the same dynamic type, owned by the caller.
    virtual KelvaneDataTypeBase* BuildNewDataType() const = 0;

    const std::string& getId() const { return id; }
    void setId(const std::string& value) { id = value; }
    int32_t getSequenceTag() const { return sequence_tag; }
    void setSequenceTag(int32_t value) { sequence_tag = value; }

    // Replaces `text` with the formatted JSON of this object; leaves it untouched on failure.
    bool ToJson(std::string& text);
    // False when the text does not parse or does not unpack.
    bool FromJson(const std::string& text);

    // Creates an object in *out (the caller owns it in every case) and packs into it.
    // 0; -12 when no object could be created; when packing fails, packagingFailure(): -1 (the
    // payload cannot be written) or -12 (memory ran out).
    int Package(cJSON** out);
    // Builds a new object of this dynamic type into *out and unpacks the node into it: 0 (the
    // caller owns *out), -12 when nothing could be built, -22 when the node does not unpack
    // (the new object is deleted and *out must not be used).
    int Unpackage(cJSON* node, KelvaneDataTypeBase** out) const;
    // Unpacks the node into this object: 0 or -22.
    int Unpackage(cJSON* node);

    // Gives the payload a new random UUID unless it already has an id.
    void generate_id();

protected:
    // Field writers: add `key` to `object`; false when it could not be added (memory ran out).
    // The payload form also fails when the member itself does.
    static bool _toJson(const char* key, int value, cJSON* object);
    static bool _toJson(const char* key, const std::string& value, cJSON* object);
    static bool _toJson(const char* key, const char* value, cJSON* object);
    static bool _toJson(const char* key, double value, cJSON* object);
    static bool _toJson(const char* key, bool value, cJSON* object);
    static bool _toJson(const char* key, KelvaneDataTypeBase& value, cJSON* object);

    // Field readers: true when the value was taken; on false the target is unchanged. Keys are
    // looked up without regard to ASCII case, the first match wins. A number past the double
    // range (infinity once parsed) is refused by the double reader.
    static bool _int_fromJson(const char* key, int* target, cJSON* object);
    static bool _str_fromJson(const char* key, std::string* target, cJSON* object);
    static bool _double_fromJson(const char* key, double* target, cJSON* object);
    static bool _bool_fromJson(const char* key, bool* target, cJSON* object);
    static bool _object_fromJson(const char* key, KelvaneDataTypeBase* target, cJSON* object);

    // For derived classes that pack or unpack a member payload themselves.
    static bool packageMember(KelvaneDataTypeBase& member, cJSON* object) { return member._packageData(object); }
    static bool unpackageMember(KelvaneDataTypeBase& member, cJSON* node) { return member._unpackageData(node); }

    // What Package reports when _packageData failed: -1, the payload cannot be written. A payload
    // whose packing fails only when memory runs out reports -12, which publishers try again.
    // (Declared after the fixed slots above, which keep their order.)
    virtual int packagingFailure() const { return -1; }

private:
    std::string id;
    int32_t sequence_tag = -1;
};

// A JSON number's integer value: truncated toward zero, saturated at the signed 32-bit limits.
int32_t jsonNumberToInt32(double value);

}  // namespace Kelvane
