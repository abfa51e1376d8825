// Server icons from pictures the test draws itself, checked by decoding the
// resulting PNG with a Python reader that shares nothing with the program's
// decoder, and the icon routes of the real program over HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "content/server_icon.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Pixel = std::array<unsigned char, 4>;

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    Pixel at(int x, int y) const {
        const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Picture draw(int width, int height, const std::function<Pixel(int, int)>& paint) {
    Picture p{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel c = paint(x, y);
            std::copy(c.begin(), c.end(), p.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
        }
    return p;
}

void chunk(std::string& png, const char* kind, const std::string& body) {
    const auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    be32(static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(kind) + body;
    png += typed;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

std::string ihdr(std::uint32_t width, std::uint32_t height, char colour = 6) {
    std::string h;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<char>((v >> s) & 0xFF));
    return h + '\x08' + colour + std::string(3, '\0');  // 8-bit, not interlaced
}

// A plain PNG encoder, so the pictures fed in do not come from the program's library.
std::string encodePng(const Picture& p) {
    // Each scanline starts with filter byte 0, so the row's pixel bytes follow unchanged; a row of
    // width w takes 1 + 4w bytes, e.g. 33 for an 8-wide picture.
    std::string raw;
    for (int y = 0; y < p.height; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(&p.rgba[static_cast<std::size_t>(y) * p.width * 4]),
                   static_cast<std::size_t>(p.width) * 4);
    }
    // compressBound gives the largest zlib output possible for this input; compress then lowers
    // size to the bytes it actually wrote, and that count trims packed.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // IHDR must come first and IEND last; one IDAT holds the whole zlib stream.
    chunk(png, "IHDR", ihdr(static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height)));
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// A 1x1 GIF with two frames: red, then blue.
std::string twoFrameGif() {
    // The length is given explicitly because the literal holds NUL bytes, which would end a plain
    // C-string construction early.
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00"
                       "\xff\x00\x00\x00\x00\xff"
                       "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"
                       "\x21\xf9\x04\x00\x0a\x00\x00\x00"
                       "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00"
                       "\x3b",
                       55);
}

// The icon decoded by cmake/png_rgba.py.
Picture decodeWithPython(const std::string& png) {
    // Writes the PNG into a temporary folder, runs the reader with an input and an output path,
    // takes "width height" from its standard output and the raw RGBA bytes from the output file.
    test::TempDir dir;
    test::writeFile(dir.path() / "icon.png", png);
    // BV_TESTS_SOURCE_DIR is a string literal joined to its neighbours at compile time; only the
    // temporary paths are appended at run time.
    const std::string command = "python3 " BV_TESTS_SOURCE_DIR "/../cmake/png_rgba.py " +
                                (dir.path() / "icon.png").string() + " " + (dir.path() / "icon.rgba").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    Picture p;
    // When popen fails an empty picture comes back, and expectEveryPixel then skips its loop
    // instead of indexing an empty buffer.
    if (!pipe) return p;
    const int read = std::fscanf(pipe, "%d %d", &p.width, &p.height);
    // pclose waits for the script to exit, so the output file is complete before it is read below;
    // a non-zero exit status fails the test.
    EXPECT_EQ(::pclose(pipe), 0) << "the Python reader refused the icon";
    EXPECT_EQ(read, 2);
    std::ifstream in(dir.path() / "icon.rgba", std::ios::binary);
    p.rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Any size other than width × height × 4 means the output is not RGBA of the dimensions the
    // reader reported.
    EXPECT_EQ(p.rgba.size(), static_cast<std::size_t>(p.width) * p.height * 4);
    return p;
}

// Runs the program's makeServerIcon on the raw bytes and decodes its PNG independently; every icon
// must come out 64x64, and on failure an empty picture is returned so the pixel checks read
// nothing.
Picture iconOf(const std::string& picture) {
    auto png = makeServerIcon(std::string_view(picture));
    // The ternary calls error() only when png holds no value.
    EXPECT_TRUE(png.has_value()) << (png ? "" : png.error().message());
    if (!png) return {};
    Picture icon = decodeWithPython(*png);
    EXPECT_EQ(icon.width, 64);
    EXPECT_EQ(icon.height, 64);
    return icon;
}

// The alpha-weighted mean of a block, worked out here from the picture itself.
Pixel blockMean(const Picture& p, int x0, int y0, int x1, int y1) {
    // Colour channels are summed weighted by alpha and divided by the total alpha; alpha itself is
    // divided by the pixel count, and all divisions truncate. Example: two pixels 255,0,0,128 and
    // two 0,255,0,0 give a = 256 and r = 65280, so the mean is 255,0,0,64.
    std::uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Pixel c = p.at(x, y);
            a += c[3], r += c[0] * c[3], g += c[1] * c[3], b += c[2] * c[3], ++n;
        }
    // A block with no alpha at all gives all zeros, so a colour kept under alpha 0 can never show
    // in the expected values.
    if (a == 0) return {0, 0, 0, static_cast<unsigned char>(0)};
    return {static_cast<unsigned char>(r / a), static_cast<unsigned char>(g / a), static_cast<unsigned char>(b / a),
            static_cast<unsigned char>(a / n)};
}

std::string hex(const Pixel& c) {
    char s[16];
    // Prints rrggbbaa for failure messages; the 16-byte buffer holds the eight digits and the NUL.
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x", c[0], c[1], c[2], c[3]);
    return s;
}

// Compares all 64x64 pixels with want, reports only the first three mismatches one by one to keep
// the log short, then fails once with the total count.
void expectEveryPixel(const Picture& icon, const std::function<Pixel(int, int)>& want) {
    int wrong = 0;
    for (int y = 0; y < 64 && !icon.rgba.empty(); ++y)
        for (int x = 0; x < 64; ++x)
            if (icon.at(x, y) != want(x, y) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << hex(icon.at(x, y)) << ", want "
                              << hex(want(x, y));
    EXPECT_EQ(wrong, 0);
}

TEST(ServerIcon, WidePictureIsCroppedToItsCentreAndAveragedInBlocksOf16Or17) {
    // Green outside the centred 1080x1080 square: none of it may reach the icon.
    const Picture wide = draw(1920, 1080, [](int x, int y) -> Pixel {
        if (x < 420 || x >= 1500) return {0, 255, 0, 255};
        // The casts wrap x*7 and y*13 modulo 256, and alpha runs from 128 to 255, so neighbouring
        // blocks differ and each mean depends on the weighting.
        return {static_cast<unsigned char>(x * 7), 0, static_cast<unsigned char>(y * 13), static_cast<unsigned char>(128 + (x + y) % 128)};
    });
    const Picture icon = iconOf(encodePng(wide));
    // Block edges are 1080·x/64 truncated, offset by 420: icon column 0 takes source columns 420
    // to 435.
    expectEveryPixel(icon, [&](int x, int y) {
        return blockMean(wide, 420 + 1080 * x / 64, 1080 * y / 64, 420 + 1080 * (x + 1) / 64, 1080 * (y + 1) / 64);
    });
    // 1080/64 = 16.875: the first block is 16 wide, the second 17.
    EXPECT_EQ(1080 * 1 / 64 - 0, 16);
    // 1080·2/64 truncates to 33 and 1080/64 to 16, so the second block spans 17 columns.
    EXPECT_EQ(1080 * 2 / 64 - 1080 / 64, 17);
}

TEST(ServerIcon, TallPictureUsesItsVerticalCentre) {
    // 100x300: the square is rows 100..199, reduced from 100 to 64.
    const Picture tall = draw(100, 300, [](int x, int y) -> Pixel {
        // White rows lie outside the square; a single one reaching the icon would break a mean.
        if (y < 100 || y >= 200) return {255, 255, 255, 255};
        return {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 9, 255};
    });
    const Picture icon = iconOf(encodePng(tall));
    expectEveryPixel(icon, [&](int x, int y) {
        // Rows are offset by (300 - 100) / 2 = 100, and 100/64 gives blocks of 1 or 2 rows: icon
        // row 0 is source row 100 alone, row 1 takes rows 101 and 102.
        return blockMean(tall, 100 * x / 64, 100 + 100 * y / 64, 100 * (x + 1) / 64, 100 + 100 * (y + 1) / 64);
    });
}

TEST(ServerIcon, TransparencyWeighsColourByAlpha) {
    // 128x128: left half transparent (with a colour that must not leak), right
    // half a checkerboard of half-transparent red and fully transparent green.
    const Picture p = draw(128, 128, [](int x, int y) -> Pixel {
        // This colour sits under alpha 0, so the expected mean for these blocks is all zeros and
        // any leak shows as a mismatch.
        if (x < 64) return {10, 200, 30, 0};
        return (x + y) % 2 ? Pixel{255, 0, 0, 128} : Pixel{0, 255, 0, 0};
    });
    // 128 to 64 halves each side, so each icon pixel is a 2x2 block and columns 0 to 31 cover only
    // the transparent half.
    const Picture icon = iconOf(encodePng(p));
    // Each 2x2 block holds two red pixels at alpha 128 and two clear ones.
    expectEveryPixel(icon, [](int x, int) { return x < 32 ? Pixel{0, 0, 0, 0} : Pixel{255, 0, 0, 64}; });
}

TEST(ServerIcon, SmallPicturesAreEnlargedByRepeatingPixels) {
    struct Case {
        const char* name;
        Picture picture;
        std::function<Pixel(int, int)> want;
    };
    // Every source coordinate gets its own colour, and alpha 255 - x also varies, so a pixel taken
    // from the wrong place is caught.
    const auto code = [](int x, int y) -> Pixel {
        return {static_cast<unsigned char>(x * 10), static_cast<unsigned char>(y * 10), 77, static_cast<unsigned char>(255 - x)};
    };
    // 16 to 64 repeats each source pixel in a 4x4 block, hence code(x / 4, y / 4) below.
    const Picture tiny = draw(16, 16, code);
    const Picture exact = draw(64, 64, code);
    const Picture one = draw(1, 1, [](int, int) -> Pixel { return {1, 2, 3, 4}; });
    // The square is the single pixel at row (1000 - 1) / 2.
    const Picture needle = draw(1, 1000, [](int, int y) -> Pixel {
        return y == 499 ? Pixel{200, 100, 50, 255} : Pixel{0, 0, 0, 255};
    });
    // Side 3, so the square starts at column (5 - 3) / 2 = 1.
    const Picture odd = draw(5, 3, code);  // square: columns 1..3
    // In the 5x3 case, 3·x >> 6 is 3x/64 truncated: icon columns 0 to 21 take source column 1, 22
    // to 42 column 2 (66 >> 6 = 1), and 43 to 63 column 3.
    const std::vector<Case> cases = {
        {"16x16 in 4x4 blocks", tiny, [&](int x, int y) { return code(x / 4, y / 4); }},
        {"64x64 copied", exact, code},
        {"1x1", one, [](int, int) { return Pixel{1, 2, 3, 4}; }},
        {"1x1000 centred pixel", needle, [](int, int) { return Pixel{200, 100, 50, 255}; }},
        {"5x3 centred 3x3", odd, [&](int x, int y) { return code(1 + (3 * x >> 6), 3 * y >> 6); }},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to every failure raised inside this iteration.
        SCOPED_TRACE(c.name);
        expectEveryPixel(iconOf(encodePng(c.picture)), c.want);
    }
}

TEST(ServerIcon, GifGivesItsFirstFrame) {
    // Every pixel must be red, the first frame; no blue from the second frame may appear.
    expectEveryPixel(iconOf(twoFrameGif()), [](int, int) { return Pixel{255, 0, 0, 255}; });
}

TEST(ServerIcon, RefusesWhatIsNotAUsablePicture) {
    const Picture small = draw(4, 4, [](int, int) -> Pixel { return {1, 1, 1, 255}; });
    // Headers alone: a few bytes that claim gigabytes of pixels.
    const auto bomb = [](std::uint32_t side, char colour) {
        std::string png("\x89PNG\r\n\x1a\n", 8);
        chunk(png, "IHDR", ihdr(side, side, colour));
        chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
        chunk(png, "IEND", "");
        return png;
    };
    // The message expected for every input that cannot be read as a picture.
    const std::string unreadable = "그림 파일을 읽지 못했습니다. PNG, JPG, GIF 파일을 넣어 주세요";
    const struct {
        const char* name;
        std::string data;
        std::string message;
    } cases[] = {
        {"text", "hello, this is not a picture", unreadable},
        {"empty", "", unreadable},
        {"cut-off PNG", encodePng(small).substr(0, 40), unreadable},
        // The decoder's own header check refuses this one.
        {"100000x100000 RGBA", bomb(100000, 6), unreadable},
        // This one passes that check (one byte a pixel) but would still take
        // 400 MB as RGBA; it must be refused before decoding, not fail after.
        {"10000x10000 grey", bomb(10000, 0), "그림이 너무 큽니다 (10000×10000). 3,300만 화소 이하로 줄인 그림을 넣어 주세요"},
    };
    for (const auto& c : cases) {
        auto made = makeServerIcon(std::string_view(c.data));
        // ASSERT stops at the first case that succeeds, since error() must not be called on a
        // value.
        ASSERT_FALSE(made.has_value()) << c.name;
        EXPECT_EQ(made.error().message(), c.message) << c.name;
    }
}

// 30 MiB: a picture followed by filler, counting what is read of it.
class CountingSource : public std::streambuf {
public:
    // head_ is handed out on the first refill, then chunk_, 64 KiB of zero bytes, on every later
    // one.
    explicit CountingSource(std::string head) : head_(std::move(head)), chunk_(1 << 16, '\0') {}
    // Counts whole refills handed to the stream, so it can run ahead of what the reader consumed
    // by at most one 64 KiB chunk.
    std::int64_t served = 0;

protected:
    // Each refill points the get area at head_ first (served is 0 only then) and at chunk_
    // afterwards, capped so the total never passes 30 MiB, then signals EOF; it returns the first
    // character without consuming it, as underflow must.
    int_type underflow() override {
        // 30 << 20 is 31457280 bytes.
        constexpr std::int64_t total = std::int64_t{30} << 20;
        if (served >= total) return traits_type::eof();
        std::string& next = served == 0 ? head_ : chunk_;
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(next.size(), total - served));
        served += static_cast<std::int64_t>(size);
        setg(next.data(), next.data(), next.data() + size);
        return traits_type::to_int_type(next[0]);
    }

private:
    std::string head_, chunk_;
};

TEST(ServerIcon, ReadsNoMoreThan20MiBOfALongStream) {
    const Picture p = draw(8, 8, [](int x, int y) -> Pixel { return {static_cast<unsigned char>(x * 30), static_cast<unsigned char>(y * 30), 0, 255}; });
    CountingSource source(encodePng(p));
    std::istream in(&source);
    auto made = makeServerIcon(in);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    // At most one refill past 20 MiB because served counts whole chunks; at least 20 MiB shows the
    // reader takes its full allowance rather than stopping where the picture ends.
    EXPECT_LE(source.served, (std::int64_t{20} << 20) + (1 << 16));
    EXPECT_GE(source.served, std::int64_t{20} << 20);
    // 8 to 64 repeats each source pixel in an 8x8 block.
    expectEveryPixel(decodeWithPython(*made), [&](int x, int y) { return p.at(x / 8, y / 8); });
}

class IconRoutes : public ::testing::Test {
protected:
    IconRoutes() {
        // Registers a server "g" and a bedrock server "be" on port 19132; each gets a
        // server.properties before the process starts, so it sees them at startup.
        test::writeFile(dir.path() / "data" / "manager.json",
                        test::registryFile({test::serverRecord("g"), test::serverRecord("be", "bedrock", {{"port", 19132}})})
                            .dump());
        // icon().parent_path() is the folder of server "g".
        test::writeFile(icon().parent_path() / "server.properties", "motd=hi\n");
        test::writeFile(dir.path() / "data" / "servers" / "be" / "server.properties", "level-name=w\n");
        app.emplace(dir.path() / "data", std::vector<std::string>{}, true,
                    std::map<std::string, std::string>{{"HOME", (dir.path() / "home").string()}});
    }
    fs::path icon() const { return dir.path() / "data" / "servers" / "g" / "server-icon.png"; }
    // Posts a multipart form to the icon route of the given server through the running app's
    // client.
    httplib::Result upload(const std::string& id, const httplib::MultipartFormDataItems& items) {
        return app->client().Post("/api/servers/" + id + "/icon", items);
    }
    // A missing file reads as an empty string.
    static std::string readAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::TempDir dir;
    // Declared after dir, so it is destroyed first and the process stops before the temporary
    // folder is removed.
    std::optional<test::AppProcess> app;
};

TEST_F(IconRoutes, UploadServeReplaceAndDelete) {
    // No icon has been uploaded yet.
    EXPECT_EQ(app->get("/api/servers/g/icon")->status, 404);

    const Picture blue = draw(200, 100, [](int, int) -> Pixel { return {0, 0, 255, 255}; });
    // A 200x100 picture is cropped to its centre square, which is still all blue.
    auto sent = upload("g", {{"files", encodePng(blue), "blue.png", "image/png"}});
    ASSERT_EQ(sent->status, 200) << sent->body;
    EXPECT_EQ(json::parse(sent->body), (json{{"ok", true}, {"restartNeeded", false}}));
    struct stat st {};
    ASSERT_EQ(::stat(icon().c_str(), &st), 0);
    // The icon must have mode 0644, and no .tmp file may remain beside it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(fs::exists(icon().string() + ".tmp"));

    auto got = app->get("/api/servers/g/icon");
    ASSERT_EQ(got->status, 200);
    // no-store keeps a replaced icon from being shown from a cache.
    EXPECT_EQ(got->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(got->body, readAll(icon()));
    expectEveryPixel(decodeWithPython(got->body), [](int, int) { return Pixel{0, 0, 255, 255}; });
    // The page's <img> cannot send the token header: it rides in the query.
    httplib::Client bare("127.0.0.1", app->port());
    // A client with no default headers, so only the t query parameter carries the token.
    auto byQuery = bare.Get("/api/servers/g/icon?v=1&t=" + app->token());
    ASSERT_TRUE(byQuery);
    EXPECT_EQ(byQuery->status, 200);
    EXPECT_EQ(byQuery->body, got->body);

    // A failed part answers its own text and keeps the icon as it was; a
    // later good part in the same form is not applied.
    const std::string before = readAll(icon());
    // The text part fails first, so the whole upload is refused and the valid GIF after it is
    // never written.
    auto bad = upload("g", {{"files", "not a picture", "a.txt", "text/plain"},
                            {"files", twoFrameGif(), "red.gif", "image/gif"}});
    EXPECT_EQ(bad->status, 400);
    EXPECT_NE(bad->body.find("그림 파일을 읽지 못했습니다. PNG, JPG, GIF 파일을 넣어 주세요"), std::string::npos)
        << bad->body;
    EXPECT_EQ(readAll(icon()), before);

    // No file parts: nothing changes.
    auto empty = upload("g", {{"note", "hi", "", ""}});
    EXPECT_EQ(empty->status, 200) << empty->body;
    EXPECT_EQ(readAll(icon()), before);

    // Every part is applied in turn: the last one wins.
    auto two = upload("g", {{"files", encodePng(blue), "blue.png", "image/png"},
                            {"files", twoFrameGif(), "red.gif", "image/gif"}});
    ASSERT_EQ(two->status, 200) << two->body;
    expectEveryPixel(decodeWithPython(readAll(icon())), [](int, int) { return Pixel{255, 0, 0, 255}; });

    // Deleting is idempotent: both rounds answer 200 and leave no file.
    for (int i = 0; i < 2; ++i) {  // the second time there is nothing to delete
        auto deleted = app->del("/api/servers/g/icon");
        ASSERT_EQ(deleted->status, 200) << deleted->body;
        EXPECT_EQ(json::parse(deleted->body)["ok"], true);
        EXPECT_FALSE(fs::exists(icon()));
    }
    // Once the icon is gone the route answers the plain not-found text.
    EXPECT_EQ(app->get("/api/servers/g/icon")->body, "404 page not found\n");
}

// A JPEG written by the JDK's encoder, with the JDK decoder's reading of it
// as the reference picture.
struct JpegSample {
    std::string jpeg;
    Picture decoded;
};

// Runs the jar with the size and two output paths; it prints "width height", writes the JPEG and
// its decoded RGBA. Returns nullopt if popen fails, the tool exits non-zero or fewer than two
// numbers are read.
std::optional<JpegSample> jdkJpeg(int width, int height) {
    test::TempDir dir;
    const std::string command = "java -jar " BV_JPEG_PICTURE_JAR " " + std::to_string(width) + " " +
                                std::to_string(height) + " " + (dir / "p.jpg").string() + " " +
                                (dir / "p.rgba").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    JpegSample sample;
    const int read = std::fscanf(pipe, "%d %d", &sample.decoded.width, &sample.decoded.height);
    if (::pclose(pipe) != 0 || read != 2) return std::nullopt;
    sample.jpeg = test::readFile(dir / "p.jpg");
    const std::string raw = test::readFile(dir / "p.rgba");
    sample.decoded.rgba.assign(raw.begin(), raw.end());
    return sample;
}

TEST_F(IconRoutes, JpegIsReducedLikeTheJdkDecodesIt) {
    // Skipped rather than failed when the jar was not built.
    if (!fs::exists(BV_JPEG_PICTURE_JAR)) GTEST_SKIP() << "the JPEG picture tool was not built (no JDK?)";
    // 240x160: the square is columns 40..199, reduced from 160 to 64 in
    // blocks of 2 or 3 pixels.
    const auto sample = jdkJpeg(240, 160);
    ASSERT_TRUE(sample) << "java could not write the JPEG";
    // The reference must be full RGBA at 240x160 for blockMean to index it.
    ASSERT_EQ(sample->decoded.rgba.size(), std::size_t{240} * 160 * 4);
    auto sent = upload("g", {{"files", sample->jpeg, "photo.jpg", "image/jpeg"}});
    ASSERT_EQ(sent->status, 200) << sent->body;
    const Picture reduced = decodeWithPython(readAll(icon()));
    ASSERT_EQ(reduced.width, 64);
    ASSERT_EQ(reduced.height, 64);
    // Two JPEG decoders agree only to a few levels (integer IDCTs and chroma
    // upsampling differ); averaging blocks of 2-3 pixels narrows that further.
    constexpr int kTolerance = 4;
    int worst = 0, wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Columns start at (240 - 160) / 2 = 40 and 160/64 gives blocks of 2 or 3: icon column
            // 0 takes 40 and 41, column 1 takes 42 to 44.
            const Pixel want = blockMean(sample->decoded, 40 + 160 * x / 64, 160 * y / 64, 40 + 160 * (x + 1) / 64,
                                         160 * (y + 1) / 64);
            const Pixel got = reduced.at(x, y);
            // JPEG carries no alpha, so every icon pixel must be opaque.
            EXPECT_EQ(got[3], 255);
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int{got[c]} - int{want[c]});
                worst = std::max(worst, d);
                if (d > kTolerance && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << hex(got) << ", want " << hex(want);
            }
        }
    EXPECT_EQ(wrong, 0);
    // The worst difference is recorded in the test report, showing the margin left under
    // kTolerance.
    RecordProperty("worst_channel_difference", worst);
}

TEST_F(IconRoutes, LargeUploadIsCutAt20MiBAndStillUsed) {
    // The picture is complete within its first bytes; the rest is filler.
    const Picture green = draw(70, 70, [](int, int) -> Pixel { return {0, 255, 0, 255}; });
    // A complete 70x70 PNG followed by 30 MiB of 'x'; the cut at 20 MiB falls inside the filler,
    // so the picture is still whole.
    const std::string big = encodePng(green) + std::string(std::size_t{30} << 20, 'x');
    auto sent = upload("g", {{"files", big, "big.png", "image/png"}});
    ASSERT_EQ(sent->status, 200) << sent->body;
    // 70 to 64 keeps a single colour, so every pixel must be green.
    expectEveryPixel(decodeWithPython(readAll(icon())), [](int, int) { return Pixel{0, 255, 0, 255}; });
}

TEST_F(IconRoutes, BedrockServersAndUnreadableFormsAreRefused) {
    const Picture p = draw(2, 2, [](int, int) -> Pixel { return {1, 2, 3, 255}; });
    // Bedrock servers refuse icons; no icon file may appear in their folder.
    auto bedrock = upload("be", {{"files", encodePng(p), "a.png", "image/png"}});
    EXPECT_EQ(bedrock->status, 400);
    EXPECT_NE(bedrock->body.find("베드락 서버는 서버 아이콘을 바꿀 수 없습니다"), std::string::npos) << bedrock->body;
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "servers" / "be" / "server-icon.png"));

    // A JSON body is not a form, so the route refuses it and no icon is written for "g".
    auto notForm = app->client().Post("/api/servers/g/icon", "{}", "application/json");
    EXPECT_EQ(notForm->status, 400);
    EXPECT_NE(notForm->body.find("양식을 읽지 못했습니다"), std::string::npos) << notForm->body;
    EXPECT_FALSE(fs::exists(icon()));
}

}  // namespace
}  // namespace bv
