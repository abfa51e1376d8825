// The front-end's first look at everything: GET /api/state.
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app.h"

namespace bv {

// {app, java, servers, tunnel, types} as compact JSON text; each server's
// part is the text it keeps encoded between its changes.
std::string stateText(App& app);

void getState(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
