#include "core/json_text.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonText, CompactEscapesMarkupAndSortsMapKeys) {
    json value = {{"zeta", "<b>a & b</b>"}, {"alpha", {1, 2}}, {"<key>", nullptr}};
    EXPECT_EQ(encodeJSON(value),
              R"({"\u003ckey\u003e":null,"alpha":[1,2],"zeta":"\u003cb\u003ea \u0026 b\u003c/b\u003e"})");
}

TEST(JsonText, OrderedKeepsInsertionOrderAndKorean) {
    ordered_json value = {{"name", "서버 & 월드"}, {"id", "b2"}, {"players", 3}};
    EXPECT_EQ(encodeJSON(value), R"({"name":"서버 \u0026 월드","id":"b2","players":3})");
}

// Escaping quotes, backslashes, control characters and markup still parses back to an equal value.
TEST(JsonText, EscapedTextParsesBackToTheSameValue) {
    json value = {{"s", "<&>\"\\\n\t한글"}};
    EXPECT_EQ(json::parse(encodeJSON(value)), value);
}

TEST(JsonText, IndentIsOptional) {
    EXPECT_EQ(encodeJSON(json{{"a", "<"}}, 2), "{\n  \"a\": \"\\u003c\"\n}");
}

TEST(JsonText, BrokenUtf8IsRepairedOrRefused) {
    json broken = {{"name", "ok\xFF"}};
    EXPECT_EQ(encodeJSON(broken), "{\"name\":\"ok\xEF\xBF\xBD\"}");
    EXPECT_FALSE(encodeJSONStrict(broken).has_value());
    EXPECT_FALSE(encodeJSONStrict(ordered_json{{"k\xC3", 1}}).has_value()) << "keys are checked too";

    auto fine = encodeJSONStrict(ordered_json{{"b", "<"}, {"a", 1}});
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(*fine, R"({"b":"\u003c","a":1})");
}

}  // namespace
}  // namespace bv
