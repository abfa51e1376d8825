// The NBT decoder on files built byte by byte: the layouts the game writes
// (Java gzip, Bedrock little-endian behind its header) and the limits that
// keep a hostile or damaged file from costing more than its size.
#include "content/nbt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "tests/content/nbt_writer.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using test::NbtWriter;

// Sorts decoder results into three classes, so a table can say which way each input must end.
enum class Outcome { decoded, invalid, truncated };

const char* name(Outcome o) {
    switch (o) {
    case Outcome::decoded: return "decoded";
    case Outcome::invalid: return "invalid";
    case Outcome::truncated: return "truncated";
    }
    return "?";
}

// Truncation is recognised by a fixed Korean fragment of its message.
bool isTruncation(const Error& e) { return e.message().find("중간에 끊겨") != std::string::npos; }

// Any error that is neither kInvalidNbt nor truncation fails the test here. The function then
// returns decoded so the caller still compares something.
Outcome outcomeOf(const Result<NbtCompound>& r) {
    if (r) return Outcome::decoded;
    if (r.error().message() == kInvalidNbt) return Outcome::invalid;
    if (isTruncation(r.error())) return Outcome::truncated;
    ADD_FAILURE() << "unexpected error: " << r.error().message();
    return Outcome::decoded;
}

// A root compound around `body`, big-endian.
std::string rootWith(const std::string& body) { return NbtWriter().compoundField("").raw(body).end().bytes(); }

// Nests `levels` compounds named "c" inside the root. 63 still decode and 64 are refused as
// invalid.
std::string nestedCompounds(int levels) {
    NbtWriter w;
    for (int i = 0; i < levels; ++i) w.compoundField("c");
    for (int i = 0; i < levels; ++i) w.end();
    return rootWith(w.bytes());
}

// Tag 9 is List and tag 3 is Int. The list "l" holds lists of one list down to `levels` lists in
// all, and the innermost list is an empty Int list.
std::string nestedLists(int levels) {
    NbtWriter w;
    w.named(9, "l");
    for (int i = 1; i < levels; ++i) w.listOf(9, 1);
    w.listOf(3, 0);
    return rootWith(w.bytes());
}

class NbtFiles : public ::testing::Test {
protected:
    // A file name that is given again overwrites the earlier file, so cases can reuse level.dat.
    fs::path put(const std::string& bytes, const std::string& file = "level.dat") {
        const fs::path path = dir_ / file;
        test::writeFile(path, bytes);
        return path;
    }
    test::TempDir dir_;
};

// Each case must end the same way raw or gzipped. A list count up to 0x1000000 passes the count
// check and then runs past the file's end. Larger or negative counts, a non-empty list of End, and
// tag numbers above 12 are invalid.
TEST_F(NbtFiles, StructuralFaultsAndLimitsRawAndGzipped) {
    struct Case {
        const char* what;
        std::string bytes;
        Outcome want;
    };
    const std::vector<Case> cases = {
        {"empty file", "", Outcome::invalid},
        {"single byte 10: the root name is missing", "\x0a", Outcome::truncated},
        {"root is a List", NbtWriter().named(9, "").listOf(3, 0).bytes(), Outcome::invalid},
        {"root is End", std::string(1, '\0'), Outcome::invalid},
        {"root compound never ended", NbtWriter().compoundField("").intField("a", 1).bytes(), Outcome::truncated},
        {"Int cut short", NbtWriter().compoundField("").named(3, "a").u8(0).u8(0).bytes(), Outcome::truncated},
        {"String longer than the file", NbtWriter().compoundField("").named(8, "s").i16(100).raw("abc").bytes(),
         Outcome::truncated},
        {"root + 63 nested compounds", nestedCompounds(63), Outcome::decoded},
        {"root + 64 nested compounds", nestedCompounds(64), Outcome::invalid},
        {"root + 63 nested lists", nestedLists(63), Outcome::decoded},
        {"root + 64 nested lists", nestedLists(64), Outcome::invalid},
        {"list count 16,777,216 passes the count check", rootWith(NbtWriter().named(9, "l").listOf(1, 0x1000000).bytes()),
         Outcome::truncated},
        {"list count 16,777,217", rootWith(NbtWriter().named(9, "l").listOf(1, 0x1000001).bytes()), Outcome::invalid},
        {"list count -1", rootWith(NbtWriter().named(9, "l").listOf(1, -1).bytes()), Outcome::invalid},
        {"list of End, count 0", rootWith(NbtWriter().named(9, "l").listOf(0, 0).bytes()), Outcome::decoded},
        {"list of End, count 1", rootWith(NbtWriter().named(9, "l").listOf(0, 1).bytes()), Outcome::invalid},
        {"list of tag 13", rootWith(NbtWriter().named(9, "l").listOf(13, 1).u8(0).bytes()), Outcome::invalid},
        {"Byte_Array count -1", rootWith(NbtWriter().named(7, "a").i32(-1).bytes()), Outcome::invalid},
        {"Int_Array count -1", rootWith(NbtWriter().named(11, "a").i32(-1).bytes()), Outcome::invalid},
        {"Long_Array count -2147483648", rootWith(NbtWriter().named(12, "a").i32(INT32_MIN).bytes()), Outcome::invalid},
        {"Long_Array longer than the file", rootWith(NbtWriter().named(12, "a").i32(3).i64(1).i64(2).bytes()),
         Outcome::truncated},
        {"tag 13 in a compound", rootWith(NbtWriter().named(13, "x").bytes()), Outcome::invalid},
        {"tag 255 in a compound", rootWith(NbtWriter().named(255, "x").bytes()), Outcome::invalid},
    };
    // Running every case behind gzip shows that decompression changes no outcome.
    for (const bool gzip : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (gzip ? " (gzip)" : " (raw)"));
            // Behind gzip every case ends the same way (an empty member holds nothing).
            const auto r = readNBTFile(put(gzip ? test::gzipped(c.bytes) : c.bytes));
            EXPECT_STREQ(name(outcomeOf(r)), name(c.want));
        }
    }
}

// The same fields are written in both byte orders. Big-endian goes through gzip and readNBTFile.
// Little-endian goes behind the Bedrock header to readNBTFileLE, which is told to skip 8 bytes.
TEST_F(NbtFiles, DecodesEveryTypeInBothByteOrders) {
    for (const bool little : {false, true}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        NbtWriter w(little);
        w.compoundField("root");
        w.byteField("b", -5).named(2, "s").i16(-1234).intField("i", -123456789).longField("l", -1234567890123456789LL);
        w.named(5, "f").f32(1.5f).named(6, "d").f64(-2.25);
        // These bytes must come back unchanged, with no conversion.
        w.stringField("str", std::string("\xEC\x9B\x94\xEB\x93\x9C \xC0\x80", 9));  // modified UTF-8 stays as it is
        w.named(7, "bytes").i32(3).raw("xyz").named(11, "ints").i32(2).i32(1).i32(2).named(12, "longs").i32(1).i64(7);
        w.named(9, "names").listOf(8, 2).str("a").str("b");
        w.compoundField("inner").intField("x", 1).intField("x", 2).end();  // the later entry wins
        w.intField("after", 42).end();

        const std::string bytes = little ? test::bedrockLevelDat(10, w.bytes()) : test::gzipped(w.bytes());
        const auto r = little ? readNBTFileLE(put(bytes), 8) : readNBTFile(put(bytes));
        ASSERT_TRUE(r.has_value()) << r.error().message();
        const NbtCompound& root = *r;
        auto at = [&](const char* key) -> const NbtValue& { return root.at(key); };
        EXPECT_EQ(*at("b").get<std::int8_t>(), -5);
        EXPECT_EQ(*at("s").get<std::int16_t>(), -1234);
        EXPECT_EQ(*at("i").get<std::int32_t>(), -123456789);
        EXPECT_EQ(*at("l").get<std::int64_t>(), -1234567890123456789LL);
        EXPECT_EQ(*at("f").get<float>(), 1.5f);
        EXPECT_EQ(*at("d").get<double>(), -2.25);
        EXPECT_EQ(*at("str").get<std::string>(), std::string("\xEC\x9B\x94\xEB\x93\x9C \xC0\x80", 9));
        // The three arrays are stepped over and keep no data, yet the fields after them still
        // decode.
        for (const char* array : {"bytes", "ints", "longs"})
            EXPECT_TRUE(std::holds_alternative<std::monostate>(at(array).data)) << array;
        const auto& names = *at("names").get<NbtList>();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(*names[1].get<std::string>(), "b");
        EXPECT_EQ(*at("inner").get<NbtCompound>()->at("x").get<std::int32_t>(), 2);
        EXPECT_EQ(*at("after").get<std::int32_t>(), 42);
        // Thirteen names: b, s, i, l, f, d, str, bytes, ints, longs, names, inner and after. The
        // duplicate x inside inner does not add to the count.
        EXPECT_EQ(root.size(), 13u);
    }
}

// Only the first 64 elements are kept, but all 100 Ints are consumed, so the field after the list
// is still read correctly.
TEST_F(NbtFiles, ListsKeepTheirFirst64ElementsAndStayInStep) {
    NbtWriter w;
    w.named(9, "hundred").listOf(3, 100);
    for (int i = 0; i < 100; ++i) w.i32(i * 3);
    w.stringField("after", "still read");
    const auto r = readNBTFile(put(rootWith(w.bytes())));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const auto& list = *r->at("hundred").get<NbtList>();
    ASSERT_EQ(list.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(*list[i].get<std::int32_t>(), i * 3);
    EXPECT_EQ(*r->at("after").get<std::string>(), "still read");
}

// 16,777,216 one-byte elements are gzipped so the file stays small. The list keeps 64 of them, and
// the Int after it is found.
TEST_F(NbtFiles, ListOfTheLargestAllowedCountDecodes) {
    NbtWriter w;
    w.named(9, "big").listOf(1, 0x1000000).zeros(0x1000000).intField("after", 7);
    const auto r = readNBTFile(put(test::gzipped(rootWith(w.bytes()))));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->at("big").get<NbtList>()->size(), 64u);
    EXPECT_EQ(*r->at("after").get<std::int32_t>(), 7);
}

// An array of `size` bytes, then a field that lies beyond it.
std::string fieldBehind(std::uint64_t size, bool little = false) {
    NbtWriter w(little);
    w.compoundField("").named(7, "pad").i32(static_cast<std::int32_t>(size)).zeros(size).intField("after", 1).end();
    return w.bytes();
}

// fieldBehind(gzipCap - 100) unpacks to gzipCap - 74 bytes, under the cap. fieldBehind(gzipCap)
// needs gzipCap + 26, so output stops inside the array and reads as truncation. For little-endian,
// the 8 skipped bytes plus leCap - 20 + 26 come to leCap + 14, which is past the cap.
TEST_F(NbtFiles, InputSizeCaps) {
    const std::uint64_t gzipCap = kNbtMaxGzipOutput;
    const std::uint64_t leCap = kNbtMaxLittleEndianInput;
    // Gzip output stops at 64 MiB; an uncompressed big-endian file has no cap.
    EXPECT_TRUE(readNBTFile(put(test::gzipped(fieldBehind(gzipCap - 100)))).has_value());
    auto cut = readNBTFile(put(test::gzipped(fieldBehind(gzipCap))));
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(isTruncation(cut.error())) << cut.error().message();
    EXPECT_TRUE(readNBTFile(put(fieldBehind(leCap + 100))).has_value());
    // Only the first 16 MiB of a little-endian file are read, its header included.
    EXPECT_TRUE(readNBTFileLE(put(test::bedrockLevelDat(10, fieldBehind(leCap - 100, true))), 8).has_value());
    cut = readNBTFileLE(put(test::bedrockLevelDat(10, fieldBehind(leCap - 20, true))), 8);
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(isTruncation(cut.error())) << cut.error().message();
}

TEST_F(NbtFiles, InputFaultsKeepTheirOwnError) {
    const std::string good = rootWith(NbtWriter().intField("a", 1).bytes());

    // A missing file keeps its std::error_code through both readers rather than becoming an NBT
    // error.
    const auto missing = readNBTFile(dir_ / "nothing-here.dat");
    ASSERT_FALSE(missing.has_value());
    ASSERT_NE(find<std::error_code>(missing.error()), nullptr);
    EXPECT_EQ(*find<std::error_code>(missing.error()), std::errc::no_such_file_or_directory);
    EXPECT_EQ(find<std::error_code>(readNBTFileLE(dir_ / "nothing-here.dat", 8).error())->value(), ENOENT);

    // A folder opens but cannot be read.
    fs::create_directory(dir_ / "folder");
    const auto folder = readNBTFile(dir_ / "folder");
    ASSERT_FALSE(folder.has_value());
    ASSERT_NE(find<std::error_code>(folder.error()), nullptr);
    EXPECT_EQ(find<std::error_code>(folder.error())->value(), EISDIR);

    // The header of a Bedrock file cannot be skipped.
    EXPECT_TRUE(isTruncation(readNBTFileLE(put("\x0a\0\0\0\0", "short.dat"), 8).error()));

    // A damaged gzip stream is reported as such, not as bad NBT.
    std::string damaged = test::gzipped(good);
    damaged[2] = 9;  // compression method: only 8 (deflate) exists
    const auto corrupt = readNBTFile(put(damaged));
    ASSERT_FALSE(corrupt.has_value());
    EXPECT_NE(corrupt.error().message(), kInvalidNbt);
    EXPECT_NE(corrupt.error().message().find("gzip"), std::string::npos) << corrupt.error().message();

    // A gzip stream cut short ends the input early.
    const std::string whole = test::gzipped(good);
    // Half a gzip stream decompresses to a short output, which reads as truncation.
    EXPECT_TRUE(isTruncation(readNBTFile(put(whole.substr(0, whole.size() / 2))).error()));

    // zlib is not gzip: its header is read as the root tag.
    EXPECT_EQ(readNBTFile(put(test::zlibbed(good))).error().message(), kInvalidNbt);
}

}  // namespace
}  // namespace bv
