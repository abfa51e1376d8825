// A shared library the fake Bedrock server needs at start, as the real
// server needs the libraries shipped beside it.
#pragma once

#include <string>

std::string fakeBedrockSessionId();
