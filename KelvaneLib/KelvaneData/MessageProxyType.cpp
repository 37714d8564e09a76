/*
 * Keeps a deep copy of a JSON object and writes it back member by member. Unpacking builds its
 * copy first, lets the base read the original node, and replaces the held tree only at the end;
 * packing copies the held members into the caller's object before the base packs. The copy
 * operations duplicate the tree, so no two objects own the same one.
 */
#include "MessageProxyType.h"

namespace Kelvane {

MessageProxyType::Tree MessageProxyType::duplicateOf(const cJSON* tree) {
    return Tree(tree != nullptr ? cJSON_Duplicate(tree, true) : nullptr);
}

MessageProxyType::MessageProxyType(const MessageProxyType& other)
    : KelvaneDataTypeBase(other), duplicate(duplicateOf(other.duplicate.get())) {}

MessageProxyType& MessageProxyType::operator=(const MessageProxyType& other) {
    if (this != &other) {
        KelvaneDataTypeBase::operator=(other);
        duplicate = duplicateOf(other.duplicate.get());
    }
    return *this;
}

bool MessageProxyType::_unpackageData(cJSON* node) {
    if (!cJSON_IsObject(node)) {
        return false;
    }
    Tree copied = duplicateOf(node);
    if (!copied) {
        return false;
    }
    // A refusal here leaves the held tree as it was, since duplicate has not been touched yet.
    if (!KelvaneDataTypeBase::_unpackageData(node)) {
        return false;
    }
    // Keys are matched without regard to case, like the base's readers; remove every spelling.
    while (cJSON_GetObjectItem(copied.get(), "_id") != nullptr) {
        // Each call removes one match, so {"_id":1,"_ID":2} takes two passes.
        cJSON_DeleteItemFromObject(copied.get(), "_id");
    }
    while (cJSON_GetObjectItem(copied.get(), "_sequence_tag") != nullptr) {
        cJSON_DeleteItemFromObject(copied.get(), "_sequence_tag");
    }
    duplicate = std::move(copied);
    return true;
}

bool MessageProxyType::_packageData(cJSON* object) {
    if (duplicate) {
        for (const cJSON* member = duplicate->child; member != nullptr; member = member->next) {
            // An item can belong to only one parent, so a copy is attached and the held tree can
            // be packed again.
            cJSON* item = cJSON_Duplicate(member, true);
            if (item == nullptr) {
                return false;
            }
            // A key that cannot be copied leaves the item with us.
            if (!cJSON_AddItemToObject(object, member->string, item)) {
                cJSON_Delete(item);
                return false;
            }
        }
    }
    return KelvaneDataTypeBase::_packageData(object);
}

int MessageProxyType::copy(const KelvaneDataTypeBase* source) {
    const auto* other = dynamic_cast<const MessageProxyType*>(source);
    if (other == nullptr) {
        return -1;
    }
    duplicate = duplicateOf(other->duplicate.get());
    return KelvaneDataTypeBase::copy(source);
}

}  // namespace Kelvane
