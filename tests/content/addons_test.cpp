// Plugin and mod jars on disk: the metadata read from real jars built here,
// listing, switching off and on, deleting and uploading, both as functions
// and over HTTP against the real program.
#include "content/addons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "content/addon_index.h"
#include "content/jar_metadata.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {

// Lets gtest print a JarMeta as a {"name", "version"} pair in failure messages instead of as raw
// bytes.
void PrintTo(const JarMeta& m, std::ostream* os) { *os << "{\"" << m.name << "\", \"" << m.version << "\"}"; }

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Creates the parent folders first, so a jar can be written straight into a plugins folder that
// does not exist yet.
void writeJar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<test::ArchiveItem> items;
    for (const auto& [name, content] : entries) items.push_back(test::fileItem(name, content));
    fs::create_directories(path.parent_path());
    test::writeZip(path, items);
}

// Builds the jar in its own TempDir and returns the file's bytes, for uploads and in-memory
// streams.
std::string jarBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    test::TempDir dir;
    writeJar(dir / "x.jar", entries);
    return test::readFile(dir / "x.jar");
}

// Little-endian, as zip fields are: put16(out, 0x0102) appends 0x02 and then 0x01.
void put16(std::string& out, unsigned v) { out.append({char(v & 0xff), char((v >> 8) & 0xff)}); }
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// A jar whose plugin.yml inflates to `copies` times `block` (1 GiB here):
// the block is deflated once and its bytes repeated, which a full flush
// makes a valid stream. Sizes and CRC are the true ones.
void writeBombJar(const fs::path& path, const std::string& head, const std::string& block, std::uint32_t copies) {
    // windowBits -15 makes raw deflate with no zlib header or trailer, which is the form a zip
    // entry stores.
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // One output buffer serves every call; deflateBound over both inputs plus slack assumes each
    // call's output fits in one pass.
    std::string out(deflateBound(&z, block.size() + head.size()) + 64, '\0');
    // Resets next_out to the buffer start on each call and returns only the bytes that call
    // produced, copying them out before the buffer is reused.
    const auto deflateSome = [&](const std::string& in, int flush) {
        std::string got;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        return out.substr(0, out.size() - z.avail_out);
    };
    // Z_FULL_FLUSH ends on a byte boundary and resets the dictionary, so the block's compressed
    // bytes refer to nothing before them and stay valid when repeated.
    const std::string headDeflated = deflateSome(head, Z_FULL_FLUSH);
    const std::string blockDeflated = deflateSome(block, Z_FULL_FLUSH);
    // With no input left, Z_FINISH emits only the final block that ends the stream; it goes after
    // all the copies.
    const std::string tail = deflateSome("", Z_FINISH);
    deflateEnd(&z);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    // The CRC of the whole inflated text is built from the head's CRC and the block's CRC combined
    // copies times, which avoids hashing 1 GiB.
    for (std::uint32_t i = 0; i < copies; ++i) crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
    const std::uint32_t packed = static_cast<std::uint32_t>(headDeflated.size() + blockDeflated.size() * copies + tail.size());
    // Summed in 64 bits before narrowing: the 22-byte head plus 1 MiB times 1024 gives 2^30 + 22
    // bytes, which still fits in 32 bits.
    const std::uint32_t plain = static_cast<std::uint32_t>(head.size() + std::uint64_t{block.size()} * copies);
    const std::string name = "plugin.yml";
    // The central header adds a version-made-by field first, then after the lengths adds comment
    // length, disk, attributes and a local-header offset of 0, because the local header starts the
    // file.
    const auto header = [&](bool central) {
        std::string h;
        put32(h, central ? 0x02014b50 : 0x04034b50);
        if (central) put16(h, 20);
        // Version needed 20, no flags, method 8 (deflate), then the time and date fields.
        put16(h, 20), put16(h, 0), put16(h, 8), put16(h, 0), put16(h, 0x21);
        put32(h, static_cast<std::uint32_t>(crc)), put32(h, packed), put32(h, plain);
        // Name length and an extra-field length of 0; the name itself is appended after the fixed
        // fields.
        put16(h, static_cast<unsigned>(name.size())), put16(h, 0);
        if (central) put16(h, 0), put16(h, 0), put16(h, 0), put32(h, 0), put32(h, 0);
        return h + name;
    };
    std::ofstream f(path, std::ios::binary);
    const std::string local = header(false);
    f << local << headDeflated;
    for (std::uint32_t i = 0; i < copies; ++i) f << blockDeflated;
    f << tail;
    const std::string central = header(true);
    std::string end;
    // End record: one entry on this disk and in total, the central directory's size, and its
    // offset, which is the local header plus the packed data because it follows them directly.
    put32(end, 0x06054b50), put16(end, 0), put16(end, 0), put16(end, 1), put16(end, 1);
    put32(end, static_cast<std::uint32_t>(central.size())), put32(end, static_cast<std::uint32_t>(local.size() + packed));
    put16(end, 0);
    f << central << end;
}

TEST(JarMeta, YamlReadsTopLevelNameAndVersionAndShrugsOffTheWrongShape) {
    struct Case { const char* yaml; const char* name; const char* version; };
    const Case cases[] = {
        {"name: Essentials\nversion: '2.20.1'\nmain: a.B\n", "Essentials", "2.20.1"},
        {"name: \"Quoted\"  # comment\nversion: 1.0\n", "Quoted", "1.0"},        // a number stays as written
        {"name:   Spaced Out   \nversion: ${project.version}\n", "Spaced Out", ""},  // a placeholder is no version
        {"main: a.B\nauthor:\n  name: Nested\n", "", ""},                          // top level only
        {"name: [a, b]\nversion: {major: 1}\n", "", ""},                           // not scalars
        {"- name: x\n- version: 1\n", "", ""},                                     // not a map
        {"just text", "", ""},
        {"name: a: b: [\n", "", ""},                                               // not YAML
        {"name: Bad\xff\xfe\nversion: 1\n", "", "1"},                              // not UTF-8
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const JarMeta got = yamlNV(c.yaml);
        // The extra parentheses keep the comma inside JarMeta{...} from splitting the macro's
        // arguments.
        EXPECT_EQ(got, (JarMeta{c.name, c.version})) << c.yaml << " → " << got.name << " / " << got.version;
    }
}

TEST(JarMeta, EachKindOfJarGivesItsNameAndVersion) {
    test::TempDir dir;
    // Two Implementation-Version lines; the expected "47.2.0" shows that the later one wins and
    // its surrounding spaces are trimmed.
    const std::string manifest =
        "Manifest-Version: 1.0\r\nImplementation-Version: 0.1\r\nImplementation-Version:  47.2.0 \r\n";
    // The first [[mods]] table gives the name but has only a placeholder version; the expected
    // result takes the version from the manifest, not "9" from the second table.
    const std::string modsToml = "modLoader=\"javafml\"\n[[mods]]\nmodId=\"jei\"\nversion=\"${file.jarVersion}\"\n"
                                 "displayName=\"Just Enough Items\"\n[[mods]]\ndisplayName=\"Second\"\nversion=\"9\"\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        JarMeta want;
    };
    // Together the cases fix the order of lookup. paper-plugin.yml comes before plugin.yml, and
    // neoforge.mods.toml before mods.toml. A fabric.mod.json that is not an object falls through
    // to mods.toml. A fabric mod with no usable name falls back to its id.
    const std::vector<Case> cases = {
        {"plugin.yml", {{"plugin.yml", "name: WorldEdit\nversion: 7.3.0\n"}}, {"WorldEdit", "7.3.0"}},
        {"paper-plugin.yml first",
         {{"plugin.yml", "name: Old\nversion: 1\n"}, {"paper-plugin.yml", "name: New\nversion: 2\n"}},
         {"New", "2"}},
        {"fabric", {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium","version":"0.5.8"})"}}, {"Sodium", "0.5.8"}},
        {"fabric without name", {{"fabric.mod.json", R"({"id":"lithium","name":"","version":"${version}"})"}},
         {"lithium", ""}},
        {"fabric of the wrong shape", {{"fabric.mod.json", R"({"id":"x","name":7,"version":[1]})"}}, {"x", ""}},
        {"fabric that is no object falls through",
         {{"fabric.mod.json", "[1,2]"}, {"META-INF/mods.toml", "[[mods]]\ndisplayName=\"Toml\"\nversion=\"3\"\n"}},
         {"Toml", "3"}},
        {"mods.toml placeholder, manifest version",
         {{"META-INF/mods.toml", modsToml}, {"META-INF/MANIFEST.MF", manifest}},
         {"Just Enough Items", "47.2.0"}},
        {"neoforge first",
         {{"META-INF/mods.toml", modsToml}, {"META-INF/neoforge.mods.toml", "[[mods]]\ndisplayName=\"Neo\"\nversion=\"21.1\"\n"}},
         {"Neo", "21.1"}},
        {"mods.toml that does not parse", {{"META-INF/mods.toml", "[[mods]\ndisplayName=\"X"}, {"META-INF/MANIFEST.MF", manifest}},
         {"", "47.2.0"}},
        {"mods.toml with a number as version", {{"META-INF/mods.toml", "[[mods]]\ndisplayName=\"N\"\nversion=5\n"}}, {"N", ""}},
        {"no metadata", {{"a/B.class", "cafebabe"}}, {"", ""}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case writes a jar under a new name, so no case can be answered with what was read
        // for another.
        const fs::path jar = dir.path() / fmt::format("j{}.jar", n++);
        writeJar(jar, c.entries);
        const JarMeta got = jarMeta(jar);
        EXPECT_EQ(got, c.want) << c.what << " → " << got.name << " / " << got.version;
    }
    // A file that is no zip, and a missing file, both give an empty JarMeta rather than an error.
    test::writeFile(dir / "text.jar", "not a zip at all");
    EXPECT_EQ(jarMeta(dir / "text.jar"), JarMeta{});
    EXPECT_EQ(jarMeta(dir / "missing.jar"), JarMeta{});
}

TEST(JarMeta, ReadsAtMost256KiBOfAnEntryWhateverItDeclares) {
    test::TempDir dir;
    // The version lies past the first 256 KiB and is never seen.
    std::string padded = "name: Padded\n";
    while (padded.size() < kMaxMetaEntry + 1000) padded += "# " + std::string(60, 'x') + "\n";
    // The padding pushes the version line about 1000 bytes past kMaxMetaEntry, so only the name is
    // inside the part that is read.
    writeJar(dir / "padded.jar", {{"plugin.yml", padded + "version: 9.9\n"}});
    EXPECT_EQ(jarMeta(dir / "padded.jar"), (JarMeta{"Padded", ""}));

    // 1 GiB of comment lines behind the name, in a jar of a few megabytes.
    std::string block;
    while (block.size() < (1u << 20)) block += "# " + std::string(1021, 'b') + "\n";
    // Each line is 2 + 1021 + 1 = 1024 bytes, so the block is exactly 1 MiB of whole lines; the
    // resize and the final newline keep it ending on a line break either way.
    block.resize(1u << 20);
    block.back() = '\n';
    // 1024 copies of a 1 MiB block inflate to 1 GiB behind a name and version that sit in the
    // first bytes.
    writeBombJar(dir / "bomb.jar", "name: Bomb\nversion: 1\n", block, 1024);
    // The archive on disk stays small, so a size check on the file alone would not catch what it
    // inflates to.
    ASSERT_LT(fs::file_size(dir / "bomb.jar"), 64u << 20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(jarMeta(dir / "bomb.jar"), (JarMeta{"Bomb", "1"}));
    // The two-second bound shows that reading stops at the cap instead of inflating the whole
    // gigabyte.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(JarMeta, AnswersFromTheCacheUntilSizeOrTimeChanges) {
    test::TempDir dir;
    const fs::path jar = dir / "c.jar";
    writeJar(jar, {{"plugin.yml", "name: Cached\nversion: 1\n"}});
    ASSERT_EQ(jarMeta(jar), (JarMeta{"Cached", "1"}));
    const auto when = fs::last_write_time(jar);
    const auto size = fs::file_size(jar);
    // New contents of the same size that are no zip; with the old write time restored, the cached
    // answer is still returned.
    test::writeFile(jar, std::string(size, 'z'));  // same size, same time: the cached answer stands
    fs::last_write_time(jar, when);
    EXPECT_EQ(jarMeta(jar), (JarMeta{"Cached", "1"}));
    // Moving the write time by just 1 ns is enough to force a fresh read, which now finds no zip.
    fs::last_write_time(jar, when + 1ns);
    EXPECT_EQ(jarMeta(jar), JarMeta{});
}

// A paper server rooted in a temporary directory; files() gives the sorted names in its plugins
// folder.
class AddonFiles : public ::testing::Test {
protected:
    fs::path plugins() const { return dir.path() / "plugins"; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code form turns a missing plugins folder into an empty list instead of an
        // exception.
        for (fs::directory_iterator it(plugins(), ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempDir dir;
    test::TestServerHost host;
    std::shared_ptr<Server> paper = test::makeServer(host, "p", "paper", dir.path());
};

TEST_F(AddonFiles, ListsJarsWithMetadataIndexAndFallbackNames) {
    writeJar(plugins() / "worldedit.jar", {{"plugin.yml", "name: WorldEdit\nversion: 7.3.0\n"}});
    writeJar(plugins() / "bare.jar", {{"x.class", "x"}});
    writeJar(plugins() / "fromIndex.jar.disabled", {{"x.class", "x"}});
    test::writeFile(plugins() / "Example.JAR.disabled", "no zip");
    test::writeFile(plugins() / "zeta.JAR", "no zip");
    test::writeFile(plugins() / "config.yml", "a: 1");
    fs::create_directories(plugins() / "folder.jar");
    // Index keys are the enabled names: "fromIndex.jar" matches the disabled file. worldedit.jar's
    // own metadata name wins over the index title, while its projectId still comes from the index.
    ASSERT_TRUE(updateIndex(*paper, [](AddonIndex& index) {
        index["fromIndex.jar"] = {"P1", "V1", "Alpha From Index", "https://cdn/icon.png", "plugins"};
        index["worldedit.jar"] = {"P2", "V2", "Ignored Title", "", "plugins"};
    }));

    auto list = listAddons(*paper, "plugins");
    ASSERT_TRUE(list) << list.error().message();
    std::vector<json> got;
    for (const auto& a : *list) {
        json j = toJson(a);
        // The modified time and size vary from run to run, so each is checked on its own and then
        // removed before the entries are compared.
        EXPECT_GT(j["modified"].get<std::int64_t>(), 1600000000) << j;
        EXPECT_EQ(j["size"].get<std::int64_t>(), static_cast<std::int64_t>(fs::file_size(plugins() / a.file))) << j;
        j.erase("modified");
        j.erase("size");
        got.push_back(j);
    }
    // The entries are in case-insensitive name order. config.yml and the folder named folder.jar
    // are left out, and ".JAR" counts as a jar. A missing name falls back to the file name with
    // ".disabled" and a lowercase ".jar" removed. projectId appears only with an index entry, and
    // icon only when one is set.
    const std::vector<json> want = {
        {{"file", "fromIndex.jar.disabled"}, {"name", "Alpha From Index"}, {"version", ""}, {"enabled", false},
         {"projectId", "P1"}, {"icon", "https://cdn/icon.png"}},
        {{"file", "bare.jar"}, {"name", "bare"}, {"version", ""}, {"enabled", true}},
        {{"file", "Example.JAR.disabled"}, {"name", "Example.JAR"}, {"version", ""}, {"enabled", false}},
        {{"file", "worldedit.jar"}, {"name", "WorldEdit"}, {"version", "7.3.0"}, {"enabled", true}, {"projectId", "P2"}},
        {{"file", "zeta.JAR"}, {"name", "zeta.JAR"}, {"version", ""}, {"enabled", true}},
    };
    EXPECT_EQ(got, want);

    fs::remove_all(plugins());
    // With the plugins folder gone, listing succeeds with an empty list.
    list = listAddons(*paper, "plugins");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST_F(AddonFiles, UnsupportedKindsAreRefusedEverywhere) {
    auto vanilla = test::makeServer(host, "v", "vanilla", dir.path());
    auto custom = test::makeServer(host, "c", "custom", dir.path());
    struct Case { Server* server; const char* kind; const char* message; };
    const Case cases[] = {
        {vanilla.get(), "plugins", "이 서버는 플러그인를 지원하지 않습니다"},
        {custom.get(), "mods", "이 서버는 모드를 지원하지 않습니다"},
        {paper.get(), "resourcepack", "이 서버는 리소스팩를 지원하지 않습니다"},
    };
    std::istringstream data(jarBytes({{"plugin.yml", "name: a"}}));
    // Every operation refuses an unsupported kind with the same message.
    for (const auto& c : cases) {
        EXPECT_EQ(listAddons(*c.server, c.kind).error().message(), c.message);
        EXPECT_EQ(toggleAddon(*c.server, c.kind, "a.jar", false).error().message(), c.message);
        EXPECT_EQ(deleteAddon(*c.server, c.kind, "a.jar").error().message(), c.message);
        EXPECT_EQ(saveUpload(*c.server, c.kind, "a.jar", data).error().message(), c.message);
    }
    // The refusals created no mods or plugins folder.
    EXPECT_FALSE(fs::exists(dir.path() / "mods"));
    EXPECT_FALSE(fs::exists(plugins()));
}

TEST_F(AddonFiles, SwitchingRenamesAndNamesFromOutsideStayInTheFolder) {
    test::writeFile(plugins() / "a.jar", "a");
    test::writeFile(dir.path() / "outside.jar", "keep");
    struct Step { const char* file; bool enabled; std::vector<std::string> after; const char* error; };
    // The steps run in order on one folder, and after is the folder's contents once the step is
    // done. A path is reduced to its last element, so a name never reaches outside plugins/.
    const Step steps[] = {
        {"a.jar", false, {"a.jar.disabled"}, ""},
        {"a.jar.disabled", false, {"a.jar.disabled"}, ""},   // already off: nothing happens
        {"a.jar.disabled", true, {"a.jar"}, ""},
        {"a.jar", true, {"a.jar"}, ""},
        {"plugins/a.jar", false, {"a.jar.disabled"}, ""},    // reduced to its last element
        {"C:\\x\\a.jar.disabled", true, {"a.jar"}, ""},
        {"..", false, {"a.jar"}, "잘못된 파일 이름입니다"},
        {"sub/../..", false, {"a.jar"}, "잘못된 파일 이름입니다"},
        {"", true, {"a.jar"}, "잘못된 파일 이름입니다"},
        {"a?.jar", false, {"a.jar"}, "잘못된 파일 이름입니다"},
        {"../outside.jar", false, {"a.jar"}, "outside.jar"},  // looked for in plugins/, where it is not
    };
    for (const auto& s : steps) {
        auto done = toggleAddon(*paper, "plugins", s.file, s.enabled);
        if (*s.error) {
            ASSERT_FALSE(done) << s.file;
            EXPECT_NE(done.error().message().find(s.error), std::string::npos) << done.error().message();
        } else {
            EXPECT_TRUE(done) << s.file << ": " << done.error().message();
        }
        EXPECT_EQ(files(), s.after) << s.file;
    }
    EXPECT_EQ(test::readFile(dir.path() / "outside.jar"), "keep");
    // Switching add-ons never started the server.
    EXPECT_FALSE(paper->isActive());
}

TEST_F(AddonFiles, DeletingRemovesTheFileAndItsIndexEntry) {
    test::writeFile(plugins() / "a.jar.disabled", "a");
    test::writeFile(plugins() / "b.jar", "b");
    test::writeFile(dir.path() / "outside.jar", "keep");
    ASSERT_TRUE(updateIndex(*paper, [](AddonIndex& index) {
        index["a.jar"] = {"P1", "V1", "A", "", "plugins"};
        index["b.jar"] = {"P2", "V2", "B", "", "plugins"};
    }));
    // Deleting the disabled file also drops the index entry kept under its enabled name "a.jar".
    ASSERT_TRUE(deleteAddon(*paper, "plugins", "a.jar.disabled"));
    EXPECT_EQ(files(), std::vector<std::string>{"b.jar"});
    EXPECT_EQ(loadIndex(*paper).count("a.jar"), 0u);
    EXPECT_EQ(loadIndex(*paper).count("b.jar"), 1u);

    auto missing = deleteAddon(*paper, "plugins", "gone.jar");
    ASSERT_FALSE(missing);
    // A file that does not exist is reported as AddonFileBusy.
    EXPECT_TRUE(has<AddonFileBusy>(missing.error())) << missing.error().message();
    EXPECT_EQ(deleteAddon(*paper, "plugins", "sub/../..").error().message(), "잘못된 파일 이름입니다");
    // "../outside.jar" is reduced to outside.jar and looked for in plugins/, where it is absent,
    // so the call fails and the outer file stays.
    EXPECT_FALSE(deleteAddon(*paper, "plugins", "../outside.jar"));
    EXPECT_TRUE(fs::exists(dir.path() / "outside.jar"));
    EXPECT_EQ(loadIndex(*paper).count("b.jar"), 1u);
}

TEST_F(AddonFiles, UploadsReplaceOlderCopiesAndRefuseWhatIsNoJar) {
    test::writeFile(plugins() / "a.jar.disabled", "old");
    const std::string jar = jarBytes({{"plugin.yml", "name: A\nversion: 2\n"}});
    std::istringstream good(jar);
    // A Windows path is reduced to a.jar, and saving it removes the older disabled copy.
    auto saved = saveUpload(*paper, "plugins", "C:\\Downloads\\a.jar", good);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, "a.jar");
    EXPECT_EQ(files(), std::vector<std::string>{"a.jar"});
    EXPECT_EQ(test::readFile(plugins() / "a.jar"), jar);

    struct Case { const char* name; std::string data; const char* error; };
    // Only names ending in ".jar" are accepted, and the content must open as a zip: a zip
    // signature with nothing after it, and an empty body, are both refused.
    const Case cases[] = {
        {"readme.txt", "text", "readme.txt: .jar 파일만 넣을 수 있습니다"},
        {"b.jar.disabled", jar, "b.jar.disabled: .jar 파일만 넣을 수 있습니다"},
        {"broken.jar", "PK\x03\x04 but nothing more", "broken.jar: 올바른 jar 파일이 아닙니다"},
        {"empty.jar", "", "empty.jar: 올바른 jar 파일이 아닙니다"},
        {"..", jar, "잘못된 파일 이름입니다"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.data);
        auto r = saveUpload(*paper, "plugins", c.name, in);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"a.jar"});  // no .part left behind

    // The fourth argument caps the upload at 1000 bytes here; the second 600-byte write takes the
    // total to 1200 and is refused.
    auto up = AddonUpload::begin(*paper, "plugins", "big.jar", 1000);
    ASSERT_TRUE(up);
    // The data goes into a ".part" file while the upload is in progress.
    EXPECT_TRUE(fs::exists(plugins() / "big.jar.part"));
    ASSERT_TRUE(up->write(jar.data(), 600));
    auto over = up->write(jar.data(), 600);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "big.jar: 1GiB보다 큰 파일은 넣을 수 없습니다");
    // finish after a refused write fails and leaves neither the jar nor its ".part".
    EXPECT_FALSE(up->finish());
    EXPECT_EQ(files(), std::vector<std::string>{"a.jar"});
    {
        auto dropped = AddonUpload::begin(*paper, "plugins", "dropped.jar");
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write(jar.data(), jar.size()));
    }
    EXPECT_EQ(files(), std::vector<std::string>{"a.jar"});
}

class AddonRoutes : public ::testing::Test {
protected:
    // The registry lists g with the default type and v as vanilla, and g already has one plugin;
    // app is created last so the program starts on these files.
    AddonRoutes() {
        test::writeFile(data() / "manager.json",
                        test::registryFile({test::serverRecord("g"), test::serverRecord("v", "vanilla")}).dump());
        writeJar(serverDir() / "plugins" / "essentials.jar", {{"plugin.yml", "name: Essentials\nversion: 2.20\n"}});
        app.emplace(data());
    }
    fs::path data() const { return dir / "data"; }
    fs::path serverDir() const { return data() / "servers" / "g"; }
    json list(const std::string& id = "g") {
        auto r = app->get("/api/servers/" + id + "/addons?kind=plugins");
        EXPECT_TRUE(r);
        return json::parse(r->body);
    }

    test::TempDir dir;
    std::optional<test::AppProcess> app;
};

TEST_F(AddonRoutes, ListUploadToggleDeleteOverHttp) {
    json got = list();
    ASSERT_EQ(got.size(), 1u) << got;
    EXPECT_EQ(got[0]["name"], "Essentials");
    EXPECT_EQ(got[0]["version"], "2.20");
    EXPECT_EQ(got[0]["enabled"], true);
    EXPECT_FALSE(got[0].contains("projectId"));

    auto refused = app->get("/api/servers/v/addons?kind=plugins");
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(json::parse(refused->body)["error"], "이 서버는 플러그인를 지원하지 않습니다");

    // The console stream is opened before the upload so its log line can be caught; the token goes
    // in the query string.
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    const std::string fabric = jarBytes({{"fabric.mod.json", R"({"id":"x","name":"Xaero","version":"24.1"})"}});
    // One request mixes a field with no file, a fabric jar (accepted under plugins), a text file
    // and a broken jar. The reply is 200, with saved and errors listed per file.
    auto up = app->client().Post("/api/servers/g/addons/upload?kind=plugins",
                                 httplib::MultipartFormDataItems{{"note", "not a file", "", ""},
                                                                 {"file", fabric, "xaero.jar", "application/java-archive"},
                                                                 {"file", "hello", "notes.txt", "text/plain"},
                                                                 {"file", "garbage", "broken.jar", ""}});
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 200) << up->body;
    EXPECT_EQ(json::parse(up->body), json::parse(R"({"saved":["xaero.jar"],
        "errors":["notes.txt: .jar 파일만 넣을 수 있습니다","broken.jar: 올바른 jar 파일이 아닙니다"],
        "restartNeeded":false})"));
    EXPECT_TRUE(console.waitFor("플러그인 추가: xaero.jar", 5s)) << console.text();
    EXPECT_FALSE(fs::exists(serverDir() / "plugins" / "broken.jar.part"));
    got = list();
    ASSERT_EQ(got.size(), 2u) << got;
    // Xaero comes after Essentials in name order.
    EXPECT_EQ(got[1]["name"], "Xaero");

    auto toggled = app->post("/api/servers/g/addons/toggle", R"({"kind":"plugins","file":"xaero.jar","enabled":false})");
    EXPECT_EQ(json::parse(toggled->body), json::parse(R"({"ok":true,"restartNeeded":false})"));
    EXPECT_TRUE(fs::exists(serverDir() / "plugins" / "xaero.jar.disabled"));
    auto missing = app->post("/api/servers/g/addons/toggle", R"({"kind":"plugins","file":"nope.jar","enabled":false})");
    // A missing file on a stopped server is a plain 400.
    EXPECT_EQ(missing->status, 400) << missing->body;

    auto deleted = app->post("/api/servers/g/addons/delete", R"({"kind":"plugins","file":"xaero.jar.disabled"})");
    EXPECT_EQ(json::parse(deleted->body), json::parse(R"({"ok":true})"));
    auto badName = app->post("/api/servers/g/addons/delete", R"({"kind":"plugins","file":".."})");
    EXPECT_EQ(badName->status, 400);
    EXPECT_EQ(json::parse(badName->body)["error"], "잘못된 파일 이름입니다");
    EXPECT_EQ(list().size(), 1u);
}

// A client that goes away half-way through a jar leaves no ".part" behind,
// and the next upload works.
TEST_F(AddonRoutes, AnUploadCutOffHalfWayLeavesNoPartFile) {
    {
        // Content-Length promises 100 MB but only about 200 KB follow, so the upload is cut off
        // partway; leaving the block destroys raw, which is how the client goes away here.
        test::RawHttp raw(app->port());
        ASSERT_TRUE(raw.connected());
        const std::string head = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"half.jar\"\r\n\r\n";
        raw.send("POST /api/servers/g/addons/upload?kind=plugins HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: " +
                 app->token() + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000000\r\n\r\n" +
                 head + std::string(200000, 'z'));
        raw.readFor(300ms);
    }
    bool clean = false;
    // Polls for up to 50 × 100 ms = 5 s, because the program removes the ".part" on its own time.
    for (int i = 0; i < 50 && !clean; ++i) {
        std::this_thread::sleep_for(100ms);
        clean = !fs::exists(serverDir() / "plugins" / "half.jar.part");
    }
    EXPECT_TRUE(clean);
    EXPECT_FALSE(fs::exists(serverDir() / "plugins" / "half.jar"));
    // The next upload succeeds, so the cut-off one left nothing that blocks it.
    auto up = app->client().Post("/api/servers/g/addons/upload?kind=plugins",
                                 httplib::MultipartFormDataItems{{"file", jarBytes({{"a", "b"}}), "ok.jar", ""}});
    ASSERT_TRUE(up);
    EXPECT_EQ(json::parse(up->body)["saved"], json({"ok.jar"}));
}

// While the server runs, a change asks for a restart and a failed rename or
// deletion is put down to the running server.
TEST(AddonRoutesRunning, AskForARestartAndBlameTheRunningServer) {
    // Skips with the reason given when the game server program cannot be run here.
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    test::TempDir dir;
    const fs::path data = dir / "data";
    test::writeFile(data / "manager.json",
                    test::registryFile({test::serverRecord("g", "paper", test::fakeGameServerSettings(test::unusedPort()))})
                        .dump());
    writeJar(data / "servers" / "g" / "plugins" / "a.jar", {{"plugin.yml", "name: A\n"}});
    test::AppProcess app(data);
    // The server is started and waited on until it is running, so every call below happens while
    // it runs.
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));

    auto toggled = app.post("/api/servers/g/addons/toggle", R"({"kind":"plugins","file":"a.jar","enabled":false})");
    // While the server runs, every change answers restartNeeded true.
    EXPECT_EQ(json::parse(toggled->body), json::parse(R"({"ok":true,"restartNeeded":true})"));
    auto up = app.client().Post("/api/servers/g/addons/upload?kind=plugins",
                                httplib::MultipartFormDataItems{{"file", jarBytes({{"a", "b"}}), "b.jar", ""}});
    EXPECT_EQ(json::parse(up->body), json::parse(R"({"saved":["b.jar"],"errors":[],"restartNeeded":true})"));

    auto rename = app.post("/api/servers/g/addons/toggle", R"({"kind":"plugins","file":"gone.jar","enabled":false})");
    EXPECT_EQ(rename->status, 400);
    // The same missing-file toggle that is a plain 400 on a stopped server is put down to the
    // running server here, with serverRunning set.
    EXPECT_EQ(json::parse(rename->body),
              json::parse(R"({"error":"서버가 실행 중이라 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도하세요","serverRunning":true})"));
    auto removal = app.post("/api/servers/g/addons/delete", R"({"kind":"plugins","file":"gone.jar"})");
    EXPECT_EQ(removal->status, 400);
    EXPECT_EQ(json::parse(removal->body)["error"], "서버가 실행 중이라 파일을 지울 수 없습니다. 서버를 끈 뒤 다시 시도하세요");
    auto badName = app.post("/api/servers/g/addons/delete", R"({"kind":"plugins","file":".."})");
    EXPECT_EQ(json::parse(badName->body)["error"], "잘못된 파일 이름입니다");  // not the running server's fault
}

}  // namespace
}  // namespace bv
