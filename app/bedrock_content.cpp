/*
 * Registers the Bedrock player functions (data, commands, list removal) and a save-hold hook with
 * the shared player and backup code. The save-hold result is turned into the shape that backups
 * expect.
 */
#include "app/bedrock_content.h"

#include "bedrock/permissions.h"
#include "bedrock/save_hold.h"
#include "content/backups.h"
#include "content/players.h"

namespace bv {

void wireBedrockContent() {
    setBedrockPlayers({.data = bedrockPlayerData,
                       .command = [](const PlayerAction& a) {
                           // Each PlayerAction field is copied one by one into the
                           // Bedrock-specific action.
                           return bedrockPlayerCommand(BedrockAction{.action = a.action,
                                                                     .player = a.player,
                                                                     .item = a.item,
                                                                     .count = a.count,
                                                                     .mode = a.mode,
                                                                     .reason = a.reason,
                                                                     .target = a.target});
                       },
                       .remove = bedrockRemoveFromList});
    setBedrockSaveHold([](Server& server) {
        SaveHold hold = bedrockSaveHold(server);
        // The held file list is moved out of the SaveHold; the held flag is passed along as it is.
        return BedrockHoldResult{std::move(hold.files), hold.held};
    });
}

}  // namespace bv
