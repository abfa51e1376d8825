// The Bedrock tunnel box of the playit page (crossplay servers).
export function bedrockTunnelBox(ctx) { return null; }
