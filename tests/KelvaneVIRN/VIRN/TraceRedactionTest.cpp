// What leaves a trace section unchanged and what is masked.

#include <gtest/gtest.h>

#include <string>

#include "TraceRedaction.h"

namespace {

struct RedactionCase {
    const char* name;
    // Held as std::string so that a case can contain NUL bytes: the binary case is built with an
    // explicit length of 3, where a plain C string would end at its first byte.
    std::string input;
    std::string expected;
};

TEST(TraceRedactionTest, MasksCredentialsAndPasswordsOnly) {
    // The mask is four stars whatever the secret's length, so the output does not give the length
    // away. In a header value a first word followed by another stays as the scheme, so "Basic
    // dXNlcjpwYXNz" becomes "Basic ****", while the single word "s3cr3t" is masked whole. Names
    // must match in full: X-Authorization-Hint and PasswordHint keep their values.
    const RedactionCase cases[] = {
        {"basic credentials",
         "POST /api HTTP/1.1\r\nHost: cloud\r\nAuthorization: Basic dXNlcjpwYXNz\r\nAccept: */*\r\n\r\n",
         "POST /api HTTP/1.1\r\nHost: cloud\r\nAuthorization: Basic ****\r\nAccept: */*\r\n\r\n"},
        {"header name in any case, last line without line end", "authorization:\tBearer abc.def",
         "authorization:\tBearer ****"},
        {"proxy credentials", "Proxy-Authorization: Basic Zm9vOmJhcg==\n",
         "Proxy-Authorization: Basic ****\n"},
        {"a lone token is the secret", "Authorization: s3cr3t\r\n", "Authorization: ****\r\n"},
        {"empty header value", "Authorization:\r\n", "Authorization:\r\n"},
        {"other headers untouched", "X-Authorization-Hint: Basic keep\r\nAuthorizations: keep me\r\n",
         "X-Authorization-Hint: Basic keep\r\nAuthorizations: keep me\r\n"},
        {"registration body", R"({"DeviceSerial":"SN","Password":"ABC123","RegistrationCode":"1234"})",
         R"({"DeviceSerial":"SN","Password":"****","RegistrationCode":"1234"})"},
        {"formatted body", "{\n\t\"Password\":\t\"ABC123\"\n}", "{\n\t\"Password\":\t\"****\"\n}"},
        {"escaped quote inside the value", R"({"Password":"a\"b","x":1})", R"({"Password":"****","x":1})"},
        {"two passwords", R"([{"Password":"one"},{"Password" : "two"}])",
         R"([{"Password":"****"},{"Password" : "****"}])"},
        {"value cut off by the end", R"({"Password":"ABC)", R"({"Password":"****)"},
        {"backslash at the very end", "{\"Password\":\"AB\\", "{\"Password\":\"****"},
        {"key without a text value", R"({"Password":5,"PasswordHint":"x","Password"})",
         R"({"Password":5,"PasswordHint":"x","Password"})"},
        {"binary bytes pass through", std::string("\0\x01\xff", 3), std::string("\0\x01\xff", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pointer and size go in together, so the end of the text is set by the size: a password
        // cut off there gets its stars but no closing quote.
        EXPECT_EQ(KelvaneVIRN::redactSecrets(c.input.data(), c.input.size()), c.expected);
    }
}

}  // namespace
