#pragma once
// The credentials a machine registers with the cloud: its serial, a fresh random password and
// registration code, and an HMAC-SHA1 signature over them keyed by the machine's identity key.
//
// A plain value; no thread safety. The password is a secret: it goes to the cloud in Encode()'s
// object and nowhere else.

#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace KelvaneVIRN {

class AuthenticationCredentials {
  public:
    // Fills `length` bytes with cryptographic randomness; 1 on success (RAND_bytes' contract).
    using RandomSource = int (*)(unsigned char* buffer, int length);

    // Draws a new password (64 of 'A'-'Z', '0'-'9') and registration code (8 digits). When the
    // random source fails, both stay empty: such credentials cannot be signed.
    explicit AuthenticationCredentials(const std::string& serialNumber, RandomSource randomSource = nullptr);
    AuthenticationCredentials(const std::string& serialNumber, const std::string& pass,
                              const std::string& code);
    virtual ~AuthenticationCredentials();

    // signature := one-line base64 of HMAC-SHA1(password + registrationCode + serial) keyed by
    // `key`. 0, or -1 with the signature unchanged when there is no password or code to sign
    // or the HMAC gives no output.
    int Sign(const std::string& key);
    // {"DeviceSerial", "Password", "RegistrationCode", "Signature" (only once signed)}; a new
    // object owned by the caller, null when memory ran out.
    cJSON* Encode() const;
    // Credentials from the three texts of an encoded object; throws the int 22 when one is
    // missing or not a string.
    static AuthenticationCredentials Decode(const cJSON* object);

    // Standard base64 of the bytes; with `oneLine` no line breaks, else one every 64 characters.
    static std::string base64(const unsigned char* bytes, int length, bool oneLine);
    // Decodes base64 text into a new zero-filled buffer as long as the text; returns the number
    // of bytes decoded (0 for text that is not base64).
    static int unbase64(const std::string& text, std::unique_ptr<unsigned char[]>& out);

    std::string serial;
    std::string password;
    std::string registrationCode;
    std::string signature;
};

}  // namespace KelvaneVIRN
