/*
 * Turns an uploaded picture into the server's 64x64 PNG icon, and stores or removes that icon in
 * the server folder. A stream is read into memory up to kMaxIconInput, and the picture's header is
 * probed so oversized pictures are refused before any pixel is decoded. The decoded RGBA image is
 * cropped to its centred square, shrunk by averaging (reduce) or grown by repeating pixels
 * (enlarge), then encoded to PNG through appendBytes.
 */
#include "content/server_icon.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/text_file.h"
#include "core/paths.h"

// The decoder and encoder are compiled here only, private to this file, and
// limited to the three formats an icon may come in (a headerless format such
// as TGA would otherwise accept almost any bytes).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadable = "그림 파일을 읽지 못했습니다. PNG, JPG, GIF 파일을 넣어 주세요";

// A view over a decoded RGBA buffer with four bytes per pixel in rows of `width` pixels; at()
// works out the offset in size_t, not int.
struct Rgba {
    const unsigned char* pixels;
    int width;
    const unsigned char* at(int x, int y) const {
        return pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
};

// Each output pixel is the alpha-weighted average of its block of source pixels.
void reduce(const Rgba& src, int left, int top, int side, unsigned char* out) {
    // Output row y covers the proportional slice of source rows, worked out in 64 bits. With side
    // 100, row 0 covers source row 0, and row 1 covers rows 1 and 2, since 100/64 and 200/64
    // truncate to 1 and 3.
    for (int y = 0; y < kIconSide; ++y) {
        const int y0 = top + static_cast<int>(std::int64_t{side} * y / kIconSide);
        const int y1 = std::max(y0 + 1, top + static_cast<int>(std::int64_t{side} * (y + 1) / kIconSide));
        for (int x = 0; x < kIconSide; ++x) {
            const int x0 = left + static_cast<int>(std::int64_t{side} * x / kIconSide);
            const int x1 = std::max(x0 + 1, left + static_cast<int>(std::int64_t{side} * (x + 1) / kIconSide));
            std::uint64_t a = 0, r = 0, g = 0, b = 0, count = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const unsigned char* p = src.at(sx, sy);
                    a += p[3];
                    // Colour is weighted by alpha so that transparent pixels don't pull the
                    // average toward their hidden colour; the sums are divided by the alpha total
                    // below.
                    r += std::uint64_t{p[0]} * p[3];
                    g += std::uint64_t{p[1]} * p[3];
                    b += std::uint64_t{p[2]} * p[3];
                    ++count;
                }
            unsigned char* o = out + (y * kIconSide + x) * 4;
            o[0] = static_cast<unsigned char>(a ? r / a : 0);
            o[1] = static_cast<unsigned char>(a ? g / a : 0);
            o[2] = static_cast<unsigned char>(a ? b / a : 0);
            // Alpha is the plain mean over the block, whose count is at least one. A fully
            // transparent block comes out as 0,0,0,0.
            o[3] = static_cast<unsigned char>(a / count);
        }
    }
}

// Nearest neighbour: a small picture's pixels repeat in blocks.
void enlarge(const Rgba& src, int left, int top, int side, unsigned char* out) {
    // The shift by 6 divides by 64, the icon side. With side 32, output column 5 reads source
    // column 160 >> 6 = 2, so each source pixel fills a 2x2 block. With side 64 it copies one to
    // one.
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            std::memcpy(out + (y * kIconSide + x) * 4, src.at(left + ((side * x) >> 6), top + ((side * y) >> 6)), 4);
}

// The sink for stbi_write_png_to_func: the context is the std::string being built, and each chunk
// is appended in the order it arrives.
void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

Error fileError(std::string_view what, const fs::path& path, std::string_view cause) {
    return Error(fmt::format("{} ({}: {}). 서버 폴더에 쓸 수 있는지 확인해 주세요", what, pathText(path), cause))
        .tag(LocalFailure{});
}

}  // namespace

fs::path iconPath(const Server& server) { return server.dir() / "server-icon.png"; }

Result<std::string> makeServerIcon(std::string_view picture) {
    // Bytes past kMaxIconInput are dropped here, which also keeps the length within the int the
    // decoder takes.
    if (picture.size() > static_cast<std::size_t>(kMaxIconInput)) picture = picture.substr(0, kMaxIconInput);
    const auto* data = reinterpret_cast<const stbi_uc*>(picture.data());
    const int length = static_cast<int>(picture.size());
    int width = 0, height = 0, channels = 0;
    // Only the header is read here, so the pixel limit is checked before anything is allocated.
    // For example, 8000x5000 is 40,000,000 pixels, more than kMaxIconPixels (33,554,432), and is
    // refused.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return fail(Error(kUnreadable).tag(BadRequest{}));
    if (width <= 0 || height <= 0) return fail(Error("그림이 비어 있습니다").tag(BadRequest{}));
    if (std::int64_t{width} * height > kMaxIconPixels)
        return fail(Error(fmt::format("그림이 너무 큽니다 ({}×{}). 3,300만 화소 이하로 줄인 그림을 넣어 주세요",
                                      width, height))
                        .tag(BadRequest{}));
    // Asking for 4 components makes the decoder return RGBA whatever the source holds. The
    // unique_ptr frees the pixels on every return below.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                     stbi_image_free);
    if (!pixels) return fail(Error(kUnreadable).tag(BadRequest{}));
    if (width <= 0 || height <= 0) return fail(Error("그림이 비어 있습니다").tag(BadRequest{}));

    // Centre crop: a 300x200 picture gives side 200, left 50 and top 0.
    const int side = std::min(width, height);
    const int left = (width - side) / 2;
    const int top = (height - side) / 2;
    const Rgba src{pixels.get(), width};
    std::vector<unsigned char> icon(kIconSide * kIconSide * 4);
    if (side > kIconSide)
        reduce(src, left, top, side, icon.data());
    else
        enlarge(src, left, top, side, icon.data());

    std::string png;
    if (!stbi_write_png_to_func(appendBytes, &png, kIconSide, kIconSide, 4, icon.data(), kIconSide * 4))
        return fail(Error("서버 아이콘을 만들지 못했습니다. 다른 그림으로 다시 해 주세요"));
    return png;
}

Result<std::string> makeServerIcon(std::istream& picture) {
    std::string data;
    char buffer[64 * 1024];
    // Reads in 64 KiB pieces until the limit is reached or the stream ends. A short final read
    // still appends its gcount bytes, and the next empty read ends the loop.
    while (data.size() < static_cast<std::size_t>(kMaxIconInput)) {
        const auto want = std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(kMaxIconInput) - data.size());
        picture.read(buffer, static_cast<std::streamsize>(want));
        const auto got = picture.gcount();
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return makeServerIcon(std::string_view(data));
}

Status setServerIcon(Server& server, std::istream& picture) {
    // Checked before the stream is read, so an upload to a Bedrock server is never decoded.
    if (server.isBedrock()) return fail(Error("베드락 서버는 서버 아이콘을 바꿀 수 없습니다").tag(BadRequest{}));
    auto png = makeServerIcon(picture);
    if (!png) return fail(png.error());
    const fs::path target = iconPath(server);
    // The file is touched only once the PNG exists in memory, so a picture that fails to decode
    // leaves the current icon as it was.
    if (auto written = writeFileAtomic(target, *png, fs::perms(0644)); !written)
        return fail(wrap("서버 아이콘을 저장하지 못했습니다: {}", written.error()));
    server.sys("서버 아이콘을 바꿨습니다. 서버를 다시 시작하면 적용됩니다.");
    return {};
}

Status deleteServerIcon(Server& server) {
    std::error_code ec;
    const fs::path path = iconPath(server);
    // fs::remove with an error code reports no error when the file is absent, so removing an icon
    // that isn't there succeeds.
    fs::remove(path, ec);
    if (ec) return fail(fileError("서버 아이콘을 지우지 못했습니다", path, ec.message()));
    return {};
}

}  // namespace bv
