/*
 * Makes, signs and serialises one machine's registration credentials. A new object draws its
 * password and code from the random source, or takes all three texts from the caller or, through
 * Decode(), from JSON; Sign() then computes the signature and Encode() writes whatever the fields
 * hold at that moment. The signature is not refreshed when another field changes, so Sign() comes
 * after the last change and before Encode(). The two base64 helpers run OpenSSL BIO chains and
 * touch no member.
 */
#include "AuthenticationCredentials.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include "KelvaneErrorLog.h"

namespace KelvaneVIRN {

namespace {

constexpr int kPasswordLength = 64;
constexpr int kCodeLength = 8;

// Maps each random byte to one character of `alphabet` by b mod size, as credentials have always
// been made; the bias costs well under one bit of the password's ~330.
std::string drawText(AuthenticationCredentials::RandomSource randomSource, int length, const char* alphabet,
                     unsigned int alphabetSize) {
    // Sized for the longest text drawn here, so `length` must not exceed 64.
    unsigned char bytes[kPasswordLength];
    if (randomSource(bytes, length) != 1) {
        return {};
    }
    std::string text(static_cast<size_t>(length), '\0');
    for (int i = 0; i < length; ++i) {
        // 256 is no multiple of 36: bytes 252 to 255 wrap round to 'A'-'D', which therefore come
        // up 8 times in 256 against 7 for the others.
        text[i] = alphabet[bytes[i] % alphabetSize];
    }
    OPENSSL_cleanse(bytes, sizeof(bytes));
    return text;
}

// Frees a BIO chain on every path.
struct BioChain {
    BIO* bio;
    ~BioChain() { BIO_free_all(bio); }
};

}  // namespace

AuthenticationCredentials::AuthenticationCredentials(const std::string& serialNumber,
                                                     RandomSource randomSource)
    : serial(serialNumber) {
    if (randomSource == nullptr) {
        randomSource = RAND_bytes;
    }
    password = drawText(randomSource, kPasswordLength, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 36);
    registrationCode = drawText(randomSource, kCodeLength, "0123456789", 10);
    if (password.empty() || registrationCode.empty()) {
        // A guessable password must never be registered: leave nothing to sign.
        KLOG_ERROR("No random bytes for the registration credentials: {}",
                   ERR_error_string(ERR_get_error(), nullptr));
        password.clear();
        registrationCode.clear();
    }
}

AuthenticationCredentials::AuthenticationCredentials(const std::string& serialNumber, const std::string& pass,
                                                     const std::string& code)
    : serial(serialNumber), password(pass), registrationCode(code) {}

AuthenticationCredentials::~AuthenticationCredentials() = default;

int AuthenticationCredentials::Sign(const std::string& key) {
    if (password.empty() || registrationCode.empty()) {
        KLOG_ERROR("Registration credentials for {} have no password or code to sign", serial);
        return -1;
    }
    // The fields are joined without separators, so whoever verifies the signature must join them
    // in this same order. This copy holds the password, hence the wipe after the HMAC.
    std::string message = password + registrationCode + serial;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // A std::string's data() is never null, so an empty key is a key of no bytes.
    const unsigned char* result =
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &digestLength);
    OPENSSL_cleanse(message.data(), message.size());
    if (result == nullptr || digestLength == 0) {
        KLOG_ERROR("HMAC of the registration credentials for {} failed", serial);
        return -1;
    }
    // A SHA-1 digest is 20 bytes, so the signature is 28 characters long, the last one '='.
    signature = base64(digest, static_cast<int>(digestLength), true);
    return 0;
}

cJSON* AuthenticationCredentials::Encode() const {
    cJSON* object = cJSON_CreateObject();
    if (object == nullptr) {
        return nullptr;
    }
    // Stops at the first add that fails; deleting the object below also frees the texts added
    // before it.
    bool ok =
        cJSON_AddStringToObject(object, "DeviceSerial", serial.c_str()) != nullptr &&
        cJSON_AddStringToObject(object, "Password", password.c_str()) != nullptr &&
        cJSON_AddStringToObject(object, "RegistrationCode", registrationCode.c_str()) != nullptr &&
        (signature.empty() || cJSON_AddStringToObject(object, "Signature", signature.c_str()) != nullptr);
    if (!ok) {
        cJSON_Delete(object);
        return nullptr;
    }
    return object;
}

AuthenticationCredentials AuthenticationCredentials::Decode(const cJSON* object) {
    const cJSON* serialItem = cJSON_GetObjectItemCaseSensitive(object, "DeviceSerial");
    const cJSON* passwordItem = cJSON_GetObjectItemCaseSensitive(object, "Password");
    const cJSON* codeItem = cJSON_GetObjectItemCaseSensitive(object, "RegistrationCode");
    // A null `object` gives three null items and ends here too. A "Signature" is not read, so the
    // result is unsigned until Sign() runs.
    if (!cJSON_IsString(serialItem) || !cJSON_IsString(passwordItem) || !cJSON_IsString(codeItem)) {
        throw 22;
    }
    return AuthenticationCredentials(serialItem->valuestring, passwordItem->valuestring,
                                     codeItem->valuestring);
}

std::string AuthenticationCredentials::base64(const unsigned char* bytes, int length, bool oneLine) {
    BIO* encoder = BIO_new(BIO_f_base64());
    BIO* sink = BIO_new(BIO_s_mem());
    if (encoder == nullptr || sink == nullptr) {
        BIO_free(encoder);
        BIO_free(sink);
        return {};
    }
    // BIO_push returns the encoder, now the head of the chain; freeing it frees the sink as well,
    // so neither may be freed singly from here on.
    BioChain chain{BIO_push(encoder, sink)};
    if (oneLine) {
        BIO_set_flags(chain.bio, BIO_FLAGS_BASE64_NO_NL);
    }
    if (length > 0 && BIO_write(chain.bio, bytes, length) != length) {
        return {};
    }
    // The encoder holds back an incomplete group until the flush, which also writes the '='
    // padding.
    if (BIO_flush(chain.bio) != 1) {
        return {};
    }
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(sink, &memory);
    // The memory belongs to the sink: the string is copied out before `chain` frees it.
    return std::string(memory->data, memory->length);
}

int AuthenticationCredentials::unbase64(const std::string& text, std::unique_ptr<unsigned char[]>& out) {
    // Decoding shrinks the text to about three quarters, so the result fits and a zero byte
    // follows it.
    out.reset(new unsigned char[text.size() + 1]());
    BIO* decoder = BIO_new(BIO_f_base64());
    // Reads `text` in place without copying it, so `text` must outlive the chain.
    BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (decoder == nullptr || source == nullptr) {
        BIO_free(decoder);
        BIO_free(source);
        return 0;
    }
    BioChain chain{BIO_push(decoder, source)};
    // Without line breaks the decoder must be told so, or it waits for a line that never ends.
    if (text.find('\n') == std::string::npos) {
        BIO_set_flags(chain.bio, BIO_FLAGS_BASE64_NO_NL);
    }
    int decoded = BIO_read(chain.bio, out.get(), static_cast<int>(text.size()));
    return decoded < 0 ? 0 : decoded;
}

}  // namespace KelvaneVIRN
