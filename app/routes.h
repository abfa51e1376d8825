// The whole local API on one screen: every route, its handler, and the
// routes whose features are not built yet.
#pragma once

#include "api/router.h"
#include "app/app.h"
#include "content/auto_backup.h"

namespace bv {

// Builds the route table. The App and the backup schedule must outlive the router.
Router buildRouter(App& app, AutoBackups& schedule);

}  // namespace bv
