/*
 * Checks the pieces used to trust an update. The first is a strict base64 codec. The second
 * decodes a 32-byte public key. The third is VerifyUpdateSignature, which checks a one-line base64
 * signature text against the exact message bytes with that key. Both keys are generated afresh by
 * zrel::SigningKey for each signature test, so no signature is a fixed string.
 */
#include "UpdateSignature.h"

#include <string>

#include <gtest/gtest.h>

#include "SigningKey.h"

namespace {

// Strict base64: one text per byte string, so a signature file cannot hide anything beside the signature.
struct Base64Case
{
    const char* name;
    std::string text;
    bool valid;
    std::string bytes;
};

void PrintTo(const Base64Case& c, std::ostream* os)
{
    *os << c.name;
}

class Base64Test : public ::testing::TestWithParam<Base64Case>
{
};

TEST_P(Base64Test, DecodesOnlyTheCanonicalForm)
{
    const Base64Case& c = GetParam();
    // The output is pre-filled so the test can see that a rejected text leaves it untouched rather
    // than half-decoded.
    std::string bytes = "unchanged";
    EXPECT_EQ(DecodeBase64(c.text, bytes), c.valid);
    EXPECT_EQ(bytes, c.valid ? c.bytes : "unchanged");
    if (c.valid) {
        // Round trip: encoding the decoded bytes must give back the very same text, which is what
        // makes each byte string have one text.
        EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    }
}

// "Zh==" is refused because "h" sets a bit under the padding that encoding one byte leaves at
// zero. "Zg==" carries the same byte "f" with those bits clear.
const Base64Case kBase64Cases[] = {
    {"Empty", "", true, ""},
    {"OneByte", "Zg==", true, "f"},
    {"TwoBytes", "Zm8=", true, "fo"},
    {"ThreeBytes", "Zm9v", true, "foo"},
    {"HighBytesAndBothExtraLetters", "/+8A", true, std::string("\xff\xef\x00", 3)},
    {"MissingPadding", "Zg", false, ""},
    {"LineBreakInside", "Zm9v\nZm9v", false, ""},
    {"Blank", "Zm9 ", false, ""},
    {"PaddingInTheMiddle", "Zg==Zm9v", false, ""},
    {"ThreePaddings", "Z===", false, ""},
    {"LetterAfterPadding", "Zg=v", false, ""},
    {"UrlAlphabet", "_-8A", false, ""},
    {"LooseBitsUnderPadding", "Zh==", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, Base64Test, ::testing::ValuesIn(kBase64Cases),
                         [](const ::testing::TestParamInfo<Base64Case>& info) { return info.param.name; });

TEST(UpdatePublicKeyTest, OnlyThirtyTwoBytesInBase64)
{
    std::string key;
    // 32 bytes encode to 44 characters ending in one padding sign. 31 or 33 bytes are refused, and
    // so is a trailing line end.
    EXPECT_TRUE(DecodeUpdatePublicKey(EncodeBase64(std::string(32, 'k')), key));
    EXPECT_EQ(key, std::string(32, 'k'));
    EXPECT_FALSE(DecodeUpdatePublicKey(EncodeBase64(std::string(31, 'k')), key));
    EXPECT_FALSE(DecodeUpdatePublicKey(EncodeBase64(std::string(33, 'k')), key));
    EXPECT_FALSE(DecodeUpdatePublicKey(EncodeBase64(std::string(32, 'k')) + "\n", key));
}

class UpdateSignatureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // Two distinct keys, so a signature made with the other one must fail against m_publicKey.
        ASSERT_TRUE(zrel::SigningKey::Generate(m_key, error)) << error;
        ASSERT_TRUE(zrel::SigningKey::Generate(m_otherKey, error)) << error;
        ASSERT_TRUE(DecodeUpdatePublicKey(m_key.PublicKeyBase64(), m_publicKey));
    }
    std::string signatureText(const zrel::SigningKey& key, const std::string& message) const
    {
        // The signature text ends with a line end, like a one-line signature file.
        return EncodeBase64(key.Sign(message)) + "\n";
    }

    zrel::SigningKey m_key;
    zrel::SigningKey m_otherKey;
    std::string m_publicKey;
    const std::string m_message = "[Version]\nversion=1.0.3\n";
};

TEST_F(UpdateSignatureTest, VerifiesTheExactBytesWithTheKey)
{
    const std::string text = signatureText(m_key, m_message);
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, text), SignatureCheck::Valid);
    // One line with or without its line end, Unix or Windows.
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, text.substr(0, text.size() - 1)), SignatureCheck::Valid);
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, text.substr(0, text.size() - 1) + "\r\n"),
              SignatureCheck::Valid);

    // One extra byte in the message already fails, so the message is checked exactly as given,
    // with no trimming.
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message + "\n", text), SignatureCheck::Mismatch);
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, "[Version]\nversion=1.0.4\n", text), SignatureCheck::Mismatch);
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, signatureText(m_otherKey, m_message)),
              SignatureCheck::Mismatch);
    // Only one trailing line end is tolerated. A second one makes the text not base64, as does an
    // HTML error page.
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, text + "\n"), SignatureCheck::NotBase64);
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, "<html>404</html>"), SignatureCheck::NotBase64);
    // 63 well-formed bytes decode, but they are refused by their length.
    EXPECT_EQ(VerifyUpdateSignature(m_publicKey, m_message, EncodeBase64(std::string(63, 's'))),
              SignatureCheck::WrongLength);
    // An empty key raises no error of its own; the signature simply does not match.
    EXPECT_EQ(VerifyUpdateSignature("", m_message, text), SignatureCheck::Mismatch);
}

} // namespace
