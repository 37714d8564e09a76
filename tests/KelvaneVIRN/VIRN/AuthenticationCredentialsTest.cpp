// Registration credentials: random password and code, the HMAC-SHA1 signature the cloud
// checks, the posted JSON, and the refusal to register credentials without real randomness.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "AuthenticationCredentials.h"
#include "CloudBodyTestSupport.h"

namespace {

using KelvaneVIRN::AuthenticationCredentials;
using KelvaneVIRN::test::expectTree;
using KelvaneVIRN::test::Json;

// 64 characters, the length of a generated password: the 36 letters and digits once, then the
// first 28 again. It is also the password that countingSource's bytes have to produce.
const std::string kPassword = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ01";

// One signing input and its expected Base64 signature. Against the first case, the next three
// change a single character of the key, the code or the serial, so a signature that left one of
// them out would fail.
struct SignCase {
    const char* code;
    const char* serial;
    const char* key;
    const char* signature;
};

TEST(AuthenticationCredentialsTest, SignatureMatchesOpenSslsCommandLine) {
    // Each expected value is
    //   printf %s "$PASSWORD$CODE$SERIAL" | openssl dgst -sha1 -hmac "$KEY" -binary | base64
    // (for the empty key: -mac HMAC -macopt hexkey:00, the same key once padded).
    const SignCase cases[] = {
        {"12345678", "SN-4711", "identity-key", "aIGXfnSqSlOGMI6YEe9jiIOHUsg="},
        {"12345678", "SN-4711", "identity-kez", "2tRTjrpGxVWwkd1Q4+ZrDPciOy4="},
        {"12345679", "SN-4711", "identity-key", "RGzLxwNwOrHid6syBjDBpQt8xzk="},
        {"12345678", "SN-4712", "identity-key", "BI9O9ky91FVtg6FO1jv7hw0CSvM="},
        {"12345678", "SN-4711", "", "R9zOHi6wPhhVhGtN1YtERFGjlqA="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.serial + " " + c.key);
        // The constructor takes serial, password, code, while the signed text is password, code,
        // serial. Swapping two arguments still compiles but gives another signature.
        AuthenticationCredentials credentials(c.serial, kPassword, c.code);
        ASSERT_EQ(credentials.Sign(c.key), 0);
        EXPECT_EQ(credentials.signature, c.signature);
        // An SHA-1 digest has 20 bytes: six groups of three and a rest of two, so seven groups of
        // four characters, the last ending in one '='.
        EXPECT_EQ(credentials.signature.size(), 28u);
    }
}

TEST(AuthenticationCredentialsTest, FreshCredentialsAreRandomAndWellFormed) {
    const std::regex passwordForm("^[A-Z0-9]{64}$");
    const std::regex codeForm("^[0-9]{8}$");
    std::set<std::string> passwords;
    // The set drops duplicates, so a single repeated password among the fifty leaves fewer than 50
    // entries.
    for (int i = 0; i < 50; ++i) {
        AuthenticationCredentials credentials("SN-1");
        EXPECT_EQ(credentials.serial, "SN-1");
        EXPECT_TRUE(std::regex_match(credentials.password, passwordForm)) << credentials.password;
        EXPECT_TRUE(std::regex_match(credentials.registrationCode, codeForm)) << credentials.registrationCode;
        EXPECT_EQ(credentials.signature, "");
        passwords.insert(credentials.password);
    }
    EXPECT_EQ(passwords.size(), 50u);
}

// Stands in for the random source and returns 1 for success. The counter is static and runs on
// from call to call, so the password and the code get consecutive bytes however the constructor
// splits its requests. A second use in the same process would not start at 0 again.
int countingSource(unsigned char* buffer, int length) {
    static unsigned int next = 0;
    for (int i = 0; i < length; ++i) {
        // The cast keeps the low eight bits, so after 255 the bytes start over at 0.
        buffer[i] = static_cast<unsigned char>(next++);
    }
    return 1;
}

// Returns 0 for failure and does not touch the buffer, so whatever the constructor had in it must
// not end up as a password.
int failingSource(unsigned char*, int) { return 0; }

TEST(AuthenticationCredentialsTest, EachRandomByteBecomesOneCharacter) {
    // Byte 35 gives '9' and byte 36 starts over at 'A'; byte 63 gives 63 mod 36 = 27, the '1' that
    // ends the password. For the code, byte 64 gives '4', 69 gives '9', 70 gives '0' and 71 gives
    // '1'.
    AuthenticationCredentials credentials("SN-1", countingSource);
    // Bytes 0..63 (b mod 36 over A-Z, 0-9), then 64..71 for the code (b mod 10).
    EXPECT_EQ(credentials.password, kPassword);
    EXPECT_EQ(credentials.registrationCode, "45678901");
}

TEST(AuthenticationCredentialsTest, FailedRandomSourceGivesNothingToRegister) {
    // The constructor does not throw when the source fails. The empty password and code show it,
    // and Sign() then returns -1 and leaves the signature empty.
    AuthenticationCredentials credentials("SN-1", failingSource);
    EXPECT_EQ(credentials.password, "");
    EXPECT_EQ(credentials.registrationCode, "");
    EXPECT_EQ(credentials.Sign("identity-key"), -1);
    EXPECT_EQ(credentials.signature, "");
}

TEST(AuthenticationCredentialsTest, EncodeCarriesTheSignatureOnlyOnceSigned) {
    AuthenticationCredentials credentials("SN-4711", kPassword, "12345678");
    // Encode() hands over a tree that the caller has to free, which Json does. Before Sign() the
    // tree has no "Signature" key at all, not one with an empty text.
    Json unsigned_(credentials.Encode());
    expectTree(unsigned_.get(), R"({"DeviceSerial":"SN-4711","Password":")" + kPassword +
                                    R"(","RegistrationCode":"12345678"})");
    ASSERT_EQ(credentials.Sign("identity-key"), 0);
    Json signed_(credentials.Encode());
    expectTree(signed_.get(),
               R"({"DeviceSerial":"SN-4711","Password":")" + kPassword +
                   R"(","RegistrationCode":"12345678","Signature":"aIGXfnSqSlOGMI6YEe9jiIOHUsg="})");

    // Decode() reads the three texts but not the "Signature" that this tree holds, so decoded
    // credentials count as unsigned until Sign() is called on them.
    AuthenticationCredentials decoded = AuthenticationCredentials::Decode(signed_.get());
    EXPECT_EQ(decoded.serial, "SN-4711");
    EXPECT_EQ(decoded.password, kPassword);
    EXPECT_EQ(decoded.registrationCode, "12345678");
    EXPECT_EQ(decoded.signature, "");
}

TEST(AuthenticationCredentialsTest, DecodeThrows22ForAMissingOrMistypedText) {
    // Each of the three keys is missing once; then a number and a null stand where a text is
    // required.
    const char* const damaged[] = {
        R"({"Password":"P","RegistrationCode":"1"})",
        R"({"DeviceSerial":"S","RegistrationCode":"1"})",
        R"({"DeviceSerial":"S","Password":"P"})",
        R"({"DeviceSerial":"S","Password":"P","RegistrationCode":1})",
        R"({"DeviceSerial":null,"Password":"P","RegistrationCode":"1"})",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        Json json(cJSON_Parse(text));
        // The texts are valid JSON, so the failure has to come from Decode() and not from the
        // parser.
        ASSERT_NE(json, nullptr);
        try {
            // The error is thrown as a plain int. Returning normally reaches ADD_FAILURE, and an
            // exception of another type is not caught here and fails the test as well.
            AuthenticationCredentials::Decode(json.get());
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, 22);
        }
    }
}

TEST(AuthenticationCredentialsTest, Base64WithAndWithoutLineBreaksDecodesBack) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        // 37 is odd, so the low eight bits of i * 37 differ for all 100 values of i. They include
        // zero and values above 127, which code that treats the bytes as text would spoil.
        bytes.push_back(static_cast<char>(i * 37));
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string oneLine = AuthenticationCredentials::base64(data, 100, true);
    std::string broken = AuthenticationCredentials::base64(data, 100, false);
    // 100 bytes are 33 groups of three and one byte over: 34 groups of four, 136 characters.
    EXPECT_EQ(oneLine.size(), 136u);
    EXPECT_EQ(oneLine.find('\n'), std::string::npos);
    // The broken form has lines of 64, 64 and 8 characters, each closed by a line feed, the last
    // one too.
    EXPECT_EQ(broken,
              oneLine.substr(0, 64) + "\n" + oneLine.substr(64, 64) + "\n" + oneLine.substr(128) + "\n");
    EXPECT_EQ(AuthenticationCredentials::base64(reinterpret_cast<const unsigned char*>("foob"), 4, true),
              "Zm9vYg==");

    for (const std::string& text : {oneLine, broken}) {
        std::unique_ptr<unsigned char[]> out;
        // unbase64() allocates the output, passes it out through `out` and returns the number of
        // bytes. That count is needed, since the data holds a zero and cannot be measured as a C
        // string.
        ASSERT_EQ(AuthenticationCredentials::unbase64(text, out), 100);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), 100), bytes);
    }
}

}  // namespace
