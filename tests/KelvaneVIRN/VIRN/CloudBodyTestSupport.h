/*
 * Turns a body into an owned cJSON tree and checks such a tree against expected JSON text. A test
 * calls serialize() and passes the result to expectTree(), which parses the text and compares
 * values and key order in two separate steps. Trees are held in a Json, which frees them when it
 * goes out of scope.
 */
#pragma once
// Comparing a body's cJSON tree with the JSON text it should be: same values (numbers to within
// double rounding) and same key order at every level.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KelvaneVIRNDataBody.h"

namespace KelvaneVIRN::test {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

inline Json serialize(KelvaneVIRNDataBody& body) {
    cJSON* tree = nullptr;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(body.Serialize(&tree), 0);
    return Json(tree);
}

inline std::string printed(const cJSON* json) {
    char* text = cJSON_PrintUnformatted(json);
    std::string result = text == nullptr ? "<null>" : text;
    cJSON_free(text);
    return result;
}

// Walks depth first and records one path per node: {"a":[{"b":1}]} gives "/a", "/a/[]", "/a/[]/b".
inline void collectKeyOrder(const cJSON* json, const std::string& path, std::vector<std::string>& out) {
    for (const cJSON* child = json == nullptr ? nullptr : json->child; child != nullptr;
         child = child->next) {
        std::string childPath = path + "/" + (child->string != nullptr ? child->string : "[]");
        out.push_back(childPath);
        collectKeyOrder(child, childPath, out);
    }
}

inline void expectTree(const cJSON* actual, const std::string& expectedText) {
    Json expected(cJSON_Parse(expectedText.c_str()));
    ASSERT_NE(expected, nullptr) << "bad expected JSON: " << expectedText;
    // cJSON_Compare ignores the order of object members, so the order is checked through the path
    // lists below.
    EXPECT_TRUE(cJSON_Compare(actual, expected.get(), true))
        << "actual:   " << printed(actual) << "\nexpected: " << expectedText;
    std::vector<std::string> actualOrder;
    std::vector<std::string> expectedOrder;
    collectKeyOrder(actual, "", actualOrder);
    collectKeyOrder(expected.get(), "", expectedOrder);
    EXPECT_EQ(actualOrder, expectedOrder);
}

}  // namespace KelvaneVIRN::test
