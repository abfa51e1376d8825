/*
 * Checks the hashing wrapper: hex output for known inputs, the same digest however the input is
 * split across updates, and file hashing at a Korean path with a readable error for a missing
 * file.
 */
#include "core/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

TEST(Digest, KnownVectors) {
    struct Case { DigestAlgo algo; std::string input; const char* hex; };
    const Case cases[] = {
        {DigestAlgo::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DigestAlgo::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgo::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestAlgo::Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {DigestAlgo::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DigestAlgo::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestAlgo::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    // Each input goes in with a single update, and hexFinal must give lowercase hex.
    for (const auto& c : cases) {
        Digest d(c.algo);
        d.update(c.input.data(), c.input.size());
        EXPECT_EQ(d.hexFinal(), c.hex) << c.input;
    }
}

TEST(Digest, PiecesOfAnySizeGiveTheWholeDigest) {
    // A million 'a's, fed in uneven pieces (one of them empty).
    const std::string million(1'000'000, 'a');
    Digest d(DigestAlgo::Sha256);
    size_t done = 0;
    // Piece sizes follow p → (7p + 13) mod 65,537 starting from 0: 0, 13, 104, 741, 5,200 and so
    // on, so the first update is the empty one; the last piece is cut to what remains.
    for (size_t piece = 0; done < million.size(); piece = (piece * 7 + 13) % 65'537) {
        const size_t n = std::min(piece, million.size() - done);
        d.update(million.data() + done, n);
        done += n;
    }
    EXPECT_EQ(d.hexFinal(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, FileAtAKoreanPathAndAMissingFile) {
    test::TempDir dir;
    // u8 literals keep the Korean folder and file names in UTF-8 when they become paths.
    const auto file = dir.path() / std::filesystem::path(u8"서버 폴더") / std::filesystem::path(u8"월드 백업.zip");
    test::writeFile(file, "abc");
    auto sha1 = fileDigest(file, DigestAlgo::Sha1);
    ASSERT_TRUE(sha1) << sha1.error().message();
    EXPECT_EQ(*sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");

    auto missing = fileDigest(dir.path() / std::filesystem::path(u8"없는 파일.jar"), DigestAlgo::Sha256);
    ASSERT_FALSE(missing);
    // The error must carry both the generic text and the missing file's name.
    EXPECT_NE(missing.error().message().find("파일을 읽을 수 없습니다"), std::string::npos);
    EXPECT_NE(missing.error().message().find("없는 파일.jar"), std::string::npos);
}

}  // namespace
}  // namespace bv
