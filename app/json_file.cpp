#include "app/json_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "app/json_text.h"
#include "app/paths.h"

namespace bv {

namespace {

Error fileError(const char* format, const fs::path& path, std::error_code ec) {
    return Error(fmt::format(fmt::runtime(format), pathText(path), ec.message())).tag(ec);
}

Error writeError(const fs::path& path, std::error_code ec) {
    return fileError("파일을 쓸 수 없습니다 ({}): {}", path, ec);
}

// The C++ streams do not report why they failed; the C library underneath
// leaves the reason in errno.
std::error_code lastOsError() {
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

Status writeTemp(const fs::path& tmp, const std::string& text) {
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeError(tmp, lastOsError()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    std::error_code ec;
    if (!out) ec = lastOsError();
    else
        fs::permissions(tmp,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(writeError(tmp, ec));
    }
    return {};
}

Status writeText(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    if (auto written = writeTemp(tmp, text); !written) return written;
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(writeError(path, ec));
    }
    return {};
}

template <class Json>
Status writeAny(const fs::path& path, const Json& value) {
    // Same escaping as the API's answers; broken UTF-8 becomes U+FFFD instead
    // of failing the whole save.
    return writeText(path, encodeJSON(value, 2));
}

Result<std::string> readText(const fs::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fileError("파일을 읽을 수 없습니다 ({}): {}", path, lastOsError()));
    // read() rather than `<< rdbuf()`: only read() marks the stream bad on a
    // read error (a folder opens fine on Linux and fails on the first read).
    std::string text;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return fail(fileError("파일을 읽을 수 없습니다 ({}): {}", path, lastOsError()));
    return text;
}

template <class Json>
Status readAny(const fs::path& path, Json& target) {
    Result<std::string> text = readText(path);
    if (!text) return fail(std::move(text.error()));
    try {
        target = Json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        return fail(fmt::format("JSON 형식이 잘못되었습니다 ({}): {}", pathText(path), e.what()));
    }
    return {};
}

}  // namespace

Status writeJSONFile(const fs::path& path, const nlohmann::json& value) { return writeAny(path, value); }
Status writeJSONFile(const fs::path& path, const nlohmann::ordered_json& value) {
    return writeAny(path, value);
}

Status readJSONFile(const fs::path& path, nlohmann::json& target) { return readAny(path, target); }
Status readJSONFile(const fs::path& path, nlohmann::ordered_json& target) { return readAny(path, target); }

}  // namespace bv
