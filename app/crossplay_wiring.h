// Crossplay reaches the Paper version list, Modrinth and the add-on index,
// and installation, restores and starts reach crossplay, through the
// functions handed over here.
#pragma once

namespace bv {

class Server;

void wireCrossplay();
// The crossplay part of the checks before every start.
void crossplayBeforeLaunch(Server& server);

}  // namespace bv
