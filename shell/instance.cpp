#include "shell/instance.h"
#include "app/text.h"
#include "app/text_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/digest.h"
#include "app/paths.h"
#include "app/product.h"

namespace bv {

namespace {

void openAddress(const std::string& address) {
    if (platform::hasDesktopSession()) (void)platform::openWithDesktop(address);
}

}  // namespace

std::string instanceLockName(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(dataFolder, ec);
    if (ec) canonical = dataFolder.lexically_normal();
    const std::string text = lowerAscii(pathText(canonical));
    Digest sha1(DigestAlgo::Sha1);
    sha1.update(text.data(), text.size());
    return "NorvaleROVO-" + sha1.hexFinal().substr(0, 16);
}

std::optional<platform::InstanceLock> singleInstance(const std::filesystem::path& dataFolder) {
    auto lock = platform::acquireInstanceLock(dataFolder, instanceLockName(dataFolder));
    if (lock) return std::move(*lock);
    // A lock that cannot be made at all must not keep the program from
    // running; only a lock held by another instance hands over.
    if (lock.error().kind != platform::OsErrorKind::heldElsewhere) return platform::InstanceLock();
    const auto text = readWholeFile(dataFolder / ".rovo-url");
    if (const std::string address(text ? trimSpace(*text) : ""); !address.empty()) {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        openAddress(address);
    }
    return std::nullopt;
}

void messageBox(const std::string& text) { std::fprintf(stderr, "[%s]\n%s\n", kProductName, text.c_str()); }

void runUI(App& app, const std::string& address, bool browser) {
    (void)browser;  // no native window on this platform: always the browser
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    openAddress(address);
    app.quit().wait();
}

}  // namespace bv
