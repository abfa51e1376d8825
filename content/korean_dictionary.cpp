/*
 * Maps Korean search words to English terms. Two parallel constant arrays are paired by index into
 * a hash map built once, on first lookup. Lookup is an exact match on the whole string, with no
 * trimming or case folding. The returned views point into string literals, so they stay valid for
 * the life of the program.
 */
#include "content/korean_dictionary.h"

#include <array>
#include <unordered_map>

namespace bv {

namespace {

// Two parallel lists: the n-th Korean term means the n-th English term.
// Several spellings of a name map to one term, since players write loanwords
// in more than one way.
constexpr std::array kKoreanTerms = {
    "최적화", "성능", "렉", "프레임", "프레임 향상", "셰이더", "쉐이더", "그래픽", "조명", "줌", "연결 텍스처", "연결 유리", "파티클",
    "애니메이션", "청크", "청크 미리 생성", "미니맵", "지도", "웨이포인트", "좌표", "나침반", "텔레포트", "순간이동", "텔포", "홈", "워프",
    "스폰", "인벤토리", "인벤", "인벤 정리", "정리", "레시피", "레시피 보기", "아이템 목록", "조합법", "가방", "백팩", "창고", "저장공간",
    "수납", "상자", "가구", "장식", "건축", "블록", "문", "엘리베이터", "유리", "조각", "의자", "자동화", "기술", "테크", "공업",
    "기계", "전기", "에너지", "파이프", "마법", "주문", "연금술", "농사", "농업", "작물", "요리", "음식", "낚시", "채굴", "광질",
    "광석", "벌목", "나무", "몹", "몬스터", "동물", "보스", "던전", "구조물", "바이옴", "생물군계", "생물 군계", "월드 생성", "지형",
    "동굴", "드래곤", "엔더", "네더", "우주", "행성", "날씨", "계절", "펫", "말", "주민", "엔피시", "무기", "총", "검", "칼",
    "갑옷", "도구", "활", "전투", "체력바", "체력 표시", "데미지 표시", "묘비", "무덤", "폭발물", "탈것", "자동차", "차", "비행기",
    "기차", "배", "경제", "상점", "돈", "화폐", "권한", "보호", "땅 보호", "영역 보호", "땅", "채팅", "디스코드", "보이스챗",
    "음성 채팅", "음성채팅", "스킨", "음악", "소리", "백업", "관리자", "관리", "로그인", "미니게임", "퀘스트", "업적", "직업", "스킬",
    "레벨", "알피지", "안티치트", "핵 방지", "홀로그램", "스코어보드", "탭리스트", "멀티월드", "로그", "출석", "보상", "랭크", "칭호",
    "한국어", "한글", "라이브러리", "시계", "크리에이트", "소듐", "리튬", "인디움", "아이리스", "이리스", "옵티파인", "엠베디움", "엠비디움",
    "루비디움", "모던픽스", "페라이트 코어", "엔티티 컬링", "스파크", "청키", "제이이아이", "제이아이", "레이", "이엠아이", "저니맵", "제로",
    "제로스", "웨이스톤", "트래블러스 백팩", "소피스티케이티드 백팩", "파머스 딜라이트", "마인콜로니", "아이언 체스트", "스토리지 드로어",
    "리파인드 스토리지", "어플라이드 에너지스틱스", "메카니즘", "서멀", "이머시브 엔지니어링", "보테니아", "아르스 노보", "트와일라잇 포레스트",
    "알렉스 몹", "테라리스", "바이옴 오 플렌티", "융", "패브릭 api", "패브릭 에이피아이", "에센셜", "에센셜즈", "럭펌", "럭퍼미션", "럭퍼미션즈",
    "월드에딧", "월드 에딧", "월드가드", "볼트", "멀티버스", "그리프 프리벤션", "코어프로텍트", "디스코드에스알브이", "비아버전", "비아백워드",
    "가이저", "플러드게이트", "시티즌스", "플레이스홀더", "체스트샵", "체스트숍", "샵키퍼", "미식몹", "미스틱몹", "스카이블록", "블루맵", "다이맵",
    "스퀘어맵", "심플 보이스챗",
};

// Must stay aligned with kKoreanTerms entry by entry. Inserting or removing a term in one list
// alone shifts the meaning of every later pair.
constexpr std::array kEnglishTerms = {
    "optimization", "performance", "lag", "fps", "fps", "shaders", "shaders", "graphics",
    "lighting", "zoom", "connected textures", "connected textures", "particles", "animation",
    "chunk", "chunky", "minimap", "map", "waypoint", "coordinates", "compass", "teleport",
    "teleport", "teleport", "home", "warp", "spawn", "inventory", "inventory", "inventory sorting",
    "sorting", "recipe", "recipe viewer", "recipe viewer", "recipe", "backpack", "backpack",
    "storage", "storage", "storage", "chest", "furniture", "decoration", "building", "blocks",
    "door", "elevator", "glass", "chisel", "chair", "automation", "tech", "tech", "industrial",
    "machine", "energy", "energy", "pipes", "magic", "spells", "alchemy", "farming", "farming",
    "crops", "cooking", "food", "fishing", "mining", "mining", "ores", "tree chopping", "trees",
    "mobs", "monsters", "animals", "boss", "dungeons", "structures", "biomes", "biomes", "biomes",
    "world generation", "terrain", "caves", "dragons", "ender", "nether", "space", "planets",
    "weather", "seasons", "pets", "horses", "villagers", "npc", "weapons", "guns", "swords",
    "swords", "armor", "tools", "bows", "combat", "health bar", "health indicator",
    "damage indicator", "gravestone", "graves", "explosives", "vehicles", "cars", "cars",
    "airplanes", "trains", "boats", "economy", "shop", "money", "currency", "permissions",
    "protection", "land claim", "land claim", "land claim", "chat", "discord", "voice chat",
    "voice chat", "voice chat", "skins", "music", "sounds", "backup", "admin", "management",
    "login", "minigames", "quests", "achievements", "jobs", "skills", "levels", "rpg", "anticheat",
    "anticheat", "holograms", "scoreboard", "tab list", "multiworld", "logging", "daily rewards",
    "rewards", "ranks", "titles", "korean", "korean", "library", "clock", "create", "sodium",
    "lithium", "indium", "iris", "iris", "optifine", "embeddium", "embeddium", "rubidium",
    "modernfix", "ferritecore", "entity culling", "spark", "chunky", "jei", "jei", "rei", "emi",
    "journeymap", "xaero", "xaero", "waystones", "traveler's backpack", "sophisticated backpacks",
    "farmer's delight", "minecolonies", "iron chests", "storage drawers", "refined storage",
    "applied energistics", "mekanism", "thermal", "immersive engineering", "botania", "ars nouveau",
    "twilight forest", "alex's mobs", "terralith", "biomes o plenty", "yung", "fabric api",
    "fabric api", "essentials", "essentials", "luckperms", "luckperms", "luckperms", "worldedit",
    "worldedit", "worldguard", "vault", "multiverse", "griefprevention", "coreprotect",
    "discordsrv", "viaversion", "viabackwards", "geyser", "floodgate", "citizens", "placeholderapi",
    "chestshop", "chestshop", "shopkeepers", "mythicmobs", "mythicmobs", "skyblock", "bluemap",
    "dynmap", "squaremap", "simple voice chat",
};

// Catches only a difference in length, not a misaligned pair.
static_assert(kKoreanTerms.size() == kEnglishTerms.size());

}  // namespace

// Counts Korean spellings, which is more than the number of distinct English terms, since several
// spellings share one term.
size_t koreanDictionarySize() { return kKoreanTerms.size(); }

std::optional<std::string_view> koreanDictionaryEntry(std::string_view korean) {
    // A function-local static, so the map is built once, and C++ makes its first initialization
    // safe across threads.
    static const std::unordered_map<std::string_view, std::string_view> table = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        map.reserve(kKoreanTerms.size());
        // If a Korean term were listed twice, emplace would keep its first pairing and ignore the
        // later one.
        for (size_t i = 0; i < kKoreanTerms.size(); ++i) map.emplace(kKoreanTerms[i], kEnglishTerms[i]);
        return map;
    }();
    // The key need not outlive the call; only the stored views, which point at literals, are kept.
    auto it = table.find(korean);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace bv
