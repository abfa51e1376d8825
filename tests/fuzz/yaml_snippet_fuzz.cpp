// Fuzz harness for pasted YAML snippets and the line-preserving merge.
//
// Every input goes through the snippet parser. A snippet that is accepted
// has nodes, and merging them under `bedrock` of a small configuration
// changes nothing outside that section: the lines before it and the ones
// after its last real line stay as they were, and the written document
// reads back to the same text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/yaml_lines.h"
#include "tests/fuzz/fuzz_support.h"

using bv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto nodes = bv::parseYAMLSnippet(text);
    if (!nodes) {
        check(!nodes.error().message().empty(), "a refusal without a message");
        return 0;
    }
    check(!nodes->empty(), "an accepted snippet without nodes");
    bv::yamlLeafMap leaves;
    bv::yamlLeaves({"bedrock"}, *nodes, leaves);

    const std::vector<std::string> head = {"# head", "bedrock:"};
    const std::vector<std::string> tail = {"  # c", "remote:", "  port: 25565", "# tail"};
    bv::yamlDoc doc = bv::parseYAMLDoc("# head\nbedrock:\n  port: 19132\n  # c\nremote:\n  port: 25565\n# tail\n");
    doc.merge({"bedrock"}, *nodes);
    check(doc.lines.size() >= head.size() + tail.size(), "the merge lost lines");
    for (std::size_t i = 0; i < head.size(); ++i) check(doc.lines[i] == head[i], "a line before the section changed");
    for (std::size_t i = 0; i < tail.size(); ++i)
        check(doc.lines[doc.lines.size() - tail.size() + i] == tail[i], "a line after the section changed");
    const std::string written = doc.text();
    check(bv::parseYAMLDoc(written).text() == written, "the written document does not read back the same");
    return 0;
}
