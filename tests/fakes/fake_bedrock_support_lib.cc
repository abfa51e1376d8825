/*
 * Supplies the fixed session ID that the fake Bedrock server logs at start.
 */
#include "tests/fakes/fake_bedrock_support.h"

std::string fakeBedrockSessionId() { return "0f1e2d3c-fake-4b5a-9687-bedrock00001"; }
