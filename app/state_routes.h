// The front-end's first look at everything: GET /api/state.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app.h"

namespace bv {

// {app, java, servers, tunnel, types}
nlohmann::ordered_json stateSnapshot(App& app);

void getState(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
