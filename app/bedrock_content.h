// Players and backups of Bedrock servers reach the Bedrock support through
// hooks that this sets.
#pragma once

namespace bv {

void wireBedrockContent();

}  // namespace bv
