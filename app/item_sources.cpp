/*
 * Builds the item list's sources from the version manifest: the latest release, and a version's
 * asset index address.
 */
#include "app/item_sources.h"

#include "content/item_routes.h"
#include "provision/versions.h"

namespace bv {

ItemSources mojangItemSources() {
    return {
        .latestRelease = []() -> Result<std::string> {
            auto manifest = getMojangManifest();
            if (!manifest) return fail(manifest.error());
            return manifest->latestRelease;
        },
        .assetIndexUrl = [](const std::string& version) -> Result<std::string> {
            auto record = getMojangVersion(version);
            if (!record) return fail(record.error());
            // A version record with no asset index address fails, and the message asks for item
            // IDs to be typed in directly.
            if (record->assetIndex.url.empty())
                return fail(version + " 버전 정보에 에셋 목록이 없어 아이템 목록을 만들 수 없습니다. 아이템 ID를 직접 입력해 주세요");
            return record->assetIndex.url;
        },
    };
}

void getServerItems(const httplib::Request& req, httplib::Response& res, Server& server) {
    // The sources are built once, on the first request, and shared by every later one.
    static const ItemSources sources = mojangItemSources();
    getItems(req, res, server, sources);
}

}  // namespace bv
