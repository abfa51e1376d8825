// Player actions as Bedrock console commands: every name quoted or refused,
// selectors kept, the actions the server lacks refused in words.
#include <gtest/gtest.h>

#include <string>

#include "bedrock/permissions.h"

// The cases name only the fields that matter to them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace bv {
namespace {

// The test relies on `refused` defaulting to false, so success cases can leave it out.
struct Case {
    BedrockAction action;
    std::string want;  // the command, or the error when `refused`
    bool refused = false;
};

TEST(BedrockCommands, ActionsBecomeCommandsOrClearRefusals) {
    // Three actions share this refusal: ban, pardon and pardon-ip.
    const std::string noBan = "베드락 서버에는 차단(밴) 기능이 없습니다. 허용 목록을 켜고 들어올 사람만 넣어 주세요";
    const std::string badName = "플레이어 이름이 올바르지 않습니다";
    // Player names are trimmed and quoted, while a selector starting with '@' passes bare unless
    // its brackets do not balance. A name is refused if it holds a quote, ';' or a backslash,
    // exceeds 40 characters or is blank. Each CR and LF in a reason becomes a space before
    // trimming, so "too\r\nloud" gives two spaces. A give count of 0 becomes 1 and 10000 is capped
    // at 6400. whitelist-on ignores its player.
    const Case cases[] = {
        {{.action = "whitelist-on", .player = "\"; stop"}, "allowlist on"},
        {{.action = "whitelist-off"}, "allowlist off"},
        {{.action = "whitelist-add", .player = " Steve "}, "allowlist add \"Steve\""},
        {{.action = "whitelist-remove", .player = "Big Steve 2"}, "allowlist remove \"Big Steve 2\""},
        {{.action = "op", .player = "스티브"}, "op \"스티브\""},
        {{.action = "deop", .player = "@a[tag=x,r=5]"}, "deop @a[tag=x,r=5]"},
        {{.action = "kill", .player = "@p"}, "kill @p"},
        {{.action = "heal", .player = "A"}, "effect \"A\" instant_health 1 10"},
        {{.action = "feed", .player = "A"}, "effect \"A\" saturation 1 20"},
        {{.action = "kick", .player = "A"}, "kick \"A\""},
        {{.action = "kick", .player = "A", .reason = " too\r\nloud "}, "kick \"A\" too  loud"},
        {{.action = "msg", .player = "A", .reason = "hi\nthere"}, "tell \"A\" hi there"},
        {{.action = "msg", .player = "A", .reason = " \r\n "}, "메시지를 입력해 주세요", true},
        {{.action = "tp", .player = "A", .target = "B"}, "tp \"A\" \"B\""},
        {{.action = "tp", .player = "A", .target = "B;stop"}, "이동할 대상 플레이어를 골라 주세요", true},
        {{.action = "give", .player = "A", .item = "diamond", .count = 0}, "give \"A\" diamond 1"},
        {{.action = "give", .player = "A", .item = "minecraft:stone", .count = 10000}, "give \"A\" minecraft:stone 6400"},
        {{.action = "give", .player = "A", .item = "Diamond Sword", .count = 1},
         "아이템 ID가 올바르지 않습니다 (예: diamond, diamond_sword)", true},
        {{.action = "gamemode", .player = "A", .mode = "spectator"}, "gamemode spectator \"A\""},
        {{.action = "gamemode", .player = "A", .mode = "hardcore"}, "게임모드를 선택해 주세요", true},
        {{.action = "ban", .player = "A"}, noBan, true},
        {{.action = "pardon", .player = "A"}, noBan, true},
        {{.action = "pardon-ip", .player = "A", .target = "1.2.3.4"}, noBan, true},
        {{.action = "op", .player = "say\"hi"}, badName, true},
        {{.action = "op", .player = "a;stop"}, badName, true},
        {{.action = "op", .player = "back\\slash"}, badName, true},
        {{.action = "op", .player = std::string(41, 'x')}, badName, true},
        {{.action = "op", .player = std::string(40, 'x')}, "op \"" + std::string(40, 'x') + "\""},
        {{.action = "op", .player = "@a[tag=x]]"}, "op \"@a[tag=x]]\""},
        {{.action = "op", .player = "   "}, badName, true},
        {{.action = "dance", .player = "A"}, "알 수 없는 동작입니다. 화면을 새로 고친 뒤 다시 시도해 주세요", true},
    };
    for (const auto& c : cases) {
        const auto got = bedrockPlayerCommand(c.action);
        if (c.refused) {
            // The streamed message is built only when the assertion fails, that is when `got`
            // holds a command, so reading *got there is valid.
            ASSERT_FALSE(got) << c.action.action << " " << c.action.player << " gave " << *got;
            EXPECT_EQ(got.error().message(), c.want);
        } else {
            // Likewise, got.error() is read only when the assertion fails, that is when `got`
            // holds an error.
            ASSERT_TRUE(got) << c.action.action << " " << c.action.player << ": " << got.error().message();
            EXPECT_EQ(*got, c.want);
        }
    }
}

}  // namespace
}  // namespace bv
