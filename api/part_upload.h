// Uploaded files on their way to disk: each multipart file part is streamed
// into "<name>.part" in its target folder, checked once whole, then moved
// into place. The ".part" file never outlives the upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "api/writers.h"
#include "core/error.h"

namespace bv {

// "<name>.part" in a folder, written as the bytes arrive and removed when
// this object goes away, whatever happened.
class PartFile {
public:
    // Creates the folder (0755) and opens the file. `tooLarge` is the error
    // once more than `limit` bytes arrive.
    static Result<PartFile> open(std::filesystem::path dir, std::string name, std::int64_t limit, std::string tooLarge);
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile();

    const std::string& name() const { return name_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path path() const;
    // After a failure every later call returns the same error.
    Status write(const char* data, std::size_t size);
    // Closes the file; the written bytes are then at path().
    Status close();
    // Renames the closed file to `target` (replacing a file there).
    Status moveTo(const std::filesystem::path& target);

private:
    PartFile() = default;
    void remove();

    std::filesystem::path dir_;
    std::string name_;
    std::ofstream out_;
    std::int64_t written_ = 0;
    std::int64_t limit_ = 0;
    std::string tooLarge_;
    std::optional<Error> failed_;
    bool live_ = false;
};

// "<file> 파일을 저장하지 못했습니다 (<why>). ..." of kind LocalFailure.
Error uploadWriteFailed(const std::filesystem::path& path, std::string_view why);

struct UploadOutcome {
    std::vector<std::string> saved;   // names as finish() returned them
    std::vector<std::string> errors;  // one sentence per refused file
};

// Walks a multipart body as it arrives: for each part with a file name,
// `begin(fileName)` gives a sink (or the error that refuses the file), every
// chunk goes to its write(), and finish() at the part's end gives the saved
// name. Parts without a file name are ignored; a body cut short abandons its
// last file. A body that is not multipart is read and dropped, and nullopt
// says the form could not be read.
template <class Begin>
std::optional<UploadOutcome> eachUpload(const httplib::Request& req, const httplib::ContentReader& body, Begin begin) {
    if (!req.is_multipart_form_data()) {
        skipBody(req, body);
        return std::nullopt;
    }
    UploadOutcome out;
    using Sink = typename decltype(begin(std::string()))::value_type;
    std::optional<Sink> current;
    const auto finishCurrent = [&] {
        if (!current) return;
        auto name = current->finish();
        current.reset();
        if (!name) return void(out.errors.push_back(name.error().message()));
        out.saved.push_back(*name);
    };
    const bool complete = body(
        [&](const httplib::MultipartFormData& part) {
            finishCurrent();
            if (part.filename.empty()) return true;
            auto sink = begin(part.filename);
            if (!sink) out.errors.push_back(sink.error().message());
            else current.emplace(std::move(*sink));
            return true;
        },
        [&](const char* data, size_t size) {
            if (!current) return true;
            if (auto wrote = current->write(data, size); !wrote) {
                out.errors.push_back(wrote.error().message());
                current.reset();
            }
            return true;
        });
    if (complete) finishCurrent();
    current.reset();
    return out;
}

}  // namespace bv
