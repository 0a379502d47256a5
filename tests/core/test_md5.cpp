/*
 * Checks an MD5 digester against the published test vectors, a million-byte file, a multi-chunk
 * file, piecewise updates and a missing file. Each file case writes bytes into the fixture's
 * scratch folder and passes the Windows form of that path to DigestFile, then reads the hex digest
 * back in lower and upper case. The large-file case compares DigestFile with Update plus Final
 * over the same buffer, so reading the file in chunks must give the same digest as hashing in
 * memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "md5.h"
#include "standin_fixture.h"

namespace {

class Md5Test : public testsupport::StandinTest {
protected:
    // Writes the bytes under the scratch folder and returns the same path in Windows form, the
    // form DigestFile takes.
    std::wstring WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = Scratch() + "/" + name;
        testsupport::WriteFileBytes(path, bytes);
        return win32::ToWindowsPath(path);
    }
};

struct Vector {
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Uppercases only a to f, the only letters a lowercase hex digest can contain.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

TEST_F(Md5Test, DigestFileReproducesTheRfcVectorsInBothCases) {
    int index = 0;
    for (const Vector& vector : kRfcVectors) {
        SCOPED_TRACE(vector.text);
        Korvix::Md5 md5;
        // A fresh file name per vector keeps each digest from reading an earlier vector's file;
        // the empty vector gives a zero-length file.
        ASSERT_TRUE(md5.DigestFile(WriteFile("v" + std::to_string(index++), vector.text)));
        EXPECT_EQ(md5.ToHexString(false), vector.digest);
        EXPECT_EQ(md5.ToHexString(true), Upper(vector.digest));
    }
}

TEST_F(Md5Test, FilesLongerThanOneChunkAndEarlierInputDoNotDisturbTheDigest) {
    // A million 'a's spans no chunk boundary; three chunks and a tail do.
    Korvix::Md5 md5;
    md5.Update("left over", 9);  // DigestFile starts afresh
    ASSERT_TRUE(md5.DigestFile(WriteFile("million", std::string(1000000, 'a'))));
    // ToHexString with no argument must yield lowercase to equal this digest.
    EXPECT_EQ(md5.ToHexString(), "7707d6ae4e027c70eea2a935c2296f21");

    std::string big(3 * 1048576 + 7, '\0');
    // Each byte depends on both its offset and its 4096-byte block index, so chunks read out of
    // order or twice would change the digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31 + i / 4096) & 0xff);
    Korvix::Md5 whole;
    whole.Update(big.data(), big.size());
    // Update then Final gives the reference digest for the same bytes held in memory.
    whole.Final();
    ASSERT_TRUE(md5.DigestFile(WriteFile("big", big)));
    EXPECT_EQ(md5.ToHexString(), whole.ToHexString());
}

TEST_F(Md5Test, PiecewiseUpdatesMatchAndFinalStartsANewDigest) {
    Korvix::Md5 md5;
    md5.Update("message ", 8);
    // A zero-length update must leave the running state unchanged.
    md5.Update("", 0);
    md5.Update("digest", 6);
    md5.Final();
    EXPECT_EQ(md5.ToHexString(), "f96b697d7cb7938d525a2f31aaf161d0");
    // After Final, later updates begin a new message, so only "abc" is hashed here.
    md5.Update("abc", 3);
    md5.Final();
    EXPECT_EQ(md5.ToHexString(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5Test, MissingFileIsRefused) {
    Korvix::Md5 md5;
    EXPECT_FALSE(md5.DigestFile(win32::ToWindowsPath(Scratch() + "/absent.bin")));
}

}  // namespace
